// Comparing a measured spectrum with the prepared masks: per-mask shape distance, the
// outside integral against the envelope band, and the similarity score.
#include <cmath>
#include <cstdlib>

#include "masks/distance_kernel.h"
#include "masks/mask_math.h"
#include "platform/platform.h"
#include "speclight.h"

using speclight::masks::distance_divisor;
using speclight::masks::kLastPreparedIndex;
using speclight::masks::normalised_difference;
using speclight::masks::normalised_value;

namespace {

// The comparison's own refusals, tested before anything else.
bool comparison_refused(uint16_t mask_count, uint16_t start_index, uint16_t end_index,
                        const uint16_t* best_mask_index, const double* best_mask_distance) {
    return end_index > kLastPreparedIndex || mask_count == 0 || best_mask_index == nullptr ||
           best_mask_distance == nullptr || start_index > end_index;
}

// What the comparison reads and writes besides its results. The library's callers always
// pass them; a null one from another caller is refused once the comparison's own failing
// steps have had their say (the refusals above and the scratch), before anything is read or
// written.
bool comparison_inputs_missing(const double* spectrum, uint16_t mask_count,
                               const double* mask_distances, double* const* normalizedMaskData) {
    if (spectrum == nullptr || mask_distances == nullptr || normalizedMaskData == nullptr) {
        return true;
    }
    for (int i = 0; i < mask_count; ++i) {
        if (normalizedMaskData[i] == nullptr) return true;
    }
    return false;
}

// Fills `measured` (end - start entries) with the spectrum's differences, shared by every
// mask, then each mask's distance and the best mask.
void compare(const double* spectrum, uint16_t mask_count, uint16_t start_index, uint16_t end_index,
             uint16_t* best_mask_index, double* best_mask_distance, double* mask_distances,
             double* const* normalizedMaskData, double spectrum_mean, double* measured) {
    for (int j = start_index; j < end_index; ++j) {
        measured[j - start_index] = normalised_difference(spectrum, j, spectrum_mean);
    }
    speclight::masks::mask_distances(measured, start_index, end_index, normalizedMaskData,
                                     mask_count, distance_divisor(start_index, end_index),
                                     mask_distances);
    // Strictly smaller only: among equal distances the lowest index stays best.
    uint16_t best = 0;
    for (int i = 1; i < mask_count; ++i) {
        if (mask_distances[i] < mask_distances[best]) best = static_cast<uint16_t>(i);
    }
    *best_mask_index = best;
    *best_mask_distance = mask_distances[best];
}

double* take_measured_scratch(uint16_t start_index, uint16_t end_index) {
    const auto points = static_cast<std::size_t>(end_index - start_index);
    return static_cast<double*>(speclight::platform::heap_malloc(sizeof(double) * points));
}

}  // namespace

extern "C" int32_t SpecCompMasksWithSpectrum(const double* spectrum, uint16_t mask_count,
                                             uint16_t start_index, uint16_t end_index,
                                             uint16_t* best_mask_index, double* best_mask_distance,
                                             double* mask_distances,
                                             double* const* normalizedMaskData,
                                             double spectrum_mean) {
    if (comparison_refused(mask_count, start_index, end_index, best_mask_index,
                           best_mask_distance)) {
        return SPEC_ERR_PARAM;
    }

    // An empty range compares nothing: only the distances are written.
    if (start_index == end_index) {
        if (mask_distances == nullptr) return SPEC_ERR_PARAM;
        for (int i = 0; i < mask_count; ++i) mask_distances[i] = 0.0;
        *best_mask_distance = 0.0;
        *best_mask_index = 0;
        return SPEC_OK;
    }

    double* measured = take_measured_scratch(start_index, end_index);
    if (measured == nullptr) return SPEC_ERR_FAIL;
    if (comparison_inputs_missing(spectrum, mask_count, mask_distances, normalizedMaskData)) {
        std::free(measured);
        return SPEC_ERR_PARAM;
    }
    compare(spectrum, mask_count, start_index, end_index, best_mask_index, best_mask_distance,
            mask_distances, normalizedMaskData, spectrum_mean, measured);
    std::free(measured);
    return SPEC_OK;
}

