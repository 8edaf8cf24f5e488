#!/usr/bin/env bash
# A user's short roads under a real X server. A crop tool entered and left untouched
# leaves the photo's size as it was; Save As "NAME.png" beside "NAME.jpg" with the format
# left on JPEG writes a PNG and leaves the JPEG alone; a look painted on the left part in
# the mask painter and saved leaves the right part of the file as it was; Open Copy in
# Default Application with a look previewed hands over a copy that carries the look; a
# crop after dragging the photo under the frame writes the size its fields show; a photo
# dropped on the window keeps its bytes through the toolbar's Save; a look
# applied from the strip, then quit: the application still runs and shows the save prompt. Guards
# against faults that offscreen tests cannot see (real window system, input and focus).
# Each step waits for what it needs (a window shown, a pixel changed, the window at rest, a
# file written), never for a fixed time, so a busy machine only makes it slower.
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
wait_for 60 test -s "$work/display" || fail "Xvfb did not start"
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
#   pixel FILE X Y       -> "r,g,b" at (X, Y)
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
elif what == "pixel":
    print(",".join(str(c) for c in rgb(img, int(sys.argv[3]), int(sys.argv[4]))))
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

# Prints "r,g,b" at (X, Y) of an uncompressed TIFF (as the copies for other programs are).
tiff_pixel() {
  python3 - "$@" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
x, y = int(sys.argv[2]), int(sys.argv[3])
end = "<" if data[:2] == b"II" else ">"
ifd = struct.unpack(end + "I", data[4:8])[0]
count = struct.unpack(end + "H", data[ifd:ifd + 2])[0]
tags = {}
for i in range(count):
    tag, kind, n, value = struct.unpack(end + "HHI4s", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
    size = {3: 2, 4: 4}.get(kind, 1)
    raw = value if n * size <= 4 else data[struct.unpack(end + "I", value)[0]:][:n * size]
    tags[tag] = struct.unpack(end + {2: "H", 4: "I"}.get(size, "B") * n, raw[:n * size])
width, spp = tags[256][0], tags.get(277, (1,))[0]
assert tags.get(259, (1,))[0] == 1, "compressed"
assert tags[258][0] == 8, "not 8-bit"
rows = tags.get(278, (1 << 32,))[0]
offset = tags[273][y // rows] + ((y % rows) * width + x) * spp
print(",".join(str(b) for b in data[offset:offset + 3]))
PY
}

# The user's settings start empty, in a folder of the test's own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The default application for TIFF files keeps a copy of what it is handed.
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cat >"$work/viewer" <<SH
#!/bin/sh
cp "\$1" "$work/handed.tiff.part" && mv "$work/handed.tiff.part" "$work/handed.tiff"
SH
chmod +x "$work/viewer"
printf '[Desktop Entry]\nType=Application\nName=Walkthrough Viewer\nExec=%s %%f\nMimeType=image/tiff;\n' \
  "$work/viewer" >"$XDG_DATA_HOME/applications/walkthrough-viewer.desktop"
printf '[Default Applications]\nimage/tiff=walkthrough-viewer.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
"$app" "$photo" >"$work/app.log" 2>&1 &
app_pid=$!

wait_for 60 xdotool search --onlyvisible --name "Harbour.png" || fail "the photo's window did not appear"
win="$(xdotool search --onlyvisible --name "Harbour.png" | head -n1)"
xdotool windowmove --sync "$win" 0 0 >/dev/null 2>&1
xdotool windowsize --sync "$win" 1200 800 >/dev/null 2>&1

# Where things are comes from the window's own size, as its layout places them: the top
# bar's buttons from its left end, the tool tabs about its middle, the effect strip along
# the bottom, the parameter panel hanging at the right edge.
eval "$(xdotool getwindowgeometry --shell "$win")"
width=$WIDTH
height=$HEIGHT
[ "$width" -ge 1000 ] && [ "$height" -ge 700 ] || fail "the window is ${width}x${height}, too small to walk through"
middle=$((width / 2))
first_look_x=120
first_look_y=$((height - 120))
panel_apply_x=$((width - 50))
panel_apply_y=318
panel_brush_x=$((width - 245))
panel_brush_y=279

# Keys typed into the main window.
key() {
  xdotool windowfocus --sync "$win" >/dev/null 2>&1
  xdotool key --window "$win" "$@"
}
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }
windows_shown() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l; }
windows_at_least() { [ "$(windows_shown)" -ge "$1" ]; }
only_the_window() { [ "$(windows_shown)" -le 1 ]; }
window_named() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
no_window_named() { ! window_named "$1"; }
# Looks at the screen through the X library itself (an image tool per look is far too slow
# on a busy machine):
#   screen pixel X Y               -> "r,g,b" at (X, Y)
#   screen still X Y W H SECONDS   -> status 0 once the rectangle has come to rest: over the
#                                     last five looks, a tenth of a second apart, at most two
#                                     pictures (a blinking text cursor is rest too)
screen() {
  python3 - "$@" <<'PY'
import ctypes, sys, time
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(2)
root = x11.XDefaultRootWindow(display)
def look(x, y, w, h):
    image = x11.XGetImage(display, root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        sys.exit(2)
    bytes_ = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
    x11.XFree(image.contents.data)
    x11.XFree(image)
    return bytes_
what, args = sys.argv[1], [int(float(a)) for a in sys.argv[2:]]
if what == "pixel":
    b, g, r = look(args[0], args[1], 1, 1)[:3]
    print(f"{r},{g},{b}")
else:
    x, y, w, h, seconds = args
    deadline, looks = time.monotonic() + seconds, []
    while time.monotonic() < deadline:
        looks = [look(x, y, w, h)] + looks[:4]
        if len(looks) == 5 and len(set(looks)) <= 2:
            sys.exit(0)
        time.sleep(0.1)
    sys.exit(1)
PY
}
# The text of the field at (X, Y), selected and copied as a user does, read back from the
# clipboard through the X library.
copied_from_field() {
  click "$1" "$2"
  key ctrl+a ctrl+c
  python3 - <<'PY'
import ctypes, sys, time
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
P, U, I = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
x11.XOpenDisplay.restype = P
x11.XDefaultRootWindow.argtypes, x11.XDefaultRootWindow.restype = [P], U
x11.XInternAtom.argtypes, x11.XInternAtom.restype = [P, ctypes.c_char_p, I], U
x11.XCreateSimpleWindow.argtypes = [P, U, I, I, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, U, U]
x11.XCreateSimpleWindow.restype = U
x11.XConvertSelection.argtypes = [P, U, U, U, U, U]
x11.XPending.argtypes, x11.XNextEvent.argtypes = [P], [P, P]
x11.XGetWindowProperty.argtypes = [P, U, U, ctypes.c_long, ctypes.c_long, I, U, P, P, P, P, P]
class SelectionEvent(ctypes.Structure):
    _fields_ = [("type", I), ("serial", U), ("send_event", I), ("display", P), ("requestor", U),
                ("selection", U), ("target", U), ("property", U), ("time", U)]
display = x11.XOpenDisplay(None)
window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
atom = lambda name: x11.XInternAtom(display, name, 0)
into = atom(b"WALKTHROUGH_CLIP")
for _ in range(50):
    x11.XConvertSelection(display, atom(b"CLIPBOARD"), atom(b"UTF8_STRING"), into, window, 0)
    event, deadline = (ctypes.c_long * 24)(), time.monotonic() + 2
    while time.monotonic() < deadline:
        if not x11.XPending(display):
            time.sleep(0.02)
            continue
        x11.XNextEvent(display, event)
        notice = ctypes.cast(event, ctypes.POINTER(SelectionEvent)).contents
        if notice.type != 31:  # SelectionNotify
            continue
        if notice.property:
            kind, bits, count, after, data = U(), I(), U(), U(), ctypes.c_char_p()
            x11.XGetWindowProperty(display, window, into, 0, 1024, 1, 0, ctypes.byref(kind),
                                   ctypes.byref(bits), ctypes.byref(count), ctypes.byref(after),
                                   ctypes.byref(data))
            if data.value:
                print(data.value.decode())
                sys.exit(0)
        break
    time.sleep(0.1)
sys.exit(1)
PY
}
# Drops the file FILE on the window WINDOW at (X, Y) as a file manager does: the X drag and
# drop protocol, the file offered as a text/uri-list. Status 0 once the window has
# accepted and finished the drop.
drop_file() {
  python3 - "$@" <<'PY'
import ctypes, sys, time, urllib.parse
path, target, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
P, U, I, L = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long
x11.XOpenDisplay.restype = P
x11.XDefaultRootWindow.argtypes, x11.XDefaultRootWindow.restype = [P], U
x11.XInternAtom.argtypes, x11.XInternAtom.restype = [P, ctypes.c_char_p, I], U
x11.XCreateSimpleWindow.argtypes = [P, U, I, I, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, U, U]
x11.XCreateSimpleWindow.restype = U
x11.XSetSelectionOwner.argtypes = [P, U, U, U]
x11.XSendEvent.argtypes = [P, U, I, L, P]
x11.XPending.argtypes, x11.XNextEvent.argtypes, x11.XFlush.argtypes = [P], [P, P], [P]
x11.XChangeProperty.argtypes = [P, U, U, U, I, I, ctypes.c_char_p, I]
class Client(ctypes.Structure):
    _fields_ = [("type", I), ("serial", U), ("send_event", I), ("display", P), ("window", U),
                ("message_type", U), ("format", I), ("l", L * 5)]
class Request(ctypes.Structure):
    _fields_ = [("type", I), ("serial", U), ("send_event", I), ("display", P), ("owner", U),
                ("requestor", U), ("selection", U), ("target", U), ("property", U), ("time", U)]
class Notify(ctypes.Structure):
    _fields_ = [("type", I), ("serial", U), ("send_event", I), ("display", P), ("requestor", U),
                ("selection", U), ("target", U), ("property", U), ("time", U)]
display = x11.XOpenDisplay(None)
atom = lambda name: x11.XInternAtom(display, name, 0)
source = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
selection, uris = atom(b"XdndSelection"), atom(b"text/uri-list")
x11.XSetSelectionOwner(display, selection, source, 0)
def send(kind, *values):
    message = (L * 24)()
    event = ctypes.cast(message, ctypes.POINTER(Client)).contents
    event.type, event.window, event.message_type, event.format = 33, target, atom(kind), 32
    for i, value in enumerate(values):
        event.l[i] = value
    x11.XSendEvent(display, target, 0, 0, message)
    x11.XFlush(display)
data = ("file://" + urllib.parse.quote(path) + "\r\n").encode()
send(b"XdndEnter", source, 5 << 24, uris, 0, 0)
send(b"XdndPosition", source, 0, (x << 16) | y, 0, atom(b"XdndActionCopy"))
dropped, deadline = False, time.monotonic() + 20
while time.monotonic() < deadline:
    if not x11.XPending(display):
        time.sleep(0.02)
        continue
    buffer = (L * 24)()
    x11.XNextEvent(display, buffer)
    kind = ctypes.cast(buffer, ctypes.POINTER(ctypes.c_int)).contents.value
    if kind == 33:
        event = ctypes.cast(buffer, ctypes.POINTER(Client)).contents
        if event.message_type == atom(b"XdndStatus") and not dropped:
            if not event.l[1] & 1:
                sys.exit("the window refused the drop")
            send(b"XdndDrop", source, 0, 0)
            dropped = True
        elif event.message_type == atom(b"XdndFinished"):
            sys.exit(0)
    elif kind == 30:  # SelectionRequest: the window asks for the file's address
        request = ctypes.cast(buffer, ctypes.POINTER(Request)).contents
        x11.XChangeProperty(display, request.requestor, request.property, uris, 8, 0, data, len(data))
        reply = (L * 24)()
        notice = ctypes.cast(reply, ctypes.POINTER(Notify)).contents
        notice.type, notice.requestor, notice.selection = 31, request.requestor, request.selection
        notice.target, notice.property, notice.time = request.target, request.property, request.time
        x11.XSendEvent(display, request.requestor, 0, 0, reply)
        x11.XFlush(display)
sys.exit("the drop did not finish")
PY
}
screen_pixel() { screen pixel "$1" "$2"; }
pixel_is() { [ "$(screen_pixel "$1" "$2")" = "$3" ]; }
pixel_is_not() { ! pixel_is "$@"; }
# Waits (bounded) until the window above the effect strip (whose search field may blink)
# has come to rest: slides, fades and fits have ended.
wait_still() { screen still 0 0 "$width" $((height - 260)) "${1:-60}"; }
# A save writes a new file and renames it over the old one.
modified() { stat -c '%i %y %s' "$1"; }
changed_since() { [ "$(modified "$1")" != "$2" ]; }
# The window's title ends in "*" while the photo has changes not saved.
edited() { xdotool getwindowname "$win" 2>/dev/null | grep -q '\*$'; }

wait_still || fail "the window never came to rest after start-up"
# The canvas's own colour, beside the photo and below where the parameter panel hangs.
canvas_colour="$(screen_pixel "$panel_apply_x" $((height - 320)))"

# 1. The Crop tab (the tool tabs sit in the top bar's middle: Effects, Crop, Rotate,
# Adjust), nothing touched, then the Effects tab; Return would answer any question. The
# photo keeps its size.
left_of_photo_before="$(screen_pixel 300 393)"
click $((middle - 34)) 25
wait_for 30 pixel_is_not 300 393 "$left_of_photo_before" || fail "the Crop tab did not open the crop tool"
wait_still || fail "the crop tool never came to rest"
click $((middle - 104)) 25
wait_still || fail "leaving the crop tool never came to rest"
# A question here would be answered as most users do: Return, its default.
if windows_at_least 2; then
  xdotool key Return
  wait_for 30 only_the_window || fail "the question did not go away"
fi
before="$(modified "$photo")"
# With nothing edited Save has nothing to write; either way the photo keeps its size.
key ctrl+s
wait_for 3 changed_since "$photo" "$before" || true
[ "$(png_check size "$photo")" = "640 480" ] || fail "leaving an untouched crop tool changed the photo's size to $(png_check size "$photo")"
echo "walkthrough: the crop tool left untouched kept the photo's size"

# 2. Save As from the main menu, with the format left on JPEG, the name typed "Copy.png"
# beside "Copy.jpg": a PNG is written and the JPEG stays as it was. The menu button is the
# top bar's first; the menu's items are laid out by the system's fonts, so they are reached
# as the keyboard reaches them: File is the main menu's second item, and Save As comes
# fourth after Open... (Open Recent, Import from Camera, Close; Save is greyed with nothing
# edited, and the keyboard passes greyed items by).
jpeg_sum="$(md5sum <"$work/Copy.jpg")"
click 40 25
wait_for 30 windows_at_least 2 || fail "the menu button did not open the menu"
xdotool key Down Down Right
wait_for 30 windows_at_least 3 || fail "the File menu did not open"
xdotool key Down Down Down Down Return
wait_for 30 window_named "Save As" || fail "the Save As panel did not open"
xdotool key ctrl+a
xdotool type --delay 20 "Copy.png"
xdotool key Return
photo="$work/Copy.png"
wait_for 60 test -s "$photo" || fail "Save As did not write Copy.png"
wait_for 30 no_window_named "Save As" || fail "the Save As panel stayed open"
[ "$(md5sum <"$work/Copy.jpg")" = "$jpeg_sum" ] || fail "Save As replaced Copy.jpg"
[ "$(head -c 4 "$photo" | tail -c 3)" = "PNG" ] || fail "Copy.png is not a PNG"
echo "walkthrough: Save As wrote Copy.png and left Copy.jpg alone"

# The first look of the strip (along the bottom) is previewed and its parameter panel has
# slid in (its Apply button in place) and come to rest.
open_first_look() {
  click $first_look_x $first_look_y
  wait_for 60 pixel_is_not $panel_apply_x $panel_apply_y "$canvas_colour" || fail "the parameter panel did not slide in"
  wait_still || fail "the parameter panel never came to rest"
}

# 3. The first look's painter (the parameter panel's brush button), one stroke down the
# left part of the photo, and Save. The painter is ready once the full-size render is in:
# the parameter panel is gone and the photo fitted anew.
cp "$photo" "$work/original.png"
open_first_look
click $panel_brush_x $panel_brush_y
wait_for 60 pixel_is $panel_apply_x $panel_apply_y "$canvas_colour" || fail "the painter did not open"
wait_still || fail "the painter never came to rest"
stroke_x=$((middle - 256))
xdotool mousemove --window "$win" $stroke_x 250 mousedown 1
for y in 270 300 330 360 390 420 450 480 510 540; do
  xdotool mousemove --window "$win" $stroke_x "$y"
  sleep 0.05
done
xdotool mouseup 1
wait_for 30 edited || fail "the stroke did not change the photo"
before="$(modified "$photo")"
key ctrl+s
wait_for 60 changed_since "$photo" "$before" || fail "Save from the painter did not write the photo"
[ "$(png_check same-right "$photo" "$work/original.png")" = "yes" ] || fail "Save from the painter changed the part never painted"
[ "$(png_check changed-left "$photo" "$work/original.png")" = "yes" ] || fail "Save from the painter left the painted part as it was"
echo "walkthrough: Save from the painter kept the look where painted"

# 4. The first look previewed, then File > Open Copy in Default Application (the File
# menu's item after Export; with a look previewed Save is enabled): the copy handed over
# carries the look, where the photo on disk has none in its middle.
not_edited() { ! edited; }
wait_for 30 not_edited || fail "the saved photo still shows changes"
open_first_look
click 40 25
wait_for 30 windows_at_least 2 || fail "the menu button did not open the menu"
xdotool key Down Down Right
wait_for 30 windows_at_least 3 || fail "the File menu did not open"
xdotool key Down Down Down Down Down Down Down Return
wait_for 60 test -s "$work/handed.tiff" || fail "Open Copy in Default Application handed no file over"
copy_middle="$(tiff_pixel "$work/handed.tiff" 320 240)"
photo_middle="$(png_check pixel "$photo" 320 240)"
[ "$copy_middle" != "$photo_middle" ] || fail "the copy handed over is the photo without the previewed look ($copy_middle)"
echo "walkthrough: Open Copy in Default Application handed over the previewed look"
wait_still || fail "the window never came to rest after Open Copy"
key ctrl+s
wait_for 60 not_edited || fail "Save after Open Copy left changes"

# 5. The Crop tab, the photo dragged to the right from its margin left of the frame (outside
# the frame a drag moves the photo under it), then Apply and Save: the file has the size
# the crop fields showed. The fields are read as a user copies them.
click $((middle - 34)) 25
wait_for 60 pixel_is_not $((width - 120)) 325 "$canvas_colour" || fail "the Crop tab did not show the crop panel"
wait_still || fail "the crop tool never came to rest"
photo_edge="$(screen_pixel 165 400)"
xdotool mousemove --window "$win" 175 400 mousedown 1
for x in 195 215 235 255 275 295; do
  xdotool mousemove --window "$win" "$x" 400
  sleep 0.05
done
xdotool mouseup 1
wait_still || fail "the crop tool never came to rest after the drag"
pixel_is_not 165 400 "$photo_edge" || fail "the drag did not move the photo"
field_width="$(copied_from_field $((width - 180)) 239)"
field_height="$(copied_from_field $((width - 63)) 239)"
case "$field_width$field_height" in
*[!0-9]* | "") fail "the crop fields read '$field_width' x '$field_height'" ;;
esac
click $((width - 120)) 325
wait_for 60 edited || fail "the crop's Apply did not change the photo"
wait_still || fail "the window never came to rest after the crop"
before="$(modified "$photo")"
key ctrl+s
wait_for 60 changed_since "$photo" "$before" || fail "Save after the crop did not write the photo"
[ "$(png_check size "$photo")" = "$field_width $field_height" ] ||
  fail "the crop fields showed ${field_width}x$field_height and the file is $(png_check size "$photo")"
