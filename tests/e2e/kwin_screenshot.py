#!/usr/bin/python3
"""Saves a screenshot of a running KWin as a PNG: kwin_screenshot.py FILE X Y W H [native].

X Y W H are in the layout's units; with "native" the picture has the outputs'
own pixels (W x H times their scale), else one pixel per unit.

KWin's ScreenShot2 interface writes the raw pixels into a pipe the caller
passes, and answers their layout. It answers only callers its desktop entries
grant the interface to, unless KWin runs with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1
(as the tests start it).
"""
import os
import struct
import sys
import zlib

from gi.repository import Gio, GLib

# QImage::Format values whose bytes are B G R A (or B G R x) on a little-endian machine.
BGRA_FORMATS = {4, 5, 6}  # RGB32, ARGB32, ARGB32_Premultiplied


def png(width, height, rows):
    """A PNG of RGB rows (bytes of 3 * width each)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) not in (6, 7) or (len(argv) == 7 and argv[6] != "native"):
        print("usage: kwin_screenshot.py FILE X Y W H [native]", file=sys.stderr)
        return 2
    x, y, w, h = (int(v) for v in argv[2:6])
    options = {"native-resolution": GLib.Variant("b", True)} if len(argv) == 7 else {}
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    read_end, write_end = os.pipe()
    fds = Gio.UnixFDList.new()
    fds.append(write_end)
    os.close(write_end)  # the list holds its own copy, which goes with it
    try:
        reply, _ = bus.call_with_unix_fd_list_sync(
            "org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea",
            GLib.Variant("(iiuua{sv}h)", (x, y, w, h, options, 0)), GLib.VariantType("(a{sv})"),
            Gio.DBusCallFlags.NONE, 10000, fds, None)
    except GLib.Error as e:
        print(f"CaptureArea: {e.message}", file=sys.stderr)
        return 1
    info = reply.unpack()[0]
    width, height, stride, fmt = info.get("width"), info.get("height"), info.get("stride"), info.get("format")
    if info.get("type") != "raw" or fmt not in BGRA_FORMATS or not width or not height:
        print(f"CaptureArea answered {info}", file=sys.stderr)
        return 1
    # As many bytes as the answer says: our copy of the pipe's write end may live
    # on in the call's message, so the end of the data is no end of file.
    data = bytearray()
    with os.fdopen(read_end, "rb", buffering=0) as f:
        while len(data) < stride * height:
            part = f.read(stride * height - len(data))
            if not part:
                break
            data += part
    if len(data) < stride * height:
        print(f"CaptureArea wrote {len(data)} bytes for {info}", file=sys.stderr)
        return 1
    rows = []
    for r in range(height):
        bgra = data[r * stride:r * stride + 4 * width]
        rgb = bytearray(3 * width)
        rgb[0::3], rgb[1::3], rgb[2::3] = bgra[2::4], bgra[1::4], bgra[0::4]
        rows.append(bytes(rgb))
    with open(argv[1], "wb") as out:
        out.write(png(width, height, rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
