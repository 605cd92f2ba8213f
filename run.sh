#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
cv_install_packages
cv_build build
if [ -x build/desk/cvdesk ]; then
    exec build/desk/cvdesk "$@"
fi
echo "The main program is not part of this build yet. Programs and libraries built:"
find build -maxdepth 3 -type f \( -name 'lib*.so' -o -perm -u+x \) ! -path '*/tests/*' ! -path '*/CMakeFiles/*' \
    ! -name '*.sh' | sort
