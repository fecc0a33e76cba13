/*
 * Searches for the crosstalk coefficients of the visible channels and the scaling of Clear that
 * give the smallest errors on lights left out of the fit. make_folds prepares once all that does
 * not depend on the settings, so that score compares every candidate on the same lights and units.
 * For each fold, score refits the reconstruction, then measures CCT and illuminance errors on the
 * held-out lights, for the golden unit and for units trimmed to it. fit_crosstalk scores the
 * start, lets nelder_mead move the coefficients, resets those that hardly matter, and adopts the
 * rest only if they beat the start. held_out_errors runs the same scoring once, without a search.
 */
#include "calibration/crosstalk_fit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include "calibration/evaluation.h"
#include "calibration/reading_measurement.h"
#include "calibration/spectral_error.h"
#include "calibration/trim.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "model/light_sources.h"
#include "model/reference_colorimetry.h"
#include "model/sensor_model.h"

namespace speclight::host {
namespace {

// What a held-out light without a valid CCT counts as, in per cent.
constexpr double kInvalidCctError = 50.0;
// The trim reference: the light of a line's reference box, illuminant A.
constexpr double kTrimReferenceCctK = 2856.0;
// Unit u's sensitivities come from the seed kUnitSeed + u: the same units on every host.
constexpr uint64_t kUnitSeed = 2856;

// The `train` pointers point into the caller's training vector, which must outlive this struct and
// must not grow meanwhile. The true values and each unit's readings are indexed by the light's
// place in that vector, like the entries of `test`.
struct Folds {
    std::vector<std::vector<const ReferenceSample*>> train;
    std::vector<std::vector<std::size_t>> test;  // indexes into the training set
    std::vector<double> true_cct;
    std::vector<double> true_lux;
    // The trimmed units: each one's readings of every training light, and the reference.
    std::vector<std::vector<CountReading>> unit_readings;
    std::size_t trim_reference = 0;
};

// The training light the units are trimmed under: the one whose spectrum is nearest in
// shape to illuminant A's (the first of equals). CCT and Duv alone would not do: a
// three-band fluorescent lamp can sit on the locus beside A.
std::size_t trim_reference_of(const std::vector<ReferenceSample>& training) {
    const Spectrum a = planck_spectrum(kTrimReferenceCctK);
    std::size_t best = 0;
    // Starting from infinity with a strict comparison keeps the first of equal lights. A NaN error
    // never wins.
    double best_error = INFINITY;
    for (std::size_t j = 0; j < training.size(); ++j) {
        const double error = shape_error_percent(a, training[j].spectrum);
        if (error < best_error) {
            best_error = error;
            best = j;
        }
    }
    return best;
}

// The readings of a unit whose channel sensitivities are `scale` (by identity) times the
// nominal unit's: the counts scaled and rounded.
std::vector<CountReading> unit_readings(const std::vector<ReferenceSample>& training,
                                        const std::array<double, SPEC_CHANNEL_COUNT>& scale) {
    std::vector<CountReading> readings;
    for (const ReferenceSample& sample : training) {
        // Copying the nominal reading keeps everything but the counts as it was. Every sample must
        // hold a reading here.
        CountReading reading = *sample.reading;
        for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
            // Counts and scale are both indexed by channel identity, not by position. 1000 counts
            // at a scale of 1.03 become 1030. The clamp comes before the cast because converting a
            // negative or too large double to uint32_t is undefined; a negative scale thus gives 0
            // counts.
            const double scaled = std::round(reading.counts[id] * scale[id]);
            reading.counts[id] = static_cast<uint32_t>(std::clamp(scaled, 0.0, 4294967295.0));
        }
        readings.push_back(reading);
    }
    return readings;
}

Folds make_folds(const std::vector<ReferenceSample>& training, const CrosstalkSearch& search) {
    const int folds = search.folds;
    if (folds < 2) throw ToolError("the cross-validation needs at least 2 folds");
    // The range is written as a negated condition so that a NaN spread is refused too.
    if (search.trimmed_units < 0 || !(search.unit_spread >= 0.0 && search.unit_spread < 0.5)) {
        throw ToolError(
            "the crosstalk search needs 0 or more trimmed units and a spread of 0 to 50 %");
    }
    Folds f;
    f.train.resize(static_cast<std::size_t>(folds));
    f.test.resize(static_cast<std::size_t>(folds));
    for (std::size_t j = 0; j < training.size(); ++j) {
        // Lights are dealt out in turn: with 5 folds, light 7 is tested in fold 2 and trains the
        // other four. Fold sizes differ by at most one, and lights listed next to each other land
        // in different folds.
        const std::size_t fold = j % static_cast<std::size_t>(folds);
        f.test[fold].push_back(j);
        for (std::size_t other = 0; other < f.train.size(); ++other) {
            if (other != fold) f.train[other].push_back(&training[j]);
        }
        f.true_cct.push_back(reference_cct(tristimulus(training[j].spectrum)).cct_k);
        f.true_lux.push_back(illuminance_lux(training[j].spectrum));
    }
    for (const auto& train : f.train) {
        // Each fit needs at least as many lights as there are channels. Dealing in turn fills the
        // folds from the front, so if the last one has a test light, they all have.
        if (train.size() < static_cast<std::size_t>(SPEC_CHANNEL_COUNT) || f.test.back().empty()) {
            throw ToolError("the training set has " + std::to_string(training.size()) +
                            " lights; a " + std::to_string(folds) +
                            "-fold cross-validation of the crosstalk needs at least " +
                            std::to_string(SPEC_CHANNEL_COUNT * folds / (folds - 1) + 1));
        }
    }
    // This must follow the size check, which guarantees at least one light to choose.
    f.trim_reference = trim_reference_of(training);
    for (int u = 0; u < search.trimmed_units; ++u) {
        // Each unit has a generator of its own, so asking for more units leaves the earlier ones
        // unchanged.
        ShotNoise draw(kUnitSeed + static_cast<uint64_t>(u));
        std::array<double, SPEC_CHANNEL_COUNT> scale{};
        // With a spread of 0.02, a draw of 1.5 gives a sensitivity of 1.03 times the nominal one.
        for (double& s : scale) s = 1.0 + search.unit_spread * draw.standard_normal();
        f.unit_readings.push_back(unit_readings(training, scale));
    }
    for (const UnitTraining& unit : search.unit_training) {
        // Light by light, so that a set of other lights is named by its first other one.
        const auto check_count = [&] {
            if (unit.samples.size() == training.size()) return;
            throw ToolError(unit.path + ": has " + std::to_string(unit.samples.size()) +
                            " lights where the training set has " +
                            std::to_string(training.size()) +
                            "; a unit's training set reads the same lights in the same order");
        };
        std::vector<CountReading> readings;
        for (std::size_t j = 0; j < training.size(); ++j) {
            // The length is checked before the index is used, which catches a set that ends early.
            // The call after the loop catches one with extra lights.
            if (j == unit.samples.size()) check_count();
            const ReferenceSample& sample = unit.samples[j];
            if (sample.name != training[j].name || !sample.reading) {
                throw ToolError(unit.path + ":" + std::to_string(sample.line) + ": field name: '" +
                                sample.name + "' where the training set has '" + training[j].name +
                                "'; a unit's training set reads the same lights in the same "
                                "order, with counts");
            }
            readings.push_back(*sample.reading);
        }
        check_count();
        // From here on these units are treated exactly like the ones made by scaling counts: both
        // are just readings in training order.
        f.unit_readings.push_back(std::move(readings));
    }
    return f;
}

// The white balance and illuminance coefficients of `sensor` trimmed to a unit from its
// reading of the trim reference, as trim_calibration solves them from one reference.
struct UnitTrimValues {
    // Indexed by channel position, as in the calibration, and not by identity as counts are.
    std::array<double, SPEC_CHANNEL_COUNT> white_balance{};
    double lux_corr_coeff[4] = {0.0, 1.0, 0.0, 0.0};
};

// What a fold's calibration makes of the golden unit's reading of the trim reference: the
// same for every unit trimmed against it.
struct GoldenReference {
    // Not owned: it points at the reading passed to golden_reference, which must outlive this
    // struct.
    const CountReading* reading = nullptr;
    ChannelValues values{};
    std::array<double, SPEC_CHANNEL_COUNT> white_balance{};
    double base_lux = 0.0;  // with the golden factors and coefficients (0, 1, 0, 0)
};

// Depends on the fold's calibration but not on the unit, so score computes it once per fold and
// hands it to every trim_to call.
GoldenReference golden_reference(const LoadedCalibration& sensor, const CountReading& golden) {
    GoldenReference g;
    g.reading = &golden;
    g.values = channel_values_of(sensor, golden);
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        g.white_balance[i] = sensor.param().white_balance_data[i];
    }
    const double base[4] = {0.0, 1.0, 0.0, 0.0};
    spec_color_space_values_t colour{};
    colour_values_with(sensor, golden, g.white_balance, base, colour);
    g.base_lux = colour.lux;
    return g;
}

