// The same from C++, with both installed headers.
#include <speclight.h>
#include <speclight_loader.hpp>

#include <cstdio>

int main() {
    spec_library_version_t version{};
    if (spec_get_library_version(&version) != SPEC_OK) return 1;
    std::printf("%u.%u.%u\n", static_cast<unsigned>(version.major),
                static_cast<unsigned>(version.minor), static_cast<unsigned>(version.patch));
    return 0;
}
