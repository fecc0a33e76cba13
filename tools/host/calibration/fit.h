// Fitting a calibration to training data: reference spectra with the counts the sensor
// gave for them.
//
// The matrix. For training sample j, c_j are the ten channel values that the library
// derives from its counts (gain normalisation, then crosstalk correction, through its own
// functions and with the calibration's own coefficients) and s_j its spectrum (621 values,
// W/m²/nm). Every wavelength row k of the matrix M solves
//
//     minimise  Σ_j (s_j[k] − Σ_i M[k,i] c_j[i])²  +  Σ_i (ρ n r_i² + ν V_i) M[k,i]²
//
// with n training samples, r_i the root mean square of channel value i over the training
// set, and V_i the expected shot-noise variance of channel value i summed over the training
// set (a count N varies by N; the channel value is N / (gain factor × 250)). The ρ term is
// a plain ridge penalty on channels brought to one scale, so ρ does not depend on the units
// of the counts; the ν term (ν = 1 by default) makes M the matrix that does best on
// average when the counts carry their shot noise, instead of one that fits noise-free
// counts exactly and amplifies the noise of real ones. Solved by Householder QR of the
// stacked system (Eigen), never through the normal equations. With white-balance factors
// w_i other than 1 the matrix is divided by them, so that the library's reconstruction
// Σ_i (M[k,i] c_i) w_i is the fitted one.
//
// Weights. A training light of weight w (the training set's optional "weight" column)
// counts w times in the sums above: its row of the least-squares problem is scaled by √w,
// its shot-noise variance and its term of the illuminance fit are multiplied by w. With
// every weight 1 the fit is what it was without them, bit for bit.
//
// Smoothness and the colour objective. A ten-channel reconstruction cannot resolve the
// lines of a discharge lamp or the narrow blue die of an LED; left free, every wavelength
// row fits the training lights on its own, and rows that some training lights give a line
// (mercury's 436 nm, say) learn a spike that every smooth light then shows as a dip below
// zero. With σ > 0 the rows are fitted together, adding to the minimised sum
//
//     σ n Σ_{k=1}^{619} Σ_i (M̃[k−1,i] − 2 M̃[k,i] + M̃[k+1,i])²
//
// (M̃ the matrix on channels brought to unit RMS, so σ does not depend on the units), and
// every row's data and ridge terms are weighted by q_k = 1 − α + α e_k over 380..780 nm,
// e_k = x̄ + ȳ + z̄ at the wavelength scaled to a mean of 1 there (q_k = 1 beyond): with
// α = 1 the fit follows the training spectra where the eye sees them and lets the
// curvature penalty smooth where it does not (`--objective`). Each row alone (σ = 0) has
// the same least-squares solution whatever its weight, so the objective matters only
// with σ > 0. The normal equations A M̃ᵀ Q + σ n M̃ᵀ L = R Q
// (A the 10 × 10 channel Gram matrix with the penalties, Q = diag(q), L the curvature
// operator, R the channels' products with the spectra) split along the eigenvectors of A
// into ten banded systems, solved by sparse Cholesky. With σ = 0 and α = 0 the fit is the
// QR one above, bit for bit as before.
//
// The illuminance coefficients. With the matrix rounded to the stored single precision,
// the library's illuminance L_j of every training sample is computed with coefficients
// (0, 1, 0, 0); then c1 = Σ_j q_j / Σ_j q_j² with q_j = L_j / E_j and E_j the photometric
// illuminance of the training spectrum, the least-squares fit of relative errors; c0 = c2 =
// c3 = 0 (the modelled sensor has no offset, and the library's lux is linear in Y).
//
// The masks. Each mask of the mask list becomes one "mask" element with the list's type,
// name and CCT. Its spectrum is, by default, the reconstruction of the mask's own counts
// through the fitted calibration (what the sensor will make of that light), or on request
// the reference spectrum itself; either way scaled to a mean of 1 over 380..750 nm.
#ifndef SPECLIGHT_HOST_CALIBRATION_FIT_H
#define SPECLIGHT_HOST_CALIBRATION_FIT_H

#include <string>
#include <vector>

#include "calibration/calibration_writer.h"
#include "io/training_set.h"

namespace speclight::host {

enum class MaskSpectra { kReconstructed, kReference };

struct FitSettings {
    ChannelOrder channel_order = default_channel_order();
    double ridge = 1e-4;             // ρ
    double shot_noise_weight = 1.0;  // ν
    double smoothness = 0.0;         // σ: the curvature penalty along the wavelength
    double colour_weight = 0.0;      // α: 0 every wavelength alike, 1 weighted by the eye
    int a_gain = 9;
    int flicker_sample_rate = 1000;
    // By channel position.
    std::array<double, SPEC_CHANNEL_COUNT> white_balance_data{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::array<double, SPEC_CHANNEL_COUNT> spec_value_scaling{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::array<double, SPEC_CHANNEL_COUNT> x_talk_nir_clear_to_fx{};
    std::string configuration_name;
    MaskSpectra mask_spectra = MaskSpectra::kReconstructed;
};

struct FitResult {
    Calibration calibration;
    int atime = 0;  // the integration time shared by all training counts
    int astep = 0;
    double lux_scale = 0.0;  // c1 before rounding
};

// Throws ToolError for training data that cannot be fitted: fewer samples than channels,
// counts taken with different integration times (the library does not scale counts by
// integration time, so one calibration holds for one), a channel that never responds,
// masks without counts when their reconstruction is asked for (the message suggests
// `reference_spectra_option`, how the caller asks for the reference spectra, when given).
FitResult fit_calibration(const std::vector<ReferenceSample>& training,
                          const std::vector<ReferenceSample>& masks, const FitSettings& settings,
                          const std::string& reference_spectra_option = "");

// Throws ToolError for a training sample without the sensor's counts (a set given as
// arrays may leave them out; a training file always has them).
void require_counts(const ReferenceSample& training_sample);

// The matrix and the illuminance coefficients alone (no masks), from a subset of a
// training set: what the cross-validation of the crosstalk fit refits on every fold.
FitResult fit_reconstruction(const std::vector<const ReferenceSample*>& training,
                             const FitSettings& settings);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_CALIBRATION_FIT_H
