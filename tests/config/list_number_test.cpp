// The quick reading of list numbers gives exactly what strtof gives (through to_float):
// the same float bits, or the same exception, for every text.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/number_conversion.h"

namespace {

using speclight::config::read_list_number;
using speclight::config::to_float;

// "ok:<bits>@<where the number ended>", or the exception's type.
std::string outcome(float (*convert)(const char*, const char**), const std::string& text) {
    try {
        const char* end = nullptr;
        const float f = convert(text.c_str(), &end);
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        return "ok:" + std::to_string(bits) + "@" + std::to_string(end - text.c_str());
    } catch (const std::invalid_argument&) {
        return "invalid_argument";
    } catch (const std::out_of_range&) {
        return "out_of_range";
    }
}

float strtof_path(const char* text, const char** end) {
    return to_float(text, end);
}
float quick_path(const char* text, const char** end) {
    return read_list_number(text, end);
}

void expect_same(const std::string& text) {
    ASSERT_EQ(outcome(quick_path, text), outcome(strtof_path, text)) << '"' << text << '"';
}

TEST(ListNumber, TellingTextsReadAsStrtofReadsThem) {
    const char* const texts[] = {
        "0.1",
        " 0.1",
        "\n\t 0.1",
        "-0.1",
        "+0.1",
        "0",
        "-0",
        "0.0",
        "000.5",
        ".5",
        "5.",
        "-.5",
        ".",
        "-",
        "",
        " ",
        "abc",
        "1.5abc",
        "1e39",
        "-1e39",
        "1e-39",
        "1e-46",
        "1e-50",
        "3.4028235e38",
        "3.4028236e38",
        "1.17549435e-38",
        "1.1754942e-38",
        "2.35098870e-38",
        "0x1p3",
        "-0x1.8p1",
        "00x1",
        "inf",
        "-Infinity",
        "nan",
        "nan(123)",
        "1e",
        "1e+",
        "1.5e-",
        "1e5x",
        "12345678901234567890",
        "1234567890123456789",
        "9007199254740993",
        "1e22",
        "1e23",
        "1e-22",
        "1e-23",
        "0.000000000000000000000001",
        "7.0e-10,3",
        "1,2",
        "0.10000000149011612",
        "16777217",
        "33554435",
        "1.00000005960464477539",
        "1.0000000596046448",
        "0e999999",
        "1e000000000000000000001",
    };
    for (const char* text : texts) expect_same(text);
}

// Random floats in every way a calibration tool prints them, and decimals that fall
// right next to points halfway between two floats, where a double rounding would err.
TEST(ListNumber, RandomTextsReadAsStrtofReadsThem) {
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<uint32_t> any_bits;
    for (int n = 0; n < 200000; ++n) {
        uint32_t bits = any_bits(rng);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (!std::isfinite(f)) continue;
        char text[80];
        const double d = static_cast<double>(f);
        switch (n % 6) {
            case 0:
                std::snprintf(text, sizeof text, "%.9g", d);
                break;
            case 1:
                std::snprintf(text, sizeof text, "%.6g", d);
                break;
            case 2:
                std::snprintf(text, sizeof text, "%.17g", d);
                break;
            case 3:
                std::snprintf(text, sizeof text, "%.12e", d);
                break;
            case 4:
                std::snprintf(text, sizeof text, "%f", d);
                break;
            default:
                std::snprintf(text, sizeof text, "%.3f", d);
                break;
        }
        expect_same(text);
        // The exact midpoint of f and its successor, and one digit either side of it.
        const float up = std::nextafterf(f, INFINITY);
        if (std::isfinite(up)) {
            const double mid = (static_cast<double>(f) + static_cast<double>(up)) / 2;
            std::snprintf(text, sizeof text, "%.25g", mid);
            expect_same(text);
            std::snprintf(text, sizeof text, "%.16g", mid);
            expect_same(text);
        }
    }
}

}  // namespace
