#!/usr/bin/env bash
# A user's short road under a real X server: open a photo, apply a look from the strip,
# ask to quit. The application must still run and show the save prompt. Guards against
# faults that offscreen tests cannot see (real window system, real input, real focus).
# Usage: xvfb-walkthrough.sh /path/to/lumiscope
# Exit 77 (skipped) only when no X server for tests is installed.
set -uo pipefail

app="${1:?usage: xvfb-walkthrough.sh LUMISCOPE}"
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "walkthrough: Xvfb or xdotool is not installed; skipped"
  exit 77
fi

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "walkthrough: FAILED: $*" >&2
  if command -v import >/dev/null && [ -n "${LUMI_WALKTHROUGH_SHOT:-}" ]; then
    import -display "$DISPLAY" -window root "$LUMI_WALKTHROUGH_SHOT" 2>/dev/null
  fi
  [ -f "$work/app.log" ] && tail -20 "$work/app.log" >&2
  exit 1
}

# Waits (bounded) until the command succeeds.
wait_for() {
  local seconds="$1"
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}

# A free display, chosen by the server itself.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

# A 640x480 photo (an uncompressed 24-bit BMP), written without any image tool.
python3 - "$work/Harbour.bmp" <<'PY' || fail "could not write the photo"
import struct, sys
w, h = 640, 480
row = bytearray()
for x in range(w):
    row += bytes((x * 255 // w, 120, 255 - x * 255 // w))
pixels = b"".join(bytes(row) for _ in range(h))
header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(header + info + pixels)
PY

# The user's settings start empty, in a folder of the test's own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$app" "$work/Harbour.bmp" >"$work/app.log" 2>&1 &
app_pid=$!

wait_for 30 xdotool search --onlyvisible --name "Harbour.bmp" || fail "the photo's window did not appear"
win="$(xdotool search --onlyvisible --name "Harbour.bmp" | head -n1)"
xdotool windowmove --sync "$win" 0 0 >/dev/null 2>&1
xdotool windowsize --sync "$win" 1200 800 >/dev/null 2>&1
sleep 2 # the start-up fades and the strip's thumbnails

# The first look of the strip (along the bottom), then the parameter panel's Apply (its
# panel hangs at the right edge, its bottom 350 points below the top of the window).
xdotool mousemove --window "$win" 120 680 click 1
sleep 2.5 # the preview renders and the panel slides in
xdotool mousemove --window "$win" 1150 318 click 1
sleep 4 # the full-size render

# Quit as a user does: the keyboard shortcut in the focused window.
xdotool windowfocus --sync "$win" >/dev/null 2>&1
xdotool key --window "$win" ctrl+q
sleep 2

kill -0 "$app_pid" 2>/dev/null || fail "the application ended without asking to save (status $(wait "$app_pid"; echo $?))"
windows="$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l)"
[ "$windows" -ge 2 ] || fail "no save prompt is shown ($windows window(s) on screen)"
if command -v import >/dev/null && [ -n "${LUMI_WALKTHROUGH_SHOT:-}" ]; then
  import -display "$DISPLAY" -window root "$LUMI_WALKTHROUGH_SHOT" 2>/dev/null
fi
echo "walkthrough: the save prompt is up and the application runs"
exit 0
