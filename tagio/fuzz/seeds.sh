#!/bin/bash
# Writes the CvTagIo fuzz targets' seed inputs, one folder per kind (jpeg png tiff fieldxml exifxml
# iptcxml id3 xmltoexif makernote) under the given folder, made with ImageMagick, exiftool, sox, lame and
# id3v2.
# Usage: tagio/fuzz/seeds.sh <folder>
set -eu
work=$1
mkdir -p "$work/jpeg" "$work/png" "$work/tiff" "$work/fieldxml" "$work/exifxml" "$work/iptcxml" "$work/id3" "$work/xmltoexif" "$work/makernote"
convert -size 32x24 gradient:red-blue "$work/jpeg/a.jpg"
exiftool -q -overwrite_original -XMP-dc:Title=T -IPTC:Keywords=k -EXIF:Artist=A "$work/jpeg/a.jpg"
convert -size 16x16 gradient:red-blue "$work/png/a.png"
exiftool -q -overwrite_original -XMP-dc:Title=T "$work/png/a.png"
convert -size 16x16 gradient:red-blue -define tiff:rows-per-strip=4 "$work/tiff/a.tif"
exiftool -q -overwrite_original -XMP-dc:Title=T -IPTC:Keywords=k -EXIF:Artist=A "$work/tiff/a.tif"
convert -size 16x16 gradient:red-blue -define tiff:endian=MSB "$work/tiff/b.tif"
printf '\001\001\003\001\000\000\000\000<exif:A cv:id="0x101" cv:type="short" cv:count="2"><rdf:Seq><rdf:li>3</rdf:li><rdf:li>4</rdf:li></rdf:Seq></exif:A>' >"$work/fieldxml/a"
printf '\002\000\007\005\000\000\000\000<exif:B cv:id="0x9286" cv:type="undefined" cv:count="5" cv:encoding="binhex"><!-- x -->AAECAwQ=</exif:B><exif:C id=1 type=ascii>a&amp;b&#65;</exif:C>' >"$work/fieldxml/b"
exiftool -q -overwrite_original -Make=M -ExposureTime=1/250 -GPSLatitude=1.5 -InteropIndex=R98 "$work/jpeg/a.jpg"
exiftool -b -EXIF "$work/jpeg/a.jpg" >"$work/exifxml/a"
exiftool -b -EXIF "$work/tiff/b.tif" >"$work/exifxml/b" || true
exiftool -q -overwrite_original -IPTC:Keywords=sun -IPTC:Keywords=sea -IPTC:City=Oslo "$work/jpeg/a.jpg"
exiftool -b -IPTC "$work/jpeg/a.jpg" >"$work/iptcxml/a"
printf "<Iptc4xmpCore:Keywords cv:id=\"25\" ><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></Iptc4xmpCore:Keywords><IptcIIM:Version cv:id=\"0\" cv:encoding=\"gzip\" cv:length=\"9\" >eJxjZBwFo2AUDHcAAKdlA+k=</IptcIIM:Version>" >"$work/iptcxml/b"
# ID3 seeds: tagged MP3 files without their first three bytes (the target puts "ID3" back), and id3 XML.
sox -n -r 8000 -c 1 "$work/a.wav" synth 0.2 sine 440
lame --quiet "$work/a.wav" "$work/a.mp3"
id3v2 -t hello -a Ann -c "my note!":text --TXXX "Corvane XML:<x/>" "$work/a.mp3"
tail -c +4 "$work/a.mp3" >"$work/id3/a"
printf '  <id3:TIT2 cv:id="0x2f" cv:type="text" \n    id3:textenc="utf16"\n    cv:encoding="binhex"\n    cv:count="4" >AGgAaQ=</id3:TIT2>\n  <id3:COMM_x cv:id="0x4" cv:type="text" id3:language="eng" id3:description="x" cv:count="1" >y</id3:COMM_x>' >"$work/id3/b"
# exif XML seeds (two leading bytes choose byte order, layout flags, a kept note and strips) and maker
# notes (one leading byte chooses the Make and byte order).
printf '\075\037<cv:exif><rdf:Description><tiff:Make cv:id="0x10f" cv:type="ascii" >M</tiff:Make></rdf:Description><rdf:Description><exif:ExposureTime cv:id="0x829a" cv:type="rational" cv:count="1" >1/250</exif:ExposureTime><exif:InteroperabilityIndex cv:id="0x1" cv:type="ascii" >R98</exif:InteroperabilityIndex><exif:GPSLatitude cv:id="0x2" cv:type="rational" cv:count="3" ><rdf:Seq><rdf:li>1/1</rdf:li><rdf:li>2/1</rdf:li><rdf:li>3/1</rdf:li></rdf:Seq></exif:GPSLatitude></rdf:Description></cv:exif>' >"$work/xmltoexif/a"
printf '\000OLYMP\000\001\000\002\000\000\002\004\000\003\000\000\000\164\000\000\000\007\002\002\000\006\000\000\000\200\000\000\000\000\000\000\000\001\000\000\000\002\000\000\000\003\000\000\000C750Z\000' >"$work/makernote/a"
printf '\001\012\000\001\000\003\000\001\000\000\000\001\000\000\000\002\000\003\000\002\000\000\000\144\000\310\000' >"$work/makernote/b"
