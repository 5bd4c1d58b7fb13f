#!/usr/bin/env bash
# run.sh [--files 1000|10000] [--runs N]
#
# Builds the benchmark in a release folder (build-bench), makes its folders there once and
# prints its table: the count of 1,000 and 10,000 mixed files (or only the one given) against
# the floor from a warm and from a cold page cache, the 10,000 files counted by klangwaage
# --count, the 1,000 files on a slow medium, and the listing of 100,000 files. Exits 0 whatever
# the figures; only a broken build or run fails it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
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
cmake --build "$build" -j"$(nproc)" --target klw_bench klw_read_or_map klw_midi_fixtures >/dev/null
folders=$build/bench-folders
bash "$root/bench/make-folders.sh" "$folders" "$build/tests/fixtures/klw_midi_fixtures"

counted=()
command_line=()
for size in "${sizes[@]}"; do
    counted+=("$folders/count-$size")
    [[ $size != 10000 ]] || command_line=(--count "$folders/count-10000")
done
exec "$build/bench/klw_bench" --runs "$runs" --slow "$folders/count-1000" "${command_line[@]}" \
    --listing "$folders/listing-100000" "${counted[@]}"
