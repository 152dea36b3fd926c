#!/usr/bin/env bash
# zybench serve: how long a post takes, and the memory of a service holding
# 100,000 runs.
# 1. Posts: POSTS documents (default 500), each its own run, posted one after
#    the other to a service on a new SQLite database in DIRECTORY, every one
#    a new connection as a fleet's hosts post, all from one curl process so
#    that no process start is counted: curl's time of each request, from the
#    connection to the answer's last byte. Prints the median, the 90th and
#    99th percentile and the spread (target: a median under 10 ms).
# 2. Memory: RUNS runs (default 100,000, bench/history_generator.cpp's)
#    posted in JSON Lines of 1000, then the service's resident memory (VmRSS)
#    idle, and its peak (VmHWM) with the time of one GET /runs?limit=100 and
#    one GET / (the page of all runs) over them.
# Run by hand: bench/serve_bench.sh [BUILD_DIR] [DIRECTORY] [POSTS]
# The directory must be on a real disk (each post is a transaction written
# through to it). RUNS=N changes the second part's count.
set -euo pipefail
here=$(dirname "$0")
build=$(realpath "${1:-build}")
directory=$(realpath "${2:-.}")
posts=${3:-500}
runs=${RUNS:-100000}

for tool in curl g++; do
  command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
work=$(mktemp -d "$directory/serve_bench.XXXXXX")
service=""
cleanup() {
  [[ -n $service ]] && kill "$service" 2>/dev/null && wait "$service" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
g++ -O2 -std=c++20 -o "$work/generate" "$here/history_generator.cpp"
echo "bench-token" > "$work/token"

# start DATABASE: a service on a free port; sets service and address.
start() {
  "$build/zybench" serve --listen=127.0.0.1:0 --token-file="$work/token" --database="$1" 2>"$work/serve.err" &
  service=$!
  for _ in $(seq 100); do
    address=$(sed -n 's|.*listening on \(http://[^/]*\)/.*|\1|p' "$work/serve.err")
    [[ -n $address ]] && return
    sleep 0.1
  done
  echo "zybench serve did not start: $(cat "$work/serve.err")" >&2
  exit 1
}
stop() { kill "$service" && wait "$service" || true; service=""; }
memory() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$service/status"; }

# Percentiles of the numbers on standard input, one a line.
percentiles() {
  sort -g | awk '{ v[NR] = $1 } END {
    printf "median %.2f ms, p90 %.2f ms, p99 %.2f ms, least %.2f ms, most %.2f ms\n",
      v[int((NR + 1) / 2)] * 1000, v[int(NR * 0.9)] * 1000, v[int(NR * 0.99)] * 1000, v[1] * 1000, v[NR] * 1000 }'
}

echo "== $posts posts, one run each, one at a time, on $(df --output=source "$directory" | tail -1)"
start "$work/posts.sqlite"
"$work/generate" jsonl "$posts" | split -l 1 -a 6 - "$work/post."
arguments=()
for file in "$work"/post.*; do
  arguments+=(--next --silent --output /dev/null --write-out '%{http_code} %{time_total}\n'
    --header "Authorization: Bearer bench-token" --header "Connection: close" --data-binary "@$file" "$address/runs")
done
curl "${arguments[@]:1}" > "$work/times"
echo "answers other than 201: $(grep -vc '^201 ' "$work/times" || true)"
cut -d' ' -f2 "$work/times" | percentiles
stop

echo "== $runs runs"
start "$work/runs.sqlite"
echo "idle, no run: $(memory VmRSS) kB resident"
"$work/generate" jsonl "$runs" | split -l 1000 -a 4 - "$work/batch."
seconds=$( { time -p for batch in "$work"/batch.*; do
  curl --silent --fail --output /dev/null --header "Authorization: Bearer bench-token" --data-binary "@$batch" \
    "$address/runs"
done; } 2>&1 | sed -n 's/^real //p')
echo "posted in ${seconds} s, in JSON Lines of 1000"
echo "idle, $runs runs: $(memory VmRSS) kB resident, peak so far $(memory VmHWM) kB"
for path in "/runs?limit=100" "/"; do
  took=$(curl --silent --output "$work/answer" --write-out '%{time_total}' "$address$path")
  echo "GET $path: ${took} s, $(wc -c <"$work/answer") bytes; resident $(memory VmRSS) kB, peak $(memory VmHWM) kB"
done
echo "database: $(du -k "$work"/runs.sqlite* | awk '{ s += $1 } END { print s }') kB"
stop
