/*
 * Turns the options shared by the sampling subcommands into values a command can use: paths that
 * fall back to the bundled example, a gain code, parsed counts and an open input stream.
 * add_sample_options binds the options to a SampleOptions, which must outlive the parse because
 * CLI11 writes into its fields; the other option functions read that struct afterwards.
 * SamplesInput opens the chosen path and hands out one stream, owned by the object for a file and
 * borrowed from std::cin for "-". An input that cannot be opened ends in a ToolError, a
 * calibration header that does not read only in a warning.
 */
#include "sample_options.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "calibration/calibration_writer.h"
#include "common/data_paths.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "model/sensor_model.h"
#include "standard_output.h"

namespace speclight::cli {
using namespace speclight::host;

std::string example_calibration_path() {
    return data_file("calibration/AS7341_example.xml");
}

std::string example_samples_path() {
    return data_file("samples/example.csv");
}

std::string SampleOptions::calibration_path() const {
    return calibration.empty() ? example_calibration_path() : calibration;
}

std::string SampleOptions::samples_path() const {
    return samples.empty() ? example_samples_path() : samples;
}

uint8_t SampleOptions::gain_code(const std::optional<int>& sample_gain,
                                 const LoadedCalibration& loaded) const {
    // Tests whether a value is present, not whether it is nonzero: 0 is a gain code too, so a
    // sample with gain 0 keeps it even under --gain 5.
    if (sample_gain) return static_cast<uint8_t>(*sample_gain);
    if (gain) return static_cast<uint8_t>(*gain);
    return loaded.calibration_gain_code();
}

CLI::Option* add_sample_options(CLI::App& command, SampleOptions& options) {
    command.add_option("--calibration", options.calibration,
                       "calibration file (default: the bundled example, "
                       "data/calibration/AS7341_example.xml)");
    const CLI::Validator count_list(
        [](std::string& text) {
            // CLI11 takes an empty string as acceptance, so only the error text leaves this check;
            // the parsed counts are dropped and counts_of parses the same text again.
            std::string error;
            return parse_count_list(text, error) ? std::string() : error;
        },
        "c0,...,c9");
    CLI::Option* counts =
        command
            .add_option("--counts", options.counts,
                        "one sample: ten counts 0..4294967295, comma-separated, in the "
                        "calibration's channel positions (its channel_config order, F1..F8, "
                        "NIR, Clear in the example)")
            ->check(count_list);
    CLI::Option* samples =
        command
            .add_option("--samples", options.samples,
                        "samples CSV, '-' for standard input (default: the bundled example, "
                        "data/samples/example.csv)")
            ->excludes(counts);
    command
        .add_option("--gain", options.gain,
                    "gain code 0..10 of samples without a gain column (default: the "
                    "calibration's a_gain)")
        ->check(CLI::Range(0, kMaxGainCode));
    return samples;
}

void expect_calibration_timing(SamplesReader& stream, const std::string& calibration_path) {
    try {
        if (const auto timing = recorded_timing(read_file(calibration_path))) {
            stream.expect_timing(timing->atime, timing->astep);
        }
    } catch (const ToolError& error) {
        // Hand-edited past reading (or stated twice): the measurement does not depend on
        // it, so a word rather than a refusal.
        warn("'" + calibration_path + "': " + error.what() +
             "; the samples' integration time is not compared with it");
    }
}

PositionCounts counts_of(const SampleOptions& options) {
    std::string error;
    const auto counts = parse_count_list(options.counts, error);
    if (!counts) throw ToolError("--counts: " + error);
    return *counts;
}

SamplesInput::SamplesInput(const std::string& path) : path_(path) {
    if (path == "-") {
        source_ = "standard input";
        // std::cin is tied to std::cout: every read would flush the output, from the
        // reader thread while the calling thread writes to it.
        std::cin.tie(nullptr);
        stream_ = &std::cin;
        struct stat status {};
        // The descriptor's type decides, not the "-": with `< samples.csv` it is a regular file
        // and the input is not live, while a pipe or a terminal is. A failing fstat also leaves it
        // not live.
        live_ = ::fstat(STDIN_FILENO, &status) == 0 && !S_ISREG(status.st_mode);
        return;
    }
    source_ = path;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        throw ToolError("cannot read the samples file '" + path + "': " + std::strerror(errno));
    }
    // Refused before opening, because opening a folder for reading can succeed and then fail only
    // at the first read.
    if (S_ISDIR(status.st_mode)) {
        throw ToolError("cannot read the samples file '" + path + "': it is a folder");
    }
    // For a named pipe or a device st_size says nothing about the data to come, so size_ keeps its
    // 0 for unknown.
    if (S_ISREG(status.st_mode)) size_ = static_cast<uint64_t>(status.st_size);
    // A stream need not set errno when an open fails. Zeroing it keeps a stale value from an
    // earlier call out of the message, and a remaining 0 selects the fallback text.
    errno = 0;
    file_.open(path, std::ios::binary);
    if (!file_) {
        throw ToolError("cannot read the samples file '" + path +
                        "': " + (errno != 0 ? std::strerror(errno) : "it cannot be opened"));
    }
    stream_ = &file_;
}

bool SamplesInput::input_waiting() const {
    // std::cin reads through the C library's stdin: lines in its buffer are read without
    // waiting, and asking the pipe for each of them would cost a system call a line.
#if defined(__GLIBC__)
    if (stdin->_IO_read_ptr < stdin->_IO_read_end) return true;
#endif
    // Data in the pipe, or its end (POLLHUP): the next read does not wait either way.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // The zero timeout makes poll return at once: 1 for an event, 0 for nothing yet, -1 for an
    // error; the last two both give false.
    return ::poll(&input, 1, 0) > 0;
}

void SamplesInput::check_read() const {
    // An ordinary end of input sets eofbit and failbit but not badbit, so this can be called after
    // any reading loop has stopped.
    if (stream_->bad()) throw ToolError("reading '" + source_ + "' failed before its end");
}

}  // namespace speclight::cli
