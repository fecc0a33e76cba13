#!/usr/bin/env bash
# Installs the Debian packages given as arguments (default: what the build needs) when any
# of them is missing. Runs apt only when something is missing, so a prepared machine
# starts at once.
set -euo pipefail
packages=("$@")
if [ ${#packages[@]} -eq 0 ]; then
  packages=(cmake make g++ pkg-config python3 libtinyxml2-dev libgtest-dev libgmock-dev
            libbenchmark-dev libcli11-dev nlohmann-json3-dev libeigen3-dev locales
            python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-venv
            python3-pandas python3-dask python3-distributed)
fi
# A package counts as present only when it is installed for this machine's own
# architecture (or is architecture-independent): libtinyxml2-dev:arm64 alone does not let
# the native build find tinyxml2. A name with an architecture (libc6:arm64) is taken as
# given.
arch=$(dpkg --print-architecture)
installed() {
  local names=("$1") name
  [[ $1 == *:* ]] || names=("$1:$arch" "$1:all")
  for name in "${names[@]}"; do
    dpkg-query -W -f='${Status}\n' "$name" 2>/dev/null | grep -qx "install ok installed" && return 0
  done
  return 1
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages: ${missing[*]} (run as root, or install them)" >&2
  exit 1
fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
