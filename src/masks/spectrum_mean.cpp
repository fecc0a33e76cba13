/*
 * Averages a spectrum over an inclusive index range, refusing bad arguments before any write; a
 * zero or negative mean is still stored, but reported as a data error.
 */
#include "masks/mask_math.h"
#include "speclight.h"

extern "C" int32_t spec_calc_spectrum_mean(const double* spectrum, uint16_t start_index,
                                           uint16_t end_index, double* spectrum_mean) {
    if (spectrum == nullptr) return SPEC_ERR_PARAM;
    if (end_index < start_index) return SPEC_ERR_PARAM;
    if (end_index > speclight::masks::kLastSpectrumIndex) return SPEC_ERR_PARAM;
    if (spectrum_mean == nullptr) return SPEC_ERR_PARAM;

    double sum = 0.0;
    for (int j = start_index; j <= end_index; ++j) sum += spectrum[j];
    // Both ends count: 0 to 370 divides by 371. With end_index >= start_index the divisor is at
    // least 1.
    const double mean = sum / static_cast<double>(end_index - start_index + 1);
    *spectrum_mean = mean;
    // A NaN mean does not compare as <= 0 and is handed back as a success.
    return mean <= 0.0 ? SPEC_ERR_DATA : SPEC_OK;
}
