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
# The keyring figures come from a gnome-keyring of the run's own, in private
# XDG directories: never the user's keyring.
scratch=$(mktemp -d /tmp/korvel-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- sh -c 'set -e
  echo -n korvel-bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  xvfb-run -a -s "-screen 0 1280x1024x24" "$0/bench/bridge_bench"
  "$0/bench/json_bench"
  "$0/bench/relay_memory_bench"
  xvfb-run -a -s "-screen 0 1280x1024x24" "$0/bench/window_stall_bench" --million
  xvfb-run -a -s "-screen 0 1280x1024x24" "$0/bench/open_web_bench"
  "$0/bench/credential_bench"
  "$0/bench/cookie_bench"
  "$0/bench/storage_bench"
' "$build"
