#!/usr/bin/env bash
# ZYCHART on a fleet's history, by hand: 10,000, 40,000 and 100,000 ZYDISK
# documents all started in the same second, each with a label of its own (a
# fleet started together), and the log blocks of the same runs. Times every
# selection and output on each, with its peak resident memory, so that a
# figure growing faster than the runs shows: 4 times the runs should take
# about 4 times as long, 10 times about 10.
#   bench/zychart_fleet_bench.sh [BUILD_DIR] [TIME_LIMIT]
# TIME_LIMIT (default 300) is the seconds a command may take; one cut there
# is shown as "> LIMIT". Each command runs once, pinned to the idlest
# processor at its start (bench/lib.sh; BENCH_CPU=N fixes one), in TZ=UTC as
# the log's stamps were written. The machine's load average is printed
# before and after, to read the figures by.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=$(cd "${1:-build}" && pwd)
limit=${2:-300}
chart=$build/ZYCHART
for tool in g++ /usr/bin/time timeout; do
  command -v "$tool" >/dev/null || { echo "needs $tool (Debian: g++, time, coreutils)" >&2; exit 2; }
done
[ -x "$chart" ] || { echo "no $chart: build the suite first" >&2; exit 2; }
export TZ=UTC

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 -o "$work/generate" "$here/history_generator.cpp"
counts=(10000 40000 100000)
for count in "${counts[@]}"; do
  "$work/generate" fleet "$count" > "$work/fleet_$count.jsonl"
  "$work/generate" fleet-log "$count" > "$work/fleet_$count.LOG"
done
printf 'fleet of 100,000: %s bytes of JSON Lines, %s bytes of log\n' \
  "$(stat -c %s "$work/fleet_100000.jsonl")" "$(stat -c %s "$work/fleet_100000.LOG")"

# measure COUNT ARGUMENT...: "SECONDS MEMORY_KB" of one run of ZYCHART on the
# fleet of COUNT documents ("@log" among the arguments: its log as well).
measure() {
  local count=$1
  shift
  local arguments=() argument
  for argument in "$@"; do
    case $argument in
      @log) arguments+=("$work/fleet_$count.LOG") ;;
      *) arguments+=("${argument//@out/$work/out}") ;;
    esac
  done
  bench_pick_cpu
  local status=0
  "${pin[@]}" /usr/bin/time -f '%e %M' -o "$work/time" timeout "$limit" "$chart" "${arguments[@]}" \
    "$work/fleet_$count.jsonl" > /dev/null 2>&1 || status=$?
  if [ "$status" = 124 ]; then echo "> $limit"; return; fi
  tail -n 1 "$work/time"
}

selections=(
  "table:"
  "--csv:--csv"
  "--last=5:--last=5"
  "--by=label:--by=label"
  "--by=host:--by=host"
  "--since:--since=2025-12-20"
  "--group=label:--group=label"
  "--group=host:--group=host"
  "--baseline:--baseline=fleet-000000"
  "--by=label --csv:--by=label --csv"
  "--svg:--svg=@out.svg"
  "--html:--html=@out.html"
  "with its log, table:@log"
  "with its log, --csv:--csv @log"
  "with its log, --last=5:--last=5 @log"
  "with its log, --by=label:--by=label @log"
)

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-26s' "selection or output"
for count in "${counts[@]}"; do printf '  %18s' "$count runs: s, MB"; done
printf '  %s\n' "time at 100,000 over 10,000"
for entry in "${selections[@]}"; do
  name=${entry%%:*}
  read -r -a arguments <<< "${entry#*:}"
  printf '%-26s' "$name"
  first="" last=""
  for count in "${counts[@]}"; do
    read -r seconds kilobytes <<< "$(measure "$count" "${arguments[@]}")"
    if [ "$seconds" = ">" ]; then
      printf '  %18s' "> $limit s"
      last="-"
    else
      printf '  %8.2f s %6.1f MB' "$seconds" "$(awk -v k="$kilobytes" 'BEGIN { print k / 1024 }')"
      [ -n "$first" ] || first=$seconds
      last=$seconds
    fi
  done
  awk -v a="$first" -v b="$last" 'BEGIN { if (b == "-" || a == 0) print "  -"; else printf "  %.1f\n", b / a }'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
