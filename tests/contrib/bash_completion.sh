#!/usr/bin/env bash
# zybench's bash completion offers every option each command's --help lists,
# no other, and the words of the options that take one from a short list.
# In: the completion file, the built zybench.
set -u
completion=$1 zybench=$2
source "$completion"
failed=0

# complete WORD...: the replies for the command line ending in the last word,
# split as bash splits it, with "=" breaking words.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zybench 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

expect() {
  local what=$1 got=$2 wanted=$3
  if [[ $got != "$wanted" ]]; then
    echo "$what: completed as '$got', expected '$wanted'"
    failed=1
  fi
}

for command in disk transfer system chart history compare serve; do
  # "  --size=MiB  ..." gives "--size=", "  --quiet  ..." gives "--quiet".
  listed=$("$zybench" "$command" --help | sed -n 's/^  \(--[a-z-]*\)\(=\)\{0,1\}.*/\1\2/p' | grep -vx -- '--' | sort | tr '\n' ' ')
  expect "zybench $command --" "$(complete_line zybench "$command" --)" "$listed"
done
expect "zybench system --threads=" "$(complete_line zybench system --threads =)" "all "
expect "zybench system --threads=a" "$(complete_line zybench system --threads = a)" "all "
expect "zybench disk --profile=" "$(complete_line zybench disk --profile =)" "desktop sequential server zydisk "
expect "zybench transfer --profile=s" "$(complete_line zybench transfer --profile = s)" "sequential "
expect "zybench disk --precondition=" "$(complete_line zybench disk --precondition =)" "fill fill2x "
expect "zybench chart --group=" "$(complete_line zybench chart --group =)" "host label "
expect "zybench chart --by=l" "$(complete_line zybench chart --by = l)" "label "
expect "zybench chart --program=Z" "$(complete_line zybench chart --program = Z)" "ZYDISK ZYDT "
# Where "=" breaks no word the reply is the whole word.
expect "zybench chart --by=h as one word" "$(complete_line zybench chart --by=h)" "--by=host "
exit $failed
