// The ten AS7341 channels by name and identity, and channel orders: the order in which a
// calibration lists its channels, and with it the order of every per-channel value.
#ifndef SPECLIGHT_HOST_CHANNEL_ORDER_H
#define SPECLIGHT_HOST_CHANNEL_ORDER_H

#include <array>
#include <string>

#include "speclight.h"

namespace speclight::host {

// Identity -> name: "F1".."F8" are 0..7, "NIR" is 8, "Clear" is 9.
const std::array<std::string, SPEC_CHANNEL_COUNT>& channel_names();

// The identity of an exact channel name, or -1.
int channel_id(const std::string& name);

// channel_config: the identity of the channel at each position.
using ChannelOrder = std::array<int, SPEC_CHANNEL_COUNT>;

// The order of the bundled example calibration: F1..F8, NIR, Clear.
ChannelOrder default_channel_order();

// Parses a comma-separated list of the ten channel names, each exactly once (surrounding
// spaces allowed). Throws ToolError naming the fault.
ChannelOrder parse_channel_order(const std::string& list);

// "F1,F2,...": the names in order, joined by commas.
std::string format_channel_order(const ChannelOrder& order);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_CHANNEL_ORDER_H
