#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Quiet and quick when they are all present; safe to run again. Without root
# and without a usable sudo it prints the command to run as root and fails.
set -euo pipefail

packages=(
  g++ cmake make pkg-config clang-format
  clang libclang-rt-dev
  libgtk-4-dev libadwaita-1-dev libwebkitgtk-6.0-dev libsoup-3.0-dev libsecret-1-dev
  libssl-dev libsqlite3-dev libical-dev nlohmann-json3-dev rapidjson-dev libgtest-dev libgmock-dev
  bubblewrap xvfb xauth dbus dbus-x11 gnome-keyring xdotool openbox at-spi2-core python3-pyatspi
  desktop-file-utils appstream
  dpkg-dev file lintian debootstrap
  fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

# What to run by hand: with "apt-get update" first when the package lists do
# not know one of the packages yet (a fresh machine has no lists at all).
manual_command() {
  local p
  for p in "${missing[@]}"; do
    if ! apt-cache show --no-all-versions "$p" >/dev/null 2>&1; then
      printf 'apt-get update && '
      break
    fi
  done
  printf 'apt-get install --no-install-recommends %s\n' "${missing[*]}"
}

give_up() {
  {
    echo "Korvel needs Debian packages that are not installed: ${missing[*]}"
    echo "$1 Run this as root, then try again:"
    echo
    echo "  $(manual_command)"
    echo
  } >&2
  exit 1
}

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null 2>&1 || give_up "Installing them needs root, and sudo is not available."
  # Without a terminal sudo cannot ask for a password: only go on if it needs none.
  if [[ ! -t 0 ]] && ! sudo -n true 2>/dev/null; then
    give_up "Installing them needs root, and sudo cannot ask for a password here."
  fi
  sudo=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq || give_up "apt-get update failed."
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null || give_up "apt-get install failed."
