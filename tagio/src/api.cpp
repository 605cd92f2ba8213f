// The flat exports: argument and handle checks around the internal C++; nothing is thrown out.
#include <cvtagio/cvtagio.h>

#include "exif_xml.h"
#include "handle.h"
#include "iptc.h"
#include "mp3.h"
#include "photoshop.h"
#include "text_buffer.h"
#include "utf_convert.h"
#include "xml_to_exif.h"
#include "xpacket.h"

#include <cvmarkup/xmltext.h>
#include <cvplatform/utf.h>

#include <cstring>
#include <new>
#include <type_traits>

using namespace cvtagio;

namespace {

constexpr std::uint32_t kVersion = 0x01070100;

// Runs `f` and turns whatever it raises into an error code.
template <typename F> std::uint32_t Guard(F &&f) {
    try {
        return f();
    } catch (const TagIoError &e) {
        return e.code;
    } catch (const std::bad_alloc &) {
        return kNoMemory;
    } catch (...) {
        return kUnknownException;
    }
}

// Unwraps the packet on the first request only and keeps the text in the block; later calls share
// it and leave last_error alone. The first request stores its result in last_error even when it is
// kOk.
char *ExtractPacket(Handle *h, int slot, int absent) {
    Block *b = h->Get(slot);
    if (!b) {
        h->last_error = absent;
        return nullptr;
    }
    b->texts = slot == kSlotXmp ? &kXmpPacketTexts : &kCvmdPacketTexts;
    if (!b->xml)
        h->last_error = Guard([&] { return UnwrapPacket(*b, 0); });
    return ShareText(b->xml);
}

// The same steps for UTF-16, with encoding 3 in place of 0 and its own cached text, so a narrow
// extraction does not spare the wide one its unwrapping.
char16_t *ExtractPacketW(Handle *h, int slot, int absent) {
    Block *b = h->Get(slot);
    if (!b) {
        h->last_error = absent;
        return nullptr;
    }
    b->texts = slot == kSlotXmp ? &kXmpPacketTexts : &kCvmdPacketTexts;
    if (!b->xml_w)
        h->last_error = Guard([&] { return UnwrapPacket(*b, 3); });
    return ShareText(b->xml_w);
}

// Inserts a packet, in place when the old block has room, else as a new block.
template <typename Text> int32_t InsertPacket(Handle *h, int slot, Text text) {
    constexpr bool wide = std::is_same_v<Text, std::u16string_view>;
    const PacketTexts *texts = slot == kSlotXmp ? &kXmpPacketTexts : &kCvmdPacketTexts;
    const std::uint32_t code = Guard([&]() -> std::uint32_t {
        Block *old = h->Get(slot);
        if (old) {
            old->texts = texts;
            bool reusable = true;
            // The old packet is unwrapped before its access and encoding are looked at. If that
            // returns an error, both the write-protection check and the reuse are skipped and a
            // new block replaces the old one.
            if (wide ? !old->xml_w : !old->xml)
                reusable = UnwrapPacket(*old, wide ? 3 : 0) == kOk;
            if (reusable) {
                // A packet not marked writable refuses the insertion altogether; it is not
                // bypassed by making a new block.
                if (old->access != 'w')
                    return kXmlWriteProtected;
                const std::uint8_t encoding = wide ? 3 : 0;
                const std::size_t need = wide ? PacketSizeW(*old, text.size()) : PacketSize(*old, text.size());
                // Reuse needs the same encoding, a block not marked as removed, and enough bytes:
                // with 4000 bytes of data a need of 4000 still fits, 4001 leads to a new block.
                // For the wide form text.size() counts UTF-16 units, not bytes.
                if (old->encoding == encoding && !old->removed && need <= old->data.size()) {
                    std::uint32_t r;
                    if constexpr (wide)
                        r = WritePacketW(*old, text, true);
                    else
                        r = WritePacket(*old, text, true);
                    // An error code from the in-place write is not final: control falls through to
                    // the new block below. On success the cached texts must go, or the next
                    // extraction would return the old text.
                    if (r == kOk) {
                        old->DropTexts();
                        old->changed = true;
                        h->changed = true;
                        return kOk;
                    }
                }
            }
        }
        auto b = std::make_unique<Block>(slot == kSlotXmp ? "XMP " : "CVMD");
        b->texts = texts;
        b->access = 'w';
        // The new block takes over where the old one sat in the file; access is not inherited,
        // since a protected packet was either refused above or could not be unwrapped.
        if (old) {
            b->container = old->container;
            b->source_offset = old->source_offset;
            b->source_size = old->source_size;
        } else if (h->format == kFormatTiff) {
            b->container = kSlotExif;
        }
        std::uint32_t r;
        if constexpr (wide)
            r = WritePacketW(*b, text, false);
        else
            r = WritePacket(*b, text, false);
        // Returning before Put leaves the old block in its slot when the new packet cannot be
        // written.
        if (r != kOk)
            return r;
        b->changed = true;
        h->Put(slot, std::move(b));
        h->changed = true;
        if (slot == kSlotCvmd)
            if (Block *id3 = h->Get(kSlotId3))
                id3->changed = true;
        return kOk;
    });
    if (code != kOk) {
        h->last_error = code;
        return 0;
    }
    return 1;
}

// Returns a pointer into the block, not a copy. A block that is present but empty may also give
// null, as data() of an empty vector may, and last_error is not set then.
const std::uint8_t *ExtractRaw(Handle *h, int slot, std::uint32_t absent, std::uint32_t *length) {
    // Cleared before any check, so that each failing path leaves the caller with a length of 0.
    if (length)
        *length = 0;
    if (!ValidHandle(h))
        return nullptr;
    Block *b = h->Get(slot);
    if (!b) {
        h->last_error = absent;
        return nullptr;
    }
    if (length)
        *length = static_cast<std::uint32_t>(b->data.size());
    return b->data.data();
}

// Lets a caller record a code and return the exports' failure value 0 in one statement.
int32_t Fail(Handle *h, std::uint32_t code) {
    h->last_error = code;
    return 0;
}

// Only `a` is folded, so `b` has to be lower case already. "JPG" matches "jpg" because 'J' (74) +
// 32 is 'j' (106); letters outside ASCII are compared as they are.
bool Equal(std::string_view a, const char *b) {
    // Comparing the lengths first keeps the loop below from indexing `b` past its end.
    if (a.size() != std::strlen(b))
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        if (c != b[i])
            return false;
    }
    return true;
}

