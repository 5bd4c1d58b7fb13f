#!/bin/bash
# The command line, where no display can be opened: --help and --version answer on standard
# output with exit code 0, a wrong option or a second folder is refused with the usage on
# standard error and exit code 2, and a folder that cannot be entered ends the program with one
# German line and exit code 1, all before any display is asked for. Only the window loads the
# widget and display libraries, from its module, without which it ends with one line.
# Usage: command-line.sh PROGRAM VERSION
set -euo pipefail

program=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/Musik"
: >"$work/Musik/Lied.mp3"

. "$(dirname "$0")/../support/without-display.sh"

run 0 --help
head -n1 "$work/out" | grep -qx 'Aufruf: klangwaage \[OPTION\]\.\.\. \[ORDNER\]' ||
    fail "--help: $(head -n1 "$work/out")"
grep -q -- '--version' "$work/out" || fail "--help does not name --version"
[ ! -s "$work/err" ] || fail "--help wrote to stderr: $(cat "$work/err")"
cp "$work/out" "$work/usage"

run 0 --version
[ "$(cat "$work/out")" = "Klangwaage $version" ] || fail "--version: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail "--version wrote to stderr: $(cat "$work/err")"

# refused EXPECTED-FIRST-LINE ARGUMENT...
refused() {
    local first=$1
    shift
    run 2 "$@"
    [ ! -s "$work/out" ] || fail "refused, but wrote to stdout: $(cat "$work/out")"
    [ "$(head -n1 "$work/err")" = "$first" ] || fail "first line on stderr: $(head -n1 "$work/err")"
    tail -n +2 "$work/err" | cmp -s - "$work/usage" || fail "stderr does not end with the usage"
}
refused "klangwaage: unbekannte Option „--bunt“" --bunt
refused "klangwaage: unbekannte Option „-h“" Musik -h
refused "klangwaage: überflüssiges Argument „Hörspiele“" Musik Hörspiele
refused "klangwaage: Option „-platform“ verlangt einen Wert" -platform

# not_entered EXPECTED-LINE FOLDER
not_entered() {
    run 1 "$2"
    [ "$(cat "$work/err")" = "$1" ] || fail "stderr: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "stdout not empty"
}
not_entered "Klangwaage kann den Ordner „Hörspiele“ nicht öffnen: Datei nicht gefunden." Hörspiele
not_entered "Klangwaage kann den Ordner „Musik/Lied.mp3/x“ nicht öffnen: Ungültiger Dateiname." \
    Musik/Lied.mp3/x

# A folder that can be entered gets as far as the display.
run 1 Musik
[ "$(cat "$work/err")" = "Klangwaage kann keine Anzeige öffnen: DISPLAY ist nicht gesetzt." ] ||
    fail "a good folder: $(cat "$work/err")"

# window_libraries EXIT-CODE ARGUMENT...: runs the program with the loader's log of the files it
# loads, in every process it makes, and says whether Qt's widget library was among them.
window_libraries() {
    rm -f "$work"/loaded.*
    LD_DEBUG=files LD_DEBUG_OUTPUT=$work/loaded run "$@"
    cat "$work"/loaded.* | grep -q 'file=[^ ]*libQt6Widgets\.so'
}
for arguments in --help --version --bunt "--count Musik"; do
    expected=0
    [ "$arguments" != --bunt ] || expected=2
    # shellcheck disable=SC2086 # the arguments are split where they have blanks
    ! window_libraries $expected $arguments || fail "$arguments loaded the window's libraries"
done
grep -qx ' Gesamtspielzeit: 00:00:00 (h:m:s)' "$work/out" || fail "--count Musik: $(cat "$work/out")"
window_libraries 1 Musik || fail "the window was started without Qt's widget library"

# Without its window module beside it, the program says so and ends; the count needs none.
mkdir "$work/bin"
cp "$program" "$work/bin/klangwaage"
program=$work/bin/klangwaage
run 1 Musik
grep -q '^klangwaage: Das Programmfenster ließ sich nicht laden: .*window\.so' "$work/err" ||
    fail "without the module: $(cat "$work/err")"
run 0 --count Musik
echo "passed"
