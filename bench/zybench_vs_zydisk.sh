#!/usr/bin/env bash
# zybench disk beside ZYDISK on the same work: at depth 1 against
# ZYDISK --direct, at depth 32 against ZYDISK --queue-depth=32, the same file
# size, six record sizes and four passes, one repeat of zybench against one
# run of ZYDISK, in the same directory. zybench runs the same sweep, so the
# two should take the same time: prints, per depth, the median and spread
# over the rounds of the ratio of zybench's seconds (all passes together) to
# ZYDISK's within each round (target: within 1.02 either way), the medians
# of both sides' seconds, and the load average over the rounds.
# Rounds alternate which side runs first, and both sides of each run on the
# processor that takes the disk's interrupts (bench/lib.sh; BENCH_CPU=N fixes
# one, BENCH_PIN=idlest takes the idlest at the round's start).
# Run by hand: bench/zybench_vs_zydisk.sh [BUILD_DIR] [DIRECTORY] [ROUNDS, default 7]
# The directory must be on a real disk (not tmpfs). SIZE_MB (default 15,
# zybench's default and ZYDISK's largest) sets the file size. SAME=1 runs
# ZYDISK on both sides: the ratios then show how far two runs of one program
# differ on this disk, the finest difference the script can tell.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath "${1:-build}")
directory=$(realpath "${2:-.}")
rounds=${3:-7}
megabytes=${SIZE_MB:-15}

command -v jq >/dev/null || { echo "jq is needed (Debian: jq)" >&2; exit 2; }
results=$(mktemp)
trap 'rm -f "$results"' EXIT

# The seconds of all passes of one run, from its document.
passes_seconds() { jq -r '[.disk.passes[].seconds] | add'; }

zydisk_run() {  # depth
  local option=--direct
  [ "$1" -gt 1 ] && option=--queue-depth=$1
  (cd "$directory" && ZY_DRIVE_D="$directory" "${pin[@]}" "$build/ZYDISK" --json "$option" --size="$megabytes" D 0 \
    2>/dev/null) | passes_seconds
}

zybench_run() {  # depth
  if [ -n "${SAME:-}" ]; then zydisk_run "$1"; return; fi
  "${pin[@]}" "$build/zybench" disk --no-history --json --quiet --repeat=1 --queue-depth="$1" --size="$megabytes" "$directory" \
    2>/dev/null | passes_seconds
}

echo "$([ -n "${SAME:-}" ] && echo "ZYDISK against itself (SAME=1)" || echo "zybench disk against ZYDISK"), $megabytes MB, $rounds rounds; $(bench_pinning disk)"
for ((round = 0; round < rounds; round++)); do
  for depth in 1 32; do
    bench_pick_disk_cpu "$directory"
    if bench_first "$round"; then
      ours=$(zybench_run "$depth")
      theirs=$(zydisk_run "$depth")
    else
      theirs=$(zydisk_run "$depth")
      ours=$(zybench_run "$depth")
    fi
    {
      echo "ratio_depth_$depth $(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.4f", a / b }')"
      echo "zybench_seconds_depth_$depth $ours"
      echo "zydisk_seconds_depth_$depth $theirs"
      echo "load $(cut -d' ' -f1 /proc/loadavg)"
    } >>"$results"
  done
done
printf '\n%-28s %10s %10s %10s %6s\n' figure median minimum maximum rounds
bench_spread <"$results" | awk '{ printf "%-28s %10s %10s %10s %6s\n", $1, $2, $3, $4, $5 }'
