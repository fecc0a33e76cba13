/* Prints the version that the installed library reports, e.g. "1.1.6". */
#include <stdio.h>

#include <speclight.h>

int main(void) {
    spec_library_version_t version;
    if (spec_get_library_version(&version) != SPEC_OK) return 1;
    printf("%u.%u.%u\n", (unsigned)version.major, (unsigned)version.minor, (unsigned)version.patch);
    return 0;
}
