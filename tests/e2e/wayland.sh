#!/bin/bash
# The real program on a Wayland session without X11, under weston's headless back-end: it runs
# as a Wayland client in a frame of its own, whose title bar offers a minimise and a close box
# and no maximise box, and whose size limits, as the compositor is told them, hold the window's
# outer size: 552 to 700 wide, exactly 290 high. What the client tells the compositor is read
# from Wayland's protocol log, the buttons over AT-SPI.
# Usage: wayland.sh PROGRAM
set -euo pipefail

program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

# A session bus of its own for the accessibility bus.
if [ -z "${KLW_WAYLAND_BUS:-}" ]; then
    KLW_WAYLAND_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d /tmp/klw-wayland.XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; tail -n 20 "$work/program.log" >&2 || true; exit 1; }

export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY
weston --backend=headless-backend.so --socket=klw-wayland --width=1024 --height=768 \
    --idle-time=0 >"$work/weston.log" 2>&1 &
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/klw-wayland" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/klw-wayland" ] || { cat "$work/weston.log" >&2; fail "no compositor"; }
export WAYLAND_DISPLAY=klw-wayland
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &

mkdir "$work/Musik"
(cd "$work/Musik" && WAYLAND_DEBUG=client QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec "$program") \
    >"$work/program.log" 2>&1 &

# The last of each request the client sent, with its arguments.
last() { grep -E -- "-> xdg_(toplevel|surface)@[0-9]+\.$1\(" "$work/program.log" | tail -n1 |
    sed 's/.*(\(.*\)).*/\1/'; }
for _ in $(seq 200); do [ -n "$(last set_window_geometry)" ] && break; sleep 0.1; done
[ -n "$(last set_window_geometry)" ] || fail "the window was never shown"
[ "$(last set_title)" = '"Klangwaage 1.5"' ] || fail "title $(last set_title)"
echo "a Wayland client titled $(last set_title)"
[ "$(last set_min_size)" = "552, 290" ] || fail "minimum size $(last set_min_size)"
[ "$(last set_max_size)" = "700, 290" ] || fail "maximum size $(last set_max_size)"
[ "$(last set_window_geometry)" = "0, 0, 552, 290" ] || fail "geometry $(last set_window_geometry)"
echo "outer size 552x290, limits 552x290 to 700x290"
grep -q -- '-> xdg_toplevel@[0-9]*\.set_maximized' "$work/program.log" && fail "it asked to be maximised"

buttons=
for _ in $(seq 100); do
    buttons=$(/usr/bin/python3 "$here/atspi-state.py" 2>/dev/null | sed -n 's/^buttons //p' || true)
    [ -n "$buttons" ] && break
    sleep 0.1
done
[ "$buttons" = "Beenden|Minimieren|Schließen|Zählen" ] || fail "buttons: $buttons"
echo "buttons: $buttons"
echo "passed"
