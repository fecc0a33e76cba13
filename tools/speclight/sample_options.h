// The options with which `measure` and `plot` choose a calibration and samples, with the
// same names, defaults and checks in both.
#ifndef SPECLIGHT_CLI_SAMPLE_OPTIONS_H
#define SPECLIGHT_CLI_SAMPLE_OPTIONS_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "calibration/loaded_calibration.h"
#include "common/channel_order.h"
#include "io/count_list.h"
#include "io/samples_file.h"

namespace speclight::cli {
using namespace speclight::host;

// The bundled example, in the data folder (data_paths.h).
std::string example_calibration_path();
std::string example_samples_path();

struct SampleOptions {
    std::string calibration;  // empty: the example calibration
    std::string counts;       // --counts c0,...,c9; empty when not given
    std::string samples;      // --samples FILE or '-'; empty: the example samples
    std::optional<int> gain;  // --gain CODE

    std::string calibration_path() const;
    std::string samples_path() const;
    // The gain code for a sample: its own (a gain column), else --gain, else the
    // calibration's a_gain.
    uint8_t gain_code(const std::optional<int>& sample_gain, const LoadedCalibration& loaded) const;
};

// Adds --calibration, --counts, --samples and --gain; returns the --samples option, so
// that a command can let a positional argument stand for it.
CLI::Option* add_sample_options(CLI::App& command, SampleOptions& options);

// Has `stream` warn of samples taken with another integration time than the one the
// calibration file's header records (nothing when it records none; a warning of its own
// when the header does not read, e.g. states it twice: the measurement does not depend
// on it).
void expect_calibration_timing(SamplesReader& stream, const std::string& calibration_path);

// The counts of --counts (already checked by the option's validator).
PositionCounts counts_of(const SampleOptions& options);

// An open samples input: a file, or standard input for "-".
class SamplesInput {
  public:
    // Throws ToolError naming the file when it cannot be opened.
    explicit SamplesInput(const std::string& path);
    std::istream& stream() { return *stream_; }
    const std::string& source() const { return source_; }
    uint64_t size() const { return size_; }  // 0 when unknown (standard input, a pipe)
    // Standard input that is not a file (a pipe, a terminal): samples come as they are
    // taken, and input_waiting() tells whether more can be read without waiting for them.
    bool live() const { return live_; }
    bool input_waiting() const;
    // Throws ToolError when reading stopped on an input error rather than at the end.
    void check_read() const;

  private:
    std::string path_;
    std::string source_;
    std::ifstream file_;
    std::istream* stream_ = nullptr;
    uint64_t size_ = 0;
    bool live_ = false;
};

}  // namespace speclight::cli

#endif  // SPECLIGHT_CLI_SAMPLE_OPTIONS_H