// Null and empty text give the same result here, so callers for whom the two differ must test the
// pointer themselves.
std::string Narrow(const char16_t *text) {
    return text ? cvplat::Utf16ToUtf8(text) : std::string();
}

} // namespace

namespace cvtagio {

bool SupportedSuffix8(std::string_view s) {
    // Suffixes stand without their dot and in lower case, as Equal requires: "TIFF" is accepted,
    // ".tiff" is not.
    static const char *const kSuffixes[] = {"jpg", "png", "tif", "tiff", "jpeg", "mp3", "cvsi",
                                            "tmp", "m2g", "ogg", "wma",  "avi",  "wmv", "mpg"};
    for (const char *k : kSuffixes)
        if (Equal(s, k))
            return true;
    return false;
}

} // namespace cvtagio

CvTagIoHandle *CvTagIoOpenByFilenameW(const CvTagIoWChar *path, const CvTagIoWChar *letters, const CvTagIoWChar *mode,
                                      int32_t retry) {
    if (!path || !mode)
        return nullptr;
    const std::string l = Narrow(letters);
    try {
        // A null `letters` is passed on as null, because null asks for all compartments while
        // Narrow would have made it an empty string. `l` has to outlive the call, since its buffer
        // is what is passed.
        return OpenFile(Narrow(path), letters ? l.c_str() : nullptr, Narrow(mode).c_str(), retry != 0, 8);
    } catch (...) {
        return nullptr;
    }
}

CvTagIoHandle *CvTagIoOpenByFilenameA(const char *path, const char *letters, const char *mode, int32_t retry) {
    if (!path || !mode)
        return nullptr;
    // No handle exists to carry an error code when opening throws, so the caller just gets null.
    try {
        return OpenFile(path, letters, mode, retry != 0, 20);
    } catch (...) {
        return nullptr;
    }
}

CvTagIoHandle *CvTagIoOpenByDescriptor(int32_t, const char *) {
    return nullptr;
}

uint32_t CvTagIoClose(CvTagIoHandle *h, const CvTagIoWChar *new_path, int32_t save, uint32_t *present) {
    return Guard([&] { return CloseHandle(h, new_path, save != 0, present); });
}

// Gives the C++ batch a type that C callers know only as an opaque pointer.
struct CvTagIoSaveBatch {
    cvtagio::SaveBatch batch;
};

CvTagIoSaveBatch *CvTagIoNewSaveBatch(void) {
    return new (std::nothrow) CvTagIoSaveBatch();
}

