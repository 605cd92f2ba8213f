// The exif XML back to TIFF-structured bytes: IFD0 in the order of its elements, the EXIF directory
// (the kept maker note last, the Interoperability directory behind its values) and the GPS directory
// laid out in IFD0's data area. Every value is checked against its directory's limit before it is
// appended, and the whole block against 65536 bytes before it is written.
#include "xml_to_exif.h"

#include "byte_source.h"
#include "exif_tables.h"
#include "field_xml.h"
#include "makernotes.h"
#include "tiff_struct.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace cvtagio {

namespace {

// Walks the XML text with plain string searches, turns elements into directory entries in memory,
// and then writes these out as one TIFF block. XmlToExif drives both halves. Builder fills four
// directories and keeps a running total of the out-of-line bytes in each; Writer gives out offsets
// as it appends, so an offset is known only when its data is reached. An entry's kind tells the
// second half what needs more than a plain copy. FindMakerNote and RelocateThumbnailIfd work on
// finished blocks, looking up the kept note's offset and moving a thumbnail directory's offsets.
constexpr std::size_t kBlockLimit = 65536;
// Applies to the EXIF and the GPS directory separately. Passing it is an error for EXIF, while a
// GPS directory is dropped.
constexpr std::size_t kValuesLimit = 65536;
constexpr std::size_t kInteropLimit = 4096;

// Pointers are filled in when their directory is laid out, the maker note's offset is remembered
// for relocation, and the strip arrays wait until all else in IFD0 is written.
enum class Kind { Value, ExifPointer, GpsPointer, InteropPointer, MakerNote, StripOffsets, StripCounts };

// An entry with empty data carries its bytes in value. Otherwise value is only a placeholder,
// which Writer overwrites with the offset of data.
struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint8_t value[4] = {};
    std::vector<std::uint8_t> data; // the out-of-line value with its pad byte
    Kind kind = Kind::Value;
};

// The total covers out-of-line data with its padding, and leaves out the 12 bytes each entry takes
// in the directory itself.
struct Dir {
    std::vector<Entry> entries;
    std::size_t value_bytes = 0;
    bool Empty() const { return entries.empty(); }
};

// Fields of the EXIF directory that are undefined bytes but come back from the XML's list form as
// byte values: they keep their own type.
bool UndefinedField(std::uint16_t tag) {
    return tag == 0x9000 || tag == 0xA000 || tag == 0x9101;
}

// The size test comes first because a string_view need not end in a zero byte, so the comparison
// must not run past it.
bool StartsWithNoCase(std::string_view s, const char *prefix) {
    const std::size_t n = std::strlen(prefix);
    return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}

// An element of the Interoperability directory: a number of its table under a name that begins with
// the directory's marker, or the marker with a made-up name.
bool InteropElement(std::uint16_t tag, std::string_view local) {
    return IsMadeUpName(local, kInteropMarker) ||
           (FindRow(InteropFieldTable(), tag) && StartsWithNoCase(local, kInteropMarker));
}

// A start tag's qualified name, read from the character after '<'.
std::string TagName(const char *p) {
    // Stopping at the slash lets an empty element such as <exif:Foo/> give the same name as one
    // with content.
    std::string name;
    while (*p && *p != ' ' && *p != '>' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '/')
        name += *p++;
    return name;
}

const char *AfterTag(const char *p) {
    const char *gt = std::strchr(p, '>');
    return gt ? gt + 1 : p + std::strlen(p);
}

// Markup that is neither a start tag nor a closing description: declarations, comments, other closings.
// Returns the position after it, or null when `p` is a start tag or a closing description.
const char *SkipOther(const char *p) {
    // Comments are matched before the general exclamation mark case, since a comment may contain a
    // closing bracket that would end the skip too early. Unterminated markup leads to the end of
    // the text, where the callers' loops stop.
    if (std::strncmp(p, "<!--", 4) == 0) {
        const char *end = std::strstr(p + 4, "-->");
        return end ? end + 3 : p + std::strlen(p);
    }
    if (p[1] == '?') {
        const char *end = std::strstr(p + 2, "?>");
        return end ? end + 2 : p + std::strlen(p);
    }
    if (p[1] == '!')
        return AfterTag(p);
    if (p[1] == '/' && strncasecmp(p, "</rdf:Description", 17) != 0)
        return AfterTag(p);
    return nullptr;
}

