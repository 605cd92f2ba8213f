# Every EXIF tag exiftool can write, in both byte orders, through a cvprobe dump and insert: the EXIF that
# exiftool reads back from the copy must equal the original's. The copy's metadata is removed before the
# insert and only a thumbnail in the other byte order is left, so an insert that writes nothing shows every
# tag as a difference, and a value the dump or the insert does not turn between byte orders shows too. Arguments: cvprobe, a work folder.
# Prints "covered N" and one "differs <group:tag> ..." line per difference. With "--files" in place of
# cvprobe it only makes the pictures (one per group of tags and byte order) and prints their paths.
import json
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

probe, work = sys.argv[1], sys.argv[2]
GROUPS = {"IFD0", "ExifIFD", "GPS", "InteropIFD", "IFD1"}
# Values that cannot be part of a round trip: where the thumbnail lands is the writer's choice.
MOVABLE = {"ThumbnailOffset"}
# The maker note is not rebuilt from the dump: the insert keeps the note of the file it writes, which the
# bare copy lacks. The "kept" cases below check it survives in a file that has one.
TARGETS_OWN = {"MakerNoteUnknownText"}
# Undefined bytes that exiftool reads as numbers in the file's byte order: compared by their bytes.
BYTES = {"CFAPattern"}
# IPTC data carried in the EXIF directory is the IPTC compartment: CvTagIo refuses to rebuild such EXIF
# (it would lose the IPTC), so the tag would keep its whole group of tags out of the round trip.
COMPARTMENTS = {"IPTC-NAA"}


# Each type's value reaches the end of its range, so a narrowed or rounded copy shows.
VALUES = {
    "string": "Ab 1",
    "int8u": "250",
    "int16u": "65535",
    "int32u": "4000000000",
    "int8s": "-100",
    "int16s": "-32000",
    "int32s": "-2000000000",
    "rational64u": "4000000000/3",
    "rational64s": "-2000000000/3",
    "float": "0.1",
    "double": "3.141592653589793",
    "undef": "xyz1",
}


def value_for(tag_type, count):
    value = VALUES.get(tag_type)
    n = int(count) if count and count.isdigit() else 1
    if value is None or tag_type in ("string", "undef"):
        return value
    return " ".join([value] * n)


listing = subprocess.run(["exiftool", "-listx", "-EXIF:All"], capture_output=True, text=True, check=True).stdout
tags = []
for table in ET.fromstring(listing).iter("table"):
    if table.get("g0") != "EXIF":
        continue
    for tag in table.iter("tag"):
        group = tag.get("g1") or table.get("g1")
        if tag.get("writable") != "true" or group not in GROUPS or tag.get("name") in MOVABLE | COMPARTMENTS:
            continue
        value = value_for(tag.get("type"), tag.get("count"))
        if value is not None:
            tags.append((group, tag.get("name"), value))
tags = sorted(set(tags))

base = os.path.join(work, "base.jpg")
subprocess.run(["convert", "-size", "64x48", "gradient:red-blue", base], check=True)
# A thumbnail gives IFD1 a directory to carry its tags.
thumb = os.path.join(work, "thumb.jpg")
subprocess.run(["convert", "-size", "16x12", "xc:gray", thumb], check=True)


def run_batch(args):
    # One exiftool run for many files: "-execute" ends each file's arguments.
    argfile = os.path.join(work, "args.txt")
    with open(argfile, "w") as f:
        f.write("\n".join(args) + "\n")
    subprocess.run(["exiftool", "-@", argfile], capture_output=True)


