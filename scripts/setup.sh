#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the program needs.
# Quick when everything is already there: apt is asked only for what is missing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libsqlite3-dev sqlite3 libre2-dev nlohmann-json3-dev libcurl4-openssl-dev
  libbz2-dev libsodium-dev libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libicu-dev
  # jq: scripts/stress.sh reads the test list from ctest.
  python3 jq
  clang libclang-rt-14-dev ccache
  libpsl-dev libxcb1-dev
  # Windows: Qt 6 Widgets and WebEngine; window tests under Xvfb with a tray host and a CJK font.
  qt6-base-dev qt6-webengine-dev libgl-dev qt6-qpa-plugins
  xvfb xauth trayer xdotool x11-utils fonts-wqy-microhei libnss3-tools libgl1-mesa-dri
  # Windows under a window manager and read back from the X server (xwd, import), and the
  # clipboard for typing Chinese text in tests; the end-to-end test also reads the program
  # from the accessibility bus on a session bus of its own.
  openbox x11-apps imagemagick xclip dbus-daemon at-spi2-core
  # The IM helper (Winelib) and its fake Win32 client (mingw-w64), tested under Wine.
  mingw-w64 g++-mingw-w64-x86-64 wine wine64 libwine-dev wine64-tools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
