#!/usr/bin/env bash
# What timing every record costs, and how its percentiles compare with fio's.
#
# Cost: ZYDISK runs with and without --latency in the same directory, cached,
# direct, and through the ring at depth 32, interleaved, the order alternating
# by round. Prints per mode and record size the median and spread of the ratio
# of the passes' seconds with --latency to those without (targets: cached at
# most 1.05, direct 1.01, the ring 1.02).
# Percentiles: fio on the same records (--direct=1, psync at depth 1, io_uring
# at depth 32, --lat_percentiles=1, so its percentiles are of the whole time
# from submission to completion, as ours are) beside the --latency runs' own
# p50 and p99 (target: within 10%).
# Instructions: where valgrind is installed, callgrind counts the
# instructions executed inside the passes of a 1 MB run of each mode with and
# without --latency, and prints what --latency adds per record. The count
# does not move with the load or the device, which the seconds do by more
# than the targets; the clock readings themselves are system calls under
# valgrind, so each reading's cost is measured apart, in a loop of the vDSO
# clock.
# Cached runs and the depth-32 comparison are pinned to the processor that
# was idlest at their start, the direct runs and fio at depth 1 to the one
# that takes the disk's interrupts (bench/lib.sh; BENCH_CPU=N fixes one,
# BENCH_PIN=irq or idlest the rule of the direct and ring runs).
# Run by hand: bench/latency_cost.sh [BUILD_DIR] [DIRECTORY] [ROUNDS]
# The directory must be on a real disk (not tmpfs). Cached runs move CACHED_MB
# megabytes (default 15), direct ones DIRECT_MB (default 4); a round takes
# about a minute and a half.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath "${1:-build}")
directory=$(realpath "${2:-.}")
rounds=${3:-5}
cached_mb=${CACHED_MB:-15}
direct_mb=${DIRECT_MB:-4}
sizes=(512 1024 2048 4096 8192 16384)
scratch="$directory/FIO.\$\$\$"

bench_install fio jq

passes=$(mktemp)
latencies=$(mktemp)
trap 'rm -f "$passes" "$latencies" "$scratch"' EXIT

mode_options() {  # mode
  case $1 in
    cached) echo "--size=$cached_mb" ;;
    direct) echo "--direct --size=$direct_mb" ;;
    ring) echo "--queue-depth=32 --size=$direct_mb" ;;
  esac
}

# passes: "mode latency size round seconds", one line per pass; with --latency
# also latencies: "ours depth size pass p50 p99 mean IOPS".
our_run() {  # mode latency(0/1) round
  local mode=$1 latency=$2 round=$3 options depth
  options=$(mode_options "$mode")
  depth=$([ "$mode" = ring ] && echo 32 || echo 1)
  # shellcheck disable=SC2086
  (cd "$directory" && ZY_DRIVE_D="$directory" "${pin[@]}" "$build/ZYDISK" --json $options \
    $([ "$latency" = 1 ] && echo --latency) D 0 2>/dev/null) >"$passes.run"
  jq -r --arg mode "$mode" --arg latency "$latency" --arg round "$round" \
    '.disk.passes[] | [$mode, $latency, .record_bytes, $round, .seconds] | @tsv' "$passes.run" >>"$passes"
  if [ "$latency" = 1 ] && [ "$mode" != cached ]; then
    jq -r --arg depth "$depth" '.disk.passes[] |
      ["ours", $depth, .record_bytes, .pass, .latency.p50_ns, .latency.p99_ns, .latency.mean_ns,
       .record_count / .seconds] | @tsv' "$passes.run" >>"$latencies"
  fi
  rm -f "$passes.run"
}

