#!/usr/bin/env bash
# ZYDISK and ZYDT with 32 transfers in flight beside fio's io_uring engine at
# iodepth=32, and with one at a time beside fio's psync engine, all with direct
# I/O, the same block size, file size, pattern and record count, interleaved
# in the same directory. Prints per program, record size and pass the median
# and spread of the ratio of our seconds to fio's (target: at most 1.05), and
# the IOPS at depth 32 over those at depth 1 for us and for fio (target: ours
# at least 3 wherever fio's are).
# Rounds alternate which side runs first, and each is pinned to the processor
# that was idlest at its start (bench/lib.sh; BENCH_CPU=N fixes one).
# Run by hand: bench/queue_depth_vs_fio.sh [BUILD_DIR] [DIRECTORY] [ROUNDS]
# The directory must be on a real disk (not tmpfs). ZYDISK runs 15 MB, ZYDT
# ZYDT_MB megabytes (default 20); a round takes a few minutes.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath "${1:-build}")
directory=$(realpath "${2:-.}")
rounds=${3:-5}
zydt_mb=${ZYDT_MB:-20}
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

# One line per measured pass: who depth program size pass seconds records.
our_run() {  # program depth megabytes
  (cd "$directory" && ZY_DRIVE_D="$directory" "${pin[@]}" "$build/$1" --json --queue-depth="$2" --size="$3" D 0 2>/dev/null) |
    jq -r --arg who ours --arg depth "$2" --arg program "$1" \
      '.disk.passes[] | [$who, $depth, $program, .record_bytes, .pass, .seconds, .record_count] | @tsv' >>"$results"
}

fio_pass() {  # depth program size pass megabytes
  local depth=$1 program=$2 size=$3 pass=$4 megabytes=$5 rw engine
  case $pass in
    sequential_write) rw=write ;; sequential_read) rw=read ;;
    random_write) rw=randwrite ;; random_read) rw=randread ;;
  esac
  engine=$([ "$depth" = 1 ] && echo psync || echo io_uring)
  # The write pass starts on a new file, as ours does.
  [ "$pass" = sequential_write ] && rm -f "$scratch"
  "${pin[@]}" fio --name=pass --filename="$scratch" --rw="$rw" --bs="$size" --size="${megabytes}M" --direct=1 \
    --ioengine="$engine" --iodepth="$depth" --fallocate=none --output-format=json |
    jq -r --arg depth "$depth" --arg program "$program" --arg size "$size" --arg pass "$pass" \
      '.jobs[0] | (if .write.total_ios > 0 then .write else .read end) as $side |
       ["fio", $depth, $program, $size, $pass, $side.runtime / 1000, $side.total_ios] | @tsv' >>"$results"
}

fio_run() {  # program depth megabytes
  local passes=(sequential_write sequential_read)
  [ "$1" = ZYDISK ] && passes+=(random_write random_read)
  for size in "${sizes[@]}"; do
    for pass in "${passes[@]}"; do fio_pass "$2" "$1" "$size" "$pass" "$3"; done
  done
  rm -f "$scratch"
}

for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds" >&2
  bench_pick_cpu
  for depth in 32 1; do
    for program in ZYDISK ZYDT; do
      megabytes=$([ $program = ZYDISK ] && echo "$zydisk_mb" || echo "$zydt_mb")
      if bench_first "$round"; then
        our_run $program "$depth" "$megabytes"
        fio_run $program "$depth" "$megabytes"
      else
        fio_run $program "$depth" "$megabytes"
        our_run $program "$depth" "$megabytes"
      fi
    done
  done
done

printf "Direct I/O in %s, %d rounds; ZYDISK %d MB, ZYDT %d MB; %s\n" "$directory" "$rounds" "$zydisk_mb" "$zydt_mb" \
  "$(bench_pinning)"
printf "ratio = our seconds / fio's: median [min max]; gain = IOPS at depth 32 / depth 1\n"
awk -F'\t' '
  { key = $3 " " $4 " " $5; n = ++count[$1, $2, key]; secs[$1, $2, key, n] = $6; recs[key] = $7
    order[key] = order[key] ? order[key] : ++keys; names[order[key]] = key }
  function median(who, depth, key,   n, i, j, t, v) {
    n = count[who, depth, key]
    for (i = 1; i <= n; i++) v[i] = secs[who, depth, key, i]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function ratios(depth, key,   n, i, r, lo, hi, v, j, t) {
    n = count["ours", depth, key]; if (count["fio", depth, key] < n) n = count["fio", depth, key]
    for (i = 1; i <= n; i++) v[i] = secs["fio", depth, key, i] > 0 ? secs["ours", depth, key, i] / secs["fio", depth, key, i] : 0
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    r = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    return sprintf("%5.2f [%4.2f %4.2f]%s", r, v[1], v[n], r <= 1.05 ? "   " : " ! ")
  }
  END {
    printf "%-7s %-6s %-17s %8s %9s %9s %9s %9s  %-22s %-22s %6s %6s\n", "program", "size", "pass", "records",
           "IOPS q32", "fio q32", "IOPS q1", "fio q1", "ratio q32 (vs io_uring)", "ratio q1 (vs psync)", "gain", "fio"
    for (k = 1; k <= keys; k++) {
      key = names[k]; split(key, part, " ")
      o32 = median("ours", 32, key); f32 = median("fio", 32, key); o1 = median("ours", 1, key); f1 = median("fio", 1, key)
      iops = recs[key]
      printf "%-7s %-6s %-17s %8d %9.0f %9.0f %9.0f %9.0f  %-22s %-22s %6.2f %6.2f%s\n", part[1], part[2], part[3], iops,
             iops / o32, iops / f32, iops / o1, iops / f1, ratios(32, key), ratios(1, key),
             o1 / o32, f1 / f32, (f1 / f32 >= 3 && o1 / o32 < 3) ? " !" : ""
    }
  }' "$results"
