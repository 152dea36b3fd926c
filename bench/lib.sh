# Shared by the bench scripts (sourced, not run): the release build, the
# floor program, pinning to one processor, and the median and spread of a
# figure over interleaved rounds.

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# bench_build DIRECTORY TARGET...: an optimised build of the named programs,
# with as many jobs as the machine has processors.
bench_build() {
  local directory=$1
  shift
  cmake -S "$bench_root" -B "$directory" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$directory" --target "$@" -j"$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN)" >/dev/null
}

# bench_file_state ZYDISK DIRECTORY: "laid-out" when a direct run of the
# disk programs writes its scratch file in full before the passes (its
# document says "prepared": true), "new" when its passes meet a new file;
# a peer is given its file in the same state.
bench_file_state() {
  local drive
  drive=$(mktemp -d "$2/zystate.XXXXXX")
  (cd "$drive" && ZY_DRIVE_D="$drive" "$1" --json --queue-depth=32 --size=1 D 0 2>/dev/null) |
    jq -r 'if .disk.prepared == true then "laid-out" else "new" end'
  rm -rf "$drive"
}

# bench_lay_out FILE MEGABYTES: the file written in full in 1 MB direct
# transfers and committed, as a prepared run writes its scratch file.
bench_lay_out() {
  rm -f "$1"
  dd if=/dev/zero of="$1" bs=1M count="$2" oflag=direct conv=fsync status=none
}

# bench_floor OUTPUT: compiles the floor program of the disk passes.
bench_floor() {
  "${CXX:-g++}" -O2 -std=c++20 -I"$bench_root" -o "$1" "$bench_root/bench/disk_floor.cpp" \
    "$bench_root/runtime/random.cpp" "$bench_root/disk/position_table.cpp"
}

