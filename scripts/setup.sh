# Sourced by run.sh and test.sh: installs missing Debian packages, then configures and builds.
# Usage: cv_setup <build-dir> [extra cmake args...]
set -euo pipefail
CV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

cv_install_packages() {
    local missing=()
    local pkg
    while read -r pkg; do
        pkg="${pkg%%#*}"
        pkg="$(echo "$pkg" | tr -d '[:space:]')"
        [ -z "$pkg" ] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done < "$CV_ROOT/packages.txt"
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update -q
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
    fi
}

cv_build() {
    local dir="$1"; shift
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/corvane-ccache}"
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
    # CI builds a fresh clone in a new folder each time: make cache entries independent of it.
    export CCACHE_BASEDIR="$CV_ROOT"
    export CCACHE_NOHASHDIR=1
    # The Qt-heavy targets share precompiled headers; without these ccache refuses every unit that uses one.
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
    cmake -S "$CV_ROOT" -B "$dir" -G Ninja \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
    cmake --build "$dir" --parallel "$(nproc)"
}
