#!/usr/bin/env bash
# Installs the build into a temporary prefix and packs the portable bundle;
# each must hold the program, the desktop entry and the icons, and the
# program must start from there (offscreen) and keep running.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

runs() {  # the program is still running after two seconds: it started
  local program=$1 status=0
  timeout 2 "$program" >"$work/out.log" 2>&1 || status=$?
  if [ "$status" -ne 124 ]; then
    echo "$program ended with status $status:"; cat "$work/out.log"; exit 1
  fi
}

holds() {
  local root=$1 f
  for f in bin/vxremote share/applications/vxremote.desktop share/icons/hicolor/16x16/apps/vxremote.png \
           share/icons/hicolor/scalable/apps/vxremote.svg; do
    [ -e "$root/$f" ] || { echo "missing $f in $root"; exit 1; }
  done
  grep -qx 'Name=Vexaro Remote Control' "$root/share/applications/vxremote.desktop"
}

cmake --install "$build" --prefix "$work/my prefix" >/dev/null
holds "$work/my prefix"
entry="$work/my prefix/share/applications/vxremote.desktop"
# The entry starts the program by its full path, and task bars can match
# the running window to it.
grep -qxF "Exec=\"$work/my prefix/bin/vxremote\"" "$entry" || { echo "the entry's Exec is not the installed program:"; grep Exec "$entry"; exit 1; }
grep -qx 'StartupWMClass=vxremote' "$entry"
runs "$work/my prefix/bin/vxremote"
echo "installed and started from a prefix"

(cd "$work" && cpack -G TGZ --config "$build/CPackConfig.cmake" >/dev/null)
mkdir "$work/unpacked"
tar -xzf "$work"/vxremote-*.tar.gz -C "$work/unpacked"
bundle=$(echo "$work"/unpacked/vxremote-*)
holds "$bundle"
grep -qx 'Exec=vxremote' "$bundle/share/applications/vxremote.desktop"
runs "$bundle/bin/vxremote"
[ ! -e "$bundle/bin/vxremote.ini" ]  # nothing is written until the user saves
echo "bundle $(basename "$bundle") unpacked and started"
