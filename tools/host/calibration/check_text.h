// Text helpers of the calibration check: how items are quoted in messages, and the parts
// of a number's text that the loader's conversion does not report (where the number ends,
// how many digits it has). Nothing here depends on the process's locale.
#ifndef SPECLIGHT_HOST_CALIBRATION_CHECK_TEXT_H
#define SPECLIGHT_HOST_CALIBRATION_CHECK_TEXT_H

#include <cstddef>
#include <string>
#include <vector>

namespace speclight::host::check_text {

// The whitespace that the number conversions skip: space, \t, \n, \v, \f, \r.
bool is_space(char c);
std::string trimmed(const std::string& text);
bool blank(const std::string& text);
std::string lower(std::string text);

// A text as messages show it: quoted, line breaks and control characters escaped, a long
// text cut.
std::string quoted(const std::string& text);

// `value` with `digits` significant digits.
std::string number_text(double value, int digits);

// strtod and strtol in the "C" locale; `end` may be null.
double parse_double(const char* text, char** end);
long parse_long(const char* text, char** end);

// A list's items as the loader splits it (every comma ends an item, so n commas make
// n + 1 items and an empty text one empty item), holding only the first `keep` of them:
// the others are counted, so a list of millions of items costs no more than its first
// few. `items` holds min(count, keep) items.
struct ItemList {
    std::vector<std::string> items;
    std::size_t count = 0;
};
ItemList split_items(const std::string& text, std::size_t keep);

// " — did you mean <white_balance_data>?" for a name close to one of `known`, else "".
std::string suggestion(const std::string& name, const std::vector<std::string>& known);

// True when what follows the item's number, after blanks, is another number: two numbers
// that a line break or a space separates, but no comma.
bool holds_two_numbers(const std::string& item);

// Significant decimal digits of a number's text; a large count for a hexadecimal constant
// (whose loss is judged by value alone), 0 for an infinity or a NaN.
int significant_digits(const char* text);

}  // namespace speclight::host::check_text

#endif  // SPECLIGHT_HOST_CALIBRATION_CHECK_TEXT_H
