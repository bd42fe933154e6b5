#!/usr/bin/python3
"""Lists the windows a running GNOME Shell manages: gnome_windows.py

One line per window: its client type (wayland or x11), the width and height of
its frame (a title bar mutter drew would be part of it) and its title.

The shell's introspection interface answers only callers that own one of a few
names (or a shell in unsafe mode); this one owns the GNOME portal's, as that
portal does.
"""
import sys
import time

from gi.repository import Gio, GLib

CLIENT_TYPES = {0: "wayland", 1: "x11"}  # MetaWindowClientType


def main(argv):
    if len(argv) != 1:
        print("usage: gnome_windows.py", file=sys.stderr)
        return 2
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName",
                          GLib.Variant("(su)", ("org.freedesktop.impl.portal.desktop.gnome", 4)),
                          GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    if owned not in (1, 4):  # primary owner, or already owner
        print("could not own org.freedesktop.impl.portal.desktop.gnome", file=sys.stderr)
        return 1
    # The shell learns the name's new owner from a signal: a call that comes first is refused.
    for attempt in range(20):
        try:
            windows = bus.call_sync("org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect",
                                    "org.gnome.Shell.Introspect", "GetWindows", None,
                                    GLib.VariantType("(a{ta{sv}})"), Gio.DBusCallFlags.NONE, 10000,
                                    None).unpack()[0]
            break
        except GLib.Error as e:
            if attempt == 19 or "is not allowed" not in e.message:
                print(f"GetWindows: {e.message}", file=sys.stderr)
                return 1
            time.sleep(0.1)
    for props in windows.values():
        kind = CLIENT_TYPES.get(props.get("client-type"), "unknown")
        print(kind, props.get("width"), props.get("height"), props.get("title", ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
