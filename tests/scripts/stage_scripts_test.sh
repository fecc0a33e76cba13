#!/usr/bin/env bash
# The main job and the arm64 stage against stand-ins for what they run.
#   stage_scripts_test.sh run <project root>    scripts/run.sh runs the built speclight
#   stage_scripts_test.sh arm64 <project root>  scripts/stages/40-arm64.sh without its packages
set -euo pipefail
what=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

case "$what" in
  run)
    # A copy of the project's scripts/run.sh with an install-deps.sh that does nothing and
    # a cmake whose build makes a speclight program that prints its arguments.
    mkdir -p "$work/tree/scripts" "$work/bin"
    cp "$root/scripts/run.sh" "$work/tree/scripts/run.sh"
    printf '#!/usr/bin/env bash\nexit 0\n' >"$work/tree/scripts/install-deps.sh"
    cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
if [ "$1" = --build ]; then
  mkdir -p "$2/tools/speclight"
  printf '#!/usr/bin/env bash\necho "speclight $*"\n' >"$2/tools/speclight/speclight"
  chmod +x "$2/tools/speclight/speclight"
fi
exit 0
STUB
    chmod +x "$work/tree/scripts/"*.sh "$work/bin/cmake"
    out=$(PATH="$work/bin:$PATH" bash "$work/tree/scripts/run.sh" --format csv 2>/dev/null) ||
      fail "run.sh exited with $?"
    [ "$out" = "speclight measure --format csv" ] || fail "run.sh ran: '$out'"
    ;;
  arm64)
    # A project root whose arm64 suite cannot install its packages (exit 77).
    mkdir -p "$work/tree/scripts"
    printf '#!/usr/bin/env bash\nexit 77\n' >"$work/tree/scripts/arm64-test.sh"
    status=0
    out=$(env -u CI SPECLIGHT_ROOT="$work/tree" bash "$root/scripts/stages/40-arm64.sh") ||
      status=$?
    [ "$status" -eq 77 ] || fail "without CI the stage exited $status, not 77 (SKIPPED)"
    case "$out" in *SKIPPED*) ;; *) fail "without CI the stage said: '$out'" ;; esac
    status=0
    CI=true SPECLIGHT_ROOT="$work/tree" bash "$root/scripts/stages/40-arm64.sh" \
      >/dev/null 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "under CI=true the stage exited $status, not 1"
    ;;
  *)
    fail "unknown case $what"
    ;;
esac
echo "ok: $what"
