#!/usr/bin/env bash
# Why random passes at depth 32 can trail fio: how each side waits for its
# transfers, and what the device does meanwhile. Runs zybench's four passes
# at one record size (`--queue-depth=32 --repeat=1`, a prepared file) beside
# fio's io_uring random write and read jobs at iodepth=32 on a laid-out file
# of the same size, interleaved and pinned, and prints per side and random
# pass the IOPS, the processor time per record and, where the kernel's trace
# events can be read (root and tracefs):
# - sleeps/record: how often the process slept in the kernel waiting for
#   completions (io_uring_cqring_wait);
# - idle %: the share of the pass with none of its transfers at the device
#   (block_rq_issue to block_rq_complete);
# - device us: the mean time a transfer spent at the device;
# - burst: the transfers handed to the device together (each within 5 us of
#   the one before).
# Ours hands the kernel a batch and sleeps until three eighths of the depth
# are back, one call per dozen records; fio hands over each transfer as its
# slot frees and keeps its processor busy. Processor time and sleeps cover
# zybench's whole run (its sequential passes too) and each fio job. Assumes a
# quiet machine: the sleeps count every process's.
# Run by hand: bench/depth32_waits_vs_fio.sh [BUILD_DIR] [DIRECTORY] [ROUNDS, default 5]
# RECORD=4096 sets the record size, SIZE_MB=128 the file's size.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath "${1:-build}")
directory=$(realpath "${2:-.}")
rounds=${3:-5}
record=${RECORD:-4096}
megabytes=${SIZE_MB:-128}
records=$((megabytes * 1048576 / record))
scratch="$directory/FIO.\$\$\$"
device=$(stat -c '%Hd,%Ld' "$directory")
tracing=/sys/kernel/tracing
events=(io_uring/io_uring_cqring_wait block/block_rq_issue block/block_rq_complete)

[ -x "$build/zybench" ] || { echo "no zybench in $build: build it first" >&2; exit 2; }
bench_install fio jq
results=$(mktemp)
trace=$(mktemp)
traced=false
if [ -w "$tracing/events/io_uring/io_uring_cqring_wait/enable" ] && [ -w "$tracing/events/block/block_rq_issue/enable" ]; then
  traced=true
  buffer_kb=$(cat "$tracing/buffer_size_kb")
  was_on=$(cat "$tracing/tracing_on")
  echo 8192 >"$tracing/buffer_size_kb"
fi
set_events() {  # 0|1
  local event
  for event in "${events[@]}"; do echo "$1" >"$tracing/events/$event/enable"; done
}
finish() {
  rm -f "$results" "$trace" "$scratch"
  if $traced; then
    echo 0 >"$tracing/tracing_on"
    set_events 0
    echo "$buffer_kb" >"$tracing/buffer_size_kb"
    echo "$was_on" >"$tracing/tracing_on"
  fi
}
trap finish EXIT

start_trace() {
  $traced || return 0
  echo 0 >"$tracing/tracing_on"
  echo >"$tracing/trace"
  set_events 1
  echo 1 >"$tracing/tracing_on"
}
stop_trace() {
  $traced || return 0
  echo 0 >"$tracing/tracing_on"
  set_events 0
  cat "$tracing/trace" >"$trace"
}
# sleeps: the waits the trace counted (grep -c prints 0 and fails when none), or -1.
sleeps() {
  if $traced; then grep -c ' io_uring_cqring_wait:' "$trace" || true; else echo -1; fi
}
# device_runs COMM: per run of one direction of COMM's requests, "run
# direction requests idle_share device_us burst".
device_runs() {
  $traced || return 0
  awk -v device="$device" -v comm="$1" '
    function flush() {
      if (n > 0) printf "%d %s %d %.4f %.1f %.1f\n", run, dir, n, (span > 0 ? idle / span : 0), (timed > 0 ? busy / timed * 1e6 : 0), n / bursts
    }
    {
      for (i = 1; i <= NF; i++) if ($i == "block_rq_issue:" || $i == "block_rq_complete:") break
      if (i > NF || $(i + 1) != device) next
      t = $(i - 1); sub(/:$/, "", t); t += 0
      # Readahead and metadata (pages of the programs and of the file system) are not the passes.
      if ($(i + 2) ~ /[AM]/) next
      op = $(i + 2) ~ /W/ ? "W" : $(i + 2) ~ /R/ ? "R" : ""
      if (op == "") next
      if ($i == "block_rq_issue:") {
        if ($NF != "[" comm "]") next
        sector = $(i + 5)
        if (op != dir) { flush(); run++; dir = op; n = 0; idle = 0; busy = 0; timed = 0; bursts = 0; first = t; last_issue = -1 }
        if (flight == 0 && n > 0) idle += t - empty_since
        if (last_issue < 0 || t - last_issue > 5e-6) bursts++
        last_issue = t; pending[sector]++; issued_at[sector] = t; flight++; n++
      } else {
        sector = $(i + 4)
        if (pending[sector] <= 0) next
        # A sector in flight twice at once is timed by its last issue alone.
        if (--pending[sector] == 0) { busy += t - issued_at[sector]; timed++ }
        if (--flight == 0) empty_since = t
        span = t - first
      }
    }
    END { flush() }' "$trace"
}
# device_figures COMM BACK: "idle_percent device_us burst" of the run BACK
# from the last (1 the last), or "-1 -1 -1".
device_figures() {
  local line
  line=$(device_runs "$1" | tail -n "$2" | head -n 1 | awk '{ printf "%.1f %s %s", $4 * 100, $5, $6 }')
  echo "${line:--1 -1 -1}"
}

