#include "golden/generator/golden_vectors.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "speclight.h"

namespace speclight::golden {
namespace {

// ---- inputs ------------------------------------------------------------------------------

// splitmix64: a fixed, portable sequence; only integer arithmetic and exact conversions,
// so the inputs do not depend on the generating machine's floating point.
class Sequence {
  public:
    explicit Sequence(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi) on a 2^-53 grid.
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * (static_cast<double>(next() >> 11) * 0x1p-53);
    }

  private:
    uint64_t state_;
};

double planck(double wavelength_nm, double temperature_k) {
    const double lambda = wavelength_nm * 1e-9;
    const double c2 = 1.4388e-2;
    return 1.0 / (std::pow(lambda, 5) * (std::exp(c2 / (lambda * temperature_k)) - 1.0));
}

// A relative spectrum scaled to 1 at 560 nm.
Values planck_spectrum(int length, double temperature_k) {
    Values s(static_cast<std::size_t>(length));
    const double at560 = planck(560.0, temperature_k);
    for (int k = 0; k < length; ++k) s[k] = planck(380.0 + k, temperature_k) / at560;
    return s;
}

double bump(double wavelength_nm, double peak_nm, double width_nm) {
    const double z = (wavelength_nm - peak_nm) / width_nm;
    return std::exp(-0.5 * z * z);
}

// A phosphor continuum with mercury lines, as fluorescent lamps have.
Values fluorescent_spectrum(int length) {
    Values s(static_cast<std::size_t>(length));
    for (int k = 0; k < length; ++k) {
        const double nm = 380.0 + k;
        s[k] = 0.6 * bump(nm, 450.0, 25.0) + 1.0 * bump(nm, 545.0, 30.0) +
               0.8 * bump(nm, 610.0, 20.0) + 3.0 * bump(nm, 436.0, 1.0) +
               4.0 * bump(nm, 546.0, 1.0) + 0.05;
    }
    return s;
}

Values noisy_spectrum(int length, Sequence& seq, double lo, double hi) {
    Values s(static_cast<std::size_t>(length));
    for (auto& v : s) v = seq.uniform(lo, hi);
    return s;
}

void append(Values& to, const Values& from) {
    to.insert(to.end(), from.begin(), from.end());
}

constexpr int kSpectra = 6;
constexpr int kMasks = 5;
constexpr int kCounts = 8;
constexpr int kCoefficientSets = 3;
const double kChannelPeaks[SPEC_CHANNEL_COUNT] = {415, 445, 480, 515, 555, 590, 630, 680, 910, 600};
const double kChannelWidths[SPEC_CHANNEL_COUNT] = {11, 13, 15, 17, 17, 17, 21, 22, 40, 160};

}  // namespace

