#include "calibration/check_text.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <new>

namespace speclight::host::check_text {
namespace {

// The "C" locale, for the parts of a number the loader's conversion does not report (where
// the number ends, its double value); glibc hands out a static object.
locale_t c_locale() {
    // Made on the first call and never freed. A failed newlocale is kept as 0 too, so later calls
    // throw again.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) throw std::bad_alloc();
    return locale;
}

}  // namespace

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), is_space);
}

std::string quoted(const std::string& text) {
    // At most kShown bytes, cut before a UTF-8 character that would straddle the limit, so
    // that a message over a text in UTF-8 is UTF-8 too. A character is at most 4 bytes: a
    // run of continuation bytes longer than that is no character, and is cut where it is.
    constexpr std::size_t kShown = 40;
    std::size_t cut = kShown;
    if (text.size() > kShown) {
        const auto continuation = [&](std::size_t i) {
            return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        };
        while (cut > kShown - 3 && continuation(cut)) --cut;
        if (continuation(cut)) cut = kShown;
    }
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == cut) {
            out += "...";
            break;
        }
        const char c = text[i];
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '"':
                out += "\\\"";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string number_text(double value, int digits) {
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    // to_chars writes no terminating zero, so the end pointer sets the length. With 3 digits,
    // 1234.5 becomes "1.23e+03".
    return std::string(buffer, end.ptr);
}

double parse_double(const char* text, char** end) {
    return strtod_l(text, end, c_locale());
}

long parse_long(const char* text, char** end) {
    return strtol_l(text, end, 10, c_locale());
}

std::string lower(std::string text) {
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

namespace {

// Levenshtein distance in a single row: before the inner step, row[j] still belongs to the
// previous letter of `a`, and `diagonal` saves the entry that row[j - 1] has just overwritten.
// Swapping two neighbouring letters costs 2, so "gian" is 2 away from "gain".
std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

// The first candidate that matches wins, not the nearest, so the order of `known` matters. Names
// under 4 characters match only when equal apart from case; otherwise an empty or very short name
// would be part of nearly everything.
std::string suggestion(const std::string& name, const std::vector<std::string>& known) {
    for (const std::string& candidate : known) {
        const bool part = name.size() >= 4 && (candidate.find(name) != std::string::npos ||
                                               name.find(candidate) != std::string::npos);
        if (lower(name) == lower(candidate) || part ||
            (name.size() >= 4 && edit_distance(name, candidate) <= 2)) {
            return " — did you mean <" + candidate + ">?";
        }
    }
    return "";
}

// True when what follows the item's number starts with another number: two numbers that
// a line break or a space separates, but no comma.
bool holds_two_numbers(const std::string& item) {
    char* end = nullptr;
    parse_double(item.c_str(), &end);
    if (end == item.c_str()) return false;
    const char* rest = end;
    while (*rest != '\0' && is_space(*rest)) ++rest;
    // "12 34" goes on to the second conversion; "12abc" stops here because no blank follows the
    // number.
    if (*rest == '\0' || rest == end) return false;
    char* second_end = nullptr;
    parse_double(rest, &second_end);
    return second_end != rest;
}

// Significant decimal digits of a number's text; a large count for a hexadecimal constant
// (whose loss is judged by value alone), 0 for an infinity or a NaN.
int significant_digits(const char* text) {
    while (*text != '\0' && is_space(*text)) ++text;
    if (*text == '+' || *text == '-') ++text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return 1000;
    int digits = 0;
    bool leading = true;
    for (; *text != '\0' && *text != 'e' && *text != 'E'; ++text) {
        if (*text == '.') continue;
        if (*text < '0' || *text > '9') break;
        // Leading zeros carry no precision but trailing ones count: "0.00120" has 3 digits, and so
        // has "1.50e3". A plain "0.0" gives 0.
        if (leading && *text == '0') continue;
        leading = false;
        ++digits;
    }
    return digits;
}

ItemList split_items(const std::string& text, std::size_t keep) {
    ItemList list;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        if (list.items.size() < keep) {
            list.items.push_back(
                text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        }
        ++list.count;
        if (comma == std::string::npos) return list;
        // After a comma at the very end, start equals the text's size, which find and substr both
        // accept: "1,2," yields a third, empty item.
        start = comma + 1;
    }
}

}  // namespace speclight::host::check_text
