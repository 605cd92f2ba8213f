#!/bin/bash
# Stands in for a fuzz target under libFuzzer's -fork, so that the log of a job that failed is kept.
# The forked run starts each job (and each merge) as its own first argument with the output sent to a
# log file, and deletes that log once the job has ended: a leak found at a job's exit then left only an
# empty crash file. fuzz_all.sh starts the forked run through this script with CV_FUZZ_TARGET naming
# the real target, and the run passes this script's path on to its jobs. A job that exits with a failure
# leaves a copy of its whole output in CV_FUZZ_JOB_LOGS.
set -u
target=${CV_FUZZ_TARGET:?CV_FUZZ_TARGET names the fuzz target}

for arg in "$@"; do
    if [[ $arg == -fork=* ]]; then
        # The forked run itself: it must see this script as its program, to start its jobs through it.
        exec -a "$0" "$target" "$@"
    fi
done

# A fuzz job (the forked run marks each with -stop_file; a merge has none) runs for at least
# CV_FUZZ_JOB_SECS, but never past CV_FUZZ_END (seconds since the epoch), the end of the whole run, which
# waits for its last job. The forked run gives its N-th job N seconds, up to 300: for a target that takes
# seconds to start, most of the early jobs went in start-up and in the merge's start-up after each. Such a
# job starts from the whole corpus CV_FUZZ_CORPUS, not from the few inputs the forked run picks for a job
# (the square root of their number): one long job of those missed whole kinds of input.
if [ -n "${CV_FUZZ_JOB_SECS:-}" ] && [ -n "${CV_FUZZ_END:-}" ] && [[ " $* " == *" -stop_file="* ]]; then
    left=$((CV_FUZZ_END - $(date +%s)))
    want=$((left < CV_FUZZ_JOB_SECS ? left : CV_FUZZ_JOB_SECS))
    args=()
    for arg in "$@"; do
        if [[ $arg == -max_total_time=* ]] && [ "${arg#*=}" -lt "$want" ]; then
            arg=-max_total_time=$want
        fi
        args+=("$arg")
    done
    # The job's own folder stays its first, where it writes what it finds.
    set -- "${args[@]}" ${CV_FUZZ_CORPUS:+"$CV_FUZZ_CORPUS"}
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$target" "$@" >"$log" 2>&1
status=$?
cat "$log"
if [ "$status" -ne 0 ] && [ -n "${CV_FUZZ_JOB_LOGS:-}" ]; then
    mkdir -p "$CV_FUZZ_JOB_LOGS"
    cp "$log" "$CV_FUZZ_JOB_LOGS/job-$(date +%Y%m%d-%H%M%S)-$$.log"
fi
exit "$status"