bool ClosingDescription(const char *p) {
    return strncasecmp(p, "</rdf:Description", 17) == 0;
}

bool ExifOrGps(std::string_view name) {
    return StartsWithNoCase(name, "exif:") || StartsWithNoCase(name, "gps:");
}

// The result points into the caller's string, which must outlive it. A name without a prefix comes
// back unchanged.
std::string_view LocalName(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The position after the end tag of the element `name` (whose start tag ended at `p`).
const char *SkipEnd(const char *p, const std::string &name) {
    const std::string end = "</" + name;
    const char *at = std::strstr(p, end.c_str());
    return at ? AfterTag(at) : p + std::strlen(p);
}

// One field element read at its '<'.
struct Field {
    std::string name;
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    int encoding = 0;
    bool empty = false;
    const char *content = nullptr; // after the start tag
};

Field ReadStart(const char *p) {
    Field f;
    f.content = ReadFieldStart(p, f.name, f.tag, f.type, f.count, f.encoding);
    // An empty element is known by the two characters before the content position. The callers
    // then make no entry and go on from content, as there is no end tag to look for.
    f.empty = f.content >= p + 2 && f.content[-1] == '>' && f.content[-2] == '/';
    return f;
}

class Builder {
public:
    // The text end is kept so that a directory pass which runs out of elements returns a real
    // position instead of null, which XmlToExif can compare and search from.
    Builder(Block &block, const char *text_end) : block_(block), fb_{block.big_endian, block.flags}, end_(text_end) {}

    // Reads the element's value into an entry; returns the position after the element. `limit` is
    // what the directory's values may take in all; false in `fits` when this value would pass it.
    const char *ReadEntry(const Field &f, Entry &e, const Dir &dir, std::size_t limit, bool &fits) {
        fits = true;
        // An encoded value's length becomes a decode buffer: one larger than the limit cannot fit anyway.
        if (f.encoding != 0 && f.count > limit) {
            fits = false;
            return SkipEnd(f.content, f.name);
        }
        FieldEntry fe;
        fe.tag = f.tag;
        fe.type = f.type;
        fe.count = f.count;
        std::vector<std::uint8_t> bytes;
        const char *p = ReadFieldContent(f.content, bytes, fe, f.encoding, fb_);
        e.tag = f.tag;
        e.type = f.type;
        e.count = fe.count;
        std::memcpy(e.value, fe.value, 4);
        e.data = std::move(bytes);
        // The subtraction cannot wrap, because a value is added only after it fitted, which keeps
        // value_bytes within limit. With 65000 bytes held and a limit of 65536, a value of 536
        // bytes fits and one of 537 does not.
        fits = e.data.size() <= limit - dir.value_bytes;
        return SkipEnd(p, f.name);
    }

    const char *Ifd0Field(const char *p) {
        const Field f = ReadStart(p);
        if (f.empty)
            return f.content;
        Entry e;
        bool fits;
        const char *next = ReadEntry(f, e, ifd0, kBlockLimit, fits);
        Require(fits, kNoMemory);
        // Strip positions from the XML are read past but not kept. These two entries come from the
        // StripRecord alone, through AddStripEntries.
        if (e.tag == kTagStripOffsets || e.tag == kTagStripByteCounts)
            return next;
        // Changed only after the value was read, so the content is still interpreted by the type
        // given in the XML. The count stays as it was.
        if (e.tag == 0x4747 || (e.tag >= 0x9C9B && e.tag <= 0x9C9F))
            e.type = 1;
        Add(ifd0, std::move(e));
        return next;
    }

    // The EXIF directory from the first exif or gps element to the closing description (or an
    // Interoperability number under a foreign name). Returns where it stopped.
    const char *ExifIfd(const char *p, bool &gps_seen) {
        gps_seen = false;
        bool interop_done = false;
        // GPS elements are only noted here, and GpsIfd collects them in a second pass from the
        // same start. This lets GPS and EXIF elements stand in mixed order in the text.
        while ((p = std::strchr(p, '<'))) {
            if (const char *q = SkipOther(p)) {
                p = q;
                continue;
            }
            if (ClosingDescription(p))
                break;
            const std::string name = TagName(p + 1);
            if (!ExifOrGps(name)) {
                p = AfterTag(p);
                continue;
            }
            const Field f = ReadStart(p);
            const std::string_view local = LocalName(f.name);
            // An element counts as GPS by its made-up name, or by a number that is in the GPS
            // table and not in the EXIF table together with a GPS name. The name is needed because
            // a number alone may also belong to the Interoperability table, which is tested next.
            if (IsMadeUpName(local, kGpsMarker) ||
                (!FindRow(ExifFieldTable(), f.tag) && FindRow(GpsFieldTable(), f.tag) &&
                 StartsWithNoCase(local, "GPS"))) {
                gps_seen = true;
                p = f.empty ? f.content : SkipEnd(f.content, f.name);
                continue;
            }
            if (IsMadeUpName(local, kInteropMarker) ||
                (!FindRow(ExifFieldTable(), f.tag) && FindRow(InteropFieldTable(), f.tag))) {
                if (!InteropElement(f.tag, local))
                    break;
                // Only the first run of Interoperability elements is read. Later ones are passed
                // over, so the directory cannot get a second pointer.
                if (interop_done) {
                    p = f.empty ? f.content : SkipEnd(f.content, f.name);
                    continue;
                }
                interop_done = true;
                p = InteropIfd(p);
                // InteropIfd may have found only empty elements or dropped everything for its
                // size. Without entries there is no pointer, and so no directory is written.
                if (!interop.Empty()) {
                    Entry ptr;
                    ptr.tag = kTagInteropIfd;
                    ptr.type = 4;
                    ptr.count = 1;
                    ptr.kind = Kind::InteropPointer;
                    exif.entries.push_back(std::move(ptr));
                }
                continue;
            }
            // The note in the XML is ignored in favour of the bytes kept in the block, which are
            // added after the loop.
            if (FindRow(ExifFieldTable(), f.tag) && strcasecmp(std::string(local).c_str(), "MakerNote") == 0) {
                p = f.empty ? f.content : SkipEnd(f.content, f.name);
                continue;
            }
            if (f.empty) {
                p = f.content;
                continue;
            }
            Entry e;
            bool fits;
            p = ReadEntry(f, e, exif, kValuesLimit, fits);
            Require(fits, kNoMemory);
            if (e.type == 1 && UndefinedField(e.tag))
                e.type = 7;
            Add(exif, std::move(e));
        }
        // Added after the loop so that it is the last entry. The count is taken before padding, so
        // a pad byte is never counted as part of the note.
        if (!block_.maker_note.empty()) {
            Entry e;
            e.tag = kTagMakerNote;
            e.type = 7;
            e.count = static_cast<std::uint32_t>(block_.maker_note.size());
            e.kind = Kind::MakerNote;
            e.data = block_.maker_note;
            // Up to four bytes go into the entry itself. Writer then sees no data and records no
            // offset, and the note is not relocated.
            if (e.data.size() <= 4) {
                std::memcpy(e.value, e.data.data(), e.data.size());
                e.data.clear();
            } else if ((block_.flags & kFlagPadOdd) && e.data.size() % 2) {
                e.data.push_back(0);
            }
            Require(e.data.size() <= kValuesLimit - exif.value_bytes, kNoMemory);
            Add(exif, std::move(e));
        }
        return p ? p : end_;
    }

    // The GPS directory: the elements from `p` to the closing description whose number is a GPS row
    // and whose name begins with that row's name. Returns where it stopped.
    const char *GpsIfd(const char *p) {
        bool over = false;
        while ((p = std::strchr(p, '<'))) {
            if (const char *q = SkipOther(p)) {
                p = q;
                continue;
            }
            if (ClosingDescription(p))
                break;
            const std::string name = TagName(p + 1);
            if (!ExifOrGps(name)) {
                p = AfterTag(p);
                continue;
            }
            const Field f = ReadStart(p);
            const FieldRow *row = FindRow(GpsFieldTable(), f.tag);
            const std::string_view local = LocalName(f.name);
            if (!IsMadeUpName(local, kGpsMarker) && (!row || !StartsWithNoCase(local, row->name))) {
                p = f.empty ? f.content : SkipEnd(f.content, f.name);
                continue;
            }
            if (f.empty) {
                p = f.content;
                continue;
            }
            Entry e;
            bool fits;
            p = ReadEntry(f, e, gps, kValuesLimit, fits);
            // After the first value that does not fit, elements are still consumed but no longer
            // added. Otherwise a later, smaller value could fit again and leave a directory with
            // gaps.
            if (!fits)
                over = true;
            else if (!over)
                Add(gps, std::move(e));
        }
        // A GPS directory past its limit is left out whole.
        if (over)
            gps = Dir{};
        return p ? p : end_;
    }

    // The Interoperability directory from its first element on; returns the element that ended it.
    const char *InteropIfd(const char *p) {
        // Follows the same rule as the GPS directory, with the smaller limit: one value too many
        // discards all entries, and the caller then adds no pointer.
        bool over = false;
        while ((p = std::strchr(p, '<'))) {
            if (const char *q = SkipOther(p)) {
                p = q;
                continue;
            }
            if (ClosingDescription(p))
                break;
            const std::string name = TagName(p + 1);
            if (!ExifOrGps(name)) {
                p = AfterTag(p);
                continue;
            }
            const Field f = ReadStart(p);
            // The element that ends the directory is not consumed. ExifIfd looks at it again and
            // files it as an EXIF field, a GPS field or neither.
            if (!InteropElement(f.tag, LocalName(f.name)))
                break;
            if (f.empty) {
                p = f.content;
                continue;
            }
            Entry e;
            bool fits;
            p = ReadEntry(f, e, interop, kInteropLimit, fits);
            if (!fits)
                over = true;
            else if (!over)
                Add(interop, std::move(e));
        }
        if (over)
            interop = Dir{};
        return p ? p : end_;
    }

    // Callers must have tested the size against the directory's limit first, as nothing is checked
    // here.
    static void Add(Dir &dir, Entry e) {
        dir.value_bytes += e.data.size();
        dir.entries.push_back(std::move(e));
    }

    Block &block_;
    FieldBlock fb_;
    const char *end_;
    Dir ifd0, exif, gps, interop;
};

// Lays the directories out at their final offsets.
class Writer {
public:
    Writer(const Block &block) : be_(block.big_endian), flags_(block.flags) {}

    void Header() {
        if (be_)
            out = {'M', 'M', 0, 0x2A, 0, 0, 0, 8};
        else
            out = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
    }

    // Pads with zero bytes, counted from the start of the block, so alignment is relative to the
    // header.
    void Align(std::size_t to) {
        while (out.size() % to)
            out.push_back(0);
    }

    void SubdirAlign() {
        if (flags_ & (kFlagEvenSubdirs | kFlagQuadSubdirs))
            Align(2);
        if (flags_ & kFlagQuadSubdirs)
            Align(4);
    }

    // The offset at which the next bytes will be appended. The check keeps a block that has grown
    // too large from handing out further offsets.
    std::uint32_t Here() const {
        Require(out.size() <= kBlockLimit, kNoMemory);
        return static_cast<std::uint32_t>(out.size());
    }

    // Count, entries and a zero link; returns where the first entry begins.
    std::size_t DirHead(const Dir &dir) {
        Require(dir.entries.size() <= 0xFFFF, kNoMemory);
        const std::size_t at = out.size();
        // Reserves the whole directory at once, zeros included, so values can follow while entries
        // are still being patched. After the 8-byte header, two entries take bytes 8 to 37: the
        // first entry is at 10 and the link at 34.
        out.resize(at + 2 + dir.entries.size() * 12 + 4, 0);
        Store16(&out[at], static_cast<std::uint16_t>(dir.entries.size()), be_);
        for (std::size_t i = 0; i < dir.entries.size(); ++i) {
            const Entry &e = dir.entries[i];
            std::uint8_t *p = &out[at + 2 + i * 12];
            Store16(p, e.tag, be_);
            Store16(p + 2, e.type, be_);
            Store32(p + 4, e.count, be_);
            std::memcpy(p + 8, e.value, 4);
        }
        return at + 2;
    }

    // Takes the entry's position and writes to its last four bytes. Positions are used instead of
    // pointers because out reallocates as it grows.
    void SetValue(std::size_t entry_at, std::uint32_t v) { Store32(&out[entry_at + 8], v, be_); }

    // A sub-directory with its values, then (for the EXIF directory) the Interoperability directory.
    void SubDir(const Dir &dir, const Dir *inner) {
        const std::size_t first = DirHead(dir);
        std::size_t inner_entry = 0;
        bool has_inner = false;
        for (std::size_t i = 0; i < dir.entries.size(); ++i) {
            const Entry &e = dir.entries[i];
            // The inner directory is put off until all values are out, so only the place of its
            // pointer is remembered.
            if (e.kind == Kind::InteropPointer) {
                inner_entry = first + i * 12;
                has_inner = true;
                continue;
            }
            if (e.data.empty())
                continue;
            const std::uint32_t at = Here();
            SetValue(first + i * 12, at);
            if (e.kind == Kind::MakerNote)
                note_at = at;
            out.insert(out.end(), e.data.begin(), e.data.end());
        }
        // The GPS directory is passed the same inner directory but holds no pointer entry of that
        // kind, so nothing is nested there.
        if (has_inner && inner) {
            if (flags_ & kFlagEvenSubdirs)
                Align(2);
            SetValue(inner_entry, Here());
            SubDir(*inner, nullptr);
        }
    }

    std::vector<std::uint8_t> out;
    std::optional<std::uint32_t> note_at;

private:
    bool be_;
    std::uint32_t flags_;
};

void AddStripEntries(Builder &b, const StripRecord &strips) {
    const std::size_t n = strips.offsets.size();
    // Each strip needs four bytes in each of the two arrays, so at most 8192 strips could fit in a
    // block.
    Require(n <= kBlockLimit / 8, kNoMemory);
    for (const bool offsets : {true, false}) {
        Entry e;
        e.tag = offsets ? kTagStripOffsets : kTagStripByteCounts;
        e.type = 4;
        e.count = static_cast<std::uint32_t>(n);
        const std::vector<std::uint32_t> &values = offsets ? strips.offsets : strips.counts;
        // A single number fits in the entry and needs no array. The length is taken from offsets
        // for both entries, so counts must be equally long.
        if (n == 1)
            Store32(e.value, values[0], b.block_.big_endian);
        else
            e.kind = offsets ? Kind::StripOffsets : Kind::StripCounts;
        b.ifd0.entries.push_back(std::move(e));
    }
}

} // namespace

