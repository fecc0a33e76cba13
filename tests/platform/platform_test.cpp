// The platform layer on a host: log messages, the system property and the heap hook.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/log_capture.h"

namespace {

namespace platform = speclight::platform;
namespace hooks = speclight::platform::testing;
using speclight::test::error_entry;
using speclight::test::info_entry;
using speclight::test::LogCapture;
using speclight::test::LogEntry;

// The sink must receive the text exactly as formatted. The message that ends in a newline keeps it
// and the one without gains none, so any line handling belongs to the standard error path alone.
TEST(PlatformLog, EachMessageReachesTheSinkFormattedWithPriorityAndTag) {
    LogCapture log;
    int value = 0;
    platform::log_print(platform::kLogInfo, "%s", "GetAlgoParamFromXml");
    platform::log_print(platform::kLogError, "Error on InitData %d\n", -3);
    platform::log_print(platform::kLogError, "pointer %p\n", static_cast<void*>(nullptr));
    platform::log_print(platform::kLogError, "%s : paramFromXml is null !", "GetAlgoParamFromXml");
    const std::string long_text(5000, 'x');  // no fixed buffer cuts a message short
    platform::log_print(platform::kLogError, "%s|%d", long_text.c_str(), value);

    // What %p prints for a null pointer is left to the C library, so the expected text comes from
    // the same conversion instead of a literal.
    char null_pointer[32];
    std::snprintf(null_pointer, sizeof null_pointer, "pointer %p\n", static_cast<void*>(nullptr));
    EXPECT_EQ(log.entries(), (std::vector<LogEntry>{
                                 info_entry("GetAlgoParamFromXml"),
                                 error_entry("Error on InitData -3\n"),
                                 error_entry(null_pointer),
                                 error_entry("GetAlgoParamFromXml : paramFromXml is null !"),
                                 error_entry(long_text + "|0"),
                             }));
    // Literal values pin what reaches the sink even if the named constants change. The first
    // message was sent with kLogInfo and must arrive as 4, the last with kLogError and must arrive
    // as 6.
    EXPECT_EQ(log.entries().front().tag, "SensorHub");
    EXPECT_EQ(log.entries().front().priority, 4);
    EXPECT_EQ(log.entries().back().priority, 6);
}

TEST(PlatformLog, WithoutASinkEachMessageIsOneLineOnStandardError) {
    testing::internal::CaptureStderr();
    platform::log_print(platform::kLogError, "Error on InitData %d\n", -1);
    platform::log_print(platform::kLogInfo, "%s", "GetAlgoParamFromXml");
    // The inner newline becomes a space and the final one is not doubled, so "first\nsecond\n"
    // still takes up a single line.
    platform::log_print(platform::kLogError, "first\nsecond\n");
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written,
              "E SensorHub: Error on InitData -1\n"
              "I SensorHub: GetAlgoParamFromXml\n"
              "E SensorHub: first second\n");
}

// A wide text that the "C" locale cannot encode makes the conversion fail: the message is
// dropped whole, on a sink and on standard error alike, and the next one gets through.
TEST(PlatformLog, MessageThatCannotBeFormattedIsDropped) {
    const wchar_t unencodable[] = {static_cast<wchar_t>(0x20AC), 0};
    {
        // The inner block ends the capture's lifetime before the standard error half, which is
        // meant to run with no sink installed.
        LogCapture log;
        platform::log_print(platform::kLogError, "price %ls\n", unencodable);
        platform::log_print(platform::kLogError, "Error on InitData %d\n", -1);
        // Comparing the whole list also shows that the dropped message left no empty entry behind.
        EXPECT_EQ(log.entries(), std::vector<LogEntry>{error_entry("Error on InitData -1\n")});
    }
    testing::internal::CaptureStderr();
    platform::log_print(platform::kLogError, "price %ls\n", unencodable);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PlatformProperty, HostReadsTheDefaultUnlessATestAnswers) {
    EXPECT_EQ(platform::property_get_int32("persist.vendor.colorsensorhal.loglevel", 2), 2);
    EXPECT_EQ(platform::property_get_int32("any.other.name", -7), -7);

    std::vector<std::pair<std::string, int32_t>> reads;
    // The lambda holds a reference to the local vector, so it has to be uninstalled before this
    // test returns. A later property read would otherwise write through a dangling reference.
    hooks::set_property_source([&reads](const char* name, int32_t default_value) {
        reads.emplace_back(name, default_value);
        return 5;
    });
    EXPECT_EQ(platform::property_get_int32("persist.vendor.colorsensorhal.loglevel", 2), 5);
    hooks::set_property_source(nullptr);
    EXPECT_EQ(platform::property_get_int32("persist.vendor.colorsensorhal.loglevel", 2), 2);
    // One recorded read for four calls with two names: the source sees the call made while it was
    // installed, with the caller's name and default passed on.
    EXPECT_EQ(reads, (std::vector<std::pair<std::string, int32_t>>{
                         {"persist.vendor.colorsensorhal.loglevel", 2}}));
}

TEST(PlatformHeap, TheNthAllocationFromNowFailsAndNoOther) {
    // The countdown starts here and is shared by heap_malloc and heap_calloc: the malloc is number
    // 1, the first calloc is number 2 and fails, the next one succeeds.
    hooks::fail_allocation(2);
    void* first = platform::heap_malloc(16);
    void* second = platform::heap_calloc(4, 8);
    void* third = platform::heap_calloc(4, 8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    ASSERT_NE(third, nullptr);
    // 4 * 8 is 32 bytes, so index 31 is the last byte that calloc has to clear.
    EXPECT_EQ(static_cast<const unsigned char*>(third)[31], 0);
    // The failed request counts too, which gives 3 and not 2.
    EXPECT_EQ(hooks::allocation_count(), 3);
    std::free(first);
    std::free(third);

    // Zero disarms the failure and restarts the count, so the five allocations below give 5 and
    // not 8.
    hooks::fail_allocation(0);
    for (int i = 0; i < 5; ++i) {
        void* block = platform::heap_malloc(8);
        EXPECT_NE(block, nullptr);
        std::free(block);
    }
    EXPECT_EQ(hooks::allocation_count(), 5);
}

}  // namespace
