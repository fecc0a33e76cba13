/*
 * Keeps a one-line progress display on standard error by rewriting the same terminal row. Calls to
 * update() are thinned out by number and then by time, and those that pass reach draw(), which
 * records the state that later updates and clear() go by. The destructor clears too, so the line
 * does not outlast the object.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace speclight::cli {
namespace {

constexpr auto kFirstDraw = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

}  // namespace

ProgressBar::ProgressBar(uint64_t total_bytes)
    : active_(isatty(STDERR_FILENO) == 1),
      total_bytes_(total_bytes),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

ProgressBar::~ProgressBar() {
    clear();
}

void ProgressBar::update(uint64_t bytes_done, uint64_t samples_done) {
    // The call counter is tested before the clock, so the clock is read on calls 256, 512, 768 and
    // so on.
    if (!active_ || (++calls_ & 0xFFu) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    // After clear() drawn_ is false, so the 100 ms spacing does not delay the line's return.
    if (now - start_ < kFirstDraw || (drawn_ && now - last_draw_ < kRedraw)) return;
    draw(bytes_done, samples_done, now);
}

void ProgressBar::clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

void ProgressBar::draw(uint64_t bytes_done, uint64_t samples_done,
                       std::chrono::steady_clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0.0 ? static_cast<double>(samples_done) / seconds : 0.0;
    std::string line = "\r";
    if (total_bytes_ > 0) {
        // The cap keeps filled within kBarWidth; above it the count of dots would turn negative
        // and wrap to a huge size. Half done gives 15 '#', 15 '.' and " 50%".
        const double done =
            std::min(1.0, static_cast<double>(bytes_done) / static_cast<double>(total_bytes_));
        const int filled = static_cast<int>(done * kBarWidth);
        line += "[" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] ";
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3d%%  ", static_cast<int>(done * 100.0));
        line += percent;
    }
    char counts[96];
    std::snprintf(counts, sizeof counts, "%llu samples, %.0f/s",
                  static_cast<unsigned long long>(samples_done), rate);
    line += counts;
    // Erases to the end of the row, where a longer earlier line would otherwise leave its tail.
    line += "\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
    last_draw_ = now;
}

}  // namespace speclight::cli
