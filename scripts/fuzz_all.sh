#!/bin/bash
# Builds every fuzz target of the project once (clang, ASan and UBSan, in build-fuzz) and runs them all
# side by side for the given seconds over the machine's cores, each under libFuzzer's -fork, so that a
# finding is kept and the run goes on. The catalogue loader and the XML reader get ten shares of the cores
# each, every other target one. Corpora live in build-fuzz/corpus/<target> (seeded on the first run) and
# grow from run to run; findings go to build-fuzz/findings/<target>, logs to build-fuzz/logs/<target>.log,
# and the whole output of each fork job that failed to build-fuzz/logs/<target>.jobs (see fuzz_job.sh).
# Prints one line per target: inputs run, inputs per second, coverage (edges), findings.
# Usage: scripts/fuzz_all.sh SECONDS
#   FUZZ_CORES  cores to use (default: all); FUZZ_BUILD  build folder (default: build-fuzz)
#   FUZZ_CPUS  the cores to keep the runs to, as taskset takes them (default: the first FUZZ_CORES), so
#              that two runs side by side keep apart
#   FUZZ_TARGETS  the targets to build and run, blank-separated (default: every one)
set -eu
secs=${1:?usage: scripts/fuzz_all.sh SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
cores=${FUZZ_CORES:-$(nproc)}

tagio_kinds=(jpeg png tiff fieldxml exifxml iptcxml id3 xmltoexif makernote)
targets=()
for kind in "${tagio_kinds[@]}"; do
    targets+=("cvtagio_fuzz_$kind")
done
targets+=(cvstore_fuzz_catalogue cvstore_fuzz_xml_reader)
targets+=(cvdesk_fuzz_settings cvdesk_fuzz_pane_arrangement cvdesk_fuzz_chart_lists cvdesk_fuzz_copy_data)
targets+=(cvdesk_fuzz_ogg_metadata)
if [ -n "${FUZZ_TARGETS:-}" ]; then
    read -ra chosen <<<"$FUZZ_TARGETS"
    for target in "${chosen[@]}"; do
        [[ " ${targets[*]} " == *" $target "* ]] || { echo "unknown fuzz target: $target" >&2; exit 2; }
    done
    targets=("${chosen[@]}")
fi

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCV_FUZZ=ON -DCV_SANITIZE=ON -DCV_BENCH=OFF \
    "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$cores" --target "${targets[@]}" make_default_catalogue

binary() {
    case $1 in
    cvtagio_*) echo "$build/tagio/fuzz/$1" ;;
    cvstore_*) echo "$build/store/fuzz/$1" ;;
    cvdesk_*) echo "$build/desk/fuzz/$1" ;;
    esac
}

# Each target runs with its own home, so that the logs and settings of one never meet another's; the
# files the desk targets hand to their readers live in memory (TMPDIR). The XML reader starts every input
# from a catalogue of the program's own vocabulary and its ratings, which the documents' pointers reach.
base_catalogue=$build/fuzz-home/base.cvbd
# The readers allocate for every element they read. With ASan's default quarantine (256 MB) every block
# comes from memory not touched before, and the page faults and fills made a run four to six times
# slower; 16 MB still holds far more than one input frees. Recording 8 frames of each allocation's and
# free's stack, not 30, gave the XML reader a tenth more inputs per second; a report's own stack stays whole.
asan_options=quarantine_size_mb=16:malloc_context_size=8
run_env() {
    local home=$build/fuzz-home/$1
    mkdir -p "$home"
    env HOME="$home" APPDATA="$home/appdata" TMPDIR=/dev/shm CV_FUZZ_CATALOGUE="$base_catalogue" \
        ASAN_OPTIONS="$asan_options" LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" "${@:2}"
}
vocabularies=$root/desk/res/vocabularies
if [ ! -s "$base_catalogue" ]; then
    run_env base "$build/desk/res/make_default_catalogue" "$base_catalogue" "$vocabularies/cvinc_cv.cvtv" \
        "$vocabularies/cvinc_Ratings.cvtv" >/dev/null
fi

