#!/usr/bin/env bash
# Installs the build into a temporary prefix and packs the portable bundle;
# each must hold the program, the desktop entry and the icons, and the
# program must start from there: its window appears on a private X server.
# The bundle's menu entry, written by its own script, starts the program
# through GLib's desktop-entry launcher with the bundle's bin/ not on PATH.
#   install_and_bundle.sh BUILD_DIR
source "$(dirname "$0")/../scripts/common.sh"
build=$1
work=$(mktemp -d)
on_exit "rm -rf '$work'"
start_xvfb
unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# Waits for the remote's window, the sign that it started, and ends it.
window_appears() {
  local what=$1 log=${2:-/dev/null} wid
  wid=$(shown_window) ||
    { echo "$what: no window appeared"; cat "$log"; exit 1; }
  kill "$(xdotool getwindowpid "$wid")"
  echo "$what: the window appeared"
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
"$work/my prefix/bin/vxremote" >"$work/prefix.log" 2>&1 &
program=$!
window_appears "installed into a prefix" "$work/prefix.log"
wait "$program" || true

# With no window system to reach, one line saying what it looked for and
# status 1, not Qt's abort and its core.
for display in "" ":$((RANDOM + 1000))"; do
  status=0
  if [ -n "$display" ]; then where=(DISPLAY="$display"); else where=(-u DISPLAY); fi
  env -u WAYLAND_DISPLAY "${where[@]}" "$work/my prefix/bin/vxremote" >"$work/none.out" 2>"$work/none.err" || status=$?
  [ "$status" -eq 1 ] && [ "$(wc -l <"$work/none.err")" -eq 1 ] && grep -q "looked for an X server (DISPLAY" "$work/none.err" ||
    { echo "with DISPLAY '${display:-not set}': status $status, said:"; cat "$work/none.err"; exit 1; }
done
echo "no window system: $(cat "$work/none.err")"

archive=$(make_bundle "$build" "$work/pack")
[ -f "$archive.sha256" ] && (cd "$work/pack" && sha256sum -c --quiet "$(basename "$archive").sha256")
# Unpacked where a path needs quoting in a desktop entry, and where it
# holds a field code's % that GLib's launcher cannot take as it is.
export XDG_DATA_HOME=$work/data
# An entry installed into the prefix stays whatever the bundle's does.
mkdir -p "$XDG_DATA_HOME/applications"
cp "$entry" "$XDG_DATA_HOME/applications/vxremote.desktop"
for apps in "$work/My \$Apps \"x\"" "$work/pct 50% \\ y"; do
  mkdir -p "$apps"
  tar -xzf "$archive" -C "$apps"
  bundle=$(echo "$apps"/vxremote-*)
  holds "$bundle"
  grep -qx 'Exec=vxremote' "$bundle/share/applications/vxremote.desktop"
  [ ! -e "$bundle/bin/vxremote.ini" ]  # nothing is written until the user saves

  "$bundle/bin/vxremote-menu-entry" >/dev/null
  menu=$XDG_DATA_HOME/applications/vxremote-bundle.desktop
  [ -f "$menu" ] || { echo "vxremote-menu-entry wrote no entry"; exit 1; }
  # The entry's strings escape a \ as \\.
  grep -qxF "Icon=$(printf '%s' "$bundle" | sed 's/\\/\\\\/g')/share/icons/hicolor/scalable/apps/vxremote.svg" "$menu" ||
    { echo "the entry's icon is not the bundle's:"; grep Icon "$menu"; exit 1; }
  env PATH=/usr/bin:/bin gio launch "$menu"
  window_appears "bundle unpacked in $(basename "$apps"), started from its menu entry"
  "$bundle/bin/vxremote-menu-entry" --remove >/dev/null
  [ ! -e "$menu" ] || { echo "the menu entry was not removed"; exit 1; }
done
cmp -s "$entry" "$XDG_DATA_HOME/applications/vxremote.desktop" ||
  { echo "the bundle's menu entry wrote over or removed the installed one"; exit 1; }
echo "the menu entry is removed again; the installed one stays"
