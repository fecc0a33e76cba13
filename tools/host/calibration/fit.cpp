/*
 * Fits the matrix that turns channel values into a spectrum, then adds the illuminance coefficient
 * and the masks. fit_calibration checks the mask list and calls fit_reconstruction, which checks
 * settings and samples, takes channel values from the library under a matrix of zeros, solves a
 * penalised least-squares problem and stores the matrix. The calibration is loaded again for each
 * stage that builds on the matrix: first the illuminance scale, then masks made from counts.
 * Readings are dereferenced without a test once the early checks have passed, so those checks must
 * stay in front. Failures leave as ToolError, without a partial result.
 */
#include "calibration/fit.h"

#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <cfloat>
#include <cmath>

#include "calibration/loaded_calibration.h"
#include "calibration/reading_measurement.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "model/reference_colorimetry.h"

namespace speclight::host {
namespace {

// A per-channel setting goes into the file as a float: NaN, infinity or a value past a
// float's range would load as one and make every measurement not a number.
void check_stored_list(const char* name, const std::array<double, SPEC_CHANNEL_COUNT>& values) {
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        // The test is made on the double, before any conversion: 1e39 is finite as a double but
        // past what a float holds.
        if (!std::isfinite(values[i]) || std::fabs(values[i]) > FLT_MAX) {
            throw ToolError(std::string(name) + " position " + std::to_string(i + 1) + ": " +
                            format_double(values[i], 6) +
                            " is not a finite number that the calibration's floats hold");
        }
    }
}

// The calibration's values apart from the matrix, the illuminance coefficients and masks.
Calibration start_calibration(const FitSettings& settings) {
    Calibration c;
    c.configuration_name = settings.configuration_name;
    c.channel_config = settings.channel_order;
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        if (settings.white_balance_data[i] == 0.0) {
            throw ToolError("white-balance factor " + std::to_string(i + 1) +
                            " is 0; the matrix is divided by it");
        }
        c.white_balance_data[i] = to_stored_float(settings.white_balance_data[i]);
        c.spec_value_scaling[i] = to_stored_float(settings.spec_value_scaling[i]);
        c.x_talk_nir_clear_to_fx[i] = to_stored_float(settings.x_talk_nir_clear_to_fx[i]);
    }
    // Zeros are enough for loading the calibration to get channel values; fit_reconstruction fills
    // the matrix in later, SPEC_CHANNEL_COUNT entries for each wavelength.
    c.calibration_matrix.assign(SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT, 0.0f);
    // With the second coefficient at 1 and the others at 0 the illuminance comes out unscaled,
    // until the fitted scale replaces the 1.
    c.lux_corr_coeff = {0.0f, 1.0f, 0.0f, 0.0f};
    c.a_gain = settings.a_gain;
    c.flicker_sample_rate = settings.flicker_sample_rate;
    return c;
}

// Every sample at the first training sample's timing (`first`): which of two differs is
// not for the fit to say, so the message names both.
void check_timing(const ReferenceSample& sample, const char* list, const ReferenceSample& first) {
    // Both readings must be present, as nothing here tests for them; the callers do so first. Only
    // ATIME and ASTEP are compared, so samples may differ in gain.
    const Exposure& e = sample.reading->exposure;
    const Exposure& f = first.reading->exposure;
    if (e.atime != f.atime || e.astep != f.astep) {
        throw ToolError(std::string(list) + " sample '" + sample.name + "' was taken with ATIME " +
                        std::to_string(e.atime) + ", ASTEP " + std::to_string(e.astep) +
                        ", the first training sample '" + first.name + "' with ATIME " +
                        std::to_string(f.atime) + ", ASTEP " + std::to_string(f.astep) +
                        ": the library does not scale counts by integration time, so a "
                        "calibration holds for one integration time only");
    }
}

// Scales a spectrum to a mean of 1 over 380..750 nm, so that a mask holds a shape and not a level.
// Values beyond 750 nm are divided by the same mean without having counted towards it. With a mean
// of 0.5, a value of 1.5 becomes 3.
std::array<float, SPEC_VISIBLE_LEN> mask_spectrum(const Spectrum& spectrum,
                                                  const std::string& name) {
    double sum = 0.0;
    for (int k = 0; k <= SPEC_MASK_RANGE_END; ++k) sum += spectrum[k];
    const double mean = sum / (SPEC_MASK_RANGE_END + 1);
    // A reconstruction can go negative, so its mean may be zero or less; the negated test refuses
    // NaN as well.
    if (!(mean > 0.0)) {
        throw ToolError("mask '" + name +
                        "': the spectrum's mean over 380..750 nm is not "
                        "positive, so it cannot serve as a mask");
    }
    std::array<float, SPEC_VISIBLE_LEN> values{};
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) values[k] = to_stored_float(spectrum[k] / mean);
    return values;
}

