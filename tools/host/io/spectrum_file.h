// Spectra on the library's grid: 621 values, 380..1000 nm at 1 nm (index 0 = 380 nm), in
// W/m²/nm when they are absolute. Reading and writing spectrum files (the
// illuminance of a spectrum is model/reference_colorimetry.h's).
#ifndef SPECLIGHT_HOST_SPECTRUM_H
#define SPECLIGHT_HOST_SPECTRUM_H

#include <array>
#include <string>

#include "speclight.h"

namespace speclight::host {

constexpr int kFirstNm = 380;
constexpr int kLastNm = 1000;
constexpr int kLastVisibleNm = 780;

using Spectrum = std::array<double, SPEC_SPECTRUM_LEN>;

struct SpectrumFile {
    Spectrum values{};  // zero where the file has no value
    int first_nm = 0;   // first and last wavelength the file gives
    int last_nm = 0;
};

// Reads a spectrum file: a CSV of wavelength (nm) and value, with or without a header
// row, one row for every nanometre. Wavelengths must be whole numbers that rise by exactly
// 1 nm from row to row and cover at least 380..780 nm; values outside 380..1000 nm are
// ignored, and wavelengths the file does not reach (beyond 780 nm) count as 0. Throws
// ToolError naming the file, line and field of the first fault.
SpectrumFile read_spectrum_file(const std::string& path);

// Writes "wavelength_nm,value", 380..1000 nm, 9 significant digits.
void write_spectrum_file(const std::string& path, const Spectrum& spectrum);
// The text write_spectrum_file writes.
std::string spectrum_file_text(const Spectrum& spectrum);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_SPECTRUM_H
