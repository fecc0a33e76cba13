#include "calibration/trim.h"

#include <Eigen/Dense>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "calibration/calibration_writer.h"
#include "calibration/evaluation.h"
#include "common/data_paths.h"
#include "common/output_file.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/exposure.h"
#include "model/light_sources.h"
#include "model/reference_colorimetry.h"

#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

namespace speclight::host {
namespace {

// "+1.2 %": how far a reading is off, in the trim's notes.
std::string percent_text(double value) {
    return format_signed_fixed(value, 1) + " %";
}

// The colour values of the spectrum that the calibration's matrix and crosstalk
// coefficients with the white-balance factors `wb` reconstruct from the reading, with the
// illuminance coefficients (0, 1, 0, 0): lux is then the base illuminance 683 × Y that the
// trimmed c1 scales. Returns the library's code.
int32_t base_colour(const LoadedCalibration& sensor,
                    const std::array<double, SPEC_CHANNEL_COUNT>& wb, const CountReading& reading,
                    spec_color_space_values_t& colour) {
    const double unit_coefficients[4] = {0.0, 1.0, 0.0, 0.0};
    return colour_values_with(sensor, reading, wb, unit_coefficients, colour);
}

double base_lux(const LoadedCalibration& sensor, const std::array<double, SPEC_CHANNEL_COUNT>& wb,
                const CountReading& reading) {
    spec_color_space_values_t colour{};
    base_colour(sensor, wb, reading, colour);
    return colour.lux;
}

void check_reading(const TrimReference& reference, const CountReading& reading,
                   const std::string& whose) {
    const uint32_t full_scale = full_scale_counts(reading.exposure.atime, reading.exposure.astep);
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        if (reading.counts[id] >= full_scale) {
            throw ToolError(reference.where + ": reference '" + reference.name + "': " + whose +
                            " saturates " + channel_names()[id] + " (" +
                            std::to_string(reading.counts[id]) + " counts, full scale " +
                            std::to_string(full_scale) +
                            "); take the reference at a lower gain or a shorter integration time");
        }
    }
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        if (id == SPEC_CHANNEL_NIR) continue;
        if (reading.counts[id] < kMinTrimCounts) {
            throw ToolError(reference.where + ": reference '" + reference.name + "': " + whose +
                            " is too dark to trim from: " + channel_names()[id] + " has " +
                            std::to_string(reading.counts[id]) + " counts, fewer than " +
                            std::to_string(kMinTrimCounts) +
                            "; take the reference at a higher gain or a longer integration time");
        }
    }
}

// The residuals of a white balance against several references, for Eigen's
// Levenberg-Marquardt: per reference the unit's (u', v') minus the golden unit's, in
// thousandths, and its Y over the golden unit's minus 1, in tenths; then the log-change of
// each free factor from the channel-ratio solution, which settles what the references
// leave open (two references give six numbers for up to ten factors). In those units a
// factor moved 10 % from the ratio solution weighs as 0.0001 in u'v' or 1 % in Y: the
// references decide wherever they can. Y weighs lightly on purpose: c1 is solved after
// the factors and takes up a common error in illuminance, and on a lot of 100 units
// trimmed under A and D65 a Y weighed ten times more left the lot's median CCT error at
// 0.71 % against 0.56 % and its 95th percentile of lux error at 2.0 % against 1.0 %.
struct ColourMatch {
    using Scalar = double;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;

    const LoadedCalibration* calibration = nullptr;
    const std::vector<TrimReference>* references = nullptr;
    std::vector<spec_color_space_values_t> golden;  // the golden unit's reading of each
    std::array<double, SPEC_CHANNEL_COUNT> start{};
    std::vector<int> free_positions;

    int inputs() const { return static_cast<int>(free_positions.size()); }
    int values() const { return static_cast<int>(3 * golden.size() + free_positions.size()); }

    std::array<double, SPEC_CHANNEL_COUNT> white_balance(const Eigen::VectorXd& log_change) const {
        std::array<double, SPEC_CHANNEL_COUNT> wb = start;
        for (std::size_t k = 0; k < free_positions.size(); ++k) {
            wb[free_positions[k]] *= std::exp(log_change[static_cast<Eigen::Index>(k)]);
        }
        return wb;
    }

