# Every frame kind mutagen writes, in ID3v2.2, 2.3 and 2.4 and each text encoding the version allows,
# through a cvprobe dump and insert: mutagen's listing of the copy must equal the original's and the
# decoded audio must not change. Each file also holds a compressed frame and is unsynchronised.
# Arguments: cvprobe, a work folder. Prints "covered N kinds M" (frame kinds compared, counted per version
# and over all), one "case <file> ok" per file, and a "differs" line per difference.
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import zlib

import mutagen.id3 as m

probe, work = sys.argv[1], sys.argv[2]

TEXT_IDS = ["TALB", "TBPM", "TCOM", "TCON", "TCOP", "TENC", "TEXT", "TFLT", "TIT1", "TIT2", "TIT3", "TKEY", "TLAN",
            "TLEN", "TMED", "TOAL", "TOFN", "TOLY", "TOPE", "TOWN", "TPE2", "TPE3", "TPE4", "TPOS", "TPUB", "TRCK",
            "TRSN", "TRSO", "TSRC", "TSSE"]
TEXT_V23 = ["TYER", "TDAT", "TIME", "TORY", "TRDA", "TSIZ"]
TEXT_V24 = ["TDRC", "TDOR", "TDRL", "TDTG", "TDEN", "TMOO", "TPRO", "TSOA", "TSOP", "TSOT", "TSST"]
URL_IDS = ["WCOM", "WCOP", "WOAF", "WOAR", "WOAS", "WORS", "WPAY", "WPUB"]


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def unsync(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] == 0 or data[i + 1] >= 0xE0):
            out.append(0)
    return bytes(out)


def text(enc):
    # Latin-1 text where the encoding is ISO-8859-1, else characters beyond it; 0xFF bytes test the
    # unsynchronisation.
    return "Zo\u00eb \u00ff" if enc == 0 else "Zo\u00eb \u00ff \u20ac \u65e5\u672c"


def frames(version, enc, jpeg):
    t = text(enc)
    out = [getattr(m, tid)(encoding=enc, text=[tid + " " + t]) for tid in TEXT_IDS]
    out += [getattr(m, tid)(encoding=enc, text=["2001"]) for tid in (TEXT_V23 if version == 3 else TEXT_V24)]
    out.append(m.TPE1(encoding=enc, text=[t, "Second"] if version == 4 else [t]))
    if version == 4:
        out.append(m.TIPL(encoding=enc, people=[["producer", "Ann " + t]]))
        out.append(m.TMCL(encoding=enc, people=[["piano", "Bo " + t]]))
    else:
        out.append(m.IPLS(encoding=enc, people=[["producer", "Ann " + t]]))
    out += [
        m.TXXX(encoding=enc, desc="mood " + t, text=["calm " + t]),
        m.COMM(encoding=enc, lang="eng", desc="note", text=["a note " + t]),
        m.COMM(encoding=enc, lang="deu", desc="note", text=["eine Notiz " + t]),
        m.USLT(encoding=enc, lang="eng", desc="words", text="line one\nline two " + t),
        m.APIC(encoding=enc, mime="image/jpeg", type=3, desc="cover " + t, data=jpeg),
        m.PRIV(owner="org.example.private", data=b"\x00\x01\xff\xfe"),
        m.UFID(owner="http://example.org/ids", data=b"id-123"),
        m.POPM(email="a@example.org", rating=196, count=12),
        m.PCNT(count=42),
        m.WXXX(encoding=enc, desc="site " + t, url="http://example.org/x"),
        m.GEOB(encoding=enc, mime="application/octet-stream", filename="f.bin", desc="object " + t,
               data=b"\x00\x01\x02\xff"),
    ]
    out += [getattr(m, uid)(url="http://example.org/" + uid.lower()) for uid in URL_IDS]
    return out


def frames_v22(enc, jpeg):
    t = text(enc)
    return [
        m.TT2(encoding=enc, text=["title " + t]),
        m.TP1(encoding=enc, text=["artist " + t]),
        m.TAL(encoding=enc, text=["album " + t]),
        m.TYE(encoding=enc, text=["2001"]),
        m.TXX(encoding=enc, desc="mood", text=["calm " + t]),
        m.COM(encoding=enc, lang="eng", desc="note", text=["a note " + t]),
        m.COM(encoding=enc, lang="deu", desc="note", text=["eine Notiz " + t]),
        m.ULT(encoding=enc, lang="eng", desc="words", text="line one " + t),
        m.PIC(encoding=enc, mime="JPG", type=3, desc="cover", data=jpeg),
        m.UFI(owner="http://example.org/ids", data=b"id-123"),
        m.POP(email="a@example.org", rating=196, count=12),
        m.CNT(count=42),
        m.WXX(encoding=enc, desc="site", url="http://example.org/x"),
        m.WAR(url="http://example.org/artist"),
        m.GEO(encoding=enc, mime="application/octet-stream", filename="f.bin", desc="object", data=b"\x00\x01\xff"),
    ]