uint32_t CvTagIoCloseInto(CvTagIoHandle *h, CvTagIoSaveBatch *batch, int32_t *slot, uint32_t *present) {
    // Preset, so that a missing batch or an exception before a place is assigned still reads as
    // "not in the batch".
    if (slot)
        *slot = -1;
    // Returns before the handle is touched: with a null batch it is not closed and stays the
    // caller's to close.
    if (!batch)
        return kBadHandle;
    return Guard([&] { return CloseIntoBatch(h, batch->batch, slot, present); });
}

int32_t CvTagIoBatchSize(CvTagIoSaveBatch *batch) {
    return batch ? static_cast<int32_t>(batch->batch.saves.size()) : 0;
}

void CvTagIoCommitBatch(CvTagIoSaveBatch *batch, uint32_t *results) {
    if (!batch)
        return;
    try {
        CommitBatch(batch->batch, results);
    } catch (...) {
        // Out of memory for the list of writers: the saves are dropped, their files left as they were.
        for (std::size_t i = 0; results && i < batch->batch.saves.size(); ++i)
            results[i] = kNoMemory;
        // Cleared only after the loop above, which takes the number of results to fill from this
        // list.
        batch->batch.saves.clear();
    }
}

void CvTagIoFreeSaveBatch(CvTagIoSaveBatch *batch) {
    delete batch;
}

uint32_t CvTagIoGetLastError(CvTagIoHandle *h) {
    // An invalid handle has no last_error to read, so the answer itself is the error code.
    return ValidHandle(h) ? h->last_error : kBadHandle;
}

const CvTagIoWChar *CvTagIoErrStr(uint32_t code) {
    return ErrorText(code);
}

uint32_t CvTagIoVersion(void) {
    return kVersion;
}

uint32_t CvTagIoPresent(CvTagIoHandle *h) {
    // 0 stands for an invalid handle as well as for a file without compartments;
    // CvTagIoGetLastError tells them apart by kBadHandle.
    return ValidHandle(h) ? CompartmentMask(*h) : 0;
}

int32_t CvTagIoHasSidecarXml(CvTagIoHandle *h) {
    return ValidHandle(h) && h->has_sidecar ? 1 : 0;
}

int32_t SupportedSuffixW(const CvTagIoWChar *suffix) {
    return suffix && SupportedSuffix8(Narrow(suffix)) ? 1 : 0;
}

int32_t SupportedSuffixA(const char *suffix) {
    return suffix && SupportedSuffix8(suffix) ? 1 : 0;
}

// Works in one pass over a buffer of worst-case size, so the result is usually shorter than its
// allocation.
char *CvTagIoConvertUTF16toUTF8(const CvTagIoWChar *text, int32_t strict) {
    const std::size_t n = cvplat::U16Length(text);
    if (n == 0)
        return nullptr;
    // Three bytes per unit covers every code point (a pair of units makes four) plus the terminator.
    auto *out = new (std::nothrow) char[n * 3 + 1];
    if (!out)
        return nullptr;
    const char16_t *from = text;
    auto *to = reinterpret_cast<std::uint8_t *>(out);
    // The limit to + n * 3 leaves out the last byte, which is kept for the terminator. The call
    // moves `to` behind the last byte written: two units that become 2 and 3 bytes use a 7-byte
    // buffer, and the NUL goes to index 5.
    if (ConvertUtf16ToUtf8(&from, text + n, &to, to + n * 3, strict != 0) != kConversionOk) {
        delete[] out;
        return nullptr;
    }
    *to = 0;
    return out;
}

char *CvTagIoExtractXmp(CvTagIoHandle *h) {
    return ValidHandle(h) ? ExtractPacket(h, kSlotXmp, kNoXmp) : nullptr;
}

CvTagIoWChar *CvTagIoExtractXmpW(CvTagIoHandle *h) {
    return ValidHandle(h) ? ExtractPacketW(h, kSlotXmp, kNoXmp) : nullptr;
}

char *CvTagIoExtractCvXml(CvTagIoHandle *h) {
    if (!ValidHandle(h))
        return nullptr;
    // The file's own packet comes first; the sidecar text is used only when that gives nothing. It
    // is copied into a new buffer on each call and not kept in a block, and last_error still says
    // why the packet gave no text.
    char *text = ExtractPacket(h, kSlotCvmd, kNoCvmd);
    if (!text && h->has_sidecar) {
        text = NewTextBuffer(h->sidecar, "xsde");
        if (!text)
            h->last_error = kNoMemory;
    }
    return text;
}

