#!/usr/bin/env bash
# zybench disk's classic cells beside fio with a desktop disk-mark's
# parameters: each cell (SEQ1M Q8T1, SEQ1M Q1T1, RND4K Q32T1, RND4K Q1T1 by
# default) read and then written for a fixed time by `zybench disk
# --cells=CELL --time=5 --warmup=1 --repeat=1` on its own 1 GiB scratch file,
# and by fio (`ioengine=io_uring`, `direct=1`, the cell's `bs`, `iodepth` and
# `numjobs`, `runtime=5`, `time_based`, `ramp_time=1` for the warm-up) on a
# 1 GiB file laid out as ours is prepared (1 MiB direct writes, one fsync),
# afresh before each cell as each of our runs prepares its file: on a virtual
# disk the host's writing back of a gigabyte just written slows the passes
# that follow, and both sides meet it alike.
# Rounds alternate which side runs a cell first; each round pins both sides
# alike to the idlest processors that do not take the disk's interrupts (one
# per job). Prints per cell and direction the medians and spreads of both
# sides' MB/s and IOPS and of ours over fio's within a round (target: 0.95 to
# 1.05), the depth each reached (ours: the document's mean in flight as each
# wait began; fio's: its IOPS times its mean latency, Little's law), our
# calls per record, and the device's merges per 100 requests on both sides
# (ours: the document's count over the pass; fio's: its disk_util over the
# job, ramp included; other processes' transfers count on both), and the
# processor time per record, user and system (ours: the document's
# processor_seconds of the threads that moved the pass's records; fio's: its
# jobs' usr_cpu and sys_cpu over their runtime), warm-up excluded on both.
# Run by hand: bench/cells_vs_fio.sh [BUILD_DIR] [DIRECTORY] [ROUNDS, default 5]
# CELLS="RND4K-Q32T1 ..." picks the cells, PASS_SECONDS (5), WARMUP_SECONDS (1)
# and SIZE_MB (1024) the time, the warm-up and the file.
# The directory must be on a real disk (not tmpfs), with room for two files.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath "${1:-build}")
directory=$(realpath "${2:-.}")
rounds=${3:-5}
pass_seconds=${PASS_SECONDS:-5}
warmup_seconds=${WARMUP_SECONDS:-1}
megabytes=${SIZE_MB:-1024}
read -r -a cells <<<"${CELLS:-SEQ1M-Q8T1 SEQ1M-Q1T1 RND4K-Q32T1 RND4K-Q1T1}"

[ -x "$build/zybench" ] || { echo "no zybench in $build: build it first" >&2; exit 2; }
for tool in fio jq; do command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }; done
work=$(mktemp -d "$directory/cellsbench.XXXXXX")
results=$(mktemp)
trap 'rm -rf "$work" "$results"' EXIT
peer_file="$work/fio.dat"
load() { cut -d' ' -f1 /proc/loadavg; }

# A cell's parts: "SEQ 1M 8 1" from SEQ1M-Q8T1 (or "SEQ1M Q8T1").
cell_parts() {
  echo "$1" | tr '[:lower:]' '[:upper:]' | sed -E 's/^(SEQ|RND)([0-9]+[KM])[- ]Q([0-9]+)T([0-9]+)$/\1 \2 \3 \4/'
}