GROUP_SIZE = 40
args = []
files = []
for order in ("II", "MM"):
    for start in range(0, len(tags), GROUP_SIZE):
        path = os.path.join(work, "%s-%03d.jpg" % (order, start // GROUP_SIZE))
        shutil.copy(base, path)
        files.append(path)
        args += ["-q", "-q", "-m", "-overwrite_original", "-ExifByteOrder=" + order, "-ThumbnailImage<=" + thumb]
        for group, name, value in tags[start:start + GROUP_SIZE]:
            args.append("-%s:%s#=%s" % (group, name, value))
        args += [path, "-execute"]
run_batch(args)
if probe == "--files":
    print("\n".join(files))
    sys.exit(0)


def round_trips(paths, prepare=None):
    # Each copy keeps only a thumbnail in the byte order its original does not have, unless the caller
    # prepares it otherwise.
    copies, args = [], []
    for path in paths:
        copy = path.replace(".jpg", "-copy.jpg")
        shutil.copy(path, copy)
        order = "II" if "MM" in os.path.basename(path) else "MM"
        args += ["-q", "-q", "-m", "-overwrite_original"]
        args += prepare or ["-all=", "-ExifByteOrder=" + order, "-ThumbnailImage<=" + thumb]
        args += [copy, "-execute"]
        copies.append(copy)
    run_batch(args)
    for path, copy in zip(paths, copies):
        dump = path + ".xml"
        subprocess.run([probe, "-O", dump, path], check=True, capture_output=True)
        r = subprocess.run([probe, "-i", "-I", dump, copy], capture_output=True, text=True)
        if r.returncode != 0:
            print("insert failed", os.path.basename(path), r.stdout.strip(), r.stderr.strip())
    return copies


def round_trip(path, prepare=None):
    return round_trips([path], prepare)[0]


copies = round_trips(files)


def tag_bytes(path, tag):
    # exiftool's verbose dump of one tag: its type, byte count and every byte.
    lines = subprocess.run(["exiftool", "-v3", "-" + tag, path], capture_output=True, text=True).stdout.splitlines()
    heading = re.compile(r"\)\s+%s = " % tag.split(":")[-1])
    start = next((i for i, line in enumerate(lines) if heading.search(line)), None)
    if start is None:
        return None
    block = []
    for line in lines[start + 1:]:
        if "|     - Tag" not in line and "|         " not in line:
            break
        block.append(line[line.find("-"):] if "- Tag" in line else line.split(":", 1)[-1])
    return "\n".join(block)


def read(paths):
    out = subprocess.run(["exiftool", "-j", "-a", "-G1", "-n", "-b", "-EXIF:all"] + paths, capture_output=True,
                         text=True).stdout
    return {os.path.basename(d["SourceFile"]): d for d in json.loads(out)}


def differences(path, copy, a, b, skip):
    found = []
    for key in sorted(set(a) | set(b)):
        name = key.split(":")[-1]
        if key == "SourceFile" or name in MOVABLE | skip:
            continue
        if name in BYTES:
            was = tag_bytes(path, key)
            same = was is not None and was == tag_bytes(copy, key)
        else:
            same = a.get(key) == b.get(key)
        if not same:
            found.append("%s %r %r" % (key, repr(a.get(key))[:60], repr(b.get(key))[:60]))
    return found


before, after = read(files), read(copies)
written = set()
for path, copy in zip(files, copies):
    a, b = before[os.path.basename(path)], after[os.path.basename(copy)]
    written |= {key for key in a if key != "SourceFile" and key.split(":")[-1] not in MOVABLE | TARGETS_OWN}
    for line in differences(path, copy, a, b, TARGETS_OWN):
        print("differs", os.path.basename(path), line)
groups = sorted({key.split(":")[0] for key in written})
print("covered", len(written), "in", " ".join(groups))

# The cases cameras write that a rewrite used to lose, each in both byte orders.
placeholder = b"ASCII\0\0\0" + b"Q" * 256
comments = {"nul-comment": b"\0" * 264, "ascii-nul-comment": b"ASCII\0\0\0" + b"\0" * 256,
            "blank-comment": b" " * 264, "ascii-blank-comment": b"ASCII\0\0\0" + b" " * 256}
for order in ("II", "MM"):
    path = os.path.join(work, "interop-%s.jpg" % order)
    shutil.copy(base, path)
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-ExifByteOrder=" + order, "-InteropIndex=R98",
                    "-InteropVersion=0100", "-RelatedImageWidth=2272", "-RelatedImageHeight=1704", path], check=True)
    interop = lambda p: subprocess.run(["exiftool", "-a", "-s", "-G1", "-InteropIFD:all", p], capture_output=True,
                                       text=True).stdout
    a, b = interop(path), interop(round_trip(path))
    print("case interop", order, "ok" if a == b and len(a.splitlines()) == 4 else "differs:\n" + a + b)
    for name, payload in comments.items():
        path = os.path.join(work, "%s-%s.jpg" % (name, order))
        shutil.copy(base, path)
        subprocess.run(["exiftool", "-q", "-overwrite_original", "-ExifByteOrder=" + order,
                        "-UserComment=" + "Q" * 256, path], check=True)
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data.replace(placeholder, payload))
        a, b = tag_bytes(path, "EXIF:UserComment"), tag_bytes(round_trip(path), "EXIF:UserComment")
        ok = a is not None and a == b and "264 bytes" in a
        print("case", name, order, "ok" if ok else "differs:\n%s\n%s" % (a, b))
    # Inserted into a file of its own byte order that has a maker note and a thumbnail, the dump takes the
    # place of a changed tag and leaves the note and the thumbnail as they were.
    path = os.path.join(work, "kept-%s.jpg" % order)
    shutil.copy(base, path)
    subprocess.run(["exiftool", "-q", "-m", "-overwrite_original", "-ExifByteOrder=" + order,
                    "-ThumbnailImage<=" + thumb, "-Artist=Before", "-ExifIFD:MakerNoteUnknownText#=xyz1", path],
                   check=True)
    copy = round_trip(path, ["-Artist=Changed"])
    a, b = read([path])[os.path.basename(path)], read([copy])[os.path.basename(copy)]
    found = differences(path, copy, a, b, set())
    ok = not found and b.get("IFD0:Artist") == "Before" and b.get("ExifIFD:MakerNoteUnknownText") == "xyz1" \
        and "IFD1:ThumbnailImage" in b
    print("case kept", order, "ok" if ok else "differs:\n" + "\n".join(found) + "\n" + repr(b))