CvTagIoWChar *CvTagIoExtractCvXmlW(CvTagIoHandle *h) {
    return ValidHandle(h) ? ExtractPacketW(h, kSlotCvmd, kNoCvmd) : nullptr;
}

namespace {
// A block's XML text, built once per block by `convert` (which for the wide form builds the narrow
// text as well).
template <typename T, typename F> T *ExtractConverted(CvTagIoHandle *h, int slot, std::uint32_t absent, F &&convert) {
    if (!ValidHandle(h))
        return nullptr;
    Block *b = h->Get(slot);
    if (!b) {
        h->last_error = absent;
        return nullptr;
    }
    constexpr bool wide = !std::is_same_v<T, char>;
    // Each form is tested by itself: a block with only the narrow text is converted again when the
    // wide one is asked for.
    if (wide ? !b->xml_w : !b->xml) {
        const std::uint32_t code = Guard([&] { return convert(*b, wide ? 3 : 0); });
        if (code != kOk) {
            h->last_error = code;
            return nullptr;
        }
    }
    T *text;
    if constexpr (wide)
        text = ShareText(b->xml_w);
    else
        text = ShareText(b->xml);
    // A conversion that succeeds without producing a text is reported like a missing compartment.
    if (!text)
        h->last_error = absent;
    return text;
}
} // namespace

char *CvTagIoExtractIptcXml(CvTagIoHandle *h) {
    return ExtractConverted<char>(h, kSlotIptc, kNoIptc, IptcToXml);
}
CvTagIoWChar *CvTagIoExtractIptcXmlW(CvTagIoHandle *h) {
    return ExtractConverted<CvTagIoWChar>(h, kSlotIptc, kNoIptc, IptcToXml);
}
// `flags`, `tag` and `limit` shape the text only when it is built. A second call with other values
// gets the same text until the block is replaced or its texts are dropped. Bit 0x40000000 is added
// in this narrow form only.
char *CvTagIoExtractExifXml(CvTagIoHandle *h, uint32_t flags, const char *tag, int32_t limit) {
    return ExtractConverted<char>(
        h, kSlotExif, kNoExif, [&](Block &b, int wide) { return ExifToXml(b, wide, flags | 0x40000000u, tag, limit); });
}
CvTagIoWChar *CvTagIoExtractExifXmlW(CvTagIoHandle *h, uint32_t flags, const char *tag, int32_t limit) {
    return ExtractConverted<CvTagIoWChar>(h, kSlotExif, kNoExif,
                                          [&](Block &b, int wide) { return ExifToXml(b, wide, flags, tag, limit); });
}
namespace {
// The ID3 block's text: made from the frames on the first request, or the inserted text (whose UTF-16
// form is made from it).
std::uint32_t Id3Text(Handle &h, Block &id3, bool wide, std::int32_t *flag) {
    // Only the UTF-16 form is missing here, so it is made from the narrow text at hand and the
    // frames are not read again.
    if (wide && id3.xml && !id3.xml_w)
        return ReplaceTexts(id3.xml, id3.xml_w, id3.xml, true, "id3a", "id3b");
    return Id3ToXml(h, id3, wide, flag);
}
} // namespace

char *CvTagIoExtractId3Xml(CvTagIoHandle *h, int32_t *flag) {
    if (!ValidHandle(h) || !flag)
        return nullptr;
    *flag = 0;
    // Set from the block before the extraction, because with a cached text the lambda never runs
    // and nothing else would set the flag.
    if (const Block *b = h->Get(kSlotId3); b && (b->flags & kId3MpegHeader))
        *flag = 1;
    return ExtractConverted<char>(h, kSlotId3, kNoId3, [&](Block &b, int) { return Id3Text(*h, b, false, flag); });
}
CvTagIoWChar *CvTagIoExtractId3XmlW(CvTagIoHandle *h) {
    // Id3Text needs somewhere to write the flag; the wide export has no parameter for it, so the
    // value is dropped.
    std::int32_t flag = 0;
    return ExtractConverted<CvTagIoWChar>(h, kSlotId3, kNoId3,
                                          [&](Block &b, int) { return Id3Text(*h, b, true, &flag); });
}
// The MP3 text is not converted by itself: it comes from the same conversion as the ID3 text, so
// that one is run first if the ID3 block has no text yet.
char *CvTagIoExtractMp3Xml(CvTagIoHandle *h) {
    if (!ValidHandle(h))
        return nullptr;
    Block *id3 = h->Get(kSlotId3);
    if (!id3) {
        h->last_error = kNoId3;
        return nullptr;
    }
    if (!id3->xml) {
        std::int32_t flag = 0;
        h->last_error = Guard([&] { return Id3ToXml(*h, *id3, false, &flag); });
    }
    // Looked up only after the conversion, which is given the whole handle and not just the ID3
    // block.
    Block *mp3 = h->Get(kSlotMp3);
    return mp3 ? ShareText(mp3->xml) : nullptr;
}

