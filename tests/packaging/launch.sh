#!/bin/bash
# Starts the installed program the way a desktop's menu does, through its desktop entry, from
# the home folder, and checks that it runs from the staged tree with the home folder as its
# current folder; then as "Open with" on a folder does, in that folder.
# Usage: launch.sh BUILD_DIR APP_ID
set -euo pipefail

build=$1
id=$2
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" ||
    { cat "$work/install.log" >&2; exit 1; }
program=$root/usr/bin/klangwaage

export HOME=$work/home XDG_DATA_DIRS=$root/usr/share PATH=$root/usr/bin:$PATH
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
mkdir -p "$HOME/Musik und Hörspiele"
cd "$HOME"

# launch EXPECTED-FOLDER [FILE]: starts the entry as the menu does, or as "Open with" on the file
# in a file manager, checks the folder the program runs in, and ends it.
launch() {
    local folder=$1
    shift
    pid=
    gio launch "$root/usr/share/applications/$id.desktop" "$@" || fail "gio launch $*"
    # gio does not tell the child's id; the staged executable is ours alone.
    for _ in $(seq 100); do
        for proc in /proc/[0-9]*; do
            [ "$(readlink "$proc/exe" 2>/dev/null)" = "$program" ] && { pid=${proc#/proc/}; break 2; }
        done
        sleep 0.1
    done
    [ -n "$pid" ] || fail "the menu entry did not start $program"
    for _ in $(seq 100); do
        [ "$(readlink "/proc/$pid/cwd")" = "$folder" ] && break
        sleep 0.1
    done
    cwd=$(readlink "/proc/$pid/cwd")
    [ "$cwd" = "$folder" ] || fail "started in $cwd, not in $folder"
    echo "started $program from the menu entry${1:+ with $1} in $cwd"
    kill "$pid"
    # Until it has ended; whoever it was left to may not reap it at once.
    while [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program" ]; do sleep 0.1; done
}
launch "$HOME"
launch "$HOME/Musik und Hörspiele" "$HOME/Musik und Hörspiele"
