#!/usr/bin/env bash
# Kills the save path with SIGKILL at random moments, a hundred times, and
# checks that the settings file is always the old version or the new one,
# whole.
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
done
echo "100 kills, every file whole; $(ls "$dir" | wc -l) files left in the folder"
