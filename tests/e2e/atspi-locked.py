#!/usr/bin/python3
"""Follows the controls a count switches off as a screen reader that keeps what it is told: it reads
their states once, before the count, and from then on changes them only by the program's events
(enabled, sensitive), so a change the program does not tell leaves them as they were. Prints
"listening" once it listens, then what it holds before the count, a second after "Zählen" was
switched off (the count still runs) and a second after the total was told, and ends:
  before|during|after Laufwerk=on|off Ordner=on|off Dateityp=on|off Zählen=on|off
("mixed" where enabled and sensitive differ), followed by " read: ..." in the same form where
the states read from the program at that moment differ from what it was told.
Exits 1 when no total came within TIMEOUT seconds.
Usage: atspi-locked.py TIMEOUT"""
import sys

import pyatspi
from gi.repository import GLib

timeout = float(sys.argv[1])


def find(acc, test):
    if test(acc):
        return acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        # The lists' entries hold no controls.
        if child is not None and child.getRole() != pyatspi.ROLE_LIST_ITEM:
            found = find(child, test)
            if found is not None:
                return found
    return None


desktop = pyatspi.Registry.getDesktop(0)
app = next((a for a in desktop if a is not None and a.name == "klangwaage"), None)
if app is None:
    sys.exit("the program is not on the accessibility bus")
controls = [
    ("Laufwerk", find(app, lambda a: a.getRole() == pyatspi.ROLE_COMBO_BOX
                      and a.description == "Laufwerk")),
    ("Ordner", find(app, lambda a: a.getRole() == pyatspi.ROLE_LIST and a.name == "Ordner")),
    ("Dateityp", find(app, lambda a: a.getRole() == pyatspi.ROLE_COMBO_BOX
                      and a.description == "Dateityp")),
    ("Zählen", find(app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                    and a.name == "Zählen")),
]
missing = [name for name, acc in controls if acc is None]
if missing:
    sys.exit("not on the bus: " + ", ".join(missing))
phase = {"now": "before", "total": False}
told = {}


def states_of(acc):
    states = acc.getState()
    return {"enabled": states.contains(pyatspi.STATE_ENABLED),
            "sensitive": states.contains(pyatspi.STATE_SENSITIVE)}


def switched(states):
    if states["enabled"] and states["sensitive"]:
        return "on"
    return "off" if not (states["enabled"] or states["sensitive"]) else "mixed"


def line(held):
    return " ".join("%s=%s" % (name, switched(held[name])) for name, _ in controls)


def read(when):
    held = line(told)
    now = line({name: states_of(acc) for name, acc in controls})
    print(when, held if now == held else held + " read: " + now, flush=True)


def later(when, then=None):
    def fire():
        read(when)
        if then:
            then()
        return False
    GLib.timeout_add(1000, fire)


def finish():
    phase["total"] = True
    pyatspi.Registry.stop()


def heard(event):
    try:
        source = event.source
        for name, acc in controls:
            if source.path == acc.path and event.type in ("object:state-changed:enabled",
                                                          "object:state-changed:sensitive"):
                told[name][event.type.rsplit(":", 1)[1]] = bool(event.detail1)
        if (phase["now"] == "before" and event.type.startswith("object:state-changed:sensitive")
                and not event.detail1 and source.getRole() == pyatspi.ROLE_PUSH_BUTTON
                and source.name == "Zählen"):
            phase["now"] = "during"
            later("during")
        elif (phase["now"] == "during" and event.type == "object:property-change:accessible-name"
              and source.name.startswith(" Gesamtspielzeit")):
            phase["now"] = "after"
            later("after", finish)
    except Exception:
        return


def listening():
    for name, acc in controls:
        told[name] = states_of(acc)
    read("before")
    print("listening", flush=True)
    return False


pyatspi.Registry.registerEventListener(heard, "object:state-changed",
                                       "object:property-change:accessible-name")
GLib.timeout_add(int(timeout * 1000), pyatspi.Registry.stop)
GLib.idle_add(listening)
pyatspi.Registry.start()
sys.exit(0 if phase["total"] else 1)
