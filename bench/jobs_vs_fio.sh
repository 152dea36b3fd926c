#!/usr/bin/env bash
# zybench disk --jobs=2 --queue-depth=32 beside fio's numjobs=2 iodepth=32
# (its io_uring engine, group_reporting): 4 KiB random reads with direct I/O
# on files of the same size in the same directory, each job its own file,
# laid out before the reads on both sides (ours is prepared, fio lays out its
# own). Prints the median and spread over the rounds of both sides' IOPS and
# of ours over fio's within a round (target: at least 0.95), and the same for
# one job at depth 64 beside fio's numjobs=1 iodepth=64, with the gain of two
# jobs over one on each side. Rounds alternate which side runs first; each
# round pins both sides alike to the two idlest processors that do not take
# the disk's interrupts (a job each). Then the peak resident memory
# of a run of 1 and of 8 jobs at depth 32, and what each further job adds.
# Run by hand: bench/jobs_vs_fio.sh [BUILD_DIR] [DIRECTORY] [ROUNDS, default 7] [MB per job, default 128]
# The directory must be on a real disk (not tmpfs).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath "${1:-build}")
directory=$(realpath "${2:-.}")
rounds=${3:-7}
megabytes=${4:-128}
for tool in fio jq; do command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }; done
work=$(mktemp -d "$directory/jobsbench.XXXXXX")
results=$(mktemp)
trap 'rm -rf "$work" "$results"' EXIT
load() { cut -d' ' -f1 /proc/loadavg; }

ours() {  # jobs depth round
  "${pin[@]}" "$build/zybench" disk --no-history --jobs="$1" --queue-depth="$2" --record-sizes=4k --size="$megabytes" --repeat=1 --quiet \
    --json "$work" 2>/dev/null |
    jq -r --arg key "$1x$2" --arg round "$3" \
      '.disk.passes[] | select(.pass == "random_read" and (has("job") | not)) | ["ours", $key, $round, .operations_per_second] | @tsv' \
      >>"$results"
}
theirs() {  # jobs depth round
  "${pin[@]}" fio --name=jobs --directory="$work" --numjobs="$1" --group_reporting --rw=randread --bs=4k --size="${megabytes}M" \
    --direct=1 --ioengine=io_uring --iodepth="$2" --output-format=json |
    jq -r --arg key "$1x$2" --arg round "$3" '.jobs[0].read.iops as $iops | ["fio", $key, $round, $iops] | @tsv' \
      >>"$results"
  rm -f "$work"/jobs.*
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds (load $(load))" >&2
  command -v taskset >/dev/null && pin=(taskset -c "$(bench_cpus_away "$work" 2)")
  for setting in "2 32" "1 64"; do
    if bench_first "$round"; then ours $setting "$round"; theirs $setting "$round"
    else theirs $setting "$round"; ours $setting "$round"; fi
  done
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

printf "4 KiB random reads, direct, %d MB per job in %s (%s), %d rounds; %s\n" "$megabytes" "$directory" \
  "$(df --output=fstype "$directory" | tail -1 | tr -d ' ')" "$rounds" \
  "$(command -v taskset >/dev/null && echo "both sides pinned to the two idlest processors away from the disk's interrupts" || echo "not pinned: taskset not found")"
awk -F'\t' '{ iops[$1, $2, $3] = $4; keys[$2]; rounds[$3] }
  function sorted(v, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t } }
  function stats(v, n) { sorted(v, n); return sprintf("%9.0f (%.0f-%.0f)", n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2, v[1], v[n]) }
  function ratio_stats(v, n) { sorted(v, n); return sprintf("%.3f (%.3f-%.3f)", n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2, v[1], v[n]) }
  END {
    printf "  %-22s %-26s %-26s %s\n", "jobs x depth", "zybench IOPS", "fio IOPS", "zybench / fio"
    split("2x32 1x64", order, " ")
    for (k = 1; k <= 2; k++) {
      key = order[k]; n = 0
      for (r in rounds) if ((("ours", key, r) in iops) && (("fio", key, r) in iops)) {
        n++; a[n] = iops["ours", key, r]; b[n] = iops["fio", key, r]; c[n] = a[n] / b[n]
        if (key == "2x32") { ga[r] = a[n]; gb[r] = b[n] } else { ha[r] = a[n]; hb[r] = b[n] }
      }
      printf "  %-22s %-26s %-26s %s\n", key, stats(a, n), stats(b, n), ratio_stats(c, n)
    }
    n = 0; for (r in ga) if (r in ha) { n++; x[n] = ga[r] / ha[r]; y[n] = gb[r] / hb[r] }
    printf "  gain of 2 jobs at depth 32 over 1 at depth 64: zybench %s, fio %s\n", ratio_stats(x, n), ratio_stats(y, n)
  }' "$results"

# The memory a job adds: the peak resident size of 1 and of 8 jobs.
peak_kilobytes() {
  /usr/bin/time -f %M "$build/zybench" disk --no-history --jobs="$1" --queue-depth=32 --record-sizes=4k --size=16 --repeat=1 \
    --quiet "$work" 2>&1 >/dev/null | tail -1
}
one=$(peak_kilobytes 1)
eight=$(peak_kilobytes 8)
echo "Peak resident memory (kB, /usr/bin/time), depth 32, 4 KiB records, 16 MB per job:"
echo "$one $eight" | awk '{ printf "  1 job %d, 8 jobs %d, each further job %.0f\n", $1, $2, ($2 - $1) / 7 }'
