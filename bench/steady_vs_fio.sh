#!/usr/bin/env bash
# zybench disk --steady beside fio's steadystate=iops_slope on the same cell,
# the same file size in the same directory, direct I/O, 1 s rounds on our
# side and fio's one sample a second on its side, interleaved. Ours is steady
# when the last WINDOW rounds have a range of at most RANGE% of their mean and
# a least-squares line that changes by at most SLOPE% of the mean across
# them; fio's iops_slope judges the slope alone, per second, so it is given
# SLOPE / (WINDOW - 1) % a second over a window of WINDOW seconds: the same
# line. Prints per round the rounds (seconds) each side took to be steady and
# its window's mean IOPS, then the medians, and ours over fio's (target: the
# window's mean within 0.95-1.05 of fio's). Then the cost of the rounds: the
# steady run's figure beside a plain time-based run as long as its window
# (target: at least 0.99 of it), as each round ends with its records in
# flight completed and the next starts on an empty queue.
# Run by hand: bench/steady_vs_fio.sh [BUILD_DIR] [DIRECTORY] [ROUNDS, default 5] [CELL, default "RND4K Q32T1"]
# The directory must be on a real disk (not tmpfs). SIZE_MB (default 1024)
# sets the file, WINDOW (5), RANGE (20), SLOPE (10) and MOST (25) the limits.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath "${1:-build}")
directory=$(realpath "${2:-.}")
rounds=${3:-5}
cell=${4:-RND4K Q32T1}
megabytes=${SIZE_MB:-1024}
window=${WINDOW:-5}
range=${RANGE:-20}
slope=${SLOPE:-10}
most=${MOST:-25}
for tool in fio jq; do command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }; done

# The cell's fio parameters, from its name: SEQ/RND, size, Q, T.
read -r pattern size depth jobs < <(echo "$cell" | tr 'a-z-' 'A-Z ' |
  sed -E 's/^(SEQ|RND)([0-9]+[KM]?) +Q([0-9]+)T([0-9]+)$/\1 \2 \3 \4/')
[ "$jobs" = 1 ] || { echo "one job only: fio's steady state is per job" >&2; exit 2; }
rw=$([ "$pattern" = RND ] && echo randread || echo read)
bs=$(echo "$size" | tr 'KM' 'km')
fio_slope=$(awk -v s="$slope" -v w="$window" 'BEGIN { printf "%.3f", s / (w - 1) }')
fio_file="$directory/steady_vs_fio.data"
results=$(mktemp)
trap 'rm -f "$results" "$fio_file"' EXIT
bench_lay_out "$fio_file" "$megabytes"

ours() {  # round
  "${pin[@]}" "$build/zybench" disk --no-history --cells="$cell" --steady \
    --steady-limits="window=$window,range=$range,slope=$slope,rounds=$most" --time=1 --warmup=0 --repeat=1 \
    --size="$megabytes" --quiet --json "$directory" 2>/dev/null |
    jq -r --arg round "$1" '.disk.steady.passes[] | select(.pass | endswith("read")) |
      ["ours", $round, ([.rounds[].seconds] | add), .operations_per_second, .steady] | @tsv' >>"$results"
}
plain() {  # round
  "${pin[@]}" "$build/zybench" disk --no-history --cells="$cell" --time="$window" --warmup=0 --repeat=1 --size="$megabytes" \
    --quiet --json "$directory" 2>/dev/null |
    jq -r --arg round "$1" '.disk.passes[] | select(.pass | endswith("read")) |
      ["plain", $round, .seconds, .operations_per_second, true] | @tsv' >>"$results"
}
theirs() {  # round
  "${pin[@]}" fio --name=steady --filename="$fio_file" --size="${megabytes}M" --rw="$rw" --bs="$bs" --direct=1 \
    --ioengine=io_uring --iodepth="$depth" --time_based --runtime="$most" --steadystate="iops_slope:${fio_slope}%" \
    --ss_dur="$window" --ss_ramp=0 --output-format=json |
    jq -r --arg round "$1" '.jobs[0] | ["fio", $round, (.job_runtime / 1000), .steadystate.data.iops_mean,
      (.steadystate.attained == 1)] | @tsv' >>"$results"
}

echo "$cell read, $megabytes MB, window $window, range $range%, slope $slope% (fio: $fio_slope%/s), $rounds rounds; $(bench_pinning disk)"
for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds (load $(cut -d' ' -f1 /proc/loadavg))" >&2
  bench_pick_disk_cpu "$directory" idlest
  if bench_first "$round"; then ours "$round"; theirs "$round"; plain "$round"
  else theirs "$round"; ours "$round"; plain "$round"; fi
done
awk -F'\t' '{ s[$1, $2] = $3; m[$1, $2] = $4; ok[$1, $2] = $5; n = ($2 > n ? $2 : n) }
  function median(v, k,   i, j, t) { for (i = 2; i <= k; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2 }
  END {
    printf "  %5s %14s %14s %12s %12s %9s %12s %9s\n", "round", "ours s", "fio s", "ours IOPS", "fio IOPS", "ours/fio", "plain IOPS", "cost"
    for (r = 1; r <= n; r++) {
      q[r] = m["ours", r] / m["fio", r]; c[r] = m["ours", r] / m["plain", r]
      os[r] = s["ours", r]; fs[r] = s["fio", r]; oi[r] = m["ours", r]; fi[r] = m["fio", r]; pi[r] = m["plain", r]
      printf "  %5d %11.0f%3s %11.0f%3s %12.0f %12.0f %9.3f %12.0f %9.3f\n", r, s["ours", r], ok["ours", r] == "true" ? "" : " !",
        s["fio", r], ok["fio", r] == "true" ? "" : " !", m["ours", r], m["fio", r], q[r], m["plain", r], c[r]
    }
    printf "  %5s %14.0f %14.0f %12.0f %12.0f %9.3f %12.0f %9.3f\n", "median", median(os, n), median(fs, n), median(oi, n),
      median(fi, n), median(q, n), median(pi, n), median(c, n)
    print "  !: not steady within the limit of rounds; cost: the steady window'"'"'s IOPS over a plain run as long"
  }' "$results"
