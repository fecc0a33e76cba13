// Samples files read one line at a time, so that a file of any length is measured in
// bounded memory.
//
// The dialect is that of csv_table.h (commas, trimmed fields, double quotes, '#' comment
// lines and blank lines skipped, LF or CRLF). Two layouts:
//   - with a header: columns F1..F8, NIR, Clear (all ten, by name, in any order), and
//     optionally `name` and `gain` (gain code 0..10, empty for the default); other
//     columns (atime, astep, source, true_lux, ...) are not read. The counts are put
//     into the calibration's channel positions by name.
//   - without one (the first field of the first line is a number): ten counts per line,
//     in the calibration's channel positions, as --counts takes them.
// A bad line is reported and skipped; the stream goes on with the next one.
#ifndef SPECLIGHT_HOST_SAMPLE_STREAM_H
#define SPECLIGHT_HOST_SAMPLE_STREAM_H

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "common/channel_order.h"
#include "io/count_list.h"

namespace speclight::host {

struct SampleLine {
    int line = 0;      // 1-based line number in the input
    std::string name;  // the name column's text; empty without one
    PositionCounts counts{};
    std::optional<int> gain_code;  // the gain column, when the file has one
};

class SampleStream {
  public:
    enum class Next { kSample, kBadLine, kEnd };

    // `source` names the input in messages ("example.csv", "standard input"); `order` is
    // the calibration's channel_config. Reads up to the header (or the first line of a
    // file without one) at once; throws ToolError when the input holds no samples at all
    // or its header names no counts.
    SampleStream(std::istream& in, std::string source, const ChannelOrder& order);

    // The next sample; kBadLine with `error` ("FILE:LINE: field 5 (F2): '12x' is not a
    // whole number") for a line that cannot be read; kEnd at the end of the input.
    Next next(SampleLine& sample, std::string& error);

    uint64_t bytes_read() const { return bytes_read_; }
    // The line that the last call of next() read.
    int line() const { return line_number_; }

  private:
    bool read_content_line();  // the next line that is neither blank nor a comment
    std::string where(std::size_t field) const;

    std::istream& in_;
    std::string source_;
    ChannelOrder order_;
    uint64_t bytes_read_ = 0;
    int line_number_ = 0;
    std::string line_;
    std::vector<std::string> fields_;
    std::string split_error_;
    bool pending_ = false;  // the first line of a file without header is a sample
    bool has_header_ = false;
    std::vector<std::string> header_;
    std::array<std::size_t, SPEC_CHANNEL_COUNT> position_column_{};  // by position
    std::optional<std::size_t> name_column_;
    std::optional<std::size_t> gain_column_;
};

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_SAMPLE_STREAM_H