// The trim has two steps in a fixed order: first the white balance factors from the channel
// ratios, then the illuminance coefficient from a colour calculation that already uses those
// factors. Reversed, the coefficient would be solved for factors that are no longer in use.
UnitTrimValues trim_to(const LoadedCalibration& sensor, const GoldenReference& golden_ref,
                       const CountReading& unit) {
    const spec_param_from_xml_t& param = sensor.param();
    const CountReading& golden = *golden_ref.reading;
    const ChannelValues& golden_values = golden_ref.values;
    const ChannelValues unit_values = channel_values_of(sensor, unit);
    UnitTrimValues trim;
    const std::array<double, SPEC_CHANNEL_COUNT>& golden_wb = golden_ref.white_balance;
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        const int id = param.channel_config[i];
        std::vector<double> ratios;
        // Values go by position and counts by identity, with channel_config linking the two. A
        // channel gives a ratio only if both units reach kMinTrimCounts, so that a faint reading
        // does not set its factor; when no factor can be solved, the golden one stays.
        if (golden.counts[id] >= kMinTrimCounts && unit.counts[id] >= kMinTrimCounts) {
            ratios.push_back(unit_values[i] / golden_values[i]);
        }
        trim.white_balance[i] =
            trimmed_white_balance(param.white_balance_data[i], ratios).value_or(golden_wb[i]);
    }
    const double base[4] = {0.0, 1.0, 0.0, 0.0};
    spec_color_space_values_t unit_colour{};
    colour_values_with(sensor, unit, trim.white_balance, base, unit_colour);
    for (int c = 0; c < 4; ++c) trim.lux_corr_coeff[c] = param.lux_corr_coeff[c];
    // Only coefficient 1 is trimmed, from the golden and the unit's illuminance under the same
    // base coefficients. The other three stay as the fold's calibration has them.
    trim.lux_corr_coeff[1] =
        trimmed_lux_c1(param.lux_corr_coeff, {golden_ref.base_lux}, {unit_colour.lux})
            .value_or(param.lux_corr_coeff[1]);
    return trim;
}

