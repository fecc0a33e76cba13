// The reconstruction kernel, for callers that need only the first rows of a spectrum.
#ifndef SPECLIGHT_SPECTRUM_RECONSTRUCTION_H
#define SPECLIGHT_SPECTRUM_RECONSTRUCTION_H

namespace speclight::spectrum {

// spectrum[k] for k in [0, rows), rows <= SPEC_SPECTRUM_LEN, exactly as
// spec_calculate_spectrum forms them: each row's ten terms (matrix x value) x white balance,
// added in channel order from 0. Several rows are formed at once, each in its own lane,
// so the result does not depend on how many are.
void reconstruct_rows(const double* calibration_matrix, const double* white_balance_data,
                      const double* channel_values, double* spectrum, int rows);

}  // namespace speclight::spectrum

#endif  // SPECLIGHT_SPECTRUM_RECONSTRUCTION_H