    int operator()(const Eigen::VectorXd& log_change, Eigen::VectorXd& residuals) const {
        const std::array<double, SPEC_CHANNEL_COUNT> wb = white_balance(log_change);
        Eigen::Index r = 0;
        for (std::size_t j = 0; j < golden.size(); ++j) {
            spec_color_space_values_t colour{};
            if (base_colour(*calibration, wb, (*references)[j].reading, colour) != SPEC_OK) {
                return -1;  // stops the search; the ratio factors stay
            }
            residuals[r++] = 1000.0 * (colour.u - golden[j].u);
            residuals[r++] = 1000.0 * (colour.v - golden[j].v);
            residuals[r++] = 10.0 * (colour.Y / golden[j].Y - 1.0);
        }
        for (Eigen::Index k = 0; k < log_change.size(); ++k) residuals[r++] = log_change[k];
        return 0;
    }
};

// The white balance that makes the unit read the colour and illuminance of every reference
// as the golden unit does, started from (and settled towards) the channel-ratio factors
// `start`; only `free_positions` move. The ratio factors are kept when the search fails or
// ends worse than it began.
std::array<double, SPEC_CHANNEL_COUNT> colour_matched_white_balance(
    const LoadedCalibration& calibration, const std::vector<TrimReference>& references,
    const std::vector<CountReading>& expected,
    const std::array<double, SPEC_CHANNEL_COUNT>& golden_wb,
    const std::array<double, SPEC_CHANNEL_COUNT>& start, const std::vector<int>& free_positions) {
    ColourMatch match;
    match.calibration = &calibration;
    match.references = &references;
    match.start = start;
    match.free_positions = free_positions;
    for (const CountReading& reading : expected) {
        spec_color_space_values_t colour{};
        if (base_colour(calibration, golden_wb, reading, colour) != SPEC_OK || !(colour.Y > 0.0)) {
            return start;
        }
        match.golden.push_back(colour);
    }
    if (free_positions.empty()) return start;

    Eigen::VectorXd log_change = Eigen::VectorXd::Zero(match.inputs());
    Eigen::VectorXd before(match.values());
    if (match(log_change, before) != 0) return start;
    Eigen::NumericalDiff<ColourMatch> numeric(match);
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<ColourMatch>> search(numeric);
    search.minimize(log_change);
    Eigen::VectorXd after(match.values());
    if (!log_change.allFinite() || match(log_change, after) != 0 ||
        !(after.squaredNorm() < before.squaredNorm())) {
        return start;
    }
    return match.white_balance(log_change);
}

}  // namespace

// Finds the factor f that minimises the sum of (f·r - 1)² over the ratios r of unit to golden
// value, which is Σr / Σr², and applies it to the golden factor. One ratio of 0.8 gives 1.25;
// ratios 0.8 and 1.0 give 1.8 / 1.64 = 1.098.
std::optional<double> trimmed_white_balance(double golden_factor,
                                            const std::vector<double>& ratios) {
    double sum_r = 0.0;
    double sum_r2 = 0.0;
    for (const double r : ratios) {
        sum_r += r;
        sum_r2 += r * r;
    }
    // An empty list leaves both sums at 0 and ends here, which the caller takes as a sign to keep
    // the golden factor.
    if (!(sum_r2 > 0.0) || !std::isfinite(sum_r / sum_r2)) return std::nullopt;
    return golden_factor * (sum_r / sum_r2);
}

