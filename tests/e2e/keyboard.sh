#!/bin/bash
# The window without a mouse, as a keyboard user and a screen reader meet it: the real program in
# a real X server with a window manager and the accessibility bus, read over AT-SPI. A second
# Space on "Zählen" during the count leaves the program running with the total shown, a screen
# reader that keeps what it is told reads the controls the count switches off as off during it
# and on after it, the panel's description holds the exact sum, Ctrl+C puts the total on the
# clipboard and Shift+F10 opens the file list's menu. Leaving a folder of 2,000 files causes a few
# events, as few once a screen reader has read every entry as with none read. During a slow count
# (a FUSE folder whose every request waits a few milliseconds) a screen reader is told of the
# panel's text about twice a second.
# Usage: keyboard.sh PROGRAM SLOWFOLDER
set -euo pipefail

program=$(realpath "$1")
slowfolder=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)

# A session bus of its own, for the accessibility bus.
[ -n "${KLW_KEYBOARD_BUS:-}" ] || KLW_KEYBOARD_BUS=1 exec dbus-run-session -- bash "$0" "$@"

work=$(mktemp -d /tmp/klw-keyboard.XXXXXX)
cleanup() {
    kill $(jobs -p) 2>/dev/null || true
    # A folder helper that was killed leaves its mount behind.
    fusermount3 -uz "$work/slow" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

. "$here/desktop.sh"
start_desktop
# The program in FOLDER, its window up and active.
start() { # start FOLDER
    (cd "$1" && QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec "$program") >>"$work/program.log" 2>&1 &
    pid=$!
    window=
    for _ in $(seq 300); do
        window=$(xdotool search --name '^Klangwaage 1\.5$' 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && xwininfo -id "$window" | grep -q 'IsViewable' &&
            [ -n "$(field count-button)" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window titled 'Klangwaage 1.5'"
    # Keys go to the window with the keyboard focus. The window manager gives it to a new
    # window, but may be late under load; then the focus is set directly.
    for _ in $(seq 100); do
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && return
        xdotool windowactivate "$window" 2>/dev/null || xdotool windowfocus "$window" || true
        sleep 0.1
    done
    fail "the window never got the keyboard focus"
}
close() {
    wmctrl -i -c "$window"
    local status=0
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { cat "$work/program.log" >&2; fail "exit code $status"; }
}

# An empty MP3, which has no length and so keeps the count waiting the whole time limit (7.8 s),
# and one second of 8-bit WAVE silence.
mkdir "$work/Musik"
: >"$work/Musik/Lied eins.mp3"
{
    printf 'RIFF\x64\x1f\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00'
    printf '\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00data\x40\x1f\x00\x00'
    head -c 8000 /dev/zero | tr '\0' '\200'
} >"$work/Musik/Lied zwei.wav"
total=" Gesamtspielzeit: 00:00:01 (h:m:s)"

start "$work/Musik"
# A screen reader that keeps what it is told reads the controls the count switches off as off
# during the count and as on after it.
/usr/bin/python3 "$here/atspi-locked.py" 60 >"$work/locked" &
locked=$!
for _ in $(seq 100); do grep -q '^listening$' "$work/locked" && break; sleep 0.1; done
grep -q '^listening$' "$work/locked" || fail "the locked controls' listener does not listen"
# The folder list has the focus; three Tabs lead to "Zählen". Space starts the count, and once
# the count has switched "Zählen" off, Space again.
xdotool key --delay 150 Tab Tab Tab space
expect count-button off "first Space"
xdotool key space
expect panel "$total" "second Space during the count"
wait "$locked" || fail "the locked controls' listener heard no total: $(cat "$work/locked")"
for line in "before Laufwerk=on Ordner=on Dateityp=on Zählen=on" \
    "during Laufwerk=off Ordner=off Dateityp=off Zählen=off" \
    "after Laufwerk=on Ordner=on Dateityp=on Zählen=on"; do
    grep -qx "$line" "$work/locked" || fail "the locked controls, as told: $(cat "$work/locked")"
done
echo "the locked controls, as told: $(grep -v '^listening$' "$work/locked" | paste -sd ';')"
for _ in $(seq 10); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended after the second Space"
    sleep 0.1
done
echo "second Space during the count: still running after the total"

description=$(field panel-description)
case $description in
*"|Genaue Summe: 0:00:01.00|"*) echo "panel's description: $description" ;;
*) fail "the panel's description is '$description'" ;;
esac

# The focus is back on "Zählen", which has nothing to copy.
xdotool key ctrl+c
copied=
for _ in $(seq 50); do
    copied=$(xclip -o -selection clipboard 2>/dev/null || true)
    [ "$copied" = "${total# }" ] && break
    sleep 0.1
done
[ "$copied" = "${total# }" ] || fail "Ctrl+C put '$copied' on the clipboard"
echo "Ctrl+C: the clipboard holds '$copied'"

# A file that came after the list was read shows once "Aktualisieren" in the file list's menu
# reads it again: Shift+F10 opens the menu, Down goes to its entry and Return picks it.
: >"$work/Musik/Lied drei.mid"
xdotool key --delay 150 shift+Tab shift+Tab shift+F10 Down Return
expect files "Lied drei.mid|Lied eins.mp3|Lied zwei.wav" "Shift+F10 in the file list, Aktualisieren"
close

# Leaving a large folder causes a few events, not one for each entry, and no more once a screen
# reader has read all the entries; a screen reader answers each event with calls that the
# window's thread serves.
mkdir -p "$work/Gross/Leer"
(cd "$work/Gross" && seq -f 'Lied %04g.mid' 2000 | xargs touch)
start "$work/Gross"
/usr/bin/python3 "$here/atspi-reader.py" >"$work/leaving" || fail "leaving: $(cat "$work/leaving")"
cat "$work/leaving"
read -r _ entries events_read _ < <(sed -n 1p "$work/leaving")
read -r _ _ events _ < <(sed -n 2p "$work/leaving")
# Work per entry would be thousands of events; allow a few more for the bus's timing.
[ "$entries" -eq 2000 ] && [ "$events" -lt 100 ] && [ $((events_read - events)) -lt 20 ] ||
    fail "leaving: $events_read events after $entries entries read, $events with none read"
echo "leaving the large folder: $events_read events after $entries entries read, $events with none"
close

if ! { : <>/dev/fuse; } 2>/dev/null; then
    echo "SKIP: the slow count needs /dev/fuse"
    exit 0
fi
# 600 seconds of WAVE, the file above 600 times, on a medium that answers each request after
# 3 ms: a few seconds of count, with a new panel text every frame.
mkdir "$work/slow"
coproc SLOW { "$slowfolder" "$work/slow" "$work/Musik/Lied zwei.wav" 600 3; }
read -r -t 30 ready <&"${SLOW[0]}" && [ "$ready" = ready ] || fail "the slow folder is not mounted"
start "$work/slow"
/usr/bin/python3 "$here/atspi-events.py" 90 >"$work/told" &
listener=$!
for _ in $(seq 100); do grep -q '^listening$' "$work/told" && break; sleep 0.1; done
grep -q '^listening$' "$work/told" || fail "the listener does not listen"
xdotool key --delay 150 Tab Tab Tab space
wait "$listener" || fail "no total told: $(cat "$work/told")"
sed 1d "$work/told" >"$work/names"
tail -n1 "$work/names" | grep -qx '[0-9.]*  Gesamtspielzeit: 00:06:00 (h:m:s)' ||
    fail "the last text told: $(tail -n1 "$work/names")"
# At most one text a half second, after the first; the total comes at once. A little slack for
# the delivery over the bus.
read -r count seconds < <(awk 'NR == 1 { t0 = $1 } { t = $1 } END { print NR, t - t0 }' \
    "$work/names")
awk -v n="$count" -v s="$seconds" 'BEGIN { exit !(n <= 2 * s + 3) }' ||
    fail "$count texts told in $seconds s: $(cat "$work/names")"
echo "slow count: $count texts told in $seconds s"
cat "$work/names"
close
slow_pid=$SLOW_PID
exec {SLOW[1]}>&-
wait "$slow_pid" || fail "the slow folder did not unmount"
echo "passed"
