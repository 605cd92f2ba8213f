#!/bin/bash
# Builds the catalogue loader's fuzz target with clang, ASan and UBSan and runs it for the given seconds
# (default 600), seeded with catalogues that the store's own writer makes at start-up.
# Usage: store/fuzz/run_catalogue.sh [seconds] [build folder]
set -eu
secs=${1:-600}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$root/build-catalogue-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCV_FUZZ=ON -DCV_SANITIZE=ON -DCV_BENCH=OFF \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$build" --target cvstore_fuzz_catalogue --parallel 3
work=$(mktemp -d)
mkdir -p "$work/corpus"
export APPDATA="$work/home" HOME="$work/home"
mkdir -p "$HOME"
status=0
CV_CATALOGUE_SEEDS="$work/corpus" "$build/store/fuzz/cvstore_fuzz_catalogue" -max_total_time="$secs" \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" >"$work/fuzz.log" 2>&1 || status=1
grep -E 'stat::number_of_executed_units|Done|ERROR|SUMMARY' "$work/fuzz.log" || true
echo "corpus files: $(ls "$work/corpus" | wc -l)"
echo "log and corpus: $work"
exit $status
