#!/usr/bin/env bash
# Every name in the list must be a defined, unmangled (C linkage) dynamic symbol of the library.
set -euo pipefail
lib="$1"
list="$2"
symbols="$(nm -D --defined-only "$lib" | awk '{print $NF}')"
missing=0
while read -r name; do
    [ -z "$name" ] && continue
    if ! grep -qx "$name" <<<"$symbols"; then
        echo "missing export: $name"
        missing=$((missing + 1))
    fi
done < "$list"
[ "$missing" -eq 0 ] && echo "all exports present"
exit "$missing"
