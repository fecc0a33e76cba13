// Number conversion for calibration texts, independent of the process's locale.
//
// The rules are those of std::stof and std::stoi (leading whitespace skipped, optional
// sign, the longest valid prefix taken, the rest ignored), but read in the "C" locale: a
// service that runs under a decimal-comma locale still reads "0.5" as 0.5.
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

// Base-10 integer prefix. Throws std::invalid_argument when there are no digits and
// std::out_of_range outside the signed 32-bit range.
int32_t to_int32(const std::string& text);

}  // namespace speclight::config

#endif  // SPECLIGHT_CONFIG_NUMBER_CONVERSION_H
