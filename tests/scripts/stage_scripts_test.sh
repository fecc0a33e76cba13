#!/usr/bin/env bash
# The main job, the arm64 stage and the Python install against stand-ins for what they run.
#   stage_scripts_test.sh run <project root>    scripts/run.sh runs the built speclight
#   stage_scripts_test.sh arm64 <project root>  scripts/stages/40-arm64.sh without its packages
#   stage_scripts_test.sh install-python <project root>
#                                               scripts/install-python.sh over an old copy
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
  install-python)
    # A copy of scripts/install-python.sh with an install-deps.sh that does nothing, a
    # venv whose python names $work/site as site-packages, and a cmake whose install puts
    # a package under $DESTDIR, or fails half-way when INSTALL_FAILS is set.
    mkdir -p "$work/tree/scripts" "$work/bin" "$work/venv/bin" "$work/site/speclight"
    cp "$root/scripts/install-python.sh" "$work/tree/scripts/install-python.sh"
    printf '#!/usr/bin/env bash\nexit 0\n' >"$work/tree/scripts/install-deps.sh"
    printf '#!/usr/bin/env bash\ncase "$*" in *sysconfig*) echo "%s/site" ;; esac\n' \
      "$work" >"$work/venv/bin/python"
    cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
[ "$1" = --install ] || exit 0
mkdir -p "$DESTDIR$SITE/speclight"
echo new >"$DESTDIR$SITE/speclight/__init__.py"
[ -z "${INSTALL_FAILS:-}" ] || exit 1
echo new >"$DESTDIR$SITE/speclight/_speclight.so"
STUB
    chmod +x "$work/tree/scripts/"*.sh "$work/bin/cmake" "$work/venv/bin/python"
    echo old >"$work/site/speclight/__init__.py"
    echo old >"$work/site/speclight/old_only.py"
    run_install() {
      PATH="$work/bin:$PATH" SITE="$work/site" bash "$work/tree/scripts/install-python.sh" \
        "$work/venv" >/dev/null 2>&1
    }
    INSTALL_FAILS=1 run_install && fail "a failed install exited 0"
    [ "$(cat "$work/site/speclight/__init__.py")" = old ] &&
      [ -e "$work/site/speclight/old_only.py" ] || fail "a failed install touched the old copy"
    run_install || fail "the install exited $?"
    [ "$(cat "$work/site/speclight/__init__.py" "$work/site/speclight/_speclight.so")" = \
      "$(printf 'new\nnew')" ] && [ ! -e "$work/site/speclight/old_only.py" ] ||
      fail "the install did not replace the old copy with the new one"
    leftover=$(find "$work/site" -maxdepth 1 -name '.speclight-install.*')
    [ -z "$leftover" ] || fail "the staging folder was left behind: $leftover"
    ;;
  *)
    fail "unknown case $what"
    ;;
esac
echo "ok: $what"
