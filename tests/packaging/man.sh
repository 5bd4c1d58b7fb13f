#!/bin/bash
# Reads both manual pages the way man shows them, from `cmake --install` into a staging folder:
# man finds each page for its language, renders it without a warning from man or groff in 80
# columns, lexgrog finds its whatis line, and it has the sections that say what the program
# does, its arguments, the total's rounding, the keys and screen readers, the environment and
# the exit status.
# Usage: man.sh BUILD_DIR VERSION
set -euo pipefail

build=$1
version=$2
. "$(dirname "$0")/common.sh"

DESTDIR=$work/root quietly cmake --install "$build" --prefix /usr
manpath=$work/root/usr/share/man

# The page, the locale it is read in, and its section headings in order.
while read -r page locale headings; do
    found=$(LC_ALL=$locale LANGUAGE= MANPATH=$manpath man -w klangwaage)
    [ "$found" = "$manpath/$page" ] || fail "man finds $found for $locale, not $page"

    echo "== MANWIDTH=80 man --warnings -l $page ($locale)"
    LC_ALL=$locale MANWIDTH=80 man --warnings -l "$manpath/$page" >"$work/page" 2>"$work/warnings" ||
        fail "man failed on $page"
    cat "$work/page"
    [ ! -s "$work/warnings" ] || fail "warnings from $page: $(cat "$work/warnings")"
    width=$(LC_ALL=C.UTF-8 wc -L <"$work/page")
    [ "$width" -le 80 ] || fail "$page has lines of $width columns"
    grep -q "Klangwaage $version" "$work/page" || fail "$page does not name version $version"

    shown=$(grep -E '^[[:upper:]]' "$work/page" | sed 1d | sed '$d' | paste -sd'|')
    [ "$shown" = "$headings" ] || fail "$page has the sections $shown, expected $headings"

    whatis=$(lexgrog "$manpath/$page") || fail "lexgrog finds no whatis line in $page"
    case $whatis in *'"klangwaage - '*) ;; *) fail "whatis line of $page: $whatis" ;; esac
done <<'EOT'
man1/klangwaage.1.gz C.UTF-8 NAME|SYNOPSIS|DESCRIPTION|OPTIONS|COUNTING WITHOUT A WINDOW|THE TOTAL|KEYBOARD AND SCREEN READERS|ENVIRONMENT|FILES|EXIT STATUS|SEE ALSO
de/man1/klangwaage.1.gz de_DE.UTF-8 BEZEICHNUNG|ÜBERSICHT|BESCHREIBUNG|OPTIONEN|ZÄHLEN OHNE FENSTER|GESAMTSPIELZEIT|TASTATUR UND BILDSCHIRMLESER|UMGEBUNGSVARIABLEN|DATEIEN|EXIT-STATUS|SIEHE AUCH
EOT

[ "$failed" -eq 0 ] || exit 1
echo "both manual pages render cleanly"
