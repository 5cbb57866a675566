#!/bin/sh
# The session bus of a headless run: dbus-daemon and the services it starts
# (the accessibility bus, the keyring) write their start-up chatter to its
# output, which nobody running the shell needs to read.
exec dbus-daemon "$@" >/dev/null 2>&1
