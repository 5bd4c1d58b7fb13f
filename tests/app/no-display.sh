#!/bin/bash
# Started where no display can be opened, the program says so in one German line on stderr,
# naming the display it tried, or the platform plugin that is missing, and exits with 1 instead
# of Qt's abort.
# Usage: no-display.sh PROGRAM
set -euo pipefail

program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

display=:4711
[ ! -e /tmp/.X11-unix/X4711 ] || fail "display $display exists here"

check() { # check EXPECTED-LINE ENVIRONMENT...
    local expected=$1 status=0
    shift
    env "$@" "$program" >"$work/out" 2>"$work/err" </dev/null || status=$?
    echo "exit code $status, stderr: $(cat "$work/err")"
    [ "$status" -eq 1 ] || fail "exit code $status"
    [ "$(cat "$work/err")" = "$expected" ] || fail "stderr is not the one line expected"
    [ ! -s "$work/out" ] || fail "stdout not empty"
}
check "Klangwaage kann die Anzeige „$display“ nicht öffnen." \
    QT_QPA_PLATFORM=xcb DISPLAY=$display LC_ALL=C.UTF-8
check "Klangwaage kann keine Anzeige öffnen: DISPLAY ist nicht gesetzt." \
    -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
# A Wayland session without X11, whose compositor is not there (Qt's Wayland plugin is).
check "Klangwaage kann die Anzeige „klw-none“ nicht öffnen." \
    -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=klw-none XDG_RUNTIME_DIR="$work" LC_ALL=C.UTF-8
check "Klangwaage kann nicht starten: Das Qt-Plattform-Plugin „bunt“ fehlt." \
    QT_QPA_PLATFORM=bunt DISPLAY=$display LC_ALL=C.UTF-8
