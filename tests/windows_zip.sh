#!/usr/bin/env bash
# The Windows ZIP as a user gets it: unpacked into an empty folder and run
# under Wine with the ZIP's own DLLs and plugins only (no WINEPATH), its
# settings file beside vxremote.exe, against a loopback receiver, on a
# private Xvfb. Twice:
#   1. in a Wine prefix prepared as the other Windows tests' (tests/wine-
#      prefix: Wine's own copies of the Windows fonts in C:\windows\Fonts,
#      windows left unmanaged): a click on "OK" sends the command, a
#      Ctrl+click asks for a long press, a refused port shows the message
#      box;
#   2. in a plain new prefix, nothing copied in, as a new Wine user has it:
#      the window appears and a click on "OK" reaches the receiver.
#   windows_zip.sh ZIP RECEIVER
source "$(dirname "$0")/../scripts/common.sh"
wine_locale
zip=$1 receiver=$2
work=$(mktemp -d)
on_exit "wineserver -k 2>/dev/null; kill \$(jobs -p) 2>/dev/null; rm -rf '$work'"
start_xvfb
export WINEDEBUG=-all
unset WINEPATH

"$receiver" >"$work/requests" &
within 60 test -s "$work/requests" || { echo "the receiver did not start"; exit 1; }
port=$(head -n 1 "$work/requests")

# unpack KIND: a prefix and a folder of its own for this run.
unpack() {
  export WINEPREFIX=$work/wine-$1
  unzip -q "$zip" -d "$work/unpacked-$1"
  app=$work/unpacked-$1/$(basename "$zip" .zip)
}

# Starts the remote with box 1 at the address given; sets wid and the
# client area's offset in its window (Wine draws the frame itself, where
# there is one).
start() {
  printf '[Box1]\r\nLabel=Test\r\nIP=%s\r\n' "$1" >"$app/vxremote.ini"
  (wine "$app/vxremote.exe" >/dev/null 2>&1 &)
  wid=$(shown_window) ||
    { echo "the remote's window did not appear"; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  border=$(( (WIDTH - 144) / 2 ))
  left=$border top=$(( HEIGHT - 322 - border ))
}
click_ok() {  # "OK" is 48 x 24 at (48, 202) in the client area
  xdotool mousemove --window "$wid" $(( left + 72 )) $(( top + 214 )) "$@"
}
got() {  # LINE COUNT: whether the receiver has got it COUNT times
  [ "$(grep -cxF "$1" "$work/requests")" -ge "$2" ]
}
wait_for() {  # LINE [COUNT]: until the receiver has got it COUNT times
  within 60 got "$1" "${2:-1}" || { echo "the receiver did not get: $1"; cat "$work/requests"; exit 1; }
}
stop() {
  wineserver -k
  wineserver -w
}

unpack prepared
"$(dirname "$0")/wine-prefix"
start "127.0.0.1:$port"
click_ok click 1
wait_for "GET /api/remotecontrol?command=352 HTTP/1.0"
wait_for ended  # the remote has closed its end: it may send again
click_ok keydown ctrl click 1 keyup ctrl
wait_for "GET /api/remotecontrol?command=352&type=long HTTP/1.0"
echo "prepared prefix: OK and Ctrl+OK reached the receiver from the unpacked ZIP"
stop
start "127.0.0.1:1"
click_ok click 1
box=$(shown_window 'Vexaro Remote Control') ||
  { echo "no message box for the refused port"; exit 1; }
echo "prepared prefix: a refused port shows the message box \"Vexaro Remote Control\""
[ "$(ls "$app"/*.ini)" = "$app/vxremote.ini" ] || { echo "unexpected settings files: $(ls "$app")"; exit 1; }
stop

unpack plain
start "127.0.0.1:$port"
click_ok click 1
wait_for "GET /api/remotecontrol?command=352 HTTP/1.0" 2
echo "plain new prefix: the window appeared and OK reached the receiver"
stop
