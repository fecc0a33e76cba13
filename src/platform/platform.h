// What the library asks of the platform: the log, one system property, and the heap.
//
// On Android the log goes to liblog (tag "SensorHub") and the property comes from
// libcutils. On a host each message is one line on standard error and every property
// reads as its default. Tests reroute all three through the hooks at the bottom; the
// hooks are internal and never exported from libspeclight.so.
#ifndef SPECLIGHT_PLATFORM_PLATFORM_H
#define SPECLIGHT_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace speclight::platform {

constexpr int kLogInfo = 4;   // ANDROID_LOG_INFO
constexpr int kLogError = 6;  // ANDROID_LOG_ERROR
constexpr const char* kLogTag = "SensorHub";

// Formats and writes one message with the library's tag.
void log_print(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The integer value of a system property, or `default_value` when it is unset or holds
// no integer.
int32_t property_get_int32(const char* name, int32_t default_value);

// malloc()/calloc() for every block the library takes: blocks handed to the service must
// be releasable with free(). Returns null when the heap (or a test) refuses.
void* heap_malloc(std::size_t bytes);
void* heap_calloc(std::size_t count, std::size_t size);

// Counts one allocation and tells whether a test has asked for it to fail. heap_malloc and
// heap_calloc call it; a test's replacement operator new may call it too.
bool allocation_should_fail();

}  // namespace speclight::platform

namespace speclight::platform::testing {

using LogSink = std::function<void(int priority, const char* tag, const std::string& message)>;
using PropertySource = std::function<int32_t(const char* name, int32_t default_value)>;

// Receives every formatted message instead of the platform log; an empty sink restores it.
void set_log_sink(LogSink sink);
// Answers property reads instead of the platform; an empty source restores it.
void set_property_source(PropertySource source);

// Makes the n-th allocation from now (1-based) fail, and every later one succeed;
// 0 turns the injection off. allocation_count() tells how many were counted since.
void fail_allocation(long n);
long allocation_count();

}  // namespace speclight::platform::testing

#endif  // SPECLIGHT_PLATFORM_PLATFORM_H