Table make_inputs() {
    Table in;
    Sequence seq(0x5EC7116E7ull);

    // Tristimulus triples: the telling cases, a colour on the locus, then random ones.
    Values xyz = {0.95047,
                  1.0,
                  1.08883,
                  1,
                  1,
                  1,
                  1,
                  0,
                  0,
                  0,
                  0,
                  1,
                  0,
                  1,
                  0,
                  -15,
                  1,
                  0,
                  76.43659667505236,
                  78.79505656764537,
                  83.09995136234232,
                  0,
                  0,
                  0};
    for (int i = 0; i < 40; ++i) {
        const double Y = seq.uniform(0.01, 500.0);
        xyz.push_back(Y * seq.uniform(0.3, 1.6));
        xyz.push_back(Y);
        xyz.push_back(Y * seq.uniform(0.05, 2.2));
    }
    in["xyz"] = xyz;

    Values spectra;
    append(spectra, planck_spectrum(SPEC_SPECTRUM_LEN, 2856.0));
    append(spectra, planck_spectrum(SPEC_SPECTRUM_LEN, 4000.0));
    append(spectra, planck_spectrum(SPEC_SPECTRUM_LEN, 6500.0));
    append(spectra, fluorescent_spectrum(SPEC_SPECTRUM_LEN));
    append(spectra, noisy_spectrum(SPEC_SPECTRUM_LEN, seq, 0.2, 1.8));
    append(spectra, noisy_spectrum(SPEC_SPECTRUM_LEN, seq, -0.5, 1.0));  // negative entries
    in["spectra"] = spectra;

    in["lux_coeff"] = {0, 1, 0, 0, 1.5, 0.9, 0.3, -0.2, -1e6, 1, 0, 0};

    Values codes;
    for (int c = 0; c <= 40; ++c) codes.push_back(c);
    codes.push_back(255);
    in["gain_codes"] = codes;

    // Counts: a dark sample, a saturated one, and random ones at random gain codes.
    Values counts(SPEC_CHANNEL_COUNT, 0.0);
    Values gains = {9};
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) counts.push_back(4294967295.0);
    gains.push_back(1);
    for (int c = 2; c < kCounts; ++c) {
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            counts.push_back(std::floor(seq.uniform(50.0, 60000.0)));
        }
        gains.push_back(std::floor(seq.uniform(0.0, 11.0)));
    }
    in["counts"] = counts;
    in["counts_a_gain"] = gains;

    in["channel_config"] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Clear twice (the later position counts) and no NIR (position 0 stands in).
    in["channel_config_alt"] = {3, 0, 1, 9, 2, 4, 5, 9, 6, 7};
    Values scaling, xtalk, white;
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        scaling.push_back(seq.uniform(0.5, 2.0));
        xtalk.push_back(seq.uniform(0.0, 0.3));
        white.push_back(seq.uniform(0.8, 1.25));
    }
    in["spec_value_scaling"] = scaling;
    in["x_talk_nir_clear_to_fx"] = xtalk;
    in["white_balance_data"] = white;

    // A reconstruction matrix shaped like a sensor's inverse: each channel contributes a
    // smooth band around its peak, plus small noise.
    Values matrix;
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            const double weight = i == 9 ? 0.02 : 1.0;
            matrix.push_back(weight * bump(380.0 + k, kChannelPeaks[i], kChannelWidths[i] * 1.6) +
                             seq.uniform(-0.002, 0.002));
        }
    }
    in["calibration_matrix"] = matrix;

    in["timing_registers"] = {0, 0, 29, 599, 179, 499, 255, 65535, 71, 499, 100, 1000};
    in["timing_ms"] = {0, 1, 2, 50, 100, 250, 355, 356, 357, 1000, 5966, 4294967295.0};

    Values masks, mask_cct;
    const double temperatures[] = {2856.0, 4000.0, 6500.0};
    for (double t : temperatures) {
        append(masks, planck_spectrum(SPEC_VISIBLE_LEN, t));
        mask_cct.push_back(t);
    }
    append(masks, fluorescent_spectrum(SPEC_VISIBLE_LEN));
    mask_cct.push_back(4150.0);
    append(masks, noisy_spectrum(SPEC_VISIBLE_LEN, seq, 0.5, 1.5));
    mask_cct.push_back(5500.0);
    in["mask_spectra"] = masks;
    in["mask_cct"] = mask_cct;

    // (start, end) pairs: the system's range, a single point, an empty comparison, the
    // largest admitted ends, and an inner band.
    in["ranges"] = {0, 370, 5, 5, 0, 400, 100, 250, 0, 620};
    // Inputs carry single-precision mantissas: a third the size in the file, and every
    // product and sum of the computations still rounds.
    for (const char* name : {"spectra", "calibration_matrix", "mask_spectra", "spec_value_scaling",
                             "x_talk_nir_clear_to_fx", "white_balance_data"}) {
        for (double& v : in[name]) v = static_cast<double>(static_cast<float>(v));
    }
    return in;
}

// ---- evaluation ----------------------------------------------------------------------------

