#!/usr/bin/env bash
# The Windows ZIP as a user gets it, unpacked into an empty folder and run
# under Wine with nothing else installed, its settings file beside
# vxremote.exe: a click on "OK" sends the command to a loopback receiver,
# a Ctrl+click asks for a long press, and a refused port shows the message
# box. Runs on a private Xvfb; needs xdotool.
#   windows_zip.sh ZIP RECEIVER
set -euo pipefail
zip=$1 receiver=$2
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(cat "$work/display")
export WINEDEBUG=-all WINEPREFIX=$work/wine
unset WINEPATH  # the ZIP's own DLLs and plugins only
"$(dirname "$0")/wine-prefix"
unzip -q "$zip" -d "$work/unpacked"
app=$work/unpacked/vxremote-1.0-win64

"$receiver" >"$work/requests" &
for _ in $(seq 50); do [ -s "$work/requests" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/requests")

# Starts the remote with box 1 at the address given; sets wid and the
# client area's offset in its window (Wine draws the frame itself).
start() {
  printf '[Box1]\r\nLabel=Test\r\nIP=%s\r\n' "$1" >"$app/vxremote.ini"
  (wine "$app/vxremote.exe" >/dev/null 2>&1 &)
  wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^VX Remote Control$' | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  border=$(( (WIDTH - 144) / 2 ))
  left=$border top=$(( HEIGHT - 322 - border ))
}
click_ok() {  # "OK" is 48 x 24 at (48, 202) in the client area
  xdotool mousemove --window "$wid" $(( left + 72 )) $(( top + 214 )) "$@"
}
wait_for() {
  for _ in $(seq 100); do grep -qxF "$1" "$work/requests" && return 0; sleep 0.1; done
  echo "the receiver did not get: $1"; cat "$work/requests"; exit 1
}

start "127.0.0.1:$port"
click_ok click 1
wait_for "GET /api/remotecontrol?command=352 HTTP/1.0"
click_ok keydown ctrl click 1 keyup ctrl
wait_for "GET /api/remotecontrol?command=352&type=long HTTP/1.0"
echo "OK and Ctrl+OK reached the receiver from the unpacked ZIP"
wineserver -k; sleep 0.5

start "127.0.0.1:1"
click_ok click 1
box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vexaro Remote Control$' | head -n 1)
[ -n "$box" ] || { echo "no message box for the refused port"; exit 1; }
echo "a refused port shows the message box \"Vexaro Remote Control\""
[ "$(ls "$app"/*.ini)" = "$app/vxremote.ini" ] || { echo "unexpected settings files: $(ls "$app")"; exit 1; }
