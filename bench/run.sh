#!/usr/bin/env bash
# run.sh [--files 1000|10000] [--runs N]
#
# Builds the benchmark in a release folder (build-bench), makes its folders there once and
# prints its tables, each from a process of its own: the count of 1,000 and 10,000 mixed files
# (or only the one given) against the floor from a warm and from a cold page cache, the 10,000
# files counted by klangwaage --count, the 1,000 files on a slow medium; the smaller folder
# counted warm through the window with Qt's AT-SPI bridge on, with nothing listening and then
# with a screen reader's listener attached (bench/atspi-listener.py), on a desktop of its own
# (a session bus, Xvfb and the accessibility bus; left out, with a line why, where they are
# missing); and the listing of 100,000 files. Exits 0 whatever the figures; only a broken build
# or run fails it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

# The AT-SPI rows, run by this script inside a session bus of its own:
#   KLW_BENCH_STAGE=atspi dbus-run-session -- run.sh BENCH RUNS FOLDER
# Everything started here ends with it, also when the benchmark fails; the listener is the
# benchmark's child and ends with it.
if [[ ${KLW_BENCH_STAGE:-} == atspi ]]; then
    work=$(mktemp -d /tmp/klw-bench-atspi.XXXXXX)
    cleanup() {
        local started
        started=$(jobs -p)
        [[ -z $started ]] || kill $started 2>/dev/null || true
        wait || true
        rm -rf "$work"
    }
    trap cleanup EXIT
    mkfifo "$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    if ! read -r -t 30 display <"$work/display"; then
        cat "$work/xvfb.log" >&2
        echo "$0: Xvfb gave no display within 30 s" >&2
        exit 1
    fi
    export DISPLAY=:$display
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
    bus=
    for _ in $(seq 100); do
        bus=$(gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.a11y.Bus.GetAddress \
            2>/dev/null) && break
        sleep 0.1
    done
    if [[ -z $bus ]]; then
        cat "$work/atspi.log" >&2
        echo "$0: no accessibility bus within 10 s" >&2
        exit 1
    fi
    "$1" --runs "$2" --atspi "$root/bench/atspi-listener.py" "$3"
    exit
fi

build=$root/build-bench
sizes=(1000 10000)
runs=5
while [[ $# -gt 0 ]]; do
    case $1 in
    --files)
        [[ ${2:-} == 1000 || ${2:-} == 10000 ]] || { echo "usage: $0 [--files 1000|10000] [--runs N]" >&2; exit 2; }
        sizes=("$2")
        shift 2
        ;;
    --runs)
        [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [--files 1000|10000] [--runs N]" >&2; exit 2; }
        runs=$2
        shift 2
        ;;
    *)
        echo "usage: $0 [--files 1000|10000] [--runs N]" >&2
        exit 2
        ;;
    esac
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKLW_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target klw_bench klw_read_or_map klw_readers klw_first_count klw_midi_fixtures >/dev/null
folders=$build/bench-folders
bash "$root/bench/make-folders.sh" "$folders" "$build/tests/fixtures/klw_midi_fixtures"

counted=()
command_line=()
for size in "${sizes[@]}"; do
    counted+=("$folders/count-$size")
    [[ $size != 10000 ]] || command_line=(--count "$folders/count-10000")
done
bench=$build/bench/klw_bench
"$bench" --runs "$runs" --slow "$folders/count-1000" "${command_line[@]}" "${counted[@]}"

echo
missing=
for need in dbus-run-session:dbus-daemon Xvfb:xvfb gdbus:libglib2.0-bin \
    /usr/libexec/at-spi-bus-launcher:at-spi2-core; do
    command -v "${need%%:*}" >/dev/null || missing+=" ${need#*:}"
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing+=" python3-pyatspi"
if [[ -n $missing ]]; then
    echo "AT-SPI listener left out: missing the packages$missing"
else
    KLW_BENCH_STAGE=atspi dbus-run-session -- bash "$0" "$bench" "$runs" "${counted[0]}"
fi

# In a process of its own, so that its peak resident memory is the listing's.
echo
"$bench" --runs "$runs" --listing "$folders/listing-100000"