fio_pass() {  # depth size pass
  local depth=$1 size=$2 pass=$3 rw engine
  rw=$(bench_fio_rw "$pass")
  engine=$([ "$depth" = 1 ] && echo psync || echo io_uring)
  # Each record size's passes run on a new file written in full first, as a
  # direct run of ours prepares its scratch file.
  if [ "$pass" = sequential_write ]; then
    rm -f "$scratch"
    dd if=/dev/zero of="$scratch" bs=1M count="$direct_mb" oflag=direct conv=fsync status=none
  fi
  "${pin[@]}" fio --name=pass --filename="$scratch" --rw="$rw" --bs="$size" --size="${direct_mb}M" --direct=1 \
    --ioengine="$engine" --iodepth="$depth" --fallocate=none --lat_percentiles=1 --output-format=json |
    jq -r --arg depth "$depth" --arg size "$size" --arg pass "$pass" \
      '.jobs[0] | (if .write.total_ios > 0 then .write else .read end) as $side |
       ["fio", $depth, $size, $pass, $side.lat_ns.percentile["50.000000"], $side.lat_ns.percentile["99.000000"],
        $side.lat_ns.mean, $side.iops] | @tsv' >>"$latencies"
}

fio_run() {  # depth
  for size in "${sizes[@]}"; do
    for pass in sequential_write sequential_read random_write random_read; do fio_pass "$1" "$size" "$pass"; done
  done
  rm -f "$scratch"
}

# Each mode on the processor that suits it, both sides of a comparison on
# the same one: cached passes on the idlest (the interrupts' processor also
# takes those of the writeback of the runs before), direct ones and fio at
# depth 1 on the one that takes the disk's interrupts (BENCH_PIN sets it),
# the ring and fio at depth 32 on the idlest, where fio's one transfer a call
# is not interrupted by every completion (bench/lib.sh).
for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds" >&2
  for mode in cached direct ring; do
    case $mode in
      cached) bench_pick_cpu ;; direct) bench_pick_disk_cpu "$directory" ;; ring) bench_pick_disk_cpu "$directory" idlest ;;
    esac
    if bench_first "$round"; then
      our_run "$mode" 0 "$round"
      our_run "$mode" 1 "$round"
    else
      our_run "$mode" 1 "$round"
      our_run "$mode" 0 "$round"
    fi
    case $mode in direct) fio_run 1 ;; ring) fio_run 32 ;; esac
  done
done

printf "ZYDISK in %s, %d rounds; cached %d MB, direct and ring (depth 32) %d MB; %s\n" "$directory" "$rounds" \
  "$cached_mb" "$direct_mb" \
  "cached and depth 32 $(bench_pinning), depth 1 $(bench_pinning disk | sed 's/^each round //')"
printf "load average at the end: %s\n\n" "$(cut -d' ' -f1-3 /proc/loadavg)"
echo "Cost: seconds of the passes with --latency / without, per round, median [min max]:"
# Per mode, size and round: the sum of its passes' seconds, with and without.
awk -F'\t' '{ sum[$1 "\t" $3 "\t" $4 "\t" $2] += $5; sum[$1 "\tall\t" $4 "\t" $2] += $5 }
  END { for (k in sum) print k "\t" sum[k] }' "$passes" |
  awk -F'\t' '{ key = $1 " " $2 " " $3; secs[key, $4] = $5; keys[key] = 1 }
    END { for (key in keys) if (secs[key, 0] > 0) { split(key, p, " "); print p[1] "/" p[2], secs[key, 1] / secs[key, 0] } }' |
  sort -t/ -k1,1 -k2,2n | bench_spread |
  awk '{ split($1, p, "/"); target = p[1] == "cached" ? 1.05 : p[1] == "direct" ? 1.01 : 1.02
         printf "  %-7s %-6s %6.3f [%5.3f %5.3f]  target %.2f%s\n", p[1], p[2], $2, $3, $4, target, $2 <= target ? "" : "  !" }'

