// Small text helpers shared by the readers and writers of the tool. Nothing here depends
// on the process locale.
#ifndef SPECLIGHT_HOST_TEXT_UTIL_H
#define SPECLIGHT_HOST_TEXT_UTIL_H

#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace speclight::host {

// `text` with A..Z as a..z and every other byte as it is, whatever the locale.
std::string ascii_lower(std::string text);

// The text without leading and trailing spaces, tabs and line-break characters.
std::string trim(const std::string& text);

// Splits at every `delimiter`: n delimiters give n + 1 items.
std::vector<std::string> split(const std::string& text, char delimiter);

// "1 field", "2 fields": the count with the word, plural unless the count is 1 (`plural`
// when the word does not just take an s).
std::string plural(std::size_t count, const std::string& word, const std::string& plural = "");

// A field's text as a message quotes it: in single quotes, at most kExcerptChars
// characters (a longer text cut at a character boundary and ended with "…"), control
// characters as \xHH, so that a megabyte of garbage makes a one-line message.
constexpr std::size_t kExcerptChars = 80;
std::string quoted_excerpt(const std::string& text);

// Whether text that starts with these bytes is UTF-16 rather than UTF-8: its byte-order
// mark, or ASCII text with every other byte NUL (a file of NULs alone is not).
bool looks_like_utf16(const char* begin, std::size_t length);

// The whole text as a finite double (decimal or exponent form), or nothing.
std::optional<double> parse_double(const std::string& text);

// The whole text as a decimal integer, or nothing.
std::optional<long long> parse_integer(const std::string& text);

// `value` with 9 significant digits, the shortest form that always reads back as the same
// single-precision number (also when read as a double first and then narrowed).
std::string format_float9(float value);
void append_float9(std::string& out, float value);

// The shortest text that reads back as the same double.
void append_shortest(std::string& out, double value);

// `value` with `digits` significant digits ("%.*g" in the "C" locale).
std::string format_double(double value, int digits);

// Fixed-point with `decimals` decimals ("%.*f" in the "C" locale).
std::string format_fixed(double value, int decimals);
// The same with "+" before a value that is not negative: an error's sign ("+1.25").
std::string format_signed_fixed(double value, int decimals);
// The same texts appended to `out`, for writers of many numbers that reuse one buffer.
void append_fixed(std::string& out, double value, int decimals);

// An ostringstream for the text of an output: an allocation that fails while the text is
// built throws std::bad_alloc, where a plain ostringstream sets badbit and hands back the
// text cut short, which would then be written out as if it were whole.
class TextStream : public std::ostringstream {
  public:
    TextStream() { exceptions(std::ios::badbit); }
};

// Reads a whole file; throws ToolError naming the file when it cannot be read.
std::string read_file(const std::string& path);

// Writes `text` to `path`, replacing it whole or not at all (common/output_file.h);
// throws ToolError naming the file when it cannot be written completely. "-" is standard
// output, as the command line names it.
void write_file(const std::string& path, const std::string& text);

// The directory part of a path ("." when there is none), and `path` taken relative to
// `base_dir` unless it is absolute.
std::string directory_of(const std::string& path);
std::string resolve_path(const std::string& base_dir, const std::string& path);

// The last component of a path (all of it when there is no '/'), e.g. for notes in
// generated files that should not depend on where the tool ran.
std::string file_name_of(const std::string& path);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_TEXT_UTIL_H
