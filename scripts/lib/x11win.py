#!/usr/bin/python3
"""Small X11 helpers for driving the demo window from outside.

Used by scripts/lib/demo-run.sh and by the end-to-end tests: find the demo's window, ask it to
close the way a window manager would (a WM_DELETE_WINDOW client message, so the program
leaves its frame loop and exits normally), grab its pixels and write them as PNG, and
park the pointer. Needs only the standard library and python3-xlib.

Command line:
  x11win.py wait-window [--timeout S] [--size WxH]   prints the window id once it is mapped
  x11win.py wait-picture WINDOW [--timeout S]         waits until the window shows a picture
  x11win.py close WINDOW                              sends the close request
  x11win.py screenshot WINDOW FILE.png                writes the window's pixels
  x11win.py pointer X Y                               moves the pointer (root coordinates)
The display is taken from $DISPLAY.
"""

import argparse
import os
import struct
import sys
import time
import zlib

from Xlib import X, display as xdisplay, error as xerror
from Xlib.protocol import event as xevent

DEMO_SIZE = (800, 600)


def open_display(name=None):
    return xdisplay.Display(name or os.environ.get("DISPLAY"))


def viewable_toplevels(dpy):
    root = dpy.screen().root
    for win in root.query_tree().children:
        try:
            if win.get_attributes().map_state != X.IsViewable:
                continue
            geom = win.get_geometry()
        except xerror.XError:
            continue  # the window went away while we looked at it
        yield win, geom


def find_window(dpy, size=DEMO_SIZE):
    """The first mapped top-level window of the given size, or None."""
    for win, geom in viewable_toplevels(dpy):
        if (geom.width, geom.height) == tuple(size):
            return win
    return None


def wait_for_window(dpy, timeout, size=DEMO_SIZE, alive=None):
    """Polls until a window of `size` is mapped. `alive` (optional) is a callable that
    returns False once the program has died, so a crash is reported at once."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        win = find_window(dpy, size)
        if win is not None:
            return win
        if alive is not None and not alive():
            return None
        time.sleep(0.2)
    return None


def request_close(dpy, win):
    """Asks the client to close its window, as a window manager's close button does."""
    wm_protocols = dpy.intern_atom("WM_PROTOCOLS")
    wm_delete = dpy.intern_atom("WM_DELETE_WINDOW")
    msg = xevent.ClientMessage(window=win, client_type=wm_protocols,
                               data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
    win.send_event(msg, event_mask=X.NoEventMask)
    dpy.sync()


def supports_delete_window(dpy, win):
    protocols = win.get_wm_protocols() or []
    return dpy.intern_atom("WM_DELETE_WINDOW") in protocols


def grab(dpy, win):
    """Returns (width, height, rgb bytes) of the window's current contents, top row first."""
    geom = win.get_geometry()
    w, h = geom.width, geom.height
    img = win.get_image(0, 0, w, h, X.ZPixmap, 0xFFFFFFFF)
    data = img.data
    if isinstance(data, str):
        data = data.encode("latin-1")
    bpp = len(data) // (w * h)
    if bpp != 4:
        raise RuntimeError("unexpected image format: %d bytes per pixel" % bpp)
    # 24-bit TrueColor on a little-endian server: bytes B, G, R, pad.
    rgb = bytearray(w * h * 3)
    rgb[0::3] = data[2::4]
    rgb[1::3] = data[1::4]
    rgb[2::3] = data[0::4]
    return w, h, bytes(rgb)


def is_blank(rgb):
    """True while the pixels are one flat colour: nothing has been presented yet."""
    first = rgb[0:3]
    step = 3 * 97  # a sparse sample is enough to see any picture
    return all(rgb[i:i + 3] == first for i in range(0, len(rgb) - 2, step))


def wait_for_picture(dpy, win, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not is_blank(grab(dpy, win)[2]):
            return True
        time.sleep(0.5)
    return False


def write_png(path, w, h, rgb):
    def chunk(tag, payload):
        body = tag + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))

    stride = w * 3
    raw = b"".join(b"\x00" + rgb[y * stride:(y + 1) * stride] for y in range(h))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def move_pointer(dpy, x, y):
    dpy.screen().root.warp_pointer(x, y)
    dpy.sync()


def _window_arg(dpy, text):
    return dpy.create_resource_object("window", int(text, 0))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("wait-window")
    p.add_argument("--timeout", type=float, default=60)
    p.add_argument("--size", default="%dx%d" % DEMO_SIZE)
    p = sub.add_parser("wait-picture")
    p.add_argument("window")
    p.add_argument("--timeout", type=float, default=120)
    p = sub.add_parser("close")
    p.add_argument("window")
    p = sub.add_parser("screenshot")
    p.add_argument("window")
    p.add_argument("file")
    p = sub.add_parser("pointer")
    p.add_argument("x", type=int)
    p.add_argument("y", type=int)
    args = parser.parse_args(argv)

    dpy = open_display()
    if args.cmd == "wait-window":
        size = tuple(int(v) for v in args.size.lower().split("x"))
        win = wait_for_window(dpy, args.timeout, size)
        if win is None:
            print("no %s window appeared within %g s" % (args.size, args.timeout), file=sys.stderr)
            return 1
        print("0x%x" % win.id)
    elif args.cmd == "wait-picture":
        if not wait_for_picture(dpy, _window_arg(dpy, args.window), args.timeout):
            print("the window stayed blank for %g s" % args.timeout, file=sys.stderr)
            return 1
    elif args.cmd == "close":
        request_close(dpy, _window_arg(dpy, args.window))
    elif args.cmd == "screenshot":
        write_png(args.file, *grab(dpy, _window_arg(dpy, args.window)))
    elif args.cmd == "pointer":
        move_pointer(dpy, args.x, args.y)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
