// Bounds-checked copy and append: the result fits with its terminator or the destination
// is left empty, with a non-zero code.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "config/bounded_string.h"

namespace {

using speclight::config::strcat_s;
using speclight::config::strcpy_s;

// The real array stays at 8 bytes while the capacity varies: "abc" needs 4 bytes with its
// terminator, so capacity 4 succeeds and 3 gives ERANGE without a true overrun even if the check
// fails.
TEST(BoundedString, Copy) {
    struct Case {
        const char* name;
        std::size_t capacity;
        const char* source;
        int code;
        const char* result;
    } const cases[] = {
        {"fits", 8, "abc", 0, "abc"},
        {"fills the buffer exactly", 4, "abc", 0, "abc"},
        {"one byte too long", 3, "abc", ERANGE, ""},
        {"empty source", 1, "", 0, ""},
        {"null source", 8, nullptr, EINVAL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seven letters plus the terminator fill the array, so an empty result can only come from
        // the call writing a terminator at the front.
        char buffer[8] = "zzzzzzz";
        EXPECT_EQ(strcpy_s(buffer, c.capacity, c.source), c.code);
        EXPECT_STREQ(buffer, c.result);
    }
}

TEST(BoundedString, Append) {
    struct Case {
        const char* name;
        const char* start;
        std::size_t capacity;
        const char* source;
        int code;
        const char* result;
    } const cases[] = {
        {"fits", "ab", 8, "cd", 0, "abcd"},
        {"fills the buffer exactly", "abc", 8, "defg", 0, "abcdefg"},
        {"one byte too long", "abc", 8, "defgh", ERANGE, ""},
        {"empty source", "abc", 4, "", 0, "abc"},
        {"onto an empty string", "", 8, "abc", 0, "abc"},
        {"null source", "abc", 8, nullptr, EINVAL, ""},
        {"destination without terminator in capacity", "abcdef", 3, "x", EINVAL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[8] = {};
        std::strcpy(buffer, c.start);
        // Existing text, source and terminator must fit together: 3 + 4 + 1 = 8 passes, 3 + 5 + 1
        // = 9 is ERANGE. With "abcdef" and capacity 3 no terminator lies within reach, which is
        // EINVAL.
        EXPECT_EQ(strcat_s(buffer, c.capacity, c.source), c.code);
        EXPECT_STREQ(buffer, c.result);
    }
}

TEST(BoundedString, UnusableDestinationIsNotWritten) {
    char buffer[4] = "abc";
    EXPECT_EQ(strcpy_s(nullptr, 4, "x"), EINVAL);
    EXPECT_EQ(strcat_s(nullptr, 4, "x"), EINVAL);
    EXPECT_EQ(strcpy_s(buffer, 0, "x"), EINVAL);
    EXPECT_EQ(strcat_s(buffer, 0, "x"), EINVAL);
    EXPECT_EQ(strcpy_s(buffer, static_cast<std::size_t>(-1), "x"), EINVAL)
        << "a negative size converted to size_t";
    // A capacity of 0 leaves no room even for a terminator, so here a refusal must keep the old
    // text instead of emptying it.
    EXPECT_STREQ(buffer, "abc");
}

TEST(BoundedString, OverlapIsRefused) {
    char buffer[16] = "abcdef";
    EXPECT_EQ(strcpy_s(buffer, sizeof buffer, buffer + 2), EINVAL);
    EXPECT_STREQ(buffer, "");
    // The refused copy emptied the buffer, so it needs text again before it is appended to itself.
    std::strcpy(buffer, "abc");
    EXPECT_EQ(strcat_s(buffer, sizeof buffer, buffer), EINVAL);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
