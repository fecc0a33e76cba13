// Turning the calibration's reference spectra into the mean-normalised forms that
// matching compares against: the envelope band and each mask's first difference.
#include <cstdlib>
#include <cstring>

#include "masks/mask_math.h"
#include "platform/platform.h"
#include "speclight.h"

using speclight::masks::normalised_difference;
using speclight::masks::normalised_value;
namespace platform = speclight::platform;

namespace {

constexpr int kRangeEnd = SPEC_MASK_RANGE_END;  // envelopes 0..370, differences 0..369

// Entries beyond the comparison range are never read by the library's own callers; they
// are zeroed so that no caller ever meets uninitialised memory there.
void clear_tail(double* array, int first_unwritten) {
    std::memset(array + first_unwritten, 0,
                sizeof(double) * static_cast<std::size_t>(SPEC_VISIBLE_LEN - first_unwritten));
}

struct Allocation {
    double* min = nullptr;
    double* max = nullptr;
    double** data = nullptr;
    int arrays = 0;  // difference arrays allocated so far

    // Releases whatever was allocated. The message tells the log reader that there was no
    // per-mask data to release (the pointer array itself was never obtained).
    void release() {
        std::free(min);
        std::free(max);
        if (data == nullptr) {
            platform::log_print(platform::kLogError, "normalizedMaskData is already empty.\n");
        } else {
            for (int i = 0; i < arrays; ++i) std::free(data[i]);
            std::free(data);
        }
        *this = Allocation{};
    }
};

}  // namespace

extern "C" int32_t SpecParamInitMaskdata(const spec_light_source_mask_t* masks, uint16_t mask_count,
                                         double* normalizedMaskMin, double* normalizedMaskMax,
                                         double* const* normalizedMaskData) {
    if (masks == nullptr || mask_count == 0 || normalizedMaskData == nullptr) {
        return SPEC_ERR_PARAM;
    }

    auto* means = static_cast<double*>(platform::heap_malloc(sizeof(double) * mask_count));
    if (means == nullptr) return SPEC_ERR_FAIL;

    // Every mean first: a mask that cannot be normalised fails the whole preparation
    // before any output is written, so no partial envelope is ever produced.
    for (int i = 0; i < mask_count; ++i) {
        const int32_t result = spec_calc_spectrum_mean(masks[i].spectrum, 0, kRangeEnd, &means[i]);
        if (result != SPEC_OK) {
            std::free(means);
            return result;
        }
    }

    // No caller of the library passes these null, but a null one would be written through.
    // They are refused after the preparation's own failures, so a mask that cannot be
    // normalised is reported as such whatever else is missing.
    bool missing = normalizedMaskMin == nullptr || normalizedMaskMax == nullptr;
    for (int i = 0; i < mask_count && !missing; ++i) missing = normalizedMaskData[i] == nullptr;
    if (missing) {
        std::free(means);
        return SPEC_ERR_PARAM;
    }

    for (int i = 0; i < mask_count; ++i) {
        const double* spectrum = masks[i].spectrum;
        double* differences = normalizedMaskData[i];
        for (int j = 0; j <= kRangeEnd; ++j) {
            const double g = normalised_value(spectrum, j, means[i]);
            if (i == 0) {
                normalizedMaskMin[j] = g;
                normalizedMaskMax[j] = g;
            } else {
                if (g < normalizedMaskMin[j]) normalizedMaskMin[j] = g;
                if (g > normalizedMaskMax[j]) normalizedMaskMax[j] = g;
            }
            if (j < kRangeEnd) differences[j] = normalised_difference(spectrum, j, means[i]);
        }
        clear_tail(differences, kRangeEnd);
    }
    clear_tail(normalizedMaskMin, kRangeEnd + 1);
    clear_tail(normalizedMaskMax, kRangeEnd + 1);

    std::free(means);
    return SPEC_OK;
}

extern "C" int32_t InitData(const spec_light_source_mask_t* masks, double** normalizedMaskMin,
                            double** normalizedMaskMax, uint16_t mask_count,
                            double*** normalizedMaskData) {
    if (mask_count == 0) return SPEC_ERR_FAIL;
    // The callers pass the addresses of their own variables. A null one is never written
    // through; it is refused only where the preparation would otherwise succeed, so every
    // failure of the preparation itself keeps its own code and message.
    const bool addresses_given = normalizedMaskMin != nullptr && normalizedMaskMax != nullptr &&
                                 normalizedMaskData != nullptr;

    constexpr std::size_t kArrayBytes = sizeof(double) * SPEC_VISIBLE_LEN;
    Allocation a;
    bool complete = false;
    a.min = static_cast<double*>(platform::heap_malloc(kArrayBytes));
    if (a.min != nullptr) a.max = static_cast<double*>(platform::heap_malloc(kArrayBytes));
    if (a.max != nullptr) {
        a.data = static_cast<double**>(platform::heap_malloc(sizeof(double*) * mask_count));
    }
    if (a.data != nullptr) {
        while (a.arrays < mask_count) {
            auto* array = static_cast<double*>(platform::heap_malloc(kArrayBytes));
            if (array == nullptr) break;
            a.data[a.arrays++] = array;
        }
        complete = a.arrays == mask_count;
    }

    int32_t result = SPEC_ERR_FAIL;
    if (complete) {
        const int32_t prepared = SpecParamInitMaskdata(masks, mask_count, a.min, a.max, a.data);
        if (prepared == SPEC_OK && addresses_given) {
            *normalizedMaskMin = a.min;
            *normalizedMaskMax = a.max;
            *normalizedMaskData = a.data;
            return SPEC_OK;
        }
        if (prepared == SPEC_OK) {
            // Nothing failed, but there is nowhere to hand the arrays over to.
            result = SPEC_ERR_PARAM;
        } else {
            platform::log_print(platform::kLogError, "Error on initMaskData %d\n", prepared);
            result = SPEC_ERR_DATA;
        }
    }

    // No pointer to released memory ever reaches the caller; the measurement entry point
    // sees null and prepares again at the next sample.
    a.release();
    if (normalizedMaskMin != nullptr) *normalizedMaskMin = nullptr;
    if (normalizedMaskMax != nullptr) *normalizedMaskMax = nullptr;
    if (normalizedMaskData != nullptr) *normalizedMaskData = nullptr;
    return result;
}
