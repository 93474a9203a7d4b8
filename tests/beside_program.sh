#!/usr/bin/env bash
# A copy of a program in a folder whose name is not valid UTF-8 (Latin-1
# "café") keeps its settings beside itself, not in the current folder.
set -euo pipefail
helper=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder="$work/$(printf 'caf\351')"
mkdir "$folder" "$work/elsewhere"
cp "$helper" "$folder/remote"
cd "$work/elsewhere"
shown=$("$folder/remote" beside)
echo "settings file shown as: $shown"
[ -f "$folder/remote.ini" ] || { echo "no settings file beside the program"; ls -la "$work" "$folder"; exit 1; }
grep -q '^Label=A box' "$folder/remote.ini" || { echo "the settings were not saved there"; exit 1; }
[ -z "$(ls -A "$work/elsewhere")" ] || { echo "something was written to the current folder"; exit 1; }
case $shown in */remote.ini) ;; *) echo "the path shown does not name the settings file"; exit 1 ;; esac
echo "settings kept beside the program"
