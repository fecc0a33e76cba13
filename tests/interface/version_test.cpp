#include <gtest/gtest.h>

#include <string>

#include "speclight.h"
#include "speclight_version.h"

namespace {

// The generated header carries project(VERSION) of CMakeLists.txt: the library reports
// what the build, the package files and the shared library's file name say.
TEST(LibraryVersion, IsTheProjectVersion) {
    spec_library_version_t version{99, 99, 99};
    ASSERT_EQ(spec_get_library_version(&version), SPEC_OK);
    EXPECT_EQ(version.major, unsigned{SPECLIGHT_VERSION_MAJOR});
    EXPECT_EQ(version.minor, unsigned{SPECLIGHT_VERSION_MINOR});
    EXPECT_EQ(version.patch, unsigned{SPECLIGHT_VERSION_PATCH});
    EXPECT_EQ(std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                  std::to_string(version.patch),
              SPECLIGHT_VERSION_TEXT);
}

TEST(LibraryVersion, RefusesNullRecord) {
    EXPECT_EQ(spec_get_library_version(nullptr), SPEC_ERR_PARAM);
}

}  // namespace