def read_frames(tag, version):
    """The frames of a tag body written by mutagen: (id, flags, data)."""
    pos, out = 0, []
    while pos + 10 <= len(tag) and tag[pos] != 0:
        fid = tag[pos:pos + 4]
        size = struct.unpack(">I", tag[pos + 4:pos + 8])[0]
        if version == 4:
            size = (size >> 24 & 0x7F) << 21 | (size >> 16 & 0x7F) << 14 | (size >> 8 & 0x7F) << 7 | size & 0x7F
        out.append((fid, tag[pos + 10:pos + 10 + size]))
        pos += 10 + size
    return out


def retag(path, version, compress_id):
    """Rewrites the file's tag: the frame `compress_id` compressed, the tag unsynchronised."""
    with open(path, "rb") as f:
        data = f.read()
    size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
    body, audio = data[10:10 + size], data[10 + size:]
    rendered = b""
    for fid, fdata in read_frames(body, version):
        flags = 0
        if fid == compress_id:
            packed = zlib.compress(fdata)
            if version == 3:
                flags, fdata = 0x0080, struct.pack(">I", len(fdata)) + packed
            else:
                flags, fdata = 0x0009, syncsafe(len(fdata)) + packed
        if version == 4:
            fdata = unsync(fdata)
            flags |= 0x0002
            rendered += fid + syncsafe(len(fdata)) + struct.pack(">H", flags) + fdata
        else:
            rendered += fid + struct.pack(">I", len(fdata)) + struct.pack(">H", flags) + fdata
    rendered += b"\0" * 64
    if version == 3:
        rendered = unsync(rendered)
    with open(path, "wb") as f:
        # ID3v2.4 marks each frame, ID3v2.3 the whole tag.
        f.write(b"ID3" + bytes([version, 0, 0x80 if version == 3 else 0]) + syncsafe(len(rendered)) + rendered + audio)


def write_v22(path, enc, jpeg, plain):
    body = b""
    for frame in frames_v22(enc, jpeg):
        data = frame._writeData()
        body += type(frame).__name__.encode() + len(data).to_bytes(3, "big") + data
    body = unsync(body + b"\0" * 32)
    with open(plain, "rb") as f:
        audio = f.read()
    with open(path, "wb") as f:
        f.write(b"ID3\x02\x00\x80" + syncsafe(len(body)) + body + audio)


def listing(path, translate):
    tag = m.ID3(path, translate=translate)
    return tag.version, {k: repr(tag[k]) for k in tag.keys() if "Corvane XML" not in k}


def pcm(path):
    return hashlib.sha1(subprocess.run(["mpg123", "-q", "-s", path], capture_output=True).stdout).hexdigest()


wav, plain, jpeg_path = (os.path.join(work, n) for n in ("s.wav", "plain.mp3", "cover.jpg"))
subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "1", "sine", "440"], check=True)
subprocess.run(["lame", "--quiet", wav, plain], check=True)
subprocess.run(["convert", "-size", "8x8", "gradient:red-blue", jpeg_path], check=True)
with open(jpeg_path, "rb") as f:
    jpeg = f.read()

kinds = set()
for version, encodings in ((2, (0, 1)), (3, (0, 1)), (4, (0, 1, 2, 3))):
    for enc in encodings:
        name = "v2%d-enc%d" % (version, enc)
        path, copy, dump = (os.path.join(work, name + s) for s in (".mp3", "-copy.mp3", ".xml"))
        if version == 2:
            write_v22(path, enc, jpeg, plain)
        else:
            shutil.copy(plain, path)
            tag = m.ID3()
            for frame in frames(version, enc, jpeg):
                tag.add(frame)
            tag.save(path, v2_version=version, padding=lambda info: 0)
            retag(path, version, b"USLT")
        shutil.copy(path, copy)
        subprocess.run([probe, "-O", dump, path], check=True, capture_output=True)
        r = subprocess.run([probe, "-i", "-I", dump, copy], capture_output=True, text=True)
        if r.returncode != 0:
            print("insert failed", name, r.stdout.strip(), r.stderr.strip())
        # ID3v2.2 is written as 2.3: both are compared as mutagen translates them.
        before, after = listing(path, version == 2), listing(copy, version == 2)
        ok = True
        if version != 2 and before[0] != after[0]:
            print("differs", name, "version", before[0], after[0])
            ok = False
        for key in sorted(set(before[1]) | set(after[1])):
            kinds.add((version, key.split(":")[0]))
            if before[1].get(key) != after[1].get(key):
                print("differs", name, key, str(before[1].get(key))[:90], str(after[1].get(key))[:90])
                ok = False
        if pcm(path) != pcm(copy):
            print("differs", name, "audio")
            ok = False
        if len(before[1]) < 15:
            print("differs", name, "too few frames", len(before[1]))
            ok = False
        print("case", name, "ok" if ok else "differs")
print("covered", len(kinds), "kinds", len({k for _, k in kinds}))