// Chooses c1 so that the unit's lux best matches, by least squares, what the golden unit gives
// under the same lights. The model is lux = c0 + (c1 + c2² + c3³) · base, and c0, c2 and c3 keep
// their golden values. With c0 = 0, c1 = 1, c2 = 0.5 and c3 = 0 the golden slope is 1.25; a golden
// base of 100 gives a target of 125, a unit base of 80 then needs a slope of 1.5625, and c1
// becomes 1.3125.
std::optional<double> trimmed_lux_c1(const double golden_coeff[4],
                                     const std::vector<double>& golden_base,
                                     const std::vector<double>& unit_base) {
    const double c0 = golden_coeff[0];
    const double c2 = golden_coeff[2];
    const double c3 = golden_coeff[3];
    const double golden_k = golden_coeff[1] + c2 * c2 + c3 * c3 * c3;
    double sum_lt = 0.0;
    double sum_ll = 0.0;
    for (std::size_t j = 0; j < golden_base.size() && j < unit_base.size(); ++j) {
        const double target = c0 + golden_k * golden_base[j];
        // The offset c0 is the same for both units, so it is taken off and the fit is a line
        // through the origin.
        sum_lt += unit_base[j] * (target - c0);
        sum_ll += unit_base[j] * unit_base[j];
    }
    // Without a non-zero unit base there is no slope to solve for.
    if (!(sum_ll > 0.0)) return std::nullopt;
    return sum_lt / sum_ll - c2 * c2 - c3 * c3 * c3;
}