// The colour weight of every wavelength row: over 380..780 nm 1 − α + α e_k, with e_k =
// x̄ + ȳ + z̄ scaled to a mean of 1 there; beyond, 1 (those rows feed no colour value, and
// with α = 1 and no smoothness a weight of 0 would leave them undetermined).
Eigen::VectorXd row_weights(double alpha) {
    Eigen::VectorXd q = Eigen::VectorXd::Ones(SPEC_SPECTRUM_LEN);
    double sum = 0.0;
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
        sum +=
            SpectrumToXYZ_380_780[k][0] + SpectrumToXYZ_380_780[k][1] + SpectrumToXYZ_380_780[k][2];
    }
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
        const double e = (SpectrumToXYZ_380_780[k][0] + SpectrumToXYZ_380_780[k][1] +
                          SpectrumToXYZ_380_780[k][2]) *
                         SPEC_VISIBLE_LEN / sum;
        // For α = 0.5 a wavelength with e = 2 weighs 0.5 + 1 = 1.5, and one with e = 0.1 weighs
        // 0.55. The mean over the visible range stays 1 whatever α is, so α moves weight between
        // wavelengths without changing the total.
        q(k) = 1.0 - alpha + alpha * e;
    }
    return q;
}

// Solves  A W Q + s W L = R Q  for W (10 × 621): A symmetric positive definite (10 × 10),
// Q = diag(q), L = DᵀD with D the second difference along the wavelength, s >= 0. Along A's
// eigenvectors V (A = V Λ Vᵀ) every row w of Vᵀ W solves w (λ Q + s L) = (Vᵀ R)_row Q, a
// pentadiagonal system.
Eigen::MatrixXd smooth_solve(const Eigen::MatrixXd& a, const Eigen::MatrixXd& r,
                             const Eigen::VectorXd& q, double s) {
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(a);
    // The curvature term alone is singular, since a straight line along the wavelength has no
    // second difference. It is the positive λ in λ Q that makes each row's system solvable, hence
    // the test on the smallest eigenvalue.
    if (eigen.info() != Eigen::Success || !(eigen.eigenvalues().minCoeff() > 0.0)) {
        throw ToolError("the training channels are linearly dependent; nothing can be fitted");
    }
    const Eigen::MatrixXd& v = eigen.eigenvectors();
    // The right side carries Q too. With s = 0 and positive weights Q cancels and leaves λ w = (Vᵀ
    // R)_row, so the weights act through the trade between closeness of fit and curvature.
    const Eigen::MatrixXd rhs = (v.transpose() * r) * q.asDiagonal();
    const int len = SPEC_SPECTRUM_LEN;
    std::vector<Eigen::Triplet<double>> curvature;
    // Each second difference adds the 3 × 3 outer product of (1, −2, 1), and setFromTriplets sums
    // the duplicates: away from the ends a row becomes s times 1, −4, 6, −4, 1. The loop stops one
    // short of both ends, where a neighbour is lacking.
    for (int k = 1; k + 1 < len; ++k) {
        const int at[3] = {k - 1, k, k + 1};
        const double d[3] = {1.0, -2.0, 1.0};
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 3; ++y) curvature.emplace_back(at[x], at[y], s * d[x] * d[y]);
    }
    // The ten systems share one pattern (the curvature band and the diagonal): analysed once,
    // factorised per row.
    Eigen::SparseMatrix<double> system(len, len);
    // The diagonal is appended after the curvature entries so that the loop below can cut it off
    // and put another in its place.
    std::vector<Eigen::Triplet<double>> entries = curvature;
    for (int k = 0; k < len; ++k) entries.emplace_back(k, k, q(k));
    system.setFromTriplets(entries.begin(), entries.end());
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver;
    // Only the positions of the entries matter here, so the provisional diagonal q(k) will do.
    // Each later factorize call depends on the positions staying the same.
    solver.analyzePattern(system);
    Eigen::MatrixXd w_rotated(SPEC_CHANNEL_COUNT, len);
    for (int row = 0; row < SPEC_CHANNEL_COUNT; ++row) {
        // Drops the previous row's diagonal; left in the list, it would be summed into this row's.
        entries.resize(curvature.size());
        for (int k = 0; k < len; ++k) {
            entries.emplace_back(k, k, eigen.eigenvalues()(row) * q(k));
        }
        system.setFromTriplets(entries.begin(), entries.end());
        solver.factorize(system);
        if (solver.info() != Eigen::Success) {
            throw ToolError("the smoothed fit could not be solved");
        }
        const Eigen::VectorXd b = rhs.row(row).transpose();
        w_rotated.row(row) = solver.solve(b).transpose();
    }
    // V is orthogonal, so W = V (Vᵀ W) turns the separately solved rows back into channel weights.
    return v * w_rotated;
}

}  // namespace

