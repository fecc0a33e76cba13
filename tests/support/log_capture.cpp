/*
 * Routes the platform log into a vector for as long as a capture object lives, and builds entries
 * to compare with it. The sink is global, so use one capture at a time.
 */
#include "support/log_capture.h"

#include <ostream>

#include "platform/platform.h"

namespace speclight::test {

LogCapture::LogCapture() {
    // The sink holds `this`, which is why the class cannot be copied and the destructor must
    // remove it.
    platform::testing::set_log_sink([this](int priority, const char* tag, const std::string& text) {
        entries_.push_back(LogEntry{priority, tag, text});
    });
}

LogCapture::~LogCapture() {
    platform::testing::set_log_sink(nullptr);
}

std::vector<std::string> LogCapture::texts() const {
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.text);
    return out;
}

LogEntry error_entry(std::string text) {
    return LogEntry{platform::kLogError, platform::kLogTag, std::move(text)};
}

LogEntry info_entry(std::string text) {
    return LogEntry{platform::kLogInfo, platform::kLogTag, std::move(text)};
}

// Readable failure messages in EXPECT_EQ on vectors of entries.
void PrintTo(const LogEntry& e, std::ostream* os) {
    *os << "{" << e.priority << ", \"" << e.tag << "\", \"" << e.text << "\"}";
}

}  // namespace speclight::test