# One line per side and random pass: who pass iops cpu_us sleeps idle_percent device_us burst round
ours() {  # round
  local json cpu sleeps all time_file pass run
  time_file=$(mktemp)
  start_trace
  json=$( { TIMEFORMAT='%U %S'; time "${pin[@]}" "$build/zybench" disk --no-history --record-sizes="$record" --size="$megabytes" \
    --queue-depth=32 --repeat=1 --quiet --json "$directory" 2>/dev/null; } 2>"$time_file")
  stop_trace
  sleeps=$(sleeps)
  cpu=$(awk '{ print $1 + $2 }' "$time_file")
  rm -f "$time_file"
  all=$(jq '[.disk.passes[].record_count] | add' <<<"$json")
  # The trace's last two runs are the random writes, then the random reads.
  for pass in random_write random_read; do
    run=$([ $pass = random_write ] && echo 2 || echo 1)
    jq -r --arg pass $pass --arg round "$1" --argjson cpu "$cpu" --argjson sleeps "$sleeps" --argjson all "$all" \
      --arg device "$(device_figures zybench "$run")" \
      '.disk.passes[] | select(.pass == $pass) |
       ["ours", .pass, .operations_per_second, $cpu * 1e6 / $all, (if $sleeps < 0 then -1 else $sleeps / $all end)] +
       ($device | split(" ") | map(tonumber)) + [$round] | @tsv' <<<"$json" >>"$results"
  done
}
peer() {  # round
  local pass json sleeps
  bench_lay_out "$scratch" "$megabytes"
  for pass in random_write random_read; do
    start_trace
    json=$("${pin[@]}" fio --name=pass --filename="$scratch" --rw="$(bench_fio_rw $pass)" --bs="$record" \
      --size="${megabytes}M" --direct=1 --ioengine=io_uring --iodepth=32 --output-format=json)
    stop_trace
    sleeps=$(sleeps)
    jq -r --arg pass $pass --arg round "$1" --argjson sleeps "$sleeps" --arg device "$(device_figures fio 1)" \
      '.jobs[0] | (if .write.total_ios > 0 then .write else .read end) as $side |
       ["fio", $pass, $side.iops, (.usr_cpu + .sys_cpu) / 100 * $side.runtime * 1000 / $side.total_ios,
        (if $sleeps < 0 then -1 else $sleeps / $side.total_ios end)] +
       ($device | split(" ") | map(tonumber)) + [$round] | @tsv' <<<"$json" >>"$results"
  done
  rm -f "$scratch"
}

for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds (load $(cut -d' ' -f1 /proc/loadavg))" >&2
  bench_pick_disk_cpu "$directory" idlest
  if bench_first "$round"; then ours "$round"; peer "$round"; else peer "$round"; ours "$round"; fi
done

printf "Depth 32, %d B records, %d MiB files (%d records a pass), %d rounds in %s; %s\n" "$record" "$megabytes" \
  "$records" "$rounds" "$directory" "$(bench_pinning disk idlest)"
$traced || echo "sleeps and the device's figures not measured: the kernel's trace events need root and tracefs"
echo "median over the rounds [min max]; ratio = our IOPS / fio's within a round"
# Each figure as "pass/who/figure value" per round, the ratio within a round beside them.
awk -F'\t' '
  { figures = "iops cpu sleeps idle device burst"; split(figures, name, " ")
    for (f = 1; f <= 6; f++) if ($(f + 2) >= 0) print $2 "/" $1 "/" name[f], $(f + 2)
    iops[$1, $2, $9] = $3; rounds[$9] }
  END { for (r in rounds) for (p = 1; p <= 2; p++) {
          pass = p == 1 ? "random_write" : "random_read"
          if (("ours", pass, r) in iops && ("fio", pass, r) in iops) print pass "/ours/ratio", iops["ours", pass, r] / iops["fio", pass, r] } }' \
  "$results" | bench_spread | awk '
  BEGIN { split("iops cpu sleeps idle device burst ratio", name, " "); split("0 2 4 1 1 1 2", places, " ")
          for (f = 1; f <= 7; f++) format[name[f]] = "%." places[f] "f" }
  { split($1, key, "/"); f = format[key[3]]; cell[key[1], key[2], key[3]] = sprintf(f " [" f " " f "]", $2, $3, $4) }
  END {
    printf "%-12s %-4s %-24s %-20s %-23s %-20s %-20s %-17s %s\n", "pass", "who", "IOPS", "CPU us/record", "sleeps/record", "idle %", "device us", "burst", "ratio"
    for (p = 1; p <= 2; p++) for (w = 1; w <= 2; w++) {
      pass = p == 1 ? "random_write" : "random_read"; who = w == 1 ? "ours" : "fio"
      printf "%-12s %-4s", pass, who
      for (f = 1; f <= 7; f++) printf " %-" (f == 1 ? 24 : f == 3 ? 23 : f == 6 ? 17 : 20) "s", ((pass, who, name[f]) in cell) ? cell[pass, who, name[f]] : (f == 7 && w == 2 ? "" : "-")
      print ""
    }
  }'
