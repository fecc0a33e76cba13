// The bundled CIE illuminant spectra (data/illuminants/*.csv), for end-to-end tests.
#ifndef SPECLIGHT_TESTS_SUPPORT_ILLUMINANT_SPECTRA_H
#define SPECLIGHT_TESTS_SUPPORT_ILLUMINANT_SPECTRA_H

#include <string>
#include <vector>

namespace speclight::test {

// Relative spectral power of the illuminant `name` ("A", "D65", "F2", "LED-B3", …) at
// 380 + k nm for k < length, as the CIE tabulates it; wavelengths the file does not cover
// are 0. Throws std::runtime_error when the file cannot be read.
std::vector<double> illuminant_spectrum(const std::string& name, int length);

}  // namespace speclight::test

#endif  // SPECLIGHT_TESTS_SUPPORT_ILLUMINANT_SPECTRA_H
