#!/usr/bin/env bash
# The remote as a screen reader's tools see it: on a private X server with
# a window manager, on a D-Bus session of its own with the accessibility
# bus and its registry (at-spi2-core), read and driven through AT-SPI by
# a client of the library screen readers use (pyatspi,
# tests/screen_reader.py). Skipped, with one line, only where D-Bus is not
# installed; where it is, a session that cannot start is a failure.
#   screen_reader.sh REMOTE RECEIVER
source "$(dirname "$0")/../scripts/common.sh"
remote=$1 receiver=$2
client=$(dirname "$0")/screen_reader.py
# Debian's own Python, with its pyatspi, whatever python3 PATH finds.
python=/usr/bin/python3
command -v dbus-run-session >/dev/null || { echo "skipped: no D-Bus here (dbus-run-session is not installed)"; exit 77; }
said=$(dbus-run-session -- true 2>&1) || { echo "no D-Bus session starts, though D-Bus is installed: $said"; exit 1; }
work=$(mktemp -d)
on_exit "kill \$(jobs -p) 2>/dev/null; wait; rm -rf '$work'"
start_xvfb
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
openbox >"$work/openbox.log" 2>&1 &
within 60 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
  { echo "openbox did not start"; cat "$work/openbox.log"; exit 1; }

"$receiver" >"$work/requests" &
within 60 test -s "$work/requests" || { echo "the receiver did not start"; exit 1; }
port=$(head -n 1 "$work/requests")
mkdir "$work/app"
cp "$remote" "$work/app/vxremote"
printf '[Box1]\r\nLabel=Living\r\nIP=127.0.0.1:%s\r\n[Box2]\r\nLabel=Off\r\nIP=127.0.0.1:1\r\n[Buttons]\r\nName1=&Netflix\r\nCode1=77\r\n' \
  "$port" >"$work/app/vxremote.ini"

# The remote and the client on the session's buses; Qt's bridge told to
# speak, as it does when a screen reader runs.
export VX_REQUESTS=$work/requests VX_PORT=$port
dbus-run-session -- bash -c '
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$1" 2>"$4/remote.err" &
  remote=$!
  "$2" -u "$3"
  status=$?
  kill $remote 2>/dev/null
  exit $status' bash "$work/app/vxremote" "$python" "$client" "$work" 2> >(grep -v 'dbus-daemon\|SpiRegistry' >&2)