namespace {

constexpr double kUnwritten = -12345.0;  // marks an output the call left alone

const Values& need(const Table& in, const std::string& name, std::size_t multiple) {
    const auto it = in.find(name);
    if (it == in.end()) throw std::runtime_error("golden input missing: " + name);
    if (multiple == 0 || it->second.size() % multiple != 0) {
        throw std::runtime_error("golden input " + name + " has a wrong length");
    }
    return it->second;
}

std::string key(const char* function, std::size_t a) {
    return std::string(function) + "/" + std::to_string(a);
}
std::string key(const char* function, std::size_t a, std::size_t b) {
    return key(function, a) + "/" + std::to_string(b);
}

// Builds the parameter record that the pipelines read (heap: it is 50 kB).
std::unique_ptr<spec_param_from_xml_t> make_param(const Table& in, const char* map_name) {
    auto param = std::make_unique<spec_param_from_xml_t>();
    std::memset(param.get(), 0, sizeof *param);
    const Values& map = need(in, map_name, SPEC_CHANNEL_COUNT);
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        param->channel_config[i] = static_cast<int32_t>(map[i]);
        param->white_balance_data[i] = need(in, "white_balance_data", SPEC_CHANNEL_COUNT)[i];
        param->spec_value_scaling[i] = need(in, "spec_value_scaling", SPEC_CHANNEL_COUNT)[i];
        param->x_talk_nir_clear_to_fx[i] =
            need(in, "x_talk_nir_clear_to_fx", SPEC_CHANNEL_COUNT)[i];
    }
    const Values& matrix = need(in, "calibration_matrix", SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT);
    std::memcpy(param->calibration_matrix, matrix.data(), sizeof param->calibration_matrix);
    const Values& coeff = need(in, "lux_coeff", 4);
    for (int i = 0; i < 4; ++i) param->lux_corr_coeff[i] = coeff[4 + i];  // the second set
    return param;
}

std::vector<spec_light_source_mask_t> make_masks(const Table& in) {
    const Values& spectra = need(in, "mask_spectra", SPEC_VISIBLE_LEN);
    const Values& cct = need(in, "mask_cct", 1);
    std::vector<spec_light_source_mask_t> masks(cct.size());
    for (std::size_t m = 0; m < masks.size(); ++m) {
        std::memset(&masks[m], 0, sizeof masks[m]);
        std::snprintf(masks[m].type, sizeof masks[m].type, "type-%zu", m);
        std::snprintf(masks[m].name, sizeof masks[m].name, "mask-%zu", m);
        masks[m].cct = cct[m];
        std::memcpy(masks[m].spectrum, &spectra[m * SPEC_VISIBLE_LEN], sizeof masks[m].spectrum);
    }
    return masks;
}

spec_cct_and_lux_input_t make_sample(const Values& counts, std::size_t c) {
    spec_cct_and_lux_input_t sample{};
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        sample.counts[i] = static_cast<uint32_t>(counts[c * SPEC_CHANNEL_COUNT + i]);
    }
    sample.gain = 0xA5A5A5A5u;  // never read: any value must do
    return sample;
}

// Owns the prepared mask data of one InitData call.
struct Prepared {
    double** data = nullptr;
    double* min = nullptr;
    double* max = nullptr;
    uint16_t count = 0;
    ~Prepared() {
        if (data != nullptr) {
            for (uint16_t i = 0; i < count; ++i) std::free(data[i]);
        }
        std::free(data);
        std::free(min);
        std::free(max);
    }
};

void evaluate_colorimetry(const Table& in, Table& out) {
    const Values& xyz = need(in, "xyz", 3);
    for (std::size_t t = 0; t < xyz.size() / 3; ++t) {
        const double X = xyz[3 * t], Y = xyz[3 * t + 1], Z = xyz[3 * t + 2];
        uint8_t valid = 77;
        double cct = kUnwritten, duv = kUnwritten;
        const int32_t r = spec_calc_cct_delta_uv(&valid, &cct, &duv, X, Y, Z);
        out[key("spec_calc_cct_delta_uv", t)] = {double(r), double(valid), cct, duv};
        double u = kUnwritten, v = kUnwritten;
        const int32_t ruv = spec_calc_uv(&u, &v, X, Y, Z);
        out[key("spec_calc_uv", t)] = {double(ruv), u, v};
        out[key("spec_calc_delta_uv", t)] = {spec_calc_delta_uv(X, Y, Z, X * 0.5)};
        out[key("spec_linear_interpolation", t)] = {spec_linear_interpolation(X, Y, Z)};
    }

    const Values& spectra = need(in, "spectra", SPEC_SPECTRUM_LEN);
    const Values& coeff = need(in, "lux_coeff", 4);
    for (std::size_t s = 0; s < spectra.size() / SPEC_SPECTRUM_LEN; ++s) {
        for (std::size_t c = 0; c < coeff.size() / 4; ++c) {
            spec_color_space_values_t v;
            v.X = v.Y = v.Z = v.lux = v.x = v.y = v.u = v.v = v.duv = v.cct = kUnwritten;
            v.valid = 77;
            const int32_t r = spec_calculate_color_space_values(&spectra[s * SPEC_SPECTRUM_LEN],
                                                                &coeff[4 * c], &v);
            out[key("spec_calculate_color_space_values", s, c)] = {
                double(r), v.X, v.Y, v.Z, v.lux, v.x, v.y, v.u, v.v, v.duv, double(v.valid), v.cct};
        }
    }
}

