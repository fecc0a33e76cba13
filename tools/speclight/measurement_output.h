// The measurement of a stream of samples written as it comes: an aligned table for a
// person, CSV or JSON for a program. Memory stays bounded whatever the number of samples.
#ifndef SPECLIGHT_CLI_MEASUREMENT_OUTPUT_H
#define SPECLIGHT_CLI_MEASUREMENT_OUTPUT_H

#include <memory>
#include <ostream>
#include <string>

#include "calibration/loaded_calibration.h"

namespace speclight::cli {
using namespace speclight::host;

// The name of the --counts sample in every format (its line is 0).
constexpr const char* kCountsSampleName = "counts";

enum class OutputFormat {
    kTable,  // aligned columns; the widths follow the first rows, later rows keep them
    kCsv,    // a header row, then one row per sample; doubles in their shortest exact form
    kJson,   // one array, one object per sample and line: it parses as one document, and
             // each line but the brackets is a JSON object of its own
};

class MeasurementWriter {
  public:
    virtual ~MeasurementWriter() = default;
    // One measured sample; `line` is its line in the input (0 for --counts), `name` its
    // name column (may be empty; kCountsSampleName for --counts). Every format gives the
    // same columns in the same order: line, name, lux, cct_K, valid, duv, x, y,
    // weighted_cct_K, similarity, output lux/cct/valid, mask_type, mask_name.
    virtual void write(int line, const std::string& name, const SampleMeasurement& m) = 0;
    // After the last sample.
    virtual void finish() = 0;
};

std::unique_ptr<MeasurementWriter> make_measurement_writer(OutputFormat format, std::ostream& out);

}  // namespace speclight::cli

#endif  // SPECLIGHT_CLI_MEASUREMENT_OUTPUT_H
