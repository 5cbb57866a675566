#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Xvfb in a
# private D-Bus session with an unlocked gnome-keyring and private XDG dirs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/check-sandbox.sh"
"$root/scripts/build.sh"

scratch=$(mktemp -d /tmp/korvel-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config"
# Settings (the remembered window) go to a file under that config dir, not to dconf.
export GSETTINGS_BACKEND=keyfile
# No accessibility in the tests: GTK 4 reads GTK_A11Y, WebKit's web processes an
# empty WEBKIT_A11Y_BUS_ADDRESS (NO_AT_BRIDGE was GTK 3's and does nothing here).
export XDG_RUNTIME_DIR="$scratch/runtime" GTK_A11Y=none WEBKIT_A11Y_BUS_ADDRESS=
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

dbus-run-session -- sh -c '
  echo -n korvel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$0" --output-on-failure -j2 "$@"
' "$build" "$@"

# Then the fuzz targets, briefly (scripts/fuzz.sh), and the program quit while
# a keyring call hangs under AddressSanitizer (scripts/asan.sh), each built
# next to the build dir; not when only some tests were asked for, nor with
# KORVEL_TEST_EXTRAS=0 (CI runs them on one release).
if [ $# -eq 0 ] && [ "${KORVEL_TEST_EXTRAS:-1}" != 0 ]; then
  KORVEL_FUZZ_BUILD_DIR=${KORVEL_FUZZ_BUILD_DIR:-${build}-fuzz} "$root/scripts/fuzz.sh"
  KORVEL_ASAN_BUILD_DIR=${KORVEL_ASAN_BUILD_DIR:-${build}-asan} "$root/scripts/asan.sh"
fi
