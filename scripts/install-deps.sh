#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Quiet and quick when they are all present; safe to run again.
set -euo pipefail

packages=(
  g++ cmake make pkg-config clang-format
  libgtk-4-dev libadwaita-1-dev libwebkitgtk-6.0-dev libsoup-3.0-dev libsecret-1-dev
  libssl-dev nlohmann-json3-dev libgtest-dev libgmock-dev
  xvfb xauth dbus dbus-x11 gnome-keyring
  fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
