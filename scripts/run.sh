#!/usr/bin/env bash
# Installs what is missing, builds, and starts the shell with the sample page.
# Without a display it runs under Xvfb and saves a screenshot instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/check-sandbox.sh"
"$root/scripts/build.sh"

# The bundle copied into the build tree by this build: never an older
# installed one that the default lookup would prefer.
bundle="$build/resources"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$build/korvel" --bundle "$bundle" "$@"
fi

shot="$build/korvel-screenshot.png"
echo "No display: running under Xvfb; the window will be saved to $shot"
# No accessibility in the private session (nothing there reads it): GTK 4 reads
# GTK_A11Y, WebKit's web processes an empty WEBKIT_A11Y_BUS_ADDRESS.
export GTK_A11Y=none WEBKIT_A11Y_BUS_ADDRESS=
exec dbus-run-session --dbus-daemon="$root/scripts/quiet-dbus-daemon.sh" -- xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/korvel" --bundle "$bundle" --screenshot "$shot" "$@"
