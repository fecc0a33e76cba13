// The C view of the public header: c_header_check.c compiles it as strict C11 (a failure
// there fails the build), and this test makes one call through that C translation unit.
#include <gtest/gtest.h>

#include "c_header_check.h"

namespace {

TEST(CHeader, VersionQueryCalledFromC) {
    spec_library_version_t version{0, 0, 0};
    ASSERT_EQ(speclight_c_read_version(&version), SPEC_OK);
    EXPECT_EQ(version.major, 1u);
    EXPECT_EQ(version.minor, 1u);
    EXPECT_EQ(version.patch, 6u);
}

}  // namespace