# Every timed command runs through "${pin[@]}": on one processor where taskset
# exists, so that ours and the reference share a core and no migration lands
# in one side's figures. bench_pick_cpu, called before each round, takes the
# processor that was idlest over the last half second (BENCH_CPU fixes one).
pin=()
idle_ticks() { awk '$1 ~ /^cpu[0-9]+$/ { print substr($1, 4), $5 }' /proc/stat; }
allowed_cpus() {
  taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ last = (NF > 1) ? $2 : $1; for (c = $1; c <= last; c++) print c }'
}
bench_pick_cpu() {
  command -v taskset >/dev/null || return 0
  if [ -n "${BENCH_CPU:-}" ]; then pin=(taskset -c "$BENCH_CPU"); return 0; fi
  local before
  before=$(idle_ticks)
  sleep 0.5
  pin=(taskset -c "$(idle_ticks | awk -v before="$before" -v allowed="$(allowed_cpus | tr '\n' ' ')" '
    BEGIN { n = split(before, b, /[ \n]/); for (i = 1; i < n; i += 2) was[b[i]] = b[i + 1]
            n = split(allowed, a, " "); for (i = 1; i <= n; i++) ok[a[i]] = 1 }
    ($1 in ok) && (best == "" || $2 - was[$1] > most) { best = $1; most = $2 - was[$1] }
    END { print best }')")
}
# bench_pick_disk_cpu DIRECTORY [irq|idlest]: for the disk scripts, the
# processor that takes the interrupts of the directory's disk (irq, the
# default), or the idlest one; BENCH_PIN=irq or idlest overrides the script's
# choice. A direct transfer completes by an interrupt; a process on another
# processor is woken from there, which on a virtual machine (one virtio
# queue, its interrupt on one processor) cost 60 µs a 4 KiB read where the
# same read on the interrupt's processor took 42, for fio and ZYDISK alike:
# the idlest processor moves each round's figures by that much, where both
# sides ride it.
# The interrupts' processor is found as the one whose device interrupts rose
# most during 256 direct reads in the directory; the idlest when none rose.
# Every disk script pins both sides alike away from that processor (away, the
# rule unless BENCH_PIN says otherwise): on it, a side that hands over one
# transfer a call (fio) loses to the interrupts, which made fio's figures of
# two jobs look 1.40 times ours where pinned alike they are 0.96.
disk_pin_rule() { echo "${BENCH_PIN:-away}"; }
# bench_interrupt_cpu DIRECTORY: the processor whose device interrupts rose
# most during 256 direct reads in the directory, or nothing.
bench_interrupt_cpu() {
  local probe before
  probe=$(mktemp "$1/irq-probe.XXXXXX")
  bench_lay_out "$probe" 1
  before=$(device_interrupts)
  dd if="$probe" of=/dev/null bs=4k count=256 iflag=direct status=none
  paste -d' ' <(echo "$before") <(device_interrupts) |
    awk -v allowed=" $(allowed_cpus | tr '\n' ' ')" '
      index(allowed, " " $1 " ") && $4 - $2 > most { most = $4 - $2; best = $1 }
      END { if (most >= 128) print best }'
  rm -f "$probe"
}
# bench_cpus_away DIRECTORY COUNT: COUNT processors, the idlest over half a
# second, none of them the one that takes the directory's disk interrupts;
# comma-separated for taskset -c.
bench_cpus_away() {
  local irq before
  irq=$(bench_interrupt_cpu "$1")
  before=$(idle_ticks)
  sleep 0.5
  idle_ticks | awk -v before="$before" -v irq="${irq:--1}" -v allowed="$(allowed_cpus | tr '\n' ' ')" -v count="$2" '
    BEGIN { n = split(before, b, /[ \n]/); for (i = 1; i < n; i += 2) was[b[i]] = b[i + 1]
            n = split(allowed, a, " "); for (i = 1; i <= n; i++) ok[a[i]] = 1 }
    ($1 in ok) && $1 != irq { print $2 - was[$1], $1 }' | sort -rn | head -n "$2" | awk '{ print $2 }' | paste -sd,
}
device_interrupts() {
  awk 'NR == 1 { cpus = NF; next }
       $1 ~ /^[0-9]+:$/ { for (i = 2; i <= cpus + 1; i++) count[i - 2] += $i }
       END { for (c = 0; c < cpus; c++) print c, count[c] }' /proc/interrupts
}
bench_pick_disk_cpu() {  # directory [irq|idlest]
  command -v taskset >/dev/null || return 0
  if [ -n "${BENCH_CPU:-}" ]; then pin=(taskset -c "$BENCH_CPU"); return 0; fi
  if [ "$(disk_pin_rule "${2:-}")" = idlest ]; then bench_pick_cpu; return 0; fi
  if [ "$(disk_pin_rule "${2:-}")" = away ]; then pin=(taskset -c "$(bench_cpus_away "$1" 1)"); return 0; fi
  local cpu
  cpu=$(bench_interrupt_cpu "$1")
  if [ -n "$cpu" ]; then pin=(taskset -c "$cpu"); else bench_pick_cpu; fi
}
bench_pinning() {  # [disk [irq|idlest]]
  local which="the idlest at its start"
  [ "${1:-}" = disk ] && [ "$(disk_pin_rule "${2:-}")" = irq ] && which="the one that takes the disk's interrupts"
  [ "${1:-}" = disk ] && [ "$(disk_pin_rule "${2:-}")" = away ] &&
    which="the idlest one that does not take the disk's interrupts, both sides alike"
  if command -v taskset >/dev/null; then
    echo "each round pinned to one processor with taskset (${BENCH_CPU:+processor $BENCH_CPU}${BENCH_CPU:-$which})"
  else
    echo "not pinned: taskset not found"
  fi
}

# bench_cpus_away_from_disk: the processors of the affinity set, one a line,
# less those that take the block devices' interrupts (the virtio request
# queues and NVMe queues of /proc/interrupts): a processor that takes a
# completion's interrupt lends time to it, so a run over every processor
# would lose an uneven share of one of them to the disk. A processor counts
# as the disk's when it took at least 1% of those interrupts since boot.
# BENCH_CPUS=LIST (taskset's list form) fixes the set.
disk_interrupt_cpus() {
  awk 'NR == 1 { cpus = NF; next }
       $NF ~ /^(virtio[0-9]+-req|nvme[0-9]+q)/ { for (i = 2; i <= cpus + 1; i++) count[i - 2] += $i }
       END { for (c = 0; c < cpus; c++) sum += count[c]
             for (c = 0; c < cpus; c++) if (sum > 0 && count[c] * 100 >= sum) print c }' /proc/interrupts
}
bench_cpus_away_from_disk() {
  if [ -n "${BENCH_CPUS:-}" ]; then
    echo "$BENCH_CPUS" | tr ',' '\n' | awk -F- '{ last = (NF > 1) ? $2 : $1; for (c = $1; c <= last; c++) print c }'
    return 0
  fi
  local disk
  disk=" $(disk_interrupt_cpus | tr '\n' ' ')"
  allowed_cpus | while read -r cpu; do case $disk in *" $cpu "*) ;; *) echo "$cpu" ;; esac; done
}

# bench_install TOOL...: installs the tools that are missing, each the Debian
# package of its name.
bench_install() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 && continue
    echo "installing $tool" >&2
    $([ "$(id -u)" -eq 0 ] || echo sudo) env DEBIAN_FRONTEND=noninteractive apt-get install -y "$tool" >/dev/null
  done
}

# bench_fio_rw PASS: fio's --rw for one of the disk programs' passes.
bench_fio_rw() {
  case $1 in
    sequential_write) echo write ;; sequential_read) echo read ;;
    random_write) echo randwrite ;; random_read) echo randread ;;
  esac
}

