#!/usr/bin/env bash
# ZYDT at 100 MB beside dd moving the same bytes with the same record sizes,
# one write or read per record, in the same directory. Prints the ratio of
# ZYDT's seconds to dd's for each record size and pass; target: at most 1.05.
# Run by hand: bench/zydt_vs_dd.sh [BUILD_DIR] [DIRECTORY] [ROUNDS]
# Each figure is the best of ROUNDS runs (default 3). ZYDT reports seconds to
# two decimals, so a pass of about 0.1 s moves the ratio in steps of about 0.1.
set -euo pipefail
build=${1:-build}
directory=$(realpath "${2:-.}")
rounds=${3:-3}
program=$(realpath "$build/ZYDT")
sizes=(512 1024 2048 4096 8192 16384)
bytes=$((100 * 1048576))
scratch="$directory/DD.\$\$\$"

# dd's own figure: the seconds on its summary line ("... copied, 0.123 s, ...").
dd_seconds() { dd "$@" 2>&1 >/dev/null | awk -F', ' '/copied/ { sub(/ s$/, "", $3); print $3 }'; }

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }

declare -A zydt dd
for ((round = 0; round < rounds; round++)); do
  report=$(cd "$directory" && ZY_DRIVE_D="$directory" "$program" D : 0)
  read -r -a writes <<<"$(grep '^Sequential Writes:' <<<"$report" | cut -d: -f2)"
  read -r -a reads <<<"$(grep '^Sequential Reads:' <<<"$report" | cut -d: -f2)"
  for i in "${!sizes[@]}"; do
    size=${sizes[$i]}
    zydt[w$size]=$(min "${zydt[w$size]:-}" "${writes[$i]}")
    zydt[r$size]=$(min "${zydt[r$size]:-}" "${reads[$i]}")
    count=$((bytes / size))
    dd[w$size]=$(min "${dd[w$size]:-}" "$(dd_seconds if=/dev/zero of="$scratch" bs="$size" count="$count")")
    dd[r$size]=$(min "${dd[r$size]:-}" "$(dd_seconds if="$scratch" of=/dev/null bs="$size" count="$count")")
    rm -f "$scratch"
  done
done

printf "ZYDT 100 MB against dd in %s, best of %d\n" "$directory" "$rounds"
printf "%-6s %-17s %10s %10s %7s  %s\n" "size" "pass" "ZYDT s" "dd s" "ratio" "target <= 1.05"
for size in "${sizes[@]}"; do
  for pass in w r; do
    name=$([ $pass = w ] && echo "sequential write" || echo "sequential read")
    awk -v size="$size" -v name="$name" -v z="${zydt[$pass$size]}" -v d="${dd[$pass$size]}" 'BEGIN {
      ratio = d > 0 ? z / d : 0
      printf "%-6d %-17s %10.2f %10.4f %7.2f  %s\n", size, name, z, d, ratio, ratio <= 1.05 ? "ok" : "OVER"
    }'
  done
done
