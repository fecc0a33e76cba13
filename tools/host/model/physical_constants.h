// The physical constants of the host code, each in one place with its source. Every
// formula of the host tools that needs one of them (Planck's law in model/light_sources,
// the illuminance in model/reference_colorimetry, the named daylight temperatures) reads
// it from here.
#ifndef SPECLIGHT_HOST_PHYSICAL_CONSTANTS_H
#define SPECLIGHT_HOST_PHYSICAL_CONSTANTS_H

namespace speclight::host {

// The radiation constants of Planck's law, from the exact values of h, c and k in the SI
// since 2019 (CODATA 2018), rounded to 10 significant digits:
//   c1  = 2π h c²  = 3.741771852e-16 W·m²      (first radiation constant)
//   c1L = 2 h c²   = 1.191042972e-16 W·m²/sr   (the same for spectral radiance)
//   c2  = h c / k  = 1.438776877e-2  m·K       (second radiation constant)
// The international temperature scale ITS-90 and CIE 015 round c2 to 1.4388e-2, and the
// library's isotemperature tables were computed with that rounding; the two differ by
// 1.6e-5 relative (0.1 K at 6500 K), far below what a reconstructed spectrum resolves.
constexpr double kFirstRadiationConstant = 3.741771852e-16;
constexpr double kFirstRadiationConstantRadiance = 1.191042972e-16;
constexpr double kSecondRadiationConstant = 1.438776877e-2;

// The maximum luminous efficacy of photopic vision, lm/W (CIE; the SI's definition of the
// candela at 540 THz gives 683 lm/W at 555 nm): lux = K_m × Σ V(λ) E(λ) Δλ.
constexpr double kMaxLuminousEfficacy = 683.0;

// The CIE's D illuminants were defined when c2 was taken as 1.4380e-2; with the value of
// 1.4388e-2 adopted in 1968 their correlated colour temperatures moved by this factor:
// D65 is 6500 K × 1.4388 / 1.4380 = 6503.6 K (CIE 015). A fixed part of those
// illuminants' definition, not a use of the present c2.
constexpr double kDaylightTemperatureRevision = 1.4388 / 1.4380;

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_PHYSICAL_CONSTANTS_H
