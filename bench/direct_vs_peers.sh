#!/usr/bin/env bash
# Direct runs beside the tools users already trust for device figures, in the
# same directory:
#   ZYDT --direct's sequential passes beside dd oflag=direct (write) and
#   iflag=direct (read), with the same record size and count;
#   ZYDISK --direct's random passes beside fio (ioengine=psync, direct=1,
#   rw=randwrite and randread) with the same block size, file size and count.
# Run by hand:
#   bench/direct_vs_peers.sh [BUILD_DIR, default build-bench] [DIRECTORY, default .] [ROUNDS, default 5]
# ZYDT_MB (default 10) and ZYDISK_MB (default 4) set the file sizes. The
# directory must be on a file system with a device behind it (not tmpfs).
# Every round runs ours and the peers one after the other, the order reversed
# on every other round, all on one processor. dd writes its file in the state
# ours meets: over one laid out in full before (1 MB direct writes and an
# fsync, conv=notrunc) when our document says the scratch file was prepared,
# a new one otherwise (PEER_FILE=laid-out or PEER_FILE=new chooses by hand);
# the script says which. Our figures are the nanosecond seconds of --json,
# dd's its own summary line, fio's its elapsed time (from its IOPS, counted
# over whole milliseconds: a pass of 25 ms is within 4%; the mean lat_ns
# times the I/Os would leave out fio's own time between I/Os). Per
# record size and pass the table gives our seconds, the peer's, and the ratio
# ours / peer taken within each round: its median and spread (minimum and
# maximum), and the same for the sums over the six record sizes. Target:
# every median ratio at most 1.05 and every sum's at most 1.00, so that the
# figures are the device's and not the program's overhead. Per record ours makes one call
# in a sequential pass (dd two: it also reads /dev/zero or writes /dev/null)
# and three in a random one (two lseek and the transfer; fio one pwrite or
# pread), so a device of a few hundred microseconds a call hides the difference.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath -m "${1:-$bench_root/build-bench}")
directory=$(realpath "${2:-.}")
rounds=${3:-5}
[ "$rounds" -ge 1 ] 2>/dev/null || { echo "ROUNDS must be a positive number" >&2; exit 2; }
zydt_mb=${ZYDT_MB:-10}
zydisk_mb=${ZYDISK_MB:-4}
sizes=(512 1024 2048 4096 8192 16384)

# fio and jq are Debian packages; install them when missing.
bench_install fio jq

drive=$(mktemp -d "$directory/zybench.XXXXXX")
work=$(mktemp -d)
trap 'rm -rf "$drive" "$work"' EXIT
scratch="$drive/PEER.\$\$\$"
bench_build "$build" ZYDISK ZYDT
state=${PEER_FILE:-$(bench_file_state "$build/ZYDISK" "$directory")}
case $state in
  laid-out | new) ;;
  *) echo "PEER_FILE must be laid-out or new" >&2; exit 2 ;;
esac

# "SIZE_PASS SECONDS" for each pass of one direct run; PASSES picks the passes.
run_ours() {  # program megabytes passes
  (cd "$drive" && ZY_DRIVE_D="$drive" "${pin[@]}" "$build/$1" --json --direct --size="$2" D 1 0 2>/dev/null) |
    jq -r --arg passes "$3" '.disk.passes[] | select(.pass | test($passes)) | "\(.record_bytes)_\(.pass) \(.seconds)"'
}

# dd's own figure: the seconds on its summary line ("... copied, 0.123456 s, ...").
dd_seconds() { "${pin[@]}" dd "$@" 2>&1 >/dev/null | awk -F', ' '/copied/ { sub(/ s$/, "", $3); print $3 }'; }
run_dd() {
  local size count
  for size in "${sizes[@]}"; do
    count=$((zydt_mb * 1048576 / size))
    # The file ZYDT's write pass meets: written in full before it, or new.
    if [ "$state" = laid-out ]; then bench_lay_out "$scratch" "$zydt_mb"; else rm -f "$scratch"; fi
    echo "${size}_sequential_write.peer $(dd_seconds if=/dev/zero of="$scratch" bs="$size" count="$count" oflag=direct conv=notrunc)"
    echo "${size}_sequential_read.peer $(dd_seconds if="$scratch" of=/dev/null bs="$size" count="$count" iflag=direct)"
  done
  rm -f "$scratch"
}

