#!/usr/bin/env bash
# Installs the Debian packages given as arguments (default: what the build needs) when any
# of them is missing. Runs apt only when something is missing, so a prepared machine
# starts at once.
set -euo pipefail
packages=("$@")
if [ ${#packages[@]} -eq 0 ]; then
  packages=(cmake make g++ pkg-config python3 libtinyxml2-dev libgtest-dev libgmock-dev
            libbenchmark-dev libcli11-dev nlohmann-json3-dev libeigen3-dev locales
            pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-venv
            python3-pandas python3-dask python3-distributed)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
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
