#!/usr/bin/env bash
# End to end in real Qt windows under Xvfb: start objtrack on a video, drag a
# selection in "choose_windows" with xdotool, see the red track window in the
# result window, pause with space (no step is made) and resume, press q and
# expect status 0; a second run ends on Esc with status 0.
#   xvfbTest.sh OBJTRACK MAKECLIP SCREENCHECK
set -euo pipefail
source "$(dirname "$0")/../../scripts/xvfb.sh"
objtrack=$1 makeclip=$2 screencheck=$3
work=$(mktemp -d)
server=""
tracker=""
cleanup() {
  [ -n "$tracker" ] && kill "$tracker" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The object stands still for 30 s, then moves.
selection=$("$makeclip" "$work/clip.avi" 1200 900)
IFS=, read -r sx sy sw sh <<<"$selection"
"$makeclip" "$work/first.png" 1 >/dev/null

startXvfb 1600x1200x24 || fail "Xvfb did not start"

"$objtrack" --video "$work/clip.avi" --output "$work/run" >"$work/out.txt" 2>"$work/err.txt" &
tracker=$!
choose=$(timeout 20 xdotool search --sync --name '^choose_windows$' | head -n 1) ||
  fail "no choose_windows window"
xdotool windowmove "$choose" 0 0
sleep 1

grabScreen "$work/shot.ppm"
read -r ox oy < <("$screencheck" locate "$work/shot.ppm" "$work/first.png")
echo "picture of choose_windows at $ox,$oy; dragging $selection"

xdotool mousemove $((ox + sx)) $((oy + sy)) mousedown 1
for step in 1 2 3 4; do
  xdotool mousemove $((ox + sx + sw * step / 4)) $((oy + sy + sh * step / 4))
  sleep 0.1
done
xdotool mouseup 1

result=$(timeout 20 xdotool search --sync --name '^ $' | head -n 1) || fail "no result window"
# Without a window manager every window opens at the top left; bring the
# result window out below the selection window and on top.
xdotool windowmove "$result" 0 600
xdotool windowraise "$result"
sleep 2
grabScreen "$work/shot.ppm"
eval "$(xdotool getwindowgeometry --shell "$result")"
red=$("$screencheck" red "$work/shot.ppm" "$X" "$Y" "$WIDTH" "$HEIGHT")
echo "red pixels in the result window: $red"
[ "$red" -gt 200 ] || fail "no red track window in the result window"

steps() { wc -l <"$work/run/track.csv"; }
xdotool windowfocus --sync "$choose" key space
# The key lands within a pass or two, later on a loaded machine.
for _ in $(seq 10); do
  paused=$(steps)
  sleep 0.5
  [ "$(steps)" -eq "$paused" ] && break
done
sleep 2
[ "$(steps)" -eq "$paused" ] || fail "steps went on while paused ($paused, then $(steps))"
xdotool windowfocus --sync "$choose" key space
sleep 1
[ "$(steps)" -gt "$paused" ] || fail "no step after resuming"
echo "paused at $paused rows of track.csv, resumed to $(steps)"

# Ends the run with a key and expects status 0.
endWith() {
  xdotool windowfocus --sync "$choose" key "$1"
  local status=0
  timeout 20 tail --pid="$tracker" -f /dev/null || fail "objtrack did not end on $1"
  wait "$tracker" || status=$?
  tracker=""
  [ "$status" -eq 0 ] || fail "objtrack ended on $1 with status $status: $(cat "$work/err.txt")"
}
endWith q
grep -q '^interval:0.0333333$' "$work/out.txt" || fail "no interval line"

"$objtrack" --video "$work/clip.avi" >/dev/null 2>"$work/err.txt" &
tracker=$!
choose=$(timeout 20 xdotool search --sync --onlyvisible --name '^choose_windows$' | head -n 1) ||
  fail "no choose_windows window in the second run"
sleep 1 # a window that is only just mapped refuses the focus
endWith Escape
echo "PASS"
