#!/usr/bin/env bash
# Runs a command as root inside a root of a Debian release made with
# debootstrap, from the archive that this machine's own apt sources name.
# Needs root (debootstrap, chroot and mounts).
#
#   scripts/release-root.sh base SUITE        make (once) the plain root of SUITE
#                                             and print its path
#   scripts/release-root.sh clean SUITE [--with FILE]… CMD…
#                                             run CMD in a fresh copy of that root
#                                             (thrown away after), for install
#                                             tests; each FILE is copied to /srv
#   scripts/release-root.sh dev SUITE CMD…    run CMD in SUITE's development root
#                                             (one per checkout, kept, so installed
#                                             packages and build trees stay), in a
#                                             copy of this checkout at /korvel
#   scripts/release-root.sh other             print the release this one tests
#                                             beside itself (12 ↔ 13)
#
# The roots live in $KORVEL_ROOTS (default /var/tmp/korvel-roots). Each root is
# bind-mounted onto itself before use: bubblewrap, WebKit's sandbox, will not
# start its namespaces in a plain chroot otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
roots=${KORVEL_ROOTS:-/var/tmp/korvel-roots}

die() {
  echo "release-root: $*" >&2
  exit 1
}

codename() { . /etc/os-release && echo "${VERSION_CODENAME:-}"; }

other_release() {
  case "$(codename)" in
    bookworm) echo trixie ;;
    trixie) echo bookworm ;;
    *) die "this is neither Debian 12 nor 13: no other release to test beside it" ;;
  esac
}

# The Debian archive that this machine's apt reads its own release from.
archive() {
  local site
  site=$(apt-get indextargets --format '$(SITE) $(RELEASE)' 'Created-By: Packages' 2>/dev/null |
    awk -v s="$(codename)" '$2 == s { print $1; exit }')
  [ -n "$site" ] || die "no Debian archive found in this machine's apt sources for $(codename)"
  echo "${site%/}"
}

# apt's Acquire settings of this machine (proxies, date checks) go into a root
# so that it reaches the same archive the same way.
copy_apt_settings() {
  apt-config dump Acquire | grep '^Acquire::' >"$1/etc/apt/apt.conf.d/00korvel-host" || true
  cp -L /etc/resolv.conf "$1/etc/resolv.conf" 2>/dev/null || true
}

base_root() {
  local suite=$1 dir=$roots/$1-base
  if [ ! -f "$dir/.korvel-base" ]; then
    command -v debootstrap >/dev/null || die "debootstrap is missing (apt-get install debootstrap)"
    rm -rf "$dir" && mkdir -p "$roots"
    echo "release-root: making a $suite root in $dir" >&2
    debootstrap --variant=minbase "$suite" "$dir" "$(archive)" >"$roots/$suite-debootstrap.log" 2>&1 ||
      die "debootstrap $suite failed; see $roots/$suite-debootstrap.log"
    copy_apt_settings "$dir"
    touch "$dir/.korvel-base"
  fi
  echo "$dir"
}

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[i]}" 2>/dev/null || true
  done
  mounted=()
}

# Mounts what a running system has; the roots directory itself comes along so
# that a root can make the clean roots of its own install test.
enter() {
  local dir=$1
  shift
  mount --bind "$dir" "$dir" && mounted+=("$dir")
  mount -t proc proc "$dir/proc" && mounted+=("$dir/proc")
  mount -t sysfs sys "$dir/sys" && mounted+=("$dir/sys")
  mount --bind /dev "$dir/dev" && mounted+=("$dir/dev")
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$dir/dev/pts" && mounted+=("$dir/dev/pts")
  mount -t tmpfs -o mode=1777 tmpfs "$dir/dev/shm" && mounted+=("$dir/dev/shm")
  if [ "$dir" != "${dir#"$roots"/}" ]; then
    mkdir -p "$dir$roots"
    mount --bind "$roots" "$dir$roots" && mounted+=("$dir$roots")
  fi
  copy_apt_settings "$dir"
  chroot "$dir" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb CI="${CI:-}" KORVEL_ROOTS="$roots" "$@"
}

[ $# -ge 1 ] || die "usage: $0 base|clean|dev|other …"
action=$1
shift
case "$action" in
  other)
    other_release
    exit 0
    ;;
esac
[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot and mounts)"
suite=${1:?a release name (bookworm, trixie)}
shift
base=$(base_root "$suite")
trap unmount_all EXIT

case "$action" in
  base) echo "$base" ;;
  clean)
    work=$(mktemp -d "$roots/$suite-clean.XXXXXX")
    trap 'unmount_all; rm -rf --one-file-system "$work"' EXIT
    cp -a "$base/." "$work/"
    while [ "${1:-}" = --with ]; do
      cp -- "${2:?--with needs a file}" "$work/srv/"
      shift 2
    done
    enter "$work" "$@"
    ;;
  dev)
    # One development root per checkout, so that work trees do not share one.
    dev=$roots/$suite-dev-$(basename "$root")
    if [ ! -f "$dev/.korvel-base" ]; then
      rm -rf "$dev" && cp -a "$base" "$dev"
    fi
    # The checkout as it stands, uncommitted changes too; its build trees
    # stay in the root between runs.
    mkdir -p "$dev/korvel"
    find "$dev/korvel" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf {} +
    (cd "$root" && git ls-files -z -co --exclude-standard | tar --null -T - -cf -) |
      tar -xf - -C "$dev/korvel"
    enter "$dev" /bin/bash -c 'cd /korvel && exec "$@"' bash "$@"
    ;;
  *) die "unknown action $action" ;;
esac
