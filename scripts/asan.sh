#!/usr/bin/env bash
# Builds the program and the keyring tests that run it with AddressSanitizer,
# in build-asan/ (or $KORVEL_ASAN_BUILD_DIR), and runs the test that quits it
# while a keyring call hangs: the one moment when work on other threads may
# outlive what the process is tearing down.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_ASAN_BUILD_DIR:-$root/build-asan}

"$root/scripts/install-deps.sh"
# Optimised a little, with line numbers for the reports.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Asan -DCMAKE_CXX_FLAGS_ASAN="-O1 -g1" \
  -DKORVEL_SANITIZE=address >/dev/null
cmake --build "$build" -j"$(nproc)" --target korvel keyring_hang_tests

scratch=$(mktemp -d /tmp/korvel-asan.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/runtime" GTK_A11Y=none WEBKIT_A11Y_BUS_ADDRESS=
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A report ends the program with a failing status, which the test checks.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1}
# The test brings its own keyring, bus and display (private-keyring.sh).
ctest --test-dir "$build" --output-on-failure -R '^keyring\.Hang\.TheProgramQuitsAtOnceWhileACallWaits$'
