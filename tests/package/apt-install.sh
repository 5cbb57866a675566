#!/usr/bin/env bash
# Installs the package the way a user does, `apt-get install ./korvel_….deb`,
# into a clean root of this machine's Debian release (debootstrap, from the
# archive this machine's apt reads), then runs the installed program there with
# WebKit's sandbox on: --version, and --screenshot of a school's own web app
# packed with `scripts/package.sh --web`. Needs root; skipped (77) without.
#
#   apt-install.sh SOURCE_DIR BUILD_DIR WORK
set -euo pipefail
source_dir=$1 build_dir=$2 work=$3

if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
  echo "skipped: installing into a clean root needs root and debootstrap"
  exit 77
fi
. /etc/os-release
suite=${VERSION_CODENAME:?no release codename in /etc/os-release}

rm -rf "$work" && mkdir -p "$work/empty"
# A folder without index.html is no web app: refused before anything is built.
if "$source_dir/scripts/package.sh" --build-dir "$build_dir" --output "$work" --web "$work/empty" \
  --no-lintian >"$work/refused.log" 2>&1; then
  echo "package.sh packed a web folder without index.html" >&2
  exit 1
fi
grep -q "has no index.html" "$work/refused.log" || { cat "$work/refused.log" >&2; exit 1; }

deb=$("$source_dir/scripts/package.sh" --build-dir "$build_dir" --output "$work" \
  --web "$source_dir/tests/package/school-web" --no-lintian | tail -n 1)
[[ "$deb" == */korvel_*~deb"${VERSION_ID}"u1_*.deb ]] || { echo "unexpected package $deb" >&2; exit 1; }

# What a user's system has besides: a session bus; an X server stands in for
# the desktop. Recommends are left out to keep the root small.
"$source_dir/scripts/release-root.sh" clean "$suite" --with "$deb" /bin/sh -euc '
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "/srv/$(basename "$1")" xvfb xauth dbus >/dev/null
  korvel --version
  cd /tmp
  KORVEL_TRACE=1 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
    korvel --screenshot /tmp/shot.png >out.txt 2>err.txt || { cat out.txt err.txt; exit 1; }
  cat out.txt
  grep "korvel-trace [0-9.]* call " err.txt || true
' sh "$deb" >"$work/installed.log" 2>&1 || { cat "$work/installed.log" >&2; exit 1; }
cat "$work/installed.log"

grep -Eq "^korvel [0-9.]+$" "$work/installed.log" || { echo "no --version line" >&2; exit 1; }
grep -qx "Screenshot saved to /tmp/shot.png" "$work/installed.log" || { echo "no screenshot" >&2; exit 1; }
# The school's page ran, and only it: one call, dark(), and none of the console's.
calls=$(grep -Eo "korvel-trace [0-9.]+ call [A-Za-z0-9]+" "$work/installed.log" | awk '{print $4}' | sort -u)
if [ "$calls" != dark ]; then
  echo "the installed program did not run the packed page alone; calls: ${calls:-none}" >&2
  exit 1
fi
rm -rf "$work"
echo "installed $(basename "$deb") with apt into a clean $suite root and ran the packed page"
