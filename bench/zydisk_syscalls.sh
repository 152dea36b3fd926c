#!/usr/bin/env bash
# ZYDISK's system calls inside each timed pass and its speed against the floor
# program (bench/disk_floor.cpp), which makes the same calls per record with
# nothing else around them. Run by hand:
#   bench/zydisk_syscalls.sh [BUILD_DIR, default build-bench] [DIRECTORY, default .] [ROUNDS, default 7] [OPTION]...
# The options go to the traced run and the memory runs (--json, say: the
# status lines are then on standard error, and the document is checked).
# 1. strace -f records every call of a 1 MB run, of ZYDISK and of the floor.
#    A small preloaded library turns the clock readings into real calls, so
#    the trace shows where each timed interval begins and ends; every call
#    between the two readings of a pass is counted, whatever it is. Target:
#    exactly the calls per record the benchmark is built to make, all on the
#    test file, and the floor's counts the same. A run without the library
#    must make no clock_gettime call at all: both clocks are vDSO reads.
# 2. Interleaved rounds of ZYDISK --json at 10 MB and the floor, the order
#    alternating, on one processor: each pass's ratio of ZYDISK's nanosecond
#    seconds to the floor's, median and spread. Target: at most 1.05. The lean
#    floor (reads straight into the record, pread and pwrite) sizes what the
#    calls built into the benchmark cost: the transfer area and the
#    positioning pair.
# 3. Where perf is allowed, the instructions each record costs ZYDISK and the
#    floor, from whole runs at 1 and 10 MB: figures the load barely moves.
# 4. Peak resident memory of a 10 MB ZYDISK run and a 100 MB ZYDT run; target
#    under 4 MB each.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath -m "${1:-$bench_root/build-bench}")
directory=$(realpath "${2:-.}")
rounds=${3:-7}
options=("${@:4}")
[ "$rounds" -ge 1 ] 2>/dev/null || { echo "ROUNDS must be a positive number" >&2; exit 2; }
for tool in strace jq; do command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }; done
drive=$(mktemp -d "$directory/zybench.XXXXXX")
work=$(mktemp -d)
trap 'rm -rf "$drive" "$work"' EXIT

bench_build "$build" ZYDISK ZYDT
program=$build/ZYDISK
zydt=$build/ZYDT
bench_floor "$work/disk_floor"
cat >"$work/clock_call.c" <<'EOF'
/* Every clock reading of the program as a real system call, visible to strace. */
#define _GNU_SOURCE
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
int clock_gettime(clockid_t clock, struct timespec *now) { return (int)syscall(SYS_clock_gettime, clock, now); }
EOF
"${CC:-cc}" -O2 -shared -fPIC -o "$work/clock_call.so" "$work/clock_call.c"

traced() {  # trace file, command...
  local trace=$1
  shift
  (cd "$drive" && ZY_DRIVE_D="$drive" strace -f -qq -o "$trace" -E LD_PRELOAD="$work/clock_call.so" "$@" \
    >"$trace.output" 2>/dev/null)
}
traced "$work/zydisk.trace" "$program" "${options[@]}" D 1 0
traced "$work/floor.trace" "$work/disk_floor" "$drive" 1 4

