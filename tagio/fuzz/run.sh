#!/bin/bash
# Builds the CvTagIo fuzz targets (opening JPEG, PNG and TIFF images from memory and extracting and
# writing every compartment; reading typed field XML; EXIF and IPTC blocks to XML and IPTC XML back;
# MP3 files' ID3 tags to XML, saved, and id3 XML back to frames; exif XML back to EXIF data; maker notes)
# with clang, ASan and UBSan, and runs each for the given seconds (default 600), all side by side, with seed corpora made by ImageMagick and exiftool.
# Usage: tagio/fuzz/run.sh [seconds] [build folder] [kinds...] (default: every kind)
set -eu
secs=${1:-600}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$root/build-tagio-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCV_FUZZ=ON -DCV_SANITIZE=ON -DCV_BENCH=OFF >/dev/null
cmake --build "$build" --target cvtagio_fuzz_jpeg cvtagio_fuzz_png cvtagio_fuzz_tiff cvtagio_fuzz_fieldxml cvtagio_fuzz_exifxml cvtagio_fuzz_iptcxml cvtagio_fuzz_id3 cvtagio_fuzz_xmltoexif cvtagio_fuzz_makernote
work=$(mktemp -d)
"$(dirname "$0")/seeds.sh" "$work"
kinds="${*:3}"
kinds=${kinds:-jpeg png tiff fieldxml exifxml iptcxml id3 xmltoexif makernote}
status=0
for kind in $kinds; do
    "$build/tagio/fuzz/cvtagio_fuzz_$kind" -max_total_time="$secs" -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/$kind-" \
        "$work/$kind" >"$work/$kind.log" 2>&1 &
done
for kind in $kinds; do
    wait -n || status=1
done
for kind in $kinds; do
    echo "== $kind"; grep -E 'stat::number_of_executed_units|Done|ERROR|SUMMARY' "$work/$kind.log" || true
done
echo "logs and corpora: $work"
exit $status
