#include "io/csv_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "common/text_util.h"
#include "common/tool_error.h"

namespace speclight::host {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The field from `i` to its closing comma or the line's end, when a quote is part of it;
// `i` is left at that comma (or the end). False when its quote is not closed.
bool quoted_field(const std::string& line, std::size_t& i, std::string& field) {
    field.clear();
    bool quoted = false;
    for (; i < line.size(); ++i) {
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
            quoted = true;
        } else if (c == ',') {
            break;
        } else {
            field += c;
        }
    }
    return !quoted;
}

}  // namespace

// Every line of a samples file goes through here: the fields' strings are reused from
// the previous line (no allocation once they are long enough), and a field without a
// quote is copied once, trimmed, straight from the line.
bool split_csv_fields(const std::string& line, std::vector<std::string>& fields) {
    std::size_t count = 0;
    const auto next_field = [&]() -> std::string& {
        if (count == fields.size()) fields.emplace_back();
        return fields[count++];
    };
    const char* const data = line.data();
    const std::size_t size = line.size();
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < size && data[end] != ',' && data[end] != '"') ++end;
        if (end < size && data[end] == '"') {
            // A quoted part keeps its blanks, and so does the rest of its field.
            std::size_t i = start;
            const bool closed = quoted_field(line, i, next_field());
            if (!closed) {
                fields.resize(count);
                return false;
            }
            if (i == size) break;
            start = i + 1;
            continue;
        }
        std::size_t first = start;
        std::size_t last = end;
        while (first < last && is_blank(data[first])) ++first;
        while (last > first && is_blank(data[last - 1])) --last;
        next_field().assign(data + first, last - first);
        if (end == size) break;
        start = end + 1;
    }
    fields.resize(count);
    return true;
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
    // A line end was extracted unless the input ended first. Every carriage return before
    // it goes: CR LF, and CR CR LF (what a text-mode writer makes of CR LF).
    std::size_t length = in_.eof() ? count : count - 1;
    while (length > 0 && buffer_[length - 1] == '\r') --length;
    const bool too_long = (in_.fail() && !in_.eof()) || length > kMaxLineBytes;
    if (too_long) length = std::min(length, kMaxLineBytes);
    const char* begin = buffer_.data();
    if (line_number_ == 1 && length >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) {
        begin += 3;
        length -= 3;
    }
    // Text the reader cannot take, which would otherwise read as one odd field (or one
    // line too long): UTF-16, with its byte-order mark or its NUL bytes, and line ends of
    // a carriage return alone, which make the whole file one first line.
    if (line_number_ == 1) {
        if (looks_like_utf16(begin, length)) {
            throw ToolError(source_ + ": the text is UTF-16; save it as UTF-8 (or plain ASCII)");
        }
        // Carriage returns outside quotes with more text after them: two of them, or one
        // in a file that ended on this line (a header and one row), or any in a line too
        // long to be a line.
        int within = 0;
        bool quoted = false;
        for (std::size_t i = 0; i + 1 < length; ++i) {
            if (begin[i] == '"') quoted = !quoted;
            if (!quoted && begin[i] == '\r' && begin[i + 1] != '\r') ++within;
        }
        if (within >= 2 || (within >= 1 && (in_.eof() || too_long))) {
            throw ToolError(source_ +
                            ":1: the lines end in a carriage return alone; they must end in LF "
                            "or CR LF");
        }
    }
    if (too_long) {
        // The buffer filled before a line end came.
        throw ToolError(source_ + ":" + std::to_string(line_number_) +
                        ": the line is longer than 1 MiB (" + std::to_string(kMaxLineBytes) +
                        " bytes), the longest line the tool reads");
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

std::string separator_hint(const std::vector<std::string>& fields) {
    if (fields.size() != 1) return "";
    const char* found = fields[0].find('\t') != std::string::npos  ? "tabs"
                        : fields[0].find(';') != std::string::npos ? "semicolons"
                                                                   : nullptr;
    if (found == nullptr) return "";
    return std::string(" (fields are separated by commas; this line has ") + found + ")";
}

std::optional<std::size_t> find_header_column(const std::string& source, int line,
                                              const std::vector<std::string>& header,
                                              const std::string& name) {
    for (std::size_t c = 0; c < header.size(); ++c) {
        if (header[c] == name) return c;
    }
    for (std::size_t c = 0; c < header.size(); ++c) {
        if (ascii_lower(header[c]) == ascii_lower(name)) {
            throw ToolError(source + ":" + std::to_string(line) + ": column " +
                            quoted_excerpt(header[c]) + " is not '" + name +
                            "': column names are case-sensitive (rename it '" + name +
                            "', or to another name if it holds something else)");
        }
    }
    return std::nullopt;
}

}  // namespace speclight::host
