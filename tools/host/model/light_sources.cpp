/*
 * Builds a light's spectrum from a short source text: a Planck radiator, a CIE daylight phase or a
 * spectrum file. source_spectrum splits the text at the colon and picks the builder; the two
 * public light_spectrum functions differ in one flag, which matters for files alone. Daylight is
 * computed from a table of components that is loaded on first use, and it borrows the Planck curve
 * where that table ends. The spectra are relative or as the file gives them, so callers scale them
 * to an illuminance afterwards. The last two functions deal with the paths inside file: sources
 * and read no spectrum.
 */
#include "model/light_sources.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>

#include "common/data_paths.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/csv_table.h"
#include "model/physical_constants.h"

namespace speclight::host {
namespace {

double planck_at_nm(double nm, double temp_k) {
    return planck_radiance(nm * 1e-9, temp_k);
}

double round3(double value) {
    return std::round(value * 1000.0) / 1000.0;
}

}  // namespace

double planck_radiance(double wavelength_m, double temp_k) {
    const double m = wavelength_m;
    // expm1 keeps its precision when the exponent is small, at long wavelengths and high
    // temperatures, where exp(x) - 1 would lose digits.
    return kFirstRadiationConstantRadiance /
           (m * m * m * m * m * std::expm1(kSecondRadiationConstant / (m * temp_k)));
}

// Dividing by the radiance at 560 nm makes the value at index 180 equal to 1, so spectra of
// different temperatures have comparable sizes.
Spectrum planck_spectrum(double temp_k) {
    const double at_560 = planck_at_nm(560.0, temp_k);
    Spectrum spectrum{};
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        spectrum[k] = planck_at_nm(kFirstNm + k, temp_k) / at_560;
    }
    return spectrum;
}

DaylightComponents load_daylight_components(const std::string& path) {
    const CsvTable table = CsvTable::read(path);
    const std::size_t nm_col = table.column("wavelength_nm");
    const std::size_t s0_col = table.column("S0");
    const std::size_t s1_col = table.column("S1");
    const std::size_t s2_col = table.column("S2");
    DaylightComponents components;
    for (const CsvRow& row : table.rows()) {
        const int nm = static_cast<int>(table.integer(row, nm_col, 0, 10000));
        // daylight_spectrum finds a table row by arithmetic instead of by searching, so a missing,
        // repeated or unsorted row would silently shift all later values.
        if (!components.nm.empty() && nm != components.nm.back() + 10) {
            throw ToolError(table.where(row, nm_col) +
                            ": the daylight components must rise "
                            "in steps of 10 nm");
        }
        components.nm.push_back(nm);
        components.s0.push_back(table.number(row, s0_col));
        components.s1.push_back(table.number(row, s1_col));
        components.s2.push_back(table.number(row, s2_col));
    }
    // The empty test comes first because front() and back() are undefined on an empty vector. The
    // coverage check is what lets daylight_spectrum index the table from 380 nm without tests of
    // its own.
    if (components.nm.empty() || components.nm.front() > kFirstNm ||
        components.nm.back() < kLastVisibleNm + 10) {
        throw ToolError(path + ": the daylight components must cover 380..790 nm");
    }
    return components;
}

const DaylightComponents& bundled_daylight_components() {
    // A local static is initialised once, even with several threads, and the reference stays valid
    // until the program ends. If loading throws, the next call tries again.
    static const DaylightComponents components =
        load_daylight_components(data_file("cie_daylight_components_10nm.csv"));
    return components;
}

