#!/usr/bin/python3
"""A window to lie behind the form: backdrop.py RRGGBB.

A maximized GTK 3 window painted one colour, titled "backdrop", without GTK's
own title bar (a compositor may still draw one); it stays as it is until it is
ended.
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main(argv):
    if len(argv) != 2 or len(argv[1]) != 6:
        print("usage: backdrop.py RRGGBB", file=sys.stderr)
        return 2
    int(argv[1], 16)  # a ValueError for what is no colour
    # Painted by the theme's style (no drawing code: that would need cairo's bindings).
    css = Gtk.CssProvider()
    css.load_from_data(f"window {{ background: #{argv[1]}; }}".encode())
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
                                             Gtk.STYLE_PROVIDER_PRIORITY_USER)
    window = Gtk.Window(title="backdrop")
    window.set_decorated(False)
    window.connect("destroy", Gtk.main_quit)
    window.maximize()
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
