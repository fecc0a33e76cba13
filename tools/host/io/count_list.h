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

// "FILE:LINE: field 7 (F2): count 70000 is above the sensor's full scale of 65535 (...)",
// `where` naming the field.
std::string above_full_scale_warning(const std::string& where, uint32_t count);

// The ten comma-separated counts, else nothing and `error` names the faulty value.
std::optional<PositionCounts> parse_count_list(const std::string& text, std::string& error);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_COUNT_LIST_H