std::uint32_t XmlToExif(Block &block, const StripRecord *strips, std::optional<std::uint32_t> former_note_offset) {
    const char *p = block.xml ? block.xml : "";
    // Missing XML is treated as empty text, which still gives a block with a header and an IFD0,
    // empty unless strips are added.
    Builder b(block, p + std::strlen(p));
    bool subdirs_done = false;
    while ((p = std::strchr(p, '<'))) {
        if (const char *q = SkipOther(p)) {
            p = q;
            continue;
        }
        // Unlike in the sub-directory passes, a closing description does not end this loop, so
        // tiff elements in later descriptions are still added to IFD0.
        if (ClosingDescription(p)) {
            p = AfterTag(p);
            continue;
        }
        const std::string name = TagName(p + 1);
        if (StartsWithNoCase(name, "tiff:")) {
            p = b.Ifd0Field(p);
        } else if (ExifOrGps(name) && !subdirs_done) {
            // The first exif or gps element starts the sub-directory passes, and they run once.
            // Elements of these kinds met afterwards are stepped over.
            subdirs_done = true;
            bool gps_seen = false;
            const char *exif_end = b.ExifIfd(p, gps_seen);
            const char *gps_end = gps_seen ? b.GpsIfd(p) : exif_end;
            for (const bool exif_pointer : {true, false}) {
                // An empty directory gets no pointer and is therefore never laid out. The pointers
                // are placed behind the tiff fields read so far, not at the end of IFD0.
                if (exif_pointer ? b.exif.Empty() : b.gps.Empty())
                    continue;
                Entry ptr;
                ptr.tag = exif_pointer ? kTagExifIfd : kTagGpsIfd;
                ptr.type = 4;
                ptr.count = 1;
                ptr.kind = exif_pointer ? Kind::ExifPointer : Kind::GpsPointer;
                b.ifd0.entries.push_back(std::move(ptr));
            }
            // The passes may stop at different places, as ExifIfd can break off early. Going on
            // from the later one avoids reading the GPS part again.
            p = std::max(exif_end, gps_end);
        } else {
            p = AfterTag(p);
        }
    }
    if (strips && !strips->offsets.empty()) {
        block.flags |= kFlagStripsAddedBack;
        AddStripEntries(b, *strips);
    }
    Require(b.ifd0.value_bytes <= kBlockLimit, kNoMemory);

    Writer w(block);
    w.Header();
    const std::size_t first = w.DirHead(b.ifd0);
    const std::size_t link_at = first + b.ifd0.entries.size() * 12;
    std::vector<std::size_t> strip_entries;
    for (std::size_t i = 0; i < b.ifd0.entries.size(); ++i) {
        const Entry &e = b.ifd0.entries[i];
        switch (e.kind) {
        case Kind::ExifPointer:
        case Kind::GpsPointer:
            // Alignment has to come before the offset is taken, or the pointer would lead to the
            // padding.
            w.SubdirAlign();
            w.SetValue(first + i * 12, w.Here());
            w.SubDir(e.kind == Kind::ExifPointer ? b.exif : b.gps, &b.interop);
            break;
        case Kind::StripOffsets:
        case Kind::StripCounts:
            strip_entries.push_back(i);
            break;
        default:
            if (!e.data.empty()) {
                w.SetValue(first + i * 12, w.Here());
                w.out.insert(w.out.end(), e.data.begin(), e.data.end());
            }
            break;
        }
        Require(w.out.size() <= kBlockLimit, kNoMemory);
    }
    // These kinds are set only by AddStripEntries, so strips is not null here. The arrays follow
    // all other values and sub-directories of IFD0.
    if (!strip_entries.empty()) {
        w.Align(2);
        for (const std::size_t i : strip_entries) {
            const std::vector<std::uint32_t> &values =
                b.ifd0.entries[i].kind == Kind::StripOffsets ? strips->offsets : strips->counts;
            w.SetValue(first + i * 12, w.Here());
            for (const std::uint32_t v : values) {
                std::uint8_t raw[4];
                Store32(raw, v, block.big_endian);
                w.out.insert(w.out.end(), raw, raw + 4);
            }
        }
    }
    // IFD0's link is set to the aligned end of this block, so the thumbnail directory has to be
    // placed directly behind it.
    if (block.flags & kFlagThumbApart) {
        w.Align(2);
        if (block.flags & kFlagSizeQuad)
            w.Align(4);
        Store32(&w.out[link_at], w.Here(), block.big_endian);
    }
    Require(w.out.size() <= kBlockLimit, kNoMemory);
    // Done on the finished bytes, since the note's new offset is known only after layout. The
    // length passed is that of the kept note without padding.
    if (w.note_at)
        RelocateMakerNote(w.out, *w.note_at, static_cast<std::uint32_t>(block.maker_note.size()),
                          block.maker_note_order != 0, former_note_offset);
    // The block's data is replaced only after the last size check and the relocation.
    block.data = std::move(w.out);
    return kOk;
}

