#include "platform/platform.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__ANDROID__)
#include <android/log.h>
#include <cutils/properties.h>
#endif

namespace speclight::platform {
namespace {

testing::LogSink& log_sink() {
    static testing::LogSink sink;
    return sink;
}

testing::PropertySource& property_source() {
    static testing::PropertySource source;
    return source;
}

std::atomic<long> g_allocations{0};
std::atomic<long> g_fail_at{0};

// The formatted message, or false when it cannot be formatted (a conversion that fails,
// such as a wide text that the locale cannot encode).
__attribute__((format(printf, 2, 0))) bool format_message(std::string& text, const char* format,
                                                          va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return false;
    text.assign(static_cast<std::size_t>(length) + 1, '\0');
    if (std::vsnprintf(text.data(), text.size(), format, args) != length) return false;
    text.resize(static_cast<std::size_t>(length));
    return true;
}

#if !defined(__ANDROID__)
char priority_letter(int priority) {
    switch (priority) {
        case 2:
            return 'V';
        case 3:
            return 'D';
        case kLogInfo:
            return 'I';
        case 5:
            return 'W';
        case kLogError:
            return 'E';
        case 7:
            return 'F';
        default:
            return '?';
    }
}
#endif

void deliver(int priority, std::string& text) {
    if (const auto& sink = log_sink()) {
        sink(priority, kLogTag, text);
        return;
    }
#if defined(__ANDROID__)
    // Formatted here, so the platform log only copies the finished text.
    __android_log_print(priority, kLogTag, "%s", text.c_str());
#else
    // One message, one line: the final line break goes, any inner one is flattened.
    while (!text.empty() && text.back() == '\n') text.pop_back();
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    std::fprintf(stderr, "%c %s: %s\n", priority_letter(priority), kLogTag, text.c_str());
#endif
}

}  // namespace

void log_print(int priority, const char* format, ...) {
    // Logging must never take the library down: a message that cannot be formatted (a
    // failing conversion, no memory) is dropped whole, as the platform log itself may drop
    // one; it is never written empty or cut short.
    va_list args;
    va_start(args, format);
    try {
        std::string text;
        if (format_message(text, format, args)) deliver(priority, text);
    } catch (...) {
    }
    va_end(args);
}

int32_t property_get_int32(const char* name, int32_t default_value) {
    try {
        if (const auto& source = property_source()) return source(name, default_value);
    } catch (...) {
        return default_value;
    }
#if defined(__ANDROID__)
    return ::property_get_int32(name, default_value);
#else
    (void)name;
    return default_value;
#endif
}

bool allocation_should_fail() {
    const long fail_at = g_fail_at.load(std::memory_order_relaxed);
    const long number = g_allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    return fail_at != 0 && number == fail_at;
}

void* heap_malloc(std::size_t bytes) {
    if (allocation_should_fail()) return nullptr;
    return std::malloc(bytes);
}

void* heap_calloc(std::size_t count, std::size_t size) {
    if (allocation_should_fail()) return nullptr;
    return std::calloc(count, size);
}

}  // namespace speclight::platform

namespace speclight::platform::testing {

void set_log_sink(LogSink sink) {
    log_sink() = std::move(sink);
}
void set_property_source(PropertySource source) {
    property_source() = std::move(source);
}

void fail_allocation(long n) {
    g_fail_at.store(0, std::memory_order_relaxed);
    g_allocations.store(0, std::memory_order_relaxed);
    g_fail_at.store(n, std::memory_order_relaxed);
}

long allocation_count() {
    return g_allocations.load(std::memory_order_relaxed);
}

}  // namespace speclight::platform::testing