# Seeds, for a corpus folder that is still empty.
seed() {
    local target=$1 corpus=$build/corpus/$1
    case $target in
    cvtagio_fuzz_*)
        if [ -z "$tagio_seeds" ]; then
            tagio_seeds=$(mktemp -d)
            "$root/tagio/fuzz/seeds.sh" "$tagio_seeds" >/dev/null 2>&1
        fi
        cp "$tagio_seeds/${target#cvtagio_fuzz_}"/* "$corpus/"
        ;;
    cvstore_fuzz_xml_reader)
        # Documents of every family and the shipped vocabularies, then a tag set of the store's own writer.
        "$root/store/fuzz/seeds.sh" "$corpus"
        run_env "$target" CV_FUZZ_SEEDS="$corpus" "$(binary "$target")" -runs=0 "$corpus" >/dev/null 2>&1
        ;;
    cvstore_fuzz_catalogue)
        # The store's own writer's catalogues, and the generator's of two shipped vocabularies.
        run_env "$target" CV_FUZZ_SEEDS="$corpus" "$(binary "$target")" -runs=0 "$corpus" >/dev/null 2>&1
        cp "$base_catalogue" "$corpus/generated.cvbd"
        ;;
    cvdesk_fuzz_*)
        run_env "$target" CV_FUZZ_SEEDS="$corpus" "$(binary "$target")" -runs=0 "$corpus" >/dev/null 2>&1
        ;;
    esac
}

shares() {
    case $1 in
    cvstore_fuzz_catalogue | cvstore_fuzz_xml_reader) echo 10 ;;
    *) echo 1 ;;
    esac
}

# The XML reader's cost grows with the document, and its first 8 KB already hold a vocabulary's
# namespace, elements and pointers: longer inputs cost far more than they add.
max_len() {
    case $1 in
    cvstore_fuzz_catalogue | cvtagio_*) echo 65536 ;;
    cvstore_fuzz_xml_reader) echo 8192 ;;
    # A whole settings file is 5 to 8 KB; longer ones only repeat its lines, at a cost that grows with them.
    cvdesk_fuzz_settings) echo 8192 ;;
    cvdesk_fuzz_copy_data) echo 528 ;;
    *) echo 16384 ;;
    esac
}

# The targets that drive the running program keep what an input leaves in the program (folder scans,
# caches, windows), so nearly every input ends with more blocks than it started with, and libFuzzer then
# ran a whole-heap leak scan after it: four fifths of their time. Leaks are still found by the scan at
# each fork job's exit.
leak_flags() {
    case $1 in
    cvdesk_fuzz_pane_arrangement | cvdesk_fuzz_chart_lists | cvdesk_fuzz_copy_data) echo -detect_leaks=0 ;;
    esac
}

# The seconds each fork job of a target runs at least (see fuzz_job.sh). The targets that drive the
# running program spend 3 to 5 CPU-seconds starting it in every job and in every merge after one, and
# the forked run gives its first jobs 1, 2, 3 ... seconds each: in four-minute runs (two cores, eight
# runs) jobs of 300 seconds ran 8 to 22 times the inputs per CPU-second, the settings target twice as
# many, and each corpus ended with more features.
job_secs() {
    case $1 in
    cvdesk_fuzz_*) echo 300 ;;
    esac
}

# Fewer cores than the machine has: every run is kept to the first ones, or to the ones asked for.
pin=()
if [ -n "${FUZZ_CPUS:-}" ]; then
    pin=(taskset -c "$FUZZ_CPUS")
elif [ "$cores" -lt "$(nproc)" ]; then
    pin=(taskset -c "0-$((cores - 1))")
fi

total=0
for target in "${targets[@]}"; do
    total=$((total + $(shares "$target")))
done

# Every corpus is seeded before any run starts, so that all runs span the same time.
tagio_seeds=
mkdir -p "$build/logs"
for target in "${targets[@]}"; do
    mkdir -p "$build/corpus/$target" "$build/findings/$target"
    if [ -z "$(ls -A "$build/corpus/$target")" ]; then
        seed "$target"
    fi
done
[ -z "$tagio_seeds" ] || rm -rf "$tagio_seeds"

end=$(($(date +%s) + secs))
for target in "${targets[@]}"; do
    jobs=$((cores * $(shares "$target") / total))
    jobs=$((jobs < 1 ? 1 : jobs))
    run_env "$target" CV_FUZZ_TARGET="$(binary "$target")" CV_FUZZ_JOB_LOGS="$build/logs/$target.jobs" \
        CV_FUZZ_JOB_SECS="$(job_secs "$target")" CV_FUZZ_END="$end" CV_FUZZ_CORPUS="$build/corpus/$target" \
        "${pin[@]}" "$root/scripts/fuzz_job.sh" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$secs" -max_len="$(max_len "$target")" -timeout=30 -rss_limit_mb=3072 \
        $(leak_flags "$target") -artifact_prefix="$build/findings/$target/" "$build/corpus/$target" >"$build/logs/$target.log" 2>&1 &
done
status=0
for target in "${targets[@]}"; do
    wait -n || status=1
done

# The last progress line of a forked run: "#<inputs>: cov: <edges> ft: ... exec/s: ... time: <seconds>s ...".
printf '%-30s %12s %10s %9s %9s\n' target inputs inputs/s coverage findings
for target in "${targets[@]}"; do
    line=$(grep -E '^#[0-9]+: cov:' "$build/logs/$target.log" | tail -n 1 || true)
    inputs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$line")
    cov=$(sed -E 's/.* cov: ([0-9]+) .*/\1/' <<<"$line")
    time=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$line")
    rate=$([ -n "$inputs" ] && [ "${time:-0}" -gt 0 ] && echo $((inputs / time)) || echo -)
    findings=$(find "$build/findings/$target" -type f | wc -l)
    [ "$findings" -eq 0 ] || status=1
    printf '%-30s %12s %10s %9s %9s\n' "$target" "${inputs:--}" "$rate" "${cov:--}" "$findings"
done
exit $status
