#!/usr/bin/env bash
# SYSTEM's speedup from one thread to N (--threads) against sysbench's, and
# the peak resident memory each further thread costs. Run by hand:
#   bench/system_threads_vs_sysbench.sh [BUILD_DIR, default build-bench] [ROUNDS, default 5] [THREADS, default all] [SECONDS, default 3]
# Both sides run on the same processors: the affinity set less those that
# take the disk's interrupts (bench/lib.sh; BENCH_CPUS=LIST fixes the set),
# and THREADS defaults to one per processor of it. Each round runs, in an
# order that alternates from round to round:
#   SYSTEM --threads=1 and --threads=N, with 1 MB arrays and with --array-size=64;
#   zybench system --time=SECONDS --repeat=1 at the same threads and arrays;
#   sysbench cpu at 1 and N threads;
#   sysbench memory (--memory-scope=local, one buffer per thread, writes) with
#   2 MiB and 128 MiB blocks, at 1 and N threads.
# A speedup is the rate at N threads over the rate at 1 of the same round;
# the ratio set against the target is ours over sysbench's: SYSTEM's four
# processor rows against sysbench cpu, Create arrays (block fills, writes as
# sysbench memory's are) against sysbench memory with a block as large as a
# thread's two arrays (its working set), Copy and Random copy beside it.
# Target: at least 0.95.
# Two speedups of ours are printed. The first is SYSTEM's own aggregate: all
# threads' operations over the interval from the common start to the end of
# the last thread, as each thread does a fixed amount of work. The second
# sums each thread's own rate (its operations over its own seconds), which is
# how sysbench counts: its threads all run for the same fixed time, so none
# waits for another. The third is zybench system --time's, which counts as
# sysbench does: each thread repeats a test's work for SECONDS, and the rate
# is all threads' operations over their common interval. Where some CPUs run slower than others (on a virtual
# machine, a CPU whose host core is shared), the first is held to the slowest
# thread and the second is not; the gap between the two is that spread of the
# machine's CPUs, not work lost by the program.
# Within that set no thread is pinned to a processor, on either side:
# sysbench has no pinning of its own.
# The machine's load average is printed before and after; measure when it is
# quiet, or read the figures with it in mind.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath -m "${1:-$bench_root/build-bench}")
rounds=${2:-5}
cpus=$(bench_cpus_away_from_disk | paste -sd,)
[ -n "$cpus" ] || { echo "no processor is left apart from the disk's interrupts" >&2; exit 2; }
on_cpus=()
command -v taskset >/dev/null && on_cpus=(taskset -c "$cpus")
threads=${3:-$(echo "$cpus" | tr ',' '\n' | wc -l)}
seconds=${4:-3}
[ "$rounds" -ge 1 ] 2>/dev/null || { echo "ROUNDS must be a positive number" >&2; exit 2; }
[ "$threads" -ge 2 ] 2>/dev/null || { echo "THREADS must be 2 or more" >&2; exit 2; }
[ "$seconds" -ge 1 ] 2>/dev/null || { echo "SECONDS must be a positive number" >&2; exit 2; }
for tool in jq sysbench; do command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench_build "$build" SYSTEM zybench
system=$build/SYSTEM
zybench=$build/zybench
rows=(null_loop integer_add integer_multiply floating_point create_arrays copy_array random_copy_array)

# "row rate summed-rate" lines of one SYSTEM run: the rate of all threads
# together over the common interval, and the sum of the threads' own rates.
run_system() {  # threads, array megabytes
  "${on_cpus[@]}" "$system" --json --threads="$1" --array-size="$2" 2>/dev/null |
    jq -r '.system.rows[] | "\(.name) \(.operations_per_second) \([.threads[] | .operations / .seconds] | add)"'
}
# "row rate" lines of one zybench system run for a fixed time per test.
run_timed() {  # threads, array megabytes
  "${on_cpus[@]}" "$zybench" system --no-history --json --quiet --repeat=1 --time="$seconds" --threads="$1" --array-size="$2" 2>/dev/null |
    jq -r '.system.rows[] | "\(.name) \(.operations_per_second)"'
}
# Both of a row's fixed-work figures and its timed one, "row rate summed-rate timed-rate".
run_ours() { join <(run_system "$1" "$2" | sort) <(run_timed "$1" "$2" | sort); }
run_sysbench_cpu() { "${on_cpus[@]}" sysbench cpu --threads="$1" --time="$seconds" run | awk '/events per second/ { print "cpu", $4 }'; }
run_sysbench_memory() {  # threads, block size
  "${on_cpus[@]}" sysbench memory --threads="$1" --time="$seconds" --memory-block-size="$2" --memory-total-size=1000T \
    --memory-scope=local run | sed -n 's/.*(\([0-9.]*\) MiB\/sec).*/\1/p' | awk -v block="$2" '{ print "memory_" block, $1 }'
}

