#!/usr/bin/env bash
# Compares the rates that SYSTEM reports with minimal reference loops compiled
# in the same run, and SYSTEM's peak resident memory. Run by hand:
#   bench/system_bench.sh [build directory, default build-bench] [runs, default 5] [OPTION]...
# The options go to every SYSTEM run (--json, say: its table is then read from
# standard error).
# Targets also: no clock_gettime system call (both clocks are vDSO reads).
# Targets: every ratio at least 0.95; peak resident memory under 6 MB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
runs=${2:-5}
options=("${@:3}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target SYSTEM cpu_benchmark services -j >/dev/null
system=$build/SYSTEM

cxx=${CXX:-g++}
flags=(-O2 -std=c++20 -I"$root")
"$cxx" "${flags[@]}" -o "$work/reference" "$root/bench/system_reference.cpp"
"$cxx" "${flags[@]}" -o "$work/driver" "$root/bench/system_library_driver.cpp" "$root/services/entry.cpp" \
  "$build/cpu/libcpu_benchmark.a" "$build/services/libservices.a"

# SYSTEM's report rows as "name rate" lines: operations per second for the
# processor rows, bytes per second for the memory rows.
system_rates() {
  "$system" "${options[@]}" 2>&1 | awk '
    /^Null loop:/     { print "null", $4 }
    /^Integer:/       { print "add", $3 }
    /^Multiply:/      { print "multiply", $3 }
    /^Create arrays:/ { print "create_bytes", $5 }
    /^Copy array:/    { print "copy_bytes", $5 }'
}

# The median of each name's values over the runs.
medians() {
  sort -k1,1 -k2,2g | awk '
    { values[$1] = values[$1] " " $2; count[$1]++ }
    END { for (name in values) { n = split(substr(values[name], 2), v, " "); print name, v[int((n + 1) / 2)] } }' | sort
}

echo "SYSTEM and the reference, each run $runs times; medians:"
for ((i = 0; i < runs; i++)); do system_rates; done | medians >"$work/system"
for ((i = 0; i < runs; i++)); do "$work/reference" 1; done | medians >"$work/reference.txt"
# SYSTEM's own exercises with 100 times the repetitions: the millisecond clock
# cannot resolve the 1-5 ms that the create and copy rows take in a real run.
for ((i = 0; i < runs; i++)); do "$work/driver" 100 | grep _bytes; done | medians >"$work/driver.txt"
for ((i = 0; i < runs; i++)); do "$work/reference" 100 | grep _bytes; done | medians >"$work/reference100.txt"

ratio_table() {  # title, measured, reference
  echo "$1"
  join "$2" "$3" | awk '{ printf "  %-13s %16.0f %16.0f   ratio %.3f%s\n", $1, $2, $3, $2 / $3, (($2 / $3 >= 0.95) ? "" : "  (below 0.95)") }'
}
ratio_table "As SYSTEM reports them (per second: SYSTEM, reference):" "$work/system" "$work/reference.txt"
ratio_table "Create and copy with 100 times the repetitions (SYSTEM's code, reference):" "$work/driver.txt" "$work/reference100.txt"

if [ -x /usr/bin/time ]; then
  peak=$(/usr/bin/time -v "$system" "${options[@]}" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }')
  awk -v kb="$peak" 'BEGIN { printf "Peak resident memory of SYSTEM: %d kB (%.2f MB)%s\n", kb, kb / 1024, ((kb < 6 * 1024) ? "" : "  (not under 6 MB)") }'
else
  echo "Peak resident memory: /usr/bin/time not found"
fi

if command -v strace >/dev/null; then
  calls=$(strace -f -e trace=clock_gettime -o "$work/trace" "$system" "${options[@]}" >/dev/null 2>&1 &&
          grep -c 'clock_gettime(' "$work/trace" || true)
  echo "clock_gettime system calls in a run: ${calls:-0} (expected 0)"
fi
