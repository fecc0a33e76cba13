// Samples files: counts to measure, with what is known of the light. One reader for every
// command that reads them (measure, plot, evaluate) and for the Python binding. It streams
// one line at a time, so that a file of any length is read in bounded memory;
// read_samples_file() reads a whole file on top of it.
//
// The rules of csv_reader.h apply (byte-order mark, 1 MiB lines, quotes, '#' comments,
// no column named twice). Two layouts:
//   - with a header: the columns F1..F8, NIR, Clear (all ten, by name, in any order);
//     optional columns, read when present:
//       name                                    the sample's name
//       gain                                    gain code 0..10; empty: the default
//       atime, astep                            0..255 and 0..kMaxAstep; empty: not given
//       source, true_lux, true_cct_K, true_duv, true_type   what is known of the light
//       family                                  the group of lights it belongs to, for
//                                               summaries by family
//     Other columns are not read.
//   - without one (the first field of the first line is a count): ten counts per line, in
//     the channel positions of the order the reader is given, as --counts takes them.
// A count is a whole number 0..4294967295 (count_list.h); the first count above the
// sensor's full scale, or at the full scale of its sample's exposure (a saturated channel),
// gives the file's one warning. An empty file and a file with a
// header and no sample line are both "SOURCE: holds no samples".
#ifndef SPECLIGHT_HOST_SAMPLES_FILE_H
#define SPECLIGHT_HOST_SAMPLES_FILE_H

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "common/channel_order.h"
#include "io/count_columns.h"
#include "io/count_list.h"
#include "io/csv_reader.h"

namespace speclight::host {

struct Sample {
    int line = 0;                  // 1-based line number in the input
    std::string name;              // empty without a name column
    ChannelCounts counts{};        // by channel identity
    std::optional<int> gain_code;  // the gain column, when the file has one and it is not empty
    std::optional<int> atime;
    std::optional<int> astep;
    std::string source;
    std::optional<double> true_lux;
    std::optional<double> true_cct_k;
    std::optional<double> true_duv;
    std::string true_type;
    std::string family;
    // What the reader warns of this sample's counts (a count at or above full scale,
    // SamplesReader::warnings_of), set by read_samples_file, "" for none: the file's one
    // warning names the first such sample only, a page of every sample marks each.
    std::string full_scale_warning;

    // The counts by channel position of `order` (what the library takes).
    PositionCounts counts_in(const ChannelOrder& order) const;
};

class SamplesReader {
  public:
    enum class Next { kSample, kBadLine, kEnd };
    // kIgnore leaves the source and truth columns unread (a command that only measures
    // need not refuse a line for a bad truth value).
    enum class Truth { kRead, kIgnore };

    // `source` names the input in messages ("example.csv", "standard input"); `order`
    // places the counts of a file without a header. Reads the header (when there is one)
    // and the first sample line at once; throws ToolError when the input holds no samples,
    // when its header lacks a count column or names a column twice, and as
    // LineReader::next does.
    SamplesReader(std::istream& in, std::string source, const ChannelOrder& order,
                  Truth truth = Truth::kRead);

    // The next sample; kBadLine with `error` ("FILE:LINE: field 5 (F2): '12x' is not a
    // whole number") for a line that cannot be read, which is skipped; kEnd at the end of
    // the input. Throws as LineReader::next does.
    Next next(Sample& sample, std::string& error);

    // The warning for a count above the sensor's full scale or at the full scale of its
    // sample's exposure (full_scale_warning), once, and the one of expect_timing: each
    // call after the sample that gave rise to one gives one, and "" once none is left.
    std::string take_warning();

    // Warn, once, of a sample whose atime and astep make another integration time than
    // `atime`, `astep` (its calibration's): the library does not scale counts by
    // integration time, so such a sample reads its light scaled by the ratio of the two.
    void expect_timing(int atime, int astep) { expected_timing_ = {atime, astep}; }

    // What next() would warn of for `sample`, the one it just returned, whatever was
    // warned of before in the file: its first count at or above full scale, and its other
    // integration time ("" for none). For a command that uses one sample of a file (plot).
    struct SampleWarnings {
        std::string full_scale;
        std::string timing;
    };
    SampleWarnings warnings_of(const Sample& sample) const;
    // What next() adds to the file's one timing warning.
    static constexpr const char* kLaterTimingsNotReported =
        " (later samples of another timing in this file are not reported)";

    const std::string& source() const { return reader_.source(); }
    uint64_t bytes_read() const { return reader_.bytes_read(); }
    // The line that the last call of next() read.
    int line() const { return current_.line; }

  private:
    bool read_line();
    std::string where(std::size_t field) const;
    bool read_int(std::optional<std::size_t> column, int max, const char* what,
                  std::optional<int>& value, std::string& error) const;
    bool read_number(std::optional<std::size_t> column, std::optional<double>& value,
                     std::string& error) const;

    CsvReader reader_;
    CsvLine current_;
    bool pending_ = false;  // current_ is a sample line not yet returned
    bool has_header_ = false;
    Truth truth_;
    std::vector<std::string> header_;
    std::array<std::size_t, SPEC_CHANNEL_COUNT> channel_column_{};  // by channel identity
    std::optional<std::size_t> name_column_, gain_column_, atime_column_, astep_column_;
    std::optional<std::size_t> source_column_, lux_column_, cct_column_, duv_column_, type_column_,
        family_column_;
    bool warned_ = false;
    std::optional<std::pair<int, int>> expected_timing_;
    bool timing_warned_ = false;
    std::vector<std::string> warnings_;  // not yet taken, oldest first
};

// A whole samples file read through SamplesReader; a bad line is an error here (ToolError
// with the reader's message).
struct SamplesFile {
    std::vector<Sample> samples;
    std::string warning;  // the file's full-scale warning, empty when there is none
};
SamplesFile read_samples_file(const std::string& path, const ChannelOrder& order);

// The sample's counts with their exposure, for the paths that need the timing (rescaling
// to a calibration's timing, comparing with a simulation): the gain code is
// `default_gain_code` when the sample has none. Throws ToolError "SOURCE:LINE: the sample
// gives no atime and astep (PURPOSE)" when the file lacks them.
CountReading count_reading_of(const Sample& sample, const std::string& source,
                              int default_gain_code, const std::string& purpose);

// Writes the header "name,source,gain,atime,astep,<channels in order>,true_lux,
// true_cct_K,true_duv,true_type" (and ",family" when a sample has one) with `comment`
// first as '#' lines.
void write_samples(const std::string& path, const std::vector<Sample>& samples,
                   const ChannelOrder& order, const std::string& comment);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_SAMPLES_FILE_H
