// A progress line on standard error while a long input is measured: drawn only when
// standard error is a terminal, and only once the work has lasted a moment, so short runs
// and redirected runs see nothing of it.
#ifndef SPECLIGHT_CLI_PROGRESS_BAR_H
#define SPECLIGHT_CLI_PROGRESS_BAR_H

#include <chrono>
#include <cstdint>

namespace speclight::cli {

class ProgressBar {
  public:
    // `total_bytes` is the input's size, 0 when it is not known (a pipe): then only the
    // number of samples is shown.
    explicit ProgressBar(uint64_t total_bytes);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Cheap enough to call for every sample: it looks at the clock now and then and
    // redraws at most a few times a second.
    void update(uint64_t bytes_done, uint64_t samples_done);
    // Removes the line, before anything else is written to the terminal; the next update
    // draws it again.
    void clear();

  private:
    void draw(uint64_t bytes_done, uint64_t samples_done,
              std::chrono::steady_clock::time_point now);

    bool active_ = false;
    bool drawn_ = false;
    uint64_t total_bytes_ = 0;
    uint32_t calls_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace speclight::cli

#endif  // SPECLIGHT_CLI_PROGRESS_BAR_H
