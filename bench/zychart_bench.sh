#!/usr/bin/env bash
# ZYCHART on a long history, by hand: a generated JSON Lines history of
# 100,000 runs and a log of 100,000 report blocks. Times `ZYCHART --csv` and
# the table on each against `jq -c .` on the same JSON Lines file (target: at
# most 0.44 of jq's time), shows that the peak memory of --csv grows by no more
# than the record of the disk runs written (to tell a run written twice from a
# log and a document) from 1,000 to 100,000 runs, that --last keeps only the
# runs it shows and what the
# table of all runs takes (target: at most 50 MB at 100,000 runs), and times
# --html on 1,000 runs (target: under 2 s, a page under 5 MB). The machine's
# load average is printed before and after, to read the figures by.
# Each repeat runs jq and ZYCHART pinned to the same processor, the idlest at
# its start (bench/lib.sh; BENCH_CPU=N fixes one), and the order alternates:
# jq first on one repeat, ZYCHART first on the next.
#   bench/zychart_bench.sh [BUILD_DIR] [REPEATS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=$(cd "${1:-build}" && pwd)
repeats=${2:-3}
chart=$build/ZYCHART
for tool in jq g++ /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool (Debian: jq, g++, time)" >&2; exit 2; }
done
[ -x "$chart" ] || { echo "no $chart: build the suite first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 -o "$work/generate" "$here/history_generator.cpp"
for count in 1000 10000 100000; do
  "$work/generate" jsonl "$count" > "$work/runs_$count.jsonl"
done
"$work/generate" log 100000 > "$work/ZYDISK_100000.LOG"
printf 'history: %s bytes of JSON Lines, %s bytes of log\n' \
  "$(stat -c %s "$work/runs_100000.jsonl")" "$(stat -c %s "$work/ZYDISK_100000.LOG")"

# seconds_of COMMAND...: elapsed seconds of one run, output discarded.
seconds_of() {
  "${pin[@]}" /usr/bin/time -f %e -o "$work/time" "$@" > /dev/null
  cat "$work/time"
}
# peak_of COMMAND...: peak resident memory in KB.
peak_of() {
  "${pin[@]}" /usr/bin/time -f %M -o "$work/time" "$@" > /dev/null
  cat "$work/time"
}
# summary LABEL TIMES...: a line with the median and spread (least to most);
# the median alone in $median.
summary() {
  local label=$1
  shift
  median=$(printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 }
    END { print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
  printf '%s\n' "$@" | sort -g | awk -v label="$label" -v m="$median" '{ t[NR] = $1 }
    END { printf "%-34s median %6.2f s  (%.2f to %.2f s, %d runs)\n", label, m, t[1], t[NR], NR }'
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
jq_times=() csv_times=() log_times=() table_times=() html_times=()
time_jq() { jq_times+=("$(seconds_of jq -c . "$work/runs_100000.jsonl")"); }
time_chart() {
  csv_times+=("$(seconds_of "$chart" --csv "$work/runs_100000.jsonl")")
  log_times+=("$(seconds_of "$chart" --csv "$work/ZYDISK_100000.LOG")")
  table_times+=("$(seconds_of "$chart" "$work/runs_100000.jsonl")")
  html_times+=("$(seconds_of "$chart" --html="$work/page.html" "$work/runs_1000.jsonl")")
}
for ((repeat = 0; repeat < repeats; repeat++)); do
  bench_pick_cpu
  if bench_first "$repeat"; then time_jq; time_chart; else time_chart; time_jq; fi
done
echo "$(bench_pinning); jq and ZYCHART alternate which runs first"
summary "jq -c . (100,000 runs)" "${jq_times[@]}"
jq_median=$median
summary "ZYCHART --csv (100,000 runs)" "${csv_times[@]}"
csv_median=$median
summary "ZYCHART --csv (100,000 log blocks)" "${log_times[@]}"
log_median=$median
summary "ZYCHART table (100,000 runs)" "${table_times[@]}"
table_median=$median
awk -v c="$csv_median" -v l="$log_median" -v t="$table_median" -v j="$jq_median" 'BEGIN {
  printf "ratio to jq: --csv of JSON Lines %.2f, of the log %.2f, table %.2f (target at most 0.44)\n",
    c / j, l / j, t / j }'

echo "peak resident memory, KB:"
for count in 1000 10000 100000; do
  printf '  %7d runs: --csv %6s   --last=10 %6s   table of all %7s\n' "$count" \
    "$(peak_of "$chart" --csv "$work/runs_$count.jsonl")" \
    "$(peak_of "$chart" --last=10 "$work/runs_$count.jsonl")" \
    "$(peak_of "$chart" "$work/runs_$count.jsonl")"
done
printf '  100000 blocks: --csv %6s\n' "$(peak_of "$chart" --csv "$work/ZYDISK_100000.LOG")"
summary "ZYCHART --html (1,000 runs)" "${html_times[@]}"
printf 'page of 1,000 runs: %s bytes (target under 5 MB)\n' "$(stat -c %s "$work/page.html")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
