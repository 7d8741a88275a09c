#!/usr/bin/env bash
# Builds the project twice, plainly and with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test in both; then runs the concurrency tests (*_threads_test) under
# ThreadSanitizer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

configure() {  # build folder, sanitizers
  cmake -S . -B "build/$1" -G Ninja -DSANITIZE="$2" -Wno-dev >/dev/null
}

configure release ""
cmake --build "build/release" -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 900

# Wine stage: the IM delivery through the Win32 helper against the fake Win32 IM client.
wine_test=build/release/tests/channels_WangwangWine_test
if [ -x "$wine_test" ] && [ -f build/release/win32/imhelper.exe ] && command -v wine >/dev/null; then
  wine_start=$(date +%s)
  TIDEWELL_WINE_TESTS=1 xvfb-run -a "$wine_test"
  echo "Wine stage: $(( $(date +%s) - wine_start )) s"
else
  echo "Wine stage skipped: mingw-w64 or wine is missing (scripts/setup.sh installs them)"
fi

configure asan "address,undefined"
cmake --build "build/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900

configure tsan "thread"
cmake --build "build/tsan" -j "$jobs" --target threads_tests
# Newer kernels randomise more address bits than ThreadSanitizer's memory layout allows.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
  setarch "$(uname -m)" -R ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threads --timeout 900

# Fuzzing: every libFuzzer target (clang, ASan and UBSan) runs a few seconds on a copy of its
# seed corpus; any crash, leak or timeout fails. A long run: scripts/fuzz.sh SECONDS [NAME...].
scripts/fuzz.sh 5