std::optional<std::uint32_t> FindMakerNote(const Block &exif) {
    // A note of four bytes or less is stored in its entry and has no offset to find.
    if (exif.maker_note.size() <= 4 || exif.data.size() < 8)
        return std::nullopt;
    // Follows the pointers through the bytes: IFD0, its EXIF pointer, then the maker note entry.
    // Any step that leaves the data ends the search without a result.
    const ByteSource src(exif.data);
    const bool be = exif.data[0] == 'M';
    std::uint32_t ifd0 = 0;
    src.U32At(4, be, ifd0);
    // The entry with `tag` in the directory at `dir`: its value field's offset.
    auto find = [&](std::uint64_t dir, std::uint16_t tag) -> std::optional<std::uint64_t> {
        std::uint16_t n = 0;
        if (!src.U16At(dir, be, n))
            return std::nullopt;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint16_t t = 0;
            // Computed in 64 bits so that a large directory offset cannot wrap round to a position
            // inside the data.
            const std::uint64_t at = dir + 2 + std::uint64_t(i) * 12;
            if (!src.U16At(at, be, t))
                return std::nullopt;
            if (t == tag && src.Has(at, 12))
                return at + 8;
        }
        return std::nullopt;
    };
    std::uint32_t exif_dir = 0, note = 0;
    const auto pointer = find(ifd0, kTagExifIfd);
    if (!pointer || !src.U32At(*pointer, be, exif_dir))
        return std::nullopt;
    const auto field = find(exif_dir, kTagMakerNote);
    if (!field || !src.U32At(*field, be, note))
        return std::nullopt;
    std::span<const std::uint8_t> bytes;
    // The offset counts only if the bytes found there equal the kept note. An entry leading to
    // other data is treated as not found.
    if (!src.Slice(note, exif.maker_note.size(), bytes) ||
        std::memcmp(bytes.data(), exif.maker_note.data(), bytes.size()) != 0)
        return std::nullopt;
    return note;
}

