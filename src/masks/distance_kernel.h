// The inner loop of mask matching: every mask's distance from the measured differences.
#ifndef SPECLIGHT_MASKS_DISTANCE_KERNEL_H
#define SPECLIGHT_MASKS_DISTANCE_KERNEL_H

#include <cstdint>

namespace speclight::masks {

// distances[i] = (sum over j in [start, end) of |measured[j - start] - data[i][j]|) / divisor,
// each mask's sum added in ascending j from 0, exactly as a plain loop does. Several masks
// are summed side by side, one per lane. start < end; every data[i] holds at least `end`
// entries.
void mask_distances(const double* measured, uint16_t start, uint16_t end, double* const* data,
                    uint16_t mask_count, double divisor, double* distances);

// The same over [0, end), for a measurement that has not yet formed its measured
// differences: they are made on the way, measured[j] = (spectrum[j] - spectrum[j + 1]) /
// denominator for j in [0, end), and left in `measured` (when there is a mask). spectrum
// holds end + 1 entries.
void mask_distances_from_spectrum(const double* spectrum, double denominator, uint16_t end,
                                  double* measured, double* const* data, uint16_t mask_count,
                                  double divisor, double* distances);

}  // namespace speclight::masks

#endif  // SPECLIGHT_MASKS_DISTANCE_KERNEL_H
