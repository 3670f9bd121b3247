# Sourced by the scripts that drive objtrack's real windows under Xvfb.

# startXvfb GEOMETRY [XVFB OPTION...]: starts Xvfb on the first free display
# from :90 with one screen of GEOMETRY (e.g. 1600x1200x24), exports DISPLAY
# and sets server to its pid; fails when it does not answer within 5 s.
startXvfb() {
  local display
  for display in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
  done
  export DISPLAY=":$display"
  Xvfb "$DISPLAY" -screen 0 "$1" "${@:2}" -nolisten tcp >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# grabScreen OUT.ppm: the whole screen as a picture (16-bit samples).
grabScreen() { xwd -root -silent | xwdtopnm 2>/dev/null >"$1"; }
