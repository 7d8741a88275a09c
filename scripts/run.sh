#!/usr/bin/env bash
# Builds the program and starts it in the current folder (its database file lives there).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build/release" -G Ninja -Wno-dev >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target tidewell
exec "$root/build/release/app/tidewell" "$@"
