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

# Waits until the window manager says it runs (a loaded machine of two
# CPUs may take a while).
manager_runs() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
manager_up() {
  within 60 manager_runs || { echo "$1 did not start:"; tail -n 20 "$work/$1.log"; return 1; }
}

# position ID: the outer top left of the window and its outer size, as
# the X server and the manager say: X Y W H.
position() {
  local info x y w h left right top bottom
  info=$(xwininfo -id "$1")
  x=$(sed -n 's/.*Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
  w=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<<"$info")
  h=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<<"$info")
  read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\)/\1 \2 \3 \4/p') || true
  left=${left:-0} right=${right:-0} top=${top:-0} bottom=${bottom:-0}
  echo "$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))"
}

# Whether the window stands centred, framed where a manager runs.
centred() {
  local x y w h
  read -r x y w h < <(position "$1")
  [ "$2" = none ] || xprop -id "$1" _NET_FRAME_EXTENTS | grep -q '=' || return 1
  [ "$x,$y" = "$(((width - w) / 2)),$(((height - h) / 2))" ]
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
    read -r -t 60 said id <&"${PROBE[0]}" || { echo "$manager, $window: the window did not open"; cat "$work/probe.err"; exit 1; }
    [ "$said" = shown ] || { echo "$manager, $window: $said $id"; exit 1; }
    # Shown; the manager frames it when it gets to it, on a loaded machine late.
    within 20 centred "$id" "$manager" || true
    read -r got_x got_y outer_w outer_h < <(position "$id")
    want_x=$(((width - outer_w) / 2)) want_y=$(((height - outer_h) / 2))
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
      main=$(shown_window)
      info=$(xwininfo -id "$main")
      mx=$(sed -n 's/.*Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
      my=$(sed -n 's/.*Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
      # The click makes the remote active, which hands the keyboard on to
      # Help: seen in the manager's _NET_ACTIVE_WINDOW, however late.
      xprop -root -spy _NET_ACTIVE_WINDOW >"$work/active" 2>/dev/null &
      spy=$!
      within 20 grep -q . "$work/active" || true
      xdotool mousemove $((mx + 24)) $((my + 300)) click 1
      printf -v remote '0x%x' "$main"
      printf -v help '0x%x' "$id"
      within 20 eval 'sed -n "/$remote\$/,\$p" "$work/active" | tail -n 1 | grep -q "$help\$"' || true
      kill "$spy"
      xdotool key Escape
      if ! within 20 eval '! xdotool search --name "^Help\$" >/dev/null'; then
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
