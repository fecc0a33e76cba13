// The measurement of a samples input in chunks of lines: read in order, measured and
// formatted by any number of threads, written in order. The output and the messages are
// the same, byte for byte and in the same order, for every number of threads.
//
// With one thread the chunks are read, measured and written one after another on the
// calling thread. With more, a reader thread parses chunks, `threads` workers measure and
// format them (they share the calibration read-only: LoadedCalibration::measure is const
// and safe to call at once from many threads; each chunk holds its own samples, results
// and text), and the calling thread writes them in input order. At most a fixed number
// of chunks is under way at a time, so memory stays bounded however long the input is.
#ifndef SPECLIGHT_CLI_MEASURE_PIPELINE_H
#define SPECLIGHT_CLI_MEASURE_PIPELINE_H

#include <cstdint>
#include <functional>
#include <string>

#include "calibration/loaded_calibration.h"
#include "io/samples_file.h"
#include "measurement_output.h"
#include "progress_bar.h"
#include "sample_options.h"

namespace speclight::cli {
using namespace speclight::host;

// Why a measurement is not a result: the library refused the sample, or what it gave is
// not a number (a calibration holding NaN or infinity loads, and gives such results).
// Empty for a result.
std::string unusable(const LibraryOutcome& outcome, const SampleMeasurement& m);

// The number of measuring threads when --threads is not given: the processors'.
unsigned default_measure_threads();

struct MeasureTally {
    uint64_t measured = 0;
    uint64_t skipped = 0;
};

// Measures every sample of `stream` and writes it with `writer`; bad lines and samples
// that are not measured are warned about (the first kReportedSkips of them) and counted.
// Throws what reading the input throws, and ToolError when standard output cannot be
// written; the threads are stopped and joined before anything leaves.
//
// `input_waiting`, for a live input (a sensor logger's pipe, a terminal), tells whether more
// of it can be read without waiting: the samples read so far are then measured and their
// rows written and flushed where the input pauses, so that a row comes out when its sample
// comes in, not once 1024 samples have.
using InputWaiting = std::function<bool()>;
MeasureTally measure_stream(SamplesReader& stream, const LoadedCalibration& calibration,
                            const SampleOptions& options, MeasurementWriter& writer,
                            ProgressBar& progress, unsigned threads,
                            const InputWaiting& input_waiting = {});

// Skipped lines beyond these are counted, not shown: a broken file of a million lines
// should not bury the summary.
constexpr uint64_t kReportedSkips = 20;

}  // namespace speclight::cli

#endif  // SPECLIGHT_CLI_MEASURE_PIPELINE_H
