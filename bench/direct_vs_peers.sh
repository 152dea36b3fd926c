#!/usr/bin/env bash
# Direct runs beside the tools users already trust for device figures, in the
# same directory, interleaved round by round:
#   ZYDT --direct's sequential passes beside dd oflag=direct (write) and
#   iflag=direct (read), with the same record size and count;
#   ZYDISK --direct's random passes beside fio (ioengine=psync, direct=1,
#   rw=randwrite and randread) with the same block size, file size and count.
# Prints, per record size and pass, the median of our seconds and the peer's
# and the ratio ours / peer: its median and its spread (lowest to highest)
# over the rounds. Target: every median ratio at most 1.05, so that the
# figures are the device's and not the program's overhead.
#
# Run by hand: bench/direct_vs_peers.sh [BUILD_DIR] [DIRECTORY] [ROUNDS]
# ROUNDS defaults to 5; ZYDT_MB (10) and ZYDISK_MB (4) set the file sizes.
# The directory must be on a file system with a device behind it (not tmpfs).
# With --json the programs' pass seconds have nanoseconds; without it they have
# two decimals, so a pass of 0.1 s moves its ratio in steps of about 0.1.
set -euo pipefail
build=${1:-build}
directory=$(realpath "${2:-.}")
rounds=${3:-5}
zydt_mb=${ZYDT_MB:-10}
zydisk_mb=${ZYDISK_MB:-4}
zydt=$(realpath "$build/ZYDT")
zydisk=$(realpath "$build/ZYDISK")
sizes=(512 1024 2048 4096 8192 16384)
scratch="$directory/PEER.\$\$\$"

# fio and jq are Debian packages; install them when missing.
need=()
command -v fio >/dev/null 2>&1 || need+=(fio)
command -v jq >/dev/null 2>&1 || need+=(jq)
if [ ${#need[@]} -gt 0 ]; then
  sudo_if_needed=$([ "$(id -u)" -eq 0 ] || echo sudo)
  $sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"; rm -f "$scratch"' EXIT

json=false
"$zydt" --help | grep -q -- '--json' && json=true

# "record_bytes pass seconds" per pass of one run, pass as w, r, rw, rr.
passes_of() {
  local program=$1 megabytes=$2
  if $json; then
    (cd "$directory" && ZY_DRIVE_D="$directory" "$program" --json --direct --size="$megabytes" D 1 0 2>/dev/null) |
      jq -r '.disk.passes[] | "\(.record_bytes) \(.pass) \(.seconds)"' |
      sed 's/ sequential_write / w /; s/ sequential_read / r /; s/ random_write / rw /; s/ random_read / rr /'
  else
    (cd "$directory" && ZY_DRIVE_D="$directory" "$program" --direct --size="$megabytes" D 1 0) | awk '
      /^Sequential Writes:/ { row = "w" } /^Sequential Reads:/ { row = "r" }
      /^Random Writes:/ { row = "rw" } /^Random Reads:/ { row = "rr" }
      row != "" { n = split($0, part, ":"); split(part[n], f, " ");
                  for (i = 1; i <= 6; i++) print 512 * 2 ^ (i - 1), row, f[i]; row = "" }'
  fi
}

# dd's own figure: the seconds on its summary line ("... copied, 0.123 s, ...").
dd_seconds() { dd "$@" 2>&1 >/dev/null | awk -F', ' '/copied/ { sub(/ s$/, "", $3); print $3 }'; }

# fio's runtime of its one job in the given direction, in seconds.
fio_seconds() {
  local direction=$1
  shift
  fio --output-format=json "$@" | jq -r ".jobs[0].$direction.runtime / 1000"
}

record() { echo "$3" >>"$work/$1.$2"; }

ours_zydt() {
  while read -r size pass seconds; do record ours "$pass$size" "$seconds"; done < <(passes_of "$zydt" "$zydt_mb")
}

peers_dd() {
  local bytes=$((zydt_mb * 1048576)) size count
  for size in "${sizes[@]}"; do
    count=$((bytes / size))
    record peer "w$size" "$(dd_seconds if=/dev/zero of="$scratch" bs="$size" count="$count" oflag=direct)"
    record peer "r$size" "$(dd_seconds if="$scratch" of=/dev/null bs="$size" count="$count" iflag=direct)"
    rm -f "$scratch"
  done
}

ours_zydisk() {
  while read -r size pass seconds; do
    case $pass in rw | rr) record ours "$pass$size" "$seconds" ;; esac
  done < <(passes_of "$zydisk" "$zydisk_mb")
}

peers_fio() {
  local size count job
  for size in "${sizes[@]}"; do
    count=$((zydisk_mb * 1048576 / size))
    # Laid out first, as ZYDISK's sequential write pass lays out its file.
    dd if=/dev/zero of="$scratch" bs=1M count="$zydisk_mb" oflag=direct status=none
    job=(--name=peer --filename="$scratch" --ioengine=psync --direct=1 --bs="$size" --size="${zydisk_mb}M"
         --number_ios="$count" --norandommap --randrepeat=1 --invalidate=0)
    record peer "rw$size" "$(fio_seconds write "${job[@]}" --rw=randwrite)"
    record peer "rr$size" "$(fio_seconds read "${job[@]}" --rw=randread)"
    rm -f "$scratch"
  done
}

for ((round = 0; round < rounds; round++)); do
  # Interleaved, and the order turned every other round, so that a drift of
  # the device weighs on both sides alike.
  if ((round % 2 == 0)); then
    ours_zydt; peers_dd; ours_zydisk; peers_fio
  else
    peers_dd; ours_zydt; peers_fio; ours_zydisk
  fi
  echo "round $((round + 1)) of $rounds done" >&2
done

# Median of a list of numbers, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf "Direct runs against their peers in %s (%s), %d rounds, %s seconds\n" "$directory" \
  "$(df --output=fstype "$directory" | tail -1)" "$rounds" "$($json && echo nanosecond || echo two-decimal)"
printf "%-6s %-24s %10s %10s %7s %15s  %s\n" size "pass (peer)" "ours s" "peer s" ratio "ratio spread" "target <= 1.05"
for pass in w r rw rr; do
  case $pass in
    w) name="sequential write (dd)" ;; r) name="sequential read (dd)" ;;
    rw) name="random write (fio)" ;; rr) name="random read (fio)" ;;
  esac
  for size in "${sizes[@]}"; do
    ours=$(median <"$work/ours.$pass$size")
    peer=$(median <"$work/peer.$pass$size")
    ratios=$(paste "$work/ours.$pass$size" "$work/peer.$pass$size" | awk '$2 > 0 { print $1 / $2 }')
    ratio=$(median <<<"$ratios")
    low=$(sort -g <<<"$ratios" | head -1)
    high=$(sort -g <<<"$ratios" | tail -1)
    awk -v size="$size" -v name="$name" -v o="$ours" -v p="$peer" -v r="$ratio" -v lo="$low" -v hi="$high" 'BEGIN {
      printf "%-6d %-24s %10.4f %10.4f %7.3f %7.3f-%-7.3f  %s\n", size, name, o, p, r, lo, hi, r <= 1.05 ? "ok" : "OVER"
    }'
  done
done
