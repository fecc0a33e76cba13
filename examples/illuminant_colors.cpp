// Colour values of three CIE illuminants — incandescent A, daylight D65 and the
// three-band fluorescent F11 — computed by the library from their published spectra.
//
//   illuminant_colors [data_dir]
//
// data_dir holds illuminants/<name>.csv (columns wavelength_nm,value); by default the
// data/ folder of the source tree. Only 380..780 nm is used, the range of the library's
// colour-matching table. CCTs come out one mired below the published ones (A about
// 2856 K, D65 about 6504 K, F11 4000 K): the library adds 1e-6 to the reciprocal
// temperature before inverting it.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "speclight.h"

namespace {

// Relative spectral power at 380..780 nm into entries 0..400 of a 621-entry spectrum, as
// the reconstruction would hand it over. False when the file is unreadable or incomplete.
bool read_spectrum(const std::string& path, std::vector<double>& spectrum) {
    std::ifstream in(path);
    if (!in) return false;
    spectrum.assign(SPEC_SPECTRUM_LEN, 0.0);
    std::string line;
    std::getline(in, line);  // header
    int filled = 0;
    while (std::getline(in, line)) {
        const char* begin = line.data();
        const char* end = begin + line.size();
        int nm = 0;
        auto [comma, ec] = std::from_chars(begin, end, nm);
        if (ec != std::errc() || comma == end || *comma != ',') return false;
        double value = 0.0;
        if (std::from_chars(comma + 1, end, value).ec != std::errc()) return false;
        if (nm >= 380 && nm <= 780) {
            spectrum[nm - 380] = value;
            ++filled;
        }
    }
    return filled == SPEC_VISIBLE_LEN;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string data_dir = argc > 1 ? argv[1] : SPECLIGHT_DATA_DIR;
    // Illuminance as 683 x Y: no sensor-specific correction.
    const double lux_corr_coeff[4] = {0.0, 1.0, 0.0, 0.0};

    std::printf("%-4s %10s %10s %10s %8s %8s %8s %8s %9s %9s %s\n", "", "X", "Y", "Z", "x", "y",
                "u'", "v'", "CCT (K)", "Duv", "valid");
    int failures = 0;
    for (const char* name : {"A", "D65", "F11"}) {
        const std::string path = data_dir + "/illuminants/" + name + ".csv";
        std::vector<double> spectrum;
        if (!read_spectrum(path, spectrum)) {
            std::fprintf(stderr, "cannot read 380..780 nm from %s\n", path.c_str());
            ++failures;
            continue;
        }
        spec_color_space_values_t v{};
        const int32_t rc = spec_calculate_color_space_values(spectrum.data(), lux_corr_coeff, &v);
        if (rc != SPEC_OK) {
            std::fprintf(stderr, "%s: spec_calculate_color_space_values returned %d\n", name,
                         static_cast<int>(rc));
            ++failures;
            continue;
        }
        std::printf("%-4s %10.3f %10.3f %10.3f %8.5f %8.5f %8.5f %8.5f %9.2f %9.6f %d\n", name, v.X,
                    v.Y, v.Z, v.x, v.y, v.u, v.v, v.cct, v.duv, v.valid);
    }
    return failures == 0 ? 0 : 1;
}