// Returns errors over every held-out light, once for the golden unit and once for each further
// unit: 40 lights and 3 units give 160 entries. All entries weigh the same.
HeldOutErrors score(const std::vector<ReferenceSample>& training, const Folds& folds,
                    const FitSettings& settings) {
    std::vector<double> cct, lux;
    const auto add = [&](std::size_t j, int32_t result, const spec_color_space_values_t& colour) {
        lux.push_back(100.0 * (colour.lux - folds.true_lux[j]) / folds.true_lux[j]);
        // An invalid CCT is counted at a fixed error instead of being left out; otherwise a
        // setting could improve its score by failing on difficult lights. The illuminance error is
        // recorded either way.
        const bool valid = result == SPEC_OK && colour.valid != 0;
        cct.push_back(valid ? 100.0 * (colour.cct - folds.true_cct[j]) / folds.true_cct[j]
                            : kInvalidCctError);
    };
    for (std::size_t f = 0; f < folds.train.size(); ++f) {
        const FitResult fit = fit_reconstruction(folds.train[f], settings);
        const LoadedCalibration sensor(fit.calibration);
        for (const std::size_t j : folds.test[f]) {
            const Spectrum spectrum = reconstruction_of(sensor, *training[j].reading);
            spec_color_space_values_t colour{};
            const int32_t result = spec_calculate_color_space_values(
                spectrum.data(), sensor.param().lux_corr_coeff, &colour);
            add(j, result, colour);
        }
        if (folds.unit_readings.empty()) continue;
        // The trim reference belongs to one fold's test lights, so in that fold the units are
        // trimmed under a light the fit has not seen, and in the others under one it has.
        const GoldenReference golden =
            golden_reference(sensor, *training[folds.trim_reference].reading);
        for (const std::vector<CountReading>& unit : folds.unit_readings) {
            // A unit is trimmed from one single reading, and the result serves all the held-out
            // lights of the fold.
            const UnitTrimValues trim = trim_to(sensor, golden, unit[folds.trim_reference]);
            for (const std::size_t j : folds.test[f]) {
                spec_color_space_values_t colour{};
                const int32_t result = colour_values_with(sensor, unit[j], trim.white_balance,
                                                          trim.lux_corr_coeff, colour);
                add(j, result, colour);
            }
        }
    }
    const auto mean_abs = [](const std::vector<double>& v) {
        double sum = 0.0;
        for (const double x : v) sum += std::fabs(x);
        return sum / static_cast<double>(v.size());
    };
    HeldOutErrors e;
    e.count = cct.size();
    // Both means are in per cent and count equally: a mean CCT error of 2.0 and a mean illuminance
    // error of 3.5 score 5.5. The search minimises this sum; the medians are used only to accept
    // or refuse its result.
    e.score = mean_abs(cct) + mean_abs(lux);
    std::vector<double> cct_abs, lux_abs;
    for (const double x : cct) cct_abs.push_back(std::fabs(x));
    for (const double x : lux) lux_abs.push_back(std::fabs(x));
    e.cct_median_abs = percentile(cct_abs, 0.5);
    e.cct_p95_abs = percentile(cct_abs, 0.95);
    e.lux_median_abs = percentile(lux_abs, 0.5);
    e.lux_p95_abs = percentile(lux_abs, 0.95);
    return e;
}

