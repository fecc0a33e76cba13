// Whole CSV tables (spectra, the sensor model, light lists, training sets), with error
// messages that name the file, the line and the field.
//
// The dialect and the rules are those of csv_reader.h (byte-order mark skipped, 1 MiB
// lines at most, quotes, '#' comments, a column named once). A table is held in memory,
// so a file larger than kMaxTableBytes is refused before it is read (or, when its size
// is not known in advance, as soon as that much of it has been read); a file of samples
// of any length streams through samples_file.h instead.
#ifndef SPECLIGHT_HOST_CSV_TABLE_H
#define SPECLIGHT_HOST_CSV_TABLE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/csv_reader.h"

namespace speclight::host {

// 16 MiB: a spectrum file is about 15 KB, the sensor model about 100 KB, a training set
// of a thousand lights about 200 KB.
constexpr uint64_t kMaxTableBytes = uint64_t{16} << 20;

struct CsvRow {
    int line = 0;  // 1-based line number in the file
    std::vector<std::string> fields;
};

class CsvTable {
  public:
    enum class Header {
        kRequired,  // the first row names the columns
        kDetect,    // the first row names the columns when its first field is not a number
    };

    // Throws ToolError when the file cannot be read, is larger than kMaxTableBytes, has
    // no rows, breaks a rule of csv_reader.h, or a row has a field count other than the
    // header's.
    static CsvTable read(const std::string& path, Header header = Header::kRequired);
    static CsvTable parse(const std::string& text, const std::string& source,
                          Header header = Header::kRequired);
    static CsvTable parse(std::istream& in, const std::string& source,
                          Header header = Header::kRequired);

    const std::string& source() const { return source_; }
    // Column names; for a file without a header row, "column 1", "column 2", ...
    const std::vector<std::string>& header() const { return header_; }
    const std::vector<CsvRow>& rows() const { return rows_; }
    // Whether the first row named the columns (always, for Header::kRequired).
    bool has_header() const { return header_line_ > 0; }

    std::optional<std::size_t> find_column(const std::string& name) const;
    // Throws ToolError "FILE:LINE: no column 'name' in the header" when absent.
    std::size_t column(const std::string& name) const;

    // "FILE:LINE: field N (name)", for messages about one field.
    std::string where(const CsvRow& row, std::size_t column) const;
    // "FILE:LINE", for messages about a row.
    std::string where(const CsvRow& row) const;

    const std::string& text(const CsvRow& row, std::size_t column) const;
    // A finite number, else ToolError "FILE:LINE: field N (name): 'abc' is not a number".
    double number(const CsvRow& row, std::size_t column) const;
    // A whole number within [min, max], else ToolError naming the field and the range.
    long long integer(const CsvRow& row, std::size_t column, long long min, long long max) const;

  private:
    std::string source_;
    int header_line_ = 0;
    std::vector<std::string> header_;
    std::vector<CsvRow> rows_;
};

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_CSV_TABLE_H