TrimResult trim_calibration(const std::string& golden_path, const std::string& golden_text,
                            const LoadedCalibration& golden, const SensorModel& golden_model,
                            const std::vector<TrimReference>& references,
                            const TrimInputNames& names) {
    if (references.empty()) throw ToolError("trimming needs at least one reference reading");
    const spec_param_from_xml_t& param = golden.param();
    TrimResult result;
    std::optional<RecordedTiming> recorded;
    try {
        recorded = recorded_timing(golden_text);
    } catch (const ToolError& error) {
        throw ToolError("'" + golden_path + "': " + error.what());
    }

    std::vector<CountReading> expected;  // the golden unit's counts of each reference
    std::vector<std::array<double, SPEC_CHANNEL_COUNT>> unit_values, golden_values;
    for (const TrimReference& reference : references) {
        check_reading(reference, reference.reading, "the unit's reading");
        // The library does not scale counts by integration time: a unit read at another one
        // than the device measures with would be trimmed for readings it never takes, and
        // the golden calibration's reading of the box, which the checks below compare with
        // the truth, would be off by the ratio of the times.
        const Exposure& at = reference.reading.exposure;
        if (recorded && integration_steps(at.atime, at.astep) !=
                            integration_steps(recorded->atime, recorded->astep)) {
            throw ToolError(reference.where + ": reference '" + reference.name +
                            "': the unit was read with ATIME " + std::to_string(at.atime) +
                            ", ASTEP " + std::to_string(at.astep) + ", but '" + golden_path +
                            "' says its counts were taken with ATIME " +
                            std::to_string(recorded->atime) + ", ASTEP " +
                            std::to_string(recorded->astep) +
                            "; read the unit at the integration time the device measures with");
        }
        Spectrum irradiance{};
        try {
            irradiance =
                scaled_to_lux(light_spectrum_for_counts(reference.source, reference.base_dir),
                              reference.lux, reference.source);
        } catch (const ToolError& error) {
            throw ToolError(reference.where + ": reference '" + reference.name +
                            "': " + error.what());
        }
        const bool measured = reference.golden_reading.has_value();
        CountReading nominal;
        if (measured) {
            nominal = *reference.golden_reading;
        } else {
            nominal.exposure = reference.reading.exposure;
            nominal.counts = simulate_counts(golden_model, irradiance, nominal.exposure, nullptr);
        }
        // What the golden counts are, for messages.
        const std::string golden_counts = measured ? "the golden unit's own reading"
                                                   : "the golden unit's expected counts of it (" +
                                                         describe_sensor_model(golden_model) + ")";
        // A golden reading's faults are its own file's, at its own line.
        TrimReference at_golden = reference;
        if (measured) at_golden.where = reference.golden_where;
        try {
            check_reading(
                at_golden, nominal,
                measured ? "the golden unit's reading" : "the golden unit's expected reading");
        } catch (const ToolError& error) {
            if (measured) throw;
            // The unit's own reading passed: what is out of range is the model's, which
            // is then likely not the golden unit's (a window left out, another unit).
            throw ToolError(std::string(error.what()) +
                            " (the unit's own reading is in range: is the golden model, " +
                            names.sensor + "/" + names.window + "/" + names.unit_seed +
                            ", the golden unit's?)");
        }
        expected.push_back(nominal);
        unit_values.push_back(channel_values_of(golden, reference.reading));
        golden_values.push_back(channel_values_of(golden, nominal));

        TrimReferenceResult r;
        r.name = reference.name;
        // A reading the library refuses (a Clear count far below the visible ones) is that
        // reading's fault, named at its line.
        const auto measured_at = [&](const CountReading& reading, const std::string& where) {
            try {
                return measure_reading(golden, reading);
            } catch (const ToolError& error) {
                throw ToolError(where + ": reference '" + reference.name + "': " + error.what());
            }
        };
        r.golden = measured_at(nominal, at_golden.where);
        r.untrimmed = measured_at(reference.reading, reference.where);
        r.true_lux = illuminance_lux(irradiance);
        r.true_cct_k = reference_cct(tristimulus(irradiance)).cct_k;
        if (!reference.note.empty()) result.kept.push_back(reference.note);
        const double lux_off = 100.0 * (r.golden.lux - r.true_lux) / r.true_lux;
        const double cct_off = 100.0 * (r.golden.cct_k - r.true_cct_k) / r.true_cct_k;
        if (!(std::abs(lux_off) <= kGoldenRefusalPercent) ||
            (r.golden.valid && !(std::abs(cct_off) <= kGoldenRefusalPercent))) {
            throw ToolError(
                at_golden.where + ": reference '" + reference.name +
                "': the golden calibration reads " + golden_counts + " at " +
                format_double(r.golden.lux, 5) + " lx, CCT " +
                (r.golden.valid ? format_fixed(r.golden.cct_k, 0) + " K" : std::string("invalid")) +
                ", against a true " + format_double(r.true_lux, 5) + " lx, " +
                format_fixed(r.true_cct_k, 0) + " K: " +
                (measured ? "is the box the light " + names.reference +
                                " names, at its illuminance, and the reading the golden unit's?"
                          : "this model is not the golden unit (give its measured "
                            "responsivity with " +
                                names.sensor + " and its cover window with " + names.window + ")"));
        }
        if (!(std::abs(lux_off) <= kGoldenNoteLuxPercent) || !r.golden.valid ||
            !(std::abs(cct_off) <= kGoldenNoteCctPercent)) {
            result.kept.push_back(
                "the golden calibration reads reference '" + reference.name + "' (" +
                (measured ? golden_counts
                          : "the golden unit's expected counts of it, " +
                                describe_sensor_model(golden_model)) +
                ") " + percent_text(lux_off) + " off its true illuminance and " +
                (r.golden.valid ? percent_text(cct_off) : std::string("with no valid CCT")) +
                " off its true CCT; the unit is trimmed to read it as the golden unit does. " +
                (measured ? "The golden calibration reads this light poorly, or the box is "
                            "not quite the light " +
                                names.reference + " names"
                          : "Either the golden calibration reads this light poorly, or the "
                            "model is not the golden unit (its measured responsivity belongs "
                            "in " +
                                names.sensor + ", a cover window in " + names.window + ")"));
        }
        result.references.push_back(r);
    }

    // White balance, by position: first from the channel ratios.
    std::array<double, SPEC_CHANNEL_COUNT> wb{};
    std::vector<int> free_positions;  // the positions some reference trims
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        const int id = param.channel_config[i];
        std::vector<double> ratios;
        for (std::size_t j = 0; j < references.size(); ++j) {
            if (expected[j].counts[id] < kMinTrimCounts) continue;  // the light leaves it dark
            // Dark where the golden unit is lit (NIR, which a box may leave dark, is the one
            // channel the reading's own check lets through): a dead channel, whose factor
            // would be nonsense.
            if (references[j].reading.counts[id] < kMinTrimCounts) {
                throw ToolError(
                    references[j].where + ": reference '" + references[j].name +
                    "': the unit's reading is too dark to trim from: " + channel_names()[id] +
                    " has " + std::to_string(references[j].reading.counts[id]) +
                    " counts where the golden unit reads " +
                    std::to_string(expected[j].counts[id]) +
                    " (a dead channel, or a reading of another light?)");
            }
            ratios.push_back(unit_values[j][i] / golden_values[j][i]);
        }
        const std::optional<double> factor =
            trimmed_white_balance(param.white_balance_data[i], ratios);
        if (factor) {
            wb[i] = *factor;
            free_positions.push_back(i);
        } else {
            wb[i] = param.white_balance_data[i];
            result.kept.push_back(channel_names()[id] +
                                  " keeps its golden factor: no reference gives it " +
                                  std::to_string(kMinTrimCounts) + " counts");
        }
    }
    std::array<double, SPEC_CHANNEL_COUNT> golden_wb{};
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) golden_wb[i] = param.white_balance_data[i];
    // One reference fixes the factors exactly. Several cannot all be matched channel by
    // channel by one factor each (a shifted pass band changes a channel's ratio from light
    // to light), and the ratios' least squares averages that error into the colour; what
    // the unit should get right is what it reads, so the factors are refined to match
    // each reference's colour and illuminance instead.
    if (references.size() > 1) {
        wb = colour_matched_white_balance(golden, references, expected, golden_wb, wb,
                                          free_positions);
    }
    // Units of one product need factors near the golden unit's (the modelled units' spreads
    // need 0.7..1.9): one far beyond is a reading of another light than its reference names
    // (a mislabelled row of a file without a source column), not a unit.
    for (const int i : free_positions) {
        const double ratio = wb[i] / golden_wb[i];
        if (!(ratio >= 1.0 / kTrimFactorLimit && ratio <= kTrimFactorLimit)) {
            throw ToolError("the trim would need white-balance factor " + format_double(wb[i], 4) +
                            " for " + channel_names()[param.channel_config[i]] + " (golden " +
                            format_double(golden_wb[i], 4) +
                            "), but a unit's factors lie within a factor of " +
                            format_double(kTrimFactorLimit, 3) +
                            " of the golden unit's: is each reading of the light its reference "
                            "names?");
        }
    }
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        result.white_balance_data[i] = to_stored_float(wb[i]);
        wb[i] = result.white_balance_data[i];
    }

    // The illuminance coefficient c1, so that the unit's lux matches the golden unit's.
    std::vector<double> golden_base, unit_base;
    for (std::size_t j = 0; j < references.size(); ++j) {
        golden_base.push_back(base_lux(golden, golden_wb, expected[j]));
        unit_base.push_back(base_lux(golden, wb, references[j].reading));
    }
    const std::optional<double> c1 = trimmed_lux_c1(param.lux_corr_coeff, golden_base, unit_base);
    if (!c1) throw ToolError("the golden calibration sees no light in the reference readings");
    // The record's values came from single precision, so narrowing them back is exact.
    result.lux_corr_coeff = {static_cast<float>(param.lux_corr_coeff[0]), 0.0f,
                             static_cast<float>(param.lux_corr_coeff[2]),
                             static_cast<float>(param.lux_corr_coeff[3])};
    result.lux_corr_coeff[1] = to_stored_float(*c1);

    std::string document = replace_element_text(
        golden_text, "white_balance_data",
        number_list_text(result.white_balance_data.data(), SPEC_CHANNEL_COUNT), golden_path);
    document = replace_element_text(document, "lux_corr_coeff",
                                    number_list_text(result.lux_corr_coeff.data(), 4), golden_path);
    result.document = std::move(document);
    return result;
}

