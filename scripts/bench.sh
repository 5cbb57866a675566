#!/usr/bin/env bash
# Builds and runs the benchmarks under Xvfb with private XDG directories.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/check-sandbox.sh"
"$root/scripts/build.sh"
# No accessibility: GTK 4 reads GTK_A11Y, WebKit's web processes an empty
# WEBKIT_A11Y_BUS_ADDRESS.
export GTK_A11Y=none WEBKIT_A11Y_BUS_ADDRESS=
"$build/bench/cookie_bench"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/bridge_bench"
