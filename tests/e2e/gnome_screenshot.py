#!/usr/bin/python3
"""Saves a screenshot of a running GNOME Shell: gnome_screenshot.py FILE [X Y W H].

The shell's screenshot interface answers only callers that own one of a few
names; this one owns org.gnome.Screenshot, as GNOME's own screenshot tool does.
"""
import sys

from gi.repository import Gio, GLib


def main(argv):
    if len(argv) not in (2, 6):
        print("usage: gnome_screenshot.py FILE [X Y W H]", file=sys.stderr)
        return 2
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", ("org.gnome.Screenshot", 4)),
                          GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    if owned not in (1, 4):  # primary owner, or already owner
        print("could not own org.gnome.Screenshot", file=sys.stderr)
        return 1
    if len(argv) == 6:
        x, y, w, h = (int(v) for v in argv[2:])
        method, args = "ScreenshotArea", GLib.Variant("(iiiibs)", (x, y, w, h, False, argv[1]))
    else:
        method, args = "Screenshot", GLib.Variant("(bbs)", (False, False, argv[1]))
    try:
        ok, _ = bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                              "org.gnome.Shell.Screenshot", method, args, GLib.VariantType("(bs)"),
                              Gio.DBusCallFlags.NONE, 10000, None).unpack()
    except GLib.Error as e:
        print(f"{method}: {e.message}", file=sys.stderr)
        return 1
    if not ok:
        print(f"{method} failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