void evaluate_channels(const Table& in, Table& out) {
    Values gains;
    for (double code : need(in, "gain_codes", 1)) {
        gains.push_back(spec_calculate_gain_value(static_cast<uint8_t>(code)));
    }
    out["spec_calculate_gain_value"] = gains;

    const Values& counts = need(in, "counts", SPEC_CHANNEL_COUNT);
    const Values& a_gain = need(in, "counts_a_gain", 1);
    const auto identity = make_param(in, "channel_config");
    const auto alternative = make_param(in, "channel_config_alt");
    for (std::size_t c = 0; c < a_gain.size(); ++c) {
        const spec_cct_and_lux_input_t sample = make_sample(counts, c);
        double values[SPEC_CHANNEL_COUNT];
        const int32_t r = spec_calculate_basic_values(&sample, sample.gain,
                                                      static_cast<uint8_t>(a_gain[c]), values);
        Values basic = {double(r)};
        basic.insert(basic.end(), values, values + SPEC_CHANNEL_COUNT);
        out[key("spec_calculate_basic_values", c)] = basic;

        const spec_param_from_xml_t* maps[] = {identity.get(), alternative.get()};
        for (std::size_t m = 0; m < 2; ++m) {
            double scaled[SPEC_CHANNEL_COUNT];
            std::memcpy(scaled, values, sizeof scaled);
            const int32_t rs = spec_scale_basic_values(maps[m], maps[m]->spec_value_scaling,
                                                       maps[m]->x_talk_nir_clear_to_fx, scaled);
            Values scaled_out = {double(rs)};
            scaled_out.insert(scaled_out.end(), scaled, scaled + SPEC_CHANNEL_COUNT);
            out[key("spec_scale_basic_values", c, m)] = scaled_out;

            // Whole spectra for the first samples only: they are most of the file.
            if (c >= 2) continue;
            Values spectrum(SPEC_SPECTRUM_LEN);
            const int32_t rr = spec_calculate_spectrum(
                maps[m]->calibration_matrix, maps[m]->white_balance_data, scaled, spectrum.data());
            spectrum.insert(spectrum.begin(), double(rr));
            out[key("spec_calculate_spectrum", c, m)] = spectrum;
        }
    }

    const Values& registers = need(in, "timing_registers", 2);
    Values times;
    for (std::size_t i = 0; i < registers.size(); i += 2) {
        times.push_back(spec_calculate_integration_time_ms(
            static_cast<uint8_t>(registers[i]), static_cast<uint16_t>(registers[i + 1])));
    }
    out["spec_calculate_integration_time_ms"] = times;
    Values settings;
    for (double ms : need(in, "timing_ms", 1)) {
        uint8_t atime = 0;
        uint16_t astep = 0;
        spec_calc_atime_astep_from_intTimeMs(static_cast<uint32_t>(ms), &atime, &astep);
        settings.push_back(atime);
        settings.push_back(astep);
    }
    out["spec_calc_atime_astep_from_intTimeMs"] = settings;
}

