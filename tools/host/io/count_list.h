// The one rule for a count, in every file and on the command line: a whole number
// 0..4294967295, as the library takes it. And the ten counts of one sample as a command
// line gives them (--counts c0,...,c9): one per channel position of the calibration, in
// the order of its channel_config.
#ifndef SPECLIGHT_HOST_COUNT_LIST_H
#define SPECLIGHT_HOST_COUNT_LIST_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "io/exposure.h"
#include "speclight.h"

namespace speclight::host {

using PositionCounts = std::array<uint32_t, SPEC_CHANNEL_COUNT>;  // by channel position

// One count: a whole number 0..4294967295 (blanks around it allowed), else nothing and
// `error` says why ("'-5' is negative", ...).
std::optional<uint32_t> parse_count(const std::string& text, std::string& error);

// The warning for a count the sensor cannot have read as the light was, `where` naming
// its field: "FILE:LINE: field 7 (F2): count 70000 is above the sensor's full scale of
// 65535", or, for a count at `full_scale` (the full scale of its exposure,
// full_scale_counts, or kSensorFullScale when the exposure is not known), "... count 65535
// is at or above full scale ...: the channel saturated, and the sample reads less light
// than there was". "" for a count below `full_scale`. A file's readers give it once, with
// kLaterCountsNotReported after it.
std::string full_scale_warning(const std::string& where, uint32_t count, uint32_t full_scale);
inline constexpr const char* kLaterCountsNotReported =
    " (the library takes it; later counts at or above full scale in this file are not "
    "reported)";

// The ten comma-separated counts, else nothing and `error` names the faulty value.
std::optional<PositionCounts> parse_count_list(const std::string& text, std::string& error);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_COUNT_LIST_H
