#!/usr/bin/env bash
# make-folders.sh OUTDIR MIDIWRITER
#
# Makes the benchmark's folders under OUTDIR, each once (a folder that is complete is kept):
#   count-1000, count-10000  mixed sound files under names with spaces, 20% MP3 CBR of 2 to 5
#                            minutes without an info frame, 20% MP3 VBR with a Xing frame,
#                            30% WAVE, 30% MIDI format 1 with tempo changes; real copies of a
#                            few distinct files from the test fixtures and lame
#   listing-100000           100,000 empty files named like sound files
# MIDIWRITER is the built klw_midi_fixtures, as for tests/fixtures/make-fixtures.sh.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 OUTDIR MIDIWRITER" >&2
    exit 2
fi
out=$1
midiwriter=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
export LC_ALL=C

# A folder is complete once its marker exists; one cut short by an error is made again.
done_marker() { echo "$out/.$1.done"; }

sources=$out/sources
if [[ ! -e $(done_marker sources) ]]; then
    rm -rf "$sources"
    mkdir -p "$sources"
    bash "$here/../tests/fixtures/make-fixtures.sh" "$sources/fixtures" "$midiwriter" >/dev/null
    # sox as in make-fixtures.sh: seeded, without dither, so every run writes the same bytes.
    tone() { # tone SECONDS RATE CHANNELS OUTFILE
        sox -R -D -r "$2" -c "$3" -n -b 16 "$4" synth "$1" sine 300-900 vol 0.5
    }
    lamec() { lame --quiet --noreplaygain "$@"; }
    # Without an info frame (-t): the count walks every frame.
    tone 120 32000 1 "$sources/t120.wav"
    lamec -t --cbr -b 32 "$sources/t120.wav" "$sources/cbr_120s.mp3"
    tone 180 44100 1 "$sources/t180.wav"
    lamec -t --cbr -b 64 "$sources/t180.wav" "$sources/cbr_180s.mp3"
    tone 240 24000 1 "$sources/t240.wav"
    lamec -t --cbr -b 48 "$sources/t240.wav" "$sources/cbr_240s.mp3"
    tone 300 44100 2 "$sources/t300.wav"
    lamec -t --cbr -b 128 "$sources/t300.wav" "$sources/cbr_300s.mp3"
    # With a Xing frame and the LAME tag.
    lamec -V 2 "$sources/t180.wav" "$sources/vbr_180s.mp3"
    lamec -V 6 "$sources/t300.wav" "$sources/vbr_300s.mp3"
    rm -f "$sources"/t*.wav
    touch "$(done_marker sources)"
fi

fixtures=$sources/fixtures
cbr=("$sources/cbr_120s.mp3" "$sources/cbr_180s.mp3" "$sources/cbr_240s.mp3" "$sources/cbr_300s.mp3")
vbr=("$fixtures/mp3_vbr_xing.mp3" "$sources/vbr_180s.mp3" "$sources/vbr_300s.mp3")
wave=("$fixtures/wav_pcm16_44k_stereo.wav" "$fixtures/wav_pcm8_8k_mono.wav"
    "$fixtures/wav_pcm24_96k_extensible.wav" "$fixtures/wav_float32.wav"
    "$fixtures/wav_ima_adpcm.wav" "$fixtures/wav_extra_chunks.wav")
midi=("$fixtures/format1_tempo_map.mid")

# Of every ten files: two CBR, two VBR, three WAVE, three MIDI, so that every stretch of the
# sorted list is mixed.
make_count_folder() { # make_count_folder FILES
    local name=count-$1 folder=$out/count-$1 i
    [[ -e $(done_marker "$name") ]] && return
    rm -rf "$folder"
    mkdir -p "$folder"
    for ((i = 0; i < $1; i++)); do
        local n=$((i / 10)) src ext
        case $((i % 10)) in
        0 | 5) src=${cbr[n % ${#cbr[@]}]} ext=mp3 ;;
        1 | 6) src=${vbr[n % ${#vbr[@]}]} ext=mp3 ;;
        2 | 4 | 7) src=${wave[(n + i) % ${#wave[@]}]} ext=wav ;;
        *) src=${midi[0]} ext=mid ;;
        esac
        printf '%s\0%s\0' "$src" "$folder/Titel $(printf %05d "$i") - Aufnahme $((i % 10)).$ext"
    done | xargs -0 -n 2 -P 4 cp --reflink=never
    touch "$(done_marker "$name")"
}
make_count_folder 1000
make_count_folder 10000

listing=$out/listing-100000
if [[ ! -e $(done_marker listing-100000) ]]; then
    rm -rf "$listing"
    mkdir -p "$listing"
    (
        cd "$listing"
        for ((i = 0; i < 100000; i++)); do
            case $((i % 3)) in
            0) ext=mid ;; 1) ext=wav ;; *) ext=mp3 ;;
            esac
            printf 'Datei %06d Teil %d.%s\0' "$i" $((i % 7)) "$ext"
        done | xargs -0 touch
    )
    touch "$(done_marker listing-100000)"
fi
