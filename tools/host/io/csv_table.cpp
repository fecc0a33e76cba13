#include "io/csv_table.h"

#include "common/text_util.h"
#include "common/tool_error.h"

namespace speclight::host {

void split_csv_fields(const std::string& line, std::vector<std::string>& fields,
                      std::string& error) {
    fields.clear();
    error.clear();
    std::string field;
    bool quoted = false;      // inside a quoted part
    bool was_quoted = false;  // the current field had a quoted part (keep its blanks)
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = was_quoted = true;
        } else if (c == ',') {
            fields.push_back(was_quoted ? field : trim(field));
            field.clear();
            was_quoted = false;
        } else {
            field += c;
        }
    }
    if (quoted) error = "a quoted field is not closed";
    fields.push_back(was_quoted ? field : trim(field));
}

CsvTable CsvTable::read(const std::string& path, Header header) {
    return parse(read_file(path), path, header);
}

CsvTable CsvTable::parse(const std::string& text, const std::string& source, Header header) {
    CsvTable table;
    table.source_ = source;
    bool have_header = false;
    const std::vector<std::string> lines = split(text, '\n');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string content = trim(line);
        if (content.empty() || content.front() == '#') continue;
        const int line_number = static_cast<int>(i) + 1;
        std::string error;
        std::vector<std::string> fields;
        split_csv_fields(line, fields, error);
        if (!error.empty()) {
            throw ToolError(source + ":" + std::to_string(line_number) + ": " + error);
        }
        if (!have_header) {
            have_header = true;
            const bool is_header =
                header == Header::kRequired || !parse_double(fields.front()).has_value();
            if (is_header) {
                table.header_ = std::move(fields);
                table.header_line_ = line_number;
                continue;
            }
            for (std::size_t c = 0; c < fields.size(); ++c) {
                table.header_.push_back("column " + std::to_string(c + 1));
            }
        }
        if (fields.size() != table.header_.size()) {
            throw ToolError(source + ":" + std::to_string(line_number) + ": " +
                            std::to_string(fields.size()) + " fields, but the header has " +
                            std::to_string(table.header_.size()) + " columns");
        }
        table.rows_.push_back(CsvRow{line_number, std::move(fields)});
    }
    if (!have_header) throw ToolError(source + ": the file is empty");
    return table;
}

std::optional<std::size_t> CsvTable::find_column(const std::string& name) const {
    for (std::size_t c = 0; c < header_.size(); ++c) {
        if (header_[c] == name) return c;
    }
    return std::nullopt;
}

std::size_t CsvTable::column(const std::string& name) const {
    const auto found = find_column(name);
    if (!found) {
        throw ToolError(source_ + ":" + std::to_string(header_line_ > 0 ? header_line_ : 1) +
                        ": no column '" + name + "' in the header");
    }
    return *found;
}

std::string CsvTable::where(const CsvRow& row, std::size_t column) const {
    return source_ + ":" + std::to_string(row.line) + ": field " + std::to_string(column + 1) +
           " (" + header_.at(column) + ")";
}

std::string CsvTable::where(const CsvRow& row) const {
    return source_ + ":" + std::to_string(row.line);
}

const std::string& CsvTable::text(const CsvRow& row, std::size_t column) const {
    return row.fields.at(column);
}

double CsvTable::number(const CsvRow& row, std::size_t column) const {
    const std::string& field = text(row, column);
    const auto value = parse_double(field);
    if (!value) {
        throw ToolError(where(row, column) + ": '" + field + "' is not a number");
    }
    return *value;
}

long long CsvTable::integer(const CsvRow& row, std::size_t column, long long min,
                            long long max) const {
    const std::string& field = text(row, column);
    const auto value = parse_integer(field);
    if (!value) {
        throw ToolError(where(row, column) + ": '" + field + "' is not a whole number");
    }
    if (*value < min || *value > max) {
        throw ToolError(where(row, column) + ": " + field + " is outside " + std::to_string(min) +
                        ".." + std::to_string(max));
    }
    return *value;
}

}  // namespace speclight::host
