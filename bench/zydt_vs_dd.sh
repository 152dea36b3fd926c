#!/usr/bin/env bash
# ZYDT at 100 MB against the floor program (bench/disk_floor.cpp), which makes
# the same calls per record with nothing else around them, and beside dd
# moving the same bytes with the same record sizes in the same directory.
# Run by hand:
#   bench/zydt_vs_dd.sh [BUILD_DIR, default build-bench] [DIRECTORY, default .] [ROUNDS, default 5]
# Every round runs ZYDT --json, the floor, the lean floor and dd one after the
# other, the order reversed on every other round, all on one processor.
# ZYDT's figures are its nanosecond seconds, the floor's the same clock, dd's
# its own summary line. dd is timed three ways: a write to a fresh file, the
# same write over the existing file (conv=notrunc), and a read. Each ratio is
# taken within a round; the table gives its median and spread (minimum and
# maximum). Target: ZYDT / floor at most 1.05 for every pass.
# Where perf is allowed, the instructions each record costs ZYDT and the floor
# follow, from whole runs at 10 and 100 MB: figures the load barely moves.
# dd makes two calls per record (it reads /dev/zero or writes /dev/null), the
# floor one or two, as ZYDT; the calls are counted with strace at the end.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath -m "${1:-$bench_root/build-bench}")
directory=$(realpath "${2:-.}")
rounds=${3:-5}
[ "$rounds" -ge 1 ] 2>/dev/null || { echo "ROUNDS must be a positive number" >&2; exit 2; }
command -v jq >/dev/null || { echo "jq is needed" >&2; exit 2; }
drive=$(mktemp -d "$directory/zybench.XXXXXX")
work=$(mktemp -d)
trap 'rm -rf "$drive" "$work"' EXIT

bench_build "$build" ZYDT
program=$build/ZYDT
bench_floor "$work/disk_floor"
sizes=(512 1024 2048 4096 8192 16384)
megabytes=100
scratch="$drive/DD.\$\$\$"

run_ours() {
  (cd "$drive" && ZY_DRIVE_D="$drive" "${pin[@]}" "$program" --json D : 0 2>/dev/null) |
    jq -r '.disk.passes[] | "\(.record_bytes)_\(.pass) \(.seconds)"'
}
run_floor() { "${pin[@]}" "$work/disk_floor" "$drive" "$megabytes" 2 "$@" | awk -v kind="${1:-floor}" '{ print $1 "_" $2 "." kind, $3 }'; }
# dd's own figure: the seconds on its summary line ("... copied, 0.123456 s, ...").
dd_seconds() { "${pin[@]}" dd "$@" 2>&1 >/dev/null | awk -F', ' '/copied/ { sub(/ s$/, "", $3); print $3 }'; }
run_dd() {
  local size count
  for size in "${sizes[@]}"; do
    count=$((megabytes * 1048576 / size))
    rm -f "$scratch"
    echo "${size}_sequential_write.dd $(dd_seconds if=/dev/zero of="$scratch" bs="$size" count="$count")"
    echo "${size}_sequential_write.overwrite $(dd_seconds if=/dev/zero of="$scratch" bs="$size" count="$count" conv=notrunc)"
    echo "${size}_sequential_read.dd $(dd_seconds if="$scratch" of=/dev/null bs="$size" count="$count")"
    rm -f "$scratch"
  done
}

echo "ZYDT --json at $megabytes MB in $directory, $rounds interleaved rounds, $(bench_pinning)"
for ((round = 0; round < rounds; round++)); do
  bench_pick_cpu
  if bench_first "$round"; then
    { run_ours; run_floor; run_floor lean; run_dd; } >"$work/round"
  else
    { run_dd; run_floor lean; run_floor; run_ours; } >"$work/round"
  fi
  awk '
    { split($1, part, "."); pass = part[1]; kind = (2 in part) ? part[2] : "zydt"; seconds[pass, kind] = $2
      if (!(pass in seen)) { seen[pass]; order[++n] = pass } }
    END {
      for (i = 1; i <= n; i++) {
        p = order[i]; z = seconds[p, "zydt"]
        if (z == "" || seconds[p, "floor"] == "") { print "missing figures for " p > "/dev/stderr"; exit 1 }
        print p, z; print p ".floor", seconds[p, "floor"]; print p ".ratio", z / seconds[p, "floor"]
        print p ".cost", seconds[p, "floor"] / seconds[p, "lean"]
        print p ".dd", seconds[p, "dd"]; print p ".dd_ratio", z / seconds[p, "dd"]
        if ((p, "overwrite") in seconds) {
          print p ".overwrite", seconds[p, "overwrite"]; print p ".fresh_over", seconds[p, "dd"] / seconds[p, "overwrite"]
        }
      }
    }' "$work/round" >>"$work/rounds"
done

bench_spread <"$work/rounds" >"$work/spread"
awk '
  BEGIN { printf "%-6s %-16s %9s %9s %7s  %-12s %-5s %7s %9s %7s %9s %7s\n", "size", "pass", "ZYDT s", "floor s", "ratio",
                 "spread", "<=1.05", "built-in", "dd s", "vs dd", "dd over s", "fresh/o" }
  { key = $1; kind = ""; if (index(key, ".")) { kind = substr(key, index(key, ".") + 1); key = substr(key, 1, index(key, ".") - 1) }
    if (kind == "") order[++n] = key
    value[key, kind] = $2; low[key, kind] = $3; high[key, kind] = $4 }
  END {
    for (i = 1; i <= n; i++) {
      k = order[i]; split(k, part, "_")
      over = ((k, "overwrite") in value) ? sprintf("%9.5f %7.2f", value[k, "overwrite"], value[k, "fresh_over"]) : sprintf("%9s %7s", "-", "-")
      printf "%-6s %-16s %9.5f %9.5f %7.3f  %.3f..%.3f %-5s %7.3f %9.5f %7.3f %s\n", part[1], substr(k, length(part[1]) + 2),
             value[k, ""], value[k, "floor"], value[k, "ratio"], low[k, "ratio"], high[k, "ratio"],
             value[k, "ratio"] <= 1.05 ? "ok" : "OVER", value[k, "cost"], value[k, "dd"], value[k, "dd_ratio"], over
    }
  }' "$work/spread"
echo "(seconds are medians of $rounds rounds; ratio = ZYDT / floor with its minimum..maximum; built-in = floor /"
echo " lean floor, the cost of the 8192-byte transfer area; vs dd = ZYDT / dd on a fresh file; dd over = dd"
echo " writing over the existing file, conv=notrunc; fresh/o = dd fresh / dd overwrite)"

# The load moves seconds far more than instruction counts: the instructions
# each record costs, from whole runs at two sizes, are figures it barely moves.
bench_instructions_per_record "$work" ZYDT "$program" "$drive" 2 2 100 : 10 1

# dd's calls per record over a whole run, every call counted: 10 MB at 512 bytes.
if command -v strace >/dev/null; then
  count=$((10 * 1048576 / 512))
  calls() { strace -f -c -o "$work/summary" "$@" >/dev/null 2>&1; awk '$NF == "total" { print $4 }' "$work/summary"; }
  written=$(calls dd if=/dev/zero of="$scratch" bs=512 count="$count")
  read=$(calls dd if="$scratch" of=/dev/null bs=512 count="$count")
  rm -f "$scratch"
  awk -v written="$written" -v read="$read" -v n="$count" 'BEGIN {
    printf "\ndd, calls per record over a whole run (strace -f -c): write %.3f, read %.3f; the floor and ZYDT make 1 (2 for a read of 16384 bytes)\n", written / n, read / n }'
fi
