#!/usr/bin/env bash
# A copy of the program keeps its settings beside itself, under its own
# name, however it is started and whatever its names are made of: from a
# folder whose name is not valid UTF-8 (Latin-1 "café"), under a file name
# that is not (Latin-1 "Fernbedienung-Küche"), from a folder whose name
# holds a line feed (which the kernel writes as "\012", so a folder
# literally named so beside it is a decoy), through the dynamic loader
# (as a program on a noexec USB stick is run), never in the current folder
# or beside the loader. Its folder renamed while it runs, a new one made at
# the old path: the save goes by the path, to the new folder.
#   settings_beside_program.sh HELPER
source "$(dirname "$0")/../scripts/common.sh"
helper=$(realpath "$1")
work=$(mktemp -d)
on_exit "rm -rf '$work'"
mkdir "$work/elsewhere"
cd "$work/elsewhere"

# The loader the helper names (PT_INTERP); under qemu, the sysroot's.
interp=$(readelf -l "$helper" | sed -n 's/.*Requesting program interpreter: \(.*\)\]$/\1/p')
loader=${VX_ARM64_SYSROOT:+$VX_ARM64_SYSROOT}$interp

# run FOLDER NAME THROUGH WHAT: the helper copied there under that name,
# run (through the loader where THROUGH is not empty); its settings must
# be beside it. WHAT says what was tried.
run() {
  local folder=$1 name=$2 through=$3 shown
  mkdir -p "$folder"
  cp "$helper" "$folder/$name"
  if [ -n "$through" ]; then
    shown=$("$loader" "$folder/$name" beside)
  else
    shown=$("$folder/$name" beside)
  fi
  [ -f "$folder/$name.ini" ] || { echo "$4: no settings file beside the program"; ls -la "$folder"; exit 1; }
  grep -q '^Label=A box' "$folder/$name.ini" || { echo "$4: the settings were not saved there"; exit 1; }
  [ -z "$(ls -A "$work/elsewhere")" ] || { echo "$4: something was written to the current folder"; exit 1; }
  # Shown as a user reads it: exactly where the path is UTF-8.
  if iconv -f UTF-8 -t UTF-8 <<<"$folder/$name" >/dev/null 2>&1; then
    [ "$shown" = "$folder/$name.ini" ] || { echo "$4: the path shown is $shown"; exit 1; }
  else
    [[ $shown == /*.ini ]] || { echo "$4: the path shown is $shown"; exit 1; }
  fi
  echo "$4: settings kept beside the program"
}
run "$work/$(printf 'caf\351')" remote "" "a folder name that is not UTF-8"
run "$work/plain" "$(printf 'Fernbedienung-K\374che')" "" "a program name that is not UTF-8"
mkdir "$work/line\012feed"
run "$work/line
feed" remote "" "a line feed in the folder's name, a folder named line\\012feed beside it"
[ -z "$(ls -A "$work/line\012feed")" ] || { echo "the settings went to the folder named line\\012feed"; exit 1; }
run "$work/line\012feed" remote "" "a folder named line\\012feed, one with a line feed beside it"
if [ -x "$loader" ]; then
  run "$work/stick" remote through "started through the dynamic loader $interp"
  [ ! -e "$(dirname "$loader")/$(basename "$interp" | sed 's/\.[^.]*$//').ini" ] || { echo "a file was made beside the loader"; exit 1; }
else
  echo "skipped: no dynamic loader at $loader to start the program through"
fi

# The folder renamed between the load and the save, another made at its
# path: for a name in UTF-8 and one that is not.
for folder in "$work/renamed" "$work/$(printf 'umbenannt-\344')"; do
  mkdir "$folder"
  cp "$helper" "$folder/remote"
  coproc SAVER { "$folder/remote" beside wait; }
  read -r -t 60 shown <&"${SAVER[0]}" && read -r -t 60 said <&"${SAVER[0]}" && [ "$said" = loaded ] ||
    { echo "the helper did not load"; exit 1; }
  mv "$folder" "$folder.old"
  mkdir "$folder"
  echo >&"${SAVER[1]}"
  wait "$SAVER_PID" || { echo "$folder: the save after the rename failed"; exit 1; }
  [ -f "$folder/remote.ini" ] && [ ! -e "$folder.old/remote.ini" ] ||
    { echo "$folder renamed: the save did not go by the path"; ls -la "$folder" "$folder.old"; exit 1; }
  echo "the folder $(basename "$folder") renamed while running: the save went by the path, to the new folder there"
done
