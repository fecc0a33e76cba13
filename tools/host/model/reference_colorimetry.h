// The true colour of a spectrum, for truth columns and error reports: CIE 1931 XYZ and the
// correlated colour temperature as the nearest point of the Planckian locus in the CIE
// 1960 UCS diagram, found by search rather than from a table. The library's Robertson
// interpolation is what is being checked against it.
#ifndef SPECLIGHT_HOST_REFERENCE_COLORIMETRY_H
#define SPECLIGHT_HOST_REFERENCE_COLORIMETRY_H

#include "io/spectrum_file.h"

namespace speclight::host {

struct Tristimulus {
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
};

// Σ x̄, ȳ, z̄ × E over 380..780 nm (the library's colour-matching table), no constant.
Tristimulus tristimulus(const Spectrum& spectrum);

struct CctDuv {
    double cct_k = 0.0;  // temperature of the nearest locus point, 1000..100000 K
    double duv = 0.0;    // distance from it in (u, v); positive above the locus
};

// Nearest Planckian locus point (CIE 1931 observer, 380..780 nm, c2 = 1.4388e-2 m·K).
// Throws ToolError when the tristimulus values have no chromaticity.
CctDuv reference_cct(const Tristimulus& xyz);

// 1e6 / temperature.
inline double mired(double temp_k) {
    return 1e6 / temp_k;
}

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_REFERENCE_COLORIMETRY_H
