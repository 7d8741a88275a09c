#!/usr/bin/env bash
# Runs test programs again and again, several at once, to bring out races that a quiet machine
# hides: ROUNDS rounds of every program named, PARALLEL runs at a time, each run on an X server
# of its own with a tray host (as scripts/test.sh gives the window tests; the real-input tests
# start their own servers besides). Prints each failing test (its gtest name) with how many runs
# it failed in, then a summary line; exits non-zero when any run failed. The logs of the failed
# runs stay in build/stress/.
#   scripts/stress.sh [--busy N] ROUNDS PARALLEL PROGRAM...       test programs by path
#   scripts/stress.sh [--busy N] ROUNDS PARALLEL -L LABEL [DIR]   every program with tests of a
#                                                      ctest label (DIR: the build folder, build/release)
# --busy N keeps N processes spinning on the processors for the whole run, so that the races of a
# busy CI machine show on a quiet one.
# The environment reaches the programs: set the sanitizers' options as scripts/test.sh does to
# run an ASan build's programs.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: $0 [--busy N] ROUNDS PARALLEL (PROGRAM... | -L LABEL [BUILD_DIR])" >&2; exit 2; }
busy=0
if [ "${1:-}" = --busy ]; then
  [ $# -ge 2 ] && [[ $2 =~ ^[0-9]+$ ]] || usage
  busy=$2
  shift 2
fi
[ $# -ge 3 ] || usage
rounds=$1 parallel=$2
shift 2
[[ $rounds =~ ^[1-9][0-9]*$ && $parallel =~ ^[1-9][0-9]*$ ]] || usage

programs=()
if [ "$1" = -L ]; then
  [ $# -ge 2 ] || usage
  label=$2 dir=${3:-build/release}
  # The programs behind the label's tests (gtest_discover_tests makes one test per case).
  mapfile -t programs < <(ctest --test-dir "$dir" -N -L "^$label\$" --show-only=json-v1 |
    jq -r '.tests[].command[0]' | sort -u)
  [ ${#programs[@]} -gt 0 ] || { echo "no test labelled $label in $dir" >&2; exit 2; }
else
  programs=("$@")
fi
for program in "${programs[@]}"; do
  [ -x "$program" ] || { echo "not a test program: $program" >&2; exit 2; }
done

out=$PWD/build/stress
rm -rf "$out"
mkdir -p "$out"
export QT_FONT_DPI=96 QTWEBENGINE_DISABLE_SANDBOX=1

# One run of a program on an X server of its own with a tray host; its output goes to the log.
# Every process it starts is stopped by its id.
run_one() {  # program, log
  local program=$1 log=$2 xvfb trayer display rc=0
  local runtime
  runtime=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset \
    3>"$log.display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 600); do [ -s "$log.display" ] && break; sleep 0.1; done
  display=$(head -n1 "$log.display")
  DISPLAY=":$display" trayer --edge top --align right --widthtype request --height 24 \
    --SetDockType true --transparent false >/dev/null 2>&1 &
  trayer=$!
  for _ in $(seq 600); do
    DISPLAY=":$display" xdotool search --class trayer >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 0.5  # trayer owns the notification area's selection a moment after its window shows
  # From the program's folder, as ctest runs it.
  (cd "$(dirname "$program")" && DISPLAY=":$display" XDG_RUNTIME_DIR=$runtime \
    timeout 1800 "$program") >"$log" 2>&1 || rc=$?
  kill "$trayer" "$xvfb" 2>/dev/null || true
  wait "$trayer" "$xvfb" 2>/dev/null || true
  rm -rf "$runtime" "$log.display"
  echo "$rc" >"$log.rc"
}

# The busy processes: plain loops of the shell, each ended by its id when the run ends.
busy_pids=()
stop_busy() {
  [ ${#busy_pids[@]} -eq 0 ] || kill "${busy_pids[@]}" 2>/dev/null || true
  busy_pids=()
}
trap stop_busy EXIT
for ((i = 0; i < busy; i++)); do
  (while :; do :; done) &
  busy_pids+=($!)
done

start=$SECONDS
runs=0
for ((round = 1; round <= rounds; round++)); do
  for index in "${!programs[@]}"; do
    program=${programs[$index]}
    while [ "$(jobs -rp | wc -l)" -ge $((parallel + busy)) ]; do wait -n || true; done
    runs=$((runs + 1))
    run_one "$(realpath "$program")" "$out/$(basename "$program").$index.$round.log" &
  done
done
while [ "$(jobs -rp | wc -l)" -gt "$busy" ]; do wait -n || true; done
stop_busy

# A run failed when its program ended non-zero; its failing tests are the ones gtest ended
# as failed, or the program itself when it ended without naming one (a crash, a timeout).
failed_runs=0
declare -A count=()
for rc_file in "$out"/*.rc; do
  log=${rc_file%.rc}
  if [ "$(cat "$rc_file")" = 0 ]; then
    rm -f "$log" "$rc_file"
    continue
  fi
  failed_runs=$((failed_runs + 1))
  # "[  FAILED  ] Suite.Name (12 ms)", "[  FAILED  ] Suite/Name/case, where GetParam() = ... (1 ms)"
  mapfile -t names < <(sed -n 's/^\[  FAILED  \] \([^ ,]*\),\{0,1\} .*([0-9]* ms)$/\1/p' "$log" |
    sort -u)
  [ ${#names[@]} -gt 0 ] || names=("$(basename "${log%.*.*.log}") (ended $(cat "$rc_file"))")
  for name in "${names[@]}"; do count[$name]=$((${count[$name]:-0} + 1)); done
done
for name in "${!count[@]}"; do printf '%4d  %s\n' "${count[$name]}" "$name"; done | sort -rn
echo "stress: $rounds rounds of ${#programs[@]} programs, $parallel at once, $busy busy beside: $runs runs," \
  "$failed_runs failed, ${#count[@]} tests failing, $((SECONDS - start)) s (logs: $out)"
[ "$failed_runs" = 0 ]
