// The MP3 format handler. TagLib parses the tags from the file's bytes in memory; a save renders a new
// ID3v2 tag through TagLib and writes it before the audio and whatever follows the audio (Lyrics3, the
// ID3v1 tag), which are copied byte for byte through the handle's temporary file.
#include "mp3.h"

#include "byte_source.h"
#include "id3_tables.h"
#include "xpacket.h"

#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/mpegproperties.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/unknownframe.h>
#include <taglib/xingheader.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

namespace cvtagio {

namespace {

namespace id3v2 = TagLib::ID3v2;

// The frame header class is protected inside TagLib's frame; a subclass may name it and read it.
class FrameAccess : public id3v2::Frame {
public:
    using HeaderType = Header;
    static HeaderType *HeaderOf(const id3v2::Frame &frame) { return (frame.*(&FrameAccess::header))(); }
};

// Keeps every frame as TagLib found it (decompressed and resynchronised, its id unchanged): the frames'
// fields are ours to split, and no kind is converted to another version's or dropped.
class RawFrameFactory : public id3v2::FrameFactory {
protected:
    bool updateFrame(FrameAccess::HeaderType *) const override { return false; }
};

// A frame to render: its id and the field data we made.
class RenderFrame : public id3v2::Frame {
public:
    RenderFrame(const std::string &id, const std::vector<std::uint8_t> &fields, unsigned version)
        : Frame(new Header(TagLib::ByteVector(id.data(), 4) + TagLib::ByteVector(6, '\0'), version)),
          fields_(reinterpret_cast<const char *>(fields.data()), static_cast<unsigned>(fields.size())) {}
    TagLib::String toString() const override { return {}; }

protected:
    void parseFields(const TagLib::ByteVector &data) override { fields_ = data; }
    TagLib::ByteVector renderFields() const override { return fields_; }

private:
    TagLib::ByteVector fields_;
};

TagLib::ByteVector Bytes(std::span<const std::uint8_t> s) {
    return TagLib::ByteVector(reinterpret_cast<const char *>(s.data()), static_cast<unsigned>(s.size()));
}

std::span<const std::uint8_t> Span(const TagLib::ByteVector &v) {
    return {reinterpret_cast<const std::uint8_t *>(v.data()), v.size()};
}

constexpr std::size_t kV1Size = 128;

std::uint32_t Syncsafe(const std::uint8_t *p) {
    return std::uint32_t(p[0] & 0x7F) << 21 | std::uint32_t(p[1] & 0x7F) << 14 | std::uint32_t(p[2] & 0x7F) << 7 |
           (p[3] & 0x7F);
}

// The ID3v2 tag at the start of the file as TagLib 1.13 reads it right: the whole-tag unsynchronisation of
// versions 2 and 3 undone, the extended header taken out (TagLib measures an ID3v2.3 one as if it were
// 2.4's), the footer dropped, and padding after the frames, without which TagLib does not reach a short
// last frame. Sets the version, the tag's end and size; empty without a tag. A tag it cannot read
// (an ID3v2.2 tag marked compressed) leaves `complete` false.
TagLib::ByteVector NormalisedTag(std::span<const std::uint8_t> file, Id3Tags &tags) {
    ByteSource src(file);
    std::span<const std::uint8_t> h;
    if (!src.ReadSpan(10, h) || h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] < 2 || h[3] > 4 || h[4] == 0xFF ||
        (h[6] | h[7] | h[8] | h[9]) & 0x80)
        return {};
    tags.version = h[3];
    std::uint8_t flags = h[5];
    tags.v2_size = Syncsafe(h.data() + 6);
    std::span<const std::uint8_t> stored;
    src.ReadSpan(std::min<std::uint64_t>(tags.v2_size, src.Remaining()), stored);
    tags.v2_end = 10 + stored.size();
    if (tags.version == 4 && (flags & 0x10))
        tags.v2_end = std::min<std::size_t>(tags.v2_end + 10, file.size());
    if (stored.size() < tags.v2_size)
        tags.complete = false;
    TagLib::ByteVector body = Bytes(stored);
    if (tags.version < 4 && (flags & 0x80))
        body = id3v2::SynchData::decode(body);
    if (flags & 0x40) {
        if (tags.version == 2 || body.size() < 4) {
            tags.complete = false;
            return {};
        }
        const std::uint8_t *p = reinterpret_cast<const std::uint8_t *>(body.data());
        const std::uint64_t skip = tags.version == 3 ? 4 + std::uint64_t(Load32(p, true)) : Syncsafe(p);
        if (skip > body.size()) {
            tags.complete = false;
            return {};
        }
        body = body.mid(static_cast<unsigned>(skip));
    }
    flags &= tags.version < 4 ? 0 : 0x80;
    body.append(TagLib::ByteVector(16, '\0'));
    const unsigned size = body.size();
    TagLib::ByteVector out("ID3", 3);
    out.append(char(tags.version));
    out.append(char(h[4]));
    out.append(char(flags));
    out.append(id3v2::SynchData::fromUInt(size));
    out.append(body);
    return out;
}

std::vector<std::uint8_t> Latin1(const TagLib::String &s) {
    const TagLib::ByteVector v = s.data(TagLib::String::Latin1);
    return {v.begin(), v.end()};
}

Id3Frame TextFrame(const char *id, std::vector<std::uint8_t> text) {
    Id3Frame f = MakeFrame(id, Id3FrameById(id).number);
    FindField(f, kFieldText)->bytes = std::move(text);
    return f;
}

// The ID3v1 fields as the frames they stand for, those of kinds the ID3v2 tag lacks; its comment always,
// described "ID3v1 Comment".
void FramesFromV1(const TagLib::ID3v1::Tag &v1, Id3Tags &tags) {
    auto lacks = [&](const char *id) {
        return std::none_of(tags.frames.begin(), tags.frames.end(),
                            [&](const Id3Frame &f) { return f.number == Id3FrameById(id).number; });
    };
    auto add = [&](const char *id, std::vector<std::uint8_t> text) {
        if (!text.empty() && lacks(id))
            tags.from_v1.push_back(TextFrame(id, std::move(text)));
    };
    add("TIT2", Latin1(v1.title()));
    add("TPE1", Latin1(v1.artist()));
    add("TALB", Latin1(v1.album()));
    if (v1.year())
        add("TYER", Latin1(TagLib::String::number(int(v1.year()))));
    if (v1.track())
        add("TRCK", Latin1(TagLib::String::number(int(v1.track()))));
    if (std::vector<std::uint8_t> text = Latin1(v1.comment()); !text.empty()) {
        Id3Frame c = MakeFrame("COMM", kFrameComment);
        FindField(c, kFieldLanguage)->bytes = {'X', 'X', 'X'};
        const std::string d = "ID3v1 Comment";
        FindField(c, kFieldDescription)->bytes.assign(d.begin(), d.end());
        FindField(c, kFieldText)->bytes = std::move(text);
        tags.from_v1.push_back(std::move(c));
    }
    if (v1.genreNumber() < 255)
        add("TCON", Latin1("(" + TagLib::String::number(int(v1.genreNumber())) + ")"));
}

// The CRC of a protected layer III frame: over the header's last two bytes and the side information.
int CheckCrc(std::span<const std::uint8_t> frame, bool mpeg1, bool mono) {
    const std::size_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    if (frame.size() < 6 + side)
        return -2;
    std::uint16_t crc = 0xFFFF;
    auto feed = [&](std::uint8_t byte) {
        for (int i = 7; i >= 0; --i) {
            const bool bit = ((crc >> 15) ^ (byte >> i)) & 1;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (bit)
                crc ^= 0x8005;
        }
    };
    feed(frame[2]);
    feed(frame[3]);
    for (std::size_t i = 0; i < side; ++i)
        feed(frame[6 + i]);
    return crc == (frame[4] << 8 | frame[5]) ? 1 : -1;
}

// The facts of the first audio frame: TagLib's where it has them, the rest from the header's bytes.
std::optional<MpegFacts> FactsOf(TagLib::MPEG::File &file, std::span<const std::uint8_t> image) {
    const long first = file.firstFrameOffset();
    if (first < 0 || static_cast<std::size_t>(first) + 4 > image.size())
        return std::nullopt;
    const TagLib::MPEG::Header header(&file, first, false);
    if (!header.isValid())
        return std::nullopt;
    const std::uint8_t *b = image.data() + first;
    MpegFacts m;
    switch (header.version()) {
    case TagLib::MPEG::Header::Version1:
        m.version = 3;
        break;
    case TagLib::MPEG::Header::Version2:
        m.version = 2;
        break;
    default:
        m.version = 0;
    }
    m.layer = 4 - header.layer();
    m.emphasis = b[3] & 3;
    m.channelmode = header.channelMode();
    m.modeext = m.channelmode == TagLib::MPEG::Header::JointStereo ? (b[3] >> 4 & 3) : -1;
    m.bitrate = header.bitrate() * 1000;
    m.frequency = header.sampleRate();
    m.framesize = header.frameLength();
    m.privatebit = b[2] & 1;
    m.copyrighted = header.isCopyrighted();
    m.original = header.isOriginal();
    if (header.protectionEnabled())
        m.crc = m.layer == 1 ? CheckCrc(image.subspan(static_cast<std::size_t>(first)), m.version == 3,
                                        m.channelmode == TagLib::MPEG::Header::SingleChannel)
                             : 1;
    const TagLib::MPEG::Properties *props = file.audioProperties();
    const TagLib::MPEG::XingHeader *xing = props ? props->xingHeader() : nullptr;
    if (xing && xing->totalFrames() > 0)
        m.frames = static_cast<int>(std::min<unsigned>(xing->totalFrames(), std::numeric_limits<int>::max()));
    else if (m.framesize > 0)
        m.frames = static_cast<int>((image.size() - static_cast<std::size_t>(first)) / unsigned(m.framesize));
    m.duration = props ? props->lengthInSeconds() : 0;
    return m;
}

// Takes the frames that carried the own compartment out when the handle holds the compartment (the
// reader takes the first carrier it meets, which would be a stale one), and returns the compartment's
// XML to carry, empty when there is none.
std::string TakeOwnCarriers(Handle &h, std::vector<Id3Frame> &frames) {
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
    std::erase_if(frames, IsOwnCompartmentFrame);
    return xml;
}

Id3Frame OwnCarrier(const std::string &xml) {
    Id3Frame c = MakeFrame("COMM", kFrameComment);
    FindField(c, kFieldLanguage)->bytes = {'e', 'n', 'g'};
    const std::string d = kOwnFrameDescription;
    FindField(c, kFieldDescription)->bytes.assign(d.begin(), d.end());
    FindField(c, kFieldText)->bytes.assign(xml.begin(), xml.end());
    return c;
}

// The four-character id a frame is written under, empty when the version has none for it.
std::string WrittenId(const Id3Frame &frame) {
    if (frame.id.size() == 4)
        return frame.id;
    const Id3FrameDef def = frame.number ? *Id3FrameByNumber(frame.number) : Id3FrameById(frame.id);
    return def.id ? def.id : "";
}

// The ID3v2 tag rendered by TagLib: each frame's header and data, then the tag header. TagLib's own tag
// rendering is not used for ID3v2.3: it drops or merges the frames version 2.3 does not define.
std::vector<std::uint8_t> RenderTag(const std::vector<Id3Frame> &frames, int version, std::size_t old_size,
                                    std::size_t file_size) {
    TagLib::ByteVector body;
    for (const Id3Frame &frame : frames) {
        const std::string id = WrittenId(frame);
        // A kind only ID3v2.2 has (the meta frames) has no place in the tag written.
        if (id.size() != 4)
            continue;
        // A frame read from a tag of the version written keeps its data unchanged.
        const std::vector<std::uint8_t> data = frame.id.size() == 4 && !frame.data.empty() && frame.fields.empty()
                                                   ? frame.data
                                                   : RenderFields(frame, version);
        if (data.empty())
            continue;
        RenderFrame rendered(id, data, static_cast<unsigned>(version));
        body.append(rendered.render());
    }
    // Padding as TagLib pads: the old size when the frames fit and the room left is modest, else 1 KiB.
    std::size_t padding = 1024;
    if (old_size > body.size()) {
        const std::size_t room = old_size - body.size();
        const std::size_t limit = std::clamp<std::size_t>(file_size / 100, 1024, 1024 * 1024);
        if (room <= limit)
            padding = room;
    }
    body.resize(body.size() + static_cast<unsigned>(padding), '\0');
    id3v2::Header header;
    header.setMajorVersion(static_cast<unsigned>(version));
    header.setTagSize(body.size());
    TagLib::ByteVector out = header.render();
    out.append(body);
    return {out.begin(), out.end()};
}

// The text of the first frame of a kind, as UTF-8.
TagLib::String FirstText(const std::vector<Id3Frame> &frames, int number, const char *id = nullptr) {
    for (const Id3Frame &f : frames)
        if ((number && f.number == number) || (id && f.id == id))
            if (const Id3Field *text = FindField(f, kFieldText))
                return TagLib::String(FieldTextUtf8(*text), TagLib::String::UTF8);
    return {};
}

// The ID3v1 tag made from the frames inserted as XML, so that it shows what the ID3v2 tag now says; its
// comment is the XML's ID3v1 comment, else the first other comment.
std::vector<std::uint8_t> RenderV1(const std::vector<Id3Frame> &frames, const std::vector<Id3Frame> &v1_comment) {
    TagLib::ID3v1::Tag v1;
    v1.setTitle(FirstText(frames, Id3FrameById("TIT2").number));
    v1.setArtist(FirstText(frames, Id3FrameById("TPE1").number));
    v1.setAlbum(FirstText(frames, Id3FrameById("TALB").number));
    TagLib::String year = FirstText(frames, Id3FrameById("TYER").number);
    if (year.isEmpty())
        year = FirstText(frames, 0, "TDRC");
    v1.setYear(static_cast<unsigned>(std::max(0, year.substr(0, 4).toInt())));
    v1.setTrack(static_cast<unsigned>(std::max(0, FirstText(frames, Id3FrameById("TRCK").number).toInt())));
    // A content type "(17)" names an ID3v1 genre by number, any other text by name.
    const TagLib::String genre = FirstText(frames, Id3FrameById("TCON").number);
    const int close = genre.find(")");
    if (genre.startsWith("(") && close > 1)
        v1.setGenreNumber(static_cast<unsigned>(std::clamp(genre.substr(1, unsigned(close - 1)).toInt(), 0, 255)));
    else
        v1.setGenre(genre);
    TagLib::String comment = FirstText(v1_comment, kFrameComment);
    if (comment.isEmpty())
        for (const Id3Frame &f : frames)
            if (f.number == kFrameComment && !IsOwnCompartmentFrame(f)) {
                comment = FirstText({f}, kFrameComment);
                break;
            }
    v1.setComment(comment);
    const TagLib::ByteVector out = v1.render();
    return {out.begin(), out.end()};
}

void ReadMp3(Handle &h) {
    h.Put(kSlotId3, std::make_unique<Block>("ID3 "));
    std::int32_t flag = 0;
    h.last_error = Id3ToXml(h, *h.Get(kSlotId3), false, &flag);
}

bool WriteMp3(Handle &h, Sink &sink) {
    Block *id3 = h.Get(kSlotId3);
    if (!id3)
        return false;
    Id3Tags tags = ReadId3Tags(h);
    // Frames TagLib could not read would be lost by a rewrite.
    Require(tags.complete, kId3NotAvailable);
    const std::span<const std::uint8_t> file = h.input.All();
    Require(tags.v2_end <= file.size(), kEmbedFailed);
    std::vector<Id3Frame> frames = std::move(tags.frames);
    const bool from_xml = id3->flags & kId3FramesFromXml;
    std::vector<std::uint8_t> v1_tag;
    if (from_xml) {
        frames = Id3FramesFromXml(id3->xml ? id3->xml : "");
        const auto split =
            std::stable_partition(frames.begin(), frames.end(), [](const Id3Frame &f) { return !IsV1CommentFrame(f); });
        const std::vector<Id3Frame> v1_comment(std::make_move_iterator(split), std::make_move_iterator(frames.end()));
        frames.erase(split, frames.end());
        if (tags.has_v1)
            v1_tag = RenderV1(frames, v1_comment);
        // The ID3v1 fields shown as frames stay in the ID3v1 tag: without an ID3v2 tag before, none joins.
        if (tags.version == 0)
            std::erase_if(frames, [&](const Id3Frame &f) {
                return std::any_of(tags.from_v1.begin(), tags.from_v1.end(), [&](const Id3Frame &v1) {
                    return v1.number == f.number && RenderFields(v1, 3) == RenderFields(f, 3);
                });
            });
    }
    const std::string own = TakeOwnCarriers(h, frames);
    // Frames read from a tag of the version written keep their data as read.
    if (!from_xml && tags.version >= 3)
        for (Id3Frame &f : frames)
            f.fields.clear();
    if (!own.empty())
        frames.push_back(OwnCarrier(own));
    const int version = tags.version == 4 ? 4 : 3;
    if (!frames.empty())
        Require(sink.Write(RenderTag(frames, version, tags.v2_size, file.size())), kEmbedFailed);
    Require(sink.Write(file.subspan(tags.v2_end, file.size() - tags.v2_end - (v1_tag.empty() ? 0 : kV1Size))),
            kEmbedFailed);
    Require(sink.Write(v1_tag), kEmbedFailed);
    id3->changed = false;
    return true;
}

void CleanupMp3(Handle &) {}

} // namespace

