// Median, 95th percentile and worst of a set of named errors: every summary of fit,
// evaluate, lots and the report page.
#ifndef SPECLIGHT_HOST_ERROR_STATS_H
#define SPECLIGHT_HOST_ERROR_STATS_H

#include <cstddef>
#include <string>
#include <vector>

namespace speclight::host {

struct NamedError {
    std::string name;
    double error = 0.0;
};

struct ErrorSummary {
    std::size_t count = 0;
    double median_abs = 0.0;  // of the magnitudes; the mean of the middle two for an even count
    double p95_abs = 0.0;
    double worst = 0.0;  // largest magnitude, with its sign (the first, among equals)
    std::string worst_name;
};
// All zero (count 0, no name) for no errors.
ErrorSummary summarise(const std::vector<NamedError>& errors);

// The value below which a fraction `p` (0..1) of `values` lies: linear interpolation
// between the sorted values at position p (n − 1), so that p = 1 is the largest. 0 for no
// values.
double percentile(std::vector<double> values, double p);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_ERROR_STATS_H
