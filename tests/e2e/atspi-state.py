#!/usr/bin/python3
"""Prints what a screen reader learns of the window over AT-SPI, one fact a line:
  drive <text of the drive box>
  folders <name>|<name>|...      the folder list's entries in order
  current <name>                 the folder list's current folder
  folder-list <x> <y> <w> <h>    where the folder list is on the screen
  drive-entries <text>|<text>|...
  drive-list shown|hidden        whether the drive box's list is open
  drive-highlight <text>         the entry marked in the drive box's list
  panel <name>                   the status panel's text
  panel-description <line>|<line>|...
  files <name>|<name>|...        the file list's entries in order
  count-button on|off            whether "Zählen" can be pressed
  box <text>                     the text of the error box, when one is shown
  buttons <name>|<name>|...      every button's name, sorted
Exits 1 when the program is not (yet) on the accessibility bus."""
import sys

import pyatspi


def find(acc, test):
    if test(acc):
        return acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            found = find(child, test)
            if found is not None:
                return found
    return None


def collect(acc, test, found):
    if test(acc):
        found.append(acc)
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            collect(child, test, found)


def items(acc):
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    app = next((a for a in desktop if a is not None and a.name == "klangwaage"), None)
    if app is None:
        return 1
    drive = find(app, lambda a: a.getRole() == pyatspi.ROLE_COMBO_BOX
                 and a.description == "Laufwerk")
    folders = find(app, lambda a: a.getRole() == pyatspi.ROLE_LIST and a.name == "Ordner")
    if drive is None or folders is None:
        return 1
    entries = items(folders)
    print("drive", drive.name)
    print("folders", "|".join(e.name for e in entries))
    current = [e.name for e in entries if e.description == "aktueller Ordner"]
    print("current", current[0] if current else "")
    box = folders.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    print("folder-list", box.x, box.y, box.width, box.height)
    popup = find(drive, lambda a: a.getRole() == pyatspi.ROLE_LIST)
    print("drive-entries", "|".join(e.name for e in items(popup)) if popup else "")
    if popup is not None:
        shown = popup.getState().contains(pyatspi.STATE_SHOWING)
        print("drive-list", "shown" if shown else "hidden")
        marked = [e.name for e in items(popup) if e.getState().contains(pyatspi.STATE_SELECTED)]
        print("drive-highlight", marked[0] if marked else "")
    # The window's other label is the promotional text.
    panel = find(app, lambda a: a.getRole() == pyatspi.ROLE_LABEL
                 and not a.name.startswith("Besuchen"))
    print("panel", panel.name if panel else "")
    print("panel-description", panel.description.replace("\n", "|") if panel else "")
    files = find(app, lambda a: a.getRole() == pyatspi.ROLE_LIST and a.name == "Dateien")
    print("files", "|".join(e.name for e in items(files)) if files else "")
    count = find(app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Zählen")
    if count is not None:
        print("count-button", "on" if count.getState().contains(pyatspi.STATE_SENSITIVE) else "off")
    buttons = []
    collect(app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON, buttons)
    print("buttons", "|".join(sorted(b.name for b in buttons)))
    box = find(app, lambda a: a.getRole() == pyatspi.ROLE_ALERT)
    if box is not None:
        label = find(box, lambda a: a.getRole() == pyatspi.ROLE_LABEL and a.name)
        print("box", label.name if label else "")
    return 0


sys.exit(main())
