#include "exit_status.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace speclight::tools {

void exit_with_status(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace speclight::tools
