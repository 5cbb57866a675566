#!/bin/sh
# Runs a command on an X display of its own with a window manager (openbox),
# which grants maximized and full-screen states as a desktop does, with
# private configuration, data and cache directories and GSettings' key-file
# backend: what the program remembers stays in this run. Ends the manager
# with the command.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d /tmp/korvel-wm.XXXXXX)
# A web process of the program can still be writing its shader cache here for
# a moment after the program ends: try the removal a few times, and let the
# command's own status stand.
trap 'status=$?; for try in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$home" 2>/dev/null && break; sleep 0.2; done; exit $status' EXIT
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export GSETTINGS_BACKEND=keyfile
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  rc=$1 ready=$2
  shift 2
  openbox --sm-disable --config-file "$rc" --startup "touch $ready" &
  wm=$!
  tries=0
  while [ ! -e "$ready" ] && [ $tries -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if [ ! -e "$ready" ]; then
    echo "openbox did not start" >&2
    kill $wm
    exit 1
  fi
  status=0
  "$@" || status=$?
  kill $wm
  wait $wm 2>/dev/null || true
  exit $status
' sh "$here/openbox-rc.xml" "$home/wm-ready" "$@"
