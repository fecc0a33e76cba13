// The CIE 1931 colour-matching functions with a unit fourth column (generated table).
#ifndef SPECLIGHT_COLORIMETRY_TABLES_CMF_1931_2DEG_WITH_UNIT_H
#define SPECLIGHT_COLORIMETRY_TABLES_CMF_1931_2DEG_WITH_UNIT_H

#include "speclight.h"

namespace speclight::colorimetry {

// kTristimulusWithUnit[k] = {SpectrumToXYZ_380_780[k][0], [k][1], [k][2], 1.0}: one
// four-lane row per wavelength, 32-byte aligned, so that a measurement can add
// (x, y, z bar) x spectrum[k] and spectrum[k] itself (x 1, which is exact) in one step.
extern const double kTristimulusWithUnit[SPEC_VISIBLE_LEN][4];

}  // namespace speclight::colorimetry

#endif  // SPECLIGHT_COLORIMETRY_TABLES_CMF_1931_2DEG_WITH_UNIT_H
