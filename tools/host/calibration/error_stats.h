// Median and worst of a set of named errors, for the reports of fit and evaluate.
#ifndef SPECLIGHT_HOST_ERROR_STATS_H
#define SPECLIGHT_HOST_ERROR_STATS_H

#include <string>
#include <vector>

namespace speclight::host {

class ErrorStats {
  public:
    void add(const std::string& name, double error) { errors_.push_back({name, error}); }
    bool empty() const { return errors_.empty(); }
    std::size_t size() const { return errors_.size(); }
    // Median of the magnitudes (the mean of the middle two for an even count).
    double median_abs() const;
    // The error of largest magnitude, with its sign, and whose it is.
    double worst() const;
    const std::string& worst_name() const;

  private:
    struct Entry {
        std::string name;
        double error;
    };
    const Entry& worst_entry() const;
    std::vector<Entry> errors_;
};

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_ERROR_STATS_H
