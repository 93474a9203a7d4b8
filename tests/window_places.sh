#!/usr/bin/env bash
# Every window of the remote opens centred by its whole outer rectangle,
# frame included, to the pixel, on an X server without a window manager
# and under openbox and icewm. Where each window is comes from the X
# server (xwininfo) and the frame from the manager (_NET_FRAME_EXTENTS),
# never from the remote. (fluxbox answers the question for a frame with
# none, 0, 0, 0, 0, and frames the window only once it is shown, so its
# windows open half a frame off: not tried.)
#   window_places.sh PROBE
source "$(dirname "$0")/../scripts/common.sh"
probe=$1
width=1024 height=768
start_xvfb "${width}x${height}x24"
unset QT_QPA_PLATFORM
work=$(mktemp -d)
on_exit "rm -rf '$work'"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# Waits until the window manager says it runs (20 s at the most: a loaded
# machine of two CPUs may take a while).
manager_up() {
  for _ in $(seq 400); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  echo "$1 did not start:"; tail -n 20 "$work/$1.log"; return 1
}

failures=0
for manager in none openbox icewm; do
  if [ "$manager" != none ]; then
    "$manager" >"$work/$manager.log" 2>&1 &
    wm=$!
    manager_up "$manager"
  fi
  for window in main settings help about error; do
    coproc PROBE { "$probe" "$window" 2>"$work/probe.err"; }
    read -r -t 20 said id <&"${PROBE[0]}" || { echo "$manager, $window: the window did not open"; cat "$work/probe.err"; exit 1; }
    [ "$said" = shown ] || { echo "$manager, $window: $said $id"; exit 1; }
    sleep 0.3  # the manager has framed it
    info=$(xwininfo -id "$id")
    x=$(sed -n 's/.*Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
    w=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<<"$info")
    h=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<<"$info")
    read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\)/\1 \2 \3 \4/p') || true
    left=${left:-0} right=${right:-0} top=${top:-0} bottom=${bottom:-0}
    outer_w=$((w + left + right)) outer_h=$((h + top + bottom))
    want_x=$(((width - outer_w) / 2)) want_y=$(((height - outer_h) / 2))
    got_x=$((x - left)) got_y=$((y - top))
    row="$manager, $window: outer ${outer_w}x${outer_h} at $got_x,$got_y"
    if [ "$got_x,$got_y" = "$want_x,$want_y" ]; then
      echo "$row, centred"
    else
      echo "$row, not at $want_x,$want_y"
      failures=$((failures + 1))
    fi
    if [ "$manager" != none ] && [ "$window" = help ]; then
      # A click on the remote that Help blocks brings Help forward with the
      # keyboard: Esc then closes it.
      main=$(xdotool search --name '^VX Remote Control$' | head -n 1)
      info=$(xwininfo -id "$main")
      mx=$(sed -n 's/.*Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
      my=$(sed -n 's/.*Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
      xdotool mousemove $((mx + 24)) $((my + 300)) click 1
      sleep 0.3
      xdotool key Escape
      sleep 0.3
      if xdotool search --name '^Help$' >/dev/null; then
        echo "$manager: after a click on the blocked remote, Esc did not reach Help"
        failures=$((failures + 1))
      else
        echo "$manager: a click on the blocked remote, then Esc: Help closed"
      fi
    fi
    exec {PROBE[1]}>&-
    wait "$PROBE_PID" 2>/dev/null || true
  done
  if [ "$manager" != none ]; then
    kill "$wm"
    wait "$wm" 2>/dev/null || true
  fi
done
[ "$failures" -eq 0 ] || { echo "$failures windows off their place"; exit 1; }
