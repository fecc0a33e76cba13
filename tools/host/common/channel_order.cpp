/*
 * Translates between channel names and numeric identities, and between an array of identities and
 * its comma-separated text. Parsing looks each name up by linear search in one shared table;
 * formatting indexes the same table, so a parsed order formats back to the same names without the
 * surrounding spaces.
 */
#include "common/channel_order.h"

#include <sstream>

#include "common/text_util.h"
#include "common/tool_error.h"
#include "config/channel_names.h"

namespace speclight::host {

const std::array<std::string, SPEC_CHANNEL_COUNT>& channel_names() {
    // The loader's own table: a file's channel names are the calibration's.
    static const std::array<std::string, SPEC_CHANNEL_COUNT> names = [] {
        std::array<std::string, SPEC_CHANNEL_COUNT> texts;
        for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) texts[id] = config::kChannelNames[id];
        return texts;
    }();
    return names;
}

int channel_id(const std::string& name) {
    const auto& names = channel_names();
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        if (names[id] == name) return id;
    }
    return -1;
}

ChannelOrder default_channel_order() {
    ChannelOrder order{};
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) order[i] = i;
    return order;
}

ChannelOrder parse_channel_order(const std::string& list) {
    const std::vector<std::string> items = split(list, ',');
    // With exactly this many items, all known and none repeated, no channel can be missing, so the
    // result is a permutation. The check also keeps order[i] below within bounds.
    if (items.size() != SPEC_CHANNEL_COUNT) {
        throw ToolError("channel list '" + list + "' has " + std::to_string(items.size()) +
                        " names; it must name all ten channels (F1..F8, NIR, Clear) once");
    }
    ChannelOrder order{};
    std::array<bool, SPEC_CHANNEL_COUNT> seen{};
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string name = trim(items[i]);
        const int id = channel_id(name);
        // Must come before seen[id], since -1 is no valid index. An empty item, as in "F1,,F2",
        // ends here too unless the count was already wrong.
        if (id < 0) {
            throw ToolError("channel list: '" + name +
                            "' is not a channel name (F1..F8, NIR, Clear)");
        }
        if (seen[id]) throw ToolError("channel list: " + name + " is named twice");
        seen[id] = true;
        order[i] = id;
    }
    return order;
}

std::string format_channel_order(const ChannelOrder& order) {
    TextStream out;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0) out << ',';
        // Each identity must lie in 0..SPEC_CHANNEL_COUNT - 1, as it is used unchecked as an
        // index; an order starting 8, 0 gives "NIR,F1".
        out << channel_names()[order[i]];
    }
    return out.str();
}

}  // namespace speclight::host
