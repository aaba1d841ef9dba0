#!/usr/bin/python3
"""A stand-in for the panel's StatusNotifierWatcher on a private bus.

  status_notifier_watcher.py BUS_ADDRESS

Owns org.kde.StatusNotifierWatcher, prints "ready" once it does, then one
JSON line per item registered: {"registered": SERVICE, "title": ...,
"menu": [labels]}, the item's Title and its menu as a host reads them.
Lines on standard input act as the panel would on the last item:
"activate" calls its Activate (a click on the icon), "menu LABEL" sends
the menu item of that label a "clicked" event. Each prints {"done": LINE}
or {"error": ...}.
"""

import json
import sys
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""
NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def emit(line):
    print(json.dumps(line), flush=True)


def main():
    bus = Gio.DBusConnection.new_for_address_sync(
        sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    items = []

    def call(service, path, interface, method, args, signature):
        return bus.call_sync(service, path, interface, method, GLib.Variant(signature, args) if signature else None,
                             None, Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def get(service, path, interface, name):
        return call(service, path, "org.freedesktop.DBus.Properties", "Get", (interface, name), "(ss)")[0]

    def menu_items(service):
        path = get(service, "/StatusNotifierItem", ITEM, "Menu")
        _, layout = call(service, path, MENU, "GetLayout", (0, -1, []), "(iias)")
        return path, [(child[0], child[1].get("label")) for child in layout[2]]

    def describe(service):
        try:
            _, entries = menu_items(service)
            emit({"registered": service, "title": get(service, "/StatusNotifierItem", ITEM, "Title"),
                  "menu": [label for _, label in entries]})
        except GLib.Error as error:
            emit({"registered": service, "error": error.message})
        return False

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            items.append(service)
            invocation.return_value(None)
            # Read back once the item's answer can be served.
            GLib.idle_add(describe, service)
        else:
            invocation.return_value(None)

    def on_property(connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    bus.register_object(PATH, node.interfaces[0], on_call, on_property, None)
    loop = GLib.MainLoop()

    def act(line):
        try:
            service = items[-1]
            if line == "activate":
                call(service, "/StatusNotifierItem", ITEM, "Activate", (0, 0), "(ii)")
            elif line.startswith("menu "):
                path, entries = menu_items(service)
                ids = [identifier for identifier, label in entries if label == line[5:]]
                call(service, path, MENU, "Event", (ids[0], "clicked", GLib.Variant("s", ""), 0), "(isvu)")
            emit({"done": line})
        except (GLib.Error, IndexError) as error:
            emit({"error": str(error), "line": line})
        return False

    def read_commands():
        for line in sys.stdin:
            GLib.idle_add(act, line.strip())
        GLib.idle_add(loop.quit)

    def on_acquired(*_):
        emit("ready")
        threading.Thread(target=read_commands, daemon=True).start()

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, on_acquired, None)
    loop.run()


if __name__ == "__main__":
    main()
