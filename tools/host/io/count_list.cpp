/*
 * Parses counts from text and words the warning for saturated ones. The single-count parser holds
 * the rule, and the list parser applies it to each comma-separated value, adding the value's
 * position to the reason. Faults are returned, not thrown: the result is empty and `error` holds a
 * fragment such as "is empty", which the caller completes with the place.
 */
#include "io/count_list.h"

#include <cstdint>

#include "common/text_util.h"

namespace speclight::host {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Read in place (every samples line holds ten counts): the text is neither trimmed into a
// copy nor converted twice; only a faulty count builds its message.
std::optional<uint32_t> parse_count(const std::string& text, std::string& error) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && is_blank(*begin)) ++begin;
    while (end > begin && is_blank(end[-1])) --end;
    if (begin == end) {
        error = "is empty";
        return std::nullopt;
    }
    // The text is not empty here, so reading its first character is in bounds. A sign alone leaves
    // no digits and fails the check below.
    const char* digits = *begin == '+' || *begin == '-' ? begin + 1 : begin;
    bool all_digits = digits < end;
    for (const char* c = digits; c < end; ++c) all_digits &= is_digit(*c);
    const auto value_text = [&] { return std::string(begin, end); };
    if (!all_digits) {
        error = quoted_excerpt(value_text()) + " is not a whole number";
        return std::nullopt;
    }
    const char* significant = digits;
    while (significant < end && *significant == '0') ++significant;
    // A minus before nothing but zeros is accepted: "-0" gives 0, while "-05" is negative.
    if (*begin == '-' && significant != end) {
        error = quoted_excerpt(value_text()) + " is negative: counts are 0..4294967295";
        return std::nullopt;
    }
    // Leading zeros aside, more than ten digits are always too many.
    uint64_t value = 0;
    // Ten digits are at most 9999999999, which fits 64 bits, so the value cannot overflow before
    // it is compared: 4294967296 is computed exactly, then refused.
    if (end - significant <= 10) {
        for (const char* c = significant; c < end; ++c) {
            value = value * 10 + static_cast<uint64_t>(*c - '0');
        }
    }
    if (end - significant > 10 || value > UINT32_MAX) {
        error = quoted_excerpt(value_text()) + " is above 4294967295, the largest count";
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::string full_scale_warning(const std::string& where, uint32_t count, uint32_t full_scale) {
    // Tested before the exposure's limit, so 70000 gets this message whatever `full_scale` is.
    if (count > kSensorFullScale) {
        return where + ": count " + std::to_string(count) +
               " is above the sensor's full scale of " + std::to_string(kSensorFullScale);
    }
    if (count < full_scale) return "";
    return where + ": count " + std::to_string(count) + " is at or above full scale" +
           (full_scale < kSensorFullScale ? " for its ATIME and ASTEP" : "") +
           ": the channel saturated, and the sample reads less light than there was";
}

std::optional<PositionCounts> parse_count_list(const std::string& text, std::string& error) {
    const std::vector<std::string> values = split(text, ',');
    if (values.size() != SPEC_CHANNEL_COUNT) {
        error = plural(values.size(), "value") +
                ", expected 10: one count per channel position of the calibration, in its "
                "channel_config order, comma-separated";
        return std::nullopt;
    }
    PositionCounts counts{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::string why;
        const auto count = parse_count(values[i], why);
        if (!count) {
            // Positions count from 1: a blank second value gives "value 2 is empty".
            error = "value " + std::to_string(i + 1) + " " + why;
            return std::nullopt;
        }
        counts[i] = *count;
    }
    return counts;
}

}  // namespace speclight::host
