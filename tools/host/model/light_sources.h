// Reference lights on the 380..1000 nm grid: Planckian radiators, CIE daylight, and
// tabulated spectra, named by a short source text ("planck:2700", "daylight:D65",
// "file:../illuminants/F3.csv").
#ifndef SPECLIGHT_HOST_LIGHT_SOURCES_H
#define SPECLIGHT_HOST_LIGHT_SOURCES_H

#include <string>
#include <vector>

#include "io/spectrum_file.h"

namespace speclight::host {

// Planck's law, the one of the host code: the spectral radiance of a black body at
// `temp_k`, in W·sr⁻¹·m⁻² per metre of wavelength,
//   L(λ, T) = c1L / (λ⁵ (exp(c2 / (λ T)) − 1))
// with the constants of model/physical_constants.h (exp − 1 taken as expm1).
double planck_radiance(double wavelength_m, double temp_k);

// Relative spectral radiance of a Planckian radiator at `temp_k`, 1 at 560 nm.
Spectrum planck_spectrum(double temp_k);

// The CIE daylight components S0, S1, S2 at 10 nm steps (CIE 015), as in
// data/cie_daylight_components_10nm.csv.
struct DaylightComponents {
    std::vector<int> nm;
    std::vector<double> s0, s1, s2;
};
DaylightComponents load_daylight_components(const std::string& path);
const DaylightComponents& bundled_daylight_components();  // read once from the data folder

// CIE daylight of correlated colour temperature `cct_k` (4000..25000 K), 100 at 560 nm:
// chromaticity x_D, y_D from the CIE formula, weights M1, M2 rounded to three decimals
// (as for the CIE's tabulated D illuminants), S0 + M1 S1 + M2 S2 linearly interpolated
// from 10 nm to 1 nm. The components end at 830 nm; from 831 nm on the spectrum goes on
// as a Planckian radiator of the same temperature, scaled to the mean of the daylight
// values over 791..830 nm (the basis carries the atmosphere's absorption bands there, a
// single point would not do).
Spectrum daylight_spectrum(double cct_k, const DaylightComponents& components);

// The temperature of a named D illuminant: D50 -> 5000 K × kDaylightTemperatureRevision
// (the CIE's adjustment for the c2 of 1968, model/physical_constants.h), or 0 when `name` is not of
// the form D<2 digits>.
double named_daylight_cct(const std::string& name);

// The relative spectrum that a source text names:
//   planck:T        Planckian radiator at T kelvin (1000..100000)
//   daylight:T      CIE daylight at T kelvin (4000..25000), or daylight:D50, D55, D65, D75
//   file:PATH       a spectrum file (read_spectrum_file), PATH relative to `base_dir`;
//                   zero where the file ends (CIE fluorescent and LED tables stop at 780 nm,
//                   and those lamps emit little beyond it; light_spectrum_for_counts
//                   refuses a file cut short while bright)
// Throws ToolError naming `source` when it cannot be understood or read.
Spectrum light_spectrum(const std::string& source, const std::string& base_dir);
// The same for a light whose counts are to be modelled (simulated readings, a trim's
// reference): a file: spectrum cut short of 1000 nm while still bright is refused
// (require_full_range), where its truth colorimetry (380..780 nm) would not be hurt.
Spectrum light_spectrum_for_counts(const std::string& source, const std::string& base_dir);

// The file a file: source reads (resolved against `base_dir`); empty for the other kinds.
std::string source_file(const std::string& source, const std::string& base_dir);

// The same source for a file in another folder: a relative file: path re-expressed
// relative to `to_dir` (it names the same file when read from there); other sources, and
// absolute paths, as they are. The folders need not exist; symbolic links are not followed.
std::string source_relative_to(const std::string& source, const std::string& from_dir,
                               const std::string& to_dir);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_LIGHT_SOURCES_H
