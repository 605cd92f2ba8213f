# Independent reader of a catalogue file's header, URI and folder tables and image records, written from
# the format's description. Prints one line of counts and values per section as key=value pairs.
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("truncated at %d" % self.pos)
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def tag(self):
        return self.take(4).decode("latin-1")

    def text(self):
        n = self.u32()
        raw = self.take(n)
        if n == 0 or raw[-1] != 0:
            raise ValueError("bad text at %d" % self.pos)
        return raw[:-1].decode("utf-8")


def read_keywords(r, count):
    """Returns, per keyword, its parameter type when it is enabled and has a node record, else 0."""
    kinds = []
    for _ in range(count):
        if r.u32() != 0x555555AA:
            raise ValueError("keyword magic")
        r.take(44)
        name_length = r.u32()
        status = r.u16()
        param_type = r.u8()
        r.u8()
        r.take(name_length)
        items = r.u32()
        if items == 0:
            # A keyword without a node record has a 32-bit zero only.
            kinds.append(0)
            continue
        items |= r.u32() << 32
        kinds.append(param_type if status & 0x10 else 0)
        values = [items] + [r.u64() for _ in range(items - 1)]
        r.take(values[5])
        for _ in range(values[16]):
            r.u32()
            r.text()
        r.take(values[11])
    return kinds


def main(path):
    r = Reader(open(path, "rb").read())
    out = []
    if r.tag() != "CvIB":
        raise ValueError("header tag")
    stats = r.take(188)
    texts = []
    for _ in range(r.u32()):
        n = r.u32()
        texts.append(None if n == 0 else r.take(n)[:-1].decode("utf-8"))
    out.append("stats0=%d texts=%s" % (stats[0], "|".join("-" if t is None else t for t in texts)))
    if r.tag() != "cvFv":
        raise ValueError("folder tag")
    date = r.u64()
    folders, uris, keywords, images, tagged = (r.u32() for _ in range(5))
    out.append("date=%d folders=%d uris=%d keywords=%d images=%d tagged=%d"
               % (date, folders, uris, keywords, images, tagged))
    if r.u32() != uris:
        raise ValueError("uri count")
    for u in range(uris):
        uri = r.text()
        root = r.u32()
        if u:
            out.append("uri=%s root=%d" % (uri, root))
    if r.u32() != folders:
        raise ValueError("folder count")
    for _ in range(1, folders):
        key, path_text, name = r.text(), r.text(), r.text()
        r.u32()
        r.take(16)
        values = [r.u64() for _ in range(4)]
        r.take(4)
        low4, low3 = r.u32(), r.u32()
        r.take(4)
        scaled = struct.unpack("<i", r.take(4))[0]
        r.take(4)
        flags = r.u32()
        if r.u32() != 0 or low4 != values[3] & 0xFFFFFFFF or low3 != values[2] & 0xFFFFFFFF:
            raise ValueError("folder words")
        out.append("folder=%s path=%s name=%s value3=%d scaled=%d flags=%#x"
                   % (key, path_text, name, values[2], scaled, flags))
    if r.tag() != "CvGQ":
        raise ValueError("keyword tag")
    kinds = read_keywords(r, keywords)
    if r.tag() != "SLOL":
        raise ValueError("list tag")
    for _ in range(r.u32()):
        m = r.u32()
        r.take(8 * m)
    if r.tag() != "CvGf":
        raise ValueError("image tag")
    for i in range(images):
        if r.u32() != 0x55555555:
            raise ValueError("image magic")
        folder, slots, extra, name_length, flags = (r.u32() for _ in range(5))
        r.u64()
        thumbnail = r.u32()
        keywords_of = [r.u32() for _ in range(slots)]
        r.take(4 * slots)
        values = [r.u64() for _ in range(slots)]
        r.take(4 * extra)
        name = r.take(name_length)[:-1].decode("utf-8") if name_length else ""
        for s in range(1, slots):
            v, k = values[s], keywords_of[s]
            kind = 13 if k == 0xFFFFFFFD else kinds[k] if k < keywords else 0
            if kind == 4 and v == 3:
                first = r.u8()
                block = r.take(first or 256)
                while block[-1] != 0:
                    block = r.take(256)
            elif kind in (13, 14) and v:
                r.take(v)
        if i:
            out.append("image=%d folder=%d slots=%d name=%s thumbnail=%d"
                       % (i, folder, slots, name, 1 if thumbnail else 0))
    if r.tag() != "CvGK" or r.pos != len(r.data):
        raise ValueError("end")
    print("\n".join(out))


main(sys.argv[1])
