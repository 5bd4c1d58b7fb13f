#!/usr/bin/python3
"""Prints, one a line, the seconds since it started listening and the status panel's name, each
time assistive technology is told that the panel's name changed, as a screen reader hears of it;
"listening" first, once it listens. Ends after the total ("Gesamtspielzeit"); exits 1 when none
came within TIMEOUT seconds.
Usage: atspi-events.py TIMEOUT"""
import sys
import time

import pyatspi
from gi.repository import GLib

timeout = float(sys.argv[1])
start = time.monotonic()
result = {"total": False}


def told(event):
    try:
        app = event.host_application
        if app is None or app.name != "klangwaage" or event.source.getRole() != pyatspi.ROLE_LABEL:
            return
        name = event.source.name
    except Exception:
        return
    if not name.startswith((" Einlesen", " Gesamtspielzeit")):
        return
    print("%.3f %s" % (time.monotonic() - start, name), flush=True)
    if name.startswith(" Gesamtspielzeit"):
        result["total"] = True
        pyatspi.Registry.stop()


pyatspi.Registry.registerEventListener(told, "object:property-change:accessible-name")
GLib.timeout_add(int(timeout * 1000), pyatspi.Registry.stop)
GLib.idle_add(lambda: print("listening", flush=True) and False)
pyatspi.Registry.start()
sys.exit(0 if result["total"] else 1)