void require_counts(const ReferenceSample& training_sample) {
    if (!training_sample.reading) {
        throw ToolError("training sample '" + training_sample.name +
                        "' has no counts: a fit needs the sensor's counts of every "
                        "training light");
    }
}

FitResult fit_reconstruction(const std::vector<const ReferenceSample*>& training,
                             const FitSettings& settings) {
    // The settings first: they are wrong whatever the training set holds.
    check_stored_list("white_balance_data", settings.white_balance_data);
    check_stored_list("spec_value_scaling", settings.spec_value_scaling);
    check_stored_list("x_talk_nir_clear_to_fx", settings.x_talk_nir_clear_to_fx);
    const std::size_t n = training.size();
    // With fewer lights than channels the problem has no unique solution unless a penalty supplies
    // one.
    if (n < static_cast<std::size_t>(SPEC_CHANNEL_COUNT)) {
        throw ToolError("the training set has " + std::to_string(n) + " spectra; fitting " +
                        std::to_string(SPEC_CHANNEL_COUNT) + " channels needs at least " +
                        std::to_string(SPEC_CHANNEL_COUNT));
    }
    // The comparison is negated because NaN fails every comparison: `ridge < 0.0` would let it
    // through.
    if (!(settings.ridge >= 0.0) || !std::isfinite(settings.ridge)) {
        throw ToolError("the ridge penalty must be a finite number >= 0");
    }
    if (!(settings.smoothness >= 0.0) || !std::isfinite(settings.smoothness)) {
        throw ToolError("the smoothness penalty must be a finite number >= 0");
    }
    if (!(settings.colour_weight >= 0.0 && settings.colour_weight <= 1.0)) {
        throw ToolError("the colour weight of the objective must be between 0 and 1");
    }
    // This has to precede the timing check and the loops below, which dereference every reading.
    for (const ReferenceSample* sample : training) require_counts(*sample);
    FitResult result;
    result.calibration = start_calibration(settings);
    Calibration& calibration = result.calibration;
    // The first light sets the timing and the loop below holds the others to it, so one pair of
    // values describes the whole fit.
    result.atime = training.front()->reading->exposure.atime;
    result.astep = training.front()->reading->exposure.astep;
    for (const ReferenceSample* sample : training) {
        check_timing(*sample, "training", *training.front());
    }

    // Channel values through the library, with the calibration's own coefficients.
    const LoadedCalibration without_matrix(calibration);
    // One row per light: `values` is the known side of the fit and `spectra` the target.
    Eigen::MatrixXd values(static_cast<Eigen::Index>(n), SPEC_CHANNEL_COUNT);
    Eigen::MatrixXd spectra(static_cast<Eigen::Index>(n), SPEC_SPECTRUM_LEN);
    for (std::size_t j = 0; j < n; ++j) {
        const ChannelValues c = channel_values_of(without_matrix, *training[j]->reading);
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            values(static_cast<Eigen::Index>(j), i) = c[i];
        }
        for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
            spectra(static_cast<Eigen::Index>(j), k) = training[j]->spectrum[k];
        }
        // A weighted light: its row of the least-squares problem scaled by √w, so that
        // its squared residuals count w times.
        const double weight = training[j]->weight;
        if (!(weight > 0.0) || !std::isfinite(weight)) {
            throw ToolError("training sample '" + training[j]->name +
                            "' has a weight that is not a positive, finite number");
        }
        if (weight != 1.0) {
            // A weight of 4 doubles both sides of the row: a residual r becomes 2r and its square
            // 4r².
            values.row(static_cast<Eigen::Index>(j)) *= std::sqrt(weight);
            spectra.row(static_cast<Eigen::Index>(j)) *= std::sqrt(weight);
        }
    }

    // Ridge regression on unit-RMS channels, by QR of the stacked system.
    Eigen::VectorXd rms(SPEC_CHANNEL_COUNT);
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        // Taken after the weighting. Dividing a column by this value gives it a squared norm of n,
        // so one penalty bears equally on strong and weak channels.
        rms(i) = std::sqrt(values.col(i).squaredNorm() / static_cast<double>(n));
        // A channel of zeros would be divided by 0 below.
        if (!(rms(i) > 0.0)) {
            throw ToolError("channel " + channel_names()[settings.channel_order[i]] +
                            " (position " + std::to_string(i + 1) +
                            ") is 0 in every training sample; nothing can be fitted to it");
        }
    }
    // Expected shot-noise variance of each channel value, summed over the training set:
    // a count N varies by N, and the channel value is N / (gain factor × 250).
    Eigen::VectorXd noise(SPEC_CHANNEL_COUNT);
    noise.setZero();
    for (std::size_t j = 0; j < n; ++j) {
        const CountReading& reading = *training[j]->reading;
        const double scale =
            spec_calculate_gain_value(static_cast<uint8_t>(reading.exposure.gain_code)) * 250.0;
        // The counts are indexed by sensor channel and the noise by channel position;
        // channel_order leads from one to the other. The variance of N / scale is N / scale²: a
        // count of 10000 at a scale of 250 gives 0.16.
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            noise(i) +=
                training[j]->weight * (reading.counts[settings.channel_order[i]] / (scale * scale));
        }
    }
    const Eigen::MatrixXd scaled = values * rms.cwiseInverse().asDiagonal();
    Eigen::VectorXd penalty(SPEC_CHANNEL_COUNT);
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        // These values join the diagonal of the normal equations, whose own entries are n after
        // the scaling: for 200 lights a ridge of 0.001 adds 0.2 to 200. The noise is divided by
        // rms² because the columns were divided by rms, so a channel that is noisy for its
        // strength is held back more.
        penalty(i) = settings.ridge * static_cast<double>(n) +
                     settings.shot_noise_weight * noise(i) / (rms(i) * rms(i));
    }
    Eigen::MatrixXd weights;  // 10 x 621
    // With both settings at exactly 0 the wavelengths are independent and share one left side, so
    // a single factorisation solves them all.
    if (settings.smoothness == 0.0 && settings.colour_weight == 0.0) {
        const Eigen::Index rows = static_cast<Eigen::Index>(n) + SPEC_CHANNEL_COUNT;
        Eigen::MatrixXd stacked = Eigen::MatrixXd::Zero(rows, SPEC_CHANNEL_COUNT);
        Eigen::MatrixXd targets = Eigen::MatrixXd::Zero(rows, SPEC_SPECTRUM_LEN);
        stacked.topRows(static_cast<Eigen::Index>(n)) = scaled;
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            // A row with √p in column i and a target of 0 adds p w² to the sum of squares, which
            // is the penalty. Solving the stacked rows by QR avoids the product of the matrix with
            // its transpose, whose condition number is the square of the matrix's own.
            stacked(static_cast<Eigen::Index>(n) + i, i) = std::sqrt(penalty(i));
        }
        targets.topRows(static_cast<Eigen::Index>(n)) = spectra;
        weights = stacked.householderQr().solve(targets);
    } else {
        // smooth_solve needs the product itself for its eigenvectors. The penalty is added first,
        // since a positive one on every channel keeps the matrix positive definite even where
        // channels depend on each other.
        Eigen::MatrixXd gram = scaled.transpose() * scaled;
        gram.diagonal() += penalty;
        // The smoothness is multiplied by n, as the ridge is, so that a setting keeps its strength
        // against the data when lights are added.
        weights =
            smooth_solve(gram, scaled.transpose() * spectra, row_weights(settings.colour_weight),
                         settings.smoothness * static_cast<double>(n));
    }

    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            // Undoes the scaling of the columns and cancels the white-balance factor. A weight of
            // 0.6 with an rms of 0.3 and a factor of 2 gives an entry of 0.6 / 0.3 / 2 = 1.
            const double m = weights(i, k) / rms(i) / settings.white_balance_data[i];
            if (!std::isfinite(m))
                throw ToolError("the fit gave a matrix entry that is not finite");
            // The solution holds a row per channel, the calibration a row per wavelength, so the
            // indices change places here.
            calibration.calibration_matrix[static_cast<std::size_t>(k) * SPEC_CHANNEL_COUNT + i] =
                to_stored_float(m);
        }
    }

    // Illuminance: the library's lux with coefficients (0, 1, 0, 0) against the truth.
    {
        // A new load is needed because `without_matrix` was built while the matrix was still zero.
        const LoadedCalibration sensor(calibration);
        double sum_q = 0.0;
        double sum_q2 = 0.0;
        for (const ReferenceSample* sample : training) {
            const double truth = illuminance_lux(sample->spectrum);
            if (!(truth > 0.0)) {
                throw ToolError("training sample '" + sample->name +
                                "' has no positive illuminance");
            }
            const Spectrum reconstructed = reconstruction_of(sensor, *sample->reading);
            spec_color_space_values_t colour{};
            const double coefficients[4] = {0.0, 1.0, 0.0, 0.0};
            spec_calculate_color_space_values(reconstructed.data(), coefficients, &colour);
            // A ratio to the truth lets dim and bright lights count alike; in plain lux the
            // brightest would decide the scale.
            const double q = colour.lux / truth;
            sum_q += sample->weight * q;
            sum_q2 += sample->weight * (q * q);
        }
        if (!(sum_q2 > 0.0)) throw ToolError("the fitted matrix sees no light in the training set");
        // The scale c that minimises Σ w (c q − 1)², the squared relative error. For q = 0.5 and
        // 0.4 at equal weights it is 0.9 / 0.41 ≈ 2.195, which leaves errors of about +9.8 % and
        // −12.2 %.
        result.lux_scale = sum_q / sum_q2;
        calibration.lux_corr_coeff = {0.0f, to_stored_float(result.lux_scale), 0.0f, 0.0f};
    }

    return result;
}

