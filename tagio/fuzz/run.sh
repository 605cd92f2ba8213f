#!/bin/bash
# Builds the CvTagIo fuzz targets with clang (ASan + UBSan) and runs each for the given seconds
# (default 600), all three side by side, with seed corpora made by ImageMagick and exiftool.
# Usage: tagio/fuzz/run.sh [seconds] [build folder]
set -eu
secs=${1:-600}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$root/build-tagio-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCV_FUZZ=ON -DCV_SANITIZE=ON -DCV_BENCH=OFF >/dev/null
cmake --build "$build" --target cvtagio_fuzz_jpeg cvtagio_fuzz_png cvtagio_fuzz_tiff
work=$(mktemp -d)
mkdir -p "$work/jpeg" "$work/png" "$work/tiff"
convert -size 32x24 gradient:red-blue "$work/jpeg/a.jpg"
exiftool -q -overwrite_original -XMP-dc:Title=T -IPTC:Keywords=k -EXIF:Artist=A "$work/jpeg/a.jpg"
convert -size 16x16 gradient:red-blue "$work/png/a.png"
exiftool -q -overwrite_original -XMP-dc:Title=T "$work/png/a.png"
convert -size 16x16 gradient:red-blue -define tiff:rows-per-strip=4 "$work/tiff/a.tif"
exiftool -q -overwrite_original -XMP-dc:Title=T -IPTC:Keywords=k -EXIF:Artist=A "$work/tiff/a.tif"
convert -size 16x16 gradient:red-blue -define tiff:endian=MSB "$work/tiff/b.tif"
status=0
for kind in jpeg png tiff; do
    "$build/tagio/fuzz/cvtagio_fuzz_$kind" -max_total_time="$secs" -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/$kind-" \
        "$work/$kind" >"$work/$kind.log" 2>&1 &
done
for kind in jpeg png tiff; do
    wait -n || status=1
done
for kind in jpeg png tiff; do
    echo "== $kind"; grep -E 'stat::number_of_executed_units|Done|ERROR|SUMMARY' "$work/$kind.log" || true
done
echo "logs and corpora: $work"
exit $status
