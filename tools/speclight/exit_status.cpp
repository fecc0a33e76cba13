/*
 * Flushes the C++ and C output streams, then exits with the given status.
 */
#include "exit_status.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace speclight::cli {

void exit_with_status(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace speclight::cli
