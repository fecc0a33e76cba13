/*
 * Loads a whole CSV table into memory and gives typed access to its fields. Reading by path, from
 * a string or from a stream ends in the stream parser, which settles the header on the first data
 * line and holds the rows to its width. Lookups turn a name into a column index, which the
 * accessors take together with a row. Fields are kept as text, so a malformed number surfaces when
 * it is asked for, not at load.
 */
#include "io/csv_table.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/text_util.h"
#include "common/tool_error.h"

namespace speclight::host {

namespace {

// stat comes before the open so that a folder or an oversized file gets its own message before any
// content is read. Pipes and devices pass here, and the parser limits them while reading.
std::ifstream open_table(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        throw ToolError("cannot read '" + path + "': " + std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) throw ToolError("cannot read '" + path + "': it is a folder");
    if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) > kMaxTableBytes) {
        throw ToolError(path + ": the file is " + std::to_string(status.st_size) +
                        " bytes; a table is read whole and may hold at most 16 MiB (" +
                        std::to_string(kMaxTableBytes) + " bytes)");
    }
    // Cleared so that a failed open does not report an error left by an earlier call.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ToolError("cannot read '" + path +
                        "': " + (errno != 0 ? std::strerror(errno) : "it cannot be opened"));
    }
    return in;
}

}  // namespace

CsvTable CsvTable::read(const std::string& path, Header header) {
    std::ifstream in = open_table(path);
    return parse(in, path, header);
}

CsvTable CsvTable::parse(const std::string& text, const std::string& source, Header header) {
    std::istringstream in(text);
    return parse(in, source, header);
}

CsvTable CsvTable::parse(std::istream& in, const std::string& source, Header header) {
    CsvTable table;
    table.source_ = source;
    bool have_header = false;
    CsvReader reader(in, source);
    CsvLine line;
    while (reader.next(line)) {
        // A pipe or a device has no size to check in advance.
        if (reader.bytes_read() > kMaxTableBytes) {
            throw ToolError(source + ": more than 16 MiB (" + std::to_string(kMaxTableBytes) +
                            " bytes), the most a table that is read whole may hold");
        }
        if (line.open_quote) {
            throw ToolError(open_quote_message(
                source, line, have_header ? table.header_ : std::vector<std::string>()));
        }
        if (!have_header) {
            have_header = true;
            // The splitter yields at least one field, so front() is valid. When no header is
            // required, a first field of "gain" makes the line a header, while "0.5" makes it
            // data.
            const bool is_header =
                header == Header::kRequired || !parse_double(line.fields.front()).has_value();
            if (is_header) {
                check_unique_columns(source, line.line, line.fields);
                table.header_ = std::move(line.fields);
                table.header_line_ = line.line;
                continue;
            }
            // Made-up names set the table's width and label fields in messages. The line itself
            // then falls through and is stored as the first row.
            for (std::size_t c = 0; c < line.fields.size(); ++c) {
                table.header_.push_back("column " + std::to_string(c + 1));
            }
        }
        if (line.fields.size() != table.header_.size()) {
            throw ToolError(
                field_count_message(source, line.line, line.fields.size(), table.header_.size()));
        }
        table.rows_.push_back(CsvRow{line.line, std::move(line.fields)});
    }
    // Blank and comment lines do not count, so a file of nothing else ends here. A header alone
    // gives a table with no rows.
    if (!have_header) throw ToolError(source + ": the file is empty");
    return table;
}

std::optional<std::size_t> CsvTable::find_column(const std::string& name) const {
    if (!has_header()) return std::nullopt;  // "column 1", ... name no column
    return find_header_column(source_, header_line_, header_, name);
}

std::size_t CsvTable::column(const std::string& name) const {
    const auto found = find_column(name);
    if (!found) {
        throw ToolError(source_ + ":" + std::to_string(header_line_ > 0 ? header_line_ : 1) +
                        ": no column '" + name + "' in the header" + separator_hint(header_));
    }
    return *found;
}

// Columns count from 0 in the code and from 1 in messages: column 6 is "field 7".
std::string CsvTable::where(const CsvRow& row, std::size_t column) const {
    return source_ + ":" + std::to_string(row.line) + ": field " + std::to_string(column + 1) +
           " (" + header_.at(column) + ")";
}

std::string CsvTable::where(const CsvRow& row) const {
    return source_ + ":" + std::to_string(row.line);
}

// The reference points into the row and lasts no longer than its fields. An index past the row's
// end throws std::out_of_range.
const std::string& CsvTable::text(const CsvRow& row, std::size_t column) const {
    return row.fields.at(column);
}

double CsvTable::number(const CsvRow& row, std::size_t column) const {
    const std::string& field = text(row, column);
    const auto value = parse_double(field);
    if (!value) {
        throw ToolError(where(row, column) + ": " + quoted_excerpt(field) + " is not a number");
    }
    return *value;
}

// Both bounds are allowed values, so a caller whose bounds fit an int can narrow the result
// without loss.
long long CsvTable::integer(const CsvRow& row, std::size_t column, long long min,
                            long long max) const {
    const std::string& field = text(row, column);
    const auto value = parse_integer(field);
    if (!value) {
        throw ToolError(where(row, column) + ": " + quoted_excerpt(field) +
                        " is not a whole number");
    }
    if (*value < min || *value > max) {
        throw ToolError(where(row, column) + ": " + std::to_string(*value) + " is outside " +
                        std::to_string(min) + ".." + std::to_string(max));
    }
    return *value;
}

}  // namespace speclight::host