bool RelocateThumbnailIfd(Block &thumb, std::uint32_t new_length, std::int64_t growth) {
    // Returns false when there is nothing to move, and true once the directory has been adjusted.
    if (thumb.data.empty() || growth == 0)
        return false;
    // Where the thumbnail block began before the move. With a new length of 1000 and a growth of
    // 200 it began at 800, so an old offset of 810 is byte 10 of the block and becomes 1010.
    const std::int64_t old_start = std::int64_t(new_length) - growth;
    TiffView v(thumb.data, thumb.big_endian, kExifBadLength);
    const std::uint32_t n = v.U16(0);
    v.Check(2, std::uint64_t(n) * 12 + 4);
    // An offset of the old layout plus the move; a short offset must stay within 16 bits.
    auto moved = [&](std::uint64_t value, std::uint16_t type) {
        const std::int64_t m = std::int64_t(value) + growth;
        // A short holding 65500 with a growth of 100 would become 65600, which 16 bits cannot
        // hold, so this fails instead of being cut off. Negative growth is covered by the lower
        // bound.
        Require(m >= 0 && m <= (type == 3 ? 0xFFFF : std::int64_t(UINT32_MAX)), kExifBadLength);
        return static_cast<std::uint32_t>(m);
    };
    auto move_number = [&](std::uint64_t at, std::uint16_t type) {
        if (type == 3)
            v.Put16(at, static_cast<std::uint16_t>(moved(v.U16(at), type)));
        else
            v.Put32(at, moved(v.U32(at), type));
    };
    // Where an offset of the old layout lies inside the thumbnail block.
    auto inside = [&](std::uint32_t offset, std::uint64_t size) {
        // Takes old offsets only. Given one that was already moved, it would look in the wrong
        // place.
        const std::int64_t rel = std::int64_t(offset) - old_start;
        Require(rel >= 0 && v.Has(std::uint64_t(rel), size), kExifBadLength);
        return std::uint64_t(rel);
    };
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t at = 2 + std::uint64_t(i) * 12;
        const std::uint16_t tag = v.U16(at);
        const std::uint16_t type = v.U16(at + 2);
        const std::uint32_t count = v.U32(at + 4);
        const std::uint64_t size = std::uint64_t(UnitSize(type)) * count;
        // The product is formed in 64 bits, and the bound also limits how long the strip loop
        // below can run.
        Require(size <= thumb.data.size(), kExifBadLength);
        const bool numbers = type == 3 || type == 4;
        if (tag == kTagStripOffsets && numbers) {
            // Two shorts take four bytes and sit in the entry; three take six and lie elsewhere in
            // the block. The array is located before the entry's own offset is changed further
            // down.
            const std::uint64_t array = size <= 4 ? at + 8 : inside(v.U32(at + 8), size);
            for (std::uint32_t k = 0; k < count; ++k)
                move_number(array + std::uint64_t(k) * UnitSize(type), type);
        } else if (tag == 0x0201 && numbers && count == 1) {
            // Here the number in the entry is itself an offset, so it is moved like a strip
            // offset. At four bytes or less it is not touched again below.
            move_number(at + 8, type);
        }
        // For a value outside its entry, the offset leading to it moves as well. For a strip array
        // this comes on top of the numbers moved within it.
        if (size > 4) {
            inside(v.U32(at + 8), size);
            v.Put32(at + 8, moved(v.U32(at + 8), 4));
        }
    }
    return true;
}

} // namespace cvtagio
