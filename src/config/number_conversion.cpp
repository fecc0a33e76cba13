#include "config/number_conversion.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace speclight::config {
namespace {

// The "C" locale, made once for the process; glibc and bionic hand out a static object
// for it, so there is nothing to release.
locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) throw std::bad_alloc();
    return locale;
}

// Keeps errno as the caller left it, as std::stof and std::stoi do.
class ErrnoGuard {
  public:
    ErrnoGuard() : saved_(errno) { errno = 0; }
    ~ErrnoGuard() {
        if (errno == 0) errno = saved_;
    }
    ErrnoGuard(const ErrnoGuard&) = delete;
    ErrnoGuard& operator=(const ErrnoGuard&) = delete;

  private:
    int saved_;
};

}  // namespace

float to_float(const std::string& text) {
    return to_float(text.c_str());
}

float to_float(const char* text) {
    return to_float(text, nullptr);
}

float to_float(const char* text, const char** number_end) {
    const locale_t locale = c_locale();
    const char* begin = text;
    char* end = nullptr;
    ErrnoGuard guard;
    const float value = strtof_l(begin, &end, locale);
    if (end == begin) throw std::invalid_argument("stof");
    if (errno == ERANGE) throw std::out_of_range("stof");
    if (number_end != nullptr) *number_end = end;
    return value;
}

namespace {

constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// ' ', '\t', '\n', '\v', '\f', '\r': what isspace() accepts in the "C" locale.
bool is_c_space(char c) {
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The plain decimal [-]digits[.digits][e[+-]digits] with at most 19 significant digits
// and a value that double arithmetic gets exactly right: m and 10^|e| are exact doubles
// (m <= 2^53, |e| <= 22), so one multiplication or division rounds the true value
// correctly to double. Rounding that double to float gives the correctly rounded float
// unless the double lies next to a point halfway between two floats; such values, and
// every other form (hexadecimal, infinities, NaNs, '+', subnormal or out-of-range
// results), are left to strtof. Returns false when it leaves the text to strtof.
// Appends the digits at p to the mantissa; returns where they end.
__attribute__((always_inline)) inline const char* take_digits(const char* p, uint64_t& mantissa) {
    for (unsigned digit; (digit = static_cast<unsigned char>(*p) - '0') <= 9; ++p) {
        mantissa = mantissa * 10 + digit;
    }
    return p;
}

bool read_plain_decimal(const char* p, float& value, const char*& end) {
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* const number_begin = p;
    while (*p == '0') ++p;  // leading zeros carry no significance
    if (p - number_begin == 1 && (*p == 'x' || *p == 'X')) return false;  // hexadecimal

    // More than 19 significant digits may wrap the mantissa; such numbers are left to
    // strtof once the digits have been counted, so the wrap does no harm.
    uint64_t mantissa = 0;
    const char* const significant_begin = p;
    p = take_digits(p, mantissa);
    long significant = p - significant_begin;
    bool any_digit = p != number_begin;
    int exponent = 0;
    if (*p == '.') {
        const char* const fraction_begin = ++p;
        if (mantissa == 0) {
            while (*p == '0') ++p;
        }
        const char* const fraction_digits = p;
        p = take_digits(p, mantissa);
        significant += p - fraction_digits;
        exponent = static_cast<int>(fraction_begin - p);
        any_digit = any_digit || p != fraction_begin;
    }
    if (!any_digit) return false;  // no number here: strtof decides what to throw
    if (significant > 19) return false;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool exponent_negative = false;
        if (*q == '+' || *q == '-') exponent_negative = *q++ == '-';
        if (is_digit(*q)) {  // otherwise the 'e' is not part of the number
            int written = 0;
            for (; is_digit(*q); ++q) {
                if (written > 1000) return false;
                written = written * 10 + (*q - '0');
            }
            exponent += exponent_negative ? -written : written;
            p = q;
        }
    }
    const char* const number_end = p;
    if (mantissa == 0) {
        value = negative ? -0.0f : 0.0f;
        end = number_end;
        return true;
    }
    if (mantissa > (uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
    const double m = static_cast<double>(mantissa);
    const double d =
        exponent < 0 ? m / kExactPowersOfTen[-exponent] : m * kExactPowersOfTen[exponent];
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    // The 29 bits that float drops: 0x10000000 is the halfway point between two floats.
    const uint64_t dropped = bits & ((uint64_t{1} << 29) - 1);
    if (dropped >= (uint64_t{1} << 28) - 1 && dropped <= (uint64_t{1} << 28) + 1) return false;
    const float f = static_cast<float>(d);
    // Near either end of the float range strtof may report ERANGE: leave those to it.
    const float magnitude = std::fabs(f);
    if (!(magnitude >= 2 * FLT_MIN && magnitude <= FLT_MAX / 2)) return false;
    value = negative ? -f : f;
    end = number_end;
    return true;
}

}  // namespace

float read_list_number(const char* text, const char** end) {
    const char* p = text;
    while (is_c_space(*p)) ++p;
    float value = 0.0f;
    const char* number_end = nullptr;
    if (read_plain_decimal(p, value, number_end)) {
        if (end != nullptr) *end = number_end;
        return value;
    }
    return to_float(text, end);
}

int32_t to_int32(const std::string& text) {
    const locale_t locale = c_locale();
    const char* begin = text.c_str();
    char* end = nullptr;
    ErrnoGuard guard;
    const long value = strtol_l(begin, &end, 10, locale);
    if (end == begin) throw std::invalid_argument("stoi");
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        throw std::out_of_range("stoi");
    }
    return static_cast<int32_t>(value);
}

}  // namespace speclight::config
