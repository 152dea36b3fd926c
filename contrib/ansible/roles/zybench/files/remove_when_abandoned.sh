#!/bin/sh
# remove_when_abandoned.sh DIRECTORY SECONDS
#
# Started on the host, detached, beside the programs a fleet play copied
# there. The play removes DIRECTORY itself at its end; a play that ends
# without its clean-up (Ctrl-C on the controller, a controller that dies)
# does not. This removes DIRECTORY once no program of it has been running for
# SECONDS, the longest a host waits between its runs, and ends as soon as
# DIRECTORY is gone, whoever removed it.
directory=$1
idle_limit=$2
interval=$((idle_limit / 4))
if [ "$interval" -lt 1 ]; then interval=1; fi
if [ "$interval" -gt 30 ]; then interval=30; fi
idle=0
while [ -d "$directory" ]; do
  sleep "$interval"
  running=false
  for executable in /proc/[0-9]*/exe; do
    case $(readlink "$executable" 2>/dev/null) in
      "$directory"/*) running=true; break ;;
    esac
  done
  if $running; then
    idle=0
  else
    idle=$((idle + interval))
  fi
  if [ "$idle" -ge "$idle_limit" ]; then
    rm -rf "$directory"
  fi
done
