// The 621-point spectrum as a weighted sum of the ten corrected channel values.
#include "speclight.h"

extern "C" int32_t spec_calculate_spectrum(const double* calibration_matrix,
                                           const double* white_balance_data,
                                           const double* channel_values, double* spectrum) {
    if (calibration_matrix == nullptr || white_balance_data == nullptr ||
        channel_values == nullptr || spectrum == nullptr) {
        return SPEC_ERR_PARAM;
    }
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        const double* row = calibration_matrix + k * SPEC_CHANNEL_COUNT;
        double sum = 0.0;
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            sum += (row[i] * channel_values[i]) * white_balance_data[i];
        }
        spectrum[k] = sum;
    }
    return SPEC_OK;
}
