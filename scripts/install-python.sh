#!/usr/bin/env bash
# Installs the Python package speclight into a virtual environment, offline, from Debian's
# packages only:
#
#   scripts/install-python.sh VENV_DIR
#
# Creates VENV_DIR (a venv of Debian's /usr/bin/python3 that sees Debian's numpy, pandas
# and dask: --system-site-packages) unless it exists, builds the extension module with
# CMake in VENV_DIR/build/speclight and installs the package with the data folder into
# the environment's site-packages. Afterwards `VENV_DIR/bin/python -c "import speclight"`
# works from any folder. Run as root on a fresh machine to install missing packages.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 VENV_DIR" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
python=/usr/bin/python3
[ -x "$python" ] || { echo "install-python: $python is missing (Debian's python3)" >&2; exit 1; }

venv=$(realpath -m "$1")
if [ ! -x "$venv/bin/python" ]; then
  "$python" -m venv --system-site-packages "$venv"
fi
site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
build="$venv/build/speclight"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSPECLIGHT_BUILD_PYTHON=ON \
      -DSPECLIGHT_BUILD_TESTS=OFF -DSPECLIGHT_BUILD_BENCH=OFF \
      -DPython3_EXECUTABLE="$python" -DSPECLIGHT_PYTHON_INSTALL_DIR="$site" >/dev/null
cmake --build "$build" --target speclight_python -j "${SPECLIGHT_JOBS:-$(nproc)}" >/dev/null
# The package is installed into a staging folder beside site-packages' copy and swapped in
# only once it is complete and imports: a failed install leaves the old copy as it was.
stage=$(mktemp -d "$site/.speclight-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --component python >/dev/null
staged="$stage$site/speclight"
(cd / && PYTHONPATH="$stage$site" "$venv/bin/python" -c \
  'import speclight; speclight.Calibration(speclight.example_calibration())')
if [ -e "$site/speclight" ]; then
  mv "$site/speclight" "$stage/old"
fi
if ! mv "$staged" "$site/speclight"; then
  [ -e "$stage/old" ] && mv "$stage/old" "$site/speclight"
  echo "install-python: cannot move the new package into $site" >&2
  exit 1
fi
echo "speclight installed in $venv ($site/speclight)"
