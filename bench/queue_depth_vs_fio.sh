#!/usr/bin/env bash
# ZYDISK and ZYDT with 32 transfers in flight beside fio's io_uring engine at
# iodepth=32, and with one at a time beside fio's psync engine, all with direct
# I/O, the same block size, file size, pattern and record count, interleaved
# in the same directory, and fio's file in the same state as ours: laid out
# (written in full before the job, fio's overwrite=1) when our document says
# the scratch file was prepared, new and not allocated (fallocate=none)
# otherwise; PEER_FILE=laid-out or PEER_FILE=new chooses one by hand, to
# compare an older build with today's peer. Prints per program, record size
# and pass the median and spread of the ratio of our seconds to fio's, taken
# within each round (target: at most 1.05), the median and spread of the load
# average over the rounds, the IOPS at depth 32 over those at depth 1 for us
# and for fio, and at depth 1 the ratio of the sums over the record sizes
# (target: at most 1.00).
# fio's seconds are its elapsed time per pass, from its IOPS, which it counts
# over whole milliseconds: at depth 32 each fio job runs its pass as many
# times over (loops) as it takes to reach 32768 records, so that no pass is
# shorter than a few hundred milliseconds (on a new file only the first loop
# meets a new file); the script names fio's shortest job and the error it
# allows. Its nanosecond latencies are no substitute: at depth 32 the mean
# lat_ns says nothing of the elapsed time, and at depth 1 it leaves out fio's
# own time between I/Os, which ours counts.
# OTHER_BUILD=DIR measures a second build (an older one, say) in the same
# rounds against the same fio runs, with a table of its own.
# Rounds alternate which side runs first, and each is pinned to the processor
# that was idlest at its start (bench/lib.sh; BENCH_CPU=N fixes one,
# BENCH_PIN=irq takes the one that takes the disk's interrupts).
# Run by hand: bench/queue_depth_vs_fio.sh [BUILD_DIR] [DIRECTORY] [ROUNDS, default 7]
# The directory must be on a real disk (not tmpfs). ZYDISK runs 15 MB (its
# largest); ZYDT runs ZYDT_MB_Q32 megabytes at depth 32 (default 100, so that
# fio's passes last long enough) and ZYDT_MB at depth 1 (default 20).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath "${1:-build}")
directory=$(realpath "${2:-.}")
rounds=${3:-7}
zydt_mb_q1=${ZYDT_MB:-20}
zydt_mb_q32=${ZYDT_MB_Q32:-100}
zydisk_mb=15
sizes=(512 1024 2048 4096 8192 16384)
scratch="$directory/FIO.\$\$\$"

for tool in fio jq; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "installing $tool" >&2
    $([ "$(id -u)" -eq 0 ] || echo sudo) env DEBIAN_FRONTEND=noninteractive apt-get install -y "$tool" >/dev/null
  fi
done

results=$(mktemp)
trap 'rm -f "$results" "$scratch"' EXIT
state=${PEER_FILE:-$(bench_file_state "$build/ZYDISK" "$directory")}
case $state in
  laid-out | new) ;;
  *) echo "PEER_FILE must be laid-out or new" >&2; exit 2 ;;
esac

load() { cut -d' ' -f1 /proc/loadavg; }

# One line per measured pass: who depth program size pass seconds records round load fio-job-ms.
build_run() {  # who build program depth megabytes round
  local at
  at=$(load)
  (cd "$directory" && ZY_DRIVE_D="$directory" "${pin[@]}" "$2/$3" --json --queue-depth="$4" --size="$5" D 0 2>/dev/null) |
    jq -r --arg who "$1" --arg depth "$4" --arg program "$3" --arg round "$6" --arg load "$at" \
      '.disk.passes[] | [$who, $depth, $program, .record_bytes, .pass, .seconds, .record_count, $round, $load, 0] | @tsv' \
      >>"$results"
}
our_run() {  # program depth megabytes round
  build_run ours "$build" "$@"
  [ -z "${OTHER_BUILD:-}" ] || build_run other "$(realpath "$OTHER_BUILD")" "$@"
}