using Vector = std::vector<double>;

// Nelder–Mead minimisation of f from x0 with the given initial steps: reflection 1,
// expansion 2, contraction 1/2, shrink 1/2; ties keep the earlier vertex, so the path is
// the same on every run.
Vector nelder_mead(const std::function<double(const Vector&)>& f, const Vector& x0,
                   const Vector& steps, int max_scorings, int& scorings) {
    const std::size_t n = x0.size();
    std::vector<Vector> simplex(n + 1, x0);
    std::vector<double> values(n + 1);
    // Vertex 0 stays at x0, and vertex i + 1 is moved along axis i alone. A step of 0 leaves the
    // simplex flat on that axis, so that coefficient never moves.
    for (std::size_t i = 0; i < n; ++i) simplex[i + 1][i] += steps[i];
    for (std::size_t i = 0; i <= n; ++i) {
        values[i] = f(simplex[i]);
        ++scorings;
    }
    std::vector<std::size_t> order(n + 1);
    // `scorings` carries on from the caller's count. The limit is tested only between steps, so
    // the starting simplex is always scored in full and the last step can overshoot the limit.
    while (scorings < max_scorings) {
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
        const std::size_t best = order.front();
        const std::size_t worst = order.back();
        const std::size_t second = order[n - 1];
        // Stops once the vertices score practically the same: around a best value of 5, that is a
        // difference of 5e-9. The inner floor keeps the tolerance above zero when the best value
        // is 0.
        if (values[worst] - values[best] <= 1e-9 * std::max(1e-12, std::fabs(values[best]))) {
            break;
        }
        Vector centroid(n, 0.0);
        for (std::size_t v = 0; v <= n; ++v) {
            if (v == worst) continue;
            for (std::size_t i = 0; i < n; ++i)
                centroid[i] += simplex[v][i] / static_cast<double>(n);
        }
        // A point on the line through the centroid and the worst vertex: 1 is the worst vertex, 0
        // the centroid, -1 the mirror image. With the centroid at 2 and the worst at 3, -1 gives
        // 1, -2 gives 0, -0.5 gives 1.5 and 0.5 gives 2.5.
        const auto along = [&](double t) {
            Vector x(n);
            for (std::size_t i = 0; i < n; ++i) {
                x[i] = centroid[i] + t * (simplex[worst][i] - centroid[i]);
            }
            return x;
        };
        const Vector reflected = along(-1.0);
        const double fr = f(reflected);
        ++scorings;
        if (fr < values[best]) {
            const Vector expanded = along(-2.0);
            const double fe = f(expanded);
            ++scorings;
            if (fe < fr) {
                simplex[worst] = expanded;
                values[worst] = fe;
            } else {
                simplex[worst] = reflected;
                values[worst] = fr;
            }
        } else if (fr < values[second]) {
            simplex[worst] = reflected;
            values[worst] = fr;
        } else {
            // If the reflected point at least beats the worst vertex, the contraction stays on the
            // reflected side; otherwise it turns back towards the worst vertex.
            const bool outside = fr < values[worst];
            const Vector contracted = along(outside ? -0.5 : 0.5);
            const double fc = f(contracted);
            ++scorings;
            if (fc < std::min(fr, values[worst])) {
                simplex[worst] = contracted;
                values[worst] = fc;
            } else {
                // Contracting did not help either, so all vertices move halfway towards the best
                // one. The best is skipped and keeps its value, which makes a shrink cost n
                // scorings.
                for (std::size_t v = 0; v <= n; ++v) {
                    if (v == best) continue;
                    for (std::size_t i = 0; i < n; ++i) {
                        simplex[v][i] = simplex[best][i] + 0.5 * (simplex[v][i] - simplex[best][i]);
                    }
                    values[v] = f(simplex[v]);
                    ++scorings;
                }
            }
        }
    }
    // The order is stale after the last step, so the best is looked up afresh. Steps never
    // overwrite the best vertex with a worse one, so the result scores no worse than x0.
    const std::size_t best =
        static_cast<std::size_t>(std::min_element(values.begin(), values.end()) - values.begin());
    return simplex[best];
}

}  // namespace