# One side's speedups of a round, "key speedup" per line.
ours() {
  local one many
  for megabytes in 1 64; do
    one=$(run_ours 1 $megabytes)
    many=$(run_ours "$threads" $megabytes)
    join <(echo "$one") <(echo "$many") | awk -v mb=$megabytes '{ print $1 "@" mb "MB", $5 / $2, $6 / $3, $7 / $4 }'
  done
}
theirs() {
  local one many
  one=$(run_sysbench_cpu 1); many=$(run_sysbench_cpu "$threads")
  join <(echo "$one") <(echo "$many") | awk '{ print $1, $3 / $2 }'
  for block in 2M 128M; do
    one=$(run_sysbench_memory 1 $block); many=$(run_sysbench_memory "$threads" $block)
    join <(echo "$one") <(echo "$many") | awk '{ print $1, $3 / $2 }'
  done
}

echo "SYSTEM and sysbench at 1 and $threads threads, $rounds interleaved rounds"
if [ ${#on_cpus[@]} -gt 0 ]; then echo "both sides on processors $cpus (taskset), apart from the disk's interrupts"
else echo "not pinned: taskset not found"; fi
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  if bench_first "$round"; then ours > "$work/ours.$round"; theirs > "$work/theirs.$round"
  else theirs > "$work/theirs.$round"; ours > "$work/ours.$round"; fi
  # Ours over theirs within the round: each row against its reference.
  awk 'NR == FNR { speedup[$1] = $2; next }
       { row = $1; sub(/@.*/, "", row); size = ($1 ~ /@64MB/) ? "128M" : "2M"
         reference = (row ~ /^(create_arrays|copy_array|random_copy_array)$/) ? "memory_" size : "cpu"
         print $1, $2, reference, speedup[reference], $2 / speedup[reference], $3, $3 / speedup[reference],
               $4, $4 / speedup[reference] }' \
    "$work/theirs.$round" "$work/ours.$round" >> "$work/ratios"
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "Speedup from 1 to $threads threads, median (minimum-maximum) over the rounds:"
echo "(ours: SYSTEM's aggregate over the common interval; summed: the threads' own rates added, as sysbench counts;"
echo " timed: zybench system --time=$seconds, all threads' operations over their common interval)"
printf '  %-24s %-20s %-20s %-20s %-24s %-20s %-20s %s\n' "SYSTEM row" "ours" "ours summed" "ours timed" "sysbench" \
  "ours / sysbench" "summed / sysbench" "timed / sysbench"
for key in $(awk '{ print $1 }' "$work/ratios" | awk '!seen[$0]++'); do
  reference=$(awk -v k="$key" '$1 == k { print $3; exit }' "$work/ratios")
  figures=""
  for column in 2 6 8 4 5 7 9; do
    figures="$figures $(awk -v k="$key" -v c=$column '$1 == k { print k, $c }' "$work/ratios" | bench_spread | cut -d' ' -f2-4)"
  done
  printf '  %-24s %s\n' "$key" "$(echo "$figures" | awk -v ref="$reference" '{
    printf "%5.2f (%5.2f-%5.2f)  %5.2f (%5.2f-%5.2f)  %5.2f (%5.2f-%5.2f)  %-11s %5.2f (%5.2f-%5.2f)  %5.3f (%5.3f-%5.3f)  %5.3f (%5.3f-%5.3f)  %5.3f (%5.3f-%5.3f)",
      $1, $2, $3, $4, $5, $6, $7, $8, $9, ref, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21 }')"
done

# The memory a thread adds: the peak resident size at 1 and at N threads.
peak_kilobytes() {  # threads, array megabytes
  /usr/bin/time -f %M "${on_cpus[@]}" "$system" --threads="$1" --array-size="$2" 2>&1 >/dev/null | tail -1
}
echo
echo "Peak resident memory (kB, /usr/bin/time):"
for megabytes in 1 64; do
  one=$(peak_kilobytes 1 $megabytes); many=$(peak_kilobytes "$threads" $megabytes)
  echo "$one $many" | awk -v mb=$megabytes -v n="$threads" '{
    printf "  arrays of %2d MB: 1 thread %7d, %d threads %8d, each further thread %7.0f\n", mb, $1, n, $2, ($2 - $1) / (n - 1) }'
done
