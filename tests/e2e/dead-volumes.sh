#!/bin/bash
# The real program started beside a volume that has stopped answering, a FUSE file system whose
# root never answers (tests/hostile/hanging-fuse), in a private mount namespace (unshare -m, so
# the machine's own table is untouched):
#   another mount names a folder on it as its source, as bindfs or gocryptfs do: the window
#   appears at once, with that mount in the drive box;
#   the start folder is on it: the window appears first, with empty lists as after a failed
#   reading, then the error box over it, once the folder has had its time.
# Usage: dead-volumes.sh PROGRAM HANGING_FUSE
# Exits 77 (skipped) where no private mount namespace or no FUSE mount can be made.
set -euo pipefail

program=$(realpath "$1")
hanging_fuse=$(realpath "$2")

case ${KLW_DEAD_STAGE:-} in
"")
    if [ "$(id -u)" -ne 0 ] || ! unshare -m --propagation private true 2>/dev/null ||
        [ ! -c /dev/fuse ]; then
        echo "SKIP: needs root for a private mount namespace, and /dev/fuse"
        exit 77
    fi
    KLW_DEAD_STAGE=namespace exec unshare -m --propagation private bash "$0" "$@"
    ;;
namespace) KLW_DEAD_STAGE=bus exec dbus-run-session -- bash "$0" "$@" ;;
esac

work=$(mktemp -d /tmp/klw-dead.XXXXXX)
pid=
# The file system lets every waiting look go as it ends.
trap 'kill $(jobs -p) 2>/dev/null || true; wait; umount "$work/Tresor" 2>/dev/null || true
    rm -rf "$work" 2>/dev/null || true' EXIT
fail() { echo "FAIL: $*" >&2; [ ! -s "$work/program.log" ] || cat "$work/program.log" >&2; exit 1; }
# Seconds since the epoch, to the millisecond.
now() { date +%s.%3N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

. "$(dirname "$0")/desktop.sh"
start_desktop

# The first visible window titled so, waited for at most the seconds given.
window_named() { # window_named TITLE-PATTERN SECONDS
    local id
    for _ in $(seq $(($2 * 10))); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
        [ -n "$id" ] && { echo "$id"; return; }
        sleep 0.1
    done
    return 1
}
start() { # start FOLDER
    started=$(now)
    (cd "$1" && QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec "$program") >"$work/program.log" 2>&1 &
    pid=$!
}
# The program in a folder on the volume, as a shell that is in it already starts it: the shell
# changes into the folder while the volume still answers and starts the program once told to
# go, by its path alone (looking for a command would look at the folder too).
mkfifo "$work/go"
in_folder() { # in_folder FOLDER
    (cd "$1" && read -r _ <"$work/go" &&
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec "$program") >"$work/waiting.log" 2>&1 &
    waiting=$!
    for _ in $(seq 100); do [ "$(readlink "/proc/$waiting/cwd")" = "$1" ] && return; sleep 0.1; done
    fail "the shell did not get into $1"
}
go() {
    started=$(now)
    pid=$waiting
    mv "$work/waiting.log" "$work/program.log"
    echo go >"$work/go"
}
stop() {
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}
# A request the volume has taken keeps even a killed program until it is answered: the file
# system ends, and answers all.
release() {
    kill "$fuse"
    wait "$fuse" 2>/dev/null || true
}
# The file system, mounted on share; hang makes its root stop answering.
mount_share() {
    "$hanging_fuse" "$work/share" >"$work/fuse.log" 2>&1 &
    fuse=$!
    for _ in $(seq 100); do grep -q mounted "$work/fuse.log" && return; sleep 0.1; done
    cat "$work/fuse.log" >&2
    fail "the FUSE file system is not mounted"
}
hang() {
    kill -USR1 "$fuse"
    for _ in $(seq 100); do grep -q hanging "$work/fuse.log" && return; sleep 0.1; done
    fail "the FUSE file system does not hang"
}
IFS=/ read -r -a parts <<<"${work#/}"
chain=$(IFS='|'; echo "/|${parts[*]}")

mkdir -p "$work/share" "$work/Tresor" "$work/Musik"
: >"$work/Musik/Lied.mp3"
mount_share
# A mount whose source is a folder on the volume, as the mount table names it; nothing looks
# at the source while mounting (-c).
mount -c -t tmpfs -o size=1m "$work/share/Quelle" "$work/Tresor"
in_folder "$work/share"
hang

# The volume never answers, so a window that comes at all has not waited for it; how long it
# took is printed.
start "$work/Musik"
window=$(window_named '^Klangwaage 1\.5$' 20) || fail "no window while a mount's source does not answer"
echo "a mount's source does not answer: the window after $(since "$started") s"
expect files "Lied.mp3" "a mount's source does not answer"
field drive-entries | tr '|' '\n' | grep -qxF "$work/Tresor []" ||
    fail "the mount is not in the drive box: $(field drive-entries)"
echo "a mount's source does not answer: $work/Tresor [] in the drive box"
stop

# The start folder on the volume that does not answer.
go
window=$(window_named '^Klangwaage 1\.5$' 20) || fail "no window when the start folder does not answer"
echo "the start folder does not answer: the window after $(since "$started") s"
# The lists show what a failed reading leaves: the way to the folder, no subfolders, no files.
expect folders "$chain|share" "the start folder does not answer"
expect files "" "the start folder does not answer"
box=$(window_named '^Klangwaage$' 20) || fail "no error box"
echo "the start folder does not answer: the box after $(since "$started") s"
expect box "E/A-Fehler 110." "the start folder does not answer"
xwininfo -id "$window" | grep -q IsViewable || fail "the window went when the box came"
# The box is kept over the program's windows and stands in the middle of the window.
[ -n "$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')" ] ||
    fail "the box is a window of its own"
read -r wx wy ww wh < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4}
    /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
read -r bx by bw bh < <(xwininfo -id "$box" | awk '/Absolute upper-left X/ {x=$4}
    /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
(( bx > wx && by > wy && bx + bw < wx + ww && by + bh < wy + wh )) ||
    fail "the box at ${bx},$by ${bw}x$bh is not over the window at ${wx},$wy ${ww}x$wh"
echo "the box stands over the window"
release
stop

echo "passed"