void evaluate_masks(const Table& in, Table& out) {
    const auto masks = make_masks(in);
    const auto count = static_cast<uint16_t>(masks.size());
    Prepared prepared;
    prepared.count = count;
    const int32_t r = InitData(masks.data(), &prepared.min, &prepared.max, count, &prepared.data);
    if (r != SPEC_OK) throw std::runtime_error("golden masks cannot be prepared");
    Values prep = {double(r)};
    prep.insert(prep.end(), prepared.min, prepared.min + SPEC_VISIBLE_LEN);
    prep.insert(prep.end(), prepared.max, prepared.max + SPEC_VISIBLE_LEN);
    for (uint16_t m = 0; m < count; ++m) {
        prep.insert(prep.end(), prepared.data[m], prepared.data[m] + SPEC_VISIBLE_LEN);
    }
    out["InitData"] = prep;

    const Values& spectra = need(in, "spectra", SPEC_SPECTRUM_LEN);
    const Values& ranges = need(in, "ranges", 2);
    for (std::size_t s = 0; s < spectra.size() / SPEC_SPECTRUM_LEN; ++s) {
        const double* spectrum = &spectra[s * SPEC_SPECTRUM_LEN];
        for (std::size_t q = 0; q < ranges.size() / 2; ++q) {
            const auto start = static_cast<uint16_t>(ranges[2 * q]);
            const auto end = static_cast<uint16_t>(ranges[2 * q + 1]);
            double mean = kUnwritten;
            const int32_t rm = spec_calc_spectrum_mean(spectrum, start, end, &mean);
            out[key("spec_calc_spectrum_mean", s, q)] = {double(rm), mean};
            // Matching works on the mean of the system's range whatever the range tested.
            double range_mean = 0.0;
            spec_calc_spectrum_mean(spectrum, 0, SPEC_MASK_RANGE_END, &range_mean);

            uint16_t best = 777;
            double best_distance = kUnwritten;
            Values distances(count, kUnwritten);
            const int32_t rc =
                SpecCompMasksWithSpectrum(spectrum, count, start, end, &best, &best_distance,
                                          distances.data(), prepared.data, range_mean);
            distances.insert(distances.begin(), {double(rc), double(best), best_distance});
            out[key("SpecCompMasksWithSpectrum", s, q)] = distances;

            double outside = kUnwritten;
            const int32_t ro = SpecCalcOutsideIntegral(spectrum, start, end, &outside, prepared.min,
                                                       prepared.max, range_mean);
            out[key("SpecCalcOutsideIntegral", s, q)] = {double(ro), outside};

            // A mask spectrum holds 401 entries: the distance of the two arrays stops there.
            double delta = kUnwritten;
            const auto delta_end =
                static_cast<uint16_t>(end < SPEC_VISIBLE_LEN ? end : SPEC_VISIBLE_LEN);
            const int32_t rd = SpecCalcSpectrumDelta(start, delta_end, &delta, spectrum,
                                                     masks[s % count].spectrum);
            out[key("SpecCalcSpectrumDelta", s, q)] = {double(rd), delta};
        }
        uint16_t best = 777;
        double similarity = kUnwritten;
        Values distances(count, kUnwritten);
        const int32_t rf = SpecFindMask(spectrum, count, &best, &similarity, distances.data(),
                                        prepared.min, prepared.max, prepared.data);
        distances.insert(distances.begin(), {double(rf), double(best), similarity});
        out[key("SpecFindMask", s)] = distances;
    }
}

int mask_index_of(const char* name) {
    int index = -1;
    return std::sscanf(name, "mask-%d", &index) == 1 ? index : -1;
}

