#!/usr/bin/env bash
# Cross-builds the project for arm64 (the service's platform) with Debian's cross compiler
# and runs the whole test suite under qemu-user. Installs what is missing first.
#
#   scripts/arm64-test.sh            install, configure build/arm64, build, check, ctest
#
# Exit status 77 means the cross packages could not be installed (no root, no network);
# scripts/stages/40-arm64.sh reports that as a skip. Every other failure is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${SPECLIGHT_JOBS:-$(nproc)}
build=build/arm64

cross_packages=(g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user libc6:arm64
                libtinyxml2-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64)
# The host tools of the build (cmake, pkg-config) come from the main package list.
scripts/install-deps.sh
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  if [ "$(id -u)" -ne 0 ] || ! dpkg --add-architecture arm64; then
    echo "arm64: cannot add the arm64 architecture to dpkg (needs root)" >&2
    exit 77
  fi
fi
if ! scripts/install-deps.sh "${cross_packages[@]}"; then
  echo "arm64: the cross packages could not be installed: ${cross_packages[*]}" >&2
  exit 77
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/aarch64-linux-gnu.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPECLIGHT_WERROR=ON \
      -DSPECLIGHT_BUILD_TOOLS=OFF -DSPECLIGHT_BUILD_BENCH=OFF \
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$build" -j "$jobs"

# Results are specified to the last bit, and arm64 compilers fuse multiply-adds unless told
# not to: every compilation must carry -ffp-contract=off, and the library must hold no
# fused instruction (scalar fmadd/fmsub/fnmadd/fnmsub, vector fmla/fmls).
commands=$(grep -c '"command"' "$build/compile_commands.json")
without=$(grep '"command"' "$build/compile_commands.json" | grep -vc -- '-ffp-contract=off' || true)
if [ "$without" -ne 0 ]; then
  echo "arm64: $without of $commands compilations lack -ffp-contract=off" >&2
  exit 1
fi
library=$(readlink -f "$build/libspeclight.so")
# The disassembly first, with its own status: counting the lines of a failed objdump would
# find no fused instruction in a library that is not there.
disassembly=$(aarch64-linux-gnu-objdump -d --no-show-raw-insn "$library")
fused=$(grep -cE $'\t(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\t' <<<"$disassembly" || true)
if [ "$fused" -ne 0 ]; then
  echo "arm64: $library contains $fused fused multiply-add instructions" >&2
  exit 1
fi
echo "arm64: $commands compilations with -ffp-contract=off, no fused multiply-add in $(basename "$library")"

# Under qemu the arm64 C library cannot read the host's compiled locale archive, so the
# decimal-comma tests skip here rather than fail; the native suites require the locale.
SPECLIGHT_LOCALE_OPTIONAL=1 ctest --test-dir "$build" -j "$jobs" --output-on-failure
