#!/bin/bash
# The real program crossing into another volume, as a user meets it on a Linux desktop: a tmpfs
# mounted in a private mount namespace (unshare -m, so the machine's own table is untouched) in
# the folder the program starts in. What the window shows is read the way a screen reader reads
# it, over AT-SPI; the program's current directory shows the folder it is in.
# Usage: mounts.sh PROGRAM
# Exits 77 (skipped) where no private mount namespace can be made.
set -euo pipefail

program=$(realpath "$1")

# First a private mount namespace, then a session bus of its own for the accessibility bus.
case ${KLW_MOUNTS_STAGE:-} in
"")
    if [ "$(id -u)" -ne 0 ] || ! unshare -m --propagation private true 2>/dev/null; then
        echo "SKIP: needs root for a private mount namespace"
        exit 77
    fi
    KLW_MOUNTS_STAGE=namespace exec unshare -m --propagation private bash "$0" "$@"
    ;;
namespace) KLW_MOUNTS_STAGE=bus exec dbus-run-session -- bash "$0" "$@" ;;
esac

work=$(mktemp -d /tmp/klw-mounts.XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; umount "$work/Musik" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/Musik"
mount -t tmpfs -o size=1m klw-test "$work/Musik"
mkdir "$work/Musik/Alben"
: >"$work/Musik/Alben/Lied.mp3"
mount_text="$work/Musik []"

. "$(dirname "$0")/desktop.sh"
start_desktop

cd "$work"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >"$work/program.log" 2>&1 &
pid=$!

# The folder list's entry in the row, double-clicked with the left button.
double_click_row() { # double_click_row ROW
    local x y w h
    read -r x y w h <<<"$(field folder-list)"
    xdotool mousemove --sync $((x + 40)) $((y + 1 + 16 * $1 + 8)) click --repeat 2 --delay 80 1
}
# Picks the drive box's entry with the keyboard: Shift+Tab from the folder list, Alt+Down to
# open the box's list, the arrow keys to the entry, Enter, and Tab back. The namespace starts
# with a copy of the machine's mount table, so other programs' volumes may stand between the
# test's own, some slow or not answering; stepping through the closed box would pick each of
# them on the way and wait on it, so the arrow keys only mark the entry in the open list.
pick_drive() { # pick_drive TEXT
    local entries index=-1 marked=-1 i=0 entry highlight key=Down
    IFS='|' read -r -a entries <<<"$(field drive-entries)"
    for entry in "${entries[@]}"; do
        [ "$entry" = "$1" ] && index=$i
        i=$((i + 1))
    done
    [ $index -ge 0 ] || fail "no drive '$1' among: ${entries[*]}"
    # The pointer away from where the list opens, so that it marks nothing there.
    xdotool mousemove --sync 1023 767
    xdotool key --delay 100 shift+Tab alt+Down
    expect drive-list shown "picking $1"
    highlight=$(field drive-highlight)
    i=0
    for entry in "${entries[@]}"; do
        [ "$entry" = "$highlight" ] && marked=$i
        i=$((i + 1))
    done
    [ $marked -ge 0 ] || fail "picking $1: no entry marked in the drive box's list"
    [ $marked -gt $index ] && key=Up
    for ((i = marked; i != index; i += (index > marked ? 1 : -1))); do xdotool key "$key"; done
    expect drive-highlight "$1" "picking $1"
    xdotool key --delay 100 Return
    expect drive-list hidden "picking $1"
    xdotool key --delay 100 Tab
}

IFS=/ read -r -a parts <<<"${work#/}"
chain=$(IFS='|'; echo "/|${parts[*]}")
expect folders "$chain|Musik" "start"
expect drive "/ []" "start"

# Into the mount point from its parent by double-click: the chain still runs from /, and the
# drive box names the mount.
double_click_row $(( ${#parts[@]} + 1 ))
expect folders "$chain|Musik|Alben" "double-click on the mount point"
expect current "Musik" "double-click on the mount point"
expect drive "$mount_text" "double-click on the mount point"
expect_cwd "$work/Musik" "double-click on the mount point"
double_click_row $(( ${#parts[@]} + 2 ))
expect current "Alben" "into a folder on the mount"
expect drive "$mount_text" "into a folder on the mount"

# The first volume goes back to the last folder shown on it, the mount to its own.
pick_drive "/ []"
expect current "${parts[-1]}" "first volume picked"
expect drive "/ []" "first volume picked"
expect_cwd "$work" "first volume picked"
pick_drive "$mount_text"
expect current "Alben" "mount picked again"
expect_cwd "$work/Musik/Alben" "mount picked again"

# Going up out of the mount: the drive box follows.
double_click_row ${#parts[@]}
expect current "${parts[-1]}" "double-click on the mount point's parent"
expect drive "/ []" "double-click on the mount point's parent"
expect_cwd "$work" "double-click on the mount point's parent"

kill "$pid"
wait "$pid" 2>/dev/null || true
echo "passed"