echo
echo "Percentiles, direct, microseconds: median over rounds; ratio = ours / fio's (target 0.90 to 1.10)."
echo "In flight: mean latency x IOPS, the mean number of records between their start and the taking of their"
echo "completion (Little's law); at depth 32 it says how much of a latency is the queue and how full each side kept it."
awk -F'\t' '{ key = $2 " " $3 " " $4; n = ++count[$1, key]
              for (f = 5; f <= 8; f++) value[$1, key, f, n] = $f
              if (!(key in seen)) { seen[key] = 1; order[++keys] = key } }
  function median(who, key, f,   n, i, j, t, v) {
    n = count[who, key]
    for (i = 1; i <= n; i++) v[i] = value[who, key, f, i]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function ratio(a, b) { return b > 0 ? a / b : 0 }
  function flag(r) { return r >= 0.9 && r <= 1.1 ? " " : "!" }
  END {
    printf "  %-5s %-6s %-17s %8s %8s %6s  %8s %8s %6s  %8s %8s  %6s %6s\n", "depth", "size", "pass", "p50", "fio p50",
           "ratio", "p99", "fio p99", "ratio", "IOPS", "fio IOPS", "flight", "fio"
    for (k = 1; k <= keys; k++) {
      key = order[k]; split(key, part, " ")
      o50 = median("ours", key, 5) / 1000; f50 = median("fio", key, 5) / 1000
      o99 = median("ours", key, 6) / 1000; f99 = median("fio", key, 6) / 1000
      oiops = median("ours", key, 8); fiops = median("fio", key, 8)
      r50 = ratio(o50, f50); r99 = ratio(o99, f99)
      printf "  %-5s %-6s %-17s %8.1f %8.1f %5.2f%s  %8.1f %8.1f %5.2f%s  %8.0f %8.0f  %6.1f %6.1f\n", part[1], part[2],
             part[3], o50, f50, r50, flag(r50), o99, f99, r99, flag(r99), oiops, fiops,
             median("ours", key, 7) * oiops / 1e9, median("fio", key, 7) * fiops / 1e9
    }
  }' "$latencies"

# What --latency adds inside the passes, in instructions per record, and what
# one reading of the clock costs: together the cost of timing a record.
if command -v valgrind >/dev/null 2>&1; then
  echo
  echo "Instructions inside the passes (callgrind, a 1 MB run; the clock readings apart):"
  count_dir=$(mktemp -d "$directory/latency-count.XXXXXX")
  pass_instructions() {  # mode options...
    (cd "$count_dir" && ZY_DRIVE_D="$count_dir" valgrind --tool=callgrind --callgrind-out-file="$count_dir/out" \
      --toggle-collect='*stream_move*' --toggle-collect='*ring_move*' "$build/ZYDISK" --json "$@" D 0 \
      2>/dev/null >"$count_dir/doc.json")
    echo "$(sed -n 's/^totals: //p' "$count_dir/out") $(jq '[.disk.passes[].record_count] | add' "$count_dir/doc.json")"
  }
  for mode in cached direct ring; do
    case $mode in
      cached) options=(--size=1) ;; direct) options=(--direct --size=1) ;; ring) options=(--queue-depth=32 --size=1) ;;
    esac
    read -r plain records < <(pass_instructions "${options[@]}")
    read -r timed _ < <(pass_instructions "${options[@]}" --latency)
    awk -v m="$mode" -v p="$plain" -v t="$timed" -v r="$records" 'BEGIN {
      printf "  %-7s %6.1f instructions a record without --latency, %6.1f with: %5.1f more, %s\n", m, p / r, t / r,
             (t - p) / r, m == "ring" ? "and two clock readings a batch" : "and one clock reading" }'
  done
  rm -rf "$count_dir"
  cat >"$directory/clock-loop.c.$$" <<'SOURCE'
#include <stdio.h>
#include <time.h>
int main(void) {
  struct timespec at, start, end;
  long long sum = 0;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (int i = 0; i < 10000000; ++i) { clock_gettime(CLOCK_MONOTONIC, &at); sum += at.tv_nsec; }
  clock_gettime(CLOCK_MONOTONIC, &end);
  printf("%.1f %lld\n", ((end.tv_sec - start.tv_sec) * 1e9 + (end.tv_nsec - start.tv_nsec)) / 1e7, sum & 1);
  return 0;
}
SOURCE
  if cc -O2 -x c -o "$directory/clock-loop.$$" "$directory/clock-loop.c.$$" 2>/dev/null; then
    printf "  one reading of CLOCK_MONOTONIC through the vDSO: %s ns (a loop of 10 million)\n" \
      "$("${pin[@]}" "$directory/clock-loop.$$" | cut -d' ' -f1)"
  fi
  rm -f "$directory/clock-loop.$$" "$directory/clock-loop.c.$$"
else
  echo "valgrind is not installed: no instruction counts"
fi