HeldOutErrors held_out_errors(const std::vector<ReferenceSample>& training,
                              const FitSettings& settings, const CrosstalkSearch& search) {
    return score(training, make_folds(training, search), settings);
}

CrosstalkFit fit_crosstalk(const std::vector<ReferenceSample>& training,
                           const FitSettings& settings, const CrosstalkSearch& search) {
    {
        // A training set that cannot be fitted at all is refused with the fit's own reason.
        std::vector<const ReferenceSample*> all;
        for (const ReferenceSample& sample : training) all.push_back(&sample);
        // The fit's result is dropped; the call is there for its exception, and comes before
        // make_folds so that its reason is reported first.
        fit_reconstruction(all, settings);
    }
    const Folds folds = make_folds(training, search);
    CrosstalkFit result;
    result.lights = training.size();
    result.trimmed_units = search.trimmed_units;
    result.drawn_units = search.unit_training.size();
    result.trim_reference = training[folds.trim_reference].name;
    // The result starts out with the caller's values, so every return before the final acceptance
    // hands them back unchanged.
    result.x_talk_nir_clear_to_fx = settings.x_talk_nir_clear_to_fx;
    result.spec_value_scaling = settings.spec_value_scaling;

    // The positions the search moves: the visible ones' k, then Clear's s.
    std::vector<int> visible;
    int clear = 0;
    int nir = 0;
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        const int id = settings.channel_order[i];
        if (id == SPEC_CHANNEL_CLEAR && i > 0) clear = i;
        if (id == SPEC_CHANNEL_NIR && i > 0) nir = i;
        if (id != SPEC_CHANNEL_CLEAR && id != SPEC_CHANNEL_NIR) visible.push_back(i);
    }
    FitSettings start = settings;
    // During the search only visible positions carry a coefficient; the entries of Clear and NIR
    // are 0 in every candidate.
    start.x_talk_nir_clear_to_fx.fill(0.0);
    for (const int i : visible)
        start.x_talk_nir_clear_to_fx[i] = settings.x_talk_nir_clear_to_fx[i];
    // The layout of x is the visible positions in order, then Clear's scaling. x0 and the steps
    // must be built in the same order.
    const auto apply = [&](const Vector& x) {
        FitSettings s = start;
        for (std::size_t v = 0; v < visible.size(); ++v)
            s.x_talk_nir_clear_to_fx[visible[v]] = x[v];
        s.spec_value_scaling[clear] = x.back();
        return s;
    };
    Vector x0;
    for (const int i : visible) x0.push_back(start.x_talk_nir_clear_to_fx[i]);
    x0.push_back(start.spec_value_scaling[clear]);

    // The baseline also fills `fitted` and `with`, so that the early return below leaves usable
    // figures in all three.
    result.without = score(training, folds, start);
    result.fitted = result.without;
    result.with = result.without;
    ++result.scorings;

    // Typical sizes: of each visible value and of the crosstalk estimate g.
    const FitResult base = fit_reconstruction(folds.train.front(), start);
    const LoadedCalibration sensor(base.calibration);
    std::vector<double> rms(SPEC_CHANNEL_COUNT, 0.0);
    double rms_g = 0.0;
    for (const ReferenceSample& sample : training) {
        const auto b = channel_values_of(sensor, *sample.reading);
        double a = 0.0;
        for (const int i : visible) a += b[i] / (start.spec_value_scaling[i] + SPEC_EPS);
        const double t = b[clear] / (start.spec_value_scaling[clear] + SPEC_EPS);
        // The estimate grows with the NIR to Clear ratio and with the part of Clear that the
        // visible channels do not account for. With scalings of 1, NIR 2, Clear 10 and a visible
        // sum of 8, it is 0.2 * 0.15 * 2 = 0.06. SPEC_EPS guards the divisions against zero.
        const double g = (b[nir] / (b[clear] + SPEC_EPS)) * 0.15 * (t * ((t - a) / (t + SPEC_EPS)));
        rms_g += g * g;
        for (const int i : visible) rms[i] += b[i] * b[i];
    }
    // The negated test also stops on NaN, and it protects the division by rms_g below.
    if (!(rms_g > 0.0)) return result;  // no light with near-infrared: nothing to fit
    rms_g = std::sqrt(rms_g);
    Vector steps;
    // A step changes the correction by about a tenth of the channel's typical value: a value of 5
    // and an estimate of 0.05 give a step of 10. Both roots are of plain sums over the same
    // lights, so the missing division by their number cancels out.
    for (const int i : visible) steps.push_back(0.1 * std::sqrt(rms[i]) / rms_g);
    steps.push_back(0.1 * start.spec_value_scaling[clear]);

    const auto objective = [&](const Vector& x) {
        // A Clear scaling at or below 5 % of its start, or NaN, is turned away without a fit. The
        // huge but finite value ranks such a point behind any real score, so the simplex moves
        // back.
        if (!(x.back() > 0.05 * start.spec_value_scaling[clear])) return 1e300;
        return score(training, folds, apply(x)).score;
    };
    Vector x = nelder_mead(objective, x0, steps, search.max_scorings, result.scorings);
    result.fitted = score(training, folds, apply(x));
    result.fitted_x_talk = apply(x).x_talk_nir_clear_to_fx;
    result.fitted_scaling = apply(x).spec_value_scaling;
    HeldOutErrors current = result.fitted;
    // Keep a coefficient only where the held-out error needs it.
    for (std::size_t p = 0; p < x.size(); ++p) {
        if (x[p] == x0[p]) continue;
        Vector trial = x;
        // Each coefficient is tried at its starting value, which need not be 0, with earlier
        // resets still in place.
        trial[p] = x0[p];
        const HeldOutErrors e = score(training, folds, apply(trial));
        ++result.scorings;
        // With a min_improvement of 0.01 and a current score of 5.0, a reset stands if it scores
        // below 5.05. The next coefficient is then compared with the new score.
        if (e.score < current.score * (1.0 + search.min_improvement)) {
            x = trial;
            current = e;
        }
    }
    // Kept when the score improves and neither median gets worse: a correction that trades
    // the typical light's accuracy for the outliers' is not one a device wants.
    const double margin = 1.0 + search.min_improvement;
    // With a min_improvement of 0.01, a baseline score of 6.0 must fall below 5.94, while each
    // median may rise by up to 1 %, say from 2.00 to 2.02.
    const bool better = current.score < result.without.score * (1.0 - search.min_improvement) &&
                        current.cct_median_abs <= result.without.cct_median_abs * margin &&
                        current.lux_median_abs <= result.without.lux_median_abs * margin;
    // If every coefficient was reset, x equals x0 and there is nothing to adopt; `with` then still
    // holds the baseline's errors.
    if (x != x0 && better) {
        const FitSettings kept = apply(x);
        result.x_talk_nir_clear_to_fx = kept.x_talk_nir_clear_to_fx;
        result.spec_value_scaling = kept.spec_value_scaling;
        result.kept = true;
        result.with = current;
    }
    return result;
}

}  // namespace speclight::host
