#!/usr/bin/env bash
# fuzz/run.sh SECONDS
#
# Builds the fuzz targets in build-fuzz (clang, AddressSanitizer and UndefinedBehaviorSanitizer),
# seeds them with the sound fixtures and runs every target for SECONDS seconds, as many at a time
# as there are cores. Prints per target the executions and what it found; exits non-zero when a
# target crashed, hung, leaked or ran out of memory.
#
# Everything the runs write lives in build-fuzz-corpus: the fixtures, seeds/TARGET and
# dicts/TARGET.dict (the fixtures and dictionaries of the target's formats), TARGET (the corpus
# the fuzzer grows; kept between runs), findings/TARGET (inputs that failed or were slow) and
# logs/TARGET.log.
set -euo pipefail

if [[ $# -ne 1 || ! $1 =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 SECONDS" >&2
    exit 2
fi
seconds=$1
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
out=$root/build-fuzz-corpus

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DKLW_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

rm -rf "$out/fixtures"
bash "$root/tests/fixtures/make-fixtures.sh" "$out/fixtures" \
    "$build/tests/fixtures/klw_midi_fixtures"

mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -executable \
    -printf '%f\n' | sort)
if [[ ${#targets[@]} -eq 0 ]]; then
    echo "no fuzz targets in $build/fuzz" >&2
    exit 1
fi

# The formats a target reads, by its name: their fixtures seed it and their dictionaries (the
# magic numbers and chunk ids the libraries compare, which the fuzzer cannot see inside them)
# guide it. The content sniffing reads them all.
formats() {
    case $1 in
    fuzz_midi*) echo midi ;;
    fuzz_wave*) echo wave ;;
    fuzz_mp3*) echo mp3 ;;
    fuzz_sndfile*) echo sndfile ;;
    *) echo midi wave mp3 sndfile mp4 ;;
    esac
}
fixture_pattern() {
    case $1 in
    midi) echo '*.mid' ;;
    wave) echo '*.wav' ;;
    mp3) echo '*.mp[123]' ;;
    sndfile) echo '*.flac *.ogg *.opus *.aif*' ;;
    mp4) echo '*.m4a *.mp4 *.aac' ;;
    esac
}

# Real MIDI files are small; WAVE and MPEG seeds reach a few hundred KiB.
max_len() {
    case $1 in
    fuzz_midi*) echo $((256 * 1024)) ;;
    *) echo $((1024 * 1024)) ;;
    esac
}

mkdir -p "$out/logs"
started=$out/logs/started
touch "$started"

fuzz() { # fuzz TARGET
    local t=$1 format pattern patterns
    rm -rf "$out/seeds/$t"
    mkdir -p "$out/seeds/$t" "$out/dicts" "$out/$t" "$out/findings/$t"
    : >"$out/dicts/$t.dict"
    for format in $(formats "$t"); do
        read -ra patterns <<<"$(fixture_pattern "$format")"
        for pattern in "${patterns[@]}"; do
            find "$out/fixtures" -maxdepth 1 -type f -name "$pattern" -exec cp -t "$out/seeds/$t" {} +
        done
        cat "$root/fuzz/$format.dict" >>"$out/dicts/$t.dict"
    done
    # -timeout: an input that takes 10 s hangs. -malloc_limit_mb: no reader needs a single
    # allocation of many times the largest input. A smaller quarantine leaves more of the
    # -rss_limit_mb to the readers.
    # The suppressions name leaks inside the libraries that no caller can free.
    # -close_fd_mask=3: libmpg123, which libsndfile uses for MPEG audio in WAVE files, prints
    # its complaints about every broken frame; libFuzzer keeps its own output and the
    # sanitizers' reports.
    local rc=0
    ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=64 LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=512 \
        -malloc_limit_mb=64 -max_len="$(max_len "$t")" -dict="$out/dicts/$t.dict" \
        -report_slow_units=1 -print_final_stats=1 -close_fd_mask=3 \
        -artifact_prefix="$out/findings/$t/" "$out/$t" "$out/seeds/$t" \
        >"$out/logs/$t.log" 2>&1 || rc=$?
    echo $rc >"$out/logs/$t.rc"
}

running=0
for t in "${targets[@]}"; do
    if ((running >= $(nproc))); then
        wait -n || true
        running=$((running - 1))
    fi
    echo "fuzzing $t for $seconds s"
    fuzz "$t" &
    running=$((running + 1))
done
wait

failed=0
for t in "${targets[@]}"; do
    log=$out/logs/$t.log
    rc=$(cat "$out/logs/$t.rc")
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    # A run that stopped at a finding may not print its statistics; its last status line counts.
    [[ -n $execs ]] || execs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -n 1)
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)
    slowest=$(sed -n 's/^stat::slowest_unit_time_sec: *//p' "$log" | tail -n 1)
    echo "$t: ${execs:-0} executions, peak RSS ${rss:-?} MB, slowest input ${slowest:-?} s," \
        "corpus $(find "$out/$t" -type f | wc -l) inputs"
    mapfile -t found < <(find "$out/findings/$t" -type f -newer "$started" -printf '%f\n' | sort)
    bad=0
    for f in "${found[@]}"; do
        case $f in
        slow-unit-*) echo "  slow input: $out/findings/$t/$f" ;;
        *)
            echo "  FOUND ${f%%-*}: $out/findings/$t/$f"
            bad=1
            ;;
        esac
    done
    if [[ $rc -ne 0 || $bad -ne 0 ]]; then
        [[ $bad -ne 0 ]] || echo "  FAILED with exit status $rc"
        echo "  log: $log"
        grep -m 3 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | sed 's/^/  /' || true
        failed=1
    else
        echo "  nothing found"
    fi
done
exit $failed
