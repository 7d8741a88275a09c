#!/usr/bin/env bash
# Builds the program and starts it in the current folder (its database file lives there).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build/release" -G Ninja -Wno-dev >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target tidewell
program="$root/build/release/app/tidewell"
# The embedded browser's sandbox cannot run as root; the program itself never turns it off.
if [ "$(id -u)" -eq 0 ]; then
  echo "run.sh: started as root, so the embedded browser runs without its sandbox (QTWEBENGINE_DISABLE_SANDBOX=1)"
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display here, so the program runs on a virtual display (Xvfb)"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$@"
fi
exec "$program" "$@"
