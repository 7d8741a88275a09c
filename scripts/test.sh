#!/usr/bin/env bash
# Builds the project twice, plainly and with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test in both; then runs the concurrency tests (*_threads_test) under
# ThreadSanitizer; the IM delivery also runs under Wine. Window tests run on X servers (Xvfb, 96 DPI, each with a tray host) that
# this script starts and stops. Prints each stage's duration. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

configure() {  # build folder, sanitizers
  cmake -S . -B "build/$1" -G Ninja -DSANITIZE="$2" -Wno-dev >/dev/null
}

# Runs a stage and prints how long it took.
stage() {  # name, command...
  local name=$1 start=$SECONDS
  shift
  echo "=== $name"
  "$@"
  echo "=== $name: $((SECONDS - start)) s"
}

# Window tests: one X server per two cores, each showing one test's windows at a time (ctest
# hands them out as the resource "display"), with a tray host, since a tray exists under Xvfb
# only with one.
x_pids=()
stop_displays() {
  local pid
  for pid in "${x_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  x_pids=()
}
trap stop_displays EXIT
start_displays() {
  local count=$(( jobs > 1 ? jobs / 2 : 1 )) i display entries=""
  mkdir -p build
  for ((i = 0; i < count; i++)); do
    rm -f "build/x-display-$i"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset \
      3>"build/x-display-$i" >/dev/null 2>&1 &
    x_pids+=($!)
    for _ in $(seq 100); do [ -s "build/x-display-$i" ] && break; sleep 0.1; done
    display=$(head -n1 "build/x-display-$i")
    [ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
    DISPLAY=":$display" trayer --edge top --align right --widthtype request --height 24 \
      --SetDockType true --transparent false >/dev/null 2>&1 &
    x_pids+=($!)
    for _ in $(seq 100); do
      DISPLAY=":$display" xdotool search --class trayer >/dev/null 2>&1 && break
      sleep 0.1
    done
    entries+="${entries:+,}{\"id\":\"$display\",\"slots\":1}"
  done
  echo "{\"version\":{\"major\":1,\"minor\":0},\"local\":[{\"display\":[$entries]}]}" \
    >build/displays.json
  export DISPLAY=":$(head -n1 build/x-display-0)"
}
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
export QT_FONT_DPI=96
# Without a session bus, libdbus starts one for each window test by forking from a process with
# many threads, and under AddressSanitizer the forked child can hang in the allocator for good
# (a window test then waited out its timeout); an address where nothing listens fails at once.
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=$XDG_RUNTIME_DIR/no-session-bus}"
displays="--resource-spec-file $PWD/build/displays.json"
stage "X servers for the window tests" start_displays

release() {
  configure release ""
  cmake --build "build/release" -j "$jobs"
  ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 900 $displays
}
stage "plain build and tests" release

# The IM delivery through the IM helper against the fake Win32 IM client, under Wine, with
# a Wine prefix inside the build folder (made on the first run).
wine_stage() {
  local wine_test=build/release/tests/channels_WangwangWine_test
  if [ -f build/release/win32/imhelper.exe.so ] && command -v wine >/dev/null; then
    TIDEWELL_WINE_TESTS=1 xvfb-run -a "$wine_test"
  else
    echo "skipped: mingw-w64, wineg++ or wine is missing (scripts/setup.sh installs them)"
  fi
}
stage "IM delivery under Wine" wine_stage

# Window tests under AddressSanitizer: the libraries under Qt keep some allocations for the
# whole process (tests/lsan.supp); WebEngine frees some objects with a mismatched delete inside
# its own library, so window tests run without that one check; Mesa's software renderer is
# loaded from the start, since its leak report would come after it is unloaded, where no
# suppression can name it.
asan() {
  configure asan "address,undefined"
  cmake --build "build/asan" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900 -LE windows
  LD_PRELOAD=/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:new_delete_type_mismatch=0:verify_asan_link_order=0 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900 -L windows $displays
}
stage "AddressSanitizer and UndefinedBehaviorSanitizer build and tests" asan

tsan() {
  configure tsan "thread"
  cmake --build "build/tsan" -j "$jobs" --target threads_tests
  # Newer kernels randomise more address bits than ThreadSanitizer's memory layout allows.
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
    setarch "$(uname -m)" -R ctest --test-dir build/tsan --output-on-failure -j "$jobs" \
    -L threads --timeout 900
}
stage "ThreadSanitizer build and threads tests" tsan

# Fuzzing: every libFuzzer target (clang, ASan and UBSan) runs a few seconds on a copy of its
# seed corpus; any crash, leak or timeout fails. A long run: scripts/fuzz.sh SECONDS [NAME...].
stage "fuzzers" scripts/fuzz.sh 5
