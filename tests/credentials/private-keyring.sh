#!/bin/sh
# Runs a command against a gnome-keyring of its own: its own D-Bus session,
# data and runtime directories, and X display, so that a test may lock that
# keyring, and its unlock prompt may wait for an answer, without touching
# what the other tests share. With --no-activation first, the bus starts no
# service by itself: a daemon that is killed stays gone until the test
# starts one.
set -eu
config=
if [ "${1:-}" = --no-activation ]; then
  shift
  config=--config-file=$(dirname "$0")/no-activation-bus.conf
fi
home=$(mktemp -d /tmp/korvel-keyring.XXXXXX)
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
xvfb-run -a dbus-run-session $config -- sh -c '
  echo -n korvel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"
' sh "$@"