// Confirms that a written trim differs from the golden file in the two trimmed lists and nowhere
// else among the fields compared. All comparisons are exact, without tolerance, because untouched
// text should load to identical values and the trimmed values were rounded to float before being
// written.
void check_trimmed_load(const spec_param_from_xml_t& golden, const spec_param_from_xml_t& loaded,
                        const TrimResult& trim, const std::string& path) {
    // Always throws, so no check after a failed one is reached.
    auto mismatch = [&](const std::string& what) {
        throw ToolError("'" + path + "' does not load back as the golden file with the trim (" +
                        what + "); this is a fault of the tool");
    };
    if (std::memcmp(golden.channel_config, loaded.channel_config, sizeof golden.channel_config))
        mismatch("channel_config");
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        // The record holds doubles, so the trimmed float is widened, which is exact, before
        // comparing.
        if (loaded.white_balance_data[i] != static_cast<double>(trim.white_balance_data[i]))
            mismatch("white_balance_data");
        if (golden.spec_value_scaling[i] != loaded.spec_value_scaling[i] ||
            golden.x_talk_nir_clear_to_fx[i] != loaded.x_talk_nir_clear_to_fx[i])
            mismatch("crosstalk lists");
    }
    if (std::memcmp(golden.calibration_matrix, loaded.calibration_matrix,
                    sizeof golden.calibration_matrix))
        mismatch("calibration_matrix");
    for (int i = 0; i < 4; ++i) {
        if (loaded.lux_corr_coeff[i] != static_cast<double>(trim.lux_corr_coeff[i]))
            mismatch("lux_corr_coeff");
    }
    if (golden.a_gain != loaded.a_gain || golden.flicker_sample_rate != loaded.flicker_sample_rate)
        mismatch("a_gain or flicker_sample_rate");
    // Must come before the loop, which indexes both mask arrays by the golden count.
    if (golden.mask_count != loaded.mask_count) mismatch("mask count");
    for (uint32_t m = 0; m < golden.mask_count; ++m) {
        const spec_light_source_mask_t& a = golden.masks[m];
        const spec_light_source_mask_t& b = loaded.masks[m];
        // strcmp stops at the terminator, so leftover bytes behind a type or name do not count as
        // a difference; the spectrum is compared byte for byte.
        if (std::strcmp(a.type, b.type) != 0 || std::strcmp(a.name, b.name) != 0 ||
            a.cct != b.cct || std::memcmp(a.spectrum, b.spectrum, sizeof a.spectrum) != 0)
            mismatch(std::string("mask ") + a.name);
    }
}