void evaluate_pipelines(const Table& in, Table& out) {
    auto param = make_param(in, "channel_config");
    auto masks = make_masks(in);
    param->masks = masks.data();
    param->mask_count = static_cast<uint32_t>(masks.size());
    const auto count = static_cast<uint16_t>(masks.size());
    Prepared prepared;
    prepared.count = count;
    const Values& counts = need(in, "counts", SPEC_CHANNEL_COUNT);
    const Values& a_gain = need(in, "counts_a_gain", 1);
    for (std::size_t c = 0; c < a_gain.size(); ++c) {
        const spec_cct_and_lux_input_t sample = make_sample(counts, c);
        param->a_gain = static_cast<uint8_t>(a_gain[c]);

        uint8_t valid = 77;
        double cct = kUnwritten, lux = kUnwritten;
        const int32_t r = spec_calculate_cct_ev(
            &sample, param.get(), param->white_balance_data, param->lux_corr_coeff, sample.gain,
            param->a_gain, param->spec_value_scaling, param->x_talk_nir_clear_to_fx,
            param->calibration_matrix, &valid, &cct, &lux);
        out[key("spec_calculate_cct_ev", c)] = {double(r), double(valid), cct, lux};

        // The measurement prepares the mask data itself on its first call.
        spec_cct_and_lux_output_t result{-1.0f, -1.0f, 77};
        const int32_t rm = CalcAS7341CCTAndLux(&sample, &result, param.get(), &prepared.data,
                                               &prepared.min, &prepared.max);
        out[key("CalcAS7341CCTAndLux", c)] = {double(rm), double(result.lux), double(result.cct),
                                              double(result.valid)};

        double x = kUnwritten, y = kUnwritten, duv = kUnwritten, ccct = kUnwritten;
        double weighted = kUnwritten, similarity = kUnwritten;
        uint8_t cvalid = 77;
        char type[SPEC_MASK_TEXT_LEN] = "unwritten";
        char name[SPEC_MASK_TEXT_LEN] = "unwritten";
        const int32_t rf = spec_find_mask_and_calc_cct(
            &sample, param.get(), param->white_balance_data, param->lux_corr_coeff, sample.gain,
            param->a_gain, param->spec_value_scaling, param->x_talk_nir_clear_to_fx, masks.data(),
            count, param->calibration_matrix, &x, &y, &duv, &cvalid, &ccct, &weighted, type, name,
            &similarity, prepared.min, prepared.max, prepared.data);
        out[key("spec_find_mask_and_calc_cct", c)] = {double(rf),
                                                      x,
                                                      y,
                                                      duv,
                                                      double(cvalid),
                                                      ccct,
                                                      weighted,
                                                      similarity,
                                                      double(mask_index_of(name))};
    }
}

// The loader on a file written from the inputs: every number goes through single precision.
void evaluate_loader(const Table& in, Table& out) {
    const auto param = make_param(in, "channel_config_alt");
    const auto masks = make_masks(in);
    static const char* const kNames[] = {"F1", "F2", "F3", "F4",  "F5",
                                         "F6", "F7", "F8", "NIR", "Clear"};
    std::ostringstream xml;
    auto list = [&xml](const double* values, int n) {
        for (int i = 0; i < n; ++i) {
            char text[40];
            std::snprintf(text, sizeof text, "%s%.17g", i == 0 ? "" : ",", values[i]);
            xml << text;
        }
    };
    xml << "<calibration_data><version>0.1</version><a_gain>9</a_gain>"
        << "<flicker_sample_rate>1000</flicker_sample_rate><channel_config>";
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        xml << (i == 0 ? "" : ",") << kNames[param->channel_config[i]];
    }
    xml << "</channel_config><white_balance_data>";
    list(param->white_balance_data, SPEC_CHANNEL_COUNT);
    xml << "</white_balance_data><calibration_matrix>";
    list(param->calibration_matrix, SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT);
    xml << "</calibration_matrix><spec_value_scaling>";
    list(param->spec_value_scaling, SPEC_CHANNEL_COUNT);
    xml << "</spec_value_scaling><x_talk_nir_clear_to_fx>";
    list(param->x_talk_nir_clear_to_fx, SPEC_CHANNEL_COUNT);
    xml << "</x_talk_nir_clear_to_fx><lux_corr_coeff>";
    list(param->lux_corr_coeff, 4);
    xml << "</lux_corr_coeff><light_sources>";
    for (const auto& mask : masks) {
        xml << "<mask><type>" << mask.type << "</type><name>" << mask.name << "</name><cct>";
        list(&mask.cct, 1);
        xml << "</cct><spectrum>";
        list(mask.spectrum, SPEC_VISIBLE_LEN);
        xml << "</spectrum></mask>";
    }
    xml << "</light_sources></calibration_data>\n";

    char path[] = "/tmp/speclight-golden-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("cannot create a temporary calibration file");
    {
        std::ofstream file(path);
        file << xml.str();
    }
    auto loaded = std::make_unique<spec_param_from_xml_t>();
    std::memset(loaded.get(), 0, sizeof *loaded);
    const int32_t r = spec_param_load_from_xml(
        path, loaded->channel_config, loaded->white_balance_data, loaded->calibration_matrix,
        loaded->spec_value_scaling, loaded->x_talk_nir_clear_to_fx, loaded->lux_corr_coeff,
        &loaded->a_gain, &loaded->flicker_sample_rate, &loaded->masks, &loaded->mask_count);
    std::remove(path);
    ::close(fd);

    Values values = {double(r), double(loaded->a_gain), double(loaded->flicker_sample_rate),
                     double(loaded->mask_count)};
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) values.push_back(loaded->channel_config[i]);
    auto add = [&values](const double* v, int n) { values.insert(values.end(), v, v + n); };
    add(loaded->white_balance_data, SPEC_CHANNEL_COUNT);
    // Every 7th matrix entry: the conversion is the same for all of them.
    for (int i = 0; i < SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT; i += 7) {
        values.push_back(loaded->calibration_matrix[i]);
    }
    add(loaded->spec_value_scaling, SPEC_CHANNEL_COUNT);
    add(loaded->x_talk_nir_clear_to_fx, SPEC_CHANNEL_COUNT);
    add(loaded->lux_corr_coeff, 4);
    for (uint32_t m = 0; m < loaded->mask_count; ++m) {
        values.push_back(loaded->masks[m].cct);
        add(loaded->masks[m].spectrum, SPEC_VISIBLE_LEN);
    }
    std::free(loaded->masks);
    out["spec_param_load_from_xml"] = values;
}

}  // namespace

