# Sourced by the end-to-end tests that read the window over AT-SPI: an X server with a window
# manager and an accessibility bus, and the ways to wait for what a screen reader learns. The
# test sets work (its folder), fail and, for expect_cwd, pid (the program).

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Xvfb on a free display, openbox, and the accessibility bus on the session bus.
start_desktop() {
    mkfifo "$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    read -r -t 30 display <"$work/display" || { cat "$work/xvfb.log" >&2; fail "no X server"; }
    export DISPLAY=:$display
    openbox >"$work/openbox.log" 2>&1 &
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
    for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
}

# Empty until the program is on the accessibility bus.
state() { /usr/bin/python3 "$here/atspi-state.py" 2>/dev/null || true; }
field() { state | sed -n "s/^$1 //p"; }
# Waits until the fact reads as expected, then prints it.
expect() { # expect FIELD VALUE WHAT
    local got=
    for _ in $(seq 150); do
        got=$(field "$1")
        [ "$got" = "$2" ] && { echo "$3: $1 = $got"; return; }
        sleep 0.1
    done
    fail "$3: $1 is '$got', not '$2'"
}
expect_cwd() { # expect_cwd FOLDER WHAT
    for _ in $(seq 100); do
        [ "$(readlink "/proc/$pid/cwd")" = "$1" ] && { echo "$2: in $1"; return; }
        sleep 0.1
    done
    fail "$2: in $(readlink "/proc/$pid/cwd"), not $1"
}
