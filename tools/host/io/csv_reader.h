// CSV input read one line at a time, in bounded memory, with the rules every reader of the
// tool shares:
//   - a UTF-8 byte-order mark at the start of the input is skipped;
//   - LF or CRLF line ends; a line longer than kMaxLineBytes is an error, raised after
//     reading at most that much of it (so that /dev/zero gets a message, not an
//     allocation until memory runs out);
//   - comma-separated fields trimmed of surrounding blanks; a field may be wrapped in
//     double quotes (then it may hold commas, and "" stands for one quote; a quoted field
//     does not span lines);
//   - blank lines and lines whose first character is '#' are skipped;
//   - a header names each column once: a name that appears twice is an error naming both
//     columns.
#ifndef SPECLIGHT_HOST_CSV_READER_H
#define SPECLIGHT_HOST_CSV_READER_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace speclight::host {

constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;  // 1 MiB

// One line into its fields (the previous contents of `fields` go). False when the last
// field opens a quote that the line does not close; that field then holds the rest of
// the line.
bool split_csv_fields(const std::string& line, std::vector<std::string>& fields);

// The lines of an input, without their line ends and without a byte-order mark.
class LineReader {
  public:
    // `source` names the input in messages ("example.csv", "standard input").
    LineReader(std::istream& in, std::string source);

    // The next line; false at the end of the input. Throws ToolError
    // "SOURCE:LINE: the line is longer than 1 MiB ..." for an over-long line and
    // "cannot read SOURCE: ..." when reading fails.
    bool next(std::string& line);

    const std::string& source() const { return source_; }
    int line_number() const { return line_number_; }  // of the last line read, 1-based
    uint64_t bytes_read() const { return bytes_read_; }

  private:
    std::istream& in_;
    std::string source_;
    std::vector<char> buffer_;
    int line_number_ = 0;
    uint64_t bytes_read_ = 0;
};

struct CsvLine {
    int line = 0;  // 1-based line number in the input
    std::vector<std::string> fields;
    bool open_quote = false;  // the last field's quote is not closed (split_csv_fields)
};

// The lines of a CSV input that hold data (not blank, not a comment), split into fields.
class CsvReader {
  public:
    CsvReader(std::istream& in, std::string source) : lines_(in, std::move(source)) {}

    // The next such line; false at the end. Throws as LineReader::next does.
    bool next(CsvLine& line);

    const std::string& source() const { return lines_.source(); }
    int line_number() const { return lines_.line_number(); }
    uint64_t bytes_read() const { return lines_.bytes_read(); }

  private:
    LineReader lines_;
    std::string text_;
};

// "FILE:LINE: field N (name)" for messages about one field; the name is left out when
// `header` has no entry for the field (a file without a header row).
std::string field_where(const std::string& source, int line, std::size_t field,
                        const std::vector<std::string>& header);

// The message for a line whose last field opens a quote it does not close.
std::string open_quote_message(const std::string& source, const CsvLine& line,
                               const std::vector<std::string>& header);

// "FILE:LINE: 1 field, but the header has 2 columns" and the like.
std::string field_count_message(const std::string& source, int line, std::size_t fields,
                                std::size_t columns);

// Throws ToolError "FILE:LINE: column 'F1' appears twice, at columns 2 and 5" when the
// header names a column twice (empty names aside).
void check_unique_columns(const std::string& source, int line,
                          const std::vector<std::string>& header);

// " (fields are separated by commas; this line has tabs)", or semicolons, for a line read as
// one field that holds tabs or semicolons: a file of another separator; "" otherwise.
std::string separator_hint(const std::vector<std::string>& fields);

// The column of `header` named `name`, or none. Names are case-sensitive, and a file's
// unknown columns are ignored, so a 'Gain' beside no 'gain' would leave every sample at the
// calibration's gain without a word: a column whose name differs from `name` only in case
// throws ToolError "FILE:LINE: column 'Gain' is not 'gain': ..." instead.
std::optional<std::size_t> find_header_column(const std::string& source, int line,
                                              const std::vector<std::string>& header,
                                              const std::string& name);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_CSV_READER_H
