#!/usr/bin/env bash
# Kills the save path with SIGKILL at random moments, a hundred times, and
# checks that the settings file is always the old version or the new one,
# whole, and that the next save leaves nothing else in the folder.
set -u
helper=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file=$dir/remote.ini
RANDOM=42
for i in $(seq 100); do
  "$helper" init "$file" || exit 2
  "$helper" hammer "$file" &
  pid=$!
  sleep "0.0$(printf '%02d' $((RANDOM % 100)))"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  if ! "$helper" check "$file"; then
    echo "run $i: the file was torn"
    exit 1
  fi
  left=$(ls -A "$dir" | grep -vx 'remote.ini' | tr '\n' ' ')
  "$helper" saves "$file" A 1 || { echo "run $i: the save after the kill failed"; exit 1; }
  if [ "$(ls -A "$dir")" != remote.ini ]; then
    echo "run $i: left beside the file after the next save: $(ls -A "$dir" | grep -vx remote.ini | tr '\n' ' ')"
    exit 1
  fi
  [ -z "$left" ] || swept=$((${swept:-0} + 1))
done
echo "100 kills, every file whole; ${swept:-0} left a copy or a lock beside it, which the next save removed"