const uint8_t *CvTagIoExtractExif(CvTagIoHandle *h, uint32_t *length) {
    return ExtractRaw(h, kSlotExif, kNoExif, length);
}
const uint8_t *CvTagIoExtractIptc(CvTagIoHandle *h, uint32_t *length) {
    return ExtractRaw(h, kSlotIptc, kNoIptc, length);
}
const uint8_t *CvTagIoExtractPhotoshop(CvTagIoHandle *h, uint32_t *length) {
    return ExtractRaw(h, kSlotPhotoshop, kNoPhotoshop, length);
}

int32_t CvTagIoInsertXmp(CvTagIoHandle *h, const char *xml) {
    // The view type chosen here decides between the narrow and wide paths of InsertPacket. A null
    // text or invalid handle gives 0 without setting last_error; an empty text is passed on.
    return ValidHandle(h) && xml ? InsertPacket(h, kSlotXmp, std::string_view(xml)) : 0;
}
int32_t CvTagIoInsertXmpW(CvTagIoHandle *h, const CvTagIoWChar *xml) {
    return ValidHandle(h) && xml ? InsertPacket(h, kSlotXmp, std::u16string_view(xml)) : 0;
}
int32_t CvTagIoInsertCvXml(CvTagIoHandle *h, const char *xml) {
    return ValidHandle(h) && xml ? InsertPacket(h, kSlotCvmd, std::string_view(xml)) : 0;
}
int32_t CvTagIoInsertCvXmlW(CvTagIoHandle *h, const CvTagIoWChar *xml) {
    return ValidHandle(h) && xml ? InsertPacket(h, kSlotCvmd, std::u16string_view(xml)) : 0;
}

namespace {
// The largest EXIF data (with its thumbnail) that one APP1 segment carries behind its "Exif" marker.
constexpr std::uint64_t kJpegExifRoom = 0xFFFF - 8;

// The link follows the entries of the first directory, whose offset stands at byte 4 of the
// header. With IFD0 at 8 and two entries it lies at 8 + 2 + 24 = 34.
void ClearIfd0Link(Block &exif) {
    TiffView v(exif.data, exif.big_endian, kExifBadOffset);
    const std::uint32_t ifd0 = v.U32(4);
    v.Put32(ifd0 + 2 + std::uint64_t(v.U16(ifd0)) * 12, 0);
}

// A new EXIF block rebuilt from the caller's XML takes the old block's place; on any failure the old
// block, its thumbnail and the file stay as they were.
std::uint32_t InsertExifXml(Handle *h, const char *xml) {
    // Only JPEG and TIFF files have a place for EXIF data; for the others the answer is the code that says
    // the file kind cannot hold it, which callers pass over quietly.
    if (h->format != kFormatJpeg && h->format != kFormatTiff)
        return kNoExif;
    // IPTC carried inside JPEG EXIF data has no element in the exif XML: a rebuild would lose it.
    if (Block *iptc = h->Live(kSlotIptc); iptc && iptc->container == kSlotExif && h->format == kFormatJpeg)
        return kExifEmbedsIptc;
    Block *old = h->Get(kSlotExif);
    auto b = std::make_unique<Block>("EXIF");
    b->access = 'w';
    b->changed = true;
    // XmlToExif lays the data out by these fields, so they must be copied before it runs. The kept
    // maker note comes from here too, not from the caller's XML.
    if (old) {
        b->big_endian = old->big_endian;
        b->maker_note_order = old->maker_note_order;
        b->flags = old->flags;
        b->container = old->container;
        b->repeated = old->repeated;
        b->source_offset = old->source_offset;
        b->source_size = old->source_size;
        b->maker_note = old->maker_note;
    } else {
        b->flags = kFlagEvenSubdirs;
    }
    b->xml = NewTextBuffer(std::string_view(xml), "exf1");
    if (!b->xml)
        return kNoMemory;
    // The old block is still in its slot, so the former offset of its maker note can be looked up.
    // Strip records are passed for TIFF files only.
    if (const std::uint32_t r =
            XmlToExif(*b, h->format == kFormatTiff ? &h->strips[0] : nullptr, old ? FindMakerNote(*old) : std::nullopt);
        r != kOk)
        return r;
    Block *thumb = h->Get(kSlotThumb);
    std::vector<std::uint8_t> moved_thumb;
    bool drop_thumb = false;
    // A TIFF file's following directory is laid out again by the TIFF writer; a JPEG thumbnail travels
    // in the EXIF segment and must fit it.
    if (h->format == kFormatJpeg && (b->flags & kFlagThumbApart)) {
        const std::uint64_t thumb_length = thumb ? thumb->data.size() : 0;
        // Equal to asking whether data and thumbnail together exceed kJpegExifRoom: 60000 bytes of
        // data with a thumbnail of 5527 make 65535 and fit, one byte more drops the thumbnail.
        if (4 + b->data.size() + 4 + thumb_length >= 65536) {
            drop_thumb = true;
            b->flags &= ~kFlagThumbApart;
            // Without this the first directory would still link to a thumbnail directory that is
            // no longer written.
            ClearIfd0Link(*b);
        } else if (thumb && old) {
            // The relocation works on a copy, so that a failure halfway, or the size check below,
            // leaves the handle's thumbnail untouched.
            Block copy("THMB");
            copy.big_endian = thumb->big_endian;
            copy.data = thumb->data;
            // Both sizes are made signed before subtracting, as data that shrank gives a negative
            // shift: 1200 bytes becoming 1000 is -200, which an unsigned difference would turn
            // into a huge number.
            const std::int64_t growth = std::int64_t(b->data.size()) - std::int64_t(old->data.size());
            if (RelocateThumbnailIfd(copy, static_cast<std::uint32_t>(b->data.size()), growth))
                moved_thumb = std::move(copy.data);
        }
    }
    if (h->format == kFormatJpeg && b->data.size() > kJpegExifRoom)
        return kNoMemory;
    // The handle is changed only from here on. Checks that can refuse the insertion belong above
    // this point, or a refusal would leave the thumbnail and the EXIF data out of step.
    if (drop_thumb)
        h->Put(kSlotThumb, nullptr);
    else if (!moved_thumb.empty())
        thumb->data = std::move(moved_thumb);
    h->Put(kSlotExif, std::move(b));
    h->changed = true;
    return kOk;
}
} // namespace

