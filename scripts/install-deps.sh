#!/usr/bin/env bash
# Installs the Debian packages Boothmark needs to build, run and test.
# Idempotent: only packages that are missing are installed, and the package
# lists are refreshed at most once per run.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 6 and friends
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-websockets-dev
  qt6-multimedia-dev qt6-networkauth-dev qt6-translations-l10n qt6-l10n-tools
  qcoro-qt6-dev qtkeychain-qt6-dev
  # media backend for Qt Multimedia (splash video, voice memos)
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # exports, mail
  libxlsxwriter-dev libzip-dev libcurl4-openssl-dev
  # reference service
  libcpp-httplib-dev libsodium-dev libssl-dev libsqlite3-dev fonts-noto-core
  # Chinese, Japanese and Korean texts use the platform's fonts
  fonts-noto-cjk
  # tests and benchmarks
  sqlite3 curl dbus dbus-x11 gnome-keyring libsecret-tools python3-aiosmtpd
  xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
