#!/bin/bash
# Where the real program starts, as a user meets it: `klangwaage FOLDER` lists that folder and
# runs in it, as "Open with" in a file manager starts it; a file stands for its folder; a start
# folder that has been deleted (the shell was still in it) gives way to its nearest parent,
# with the drive box, the folder list and the file list filled. What the window shows is read
# the way a screen reader reads it, over AT-SPI.
# Usage: startup.sh PROGRAM
set -euo pipefail

program=$(realpath "$1")

# A session bus of its own for the accessibility bus.
if [ -z "${KLW_STARTUP_BUS:-}" ]; then
    KLW_STARTUP_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d /tmp/klw-startup.XXXXXX)
pid=
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; [ ! -s "$work/program.log" ] || cat "$work/program.log" >&2; exit 1; }

. "$(dirname "$0")/desktop.sh"
start_desktop

mkdir -p "$work/Musik/Alben" "$work/Musik/Weg"
: >"$work/Musik/Lied eins.mp3"
: >"$work/Musik/Lied zwei.wav"
IFS=/ read -r -a parts <<<"${work#/}"
chain=$(IFS='|'; echo "/|${parts[*]}")

# The drive box shows one of its entries.
expect_drive() { # expect_drive WHAT
    local drive entries
    for _ in $(seq 100); do
        drive=$(field drive)
        entries=$(field drive-entries)
        [ -n "$drive" ] && grep -qxF "$drive" <<<"${entries//|/$'\n'}" &&
            { echo "$1: drive = $drive"; return; }
        sleep 0.1
    done
    fail "$1: the drive box shows '$drive' of '$entries'"
}
# start FOLDER [ARGUMENT]: the program, started in the folder.
start() {
    (cd "$1" && exec env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" "${@:2}") \
        >"$work/program.log" 2>&1 &
    pid=$!
}
stop() {
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}
# The Musik folder, shown in full.
expect_musik() { # expect_musik WHAT
    expect folders "$chain|Musik|Alben|Weg" "$1"
    expect current "Musik" "$1"
    expect files "Lied eins.mp3|Lied zwei.wav" "$1"
    expect_drive "$1"
    expect_cwd "$work/Musik" "$1"
}

start / "$work/Musik"
expect_musik "klangwaage FOLDER, started in /"
stop

start / "$work/Musik/Lied zwei.wav"
expect_musik "klangwaage FILE"
stop

# The shell is still in the folder when it is deleted.
(cd "$work/Musik/Weg" && rmdir "$work/Musik/Weg" &&
    exec env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program") >"$work/program.log" 2>&1 &
pid=$!
expect folders "$chain|Musik|Alben" "started in a deleted folder"
expect current "Musik" "started in a deleted folder"
expect files "Lied eins.mp3|Lied zwei.wav" "started in a deleted folder"
expect_drive "started in a deleted folder"
expect_cwd "$work/Musik" "started in a deleted folder"
# No error box, which would be titled after the program alone.
! xdotool search --onlyvisible --name '^Klangwaage$' >/dev/null 2>&1 || fail "an error box is shown"
stop
echo "passed"
