#!/bin/bash
# klangwaage --count, the real program where no display can be opened: the total on standard
# output with exit code 0, the names as their bytes, exit code 2 for a wrong option and 1 for
# a folder that cannot be entered or output that cannot be written. Where a FUSE file system
# can be mounted in a private mount namespace (tests/hostile/hanging-fuse; unshare -m, so the
# machine's own table is untouched), a folder whose volume stopped answering costs the
# folder-read limit and exit code 1, and SIGINT ends a count waiting for it at once.
# Usage: count-command.sh PROGRAM HANGING_FUSE
set -euo pipefail

program=$(realpath "$1")
hanging_fuse=$(realpath "$2")
fixtures=${KLW_FIXTURES:?the folder of the sound fixtures}

if [ -z "${KLW_COUNT_STAGE:-}" ] && [ "$(id -u)" -eq 0 ] && [ -c /dev/fuse ] &&
    unshare -m --propagation private true 2>/dev/null; then
    KLW_COUNT_STAGE=namespace exec unshare -m --propagation private bash "$0" "$@"
fi

work=$(mktemp -d /tmp/klw-count.XXXXXX)
fuse=
# The file system lets every waiting look go as it ends.
trap '[ -z "$fuse" ] || { kill "$fuse" 2>/dev/null; wait "$fuse" 2>/dev/null; }
    rm -rf "$work" 2>/dev/null || true' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
now() { date +%s.%3N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

mkdir "$work/Musik"
cp "$fixtures/format0_tempo_changes.mid" "$work/Musik/Tempo.mid"
cp "$fixtures/wav_pcm8_8k_mono.wav" "$work/Musik/$(printf 'Gr\xfc\xdf.wav')"
cp "$fixtures/text_named.mid" "$work/Musik/kein.mid"

. "$(dirname "$0")/../support/without-display.sh"
expect_out() { # expect_out PRINTF-FORMAT: standard output as printf writes it, stderr empty
    # shellcheck disable=SC2059
    printf "$1" | cmp -s - "$work/out" || fail "stdout: $(od -c "$work/out" | head -n 20)"
    [ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"
}

run 0 --count Musik
expect_out ' Gesamtspielzeit: 00:00:03 (h:m:s)\n'
run 0 Musik --count --list --type=wav
expect_out 'Gr\xfc\xdf.wav  Länge: 0:00:01.00, gezählt als 0,01 Min.\n Gesamtspielzeit: 00:00:01 (h:m:s)\n'
run 0 --count --tsv --list -- Musik
expect_out "$(printf '%s' 'art\tordner\tdatei\tsekunden\tminuten\tspielzeit\thinweis\n' \
    'datei\tMusik\tGr\xfc\xdf.wav\t1.000125\t0.01\t0:00:01.00\t\n' \
    'datei\tMusik\tkein.mid\t\t\t\tunbekanntes MIDI-Format 28271\n' \
    'datei\tMusik\tTempo.mid\t2.5\t0.04\t0:00:02.50\t\n' \
    'ordner\tMusik\t\t3.5001249999999997\t0.05\t00:00:03\t\n')"
run 0 --count --exact Musik/
expect_out ' Gesamtspielzeit: 00:00:03 (h:m:s)\n Genaue Summe: 0:00:03.50\n'

# refused EXPECTED-FIRST-LINE ARGUMENT...: the usage follows on stderr, nothing on stdout.
refused() {
    local first=$1
    shift
    run 2 "$@"
    [ ! -s "$work/out" ] || fail "refused, but wrote to stdout: $(cat "$work/out")"
    [ "$(head -n1 "$work/err")" = "$first" ] || fail "first line on stderr: $(head -n1 "$work/err")"
    grep -q -- '--count' "$work/err" || fail "the usage does not name --count"
}
refused "klangwaage: unbekannter Dateityp „flac“ (mid, wav oder mp3)" --count --type flac
refused "klangwaage: Option „--type“ verlangt einen Wert" --count Musik --type
refused "klangwaage: Option „--list“ gilt nur mit --count" --list Musik
refused "klangwaage: unbekannte Option „--alle“" --count --alle

run 1 --count Musik Hörspiele
[ "$(cat "$work/err")" = "Klangwaage kann den Ordner „Hörspiele“ nicht öffnen: Datei nicht gefunden." ] ||
    fail "stderr: $(cat "$work/err")"
grep -qx ' Gesamtspielzeit: 00:00:03 (h:m:s)' "$work/out" || fail "Musik not counted: $(cat "$work/out")"

status=0
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 "$program" --count Musik \
    >/dev/full 2>"$work/err") || status=$?
echo "klangwaage --count Musik >/dev/full: exit code $status"
[ "$status" -eq 1 ] || fail "exit code $status when the output cannot be written"
[ "$(cat "$work/err")" = "klangwaage: Die Ausgabe ließ sich nicht schreiben: E/A-Fehler 28." ] ||
    fail "stderr: $(cat "$work/err")"

if [ "${KLW_COUNT_STAGE:-}" != namespace ]; then
    echo "skipped the volume that stops answering: needs root for a private mount namespace, and /dev/fuse"
    echo "passed"
    exit 0
fi

mkdir "$work/share"
"$hanging_fuse" "$work/share" >"$work/fuse.log" 2>&1 &
fuse=$!
for _ in $(seq 100); do grep -q mounted "$work/fuse.log" && break; sleep 0.1; done
grep -q mounted "$work/fuse.log" || fail "the FUSE file system is not mounted: $(cat "$work/fuse.log")"
kill -USR1 "$fuse"
for _ in $(seq 100); do grep -q hanging "$work/fuse.log" && break; sleep 0.1; done
grep -q hanging "$work/fuse.log" || fail "the FUSE file system does not hang"

started=$(now)
run 1 --count share Musik
took=$(since "$started")
echo "a folder that does not answer: exit code 1 after $took s"
[ "$(cat "$work/err")" = "Klangwaage kann den Ordner „share“ nicht öffnen: E/A-Fehler 110." ] ||
    fail "stderr: $(cat "$work/err")"
grep -qx ' Gesamtspielzeit: 00:00:03 (h:m:s)' "$work/out" || fail "Musik not counted: $(cat "$work/out")"
# The limit is 5 s; a hang would run into ctest's timeout.
awk -v t="$took" 'BEGIN { exit !(t >= 4.9 && t < 30) }' || fail "$took s for a folder limit of 5 s"

# Job control, so that the count in the background takes SIGINT as one in the foreground does.
set -m
(cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 "$program" --count share) \
    >"$work/out" 2>"$work/err" </dev/null &
count=$!
# Waiting for the volume: the count's worker process is there.
for _ in $(seq 100); do pgrep -P "$count" >/dev/null && break; sleep 0.1; done
pgrep -P "$count" >/dev/null || fail "the count did not start its worker"
started=$(now)
kill -INT "$count"
status=0
wait "$count" || status=$?
set +m
echo "SIGINT while the folder does not answer: exit code $status after $(since "$started") s"
[ "$status" -eq 130 ] || fail "exit code $status after SIGINT"
awk -v t="$(since "$started")" 'BEGIN { exit !(t < 3) }' || fail "SIGINT did not end the count at once"
echo "passed"
