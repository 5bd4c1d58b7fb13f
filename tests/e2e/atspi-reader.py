#!/usr/bin/python3
"""Leaves a large folder twice as a screen reader user would and prints what each leaving cost:
first after every entry of the file list has been read over the bus (name, description, states,
place in the list), then, the folder read anew, with none of its entries read. Like a screen
reader it answers each event from the program by calling back into the event's source (name,
role, states, parent, index in parent), calls the program serves on the window's thread; work
the program did per entry read would show as events. Leaving is Down and Return in the folder
list, which must have the focus on the folder's own entry with a subfolder below it; coming back
is Up and Return. One line per leaving:
  leave <entries read> <events> <seconds until the file list was empty>
Usage: atspi-reader.py"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

work = {"events": 0, "last": time.monotonic()}


def answer(event):
    try:
        if event.host_application.name != "klangwaage":
            return
    except Exception:
        return
    work["events"] += 1
    work["last"] = time.monotonic()
    source = event.source
    for ask in (lambda: source.name, source.getRole, source.getState, lambda: source.parent,
                source.getIndexInParent):
        try:
            ask()
        except Exception:
            pass


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(test, what, timeout=60):
    end = time.monotonic() + timeout
    while not test():
        if time.monotonic() > end:
            sys.exit("no %s within %d s" % (what, timeout))
        pump()
        time.sleep(0.01)


def settle():
    """Until a second passes without an event from the program."""
    wait_for(lambda: time.monotonic() - work["last"] > 1, "quiet second")


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    app = next((a for a in desktop if a is not None and a.name == "klangwaage"), None)
    files = app and pyatspi.findDescendant(
        app, lambda a: a.getRole() == pyatspi.ROLE_LIST and a.name == "Dateien")
    if files is None:
        sys.exit("no file list on the bus")
    entries = files.childCount
    pyatspi.Registry.registerEventListener(answer, "object", "focus", "window")
    for read in (entries, 0):
        for i in range(read):
            entry = files.getChildAtIndex(i)
            entry.name, entry.description, entry.getState(), entry.getIndexInParent()
        settle()
        work["events"] = 0
        start = time.monotonic()
        subprocess.run(["xdotool", "key", "Down", "Return"], check=True)
        wait_for(lambda: files.childCount == 0, "empty file list")
        seconds = time.monotonic() - start
        settle()
        print("leave %d %d %.3f" % (read, work["events"], seconds), flush=True)
        subprocess.run(["xdotool", "key", "Up", "Return"], check=True)
        wait_for(lambda: files.childCount == entries, "file list read again")
    return 0


sys.exit(main())
