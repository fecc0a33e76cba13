// How far a reconstructed spectrum is from the true one, beside the colorimetric errors:
// its shape, its chromaticity in the CIE 1976 UCS diagram, and how much of it is negative
// (a physical spectrum never is). All over the visible range 380..780 nm.
//
// Shape error: both spectra scaled to a mean of 1 over 380..780 nm, the root mean square of
// their difference there, in per cent of the scaled true spectrum's peak. It does not see
// the overall level (that is the illuminance error), only the distribution of power.
#ifndef SPECLIGHT_HOST_SPECTRAL_ERROR_H
#define SPECLIGHT_HOST_SPECTRAL_ERROR_H

#include "io/spectrum_file.h"
#include "model/reference_colorimetry.h"

namespace speclight::host {

// Throws ToolError when either spectrum's mean over 380..780 nm is not positive (a shape
// then has no scale).
double shape_error_percent(const Spectrum& truth, const Spectrum& measured);

// The negative part of a spectrum over 380..780 nm.
struct NegativePart {
    // Its most negative value in per cent of its largest value (0 when nothing is negative,
    // −100 % when the trough is as deep as the peak is high).
    double most_negative_percent = 0.0;
    // Σ |negative values| over Σ |values|, in per cent (0 when nothing is negative).
    double negative_share_percent = 0.0;
};
// Throws ToolError when the spectrum has no positive value in the range.
NegativePart negative_part(const Spectrum& spectrum);

struct SpectralError {
    double shape_error_percent = 0.0;
    double delta_uv_prime = 0.0;  // of the two spectra's own chromaticities
    NegativePart negative;        // of the measured spectrum
};

// All three for a measured (reconstructed) spectrum against the true one, Δu′v′ between
// the two spectra's own chromaticities (what a fit that sees only spectra can score).
SpectralError spectral_error(const Spectrum& truth, const Spectrum& measured);

// All three for a measurement, as evaluate, fit and the fidelity programs report them: the
// shape error and negative part of the library's reconstruction, and Δu′v′ between the true
// spectrum's chromaticity and the chromaticity (x, y) the library measured (it gives one
// whether or not its CCT is valid). Throws as the three functions do.
SpectralError measured_spectral_error(const Spectrum& truth, const Spectrum& reconstruction,
                                      double measured_x, double measured_y);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_SPECTRAL_ERROR_H