const FormatHandler kMp3Handler = {ReadMp3, WriteMp3, CleanupMp3};

Id3Tags ReadId3Tags(const Handle &h) {
    const std::span<const std::uint8_t> file = h.input.All();
    Require(file.size() < std::numeric_limits<unsigned>::max() / 2, kTooLarge);
    Id3Tags tags;
    const TagLib::ByteVector tag = NormalisedTag(file, tags);
    TagLib::ByteVector image = tag;
    image.append(Bytes(file.subspan(tags.v2_end)));
    TagLib::ByteVectorStream stream(image);
    RawFrameFactory factory;
    TagLib::MPEG::File mpeg(&stream, &factory, true, TagLib::AudioProperties::Average);
    if (id3v2::Tag *v2 = tag.size() > 26 ? mpeg.ID3v2Tag() : nullptr) {
        std::size_t consumed = 0;
        for (const id3v2::Frame *frame : v2->frameList()) {
            Id3Frame f;
            const TagLib::ByteVector id = frame->frameID();
            f.id.assign(id.data(), id.size());
            f.number = Id3FrameById(f.id).number;
            const FrameAccess::HeaderType *header = FrameAccess::HeaderOf(*frame);
            f.compressed = header->compression();
            consumed += frame->size() + FrameAccess::HeaderType::size(static_cast<unsigned>(tags.version));
            if (const auto *raw = dynamic_cast<const id3v2::UnknownFrame *>(frame)) {
                const TagLib::ByteVector data = raw->data();
                f.data.assign(data.begin(), data.end());
            }
            // A frame whose data TagLib could not recover (a failed inflation) would be lost by a rewrite.
            if (f.data.empty())
                tags.complete = false;
            ParseFields(f, tags.version);
            tags.frames.push_back(std::move(f));
        }
        // TagLib stops at a frame it cannot read; what follows must be padding.
        const std::size_t body = tag.size() - 10 - 16;
        std::span<const std::uint8_t> rest =
            Span(tag).subspan(10 + std::min(consumed, body), body - std::min(consumed, body));
        if (consumed > body || std::any_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b != 0; }))
            tags.complete = false;
    }
    tags.has_v1 = mpeg.hasID3v1Tag() && file.size() - tags.v2_end >= kV1Size;
    if (const TagLib::ID3v1::Tag *v1 = tags.has_v1 ? mpeg.ID3v1Tag() : nullptr)
        FramesFromV1(*v1, tags);
    tags.mpeg = FactsOf(mpeg, Span(image));
    return tags;
}

} // namespace cvtagio