std::vector<UnitReading> read_unit_readings(const LoadedCalibration& golden,
                                            const std::string& path) {
    std::vector<UnitReading> readings;
    // Not read_samples_for: its truth checks are evaluate's; here --lux may stand in for a
    // row's true_lux, and pair_references checks the illuminance that is used.
    for (const Sample& row : read_samples_file(path, golden.channel_order()).samples) {
        UnitReading reading;
        reading.where = path + ":" + std::to_string(row.line);
        reading.name = row.name;
        reading.reading = count_reading_of(row, path, golden.param().a_gain,
                                           "trim compares them with the golden unit's");
        reading.true_lux = row.true_lux;
        reading.source = row.source;
        reading.source_dir = directory_of(path);
        readings.push_back(std::move(reading));
    }
    return readings;
}

namespace {

// Whether a reading's own source column names another light than `source`. Compared as
// spectra, so that "planck:2856" and "planck:2856.0", or two paths to one file, agree. A
// row source that no longer reads (a file moved with the counts) says nothing either way;
// a source that does not read is refused where the trim reads it.
bool says_another_light(const UnitReading& reading, const std::string& source,
                        const std::string& base_dir) {
    if (reading.source.empty()) return false;
    const auto spectrum_of = [](const std::string& text,
                                const std::string& dir) -> std::optional<Spectrum> {
        try {
            return light_spectrum(text, dir);
        } catch (const ToolError&) {
            return std::nullopt;
        }
    };
    const auto said = spectrum_of(reading.source, reading.source_dir);
    const auto given = spectrum_of(source, base_dir);
    return said && given && *said != *given;
}

}  // namespace

