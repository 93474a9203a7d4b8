#!/usr/bin/env bash
# The remote on a Wayland desktop that has an X server beside it, as KDE
# and GNOME sessions have (here a headless Weston with XWayland): it runs
# on the X server, with Qt's Wayland plugin installed and without it, and
# prints nothing; its window keeps its fixed size, asks to be placed in the
# middle of the screen and, from "Allways on Top", asks to be kept above.
# Weston's window manager grants neither request, so the requests are what
# is checked, not where Weston puts the window.
#   wayland_session.sh REMOTE WATCHER QT_PLUGIN_DIR
source "$(dirname "$0")/../scripts/common.sh"
remote=$1 watcher=$2 plugins=$3
for tool in weston Xwayland xdotool xprop xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
on_exit "kill \$(jobs -p) 2>/dev/null; wait; rm -rf '$work'"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# Where X servers put their sockets; Weston's XWayland does not make it
# (on a fresh system nothing has yet) and Weston dies without it.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
weston --backend=headless-backend.so --xwayland --socket=vx-wayland --idle-time=0 --log="$work/weston.log" >"$work/weston.out" 2>&1 &
within 60 grep -q 'xserver listening on display' "$work/weston.log" 2>/dev/null || true
display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" | head -n 1)
[ -n "$display" ] || { echo "Weston did not start XWayland:"; cat "$work/weston.log"; exit 1; }
export XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=vx-wayland DISPLAY=$display
# Each copy's plugins are the ones its qt.conf names.
unset QT_QPA_PLATFORM QT_PLUGIN_PATH

# Qt's plugins as they are, and the same without anything of Wayland's.
mkdir -p "$work/without/plugins/platforms"
for entry in "$plugins"/*; do
  case $(basename "$entry") in platforms | wayland-*) ;; *) ln -s "$entry" "$work/without/plugins/" ;; esac
done
for entry in "$plugins"/platforms/*; do
  case $(basename "$entry") in *wayland*) ;; *) ln -s "$entry" "$work/without/plugins/platforms/" ;; esac
done
printf '[Paths]\nPlugins = %s\n' "$work/without/plugins" >"$work/without/qt.conf"
mkdir -p "$work/with"
printf '[Paths]\nPlugins = %s\n' "$plugins" >"$work/with/qt.conf"
cp "$remote" "$work/with/vxremote"
cp "$remote" "$work/without/vxremote"
said=$(QT_QPA_PLATFORM=wayland timeout 60 "$work/without/vxremote" 2>&1 || true)
grep -qx 'vxremote: no window system to show the remote on: looked for the window system QT_QPA_PLATFORM=wayland' <<<"$said" ||
  { echo "the copy without Wayland's plugins still finds one:"; echo "$said"; exit 1; }

read -r width height < <(xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
# Centred as on any screen, the halves truncated.
location="$(( (width - 144) / 2 )), $(( (height - 322) / 2 ))"

for kind in with without; do
  "$watcher" >"$work/$kind.requests" &
  within 30 test -s "$work/$kind.requests" || true
  "$work/$kind/vxremote" >/dev/null 2>"$work/$kind.errors" &
  pid=$!
  # Found once mapped: the window exists, titled, before it is placed and shown.
  wid=$(shown_window) ||
    { echo "$kind the Wayland plugin: the remote is no X client"; cat "$work/$kind.errors"; exit 1; }
  hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
  for hint in "user specified location: $location" "program specified minimum size: 144 by 322" \
              "program specified maximum size: 144 by 322"; do
    grep -qF "$hint" <<<"$hints" || { echo "$kind the Wayland plugin: no \"$hint\" in"; echo "$hints"; exit 1; }
  done
  # "Allways on Top" from the context menu: Shift+F10, fifth item down.
  xdotool key --window "$wid" shift+F10 Down Down Down Down Down Return 2>/dev/null
  printf -v window '0x%x' "$wid"
  within 30 grep -q "^$window add _NET_WM_STATE_ABOVE" "$work/$kind.requests" ||
    { echo "$kind the Wayland plugin: no request to keep $window above:"; cat "$work/$kind.requests"; exit 1; }
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  [ ! -s "$work/$kind.errors" ] || { echo "$kind the Wayland plugin: the remote printed:"; cat "$work/$kind.errors"; exit 1; }
  echo "$kind Qt's Wayland plugin: an X client of XWayland, 144 x 322, placed at $location, kept above on request, silent"
done