fio_pass() {  # depth program size pass megabytes round load
  local depth=$1 program=$2 size=$3 pass=$4 megabytes=$5 rw engine layout=() loops=1 records
  case $pass in
    sequential_write) rw=write ;; sequential_read) rw=read ;;
    random_write) rw=randwrite ;; random_read) rw=randread ;;
  esac
  engine=$([ "$depth" = 1 ] && echo psync || echo io_uring)
  records=$((megabytes * 1048576 / size))
  [ "$depth" = 1 ] || loops=$(((32768 + records - 1) / records))
  if [ "$pass" = sequential_write ]; then
    # Each record size starts on a new file, as ours does; fio writes a laid-out one in full before the job.
    rm -f "$scratch"
    if [ "$state" = laid-out ]; then layout=(--overwrite=1); else layout=(--fallocate=none); fi
  fi
  "${pin[@]}" fio --name=pass --filename="$scratch" --rw="$rw" --bs="$size" --size="${megabytes}M" --direct=1 \
    --ioengine="$engine" --iodepth="$depth" --loops="$loops" "${layout[@]}" --output-format=json |
    jq -r --arg depth "$depth" --arg program "$program" --arg size "$size" --arg pass "$pass" --arg round "$6" \
      --arg load "$7" --argjson records "$records" \
      '.jobs[0] | (if .write.total_ios > 0 then .write else .read end) as $side |
       ["fio", $depth, $program, $size, $pass, $records / $side.iops, $records, $round, $load, $side.runtime] | @tsv' \
      >>"$results"
}

fio_run() {  # program depth megabytes round
  local passes=(sequential_write sequential_read) at
  at=$(load)
  [ "$1" = ZYDISK ] && passes+=(random_write random_read)
  for size in "${sizes[@]}"; do
    for pass in "${passes[@]}"; do fio_pass "$2" "$1" "$size" "$pass" "$3" "$4" "$at"; done
  done
  rm -f "$scratch"
}

for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds (load $(load))" >&2
  bench_pick_disk_cpu "$directory" idlest
  for depth in 32 1; do
    for program in ZYDISK ZYDT; do
      if [ $program = ZYDISK ]; then megabytes=$zydisk_mb
      elif [ "$depth" = 1 ]; then megabytes=$zydt_mb_q1
      else megabytes=$zydt_mb_q32; fi
      # With OTHER_BUILD the two builds run next to each other, fio before or after both.
      if bench_first "$round"; then
        our_run $program "$depth" "$megabytes" "$round"
        fio_run $program "$depth" "$megabytes" "$round"
      else
        fio_run $program "$depth" "$megabytes" "$round"
        our_run $program "$depth" "$megabytes" "$round"
      fi
    done
  done
done

printf "Direct I/O in %s (%s), %d rounds; ZYDISK %d MB, ZYDT %d MB at depth 32 and %d MB at depth 1; %s\n" \
  "$directory" "$(df --output=fstype "$directory" | tail -1 | tr -d ' ')" "$rounds" "$zydisk_mb" "$zydt_mb_q32" \
  "$zydt_mb_q1" "$(bench_pinning disk idlest)"
printf "fio's file: %s\n" "$([ "$state" = laid-out ] && echo "laid out (written in full before each record size's write job, overwrite=1), as ours was prepared" ||
  echo "new for each record size's write job, not allocated (fallocate=none), as ours was")"
awk -F'\t' '$1 == "fio" && (short[$2] == "" || $10 < short[$2]) { short[$2] = $10 }
  END { for (d in short) printf "fio at depth %d from its IOPS over whole milliseconds: its shortest job %d ms, within %.1f%%\n", d, short[d], 100 / short[d] }' "$results"
