// Number conversion for calibration texts, independent of the process's locale.
//
// The rules are those of std::stof and std::stoi (leading whitespace skipped, optional
// sign, the longest valid prefix taken, the rest ignored), but read in the "C" locale: a
// service that runs under a decimal-comma locale still reads "0.5" as 0.5.
//
// Meant for the host tools too: the calibration check (`speclight check`) converts each
// number with these functions, so that what it reports as readable (or out of range) is
// what the loader reads.
#ifndef SPECLIGHT_CONFIG_NUMBER_CONVERSION_H
#define SPECLIGHT_CONFIG_NUMBER_CONVERSION_H

#include <cstdint>
#include <string>

namespace speclight::config {

// Single-precision value of the longest floating-point prefix: decimal with optional
// fraction and exponent, hexadecimal floating constant, infinity or NaN. Throws
// std::invalid_argument when there is no such prefix and std::out_of_range when the value
// lies outside single precision.
float to_float(const std::string& text);
float to_float(const char* text);  // the same, on a terminated text
// The same; also tells where the number ended.
float to_float(const char* text, const char** number_end);

// to_float() of the number at the start of `text`, in a few nanoseconds for the plain
// decimals that calibration files consist of (the matrix alone holds 6210): the same
// value, the same exceptions. A comma ends the number, so `text` may point into a list.
// When `end` is not null it receives where the number ended.
float read_list_number(const char* text, const char** end = nullptr);

// Base-10 integer prefix. Throws std::invalid_argument when there are no digits and
// std::out_of_range outside the signed 32-bit range.
int32_t to_int32(const std::string& text);

}  // namespace speclight::config

#endif  // SPECLIGHT_CONFIG_NUMBER_CONVERSION_H
