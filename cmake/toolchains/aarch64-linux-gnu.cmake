# Cross-build for 64-bit Arm Linux on a Debian host:
#   compilers  g++-aarch64-linux-gnu (links against /usr/aarch64-linux-gnu)
#   libraries  the arm64 multiarch packages in /usr/lib/aarch64-linux-gnu
#              (dpkg --add-architecture arm64; libtinyxml2-dev:arm64 libgtest-dev:arm64 ...)
#   tests      run under qemu-user (package qemu-user)
# scripts/arm64-test.sh installs all of it and runs the test suite with this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Packages are found through the multiarch directories (/usr/lib/aarch64-linux-gnu/cmake
# and the like), never the host's /usr/lib/x86_64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# qemu-aarch64 runs the test programs. They are taken entirely from the arm64 multiarch
# packages: the interpreter /lib/ld-linux-aarch64.so.1 and libc.so.6 of libc6:arm64, then
# libstdc++ and libtinyxml2 from /usr/lib/aarch64-linux-gnu, which that loader searches by
# default. "-L /usr/aarch64-linux-gnu" would pair the cross toolchain's loader with the
# multiarch libc.so.6, two builds of glibc that need not agree; "-L /" keeps them together
# and overrides any interpreter prefix configured for qemu on the machine.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
