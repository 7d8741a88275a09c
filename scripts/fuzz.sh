#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build/fuzz and runs each for SECONDS (default 5) on a copy of its seed corpus
# tests/fuzz/corpus/<name>, FUZZ_JOBS (default 4) at a time. Usage:
#   scripts/fuzz.sh [SECONDS] [NAME...]     NAME like json_fuzz; none = every fuzzer
# Prints each fuzzer's executions per second and coverage; exits non-zero when any fuzzer
# finds a crash, leak or timeout (the input is kept under build/fuzz/artifacts/<name>/).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
shift || true
jobs=${FUZZ_JOBS:-4}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DSANITIZE=address,undefined -DFUZZ=ON \
  -Wno-dev >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzzers

if [ $# -eq 0 ]; then
  set -- $(cd tests/fuzz && ls *_fuzz.cpp | sed 's/\.cpp$//')
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_one() {  # fuzzer name; its log goes to $work/<name>.log
  local name=$1 seeds=tests/fuzz/corpus/${1%_fuzz}
  local artifacts=build/fuzz/artifacts/$name/
  mkdir -p "$work/$name" "$artifacts"
  if [ -d "$seeds" ]; then cp -r "$seeds"/. "$work/$name/"; fi
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build/fuzz/tests/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$work/$name" >"$work/$name.log" 2>&1
}
export -f run_one
export work seconds

failed=0
printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c 'run_one {} || touch "$work/{}.failed"' || true
for name in "$@"; do
  stats=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$name.log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$stats")
  execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$name.log")
  if [ -e "$work/$name.failed" ]; then
    echo "FAIL $name"
    grep -E 'ERROR|invariant broken|SUMMARY|Test unit written' "$work/$name.log" | head -20
    failed=1
  else
    printf 'ok   %-22s %8s exec/s  cov %s\n' "$name" "${execs:-?}" "${cov:-?}"
  fi
done
exit $failed