echo "walkthrough: the crop after dragging the photo wrote the ${field_width}x$field_height its fields showed"
click $((middle - 104)) 25
wait_still || fail "the Effects tab never came to rest"

# 6. A photo dropped on the window, then the toolbar's Save (the top bar's third button):
# nothing was edited, so the file keeps its bytes.
dropped="$work/Dropped.png"
cp "$work/original.png" "$dropped"
dropped_sum="$(md5sum <"$dropped")"
drop_file "$dropped" "$win" "$middle" 400 || fail "the window did not take the dropped file"
wait_for 60 xdotool search --onlyvisible --name "Dropped.png" || fail "the dropped photo did not open"
wait_still || fail "the window never came to rest after the drop"
before="$(modified "$dropped")"
click 167 25
wait_for 3 changed_since "$dropped" "$before" || true
[ "$(md5sum <"$dropped")" = "$dropped_sum" ] || fail "the toolbar's Save rewrote the dropped photo, which had no changes"
echo "walkthrough: the toolbar's Save left the dropped photo's bytes as they were"
photo="$dropped"

# 7. The first look of the strip, then the parameter panel's Apply: the photo has changes.
open_first_look
click $panel_apply_x $panel_apply_y
wait_for 60 edited || fail "Apply did not change the photo"

# Quit as a user does: the keyboard shortcut in the focused window.
key ctrl+q
app_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
prompt_or_end() { windows_at_least 2 || app_ended; }
wait_for 30 prompt_or_end
app_ended && fail "the application ended without asking to save (status $(wait "$app_pid"; echo $?))"
windows="$(windows_shown)"
[ "$windows" -ge 2 ] || fail "no save prompt is shown ($windows window(s) on screen)"
if command -v import >/dev/null && [ -n "${LUMI_WALKTHROUGH_SHOT:-}" ]; then
  import -display "$DISPLAY" -window root "$LUMI_WALKTHROUGH_SHOT" 2>/dev/null
fi
echo "walkthrough: the save prompt is up and the application runs"
exit 0
