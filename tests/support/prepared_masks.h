// Light-source masks built in memory, and the prepared mask data that InitData hands out,
// for tests of mask matching, the classification pipeline and the measurement entry point.
#ifndef SPECLIGHT_TESTS_SUPPORT_PREPARED_MASKS_H
#define SPECLIGHT_TESTS_SUPPORT_PREPARED_MASKS_H

#include <cstdint>
#include <string>
#include <vector>

#include "speclight.h"

namespace speclight::test {

// A mask with the given texts and colour temperature; `spectrum` holds SPEC_VISIBLE_LEN
// values (380..780 nm).
spec_light_source_mask_t make_mask(const std::string& type, const std::string& name, double cct,
                                   const std::vector<double>& spectrum);

// The service's three mask-data variables. Whatever they hold when the owner goes (from
// prepare() or from a library call that filled them) is released with free(), block by
// block, as the service does; `count` must then say how many per-mask arrays there are.
struct PreparedMasks {
    double** data = nullptr;
    double* min = nullptr;
    double* max = nullptr;
    uint16_t count = 0;

    PreparedMasks() = default;
    PreparedMasks(const PreparedMasks&) = delete;
    PreparedMasks& operator=(const PreparedMasks&) = delete;
    ~PreparedMasks() { release(); }

    // InitData over `masks`; returns its result.
    int32_t prepare(const std::vector<spec_light_source_mask_t>& masks);
    void release();

    // A preparation leaves the three variables all set or, when it fails, all null.
    bool all_null() const { return data == nullptr && min == nullptr && max == nullptr; }
    bool all_set() const { return data != nullptr && min != nullptr && max != nullptr; }
};

// A smooth test spectrum: Planck's law at `temp_k`, scaled to 1 at 560 nm, at 380 + k nm
// for k < length.
std::vector<double> planck_spectrum(double temp_k, int length);

}  // namespace speclight::test

#endif  // SPECLIGHT_TESTS_SUPPORT_PREPARED_MASKS_H
