#!/usr/bin/python3
"""A window at (1300, 100) offering one file URI for drag and drop.

  drag_source.py URI
Prints "ready" once shown and "data-get" when a drop target asks for the data.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    window = Gtk.Window(title="drag-source")
    window.move(1300, 100)
    window.set_default_size(200, 200)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag me"))
    window.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                        Gdk.DragAction.COPY)

    def data_get(widget, context, data, info, time):
        data.set_uris([sys.argv[1]])
        print("data-get", flush=True)

    box.connect("drag-data-get", data_get)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    window.connect("map-event", lambda *args: print("ready", flush=True))
    Gtk.main()


if __name__ == "__main__":
    main()
