// Records every message the library logs while an instance is alive.
#ifndef SPECLIGHT_TESTS_SUPPORT_LOG_CAPTURE_H
#define SPECLIGHT_TESTS_SUPPORT_LOG_CAPTURE_H

#include <iosfwd>
#include <string>
#include <vector>

namespace speclight::test {

struct LogEntry {
    int priority;
    std::string tag;
    std::string text;  // formatted, exactly as handed to the platform log
    bool operator==(const LogEntry& other) const {
        return priority == other.priority && tag == other.tag && text == other.text;
    }
};

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogEntry>& entries() const { return entries_; }
    std::vector<std::string> texts() const;
    void clear() { entries_.clear(); }

  private:
    std::vector<LogEntry> entries_;
};

void PrintTo(const LogEntry& e, std::ostream* os);

// An ERROR (6) entry with the library's tag, for comparisons.
LogEntry error_entry(std::string text);
// An INFO (4) entry with the library's tag.
LogEntry info_entry(std::string text);

}  // namespace speclight::test

#endif  // SPECLIGHT_TESTS_SUPPORT_LOG_CAPTURE_H
