// The published tables in data/, read at test time, and the Planckian locus computed from
// them: the independent side of the colorimetry tests.
#ifndef SPECLIGHT_TESTS_COLORIMETRY_REFERENCE_DATA_H
#define SPECLIGHT_TESTS_COLORIMETRY_REFERENCE_DATA_H

#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace speclight::test {

// Correctly rounded and independent of the process locale, like the generator's parser.
inline double parse_double(const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) throw std::runtime_error("not a number: " + text);
    return value;
}

// Splits one CSV line; quoted fields may hold commas.
inline std::vector<std::string> split_csv_line(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The data rows (header dropped) of data/<name>, as text fields.
inline std::vector<std::vector<std::string>> read_data_csv(const std::string& name) {
    const std::string path = std::string(SPECLIGHT_SOURCE_DIR) + "/data/" + name;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        if (!line.empty()) rows.push_back(split_csv_line(line));
    }
    return rows;
}

struct CmfRow {
    int nm;
    double bar[3];  // x̄, ȳ, z̄
};

inline std::vector<CmfRow> read_cmf(const std::string& name) {
    std::vector<CmfRow> cmf;
    for (const auto& r : read_data_csv(name)) {
        cmf.push_back({std::stoi(r.at(0)),
                       {parse_double(r.at(1)), parse_double(r.at(2)), parse_double(r.at(3))}});
    }
    return cmf;
}

// Relative spectral power of data/illuminants/<name>.csv at 380..780 nm, index 0 at
// 380 nm, padded with zeros to the 621 entries of a reconstructed spectrum.
inline std::vector<double> read_illuminant_380_780(const std::string& name) {
    std::vector<double> spectrum(621, 0.0);
    int filled = 0;
    for (const auto& r : read_data_csv("illuminants/" + name + ".csv")) {
        const int nm = std::stoi(r.at(0));
        if (nm < 380 || nm > 780) continue;
        spectrum.at(nm - 380) = parse_double(r.at(1));
        ++filled;
    }
    if (filled != 401) throw std::runtime_error(name + " does not cover 380..780 nm");
    return spectrum;
}

struct LocusPoint {
    double u;  // CIE 1960 UCS
    double v;
    double slope;  // dv/du of the isotemperature line (the normal to the locus)
};

// The Planckian radiator at reciprocal temperature m (1/K) seen through `cmf`: plain sums
// in increasing wavelength, c2 = 1.4388e-2 m K, derivatives taken analytically in m. At
// m = 0 the limit shape lambda^-4 (derivative -c2 lambda^-5 / 2, same scale) is used.
inline LocusPoint planck_locus(const std::vector<CmfRow>& cmf, double m) {
    constexpr double c2 = 1.4388e-2;
    double s[3] = {0, 0, 0};
    double ds[3] = {0, 0, 0};
    for (const CmfRow& row : cmf) {
        const double lam = row.nm * 1e-9;
        double p;
        double dp;
        if (m == 0.0) {
            p = std::pow(lam, -4);
            dp = -c2 * std::pow(lam, -5) / 2;
        } else {
            const double x = c2 * m / lam;
            const double em1 = std::expm1(x);
            p = std::pow(lam, -5) / em1;
            dp = -std::pow(lam, -5) * (c2 / lam) * std::exp(x) / (em1 * em1);
        }
        for (int i = 0; i < 3; ++i) {
            s[i] += row.bar[i] * p;
            ds[i] += row.bar[i] * dp;
        }
    }
    const double den = s[0] + 15 * s[1] + 3 * s[2];
    const double dden = ds[0] + 15 * ds[1] + 3 * ds[2];
    const double du = 4 * (ds[0] * den - s[0] * dden) / (den * den);
    const double dv = 6 * (ds[1] * den - s[1] * dden) / (den * den);
    return {4 * s[0] / den, 6 * s[1] / den, -du / dv};
}

}  // namespace speclight::test

#endif  // SPECLIGHT_TESTS_COLORIMETRY_REFERENCE_DATA_H