extern "C" int32_t SpecCalcOutsideIntegral(const double* spectrum, uint16_t start_index,
                                           uint16_t end_index, double* outside_integral,
                                           const double* normalizedMaskMin,
                                           const double* normalizedMaskMax, double spectrum_mean) {
    if (end_index > kLastPreparedIndex || outside_integral == nullptr) return SPEC_ERR_PARAM;
    // A reversed range has no points to average over; like the other range operations it
    // is refused.
    if (start_index > end_index) return SPEC_ERR_PARAM;
    if (spectrum == nullptr || normalizedMaskMin == nullptr || normalizedMaskMax == nullptr) {
        return SPEC_ERR_PARAM;
    }

    double sum = 0.0;
    for (int j = start_index; j <= end_index; ++j) {
        const double g = normalised_value(spectrum, j, spectrum_mean);
        if (g < normalizedMaskMin[j]) sum += normalizedMaskMin[j] - g;
        if (g > normalizedMaskMax[j]) sum += g - normalizedMaskMax[j];
    }
    *outside_integral = (sum * 100.0) / static_cast<double>(end_index - start_index + 1);
    return SPEC_OK;
}

extern "C" int32_t SpecFindMask(const double* spectrum, uint16_t mask_count,
                                uint16_t* best_mask_index, double* similarity,
                                double* mask_distances, const double* normalizedMaskMin,
                                const double* normalizedMaskMax,
                                double* const* normalizedMaskData) {
    constexpr uint16_t kEnd = SPEC_MASK_RANGE_END;
    double mean = 0.0;
    int32_t result = spec_calc_spectrum_mean(spectrum, 0, kEnd, &mean);
    if (result != SPEC_OK) return result;

    // The comparison's steps one by one, so that the pointers this call adds to them (the
    // similarity and the envelopes, which the outside integral reads) are refused after
    // the comparison's own failures and before the comparison writes its outputs: a failing
    // call writes nothing, and a call with two faults answers as the first of them does.
    double best_distance = 0.0;
    if (comparison_refused(mask_count, 0, kEnd, best_mask_index, &best_distance)) {
        return SPEC_ERR_PARAM;
    }
    double* measured = take_measured_scratch(0, kEnd);
    if (measured == nullptr) return SPEC_ERR_FAIL;
    if (comparison_inputs_missing(spectrum, mask_count, mask_distances, normalizedMaskData) ||
        similarity == nullptr || normalizedMaskMin == nullptr || normalizedMaskMax == nullptr) {
        std::free(measured);
        return SPEC_ERR_PARAM;
    }
    compare(spectrum, mask_count, 0, kEnd, best_mask_index, &best_distance, mask_distances,
            normalizedMaskData, mean, measured);
    std::free(measured);

    // Over the fixed range, with the envelopes present, the outside integral cannot fail.
    double outside = 0.0;
    result = SpecCalcOutsideIntegral(spectrum, 0, kEnd, &outside, normalizedMaskMin,
                                     normalizedMaskMax, mean);
    if (result != SPEC_OK) return result;

    *similarity = 100.0 - (outside + best_distance);
    return SPEC_OK;
}

extern "C" int32_t SpecCalcSpectrumDelta(uint16_t start_index, uint16_t end_index,
                                         double* spectrum_delta, const double* first_values,
                                         const double* second_values) {
    if (spectrum_delta == nullptr || end_index < start_index) return SPEC_ERR_PARAM;
    if (first_values == nullptr || second_values == nullptr) return SPEC_ERR_PARAM;
    double sum = 0.0;
    for (int j = start_index; j < end_index; ++j) {
        sum += std::fabs(first_values[j] - second_values[j]);
    }
    *spectrum_delta = sum / distance_divisor(start_index, end_index);
    return SPEC_OK;
}
