#!/usr/bin/python3
"""A screen reader's share of the bus, for the benchmark: registers for the events a screen reader
takes and answers each one from the program as a screen reader does, by calling back into the
event's source (name, role, states, parent, index in parent). Those calls are served on the
program's window thread, so the program's work for a screen reader shows in its own time.
Prints "listening" once registered, then "mark <events>" for every accessible-name change of a
window, the marker the benchmark sends after each count: the events before it have all been
answered by then. Ends when stdin closes, so that it does not outlive the benchmark.
Usage: atspi-listener.py"""
import sys

import pyatspi
from gi.repository import GLib

# What a screen reader registers for to follow the focus, the texts and the lists.
EVENTS = ("focus", "window", "object:state-changed", "object:property-change",
          "object:text-changed", "object:text-caret-moved", "object:children-changed",
          "object:selection-changed", "object:active-descendant-changed", "object:value-changed")

heard = {"events": 0}


def answer(event):
    # Every event: on the benchmark's desktop of its own only the window speaks.
    heard["events"] += 1
    source = event.source
    answers = []
    for ask in (lambda: source.name, source.getRole, source.getState, lambda: source.parent,
                source.getIndexInParent):
        try:
            answers.append(ask())
        except Exception:
            answers.append(None)
    parent = answers[3]
    if (event.type == "object:property-change:accessible-name" and parent is not None
            and parent.getRole() == pyatspi.ROLE_APPLICATION):
        print("mark", heard["events"], flush=True)


def stdin_closed(*_):
    pyatspi.Registry.stop()
    return False


pyatspi.Registry.registerEventListener(answer, *EVENTS)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_ERR | GLib.IO_IN, stdin_closed)
GLib.idle_add(lambda: print("listening", flush=True) and False)
pyatspi.Registry.start()