# bench_first ROUND: true on the rounds where ours runs first; the order
# alternates so that neither side always meets a warm or a cold machine.
bench_first() { [ $(($1 % 2)) -eq 0 ]; }

# bench_spread: reads "key value" lines, one per key and round, and prints
# "key median minimum maximum count" per key, keys in first-seen order.
bench_spread() {
  awk '
    !($1 in count) { order[++keys] = $1 }
    { count[$1]++; values[$1, count[$1]] = $2 }
    END {
      for (k = 1; k <= keys; k++) {
        key = order[k]; n = count[key]
        for (i = 1; i <= n; i++) v[i] = values[key, i] + 0
        for (i = 2; i <= n; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
        median = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        print key, median, v[1], v[n], n
      }
    }'
}

# bench_counters_missing: why instructions cannot be counted here (perf is
# missing, not allowed, or the machine, often a virtual one, has no
# performance counters), or nothing when they can.
bench_counters_missing() {
  local said
  command -v perf >/dev/null || { echo "perf is not installed (Debian: linux-perf)"; return 0; }
  said=$(perf stat -x, -e instructions -- true 2>&1 >/dev/null) || { echo "perf stat is not allowed here"; return 0; }
  case $said in
    *"not supported"* | *"not counted"*) echo "this machine has no performance counters (perf stat -e instructions true: <not supported>)" ;;
  esac
}

# bench_instructions SCRATCH COMMAND...: "user kernel", the instructions the
# command runs, counted by perf (SCRATCH holds perf's output), the median of
# three runs; nothing when perf is missing or not allowed. The user count is
# the same on every run whatever the load; the kernel's moves by a percent or
# two (page reclaim, lock contention), hence the median.
bench_instructions() {
  local scratch=$1 run
  shift
  command -v perf >/dev/null || return 0
  for run in 1 2 3; do
    perf stat -x, -e instructions:u,instructions:k -o "$scratch" -- "$@" >/dev/null 2>&1 || return 0
    awk -F, '$3 ~ /^instructions:u/ { user = $1 } $3 ~ /^instructions:k/ { kernel = $1 }
             END { if (user ~ /^[0-9]+$/ && kernel ~ /^[0-9]+$/) print user, kernel }' "$scratch"
  done | awk '{ user[NR] = $1; kernel[NR] = $2 }
              END { if (NR != 3) exit
                    asort_3(user); asort_3(kernel); print user[2], kernel[2] }
              function asort_3(v,   t) { if (v[1] > v[2]) { t = v[1]; v[1] = v[2]; v[2] = t }
                                         if (v[2] > v[3]) { t = v[2]; v[2] = v[3]; v[3] = t }
                                         if (v[1] > v[2]) { t = v[1]; v[1] = v[2]; v[2] = t } }'
}

# The instructions each further record costs a disk program and the floor,
# user and kernel, from whole runs at two sizes, so start-up and report
# cancel out. Where they cannot be counted it says why.
#   bench_instructions_per_record SCRATCH NAME PROGRAM DRIVE PASSES FLOOR_PASSES LARGE_MB LARGE_ARG SMALL_MB SMALL_ARG
bench_instructions_per_record() {
  local scratch=$1 name=$2 program=$3 drive=$4 passes=$5 floor_passes=$6 large small missing
  missing=$(bench_counters_missing)
  if [ -n "$missing" ]; then
    printf '\nInstructions per record: not counted, %s.\n' "$missing"
    return 0
  fi
  run_both() {  # megabytes, size argument
    local ours floor
    ours=$(cd "$drive" && ZY_DRIVE_D="$drive" bench_instructions "$scratch/perf" "$program" D "$2" 0)
    floor=$(bench_instructions "$scratch/perf" "$scratch/disk_floor" "$drive" "$1" "$floor_passes")
    [ -n "$ours" ] && [ -n "$floor" ] && echo "$1 $ours $floor"
  }
  large=$(run_both "$7" "$8") && small=$(run_both "$9" "${10}") || return 0
  echo
  echo "Instructions per record, user and kernel, from whole runs at $9 and $7 MB (perf stat):"
  awk -v large="$large" -v small="$small" -v name="$name" -v passes="$passes" 'BEGIN {
    split(large, l, " "); split(small, s, " "); records = passes * (l[1] - s[1]) * (2048 + 1024 + 512 + 256 + 128 + 64)
    for (i = 2; i <= 5; i++) per[i] = (l[i] - s[i]) / records
    printf "  %-6s %8.1f %8.1f\n  floor  %8.1f %8.1f\n", name, per[2], per[3], per[4], per[5]
    printf "  %s / floor, all instructions per record: %.4f\n", name, (per[2] + per[3]) / (per[4] + per[5]) }'
}
