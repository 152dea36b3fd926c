#!/usr/bin/env bash
# The README's two set-up commands and the script they install packages with:
# the README opens with exactly the two, the first building the programs
# alone, the second the tests too (the one .ci/run runs); .ci/run installs
# through the same script. The script runs here against stand-ins for dpkg,
# apt, sudo and id on a fresh machine: it updates the lists once, installs
# without a question, through sudo only for a user who is not root, and does
# nothing once all is there.
# In: the source directory.
set -u
source_dir=$1
failed=0
fail() {
  echo "$*"
  failed=1
}

# The README's first block of commands.
block=$(awk '/^```/ { if (inside) exit; inside = 1; next } inside' "$source_dir/README.md")
mapfile -t commands <<<"$block"
[[ $(grep -m1 . "$source_dir/README.md") == "# "* && $(sed -n 3p "$source_dir/README.md") == '```sh' ]] ||
  fail "README.md does not open with its set-up commands"
[[ ${#commands[@]} -eq 2 ]] || fail "README.md opens with ${#commands[@]} commands, not two: $block"
first=${commands[0]:-} second=${commands[1]:-}
[[ $first == "packaging/install-packages programs && "*"-DBUILD_TESTING=OFF"*"&& build/zybench disk" ]] ||
  fail "the first set-up command does not install, build the programs alone and run zybench disk: $first"
[[ $second == "packaging/install-packages tests && "*"-DBUILD_TESTING=ON"*"&& ctest --test-dir build"* ]] ||
  fail "the second set-up command does not install, build the tests and run them: $second"
[[ $(grep -m1 'ctest --test-dir build' "$source_dir/README.md") == "$second" ]] ||
  fail ".ci/run would not find the second set-up command"
grep -qx 'packaging/install-packages ci' "$source_dir/.ci/run" || fail ".ci/run does not install through the script"
if grep -q 'apt-get' "$source_dir/.ci/run"; then fail ".ci/run installs packages of its own"; fi

# The stand-ins: dpkg-query knows the packages in $work/installed, apt-cache
# has every package but those in $work/unavailable, apt-get and sudo write
# what they were asked into $work/log, id says $FAKE_UID.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/stand-ins" "$work/tools"
for tool in bash env sed cat grep; do ln -s "$(command -v "$tool")" "$work/tools/$tool"; done
cat >"$work/stand-ins/dpkg-query" <<'EOF'
#!/bin/sh
package=$3
grep -qx "$package" "$WORK/installed" 2>/dev/null || exit 1
printf 'ii '
EOF
cat >"$work/stand-ins/apt-cache" <<'EOF'
#!/bin/sh
if grep -qx "$2" "$WORK/unavailable" 2>/dev/null; then echo "  Candidate: (none)"; else echo "  Candidate: 1.0"; fi
EOF
cat >"$work/stand-ins/apt-get" <<'EOF'
#!/bin/sh
echo "${AS_ROOT:-}apt-get $* DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}" >>"$WORK/log"
shift 2
[ "$1" = install ] && shift && for package in "$@"; do echo "$package" >>"$WORK/installed"; done
exit 0
EOF
cat >"$work/stand-ins/sudo" <<'EOF'
#!/bin/sh
AS_ROOT="sudo " exec "$@"
EOF
cat >"$work/stand-ins/id" <<'EOF'
#!/bin/sh
echo "$FAKE_UID"
EOF
chmod +x "$work"/stand-ins/*
export WORK=$work

# run_install LIST UID [PATH]: the script's run on the fresh machine; its exit
# status, what it said and the calls it made.
run_install() {
  : >"$work/log"
  FAKE_UID=$2 PATH=${3:-$work/stand-ins:$work/tools} \
    "$source_dir/packaging/install-packages" "$1" >"$work/said" 2>&1
  status=$?
  said=$(cat "$work/said") log=$(cat "$work/log")
}

: >"$work/installed"
run_install programs 1000
programs_line=$(sed -n 2p "$work/log")
[[ $status -eq 0 && $(sed -n 1p "$work/log") == "sudo apt-get -y -q update DEBIAN_FRONTEND=noninteractive" &&
  $programs_line == "sudo apt-get -y -q install "*" DEBIAN_FRONTEND=noninteractive" &&
  $(wc -l <"$work/log") -eq 2 ]] || fail "a user's fresh machine, programs ($status): $log $said"
for package in g++ cmake liburing-dev nlohmann-json3-dev libsqlite3-dev; do
  [[ " $programs_line " == *" $package "* ]] || fail "the programs' packages lack $package: $programs_line"
done
[[ $programs_line != *libgtest-dev* ]] || fail "the programs alone install the tests' tools: $programs_line"
run_install programs 1000
[[ $status -eq 0 && -z $log ]] || fail "all installed, the script still calls apt: $log $said"

# The tests' packages on the same machine: only those still missing, among
# them GoogleTest; root needs no sudo.
run_install tests 0
tests_line=$(sed -n 2p "$work/log")
[[ $status -eq 0 && $(sed -n 1p "$work/log") == "apt-get -y -q update DEBIAN_FRONTEND=noninteractive" &&
  $tests_line == "apt-get -y -q install "*libgtest-dev* && $tests_line != *liburing-dev* ]] ||
  fail "root's machine with the programs' packages, tests ($status): $log $said"

# A test tool the archive lacks is left out with a note; a package the
# programs need ends the script.
: >"$work/installed"
echo chromium >"$work/unavailable"
run_install ci 0
[[ $status -eq 0 && $(sed -n 2p "$work/log") != *chromium* && $(sed -n 2p "$work/log") == *clang* &&
  $said == *"chromium is not in this system's package archive; the tests that need it will be skipped"* ]] ||
  fail "an archive without chromium ($status): $log $said"
: >"$work/installed"
echo liburing-dev >"$work/unavailable"
run_install programs 0
[[ $status -eq 1 && $(wc -l <"$work/log") -eq 1 && $said == *"the programs need liburing-dev"* ]] ||
  fail "an archive without liburing-dev ($status): $log $said"

# A user who is not root on a machine without sudo is told what is missing.
rm "$work/stand-ins/sudo" "$work/unavailable"
run_install programs 1000
[[ $status -eq 1 && -z $log && $said == *"needs root or sudo: "*liburing-dev* ]] ||
  fail "no root and no sudo ($status): $log $said"
exit $failed
