# Sourced by the packaging checks: a work folder that goes away on exit, failures that are noted
# so that a check goes on to report the rest, and the Debian package made from a build folder.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fail() { echo "FAIL: $*" >&2; failed=1; }

# Runs a command with its output held back, and shows that output and ends the check when the
# command fails.
quietly() {
    "$@" >"$work/quiet.log" 2>&1 || { cat "$work/quiet.log" >&2; echo "FAIL: $*" >&2; exit 1; }
}

# make_deb BUILD_DIR VERSION: makes the package of a configured build folder in $work/out and
# sets deb to its path.
make_deb() {
    (cd "$work" && quietly cpack --config "$1/CPackConfig.cmake" -G DEB -B "$work/out")
    deb=$work/out/klangwaage_$2_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || { ls "$work/out" >&2; echo "FAIL: no $(basename "$deb")" >&2; exit 1; }
}