FitResult fit_calibration(const std::vector<ReferenceSample>& training,
                          const std::vector<ReferenceSample>& masks, const FitSettings& settings,
                          const std::string& reference_spectra_option) {
    // The mask list is checked before the fit, so an unusable one fails without the cost of
    // solving.
    if (masks.empty()) throw ToolError("the mask list is empty; a calibration needs masks");
    if (masks.size() > SPEC_MAX_MASKS) {
        throw ToolError("the mask list has " + std::to_string(masks.size()) +
                        " masks; the library classifies with at most " +
                        std::to_string(SPEC_MAX_MASKS));
    }
    std::vector<const ReferenceSample*> all;
    for (const ReferenceSample& sample : training) all.push_back(&sample);
    FitResult result = fit_reconstruction(all, settings);
    // A reference into `result`, so the masks appended below are part of what is returned.
    Calibration& calibration = result.calibration;

    // Masks.
    const LoadedCalibration sensor(calibration);
    for (const ReferenceSample& mask : masks) {
        CalibrationMask m;
        m.type = mask.type;
        m.name = mask.name;
        // A mask without a colour temperature is stored with 0.
        m.cct_k = to_stored_float(mask.cct_k.value_or(0.0));
        if (settings.mask_spectra == MaskSpectra::kReconstructed) {
            if (!mask.reading) {
                throw ToolError(
                    "mask '" + mask.name + "' has no counts to reconstruct its spectrum from (" +
                    (reference_spectra_option.empty()
                         ? std::string("take the reference spectrum instead")
                         : "use " + reference_spectra_option + " to take the reference spectrum") +
                    ")");
            }
            // The front element exists and has counts, or fit_reconstruction would have thrown.
            // The timing matters only on this branch, as a reference spectrum does not depend on
            // the integration time.
            check_timing(mask, "mask", *all.front());
            m.spectrum = mask_spectrum(reconstruction_of(sensor, *mask.reading), mask.name);
        } else {
            m.spectrum = mask_spectrum(mask.spectrum, mask.name);
        }
        calibration.masks.push_back(std::move(m));
    }
    return result;
}

}  // namespace speclight::host
