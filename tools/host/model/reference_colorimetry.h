// The true colour and illuminance of a spectrum, for truth columns, error reports and
// plots: CIE 1931 XYZ, the CIE 1960 UCS (u, v) chromaticity (the host's one formula for
// it), the photometric illuminance, and the correlated colour temperature as the nearest
// point of the Planckian locus in the (u, v) diagram, found by search rather than from a
// table. The library's Robertson interpolation is what is being checked against it.
#ifndef SPECLIGHT_HOST_REFERENCE_COLORIMETRY_H
#define SPECLIGHT_HOST_REFERENCE_COLORIMETRY_H

#include <string>

#include "io/spectrum_file.h"

namespace speclight::host {

struct Tristimulus {
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
};

// Σ x̄, ȳ, z̄ × E over 380..780 nm (the library's colour-matching table), no constant.
Tristimulus tristimulus(const Spectrum& spectrum);

// Photometric illuminance in lux of a spectral irradiance in W/m²/nm:
// K_m × Σ V(λ) E(λ) × 1 nm over 380..780 nm, V = the CIE 1931 ȳ, K_m = 683 lm/W
// (model/physical_constants.h).
double illuminance_lux(const Spectrum& spectrum);

// The spectrum scaled so that its illuminance is `lux`. Throws ToolError when `lux` is not
// a finite number above 0, or the spectrum's illuminance is not a positive, finite number,
// or its values do not survive the scaling (`what` names the spectrum in the message).
Spectrum scaled_to_lux(const Spectrum& spectrum, double lux, const std::string& what);

// A chromaticity in the CIE 1960 UCS diagram.
struct Uv {
    double u = 0.0;
    double v = 0.0;
};

// u = 4X / (X + 15Y + 3Z), v = 6Y / (X + 15Y + 3Z); NaN or infinite where the
// denominator is 0 (reference_cct refuses those).
Uv uv_1960(const Tristimulus& xyz);
// The same from CIE 1931 (x, y): u = 4x / (−2x + 12y + 3), v = 6y / (−2x + 12y + 3).
Uv uv_1960_of_xy(double x, double y);
// The same from CIE 1976 (u′, v′): u = u′, v = 2/3 v′.
Uv uv_1960_of_1976(double u_prime, double v_prime);

// CIE 1976 UCS chromaticity: u' = 4X / (X + 15Y + 3Z), v' = 9Y / (X + 15Y + 3Z).
struct UvPrime {
    double u = 0.0;
    double v = 0.0;
};
// Throw ToolError when X + 15Y + 3Z (or −2x + 12y + 3) is 0 or not finite.
UvPrime uv_prime(const Tristimulus& xyz);
UvPrime uv_prime_of_xy(double x, double y);  // u' = 4x / (−2x + 12y + 3), v' = 9y / (…)

// Euclidean distance in (u', v').
double delta_uv_prime(const UvPrime& a, const UvPrime& b);

// The chromaticity of a Planckian radiator at `temp_k` (planck_spectrum in
// model/light_sources.h): the host's one Planckian locus.
Uv planck_uv(double temp_k);

struct CctDuv {
    double cct_k = 0.0;  // temperature of the nearest locus point, 1000..100000 K
    double duv = 0.0;    // distance from it in (u, v); positive above the locus
};

// Nearest Planckian locus point (CIE 1931 observer, 380..780 nm, the locus of
// planck_spectrum in model/light_sources.h).
// Throws ToolError when the tristimulus values have no chromaticity.
CctDuv reference_cct(const Tristimulus& xyz);

// 1e6 / temperature.
inline double mired(double temp_k) {
    return 1e6 / temp_k;
}

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_REFERENCE_COLORIMETRY_H
