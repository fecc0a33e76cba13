/*
 * Reduces recorded errors to the median of their magnitudes or to the entry that lies furthest
 * from zero, sorting a copy so that the recorded order stays. With nothing recorded the median is
 * 0 but the worst entry throws, so test empty() before asking for it.
 */
#include "calibration/error_stats.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace speclight::host {

double ErrorStats::median_abs() const {
    if (errors_.empty()) return 0.0;
    std::vector<double> magnitudes;
    for (const Entry& entry : errors_) magnitudes.push_back(std::fabs(entry.error));
    std::sort(magnitudes.begin(), magnitudes.end());
    const std::size_t middle = magnitudes.size() / 2;
    if (magnitudes.size() % 2 == 1) return magnitudes[middle];
    return (magnitudes[middle - 1] + magnitudes[middle]) / 2.0;
}

const ErrorStats::Entry& ErrorStats::worst_entry() const {
    if (errors_.empty()) throw std::logic_error("no errors recorded");
    // The first of equal magnitudes wins: −3 recorded before +3 gives −3.
    return *std::max_element(errors_.begin(), errors_.end(), [](const Entry& a, const Entry& b) {
        return std::fabs(a.error) < std::fabs(b.error);
    });
}

double ErrorStats::worst() const {
    return worst_entry().error;
}
const std::string& ErrorStats::worst_name() const {
    return worst_entry().name;
}

}  // namespace speclight::host
