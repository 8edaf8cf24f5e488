#!/usr/bin/env bash
# A user's short roads under a real X server. A crop tool entered and left untouched
# leaves the photo's size as it was; Save As "NAME.png" beside "NAME.jpg" with the format
# left on JPEG writes a PNG and leaves the JPEG alone; a look painted on the left part in
# the mask painter and saved leaves the right part of the file as it was; a look applied
# from the strip, then quit: the application still runs and shows the save prompt. Guards
# against faults that offscreen tests cannot see (real window system, input and focus).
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

# A 640x480 photo (an 8-bit RGB PNG, lossless, so saved pixels compare exactly), written
# without any image tool, and a JPEG's bytes beside it under the name Save As will meet.
photo="$work/Harbour.png"
python3 - "$photo" "$work/Copy.jpg" <<'PY' || fail "could not write the photo"
import struct, sys, zlib
w, h = 640, 480
row = b"".join(bytes((x * 255 // w, 120, 255 - x * 255 // w)) for x in range(w))
raw = b"".join(b"\0" + row for _ in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
open(sys.argv[1], "wb").write(png)
open(sys.argv[2], "wb").write(b"\xff\xd8\xff\xe0" + bytes(range(256)) * 8 + b"\xff\xd9")
PY

# Reads a PNG the application wrote (any filter) and prints what the check asks:
#   size FILE            -> "W H"
#   same-right FILE REF  -> "yes" when the right half of FILE equals REF's
#   changed-left FILE REF-> "yes" when some pixel of the left quarter differs
png_check() {
  python3 - "$@" <<'PY'
import struct, sys, zlib
def read(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    bpp = {2: 3, 6: 4}[colour] * depth // 8
    raw, rows, prev = zlib.decompress(idat), [], bytearray(w * bpp)
    stride = w * bpp
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, bpp, rows
def rgb(img, x, y):
    w, h, bpp, rows = img
    return tuple(rows[y][x * bpp:x * bpp + 3])
what, path = sys.argv[1], sys.argv[2]
img = read(path)
if what == "size":
    print(img[0], img[1])
else:
    ref = read(sys.argv[3])
    w, h = img[0], img[1]
    if what == "same-right":
        same = all(rgb(img, x, y) == rgb(ref, x, y) for y in range(0, h, 4) for x in range(w // 2, w, 4))
        print("yes" if same else "no")
    else:
        changed = any(rgb(img, x, y) != rgb(ref, x, y) for y in range(0, h, 4) for x in range(0, w // 4, 2))
        print("yes" if changed else "no")
PY
}

# The user's settings start empty, in a folder of the test's own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$app" "$photo" >"$work/app.log" 2>&1 &
app_pid=$!

wait_for 30 xdotool search --onlyvisible --name "Harbour.png" || fail "the photo's window did not appear"
win="$(xdotool search --onlyvisible --name "Harbour.png" | head -n1)"
xdotool windowmove --sync "$win" 0 0 >/dev/null 2>&1
xdotool windowsize --sync "$win" 1200 800 >/dev/null 2>&1
sleep 2 # the start-up fades and the strip's thumbnails

# Keys typed into the main window.
key() {
  xdotool windowfocus --sync "$win" >/dev/null 2>&1
  xdotool key --window "$win" "$@"
}
windows_shown() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l; }
# The colour of the screen at (x, y), as "r,g,b".
screen_pixel() {
  import -display "$DISPLAY" -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | head -n1
}
# A save writes a new file and renames it over the old one.
modified() { stat -c '%i %y %s' "$1"; }
changed_since() { [ "$(modified "$1")" != "$2" ]; }

# 1. The Crop tab (the tool tabs sit in the top bar's middle: Effects, Crop, Rotate,
# Adjust), nothing touched, then the Effects tab; Return would answer any question. The
# photo keeps its size.
left_of_photo_before="$(screen_pixel 300 393)"
xdotool mousemove --window "$win" 566 25 click 1
sleep 1.5 # the crop panel slides in
if command -v import >/dev/null; then
  [ "$(screen_pixel 300 393)" != "$left_of_photo_before" ] || fail "the Crop tab did not open the crop tool"
fi
xdotool mousemove --window "$win" 496 25 click 1
sleep 1
# A question here would be answered as most users do: Return, its default.
[ "$(windows_shown)" -ge 2 ] && xdotool key Return && sleep 1
before="$(modified "$photo")"
# With nothing edited Save has nothing to write; either way the photo keeps its size.
key ctrl+s
wait_for 3 changed_since "$photo" "$before" || true
[ "$(png_check size "$photo")" = "640 480" ] || fail "leaving an untouched crop tool changed the photo's size to $(png_check size "$photo")"
echo "walkthrough: the crop tool left untouched kept the photo's size"

# 2. Save As with the format left on JPEG, the name typed "Copy.png" beside "Copy.jpg":
# a PNG is written and the JPEG stays as it was.
jpeg_sum="$(md5sum <"$work/Copy.jpg")"
# Menu (top left), File, Save As...
xdotool mousemove --window "$win" 40 25 click 1
sleep 0.7
xdotool mousemove --window "$win" 60 70
sleep 0.7
xdotool mousemove --window "$win" 220 180 click 1
sleep 1.5
[ "$(windows_shown)" -ge 2 ] || fail "the Save As panel did not open"
xdotool key ctrl+a
xdotool type --delay 20 "Copy.png"
xdotool key Return
photo="$work/Copy.png"
wait_for 10 test -s "$photo" || fail "Save As did not write Copy.png"
sleep 0.5
[ "$(md5sum <"$work/Copy.jpg")" = "$jpeg_sum" ] || fail "Save As replaced Copy.jpg"
[ "$(head -c 4 "$photo" | tail -c 3)" = "PNG" ] || fail "Copy.png is not a PNG"
echo "walkthrough: Save As wrote Copy.png and left Copy.jpg alone"

# 3. The first look of the strip (along the bottom), its painter (the parameter panel's
# brush button: the panel hangs at the right edge, its bottom 350 points below the top of
# the window), one stroke down the left part of the photo, and Save.
cp "$photo" "$work/original.png"
xdotool mousemove --window "$win" 120 680 click 1
sleep 2.5 # the preview renders and the panel slides in
xdotool mousemove --window "$win" 955 279 click 1
sleep 4 # the full-size render the painter shows, and its bars
xdotool mousemove --window "$win" 344 250 mousedown 1
for y in 270 300 330 360 390 420 450 480 510 540; do
  xdotool mousemove --window "$win" 344 "$y"
  sleep 0.05
done
xdotool mouseup 1
sleep 0.5
before="$(modified "$photo")"
key ctrl+s
wait_for 20 changed_since "$photo" "$before" || fail "Save from the painter did not write the photo"
sleep 0.5
[ "$(png_check same-right "$photo" "$work/original.png")" = "yes" ] || fail "Save from the painter changed the part never painted"
[ "$(png_check changed-left "$photo" "$work/original.png")" = "yes" ] || fail "Save from the painter left the painted part as it was"
echo "walkthrough: Save from the painter kept the look where painted"

# 4. The first look of the strip, then the parameter panel's Apply.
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