std::vector<TrimReference> pair_references(const std::vector<UnitReading>& readings,
                                           const std::vector<std::string>& sources,
                                           std::optional<double> lux,
                                           const std::string& counts_name,
                                           const std::string& base_dir,
                                           const TrimInputNames& names) {
    if (readings.size() != sources.size()) {
        // Where the readings are, so that a row written twice or one left out is found.
        std::string found;
        for (std::size_t j = 0; j < readings.size() && j < 10; ++j) {
            found += (j > 0 ? ", " : "") + readings[j].where;
        }
        if (readings.size() > 10) found += ", ...";
        throw ToolError(counts_name + " has " + std::to_string(readings.size()) + " readings" +
                        (readings.empty() ? std::string() : " (" + found + ")") + ", but " +
                        std::to_string(sources.size()) + " " + names.references +
                        " were given: one per reading, in the file's order");
    }
    std::vector<TrimReference> references;
    for (std::size_t j = 0; j < readings.size(); ++j) {
        TrimReference reference;
        reference.where = readings[j].where;
        reference.name = readings[j].name;
        reference.source = sources[j];
        reference.base_dir = base_dir;
        reference.reading = readings[j].reading;
        if (says_another_light(readings[j], sources[j], base_dir)) {
            throw ToolError(reference.where + ": field source: reference '" + reference.name +
                            "' is a reading of '" + readings[j].source + "', but " +
                            names.reference + " " + std::to_string(j + 1) + " is '" + sources[j] +
                            "'; give one " + names.reference + " per reading, in the file's order");
        }
        if (lux) {
            reference.lux = *lux;
            const auto& column = readings[j].true_lux;
            if (column && !(std::abs(*lux - *column) <= 0.01 * *column)) {
                reference.note = reference.where + ": " + names.lux + " " + format_double(*lux, 6) +
                                 " lx is used for reference '" + reference.name +
                                 "', not its true_lux " + format_double(*column, 6) + " lx";
            }
        } else if (readings[j].true_lux) {
            reference.lux = *readings[j].true_lux;
        } else {
            throw ToolError(reference.where + ": field true_lux: reference '" + reference.name +
                            "' has no illuminance; give the column or " + names.lux);
        }
        if (!(reference.lux > 0.0) || !std::isfinite(reference.lux)) {
            const std::string field = lux ? " (" + names.lux + ")" : ", field true_lux";
            throw ToolError(reference.where + field + ": reference '" + reference.name +
                            "': the illuminance must be a finite number above 0 lx, not " +
                            format_double(reference.lux, 6));
        }
        references.push_back(std::move(reference));
    }
    return references;
}

namespace {

// A note for each reference that the trimmed unit does not read as the golden unit does.
void note_unmatched_references(UnitTrim& result) {
    for (std::size_t j = 0; j < result.references.size(); ++j) {
        const SampleMeasurement& golden_reading = result.trim.references[j].golden;
        const SampleMeasurement& trimmed = result.trimmed[j];
        const double lux_off = 100.0 * (trimmed.lux - golden_reading.lux) / golden_reading.lux;
        const double cct_off =
            100.0 * (trimmed.cct_k - golden_reading.cct_k) / golden_reading.cct_k;
        const bool cct_differs =
            trimmed.valid != golden_reading.valid ||
            (golden_reading.valid && !(std::abs(cct_off) <= kTrimmedNotePercent));
        if (!(std::abs(lux_off) <= kTrimmedNotePercent) || cct_differs) {
            result.trim.kept.push_back(
                "the trimmed unit reads reference '" + result.references[j].name + "' " +
                percent_text(lux_off) + " in illuminance and " +
                (trimmed.valid && golden_reading.valid ? percent_text(cct_off) + " in CCT"
                                                       : std::string("with another CCT validity")) +
                " off the golden unit's reading of it: the trim could not match it (several "
                "references that disagree, or a channel that kept its golden factor)");
        }
    }
}

}  // namespace

