#!/usr/bin/env bash
# Takes docs/screenshot.png: objtrack on the built-in scene in real Qt windows
# under Xvfb, the four windows laid side by side while it tracks. Checks that
# the red track window shows in the result window before writing the picture.
# Installs what is missing and builds on the way.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/xvfb.sh
build="${BUILD_DIR:-build}"
scripts/build.sh objtrack objtrack-screencheck

work=$(mktemp -d)
server="" tracker=""
cleanup() {
  [ -n "$tracker" ] && kill "$tracker" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "screenshot: $*" >&2; exit 1; }

startXvfb 1800x1200x24 -wr || fail "Xvfb did not start"

"$build/objtrack" --demo >"$work/out.txt" 2>"$work/err.txt" &
tracker=$!
# Without a window manager every window opens at the top left: lay them out.
# The result window's name is a single space.
place() {
  local id
  id=$(timeout 20 xdotool search --sync --name "$1" | head -n 1) || fail "no window $1"
  xdotool windowmove "$id" "$2" "$3"
  echo "$id"
}
place '^choose_windows$' 0 0 >/dev/null
result=$(place '^ $' 650 0)
place '^back_projection$' 0 565 >/dev/null
place '^target_histgram$' 1300 0 >/dev/null
sleep 4

grabScreen "$work/shot.ppm"
eval "$(xdotool getwindowgeometry --shell "$result")"
red=$("$build/objtrack-screencheck" red "$work/shot.ppm" "$X" "$Y" "$WIDTH" "$HEIGHT")
[ "$red" -gt 200 ] || fail "no red track window in the result window ($red red pixels)"
mkdir -p docs
pnmcut -left 0 -top 0 -width 1780 -height 1045 "$work/shot.ppm" | pnmdepth 255 | pnmtopng >docs/screenshot.png 2>/dev/null
echo "docs/screenshot.png written ($red red pixels in the result window)"
