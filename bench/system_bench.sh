#!/usr/bin/env bash
# SYSTEM's seven rows against the smallest code that does the same work
# (bench/system_reference.cpp), on the same nanosecond clock, and SYSTEM's
# peak resident memory. Run by hand:
#   bench/system_bench.sh [BUILD_DIR, default build-bench] [ROUNDS, default 9] [OPTION]...
# The options go to every SYSTEM run, beside the --json the rounds read.
# Every round runs SYSTEM --json and the reference one after the other, the
# order alternating, both on one processor. A row's ratio in a round is the
# reference's seconds over SYSTEM's (SYSTEM's rate over the reference's), and
# the table gives its median and its spread (minimum and maximum) over the
# rounds. Targets: the processor rows at least 0.97, the memory rows at least
# 0.95; every reference loop starts on a 64-byte line; peak memory under 6 MB;
# no clock_gettime system call in a run (both clocks are vDSO reads).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath -m "${1:-$bench_root/build-bench}")
rounds=${2:-9}
options=("${@:3}")
[ "$rounds" -ge 1 ] 2>/dev/null || { echo "ROUNDS must be a positive number" >&2; exit 2; }
command -v jq >/dev/null || { echo "jq is needed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bench_build "$build" SYSTEM
system=$build/SYSTEM
"${CXX:-g++}" -O2 -std=c++20 -falign-loops=64 -o "$work/reference" "$bench_root/bench/system_reference.cpp"

rows=(null_loop integer_add integer_multiply floating_point create_arrays copy_array random_copy_array)

# The innermost timed loops of both programs: each loop's first instruction,
# its offset in its 64-byte line, its length, and whether it lies within one
# line. A loop is a jump back to an earlier address of the same function with
# no return between; a loop holding another loop is left out.
loop_lines() {  # binary, function pattern
  objdump -d --no-show-raw-insn -C "$1" | awk -v pattern="$2" '
    function hex(text,   i, n) { n = 0; for (i = 1; i <= length(text); i++) n = n * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1; return n }
    function finish(   i, j, inner, fits) {
      if (pending) ends[loops] = address
      for (i = 1; i <= loops; i++) {
        inner = 1
        for (j = 1; j <= loops; j++) if (j != i && heads[j] >= heads[i] && ends[j] <= ends[i] && ends[j] - heads[j] < ends[i] - heads[i]) inner = 0
        if (!inner) continue
        fits = int(heads[i] / 64) == int((ends[i] - 1) / 64)
        printf "  %-46s %6x  offset %2d  %3d bytes  %s\n", substr(name, 1, 46), heads[i], heads[i] % 64,
               ends[i] - heads[i], fits ? "within one line" : "ACROSS LINES"
      }
      loops = 0; pending = 0; count = 0
    }
    /^[0-9a-f]+ <.*>:$/ { finish(); name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name)
                          inside = name ~ pattern; start = hex($1); next }
    !inside || !/^ +[0-9a-f]+:/ { next }
    {
      address = hex(substr($1, 1, length($1) - 1))
      if (pending) { ends[loops] = address; pending = 0 }
      count++; at[count] = address; op[count] = $2
      if ($2 ~ /^j/ && $3 ~ /^[0-9a-f]+$/) {
        target = hex($3); returns = 0
        for (i = count; i >= 1 && at[i] >= target; i--) if (op[i] == "ret") returns = 1
        if (target >= start && target < address && !returns) { heads[++loops] = target; pending = 1 }
      }
    }
    END { finish() }'
}
echo "Timed loops of the reference (compiled with -falign-loops=64):"
loop_lines "$work/reference" '^\(anonymous namespace\)::(null_loop|integer_|floating_point|create_arrays|copy_array|random_copy_array)' |
  tee "$work/reference_loops"
echo "Timed loops of SYSTEM:"
loop_lines "$system" '^cpu::time_'
if grep -qv 'offset  0 ' "$work/reference_loops"; then
  echo "A REFERENCE LOOP DOES NOT START ON A 64-BYTE LINE: its figures would be unfair" >&2
fi

# One program's rows as "name seconds" lines.
run_system() { "${pin[@]}" "$system" --json "${options[@]}" 2>/dev/null | tee "$work/system.json" | jq -r '.system.rows[] | "\(.name) \(.seconds)"'; }
run_reference() { "${pin[@]}" "$work/reference" "$1"; }

echo
echo "$rounds interleaved rounds, $(bench_pinning)"
float_count=50000000
for ((round = 0; round < rounds; round++)); do
  bench_pick_cpu
  if bench_first "$round"; then
    run_system >"$work/ours"
    float_count=$(jq '.system.float_count' "$work/system.json")
    run_reference "$float_count" >"$work/theirs"
  else
    run_reference "$float_count" >"$work/theirs"
    run_system >"$work/ours"
    [ "$(jq '.system.float_count' "$work/system.json")" = "$float_count" ] ||
      { echo "the calibration changed the floating-point count between rounds; run again" >&2; exit 1; }
  fi
  join <(sort "$work/ours") <(sort "$work/theirs") |
    awk '{ print $1, $2; print $1 ".ref", $3; print $1 ".ratio", ($2 > 0 ? $3 / $2 : 0) }' >>"$work/rounds"
done

bench_spread <"$work/rounds" >"$work/spread"
printf "%-18s %12s %12s %8s  %-15s %s\n" "row" "SYSTEM s" "reference s" "ratio" "spread" "target"
for row in "${rows[@]}"; do
  target=0.97
  case $row in create_arrays | copy_array | random_copy_array) target=0.95 ;; esac
  awk -v row="$row" -v target="$target" '
    $1 == row { ours = $2 } $1 == row ".ref" { theirs = $2 }
    $1 == row ".ratio" { ratio = $2; low = $3; high = $4 }
    END { printf "%-18s %12.6f %12.6f %8.3f  %.3f..%.3f    >= %.2f %s\n", row, ours, theirs, ratio, low, high,
                 target, (ratio >= target) ? "ok" : "BELOW" }' "$work/spread"
done
echo "(seconds are medians; ratio = reference seconds / SYSTEM seconds, median and minimum..maximum of $rounds rounds)"

echo
if [ -x /usr/bin/time ]; then
  peak=$(/usr/bin/time -v "$system" "${options[@]}" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }')
  awk -v kb="$peak" 'BEGIN { printf "Peak resident memory of SYSTEM: %d kB (%.2f MB)%s\n", kb, kb / 1024, ((kb < 6 * 1024) ? "" : "  (not under 6 MB)") }'
else
  echo "Peak resident memory: /usr/bin/time not found"
fi

if command -v strace >/dev/null; then
  strace -f -qq -e trace=clock_gettime -o "$work/trace" "$system" "${options[@]}" >/dev/null 2>&1
  echo "clock_gettime system calls in a run: $(grep -c 'clock_gettime(' "$work/trace" || true) (expected 0)"
fi