printf "ratio = our seconds / fio's within a round: median [min max]; load = 1-minute load average: median [min max];\n"
printf "gain = IOPS at depth 32 / depth 1\n"
# table WHO: the figures of one build against fio's.
table() {
  awk -F'\t' -v who="$1" '
  { key = $3 " " $4 " " $5; secs[$1, $2, key, $8] = $6; loads[$2, key, $8] = $9; rounds[$8]
    if ($1 == "ours") recs[$2, key] = $7
    if (!(key in order)) { order[key] = ++keys; names[keys] = key }
    sum_key = $3 " sum " $5; sums[$1, $2, sum_key, $8] += $6; loads[$2, sum_key, $8] = $9
    if (!(sum_key in sum_order)) { sum_order[sum_key] = ++sum_keys; sum_names[sum_keys] = sum_key } }
  function sorted(v, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
  }
  function mid(v, n) { return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
  # The median of who'"'"'s seconds over the rounds.
  function median(table, who, depth, key,   n, r, v) {
    n = 0; for (r in rounds) if ((who, depth, key, r) in table) v[++n] = table[who, depth, key, r]
    sorted(v, n); return mid(v, n)
  }
  function spread(table, depth, key, mark,   n, r, v, m) {
    n = 0
    for (r in rounds) if (((who, depth, key, r) in table) && (("fio", depth, key, r) in table) && table["fio", depth, key, r] > 0)
      v[++n] = table[who, depth, key, r] / table["fio", depth, key, r]
    if (n == 0) return "-"
    sorted(v, n); m = mid(v, n)
    return sprintf("%5.2f [%4.2f %4.2f]%s", m, v[1], v[n], m <= mark ? "  " : " !")
  }
  function load_spread(depth, key,   n, r, v) {
    n = 0; for (r in rounds) if ((depth, key, r) in loads) v[++n] = loads[depth, key, r]
    sorted(v, n); return sprintf("%4.1f [%4.1f %4.1f]", mid(v, n), v[1], v[n])
  }
  END {
    printf "%-7s %-6s %-17s %9s %9s %-21s %-18s %9s %9s %-21s %-18s %6s %6s\n", "program", "size", "pass",
           "IOPS q32", "fio q32", "ratio q32", "load q32", "IOPS q1", "fio q1", "ratio q1", "load q1", "gain", "fio"
    for (k = 1; k <= keys; k++) {
      key = names[k]; split(key, part, " ")
      o32 = median(secs, who, 32, key); f32 = median(secs, "fio", 32, key)
      o1 = median(secs, who, 1, key); f1 = median(secs, "fio", 1, key)
      printf "%-7s %-6s %-17s %9.0f %9.0f %-21s %-18s %9.0f %9.0f %-21s %-18s %6.2f %6.2f\n", part[1], part[2], part[3],
             recs[32, key] / o32, recs[32, key] / f32, spread(secs, 32, key, 1.05), load_spread(32, key),
             recs[1, key] / o1, recs[1, key] / f1, spread(secs, 1, key, 1.05), load_spread(1, key),
             (recs[32, key] / o32) / (recs[1, key] / o1), (recs[32, key] / f32) / (recs[1, key] / f1)
    }
    printf "\nDepth 1, seconds summed over the six record sizes (target: ratio at most 1.00):\n"
    printf "%-7s %-17s %9s %9s %-21s %s\n", "program", "pass", "ours s", "fio s", "ratio", "load"
    for (k = 1; k <= sum_keys; k++) {
      key = sum_names[k]; split(key, part, " ")
      printf "%-7s %-17s %9.3f %9.3f %-21s %s\n", part[1], part[3], median(sums, who, 1, key),
             median(sums, "fio", 1, key), spread(sums, 1, key, 1.00), load_spread(1, key)
    }
  }' "$results"
}
table ours
if [ -n "${OTHER_BUILD:-}" ]; then
  printf '\nThe same rounds, %s against the same fio runs:\n' "$(realpath "$OTHER_BUILD")"
  table other
fi
