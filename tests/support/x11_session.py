"""What the Linux client's display-bound scripts share: running under Xvfb,
driving windows as a user and a window manager would, and the processes a
client started.
"""

import ctypes
import os
import subprocess
import sys


def run_under_xvfb_without_display(name, screen="1920x1080x24"):
    """Without a display, replaces this process by itself inside xvfb-run.
    The server never resets: it would when the last client leaves (between
    two clients a script starts one after the other), and a client that
    connects while it does is refused."""
    if os.environ.get("DISPLAY"):
        return
    print(f"{name}: no display, running inside xvfb-run", flush=True)
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", f"-screen 0 {screen} -noreset", sys.executable, *sys.argv])


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20).stdout.strip()


def _xlib():
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def _send_client_message(window, message_type, atoms, to_root=False, data_tail=()):
    """A 32-bit ClientMessage about `window` whose data are the named atoms
    (then data_tail): to the window itself, or to the root window with the
    Substructure masks, as EWMH asks of requests to the window manager."""
    x11 = _xlib()

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(display, message_type, 0)
    event.xclient.format = 32
    data = [item if isinstance(item, int) else x11.XInternAtom(display, item, 0) for item in atoms]
    for index, value in enumerate(data + list(data_tail)):
        event.xclient.l[index] = value
    if to_root:
        # SubstructureRedirectMask | SubstructureNotifyMask
        x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0, (1 << 20) | (1 << 19), ctypes.byref(event))
    else:
        x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


def close_window(window):
    """What the close button does: WM_DELETE_WINDOW in a WM_PROTOCOLS message."""
    _send_client_message(window, b"WM_PROTOCOLS", [b"WM_DELETE_WINDOW"])


def set_maximised(window, on):
    """What a window manager's maximise button asks for: _NET_WM_STATE,
    both axes, sent to the root window (EWMH); 1 in the last field: a
    normal application asks."""
    _send_client_message(window, b"_NET_WM_STATE",
                         [1 if on else 0, b"_NET_WM_STATE_MAXIMIZED_VERT", b"_NET_WM_STATE_MAXIMIZED_HORZ"],
                         to_root=True, data_tail=(1,))


def focus_root_window():
    """Moves the input focus away from every client window."""
    x11 = _xlib()
    display = x11.XOpenDisplay(None)
    x11.XSetInputFocus(display, x11.XDefaultRootWindow(display), 1, 0)  # RevertToPointerRoot, CurrentTime
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


def descendants(root_pid):
    """(pid, command name) of every live descendant of root_pid."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as comm:
                name = comm.read().strip()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append((int(entry), name))
    found, pending = [], [root_pid]
    while pending:
        for child, name in children.get(pending.pop(), []):
            found.append((child, name))
            pending.append(child)
    return found
