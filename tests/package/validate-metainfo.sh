#!/bin/sh
# Validates the AppStream metadata as strictly as appstreamcli can, pedantic
# reports included: any report fails. AppStream 1.0 (Debian 13) asks for a
# <developer> element that 0.16 (Debian 12) does not know yet; there, and
# only there, that one report is expected.
set -u
file=$1
version=$(appstreamcli --version | sed -n 's/^AppStream version: //p')
report=$(appstreamcli validate --no-net --strict --pedantic "$file" 2>&1)
status=$?
printf '%s\n' "$report"
case "$version" in
  0.*) unexpected=$(printf '%s\n' "$report" | grep -E '^[EWIP]: ' | grep -vE ': unknown-tag developer$') ;;
  *)
    [ "$status" -eq 0 ] || exit 1
    unexpected=$(printf '%s\n' "$report" | grep -E '^[EWIP]: ')
    ;;
esac
if [ -n "$unexpected" ]; then
  echo "appstreamcli $version reported:" >&2
  printf '%s\n' "$unexpected" >&2
  exit 1
fi
exit 0