ours() {  # cell round
  local name
  name=$(echo "$1" | tr '-' ' ')
  "${pin[@]}" "$build/zybench" disk --no-history --cells="$1" --time="$pass_seconds" --warmup="$warmup_seconds" --repeat=1 \
    --size="$megabytes" --quiet --json "$work" 2>/dev/null |
    jq -r --arg cell "$name" --arg round "$2" --arg load "$(load)" '
      .disk.passes[] | select(has("job") | not)
      | [$cell, (if (.pass | test("read")) then "read" else "write" end), "ours", $round,
         .bytes_per_second / 1e6, .operations_per_second, (.in_flight_mean // "-"), (.calls_per_record // "-"),
         (if .device == null then "-" else .device.merges end),
         (if .device == null then "-" else .device.requests end), $load,
         (if .processor_seconds == null or .record_count == 0 then "-" else .processor_seconds * 1e6 / .record_count end)]
      | @tsv' >>"$results"
}

theirs() {  # cell round
  local pattern size depth jobs direction rw side name
  read -r pattern size depth jobs <<<"$(cell_parts "$1")"
  name=$(echo "$1" | tr '-' ' ')
  bench_lay_out "$peer_file" "$megabytes"
  for direction in read write; do
    if [ "$pattern" = SEQ ]; then rw=$direction; else rw=rand$direction; fi
    "${pin[@]}" fio --name=cell --filename="$peer_file" --size="${megabytes}M" --rw="$rw" --bs="$size" \
      --iodepth="$depth" --numjobs="$jobs" --group_reporting --direct=1 --ioengine=io_uring \
      --runtime="$pass_seconds" --time_based --ramp_time="$warmup_seconds" --output-format=json |
      jq -r --arg cell "$name" --arg direction "$direction" --arg round "$2" --arg load "$(load)" '
        .jobs[0] as $job | .jobs[0][$direction] as $side | (.disk_util[0] // {}) as $disk
        | [$cell, $direction, "fio", $round, $side.bw_bytes / 1e6, $side.iops,
           $side.iops * $side.lat_ns.mean / 1e9, "-",
           ($disk[$direction + "_merges"] // "-"), ($disk[$direction + "_ios"] // "-"), $load,
           (if $side.total_ios > 0 then ($job.usr_cpu + $job.sys_cpu) / 100 * $job.job_runtime * 1000 / $side.total_ios
            else "-" end)] | @tsv' >>"$results"
  done
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= rounds; round++)); do
  for index in "${!cells[@]}"; do
    cell=${cells[$index]}
    read -r _ _ _ jobs <<<"$(cell_parts "$cell")"
    echo "round $round of $rounds: $cell (load $(load))" >&2
    command -v taskset >/dev/null && pin=(taskset -c "$(bench_cpus_away "$work" "$jobs")")
    if bench_first $((round + index)); then ours "$cell" "$round"; theirs "$cell" "$round"
    else theirs "$cell" "$round"; ours "$cell" "$round"; fi
  done
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

printf "%d MiB files in %s (%s), %s s a pass after %s s of warm-up, %d rounds; %s\n" "$megabytes" "$directory" \
  "$(df --output=fstype "$directory" | tail -1 | tr -d ' ')" "$pass_seconds" "$warmup_seconds" "$rounds" \
  "$(command -v taskset >/dev/null && echo "both sides pinned alike to the idlest processors away from the disk's interrupts" ||
    echo "not pinned: taskset not found")"
awk -F'\t' '
  { key = $1 "\t" $2; if (!(key in seen)) { seen[key]; order[++keys] = key }
    n = ++count[key, $3]; mbs[key, $3, n] = $5; iops[key, $3, n] = $6; depth[key, $3, n] = $7
    calls[key, $3, n] = $8; merges[key, $3, n] = $9; requests[key, $3, n] = $10; loads[key, n] = $11
    cpu[key, $3, n] = $12
    round_of[key, $3, n] = $4 }
  function sort(v, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t } }
  function median(v, n) { sort(v, n); return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
  function spread(v, n, format) { sort(v, n); return sprintf(format " [" format ".." format "]", median(v, n), v[1], v[n]) }
  function column(store, key, side, out,   i, n) { n = 0; for (i = 1; i <= count[key, side]; i++) if (store[key, side, i] != "-") out[++n] = store[key, side, i]; return n }
  function per_hundred(key, side, out,   i, n) { n = 0
    for (i = 1; i <= count[key, side]; i++) if (merges[key, side, i] != "-" && requests[key, side, i] > 0) out[++n] = 100 * merges[key, side, i] / requests[key, side, i]
    return n }
  END {
    printf "%-12s %-5s %9s %9s %-20s %8s %8s %-20s %11s %6s %13s %15s\n", "cell", "pass", "MB/s", "fio MB/s", "ratio MB/s",
      "IOPS", "fio IOPS", "ratio IOPS", "depth (fio)", "calls", "merges% (fio)", "CPU us/rec (fio)"
    for (k = 1; k <= keys; k++) {
      key = order[k]; split(key, part, "\t"); n = 0
      for (i = 1; i <= count[key, "ours"]; i++) for (j = 1; j <= count[key, "fio"]; j++)
        if (round_of[key, "ours", i] == round_of[key, "fio", j]) {
          n++; rm[n] = mbs[key, "ours", i] / mbs[key, "fio", j]; ri[n] = iops[key, "ours", i] / iops[key, "fio", j] }
      delete a; na = column(mbs, key, "ours", a); delete b; nb = column(mbs, key, "fio", b)
      delete c; nc = column(iops, key, "ours", c); delete d; nd = column(iops, key, "fio", d)
      delete e; ne = column(depth, key, "ours", e); delete f; nf = column(depth, key, "fio", f)
      delete g; ng = column(calls, key, "ours", g)
      delete h; nh = per_hundred(key, "ours", h); delete m; nm = per_hundred(key, "fio", m)
      delete p; np = column(cpu, key, "ours", p); delete q; nq = column(cpu, key, "fio", q)
      printf "%-12s %-5s %9.1f %9.1f %-20s %8.0f %8.0f %-20s %5.1f (%4.1f) %6.3f %6s (%4s) %6s (%6s)\n", part[1], part[2],
        median(a, na), median(b, nb), spread(rm, n, "%.2f"), median(c, nc), median(d, nd), spread(ri, n, "%.2f"),
        ne ? median(e, ne) : 0, median(f, nf), ng ? median(g, ng) : 0, nh ? sprintf("%.1f", median(h, nh)) : "-",
        nm ? sprintf("%.1f", median(m, nm)) : "-", np ? sprintf("%.2f", median(p, np)) : "-",
        nq ? sprintf("%.2f", median(q, nq)) : "-"
    }
    n = 0; for (k = 1; k <= keys; k++) for (i = 1; i <= count[order[k], "ours"]; i++) l[++n] = loads[order[k], i]
    if (n) printf "load average (1 minute) during the runs: %s\n", spread(l, n, "%.1f")
  }' "$results"
