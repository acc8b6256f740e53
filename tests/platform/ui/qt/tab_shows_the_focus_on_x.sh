#!/usr/bin/env bash
# The built morrowset's window on a real X server (Xvfb): each Tab round the dialog changes what
# the window shows, so the focus can be followed by sight (between two check boxes only the
# focus cue can change). Each X capture is taken once two in a row agree.
#   tab_shows_the_focus_on_x.sh BIN_DIR
set -euo pipefail
bin=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/morrowset-focus-XXXXXX")
xvfb_pid=
editor_pid=
cleanup() {
  [ -n "$editor_pid" ] && kill "$editor_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  MORROWSET_DEVICE=$work/device "$bin/morrowset-device" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export MORROWSET_DEVICE=$work/device XDG_RUNTIME_DIR=$work
mkdir -m 0700 "$MORROWSET_DEVICE"

exec {ready}<> <(:)
Xvfb -displayfd "$ready" -screen 0 640x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 10 display <&"$ready"
export DISPLAY=:$display
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR
MORROWSET_UI=qt "$bin/morrowset" >"$work/editor.log" 2>&1 &
editor_pid=$!
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Morrowset$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool windowfocus --sync "$window"

capture() {
  local previous= sum
  for _ in $(seq 50); do
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"
    sum=$(md5sum <"$1")
    [ "$sum" = "$previous" ] && return 0
    previous=$sum
    sleep 0.1
  done
  echo "the window did not settle" >&2
  return 1
}
# 15 tab stops: once round and back to the command field.
capture "$work/0.png"
status=0
for step in $(seq 15); do
  xdotool key --delay 0 Tab
  capture "$work/$step.png"
  if cmp -s "$work/$((step - 1)).png" "$work/$step.png"; then
    echo "Tab $step changed nothing on the screen: the focus cannot be seen" >&2
    status=1
  fi
done
xdotool key Escape
wait "$editor_pid" || { echo "morrowset did not end cleanly: $(cat "$work/editor.log")" >&2; status=1; }
editor_pid=
exit $status
