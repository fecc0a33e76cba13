#include "io/count_list.h"

#include <cctype>

#include "common/text_util.h"

namespace speclight::host {

std::optional<uint32_t> parse_count(const std::string& text, std::string& error) {
    const std::string value = trim(text);
    if (value.empty()) {
        error = "is empty";
        return std::nullopt;
    }
    const std::size_t digits_from = value[0] == '+' || value[0] == '-' ? 1 : 0;
    bool digits = digits_from < value.size();
    for (std::size_t i = digits_from; i < value.size(); ++i) {
        digits &= std::isdigit(static_cast<unsigned char>(value[i])) != 0;
    }
    if (!digits) {
        error = quoted_excerpt(value) + " is not a whole number";
        return std::nullopt;
    }
    if (value[0] == '-' && value.find_first_not_of('0', 1) != std::string::npos) {
        error = quoted_excerpt(value) + " is negative: counts are 0..4294967295";
        return std::nullopt;
    }
    // Leading zeros aside, more than ten digits are always too many.
    const std::size_t first = value.find_first_not_of('0', digits_from);
    const std::string significant = first == std::string::npos ? "0" : value.substr(first);
    if (significant.size() > 10 || std::stoull(significant) > UINT32_MAX) {
        error = quoted_excerpt(value) + " is above 4294967295, the largest count";
        return std::nullopt;
    }
    return static_cast<uint32_t>(std::stoull(significant));
}

std::string above_full_scale_warning(const std::string& where, uint32_t count) {
    return where + ": count " + std::to_string(count) + " is above the sensor's full scale of " +
           std::to_string(kSensorFullScale) +
           " (the library takes it; later counts above full scale in this file are not "
           "reported)";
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
            error = "value " + std::to_string(i + 1) + " " + why;
            return std::nullopt;
        }
        counts[i] = *count;
    }
    return counts;
}

}  // namespace speclight::host
