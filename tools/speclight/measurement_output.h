// The measurement of a stream of samples written as it comes: an aligned table for a
// person, CSV or JSON for a program. Memory stays bounded whatever the number of samples.
//
// Formatting and writing are apart, so that many threads can format while one writes in
// order: format_measurement() appends a sample's row to a FormattedRows and touches
// nothing else; a MeasurementWriter writes such rows, one after another, with what
// depends on the rows before (the table's column widths, JSON's separators).
#ifndef SPECLIGHT_CLI_MEASUREMENT_OUTPUT_H
#define SPECLIGHT_CLI_MEASUREMENT_OUTPUT_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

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

// Every format gives the same columns in the same order: line, name, lux, cct_K, valid,
// duv, x, y, weighted_cct_K, similarity, output lux/cct/valid, mask_type, mask_name.
constexpr std::size_t kOutputColumns = 15;

// Rows of one format, ready for a writer. Its buffers are kept by clear(), so that a
// FormattedRows reused for chunk after chunk stops allocating.
class FormattedRows {
  public:
    void clear() {
        text_.clear();
        ends_.clear();
    }
    std::size_t size() const { return rows_in(ends_.size()); }
    bool empty() const { return ends_.empty(); }

  private:
    friend void format_measurement(OutputFormat format, int line, const std::string& name,
                                   const SampleMeasurement& m, FormattedRows& rows);
    friend class MeasurementWriter;
    // The table's rows are kept as cells (the writer pads them to its widths); a CSV or
    // JSON row is its text without the line end and separators.
    bool cells_ = false;
    std::size_t rows_in(std::size_t ends) const { return cells_ ? ends / kOutputColumns : ends; }

    std::string text_;
    std::vector<std::size_t> ends_;  // where each row (CSV, JSON) or cell (table) ends
};

// Appends one measured sample's row in `format`; `line` is its line in the input (0 for
// --counts), `name` its name column (may be empty; kCountsSampleName for --counts).
// Thread-safe: it reads nothing but its arguments.
void format_measurement(OutputFormat format, int line, const std::string& name,
                        const SampleMeasurement& m, FormattedRows& rows);

class MeasurementWriter {
  public:
    // Writes the header of formats that start with one (CSV) to `out`.
    MeasurementWriter(OutputFormat format, std::ostream& out);

    OutputFormat format() const { return format_; }

    // Row `row` of `rows` (formatted in this writer's format), after the rows written so far.
    void write(const FormattedRows& rows, std::size_t row);
    // One sample, formatted and written.
    void write(int line, const std::string& name, const SampleMeasurement& m);
    // After the last sample.
    void finish();
    // The table's widths fixed now, from the header and the rows so far, and those rows
    // written: for a live input, whose next row may be long in coming.
    void settle_widths();

  private:
    // The column widths come from the header and the first rows; the rows after them are
    // printed at once with the same widths, so a long file needs no memory for rows.
    static constexpr std::size_t kMeasuredRows = 200;

    void write_table_row(const FormattedRows& rows, std::size_t row);
    void flush_measured();
    void lay_out(const FormattedRows& rows, std::size_t row);

    OutputFormat format_;
    std::ostream& out_;
    bool first_ = true;       // JSON: no object written yet
    FormattedRows header_;    // the table's header cells
    FormattedRows measured_;  // the table's first rows, until the widths are known
    std::vector<std::size_t> widths_;
    std::string line_;      // one table line being laid out
    FormattedRows single_;  // write(line, name, m)'s row
};

}  // namespace speclight::cli

#endif  // SPECLIGHT_CLI_MEASUREMENT_OUTPUT_H
