#!/usr/bin/env bash
# scripts/install-deps.sh against stand-ins for dpkg, dpkg-query, apt-get and id: which
# packages does it find missing on an amd64 machine where only some are installed?
# Usage: install_deps_test.sh <project root>
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# Installed: tinyxml2 for arm64 only, nlohmann-json (Architecture: all), gtest for amd64,
# libc6 for arm64.
# Like dpkg-query, a name without an architecture matches the package of any architecture.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
name=${!#}
found=0
for p in libtinyxml2-dev:arm64 nlohmann-json3-dev:all libgtest-dev:amd64 libc6:arm64; do
  if [ "$p" = "$name" ] || [ "${p%%:*}" = "$name" ]; then
    printf 'install ok installed\n'
    found=1
  fi
done
[ "$found" -eq 1 ] || { echo "dpkg-query: no packages found matching $name" >&2; exit 1; }
STUB
cat >"$work/bin/dpkg" <<'STUB'
#!/usr/bin/env bash
[ "$1" = --print-architecture ] && echo amd64
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
exit 0
STUB
cat >"$work/bin/id" <<'STUB'
#!/usr/bin/env bash
echo 0
STUB
chmod +x "$work/bin/"*

run() {
  PATH="$work/bin:$PATH" bash "$root/scripts/install-deps.sh" "$@" 2>&1 >/dev/null || true
}
failures=0
expect() {
  local what=$1 expected=$2 got=$3
  if [ "$got" != "$expected" ]; then
    echo "FAIL $what: expected '$expected', got '$got'" >&2
    failures=$((failures + 1))
  fi
}

expect "tinyxml2 for arm64 only" "installing: libtinyxml2-dev" "$(run libtinyxml2-dev)"
expect "architecture-independent package" "" "$(run nlohmann-json3-dev)"
expect "native package" "" "$(run libgtest-dev)"
expect "explicit architecture, installed" "" "$(run libc6:arm64 libtinyxml2-dev:arm64)"
expect "explicit architecture, missing" "installing: libgtest-dev:arm64" \
  "$(run libgtest-dev:arm64 libtinyxml2-dev:arm64)"
expect "a mixed list" "installing: libtinyxml2-dev libeigen3-dev" \
  "$(run nlohmann-json3-dev libtinyxml2-dev libgtest-dev libeigen3-dev)"
[ "$failures" -eq 0 ] && echo "install-deps.sh: every case as expected"
exit "$failures"
