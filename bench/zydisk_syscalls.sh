#!/usr/bin/env bash
# ZYDISK's system calls per record and per pass, counted by strace beside the
# counts the benchmark is built to make, and the peak resident memory of a
# 10 MB run, and of a 100 MB ZYDT run. Run by hand:
#   bench/zydisk_syscalls.sh [BUILD_DIR] [SIZE_ARGUMENT] [OPTION]...
# The options go to every run (--json, say: then the status lines are on
# standard error, and the document is checked).
# Targets: every count equal to its expected count, no clock_gettime system
# call; peak memory under 4 MB.
set -euo pipefail
build=${1:-build}
size=${2:-1}  # ZYDISK's size argument: only its first character counts
options=("${@:3}")
program=$(realpath "$build/ZYDISK")
zydt=$(realpath "$build/ZYDT")
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 2; }
console=1  # the descriptor of the status lines
for option in "${options[@]}"; do [ "$option" = --json ] && console=2; done

drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
(cd "$drive" && ZY_DRIVE_D="$drive" strace -f -o "$drive/trace" -e trace=read,write,lseek,clock_gettime \
  "$program" "${options[@]}" D "$size" 0 >"$drive/output" 2>/dev/null)

# Between one status line and the next console write lie the pass's calls on
# the test file and nothing else.
echo "System calls of each pass on the test file (strace -f -e trace=read,write,lseek,clock_gettime)"
awk -v megabytes="$(printf '%d' "'$size")" -v console="$console" '
  BEGIN {
    mb = megabytes - 48; if (mb < 1 || mb > 10) mb = 2
    split("512 1024 2048 4096 8192 16384", sizes, " ")
    split("2048 1024 512 256 128 64", per_mb, " ")
    printf "%-6s %-17s %7s %8s %8s %9s %9s  %s\n", "size", "pass", "records", "calls", "expected", "per rec.", "expected", "result"
  }
  function finish() {
    if (pass == "") return
    s = int(index_of_pass / 4) + 1; p = index_of_pass % 4
    n = mb * per_mb[s]; reads = sizes[s] > 8192 ? 2 : 1
    per = (p == 0) ? 1 : (p == 1) ? reads : (p == 2) ? 3 : 2 + reads
    fixed = (p < 2) ? 2 : 0        # the positioning to 0 before a sequential record loop
    expected = n * per + fixed
    printf "%-6d %-17s %7d %8d %8d %9.3f %9d  %s\n", sizes[s], pass, n, calls, expected,
           (calls - fixed) / n, per, (calls == expected && others == 0) ? "ok" : "DIFFERENT"
    if (calls != expected || others != 0) bad = 1
    index_of_pass++; pass = ""
  }
  {
    sub(/^[0-9]+ +/, "")
    if (!match($0, /^(read|write|lseek)\(([0-9]+),/)) next
    fd = substr($0, index($0, "(") + 1); fd = substr(fd, 1, index(fd, ",") - 1) + 0
    if (fd == console) {
      finish()
      if ($0 ~ /Sequential write test/) pass = "sequential write"
      else if ($0 ~ /Sequential read test/) pass = "sequential read"
      else if ($0 ~ /Random write test/) pass = "random write"
      else if ($0 ~ /Random read test/) pass = "random read"
      if (pass != "") { calls = 0; others = 0; test_fd = -1 }
      next
    }
    if (pass == "") next
    if (test_fd < 0) test_fd = fd
    if (fd == test_fd) calls++; else others++
  }
  END { finish(); exit bad }
' "$drive/trace" && echo "all counts as expected" || echo "SOME COUNTS DIFFER"
clock_calls=$(grep -c 'clock_gettime(' "$drive/trace" || true)
echo "clock_gettime system calls in the whole run: $clock_calls (expected 0: both clocks are vDSO reads)"
if [ "$console" = 2 ]; then
  if command -v jq >/dev/null; then
    lines=$(wc -l <"$drive/output")
    passes=$(jq '.disk.passes | length' "$drive/output" 2>/dev/null || echo "not valid JSON")
    echo "standard output: $lines line(s), a document with $passes passes (expected 1 line, 24 passes)"
  else
    echo "standard output: jq is not installed, the document is not checked"
  fi
fi

# The high-water mark of one run, in KB: GNU time, or the process's VmHWM
# watched until it ends.
peak_of() {
  if [ -x /usr/bin/time ]; then
    (cd "$drive" && ZY_DRIVE_D="$drive" /usr/bin/time -v "$@" 2>&1 >/dev/null |
      awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
    return
  fi
  (cd "$drive" && ZY_DRIVE_D="$drive" exec "$@" >/dev/null 2>&1) &
  local pid=$! peak=0 now
  while kill -0 "$pid" 2>/dev/null; do
    now=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$now" ] && [ "$now" -gt "$peak" ] && peak=$now
    sleep 0.01
  done
  wait "$pid" || true
  echo "$peak"
}

echo
for run in "ZYDISK|$program" "ZYDT|$zydt"; do
  name=${run%%|*}; binary=${run#*|}
  peak=$(peak_of "$binary" "${options[@]}" D : 0)
  echo "Peak resident set of $name${options[*]:+ ${options[*]}} D : 0: ${peak} KB (target under 4096 KB): $([ "$peak" -lt 4096 ] && echo ok || echo OVER)"
done
