/*
 * Reduces a list of signed, named errors to the figures of one summary. The magnitudes are sorted
 * for the median and passed on to the percentile, while the worst error is tracked apart from them
 * so that its sign and name survive.
 */
#include "calibration/error_stats.h"

#include <algorithm>
#include <cmath>

namespace speclight::host {

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // Positions run from 0 to n − 1: for the values 1, 2, 3, 10 and p = 0.95 the position is 2.85,
    // so the result is 3 + 0.85 × 7 = 8.95.
    const double position = std::clamp(p, 0.0, 1.0) * static_cast<double>(values.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(position));
    // At p = 1 `below` is already the last index; the limit keeps `above` inside the vector.
    const std::size_t above = std::min(below + 1, values.size() - 1);
    const double fraction = position - static_cast<double>(below);
    return values[below] + fraction * (values[above] - values[below]);
}

ErrorSummary summarise(const std::vector<NamedError>& errors) {
    ErrorSummary summary;
    summary.count = errors.size();
    if (errors.empty()) return summary;
    std::vector<double> magnitudes;
    magnitudes.reserve(errors.size());
    const NamedError* worst = &errors.front();
    for (const NamedError& e : errors) {
        magnitudes.push_back(std::fabs(e.error));
        if (std::fabs(e.error) > std::fabs(worst->error)) worst = &e;
    }
    std::sort(magnitudes.begin(), magnitudes.end());
    const std::size_t middle = magnitudes.size() / 2;
    summary.median_abs = magnitudes.size() % 2 == 1
                             ? magnitudes[middle]
                             : (magnitudes[middle - 1] + magnitudes[middle]) / 2.0;
    summary.p95_abs = percentile(magnitudes, 0.95);
    summary.worst = worst->error;
    summary.worst_name = worst->name;
    return summary;
}

}  // namespace speclight::host
