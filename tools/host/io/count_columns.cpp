/*
 * Turns a table's exposure and count columns into checked readings, and writes readings back out
 * as CSV text. Names are resolved to column indices first, and those indices then serve for
 * reading rows, so the channels may stand in any order in the file. A reading keeps its counts by
 * channel identity; only the writing side applies a channel order.
 */
#include "io/count_columns.h"

#include <sstream>
#include <vector>

#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/count_list.h"

namespace speclight::host {

std::optional<CountColumns> CountColumns::find(const CsvTable& table) {
    std::vector<std::string> names = {"gain", "atime", "astep"};
    for (const std::string& channel : channel_names()) names.push_back(channel);
    std::vector<std::string> missing;
    for (const std::string& name : names) {
        // find_column throws for a name that differs only in case, so a 'Gain' column stops here
        // and is never listed as missing.
        if (!table.find_column(name)) missing.push_back(name);
    }
    // With all names missing the table simply carries no counts, which is no fault. This has to
    // come before the next test, which would throw for it.
    if (missing.size() == names.size()) return std::nullopt;
    if (!missing.empty()) {
        std::string list;
        for (const std::string& name : missing) list += (list.empty() ? "" : ", ") + name;
        throw ToolError(table.source() + ": the counts are incomplete: no column " + list);
    }
    CountColumns columns;
    columns.gain = table.column("gain");
    columns.atime = table.column("atime");
    columns.astep = table.column("astep");
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        columns.channel[id] = table.column(channel_names()[id]);
    }
    return columns;
}

CountColumns CountColumns::require(const CsvTable& table) {
    const auto columns = find(table);
    if (!columns) {
        throw ToolError(table.source() +
                        ": no counts: the file needs the columns gain, atime, astep and "
                        "F1..F8, NIR, Clear");
    }
    return *columns;
}

CountReading read_counts(const CsvTable& table, const CsvRow& row, const CountColumns& columns,
                         std::string* warning) {
    CountReading reading;
    reading.exposure.gain_code =
        static_cast<int>(table.integer(row, columns.gain, 0, kMaxGainCode));
    reading.exposure.atime = static_cast<int>(table.integer(row, columns.atime, 0, kMaxAtime));
    reading.exposure.astep = static_cast<int>(table.integer(row, columns.astep, 0, kMaxAstep));
    const uint32_t full_scale = full_scale_counts(reading.exposure.atime, reading.exposure.astep);
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        const std::size_t column = columns.channel[id];
        std::string why;
        const auto count = parse_count(table.text(row, column), why);
        if (!count) throw ToolError(table.where(row, column) + ": " + why);
        // The emptiness test keeps the first warning, so a caller that passes one string for all
        // rows gets one per file.
        if (warning != nullptr && warning->empty() && *count >= full_scale) {
            *warning = full_scale_warning(table.where(row, column), *count, full_scale) +
                       kLaterCountsNotReported;
        }
        reading.counts[id] = *count;
    }
    return reading;
}

std::string count_header(const ChannelOrder& order) {
    return "gain,atime,astep," + format_channel_order(order);
}

// `order` must be the one given to count_header, or values land under the wrong names.
std::string count_fields(const CountReading& reading, const ChannelOrder& order) {
    TextStream out;
    out << reading.exposure.gain_code << ',' << reading.exposure.atime << ','
        << reading.exposure.astep;
    for (const int id : order) out << ',' << reading.counts[id];
    return out.str();
}

}  // namespace speclight::host