int32_t CvTagIoInsertExifXml(CvTagIoHandle *h, const char *xml) {
    if (!ValidHandle(h) || !xml)
        return 0;
    const std::uint32_t code = Guard([&] { return InsertExifXml(h, xml); });
    return code == kOk ? 1 : Fail(h, code);
}
int32_t CvTagIoInsertExifXmlW(CvTagIoHandle *h, const CvTagIoWChar *xml) {
    if (!ValidHandle(h) || !xml)
        return 0;
    // The conversion takes place inside Guard, so running out of memory there becomes an error
    // code as well. The temporary string lives until InsertExifXml has returned.
    const std::uint32_t code =
        Guard([&] { return InsertExifXml(h, cvplat::Utf16ToUtf8(std::u16string_view(xml)).c_str()); });
    return code == kOk ? 1 : Fail(h, code);
}
// Whether a file without IPTC can be given it: a TIFF file in its first directory, a JPEG file in its
// image resources, but only when the open read those, so that resources already in the file are kept.
static bool CanAddIptc(const Handle &h) {
    return h.format == kFormatTiff || (h.format == kFormatJpeg && h.HasLetter('p'));
}
int32_t CvTagIoInsertIptcXml(CvTagIoHandle *h, const char *xml) {
    if (!ValidHandle(h) || !xml)
        return 0;
    Block *old = h->Get(kSlotIptc);
    if (!old && !CanAddIptc(*h))
        return Fail(h, kNoIptc);
    // IPTC carried inside JPEG EXIF data would need the EXIF directory rebuilt; refused rather than lost.
    if (old && h->format == kFormatJpeg && old->container == kSlotExif)
        return Fail(h, kNotSupported);
    const std::uint32_t code = Guard([&]() -> std::uint32_t {
        auto b = std::make_unique<Block>("IPTC");
        // A replacement stays in the container of the old block; new IPTC goes into the directory
        // of a TIFF file or the image resources of a JPEG.
        if (old) {
            b->flags = old->flags;
            b->container = old->container;
            b->source_offset = old->source_offset;
            b->source_size = old->source_size;
            b->access = old->access;
        } else {
            b->container = h->format == kFormatTiff ? kSlotExif : kSlotPhotoshop;
        }
        b->xml = NewTextBuffer(std::string_view(xml), "ipt5");
        if (!b->xml)
            return kNoMemory;
        // The datasets are built in a block not yet in the handle, so XML that is refused leaves
        // the old IPTC in place.
        if (const std::uint32_t r = XmlToIptc(*b); r != kOk)
            return r;
        // The caller's text need not be the form extraction gives: the next extraction rebuilds it.
        b->DropTexts();
        b->changed = true;
        // A JPEG without image resources gets an empty set; the writer puts the datasets into it.
        if (b->container == kSlotPhotoshop && !h->Get(kSlotPhotoshop)) {
            auto resources = std::make_unique<Block>("PHSP");
            resources->changed = true;
            h->Put(kSlotPhotoshop, std::move(resources));
        }
        // A negative container means that no other block encloses this one. An enclosing block has
        // to be marked as changed too, since the datasets are written as part of it; a resource
        // set created just above is found here as well.
        if (b->container >= 0)
            if (Block *c = h->Get(b->container))
                c->changed = true;
        h->Put(kSlotIptc, std::move(b));
        h->changed = true;
        return kOk;
    });
    return code == kOk ? 1 : Fail(h, code);
}
// Reporting success without inserting would silently drop the caller's IPTC, so the wide form does the
// same work as the narrow one.
int32_t CvTagIoInsertIptcXmlW(CvTagIoHandle *h, const CvTagIoWChar *xml) {
    if (!ValidHandle(h) || !xml)
        return 0;
    const std::string narrow = cvplat::Utf16ToUtf8(std::u16string_view(xml));
    return CvTagIoInsertIptcXml(h, narrow.c_str());
}
int32_t CvTagIoInsertId3Xml(CvTagIoHandle *h, const char *xml) {
    if (!ValidHandle(h) || !xml)
        return 0;
    Block *id3 = h->Get(kSlotId3);
    // Frames are put into an existing ID3 block only; a file without one is refused, not given a
    // new tag.
    if (!id3)
        return Fail(h, kNoId3);
    const std::uint32_t code = Guard([&] { return XmlToId3(*id3, xml); });
    if (code != kOk)
        return Fail(h, code);
    h->changed = true;
    return 1;
}
int32_t CvTagIoInsertId3XmlW(CvTagIoHandle *h, const CvTagIoWChar *xml) {
    if (!ValidHandle(h) || !xml)
        return 0;
    // Tested before the conversion, so that a file without ID3 is reported as such even when the
    // text is malformed.
    if (!h->Get(kSlotId3))
        return Fail(h, kNoId3);
    // The converter answers null for an empty text, which would be reported below as
    // kUtfConversion, so this case is passed on directly.
    if (!*xml)
        return CvTagIoInsertId3Xml(h, "");
    char *narrow = CvTagIoConvertUTF16toUTF8(xml, 1);
    if (!narrow)
        return Fail(h, kUtfConversion);
    const int32_t ok = CvTagIoInsertId3Xml(h, narrow);
    delete[] narrow;
    return ok;
}

