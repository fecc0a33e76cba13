// Counts in a table: the columns named after the channels (F1..F8, NIR, Clear, in any
// order) beside the exposure they were taken with: gain (gain code 0..10), atime, astep.
// Training sets and mask lists carry them (training_set.h); samples files have their own
// reader with optional exposure columns (samples_file.h).
#ifndef SPECLIGHT_HOST_COUNT_COLUMNS_H
#define SPECLIGHT_HOST_COUNT_COLUMNS_H

#include <array>
#include <optional>
#include <string>

#include "common/channel_order.h"
#include "io/csv_table.h"
#include "io/exposure.h"

namespace speclight::host {

// Where the exposure and count columns are in one table.
struct CountColumns {
    std::size_t gain = 0, atime = 0, astep = 0;
    std::array<std::size_t, SPEC_CHANNEL_COUNT> channel{};  // by channel identity

    // All of them, or nothing when none of the count columns is there; a table that has
    // only some of them is a fault (ToolError).
    static std::optional<CountColumns> find(const CsvTable& table);
    static CountColumns require(const CsvTable& table);
};

struct CountReading {
    Exposure exposure;
    ChannelCounts counts{};  // by channel identity
};

// Reads and checks one row's exposure (gain code 0..10, ATIME, ASTEP in the sensor's
// ranges) and counts (count_list.h: whole numbers 0..4294967295). When a count is above
// the sensor's full scale or at its exposure's, and `warning` is given and still empty, it
// receives the warning for the file (full_scale_warning).
CountReading read_counts(const CsvTable& table, const CsvRow& row, const CountColumns& columns,
                         std::string* warning = nullptr);

// "gain,atime,astep,F1,...": the exposure and count column names, channels in `order`.
std::string count_header(const ChannelOrder& order);
std::string count_fields(const CountReading& reading, const ChannelOrder& order);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_COUNT_COLUMNS_H
