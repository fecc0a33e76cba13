#!/usr/bin/env bash
# Makes a decimal-comma locale (de_DE.UTF-8) available: the tests check that reading a
# calibration file does not depend on the process's locale. Needs the Debian package
# "locales" (installed by install-deps.sh); does nothing when the locale exists already.
set -euo pipefail
if locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "de_DE.UTF-8 locale missing (run as root to generate it); locale tests will skip" >&2
  exit 0
fi
echo "generating locale de_DE.UTF-8" >&2
localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