# fio's elapsed seconds for its one job in the given direction, from its IOPS.
fio_seconds() {  # direction fio-arguments...
  local direction=$1
  shift
  "${pin[@]}" fio --output-format=json "$@" | jq -r ".jobs[0].$direction | .total_ios / .iops"
}
run_fio() {
  local size job
  for size in "${sizes[@]}"; do
    # Laid out first: ZYDISK's random passes follow its sequential write pass.
    bench_lay_out "$scratch" "$zydisk_mb"
    job=(--name=peer --filename="$scratch" --ioengine=psync --direct=1 --bs="$size" --size="${zydisk_mb}M"
         --number_ios=$((zydisk_mb * 1048576 / size)) --norandommap --randrepeat=1 --invalidate=0)
    echo "${size}_random_write.peer $(fio_seconds write "${job[@]}" --rw=randwrite)"
    echo "${size}_random_read.peer $(fio_seconds read "${job[@]}" --rw=randread)"
    rm -f "$scratch"
  done
}

echo "Direct runs against dd and fio in $directory ($(df --output=fstype "$directory" | tail -1))," \
  "ZYDT $zydt_mb MB, ZYDISK $zydisk_mb MB, $rounds interleaved rounds, $(bench_pinning disk idlest)"
echo "dd writes $([ "$state" = laid-out ] && echo "over a file laid out in full, as ZYDT's was prepared" || echo "a new file, as ZYDT does")"
for ((round = 0; round < rounds; round++)); do
  bench_pick_disk_cpu "$directory" idlest
  if bench_first "$round"; then
    { run_ours ZYDT "$zydt_mb" sequential; run_dd; run_ours ZYDISK "$zydisk_mb" random; run_fio; } >"$work/round"
  else
    { run_dd; run_ours ZYDT "$zydt_mb" sequential; run_fio; run_ours ZYDISK "$zydisk_mb" random; } >"$work/round"
  fi
  awk '
    { split($1, part, "."); pass = part[1]; kind = (2 in part) ? part[2] : "ours"; seconds[pass, kind] = $2
      if (!(pass in seen)) { seen[pass]; order[++n] = pass } }
    END {
      for (i = 1; i <= n; i++) {
        p = order[i]; o = seconds[p, "ours"]; q = seconds[p, "peer"]
        if (o == "" || q == "" || q <= 0) { print "missing figures for " p > "/dev/stderr"; exit 1 }
        print p, o; print p ".peer", q; print p ".ratio", o / q
        kind_of_pass = p; sub(/^[0-9]+_/, "", kind_of_pass)
        if (!(kind_of_pass in sum_ours)) sums[++kinds] = kind_of_pass
        sum_ours[kind_of_pass] += o; sum_peer[kind_of_pass] += q
      }
      for (i = 1; i <= kinds; i++) {
        p = sums[i]
        print "sum_" p, sum_ours[p]; print "sum_" p ".peer", sum_peer[p]; print "sum_" p ".ratio", sum_ours[p] / sum_peer[p]
      }
    }' "$work/round" >>"$work/rounds"
  echo "round $((round + 1)) of $rounds done" >&2
done

bench_spread <"$work/rounds" >"$work/spread"
printf "%-6s %-24s %10s %10s %7s %15s  %s\n" size "pass (peer)" "ours s" "peer s" ratio "ratio spread" "target <= 1.05"
for pass in sequential_write sequential_read random_write random_read; do
  case $pass in
    sequential_*) peer=dd ;; random_*) peer=fio ;;
  esac
  for size in "${sizes[@]}" sum; do
    # The sum over the six record sizes is held to 1.00, each size to 1.05.
    awk -v key="${size}_$pass" -v name="${pass/_/ } ($peer)" -v size="$size" -v target="$([ $size = sum ] && echo 1.00 || echo 1.05)" '
      $1 == key { ours = $2 } $1 == key ".peer" { peer = $2 } $1 == key ".ratio" { r = $2; lo = $3; hi = $4 }
      END { printf "%-6s %-24s %10.4f %10.4f %7.3f %7.3f-%-7.3f  %s\n", size, name, ours, peer, r, lo, hi,
                   r <= target + 0 ? "ok" : "OVER" }' "$work/spread"
  done
done
