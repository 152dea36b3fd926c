#!/usr/bin/env bash
# zybench chart over a history of 100,000 runs kept in SQLite against the
# same runs read from JSON Lines, by hand. The runs are generated
# (bench/history_generator.cpp) as JSON Lines, imported once with
# `zybench history --import` (its time and the file's size are printed), and
# then each round times the table and --csv both ways:
#   zybench chart --history=runs.sqlite     (the history's documents piped in)
#   zybench chart runs.jsonl
# Target: the history at most the time of JSON Lines, table and CSV alike.
# The history's documents come from a process of their own while ZYCHART
# reads them, so both sides run on the same two processors (taskset), the
# idlest pair at the round's start, and the order alternates each round.
# The peak resident memory of each side is printed too.
#   bench/history_bench.sh [BUILD_DIR] [ROUNDS, default 3] [COUNT, default 100000]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=$(cd "${1:-build}" && pwd)
rounds=${2:-3}
count=${3:-100000}
zybench=$build/zybench
for tool in g++ /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool (Debian: g++, time)" >&2; exit 2; }
done
[ -x "$zybench" ] || { echo "no $zybench: build the suite first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 -o "$work/generate" "$here/history_generator.cpp"
"$work/generate" jsonl "$count" > "$work/runs.jsonl"
import_seconds=$( { /usr/bin/time -f %e "$zybench" history --import="$work/runs.jsonl" --history="$work/runs.sqlite" \
  > /dev/null; } 2>&1 | tail -1)
printf 'history: %s runs, %s bytes of JSON Lines, %s bytes of SQLite, imported in %s s\n' "$count" \
  "$(stat -c %s "$work/runs.jsonl")" "$(stat -c %s "$work/runs.sqlite")" "$import_seconds"

# Two processors, the idlest over half a second (BENCH_CPUS=A,B fixes them).
pick_pair() {
  if [ -n "${BENCH_CPUS:-}" ]; then pair=$BENCH_CPUS; return; fi
  local before after
  before=$(awk '$1 ~ /^cpu[0-9]+$/ { print substr($1, 4), $5 }' /proc/stat)
  sleep 0.5
  after=$(awk '$1 ~ /^cpu[0-9]+$/ { print substr($1, 4), $5 }' /proc/stat)
  pair=$(join <(sort <<<"$before") <(sort <<<"$after") | awk '{ print $3 - $2, $1 }' | sort -rn | head -2 |
    awk '{ print $2 }' | paste -sd,)
}
seconds_of() {
  taskset -c "$pair" /usr/bin/time -f '%e %M' -o "$work/time" "$@" > /dev/null
  cut -d' ' -f1 "$work/time"
  cut -d' ' -f2 "$work/time" >> "$work/peaks.$label"
}
summary() {
  local name=$1
  shift
  median=$(printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 }
    END { print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
  printf '%s\n' "$@" | sort -g | awk -v name="$name" -v m="$median" '{ t[NR] = $1 }
    END { printf "%-40s median %6.2f s  (%.2f to %.2f s, %d runs)\n", name, m, t[1], t[NR], NR }'
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
history_table=() jsonl_table=() history_csv=() jsonl_csv=()
time_history() {
  label=history
  history_table+=("$(seconds_of "$zybench" chart --history="$work/runs.sqlite")")
  history_csv+=("$(seconds_of "$zybench" chart --csv --history="$work/runs.sqlite")")
}
time_jsonl() {
  label=jsonl
  jsonl_table+=("$(seconds_of "$zybench" chart "$work/runs.jsonl")")
  jsonl_csv+=("$(seconds_of "$zybench" chart --csv "$work/runs.jsonl")")
}
for ((round = 0; round < rounds; round++)); do
  pick_pair
  if bench_first "$round"; then time_history; time_jsonl; else time_jsonl; time_history; fi
done
echo "processors: $pair (the last round's); the two sides alternate which runs first"
summary "chart, history ($count runs)" "${history_table[@]}"
history_table_median=$median
summary "chart, JSON Lines ($count runs)" "${jsonl_table[@]}"
jsonl_table_median=$median
summary "chart --csv, history ($count runs)" "${history_csv[@]}"
history_csv_median=$median
summary "chart --csv, JSON Lines ($count runs)" "${jsonl_csv[@]}"
jsonl_csv_median=$median
awk -v ht="$history_table_median" -v jt="$jsonl_table_median" -v hc="$history_csv_median" -v jc="$jsonl_csv_median" \
  'BEGIN { printf "history / JSON Lines: table %.2f, --csv %.2f (target: at most 1.00)\n", ht / jt, hc / jc }'
printf 'peak resident memory of ZYCHART, KB: history %s, JSON Lines %s (largest of the runs)\n' \
  "$(sort -n "$work/peaks.history" | tail -1)" "$(sort -n "$work/peaks.jsonl" | tail -1)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
