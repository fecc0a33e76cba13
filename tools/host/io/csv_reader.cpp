#include "io/csv_reader.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "common/text_util.h"
#include "common/tool_error.h"

namespace speclight::host {

bool split_csv_fields(const std::string& line, std::vector<std::string>& fields) {
    fields.clear();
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
    fields.push_back(was_quoted ? field : trim(field));
    return !quoted;
}

LineReader::LineReader(std::istream& in, std::string source)
    : in_(in), source_(std::move(source)), buffer_(kMaxLineBytes + 2) {}

bool LineReader::next(std::string& line) {
    // istream::getline stores at most size - 1 characters: a line of kMaxLineBytes and
    // its '\r' fit, one byte more fills the buffer and marks the line as too long.
    const auto size = static_cast<std::streamsize>(buffer_.size());
    in_.getline(buffer_.data(), size);
    const auto count = static_cast<std::size_t>(in_.gcount());
    if (in_.bad()) {
        throw ToolError("cannot read " + source_ + ": " +
                        (errno != 0 ? std::strerror(errno) : "the read failed"));
    }
    if (count == 0 && in_.eof()) return false;
    ++line_number_;
    bytes_read_ += count;
    // A line end was extracted unless the input ended first.
    std::size_t length = in_.eof() ? count : count - 1;
    if (length > 0 && buffer_[length - 1] == '\r') --length;
    if ((in_.fail() && !in_.eof()) || length > kMaxLineBytes) {
        // The buffer filled before a line end came.
        throw ToolError(source_ + ":" + std::to_string(line_number_) +
                        ": the line is longer than 1 MiB (" + std::to_string(kMaxLineBytes) +
                        " bytes), the longest line the tool reads");
    }
    const char* begin = buffer_.data();
    if (line_number_ == 1 && length >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) {
        begin += 3;
        length -= 3;
    }
    line.assign(begin, length);
    return true;
}

bool CsvReader::next(CsvLine& line) {
    while (lines_.next(text_)) {
        const std::size_t first = text_.find_first_not_of(" \t\r");
        if (first == std::string::npos || text_[first] == '#') continue;
        line.line = lines_.line_number();
        line.open_quote = !split_csv_fields(text_, line.fields);
        return true;
    }
    return false;
}

std::string field_where(const std::string& source, int line, std::size_t field,
                        const std::vector<std::string>& header) {
    std::string text = source + ":" + std::to_string(line) + ": field " + std::to_string(field + 1);
    if (field < header.size()) text += " (" + header[field] + ")";
    return text;
}

std::string open_quote_message(const std::string& source, const CsvLine& line,
                               const std::vector<std::string>& header) {
    return field_where(source, line.line, line.fields.size() - 1, header) +
           ": a quoted field is not closed";
}

std::string field_count_message(const std::string& source, int line, std::size_t fields,
                                std::size_t columns) {
    return source + ":" + std::to_string(line) + ": " + plural(fields, "field") +
           ", but the header has " + plural(columns, "column");
}

void check_unique_columns(const std::string& source, int line,
                          const std::vector<std::string>& header) {
    std::unordered_map<std::string, std::size_t> seen;
    for (std::size_t c = 0; c < header.size(); ++c) {
        if (header[c].empty()) continue;
        const auto [at, fresh] = seen.emplace(header[c], c);
        if (!fresh) {
            throw ToolError(source + ":" + std::to_string(line) + ": column " +
                            quoted_excerpt(header[c]) + " appears twice, at columns " +
                            std::to_string(at->second + 1) + " and " + std::to_string(c + 1));
        }
    }
}

}  // namespace speclight::host