Table evaluate(const Table& inputs) {
    Table out;
    evaluate_colorimetry(inputs, out);
    evaluate_channels(inputs, out);
    evaluate_masks(inputs, out);
    evaluate_pipelines(inputs, out);
    evaluate_loader(inputs, out);
    return out;
}

// ---- text form ------------------------------------------------------------------------------

namespace {

void write_table(std::ostream& out, const char* kind, const Table& table) {
    for (const auto& [name, values] : table) {
        out << kind << ' ' << name << ' ' << values.size() << '\n';
        for (std::size_t i = 0; i < values.size(); ++i) {
            char text[40];
            std::snprintf(text, sizeof text, "%a", values[i]);
            out << text << ((i % 8 == 7 || i + 1 == values.size()) ? '\n' : ' ');
        }
    }
}

}  // namespace

void write(std::ostream& out, const Vectors& vectors) {
    out << "# speclight golden vectors: inputs, and the exact outputs of the exported\n"
           "# functions for them, as C99 hexadecimal doubles. Generated by gen_golden\n"
           "# (tests/golden/generator) on x86-64; do not edit.\n";
    write_table(out, "input", vectors.inputs);
    write_table(out, "output", vectors.outputs);
}

Vectors read(std::istream& in) {
    Vectors vectors;
    std::string line;
    int line_number = 0;
    auto fail = [&line_number](const std::string& why) {
        throw std::runtime_error("golden file line " + std::to_string(line_number) + ": " + why);
    };
    while (std::getline(in, line)) {
        ++line_number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream header(line);
        std::string kind, name;
        std::size_t count = 0;
        if (!(header >> kind >> name >> count) || (kind != "input" && kind != "output")) {
            fail("expected 'input NAME COUNT' or 'output NAME COUNT'");
        }
        Values values;
        values.reserve(count);
        while (values.size() < count) {
            if (!std::getline(in, line)) fail("file ends inside " + name);
            ++line_number;
            std::istringstream items(line);
            std::string item;
            while (items >> item) {
                char* end = nullptr;
                const double value = std::strtod(item.c_str(), &end);
                if (end == item.c_str() || *end != '\0') fail("not a number: " + item);
                values.push_back(value);
            }
        }
        if (values.size() != count) fail(name + " holds more values than its count");
        (kind == "input" ? vectors.inputs : vectors.outputs)[name] = std::move(values);
    }
    return vectors;
}

}  // namespace speclight::golden
