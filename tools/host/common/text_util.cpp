/*
 * Turns text into values and back and moves whole files in and out, keeping no state between
 * calls. Numbers go through std::from_chars and std::to_chars, which ignore the locale and any
 * stream settings. Text that is not a number gives an empty optional, while a file that cannot be
 * read raises ToolError. format_float9 and format_fixed wrap their appending forms, so both give
 * the same text.
 */
#include "common/text_util.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "common/output_file.h"
#include "common/tool_error.h"

namespace speclight::host {

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        // The bytes of a multi-byte UTF-8 character are all 0x80 or above, so none is changed.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string trim(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    // Empty or all-blank text stops here: substr from npos would throw std::out_of_range.
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::vector<std::string> split(const std::string& text, char delimiter) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(delimiter, start);
        // The rest is an item even when empty: "a,,b," gives "a", "", "b", "", and empty text
        // gives one empty item.
        if (end == std::string::npos) {
            items.push_back(text.substr(start));
            return items;
        }
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string plural(std::size_t count, const std::string& word, const std::string& plural) {
    if (count == 1) return "1 " + word;
    return std::to_string(count) + " " + (plural.empty() ? word + "s" : plural);
}

std::string quoted_excerpt(const std::string& text) {
    std::string out = "'";
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool continuation = (byte & 0xC0) == 0x80;
        // Only a character's first byte counts, so the cut never splits a character: 80 characters
        // pass whole, and the 81st is replaced by the ellipsis.
        if (!continuation && chars++ == kExcerptChars) {
            out += "\xE2\x80\xA6";  // …
            break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += text[i];
        }
    }
    return out + "'";
}

std::optional<double> parse_double(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // from_chars takes no leading '+'; accept it as people write it.
    const char* begin = text.data();
    const char* const end = text.data() + text.size();
    // The '+' stays in "+" and "+-5", so that from_chars refuses them.
    if (*begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    // Each test catches its own case: ec a value out of range such as "1e999", ptr a tail as in
    // "1.5x", and isfinite the "inf" and "nan" that from_chars accepts.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> parse_integer(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    const char* const end = text.data() + text.size();
    if (*begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
    long long value = 0;
    const auto result = std::from_chars(begin, end, value, 10);
    // A number too large for long long is refused, not clamped; "12.5" stops at the '.' and is
    // refused too.
    if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
    return value;
}

std::string format_float9(float value) {
    std::string text;
    append_float9(text, value);
    return text;
}

void append_float9(std::string& out, float value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
    out.append(buffer, result.ptr);
}

void append_shortest(std::string& out, double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string format_double(double value, int digits) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return std::string(buffer, result.ptr);
}

std::string format_fixed(double value, int decimals) {
    std::string text;
    append_fixed(text, value, decimals);
    return text;
}

std::string format_signed_fixed(double value, int decimals) {
    return (value >= 0.0 ? "+" : "") + format_fixed(value, decimals);
}

void append_fixed(std::string& out, double value, int decimals) {
    char buffer[128];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // Large values do not fit in fixed form: 1e300 needs 301 digits. The buffer's content is then
    // unspecified, so six significant digits are written instead, "1e+300".
    if (result.ec != std::errc()) {
        out += format_double(value, 6);
        return;
    }
    out.append(buffer, result.ptr);
}

bool looks_like_utf16(const char* begin, std::size_t length) {
    if (length >= 2 &&
        (std::memcmp(begin, "\xFF\xFE", 2) == 0 || std::memcmp(begin, "\xFE\xFF", 2) == 0)) {
        return true;
    }
    const auto nuls = static_cast<std::size_t>(std::count(begin, begin + length, '\0'));
    // Without a byte-order mark, a third of the bytes must be NUL: ASCII text has half, which
    // leaves room for characters that contain none. Ten bytes need four NULs (3 * 4 >= 10).
    return nuls > 0 && nuls < length && 3 * nuls >= length;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError("cannot read '" + path + "': " + std::strerror(errno));
    // Appended to a string, so that memory running out throws rather than ending the text
    // early (a stream inserter would swallow it).
    std::string text;
    char buffer[1 << 16];
    // A short last block makes read() fail although its bytes are in the buffer, so gcount()
    // decides: 70000 bytes arrive as 65536 and then 4464.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (!in) break;
    }
    // The end of the file sets only eofbit and failbit; badbit means a read error, and the partial
    // text is dropped.
    if (in.bad()) throw ToolError("cannot read '" + path + "'");
    return text;
}

void write_file(const std::string& path, const std::string& text) {
    if (path == "-") {
        std::cout << text;  // the command line checks every write to it
        return;
    }
    write_whole_file(path, text);
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/a.csv" the substr below would give an empty string instead of the root.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string resolve_path(const std::string& base_dir, const std::string& path) {
    // An empty path stays empty rather than naming the folder itself. The join is textual: ".."
    // and links are not resolved.
    if (path.empty() || path.front() == '/' || base_dir.empty() || base_dir == ".") return path;
    return base_dir + "/" + path;
}

}  // namespace speclight::host
