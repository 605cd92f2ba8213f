#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   ./test.sh             normal build (build/)
#   ./test.sh --sanitize  AddressSanitizer + UBSan build (build-asan/)
#   ./test.sh --tsan      ThreadSanitizer build (build-tsan/)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
cv_install_packages

mode="${1:-}"
case "$mode" in
    "") dir=build; args=() ;;
    --sanitize) dir=build-asan; args=(-DCV_SANITIZE=ON -DCV_BENCH=OFF)
                export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}" ;;
    --tsan) dir=build-tsan; args=(-DCV_TSAN=ON -DCV_BENCH=OFF)
            # The build runs programs too (the pane arrangements), so the options hold from here on.
            export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$PWD/scripts/tsan.supp}" ;;
    *) echo "usage: $0 [--sanitize|--tsan]" >&2; exit 2 ;;
esac
cv_build "$dir" "${args[@]}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 600