Spectrum daylight_spectrum(double cct_k, const DaylightComponents& components) {
    // CIE 015: chromaticity of daylight of correlated colour temperature T.
    const double t = cct_k;
    // The two polynomials meet at 7000 K. For 6504 K the first one gives x of about 0.3127, and
    // the next line makes y about 0.3291 from it.
    const double x = t <= 7000.0
                         ? -4.6070e9 / (t * t * t) + 2.9678e6 / (t * t) + 0.09911e3 / t + 0.244063
                         : -2.0064e9 / (t * t * t) + 1.9018e6 / (t * t) + 0.24748e3 / t + 0.237040;
    const double y = -3.000 * x * x + 2.870 * x - 0.275;
    const double denominator = 0.0241 + 0.2562 * x - 0.7341 * y;
    // The CIE method rounds both factors to three decimals before they are applied; leaving them
    // unrounded would give values slightly off the tabulated illuminants.
    const double m1 = round3((-1.3515 - 1.7703 * x + 5.9114 * y) / denominator);
    const double m2 = round3((0.0300 - 31.4424 * x + 30.0717 * y) / denominator);

    const int first_nm = components.nm.front();
    const int last_nm = components.nm.back();
    auto basis_at = [&](int nm) {
        // With a table that starts at 300 nm, 387 nm gives index 8 and rest 7, so the result is
        // 0.3 of the 380 nm value plus 0.7 of the 390 nm value.
        const int index = (nm - first_nm) / 10;
        const int rest = (nm - first_nm) % 10;
        const auto value = [&](int i) {
            return components.s0[i] + m1 * components.s1[i] + m2 * components.s2[i];
        };
        // A wavelength that is in the table returns here, so the last row is never blended with a
        // row beyond the end.
        if (rest == 0) return value(index);
        const double f = rest / 10.0;
        return value(index) * (1.0 - f) + value(index + 1) * f;
    };

    Spectrum spectrum{};
    // The first wavelength without table data. A table ending at 830 nm gives 831; one that
    // reaches 1000 nm gives 1001, and no tail is added.
    const int tail_from_nm = std::min(last_nm, kLastNm) + 1;
    for (int nm = kFirstNm; nm < tail_from_nm; ++nm) spectrum[nm - kFirstNm] = basis_at(nm);
    if (tail_from_nm <= kLastNm) {
        double daylight_sum = 0.0;
        double planck_sum = 0.0;
        // The Planck curve of the same temperature is fitted to the last 40 nm of daylight,
        // 791..830 nm for a table ending at 830. Sums over a window keep the dips of the daylight
        // curve near its end from setting the level of the whole tail. Since the table reaches at
        // least 790 nm, the window starts at 751 nm or later, inside the grid.
        for (int nm = tail_from_nm - 40; nm < tail_from_nm; ++nm) {
            daylight_sum += spectrum[nm - kFirstNm];
            planck_sum += planck_at_nm(nm, cct_k);
        }
        const double scale = daylight_sum / planck_sum;
        for (int nm = tail_from_nm; nm <= kLastNm; ++nm) {
            spectrum[nm - kFirstNm] = planck_at_nm(nm, cct_k) * scale;
        }
    }
    return spectrum;
}

// Accepts a capital D and exactly two digits, and returns 0 for other text, which the caller takes
// as "not a name". "D65" gives (6 * 10 + 5) * 100 = 6500 K, which the revision factor then
// corrects.
double named_daylight_cct(const std::string& name) {
    if (name.size() != 3 || name[0] != 'D' || !std::isdigit(static_cast<unsigned char>(name[1])) ||
        !std::isdigit(static_cast<unsigned char>(name[2]))) {
        return 0.0;
    }
    const double nominal = ((name[1] - '0') * 10 + (name[2] - '0')) * 100.0;
    return nominal * kDaylightTemperatureRevision;
}

