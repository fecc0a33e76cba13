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

// Counts are modelled over 380..1000 nm, where the sensor's Clear and NIR channels and the
// visible filters' near-infrared leaks still see light. A file that ends earlier counts 0
// beyond its end: right for a light that is dark there (a fluorescent lamp, an LED, whose
// last values are a few per cent of the peak), wrong for a light cut short (a lamp measured
// with an instrument that stops at 780 nm), whose modelled counts would then miss what the
// sensor reads. A share of the peak at the last value at or above this marks it cut short.
constexpr double kCutShortShareOfPeak = 0.10;
// Throws ToolError "PATH: the spectrum ends at N nm at P % of its peak; ..." for a file cut
// short (above); a file that reaches 1000 nm, or fades out before it ends, passes.
void require_full_range(const SpectrumFile& file, const std::string& path);

// Writes "wavelength_nm,value", 380..1000 nm, 9 significant digits.
void write_spectrum_file(const std::string& path, const Spectrum& spectrum);
// The text write_spectrum_file writes.
std::string spectrum_file_text(const Spectrum& spectrum);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_SPECTRUM_H