UnitTrim trim_unit(const std::string& golden_path, const LoadedCalibration& golden,
                   std::vector<TrimReference> references, const SensorModel& golden_model,
                   const std::string& out, const TrimInputNames& names,
                   const TrimCommitHook& before_commit) {
    std::vector<NamedInput> inputs = sensor_model_inputs(golden_model, names.sensor, names.window);
    inputs.push_back({names.calibration, golden_path});
    refuse_output_over_input(names.out, out, inputs);
    const std::string golden_text = read_file(golden_path);
    UnitTrim result;
    result.references = std::move(references);
    result.trim =
        trim_calibration(golden_path, golden_text, golden, golden_model, result.references, names);

    // What a device will load: the golden values with the two trimmed elements, bit for bit.
    // All of it is known before the file replaces `out`, so the report can go first.
    const auto check = [&](const std::string& written) {
        const LoadedCalibration loaded = LoadedCalibration::load(written);
        check_trimmed_load(golden.param(), loaded.param(), result.trim,
                           out.empty() ? golden_path + " trimmed" : out);
        result.trimmed.clear();
        for (const TrimReference& reference : result.references) {
            result.trimmed.push_back(measure_reading(loaded, reference.reading));
        }
        note_unmatched_references(result);
        if (before_commit) before_commit(result);
    };
    if (out.empty()) {
        OutputFile scratch = scratch_output("speclight-trim.xml");
        scratch.write(result.trim.document);
        check(scratch.temporary_path());  // never committed: removed with `scratch`
    } else {
        write_whole_file(out, result.trim.document, check);
    }
    return result;
}

void attach_golden_readings(std::vector<TrimReference>& references,
                            const std::vector<UnitReading>& golden,
                            const std::string& golden_name) {
    if (golden.size() != references.size()) {
        throw ToolError(golden_name + ": " + std::to_string(golden.size()) +
                        " golden readings for " + std::to_string(references.size()) +
                        " reference readings: give one per reference, in the same order");
    }
    for (std::size_t j = 0; j < golden.size(); ++j) {
        const Exposure& g = golden[j].reading.exposure;
        const Exposure& u = references[j].reading.exposure;
        if (g.atime != u.atime || g.astep != u.astep) {
            throw ToolError(golden[j].where + ": the golden unit's reading of reference '" +
                            references[j].name + "' was taken with ATIME " +
                            std::to_string(g.atime) + ", ASTEP " + std::to_string(g.astep) +
                            ", the unit's with ATIME " + std::to_string(u.atime) + ", ASTEP " +
                            std::to_string(u.astep) +
                            ": the library does not scale counts by integration time");
        }
        if (says_another_light(golden[j], references[j].source, references[j].base_dir)) {
            throw ToolError(golden[j].where + ": field source: the golden unit's reading '" +
                            golden[j].name + "' is of '" + golden[j].source +
                            "', but its reference '" + references[j].name + "' is '" +
                            references[j].source +
                            "'; give one golden reading per reference, "
                            "in the same order");
        }
        references[j].golden_reading = golden[j].reading;
        references[j].golden_where = golden[j].where;
    }
}

UnitTrim trim_readings(const std::string& golden_path, const LoadedCalibration& golden,
                       const std::vector<UnitReading>& readings, const std::string& counts_name,
                       const std::vector<std::string>& sources, std::optional<double> lux,
                       const std::optional<std::vector<UnitReading>>& golden_readings,
                       const std::string& golden_name, const SensorModel& golden_model,
                       const std::string& out, const TrimInputNames& names,
                       const TrimCommitHook& before_commit) {
    std::vector<TrimReference> references =
        pair_references(readings, sources, lux, counts_name, ".", names);
    if (golden_readings) attach_golden_readings(references, *golden_readings, golden_name);
    return trim_unit(golden_path, golden, std::move(references), golden_model, out, names,
                     before_commit);
}

UnitTrim trim_files(const std::string& golden_path, const std::string& reference_counts,
                    const std::vector<std::string>& sources, std::optional<double> lux,
                    const SensorModel& golden_model, const std::string& out,
                    const std::string& golden_counts, const TrimInputNames& names,
                    const TrimCommitHook& before_commit) {
    refuse_output_over_input(
        names.out, out,
        {{names.reference_counts, reference_counts}, {names.golden_counts, golden_counts}});
    const LoadedCalibration golden = LoadedCalibration::load(golden_path);
    std::optional<std::vector<UnitReading>> golden_readings;
    if (!golden_counts.empty()) golden_readings = read_unit_readings(golden, golden_counts);
    return trim_readings(golden_path, golden, read_unit_readings(golden, reference_counts),
                         reference_counts, sources, lux, golden_readings, golden_counts,
                         golden_model, out, names, before_commit);
}

}  // namespace speclight::host
