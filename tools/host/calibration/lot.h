// A lot: many units, each with its samples and its own calibration (a trimmed one, as the
// production line writes), evaluated unit by unit and over the whole lot, optionally beside
// the golden calibration applied to every unit untrimmed.
//
// The lot folder holds one sub-folder per unit, named for the unit; each holds
// "samples.csv" (the unit's counts of lights with their truth) and, unless every unit is
// evaluated with the golden calibration only, "calibration.xml" (the unit's own
// calibration). Units are taken in the order of their folder names.
#ifndef SPECLIGHT_HOST_CALIBRATION_LOT_H
#define SPECLIGHT_HOST_CALIBRATION_LOT_H

#include <string>
#include <vector>

#include "calibration/evaluation.h"

namespace speclight::host {

struct LotUnit {
    std::string name;
    std::string samples_path;
    std::string calibration_path;  // empty when the unit has no calibration of its own
};

// Throws ToolError for a folder without units, or a unit without samples.csv.
std::vector<LotUnit> read_lot(const std::string& dir);

struct UnitEvaluation {
    std::string name;
    std::vector<SampleEvaluation> own;     // with the unit's calibration (trimmed)
    std::vector<SampleEvaluation> golden;  // with the golden calibration (untrimmed)
};

struct LotEvaluation {
    std::vector<UnitEvaluation> units;
    bool has_own = false;
    bool has_golden = false;
    // Samples left out of the figures, with their reasons (evaluate_samples).
    std::vector<std::string> skipped;
};

// `golden_path` may be empty; then every unit needs its own calibration (a message that
// asks for the golden one calls it `golden_name`).
LotEvaluation evaluate_lot(const std::vector<LotUnit>& units, const std::string& golden_path,
                           int atime, int astep, const std::string& golden_name);

// Every sample of every unit, for the lot's figures, each named with its unit
// ("unit_003/D55_50lx"): units see the same lights under the same names, and a name the
// lot's summary gives must lead to one unit's table.
std::vector<SampleEvaluation> pooled(const LotEvaluation& lot, bool own);

// The per-unit and lot table: median and 95th percentile of |CCT error| and |illuminance
// error| (%), the number of samples, then the medians of the shape error (%) and Δu′v′
// ("-" without sources), with the unit's own calibration and with the golden one.
std::string lot_text(const LotEvaluation& lot);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_CALIBRATION_LOT_H
