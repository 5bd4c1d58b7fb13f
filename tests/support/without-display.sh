# Sourced by the command-line tests. Needs $program, $work and fail().
# run EXIT-CODE ARGUMENT...: no display of either kind, and Qt told to use X11.
run() {
    local expected=$1 status=0
    shift
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 \
        "$program" "$@" >"$work/out" 2>"$work/err" </dev/null) || status=$?
    echo "klangwaage $*: exit code $status"
    [ "$status" -eq "$expected" ] || { cat "$work/err" >&2; fail "exit code $status, not $expected"; }
}
