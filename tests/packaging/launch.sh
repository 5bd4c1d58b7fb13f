#!/bin/bash
# Starts the installed program the way a desktop's menu does, through its desktop entry, from
# the home folder, and checks that it runs from the staged tree with the home folder as its
# current folder.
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
cd "$HOME"
gio launch "$root/usr/share/applications/$id.desktop" || fail "gio launch"

# gio does not tell the child's id; the staged executable is ours alone.
for _ in $(seq 100); do
    for proc in /proc/[0-9]*; do
        [ "$(readlink "$proc/exe" 2>/dev/null)" = "$program" ] && { pid=${proc#/proc/}; break 2; }
    done
    sleep 0.1
done
[ -n "$pid" ] || fail "the menu entry did not start $program"
cwd=$(readlink "/proc/$pid/cwd")
[ "$cwd" = "$HOME" ] || fail "started in $cwd, not in the home folder $HOME"
echo "started $program from the menu entry in $cwd"
