// Training sets and mask lists: reference spectra with the counts the sensor gave for
// them, from which `fit` makes a calibration, and their writer (`make-training`).
#ifndef SPECLIGHT_HOST_TRAINING_SET_H
#define SPECLIGHT_HOST_TRAINING_SET_H

#include <optional>
#include <string>
#include <vector>

#include "common/channel_order.h"
#include "common/output_file.h"
#include "io/count_columns.h"
#include "io/spectrum_file.h"

namespace speclight::host {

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
    double weight = 1.0;  // how much it counts in a fit (the optional column "weight")
};

enum class ReferenceKind { kTraining, kMasks };

// The optional column "weight" of a training set: a positive, finite number, empty for 1.
// Throws ToolError naming file, line and field otherwise.
double positive_weight(const CsvTable& table, const CsvRow& row, std::size_t column);
// A column "cct_K": a colour temperature above 0 K that the calibration file's floats hold
// (1e40 would be stored as inf, and every mask-weighted CCT with it). Throws ToolError
// naming file, line and field otherwise.
double colour_temperature(const CsvTable& table, const CsvRow& row, std::size_t column);

// A path to a folder means the folder's training.csv (kTraining) or masks.csv (kMasks).
// Throws ToolError naming file, line and field of the first fault. When a count is above
// the sensor's full scale and `warning` is given, it receives the file's one warning
// (count_list.h); it is left as it is otherwise.
std::vector<ReferenceSample> read_reference_samples(const std::string& path, ReferenceKind kind,
                                                    std::string* warning = nullptr);
// The file that read_reference_samples reads for `path`.
std::string reference_samples_file(const std::string& path, ReferenceKind kind);
// Every file a set read from `list_file` stands on: the list and each spectrum it names,
// all under `option`, for refuse_output_over_input.
std::vector<NamedInput> reference_set_inputs(const std::vector<ReferenceSample>& samples,
                                             const std::string& list_file,
                                             const std::string& option);
// The text of a reference samples file, as read_reference_samples reads it.
std::string reference_samples_text(const std::vector<ReferenceSample>& samples,
                                   const ChannelOrder& order);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_TRAINING_SET_H
