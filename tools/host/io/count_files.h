// The files that carry sensor counts: training sets and mask lists (reference spectra with
// the counts they gave), samples files (counts with their truth), and the light lists
// from which the generators make them.
//
// Counts are columns named after the channels (F1..F8, NIR, Clear, in any order), beside
// the exposure they were taken with: gain (gain code 0..10), atime, astep.
#ifndef SPECLIGHT_HOST_COUNT_FILES_H
#define SPECLIGHT_HOST_COUNT_FILES_H

#include <optional>
#include <string>
#include <vector>

#include "common/channel_order.h"
#include "io/csv_table.h"
#include "io/spectrum_file.h"
#include "model/sensor_model.h"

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

// Reads and checks one row's exposure and counts (each count a whole number within the
// full scale of its exposure).
CountReading read_counts(const CsvTable& table, const CsvRow& row, const CountColumns& columns);

// "gain,atime,astep,F1,...": the exposure and count column names, channels in `order`.
std::string count_header(const ChannelOrder& order);
std::string count_fields(const CountReading& reading, const ChannelOrder& order);

// ---- training sets and mask lists ----------------------------------------------------

// One reference spectrum (absolute, W/m²/nm) and, when the file has them, the counts the
// sensor gave for it. A training set's file has the columns
//   name, spectrum, gain, atime, astep, F1..F8, NIR, Clear     (type and cct_K optional)
// and a mask list's file the columns
//   name, type, cct_K, spectrum                                (the counts optional)
// The spectrum column is a spectrum file, relative to the list's own folder.
struct ReferenceSample {
    int line = 0;
    std::string name;
    std::string type;
    std::optional<double> cct_k;
    std::string spectrum_path;  // as written in the file
    Spectrum spectrum{};
    std::optional<CountReading> reading;
};

enum class ReferenceKind { kTraining, kMasks };

// A path to a folder means the folder's training.csv (kTraining) or masks.csv (kMasks).
std::vector<ReferenceSample> read_reference_samples(const std::string& path, ReferenceKind kind);
void write_reference_samples(const std::string& path, const std::vector<ReferenceSample>& samples,
                             const ChannelOrder& order);

// ---- samples files ---------------------------------------------------------------------

// Counts to evaluate, with what is known of the light:
//   name, gain, atime, astep, F1..F8, NIR, Clear       required
//   source, true_lux, true_cct_K, true_duv, true_type  optional
struct Sample {
    int line = 0;
    std::string name;
    std::string source;
    CountReading reading;
    std::optional<double> true_lux;
    std::optional<double> true_cct_k;
    std::optional<double> true_duv;
    std::string true_type;
};

std::vector<Sample> read_samples(const std::string& path);
void write_samples(const std::string& path, const std::vector<Sample>& samples,
                   const ChannelOrder& order, const std::string& comment);

// ---- light lists -----------------------------------------------------------------------

// One light for the generators:
//   name     unique; letters, digits, '_', '-', '.' (it names files)
//   source   planck:T, daylight:T, daylight:D65, file:PATH (light_spectrum())
//   lux      illuminance the spectrum is scaled to
//   gain     gain code 0..10, or empty / "auto" for the automatic choice (optional column)
//   type     kind of light, e.g. incandescent, daylight, fluorescent, led (optional)
//   cct_K    published correlated colour temperature (optional)
struct Light {
    int line = 0;
    std::string name;
    std::string source;
    double lux = 0.0;
    std::optional<int> gain_code;
    std::string type;
    std::optional<double> cct_k;
    Spectrum irradiance{};  // scaled to `lux`
};

std::vector<Light> read_light_list(const std::string& path);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_COUNT_FILES_H
