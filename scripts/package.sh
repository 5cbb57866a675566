#!/usr/bin/env bash
# Builds the Debian package korvel_<version>_<arch>.deb for the Debian release
# it runs on (the version ends in ~deb12u1 or ~deb13u1) and checks it with
# lintian. Needs no root.
#
#   scripts/package.sh                  configure and build in build-deb/ for
#                                       /usr, with Debian's hardening flags
#   scripts/package.sh --build-dir DIR  pack the build tree DIR (cpack builds
#                                       what is out of date in it first)
#   --output DIR                        where the .deb goes (default: the build dir)
#   --web DIR                           pack DIR (a build of the web app with its
#                                       index.html) as the page in place of the
#                                       bundled console page
#   --no-lintian                        leave the check to the caller
#
# It prints the path of the package on its last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=""
output=""
lintian=1
web=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=${2:?--build-dir needs a directory}; shift 2 ;;
    --output) output=${2:?--output needs a directory}; shift 2 ;;
    --web) web=${2:?--web needs a directory}; shift 2 ;;
    --no-lintian) lintian=0; shift ;;
    *) echo "usage: $0 [--build-dir DIR] [--output DIR] [--web DIR] [--no-lintian]" >&2; exit 2 ;;
  esac
done
cpack_web=()
if [ -n "$web" ]; then
  [ -f "$web/index.html" ] || { echo "$web has no index.html: it is not a build of the web app" >&2; exit 2; }
  cpack_web=(-D "CPACK_KORVEL_WEB_DIR=$(cd "$web" && pwd)")
fi

if [ -z "$build" ]; then
  "$root/scripts/install-deps.sh"
  build=$root/build-deb
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  flags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
  cmake --build "$build" -j"$(nproc)"
fi
build=$(cd "$build" && pwd)
[ -f "$build/CPackConfig.cmake" ] || { echo "$build is not a configured build tree" >&2; exit 1; }
output=$(mkdir -p "${output:-$build}" && cd "${output:-$build}" && pwd)

# Its staging copy goes beside the package.
cpack --config "$build/CPackConfig.cmake" -B "$output" "${cpack_web[@]}" >&2
rm -rf "$output/_CPack_Packages"
version=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
package=$output/korvel_${version}_$(dpkg --print-architecture).deb
[ -f "$package" ] || { echo "cpack made no $package" >&2; exit 1; }

if [ "$lintian" = 1 ]; then
  # Errors fail the build; warnings and notes are printed.
  lintian --display-info --fail-on error "$package" >&2
fi
echo "$package"
