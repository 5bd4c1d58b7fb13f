#!/bin/bash
# Starts the real program in a real X server with a window manager and checks what a person
# sees: where the window stands, how big it is, that it keeps its size limits, and that closing
# it through the window manager ends the program with exit code 0.
# Usage: window.sh PROGRAM SCREENSHOT_DIR [SCALE]
set -euo pipefail

program=$1
shots=$2
scale=${3:-1}
mkdir -p "$shots"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The X server picks a free display itself and writes its number once it is ready. The screen
# has the same size in device-independent pixels whatever the scale.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 $((1024 * scale))x$((768 * scale))x24 -nolisten tcp \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
read -r -t 30 display <"$work/display" || { cat "$work/xvfb.log" >&2; fail "no X server"; }
export DISPLAY=:$display
openbox >"$work/openbox.log" 2>&1 &
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done

# Start in a folder with a few sound files, as a user would: an empty one and one second of
# 8-bit WAVE silence.
mkdir -p "$work/Musik"
: >"$work/Musik/Lied eins.mp3"
{
    printf 'RIFF\x64\x1f\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00'
    printf '\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00data\x40\x1f\x00\x00'
    head -c 8000 /dev/zero | tr '\0' '\200'
} >"$work/Musik/Lied zwei.wav"
cd "$work/Musik"
QT_SCALE_FACTOR=$scale "$program" >"$work/program.log" 2>&1 &
pid=$!

window=
for _ in $(seq 200); do
    window=$(xdotool search --name '^Klangwaage 1\.5$' 2>/dev/null | head -n1 || true)
    # The frame extents arrive after the window is mapped; geometry() needs them.
    [ -n "$window" ] && xwininfo -id "$window" | grep -q 'IsViewable' &&
        xprop -id "$window" _NET_FRAME_EXTENTS | grep -q ' = ' && break
    sleep 0.1
done
[ -n "$window" ] || fail "no window titled 'Klangwaage 1.5'"
sleep 0.5

# Client area and the outer corner, frame included, in device-independent pixels.
geometry() {
    local info extents
    info=$(xwininfo -id "$window")
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    read -r left _ top _ <<<"$extents"
    x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
    w=$(awk '/Width:/ {print $2}' <<<"$info")
    h=$(awk '/Height:/ {print $2}' <<<"$info")
    outer_x=$(( (x - left) ))
    outer_y=$(( (y - top) ))
    w=$(( w / scale )); h=$(( h / scale ))
}

# No maximize box: the window asks the window manager for none, by its Motif hints.
read -r flags functions decorations _ <<<"$(xprop -id "$window" _MOTIF_WM_HINTS | sed 's/.*= //; s/,//g')"
(( (flags & 1) && !(functions & 0x11) )) || fail "maximizing allowed (functions $functions)"
(( (flags & 2) && !(decorations & 0x41) )) || fail "maximize box shown (decorations $decorations)"

geometry
echo "window at $outer_x,$outer_y, client ${w}x$h"
[ "$outer_x,$outer_y" = "$((230 * scale)),$((148 * scale))" ] || fail "outer corner at $outer_x,$outer_y"
[ "${w}x$h" = "544x263" ] || fail "client area ${w}x$h"
import -window root "$shots/window-x$scale.png"

xdotool windowsize --sync "$window" $((1000 * scale)) $((600 * scale)) || true
sleep 0.5; geometry
[ "${w}x$h" = "692x263" ] || fail "widened to ${w}x$h"
xdotool windowsize "$window" $((100 * scale)) $((100 * scale)) || true
sleep 0.5; geometry
[ "${w}x$h" = "544x263" ] || fail "narrowed to ${w}x$h"

# After a count, the answers as tooltips: a file's, then the panel's, each photographed once
# its tooltip window is there. A tooltip comes after the pointer rests, so the pointer moves a
# little each time it looks again.
tooltip_height() {
    local id
    for id in $(xdotool search --onlyvisible --class klangwaage 2>/dev/null); do
        if xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP; then
            xwininfo -id "$id" | awk '/Height:/ {print $2}'
            return 0
        fi
    done
    return 1
}
wait_for_tooltip() { # X Y MIN_HEIGHT
    local _ height
    for _ in $(seq 60); do
        xdotool mousemove $(( $1 + _ % 2 )) "$2"
        for _ in $(seq 10); do
            sleep 0.1
            height=$(tooltip_height) && [ "$height" -ge "$3" ] && return 0
        done
    done
    return 1
}
if [ "$scale" = 1 ]; then
    geometry
    # "Zählen", then the first file entry ("Lied eins.mp3") and the panel, in the client area.
    xdotool mousemove $((x + 8 + 20)) $((y + 232 + 12)) click 1
    wait_for_tooltip $((x + 272 + 30)) $((y + 8 + 6)) 1 || fail "no tooltip on the file entry"
    import -window root "$shots/answers-file.png"
    xdotool mousemove $((x + 600)) $((y + 300))
    for _ in $(seq 50); do tooltip_height >/dev/null || break; sleep 0.1; done
    # The panel's tooltip has many lines.
    wait_for_tooltip $((x + 8 + 40)) $((y + 200 + 10)) 60 || fail "no tooltip on the panel"
    import -window root "$shots/answers-panel.png"
    echo "answers shown: $shots/answers-file.png, $shots/answers-panel.png"
fi

wmctrl -i -c "$window"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running after the window manager closed it"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { cat "$work/program.log" >&2; fail "exit code $status"; }
echo "closed by the window manager, exit code 0"