// Replaces the bytes of an existing block without parsing them. A null pointer is accepted with
// length 0 and empties the block.
int32_t CvTagIoInsertExif(CvTagIoHandle *h, const uint8_t *bytes, uint32_t length) {
    if (!ValidHandle(h) || (!bytes && length))
        return 0;
    Block *b = h->Get(kSlotExif);
    if (!b)
        return Fail(h, kNoExif);
    // `bytes` must not point into this block, as the pointer from CvTagIoExtractExif does: assign
    // may not read from the vector it is filling.
    b->data.assign(bytes, bytes + length);
    b->DropTexts();
    b->changed = true;
    // Marking the handle too, so that a close with save writes the new bytes.
    h->changed = true;
    return 1;
}

int32_t CvTagIoInsertIptc(CvTagIoHandle *h, const uint8_t *bytes, uint32_t length) {
    if (!ValidHandle(h) || (!bytes && length))
        return 0;
    Block *b = h->Get(kSlotIptc);
    if (!b)
        return Fail(h, kNoIptc);
    // IPTC carried inside JPEG EXIF data would need the EXIF directory rebuilt; refused rather than lost.
    if (h->format == kFormatJpeg && b->container == kSlotExif)
        return Fail(h, kNotSupported);
    b->data.assign(bytes, bytes + length);
    // The texts describe the old datasets; once they are gone, the next extraction converts the
    // new bytes.
    b->DropTexts();
    b->changed = true;
    if (b->container >= 0)
        if (Block *c = h->Get(b->container))
            c->changed = true;
    h->changed = true;
    return 1;
}

