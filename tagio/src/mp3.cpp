// The MP3 format handler. The tag is parsed by id3lib from the file's bytes; a save writes the new
// file image (ID3v2 tag, the audio and whatever follows it byte for byte, the ID3v1 tag) through the
// handle's temporary file, so the audio is never rewritten in place.
#include "mp3.h"

#include "byte_source.h"
#include "xpacket.h"

#include <id3/field.h>
#include <id3/readers.h>
#include <id3/tag.h>
#include <id3/writer.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace cvtagio {

namespace {

class VectorWriter : public ID3_Writer {
public:
    using ID3_Writer::writeChars;
    void close() override {}
    void flush() override {}
    pos_type getCur() override { return static_cast<pos_type>(bytes.size()); }
    size_type writeChars(const char_type buf[], size_type len) override {
        bytes.insert(bytes.end(), buf, buf + len);
        return len;
    }
    std::vector<std::uint8_t> bytes;
};

// id3lib's iterators have no virtual destructor; their implementations hold only list positions, so
// their memory is released without running one.
struct IteratorRelease {
    void operator()(ID3_Tag::Iterator *it) const { ::operator delete(static_cast<void *>(it)); }
};

constexpr std::size_t kV1Size = 128;

std::uint32_t Syncsafe(std::uint32_t v) {
    return (v >> 24 & 0x7F) << 21 | (v >> 16 & 0x7F) << 14 | (v >> 8 & 0x7F) << 7 | (v & 0x7F);
}

// Walks the frame headers of an ID3v2 tag at the start of the file the way id3lib does and refuses a
// tag with a frame that id3lib 3.8.3 cannot parse safely: a compressed frame (it corrupts its heap
// while inflating one, even one it wrote itself) or the list below. The walk ends at padding or at a
// frame that runs past the tag.
bool SafeForId3lib(std::span<const std::uint8_t> file) {
    ByteSource src(file);
    std::span<const std::uint8_t> header;
    if (!src.ReadSpan(10, header) || header[0] != 'I' || header[1] != 'D' || header[2] != '3')
        return true;
    const std::uint8_t version = header[3];
    const std::uint8_t flags = header[5];
    // id3lib parses the frames of versions 2 and 3 only.
    if (version != 2 && version != 3)
        return true;
    const std::uint32_t size = Syncsafe(Load32(header.data() + 6, true));
    std::span<const std::uint8_t> body;
    if (!src.ReadSpan(std::min<std::uint64_t>(size, src.Remaining()), body))
        return true;
    // Unsynchronisation of the whole tag hides the headers: undo it on a copy first.
    std::vector<std::uint8_t> plain;
    if (flags & 0x80) {
        for (std::size_t i = 0; i < body.size(); ++i)
            if (!(i > 0 && body[i] == 0 && body[i - 1] == 0xFF))
                plain.push_back(body[i]);
        body = plain;
    }
    ByteSource frames(body);
    // An extended header (a compressed tag in version 2) is refused too: where id3lib then looks for
    // the first frame is not known.
    if (flags & 0x40)
        return false;
    const std::size_t id_size = version == 2 ? 3 : 4;
    const std::size_t header_size = version == 2 ? 6 : 10;
    for (;;) {
        std::span<const std::uint8_t> fh;
        if (!frames.ReadSpan(header_size, fh) || fh[0] == 0)
            return true;
        std::uint32_t length = 0;
        std::uint16_t frame_flags = 0;
        if (version == 2) {
            length = std::uint32_t(fh[3]) << 16 | std::uint32_t(fh[4]) << 8 | fh[5];
        } else {
            length = Load32(fh.data() + 4, true);
            frame_flags = Load16(fh.data() + 8, true);
        }
        const bool compressed =
            version == 2 ? std::memcmp(fh.data(), "CDM", id_size) == 0 : (frame_flags & 0x0080) != 0;
        if (compressed)
            return false;
        std::span<const std::uint8_t> data;
        if (!frames.ReadSpan(length, data))
            return true;
        // id3lib never finishes a UTF-16 list of involved people of odd length: it grows the text
        // until memory runs out.
        const bool people = std::memcmp(fh.data(), version == 2 ? "IPL" : "IPLS", id_size) == 0;
        if (people && !data.empty() && (data[0] == 1 || data[0] == 2) && data.size() % 2 == 0)
            return false;
    }
}

// Takes the frames that carried the own compartment out of the tag when the handle holds the
// compartment (the reader takes the first carrier it meets, which would be a stale one), and returns
// the compartment's XML to carry, empty when there is none.
std::string TakeOwnCarriers(Handle &h, ID3_Tag &tag) {
    Block *own = h.Get(kSlotCvmd);
    if (!own)
        return {};
    std::string xml;
    if (!own->removed) {
        own->texts = &kCvmdPacketTexts;
        if (!own->xml && UnwrapPacket(*own, 0) != kOk)
            return {};
        xml = own->xml ? own->xml : "";
        if (xml.empty())
            return {};
    }
    std::vector<ID3_Frame *> stale;
    {
        std::unique_ptr<ID3_Tag::Iterator, IteratorRelease> frames(tag.CreateIterator());
        Require(frames != nullptr, kId3NoIterator);
        while (ID3_Frame *frame = frames->GetNext())
            if (IsOwnCompartmentFrame(*frame))
                stale.push_back(frame);
    }
    for (ID3_Frame *frame : stale)
        delete tag.RemoveFrame(frame);
    return xml;
}

void AddOwnCarrier(ID3_Tag &tag, const std::string &xml) {
    auto frame = std::make_unique<ID3_Frame>(ID3FID_COMMENT);
    ID3_Field *enc = frame->GetField(ID3FN_TEXTENC);
    ID3_Field *language = frame->GetField(ID3FN_LANGUAGE);
    ID3_Field *description = frame->GetField(ID3FN_DESCRIPTION);
    ID3_Field *text = frame->GetField(ID3FN_TEXT);
    Require(enc && language && description && text, kEmbedFailed);
    enc->Set(0u);
    for (ID3_Field *f : {language, description, text})
        f->SetEncoding(ID3TE_ISO8859_1);
    language->Set("eng");
    description->Set(kOwnFrameDescription);
    text->Set(xml.c_str());
    tag.AttachFrame(frame.release());
}

// A frame as the tag would write it: its id and its rendered bytes.
using FrameKey = std::pair<ID3_FrameID, std::vector<std::uint8_t>>;

FrameKey KeyOf(const ID3_Frame &frame) {
    VectorWriter w;
    frame.Render(w);
    return {frame.GetID(), std::move(w.bytes)};
}

std::vector<ID3_Frame *> FramesOf(ID3_Tag &tag) {
    std::vector<ID3_Frame *> frames;
    std::unique_ptr<ID3_Tag::Iterator, IteratorRelease> it(tag.CreateIterator());
    Require(it != nullptr, kId3NoIterator);
    while (ID3_Frame *frame = it->GetNext())
        frames.push_back(frame);
    return frames;
}

// What id3lib added to a tag linked from the whole file beyond the file's ID3v2 tag: the frames it
// copied from the ID3v1 tag (its "ID3v1 Comment" comment, and title, artist and the like where the v2 tag
// lacks them).
struct FromV1 {
    bool had_v2 = false;
    std::set<ID3_FrameID> v2_kinds;
    std::multiset<FrameKey> frames;
};

FromV1 FramesFromV1(const Handle &h, ID3_Tag &whole) {
    FromV1 d;
    std::unique_ptr<ID3_Tag> v2 = LinkTag(h, true);
    d.had_v2 = v2->HasTagType(ID3TT_ID3V2);
    std::multiset<FrameKey> own;
    for (ID3_Frame *frame : FramesOf(*v2)) {
        d.v2_kinds.insert(frame->GetID());
        own.insert(KeyOf(*frame));
    }
    for (ID3_Frame *frame : FramesOf(whole)) {
        FrameKey key = KeyOf(*frame);
        if (auto at = own.find(key); at != own.end())
            own.erase(at);
        else
            d.frames.insert(std::move(key));
    }
    return d;
}

// The ID3v2 tag a save writes holds what the file's v2 tag had plus the changes: a copy of a v1 field
// joins it only where the v2 tag had no frame of that kind, and none joins when the file had no v2 tag.
// Players show the last comment of a language, which would otherwise be the v1 comment cut to 30
// characters.
void DropFramesFromV1(ID3_Tag &tag, FromV1 &from_v1) {
    for (ID3_Frame *frame : FramesOf(tag)) {
        if (from_v1.had_v2 && !from_v1.v2_kinds.count(frame->GetID()))
            continue;
        const auto at = from_v1.frames.find(KeyOf(*frame));
        if (at == from_v1.frames.end())
            continue;
        from_v1.frames.erase(at);
        delete tag.RemoveFrame(frame);
    }
}

void ReadMp3(Handle &h) {
    Require(SafeForId3lib(h.input.All()), kId3NotAvailable);
    h.Put(kSlotId3, std::make_unique<Block>("ID3 "));
    std::int32_t flag = 0;
    h.last_error = Id3ToXml(h, *h.Get(kSlotId3), false, &flag);
}

bool WriteMp3(Handle &h, Sink &sink) {
    Block *id3 = h.Get(kSlotId3);
    if (!id3)
        return false;
    std::unique_ptr<ID3_Tag> tag = LinkTag(h);
    const std::span<const std::uint8_t> file = h.input.All();
    // What id3lib measured is checked against the file before any byte is copied.
    const std::size_t before = tag->GetPrependedBytes();
    const std::size_t after = tag->GetAppendedBytes();
    Require(before <= file.size() && after <= file.size() - before, kEmbedFailed);
    const bool v1 = tag->HasTagType(ID3TT_ID3V1) && after >= kV1Size &&
                    std::memcmp(file.data() + file.size() - kV1Size, "TAG", 3) == 0;
    FromV1 from_v1;
    if (tag->HasTagType(ID3TT_ID3V1))
        from_v1 = FramesFromV1(h, *tag);
    if (id3->flags & kId3FramesFromXml)
        Id3FramesFromXml(*tag, id3->xml ? id3->xml : "");
    Require(!HasUtf8Text(*tag), kEmbedFailed);
    const std::string own = TakeOwnCarriers(h, *tag);
    // The ID3v1 tag is made before the carrier joins, so that the compartment never becomes its comment.
    VectorWriter tail;
    if (v1) {
        tag->Render(tail, ID3TT_ID3V1);
        Require(tail.bytes.size() == kV1Size, kEmbedFailed);
    }
    DropFramesFromV1(*tag, from_v1);
    if (!own.empty())
        AddOwnCarrier(*tag, own);

    if (tag->NumFrames() > 0) {
        VectorWriter v2;
        tag->Render(v2, ID3TT_ID3V2);
        Require(sink.Write(v2.bytes), kEmbedFailed);
    }
    Require(sink.Write(file.subspan(before, file.size() - before - (v1 ? kV1Size : 0))), kEmbedFailed);
    Require(sink.Write(tail.bytes), kEmbedFailed);
    id3->changed = false;
    return true;
}

void CleanupMp3(Handle &) {}

} // namespace

const FormatHandler kMp3Handler = {ReadMp3, WriteMp3, CleanupMp3};

std::unique_ptr<ID3_Tag> LinkTag(const Handle &h, bool v2_only) {
    const std::span<const std::uint8_t> file = h.input.All();
    Require(file.size() < std::numeric_limits<ID3_Reader::size_type>::max(), kTooLarge);
    Require(SafeForId3lib(file), kId3NotAvailable);
    auto tag = std::make_unique<ID3_Tag>();
    ID3_MemoryReader reader(reinterpret_cast<const char *>(file.data()),
                            static_cast<ID3_Reader::size_type>(file.size()));
    tag->Link(reader, v2_only ? ID3TT_ID3V2 : ID3TT_ALL);
    return tag;
}

} // namespace cvtagio