# Each timed interval's calls: "size pass calls on_test_file other_names".
# ZYDISK: a pass lies between the first and the last clock reading after its
# status line. Floor: a pass lies between two consecutive readings.
intervals() {  # trace, "status" or "pairs"
  awk -v mode="$2" '
    BEGIN { split("512 1024 2048 4096 8192 16384", sizes, " "); split("sequential_write sequential_read random_write random_read", passes, " ") }
    function call_name(line) { return (line ~ /^[a-z_0-9]+\(/) ? substr(line, 1, index(line, "(") - 1) : "other" }
    function is_clock(line) { return line ~ /^clock_gettime\(/ }
    function count(first, last,   i, name, fd, calls, on_file, others) {
      calls = 0; on_file = 0; others = ""
      for (i = first; i <= last; i++) {
        calls++; name = call_name(line[i])
        fd = substr(line[i], index(line[i], "(") + 1); fd = substr(fd, 1, index(fd, ",") - 1)
        if ((name == "read" || name == "write" || name == "lseek") && fd == test_fd) on_file++
        else others = others " " name
      }
      pass_number++
      printf "%d %s %d %d%s\n", sizes[int((pass_number - 1) / 4) + 1], passes[(pass_number - 1) % 4 + 1], calls, on_file, others
    }
    function finish(   f, l) {
      if (!open_window) return
      for (f = 1; f <= n && !is_clock(line[f]); f++) {}
      for (l = n; l >= 1 && !is_clock(line[l]); l--) {}
      while (f < l && is_clock(line[f + 1])) f++
      while (l > f && is_clock(line[l - 1])) l--
      if (f < l) count(f + 1, l - 1); else count(1, 0)
      open_window = 0; n = 0
    }
    { sub(/^[0-9]+ +/, "") }
    /^openat\(.*\.\$\$\$"/ { test_fd = $NF }
    mode == "status" && /^write\([12], / {
      finish()
      if ($0 ~ /(Sequential|Random) (write|read) test/) open_window = 1
      next
    }
    mode == "status" && open_window { line[++n] = $0 }
    mode == "pairs" && is_clock($0) {
      line[++n] = $0
      if (open_window) finish(); else open_window = 1
      next
    }
    mode == "pairs" && open_window { line[++n] = $0 }
    END { finish() }
  ' "$1"
}
intervals "$work/zydisk.trace" status >"$work/zydisk.calls"
intervals "$work/floor.trace" pairs >"$work/floor.calls"

echo "Calls inside each timed pass of a 1 MB run (strace -f, every call counted)"
paste -d' ' "$work/zydisk.calls" "$work/floor.calls" | awk '
  BEGIN {
    printf "%-6s %-17s %7s %7s %8s %9s %9s %7s  %s\n", "size", "pass", "records", "calls", "expected", "per rec.", "expected", "floor", "result"
  }
  {
    size = $1; pass = $2; calls = $3; on_file = $4
    others = ""; i = 5
    while (i <= NF && $i !~ /^[0-9]+$/) others = others " " $(i++)
    floor_calls = $(i + 2); floor_on_file = $(i + 3)
    n = 1048576 / size; reads = size > 8192 ? 2 : 1
    per = (pass == "sequential_write") ? 1 : (pass == "sequential_read") ? reads : (pass == "random_write") ? 3 : 2 + reads
    fixed = (pass ~ /^sequential/) ? 2 : 0   # the positioning to 0 before the record loop
    expected = n * per + fixed
    good = calls == expected && on_file == calls && floor_calls == calls && floor_on_file == floor_calls
    if (!good) bad = 1
    printf "%-6d %-17s %7d %7d %8d %9.3f %9d %7d  %s%s\n", size, pass, n, calls, expected, (calls - fixed) / n, per,
           floor_calls, good ? "ok" : "DIFFERENT", others == "" ? "" : "  other calls:" others
  }
  END { if (NR != 24) { print "expected 24 passes in each trace, found " NR; bad = 1 }; exit bad }' &&
  echo "all counts as expected, the floor's the same" || echo "SOME COUNTS DIFFER"

(cd "$drive" && ZY_DRIVE_D="$drive" strace -f -qq -o "$work/clock.trace" -e trace=clock_gettime \
  "$program" "${options[@]}" D 1 0 >/dev/null 2>&1)
echo "clock_gettime system calls in a run without the library: $(grep -c 'clock_gettime(' "$work/clock.trace" || true) (expected 0)"
for option in "${options[@]}"; do
  if [ "$option" = --json ]; then
    echo "standard output of the traced run: $(wc -l <"$work/zydisk.trace.output") line(s), a document with" \
         "$(jq '.disk.passes | length' "$work/zydisk.trace.output" 2>/dev/null || echo "no valid JSON and no") passes (expected 1 line, 24 passes)"
  fi
done

echo
echo "ZYDISK --json at 10 MB against the floor, $rounds interleaved rounds, $(bench_pinning)"
run_ours() {
  (cd "$drive" && ZY_DRIVE_D="$drive" "${pin[@]}" "$program" --json D : 0 2>/dev/null) |
    jq -r '.disk.passes[] | "\(.record_bytes)_\(.pass) \(.seconds)"'
}
run_floor() { "${pin[@]}" "$work/disk_floor" "$drive" 10 4 "$@" | awk '{ print $1 "_" $2, $3 }'; }
for ((round = 0; round < rounds; round++)); do
  bench_pick_cpu
  if bench_first "$round"; then
    run_ours >"$work/ours"; run_floor >"$work/floor"; run_floor lean >"$work/lean"
  else
    run_floor lean >"$work/lean"; run_floor >"$work/floor"; run_ours >"$work/ours"
  fi
  paste -d' ' "$work/ours" "$work/floor" "$work/lean" | awk '
    $1 != $3 || $1 != $5 { print "passes out of step: " $0 > "/dev/stderr"; exit 1 }
    { print $1, $2; print $1 ".floor", $4; print $1 ".lean", $6
      print $1 ".ratio", $2 / $4; print $1 ".cost", $4 / $6 }' >>"$work/rounds"
done
bench_spread <"$work/rounds" >"$work/spread"
awk '
  BEGIN { printf "%-6s %-17s %10s %10s %7s  %-13s %-6s %10s %7s\n", "size", "pass", "ZYDISK s", "floor s", "ratio", "spread", "<=1.05", "lean s", "built-in" }
  { key = $1; kind = ""; if (index(key, ".")) { kind = substr(key, index(key, ".") + 1); key = substr(key, 1, index(key, ".") - 1) }
    if (kind == "") { order[++n] = key; ours[key] = $2 }
    else if (kind == "floor") floor[key] = $2
    else if (kind == "lean") lean[key] = $2
    else if (kind == "ratio") { ratio[key] = $2; low[key] = $3; high[key] = $4 }
    else if (kind == "cost") cost[key] = $2 }
  END {
    for (i = 1; i <= n; i++) {
      key = order[i]; split(key, part, "_")
      printf "%-6s %-17s %10.6f %10.6f %7.3f  %.3f..%.3f  %-6s %10.6f %7.3f\n", part[1], substr(key, length(part[1]) + 2),
             ours[key], floor[key], ratio[key], low[key], high[key], ratio[key] <= 1.05 ? "ok" : "OVER", lean[key], cost[key]
    }
  }' "$work/spread"
echo "(seconds are medians; ratio = ZYDISK / floor; built-in = floor / lean floor, the cost of the"
echo " 8192-byte transfer area on reads and of the two lseek calls before each random record)"

# The load moves seconds far more than instruction counts: the instructions
# each record costs, from whole runs at two sizes, are figures it barely moves.
bench_instructions_per_record "$work" ZYDISK "$program" "$drive" 4 4 10 : 1 1

echo
# The high-water mark of one run in KB: GNU time, or the process's VmHWM
# watched until it ends.
peak_of() {
  if [ -x /usr/bin/time ]; then
    (cd "$drive" && ZY_DRIVE_D="$drive" /usr/bin/time -v "$@" 2>&1 >/dev/null |
      awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
    return
  fi
  (cd "$drive" && ZY_DRIVE_D="$drive" exec "$@" >/dev/null 2>&1) &
  local pid=$! peak=0 now
  while kill -0 "$pid" 2>/dev/null; do
    now=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$now" ] && [ "$now" -gt "$peak" ] && peak=$now
    sleep 0.01
  done
  wait "$pid" || true
  echo "$peak"
}
for run in "ZYDISK|$program" "ZYDT|$zydt"; do
  name=${run%%|*}
  peak=$(peak_of "${run#*|}" "${options[@]}" D : 0)
  echo "Peak resident set of $name${options[*]:+ ${options[*]}} D : 0: ${peak} KB (target under 4096 KB):" \
       "$([ "$peak" -lt 4096 ] && echo ok || echo OVER)"
done