int32_t CvTagIoInsertPhotoshop(CvTagIoHandle *h, const uint8_t *, uint32_t) {
    return ValidHandle(h) ? 1 : 0;
}

namespace {
// The slot must be filled, as Get is not tested here; the callers check first. The block keeps its
// data and only gets the mark. The result 1 is what the exports return for success.
int32_t MarkRemoved(Handle *h, int slot) {
    h->Get(slot)->removed = true;
    h->changed = true;
    return 1;
}
} // namespace

int32_t CvTagIoRemoveXmp(CvTagIoHandle *h) {
    if (!ValidHandle(h))
        return 0;
    return h->Get(kSlotXmp) ? MarkRemoved(h, kSlotXmp) : Fail(h, kNoXmp);
}

int32_t CvTagIoRemoveCvXml(CvTagIoHandle *h) {
    if (!ValidHandle(h))
        return 0;
    return h->Get(kSlotCvmd) ? MarkRemoved(h, kSlotCvmd) : Fail(h, kNoCvmd);
}

int32_t CvTagIoRemoveExif(CvTagIoHandle *h) {
    if (!ValidHandle(h))
        return 0;
    // Comes before the test for a block, so a TIFF file gets this answer whether or not it has
    // EXIF data.
    if (h->format == kFormatTiff)
        return Fail(h, kTiffEmbedsExif);
    if (!h->Get(kSlotExif))
        return Fail(h, kNoExif);
    // IPTC not yet marked as removed would vanish with the EXIF data that carries it.
    if (Block *iptc = h->Get(kSlotIptc); iptc && iptc->container == kSlotExif && !iptc->removed)
        return Fail(h, kExifEmbedsIptc);
    return MarkRemoved(h, kSlotExif);
}

int32_t CvTagIoRemovePhotoshop(CvTagIoHandle *h) {
    if (!ValidHandle(h))
        return 0;
    if (!h->Get(kSlotPhotoshop))
        return Fail(h, kNoPhotoshop);
    // The order of calls matters: after CvTagIoRemoveIptc has marked the datasets, this test
    // passes and the resources can be removed.
    if (Block *iptc = h->Get(kSlotIptc); iptc && iptc->container == kSlotPhotoshop && !iptc->removed)
        return Fail(h, kPhotoshopEmbedsIptc);
    return MarkRemoved(h, kSlotPhotoshop);
}

int32_t CvTagIoRemoveIptc(CvTagIoHandle *h) {
    if (!ValidHandle(h))
        return 0;
    Block *b = h->Get(kSlotIptc);
    if (!b)
        return Fail(h, kNoIptc);
    if (h->format == kFormatJpeg && b->container == kSlotExif)
        return Fail(h, kNotSupported);
    // The enclosing block has to be written again without the datasets, so it is marked as changed
    // along with the IPTC block.
    if (b->container >= 0)
        if (Block *c = h->Get(b->container))
            c->changed = true;
    return MarkRemoved(h, kSlotIptc);
}

int32_t CvTagIoRemoveId3(CvTagIoHandle *h) {
    if (!ValidHandle(h))
        return 0;
    // Removal is refused either way; the code only tells whether there was a tag to remove.
    return Fail(h, h->Get(kSlotId3) ? kNotSupported : kNoId3);
}

// Mode 2 finds the byte order by trial; another mode is stored as the order and returned. 0 is
// also the answer for an invalid handle or a file without EXIF data.
int32_t CvTagIoProbeMakernoteEndianism(CvTagIoHandle *h, int32_t mode) {
    if (!ValidHandle(h))
        return 0;
    Block *exif = h->Get(kSlotExif);
    if (!exif)
        return 0;
    if (mode != 2) {
        exif->maker_note_order = mode;
        return exif->maker_note_order;
    }
    // A note read in the wrong byte order fails to convert; the order in which it converts is kept.
    char *text = CvTagIoExtractExifXml(h, 0, "PML3", 32);
    // The flipped order is tried only after a failure. A text from the first try, or one cached
    // earlier, ends the probe with the order the block already has.
    if (!text)
        text = CvTagIoExtractExifXml(h, kExifFlipMakerNoteOrder, "PML3", 32);
    // Gives back only the reference handed to this function; the block keeps its own text for
    // later extractions.
    CvMarkup_xml_free(text);
    return h->Get(kSlotExif)->maker_note_order;
}