namespace {

Spectrum source_spectrum(const std::string& source, const std::string& base_dir, bool for_counts) {
    // The split is at the first colon, so a file path may contain colons itself. Text without a
    // colon is a kind with an empty argument, and "planck" alone gets the message about its
    // temperature.
    const std::size_t colon = source.find(':');
    const std::string kind = colon == std::string::npos ? source : source.substr(0, colon);
    const std::string argument = colon == std::string::npos ? "" : trim(source.substr(colon + 1));
    if (kind == "planck") {
        const auto temp_k = parse_double(argument);
        if (!temp_k || *temp_k < 1000.0 || *temp_k > 100000.0) {
            throw ToolError("light '" + source +
                            "': planck: needs a temperature of 1000..100000 K");
        }
        return planck_spectrum(*temp_k);
    }
    if (kind == "daylight") {
        double cct_k = named_daylight_cct(argument);
        if (cct_k == 0.0) {
            const auto value = parse_double(argument);
            // Text that is not a number becomes 0, which the range test below refuses, so a bad
            // name and a bad temperature share one message.
            cct_k = value ? *value : 0.0;
        }
        if (cct_k < 4000.0 || cct_k > 25000.0) {
            throw ToolError("light '" + source +
                            "': daylight: needs a temperature of 4000..25000 K or a name "
                            "such as D65");
        }
        return daylight_spectrum(cct_k, bundled_daylight_components());
    }
    if (kind == "file") {
        if (argument.empty()) throw ToolError("light '" + source + "': file: needs a path");
        const std::string path = resolve_path(base_dir, argument);
        const SpectrumFile file = read_spectrum_file(path);
        // Needs the file's last_nm, so it must come before the result is reduced to bare values,
        // where a missing tail looks like true zeros.
        if (for_counts) require_full_range(file, path);
        return file.values;
    }
    throw ToolError("light '" + source +
                    "': unknown kind; use planck:T, daylight:T, daylight:D65 or file:PATH");
}

}  // namespace

Spectrum light_spectrum(const std::string& source, const std::string& base_dir) {
    return source_spectrum(source, base_dir, false);
}

Spectrum light_spectrum_for_counts(const std::string& source, const std::string& base_dir) {
    return source_spectrum(source, base_dir, true);
}

namespace {

const std::string kFilePrefix = "file:";

// The path of a file: source as written (trimmed; may be empty), or nothing for the other
// kinds.
std::optional<std::string> file_argument(const std::string& source) {
    if (source.compare(0, kFilePrefix.size(), kFilePrefix) != 0) return std::nullopt;
    return trim(source.substr(kFilePrefix.size()));
}

}  // namespace

// Gives an empty string for computed lights, which stand on no file of their own, and for a file:
// source without a path.
std::string source_file(const std::string& source, const std::string& base_dir) {
    const std::optional<std::string> path = file_argument(source);
    return !path || path->empty() ? "" : resolve_path(base_dir, *path);
}

// Rewrites a relative file: source so that it still leads to the same file from another folder.
// With `from_dir` /a/lists and `to_dir` /a/out, "file:led.csv" becomes "file:../lists/led.csv".
// Other kinds, empty paths and absolute paths come back unchanged.
std::string source_relative_to(const std::string& source, const std::string& from_dir,
                               const std::string& to_dir) {
    namespace fs = std::filesystem;
    const std::optional<std::string> argument = file_argument(source);
    if (!argument || argument->empty() || argument->front() == '/') return source;
    const std::string& path = *argument;
    // Links followed on both sides: "out/../x" means the parent of where a linked `out`
    // leads, which is where a reader of the written file will look.
    std::error_code error;
    // weakly_canonical accepts a path whose last parts do not exist yet, such as an output folder
    // still to be created. If it fails, the path is tidied as text alone, without following links.
    fs::path file = fs::weakly_canonical(fs::absolute(from_dir) / path, error);
    if (error) file = (fs::absolute(from_dir) / path).lexically_normal();
    fs::path to = fs::weakly_canonical(fs::absolute(to_dir), error);
    if (error) to = fs::absolute(to_dir).lexically_normal();
    const fs::path relative = file.lexically_relative(to);
    // lexically_relative gives an empty path when no relative route exists, and the absolute path
    // is written instead.
    return kFilePrefix + (relative.empty() ? file.string() : relative.string());
}

}  // namespace speclight::host
