// The names of the sensor's channels as a calibration file's "channel_config" lists them.
//
// Meant for the host tools too: the calibration check (`speclight check`) reads the channel
// list with the loader's own rule and names the channels in its messages from this table.
#ifndef SPECLIGHT_CONFIG_CHANNEL_NAMES_H
#define SPECLIGHT_CONFIG_CHANNEL_NAMES_H

#include <cstdint>
#include <string_view>

#include "speclight.h"

namespace speclight::config {

// Indexed by channel identity: F1..F8 are 0..7, NIR is 8, Clear is 9. The order is also
// the search order of channel_number().
inline constexpr const char* kChannelNames[SPEC_CHANNEL_COUNT] = {"F1", "F2", "F3", "F4",  "F5",
                                                                  "F6", "F7", "F8", "NIR", "Clear"};

// The channel identity (0..9) that a "channel_config" item names, or -1 for none. An item
// names the first of kChannelNames that occurs in it anywhere, so " F1" names F1, "F10"
// names F1 too, and the table order decides between two names.
inline int32_t channel_number(std::string_view item) {
    for (int32_t number = 0; number < SPEC_CHANNEL_COUNT; ++number) {
        if (item.find(kChannelNames[number]) != std::string_view::npos) return number;
    }
    return -1;
}

}  // namespace speclight::config

#endif  // SPECLIGHT_CONFIG_CHANNEL_NAMES_H
