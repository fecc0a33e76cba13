#include <gtest/gtest.h>

#include "speclight.h"

namespace {

TEST(LibraryVersion, Is116) {
    spec_library_version_t version{99, 99, 99};
    ASSERT_EQ(spec_get_library_version(&version), SPEC_OK);
    EXPECT_EQ(version.major, 1u);
    EXPECT_EQ(version.minor, 1u);
    EXPECT_EQ(version.patch, 6u);
}

TEST(LibraryVersion, RefusesNullRecord) {
    EXPECT_EQ(spec_get_library_version(nullptr), SPEC_ERR_PARAM);
}

}  // namespace
