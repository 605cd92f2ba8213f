// ID3 frames to the system's id3 XML and back, and the MPEG audio header facts as mp3 XML. The frames
// come parsed into their fields (mp3.cpp); every value read back from XML is bounded before it is decoded.
#include "mp3.h"

#include "field_xml.h"
#include "id3_tables.h"
#include "text_buffer.h"
#include "utf_convert.h"
#include "xpacket.h"

#include <cvmarkup/encodings.h>
#include <cvmarkup/escape.h>
#include <cvmarkup/scan.h>
#include <cvmarkup/uris.h>
#include <cvmarkup/xmltext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvtagio {

namespace {

constexpr const char *kCvUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
constexpr const char *kRdfUri = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
// Written as the frames' namespace and compared byte for byte in FramePrefix, so texts that bind
// another URI fall back to the "id3:" prefix.
constexpr const char *kId3Uri = CV_VOCABULARY_BASE "/c/v/in/cvinc/id3_01_001.cvtv";
constexpr const char *kMp3Uri = CV_VOCABULARY_BASE "/m/u/si/music/mp3_01_001.cvtv";

// Inflated values are bounded whatever their attributes claim.
constexpr std::size_t kMaxInflated = 16u << 20;

// The index is the field id, so the order must follow the kField constants. The same words name
// attributes and child elements in the XML, and Id3FrameStartFromXml compares attribute names with
// its own literals: a name changed here has to change there too.
const char *const kFieldNames[] = {"nofield",
                                   "textenc",
                                   "text",
                                   "url",
                                   "data",
                                   "description",
                                   "owner",
                                   "email",
                                   "rating",
                                   "filename",
                                   "language",
                                   "picturetype",
                                   "imageformat",
                                   "mimetype",
                                   "counter",
                                   "id",
                                   "volumeadj",
                                   "numbits",
                                   "volchgright",
                                   "volchgleft",
                                   "peakvolright",
                                   "peakvolleft",
                                   "timestampformat",
                                   "contenttype"};

// The index is the encoding number kept in a frame's textenc field, so 1 is written as "utf16" and
// "utf16" is read back as 1.
const char *const kEncodingNames[] = {"ascii", "utf16", "utf16be", "utf8"};

// The index is the picture type number: 3 gives "cover (front)", and the last entry is 20. The
// strings are also the lookup keys on the way back, so a reworded entry no longer matches XML
// written earlier.
const char *const kPictureTypes[] = {"other",
                                     "32x32 png icon",
                                     "other icon",
                                     "cover (front)",
                                     "cover (back)",
                                     "leaflet page",
                                     "media",
                                     "lead artist/lead performer/soloist",
                                     "artist/performer",
                                     "conductor",
                                     "band/orchestra",
                                     "composer",
                                     "lyricist/text writer",
                                     "recording location",
                                     "during recording",
                                     "during performance",
                                     "movie/video screen capture",
                                     "fish",
                                     "illustration",
                                     "band/artist logo",
                                     "publisher/studio logo"};

const char *Id3FieldName(int id) {
    // Ids come as signed numbers, so both ends of the range are tested before the table is
    // indexed.
    return id >= 0 && id < int(std::size(kFieldNames)) ? kFieldNames[id] : "unknownfield";
}

// Takes the full width of a field's number, so a large value is compared as it is and not first
// cut down to a valid index. A value past the table gives "none", which TextEncodingByName turns
// into 0.
const char *TextEncodingName(std::uint64_t enc) {
    return enc < std::size(kEncodingNames) ? kEncodingNames[enc] : "none";
}

std::uint8_t TextEncodingByName(std::string_view name) {
    for (std::uint8_t i = 0; i < std::size(kEncodingNames); ++i)
        if (name == kEncodingNames[i])
            return i;
    // Unknown names, "none" among them, fall back to 0, the "ascii" entry.
    return 0;
}

const char *PictureTypeName(std::uint64_t n) {
    return n < std::size(kPictureTypes) ? kPictureTypes[n] : "unknown";
}

std::uint32_t PictureTypeByName(std::string_view name) {
    for (std::uint32_t i = 0; i < std::size(kPictureTypes); ++i)
        if (name == kPictureTypes[i])
            return i;
    // An unknown name becomes 0, "other". A picture type of 21 is therefore written as "unknown"
    // and comes back as 0.
    return 0;
}

// The class goes into cv:type, from which Id3TypeByName picks the content field on the way back.
// Each string returned here needs an entry there, or the reader drops the frame.
const char *Id3FrameClass(const Id3Frame &frame) {
    const int id = frame.number;
    if (id == 0) {
        // A kind without a number shows the class of its layout, so its text stays readable.
        if (FindField(frame, kFieldText))
            return "text";
        return FindField(frame, kFieldUrl) ? "url" : "undefined";
    }
    // These ranges are tied to the numbering of the frame table. Numbers above 94 match none of
    // the tests and end as "undefined", which is read back as binary data.
    if (id == 4 || id == 12 || id == 13 || (id >= 29 && id <= 80) || id == 82 || id == 83)
        return "text";
    if (id == 18 || id == 19)
        return "long";
    if (id >= 84 && id <= 92)
        return "url";
    if ((id >= 1 && id <= 3) || (id >= 5 && id <= 11) || (id >= 14 && id <= 17) || (id >= 20 && id <= 28) || id == 81 ||
        id == 93 || id == 94)
        return "binary";
    return "undefined";
}

// Decides whether a field is written inside the start tag or as element content. The text encoding
// and picture type are not listed because Id3FrameToXml handles them before it asks. The reader
// also asks, to keep an empty element from wiping a value that came from an attribute.
bool IsAttributeField(int id) {
    switch (id) {
    case kFieldImageFormat:
    case kFieldMimeType:
    case kFieldDescription:
    case kFieldEmail:
    case kFieldRating:
    case kFieldFilename:
    case kFieldOwner:
    case kFieldLanguage:
    case kFieldId:
    case kFieldUrl:
    case kFieldTimestampFormat:
    case kFieldContentType:
        return true;
    default:
        return false;
    }
}

bool DoubleByte(std::uint8_t enc) {
    return enc == kUtf16 || enc == kUtf16Be;
}

// Makes a text usable in an element name: at most 127 bytes, with every byte other than an ASCII
// letter or digit replaced by "_". "My Owner/1" becomes "My_Owner_1", and a two-byte UTF-8
// character becomes two underscores. The result can't be turned back, but the full text is also
// written as the owner or description attribute.
std::string ElementSuffix(const std::string &text) {
    std::string out = text.substr(0, 127);
    for (char &c : out)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            c = '_';
    return out;
}

std::string Escaped(std::string_view text) {
    std::string out;
    AppendEscaped(out, std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
    return out;
}

// A content value: its text, and the encoding name when it had to be encoded.
struct Value {
    std::string text;
    // Null means that the text is plain escaped characters or a number, and no cv:encoding
    // attribute is written.
    const char *encoding = nullptr;
};

Value EncodeValue(const Id3Field &field) {
    Value v;
    if (field.type == kFieldInteger) {
        v.text = std::to_string(field.number);
        return v;
    }
    const std::span<const std::uint8_t> bytes = field.bytes;
    // The test runs on the stored bytes, with no conversion from the field's own encoding. Bytes
    // that fail it are written as base64, so they come back unchanged.
    if (CvMarkup_ValidXmlChars(reinterpret_cast<const char *>(bytes.data()),
                               static_cast<std::uint32_t>(bytes.size()))) {
        AppendEscaped(v.text, bytes);
        return v;
    }
    std::vector<std::uint8_t> packed;
    std::span<const std::uint8_t> written = bytes;
    // The label "binhex" stands for plain base64 here, as AppendBase64 below shows. ContentBytes
    // decodes it the same way, so the label and the decoder must stay paired.
    v.encoding = "binhex";
    // Values of up to 128 bytes are not compressed. For longer ones a result of 0 or 0xFFFFFFFF
    // counts as failure, and the raw bytes are written under "binhex".
    if (bytes.size() > 128) {
        packed.resize(bytes.size());
        const std::uint32_t n = CvMarkup_gzip(bytes.data(), static_cast<std::uint32_t>(bytes.size()), packed.data());
        if (n != 0 && n != 0xFFFFFFFFu) {
            packed.resize(n);
            written = packed;
            v.encoding = "gzip";
        }
    }
    v.text = "\n\t\t";
    // The comment is made from the original bytes, even when the base64 after it holds the
    // compressed ones. The reader skips it.
    AppendComment(v.text, bytes, "id3d");
    AppendBase64(v.text, written);
    return v;
}

const char *Id3FieldTypeName(const Id3Field &field) {
    switch (field.type) {
    case kFieldInteger:
        return "long";
    case kFieldBinary:
        return "binary";
    default:
        return DoubleByte(field.encoding) ? "unicode" : "ascii";
    }
}

// For an integer this is the field's size, not the number of digits written. For other fields it
// is the byte count before compression, from which ContentBytes sizes its buffers when it reads
// the value back.
std::string CountOf(const Id3Field &field) {
    return std::to_string(field.type == kFieldInteger ? field.size : field.bytes.size());
}

// Appends one frame as an element. The start tag stays open while attribute fields are added; the
// first content field closes it and becomes the element's own text, and later content fields
// become child elements. This relies on attribute fields coming before the first content field in
// frame.fields.
void Id3FrameToXml(std::string &out, const Id3Frame &frame) {
    const int id = frame.number;
    // A nonzero number must be one the table knows, since the row is dereferenced directly. Number
    // 0 is looked up by id instead, and the row found may have no id or description.
    const Id3FrameDef def = id ? *Id3FrameByNumber(id) : Id3FrameById(frame.id);
    // ID3v2.2 frames show under the id of later versions where there is one.
    std::string element = frame.id.size() == 3 && def.id ? def.id : frame.id;
    const Id3Field *suffix_field = nullptr;
    if (id == kFramePrivate)
        suffix_field = FindField(frame, kFieldOwner);
    else if (id == kFrameComment || id == kFrameUserText)
        suffix_field = FindField(frame, kFieldDescription);
    // The suffix tells apart frames that share an id, such as several comments. The reader takes
    // the first four characters of the name, so the suffix has no effect on the way back.
    if (suffix_field) {
        const std::string suffix = ElementSuffix(FieldTextUtf8(*suffix_field));
        if (!suffix.empty())
            element += "_" + suffix;
    }
    char number[16];
    // Hexadecimal with "0x" matches the reader's strtoul with base 0. An unnumbered frame gives
    // "0x0", which makes the reader go by the element name.
    std::snprintf(number, sizeof number, "0x%x", static_cast<unsigned>(id));
    out += "  <id3:" + element + " cv:id=\"" + number + "\" cv:type=\"" + Id3FrameClass(frame) + "\" \n";
    if (def.description)
        out += "    cv:friendly_name=\"" + Escaped(def.description) + "\"\n";
    if (frame.compressed)
        out += "    id3:compression=\"on\"\n";

    bool content = false;
    for (const Id3Field &field : frame.fields) {
        const int fid = field.id;
        if (fid == kFieldTextEnc) {
            out += std::string("    id3:textenc=\"") + TextEncodingName(field.number) + "\"\n";
        } else if (fid == kFieldPictureType) {
            out += std::string("    id3:picturetype=\"") + PictureTypeName(field.number) + "\"\n";
        } else if (IsAttributeField(fid)) {
            const std::string value =
                field.type == kFieldInteger ? std::to_string(field.number) : Escaped(FieldTextUtf8(field));
            out += std::string("    id3:") + Id3FieldName(fid) + "=\"" + value + "\"\n";
        } else {
            const Value v = EncodeValue(field);
            const std::string count = CountOf(field);
            // The count and encoding of the first content field belong to the frame's start tag,
            // so they must be written before its ">". For later fields they go on the child
            // element.
            if (!content) {
                if (v.encoding)
                    out += std::string("    cv:encoding=\"") + v.encoding + "\"\n";
                out += "    cv:count=\"" + count + "\" >" + v.text;
                content = true;
            } else {
                out += std::string("  <id3:") + Id3FieldName(fid) + " cv:type=\"" + Id3FieldTypeName(field) +
                       "\" cv:count=\"" + count + "\"" +
                       (v.encoding ? std::string(" cv:encoding=\"") + v.encoding + "\"" : "") + " >" + v.text +
                       "</id3:" + Id3FieldName(fid) + ">\n";
            }
        }
    }
    if (content) {
        out += "</id3:" + element + ">\n";
    } else {
        // Removes the line break after the last attribute, so that the tag closes on the same
        // line.
        out.pop_back();
        out += " ></id3:" + element + ">\n";
    }
}

// Facts that hold their "not known" value (-1, or 0 for the layer) are left out. The lines from
// the bitrate on are written in any case.
std::string Mp3HeaderToXml(const MpegFacts &info) {
    std::string out = std::string("<cv:mp3 xmlns:cv='") + kCvUri + "'\n\txmlns:rdf='" + kRdfUri +
                      "'>\n<rdf:Description rdf:about=\"\"\n\t\t\t\t\txmlns:mp3='" + kMp3Uri + "'>\n";
    auto line = [&](const char *name, const std::string &value) {
        out += std::string("\t<mp3:") + name + ">" + value + "</mp3:" + name + ">\n";
    };
    // Maps a number to its name, or to "?" when the list has no entry. Version 0 gives "mpeg2.5",
    // 3 gives "mpeg1", and the unlisted 1 gives "mpeg?".
    auto pick = [](int v, std::initializer_list<std::pair<int, const char *>> names) -> std::string {
        for (const auto &[n, s] : names)
            if (n == v)
                return s;
        return "?";
    };
    if (info.version != -1)
        line("version", "mpeg" + pick(info.version, {{0, "2.5"}, {2, "2"}, {3, "1"}}));
    if (info.layer != 0)
        line("layer", pick(info.layer, {{1, "III"}, {2, "II"}, {3, "I"}}));
    if (info.emphasis != -1)
        line("emphasis", pick(info.emphasis, {{0, "none"}, {1, "50 15MS"}, {2, "rsrv"}, {3, "CCIT J17"}}));
    if (info.channelmode != -1) {
        line("channelmode",
             pick(info.channelmode, {{0, "stereo"}, {1, "joint stereo"}, {2, "dual channel"}, {3, "single channel"}}));
        line("modeext", std::to_string(info.modeext));
    }
    line("bitrate", std::to_string(info.bitrate));
    line("frequency", std::to_string(info.frequency));
    line("framesize", std::to_string(info.framesize));
    line("frames", std::to_string(info.frames));
    line("duration", std::to_string(info.duration));
    line("private", info.privatebit ? "yes" : "no");
    line("copyrighted", info.copyrighted ? "yes" : "no");
    line("original", info.original ? "yes" : "no");
    line("crc", pick(info.crc, {{-2, "error size"}, {-1, "mismatch"}, {0, "none"}, {1, "ok"}}));
    out += "</rdf:Description>\n</cv:mp3>";
    return out;
}

// The own XML of a carrier frame: its text field, UTF-16 turned into UTF-8.
std::string OwnXml(const Id3Frame &frame) {
    const Id3Field *text = FindField(frame, kFieldText);
    if (!text)
        return {};
    if (text->encoding != kLatin1)
        return FieldTextUtf8(*text);
    // Single-byte text ends at its first zero byte, so padding after the XML isn't handed to the
    // packet writer. Without a zero byte the whole field is taken.
    const auto end = std::find(text->bytes.begin(), text->bytes.end(), std::uint8_t(0));
    return std::string(text->bytes.begin(), end);
}

// The own-compartment block made from a carrier frame's XML, contained in the ID3 block.
std::uint32_t MakeOwnBlock(Handle &h, const std::string &xml) {
    auto own = std::make_unique<Block>("CVMD");
    own->texts = &kCvmdPacketTexts;
    own->access = 'w';
    own->container = kSlotId3;
    // The block goes into its slot after the packet is written. On an error it is destroyed here
    // and the handle is left without it.
    if (const std::uint32_t r = WritePacket(*own, xml, false); r != kOk)
        return r;
    h.Put(kSlotCvmd, std::move(own));
    return kOk;
}

// ---- XML back to frames ----

bool StartsWith(const char *p, const char *prefix) {
    return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

// The four blanks of XML. The zero at the end of a text is not one of them, which is what stops
// the skipping loops.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct StartTag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes; // names without the frames' prefix
    bool empty = false;
};

// Reads, from after an attribute's name, "=" and its quoted value (up to the quote, or a '<' or the end
// of a text that breaks off); false, with `p` where the reading stopped, when no quoted value follows.
bool ReadAttributeValue(const char *&p, std::string_view &value) {
    while (IsBlank(*p))
        ++p;
    if (*p != '=')
        return false;
    ++p;
    while (IsBlank(*p))
        ++p;
    const char quote = *p;
    if (quote != '"' && quote != '\'')
        return false;
    // The value is a view into the caller's text, with entities still undecoded and no terminating
    // zero. In ="abc" x it is abc, and p ends on the blank after the quote.
    const char *start = ++p;
    while (*p && *p != quote && *p != '<')
        ++p;
    value = std::string_view(start, static_cast<std::size_t>(p - start));
    if (*p == quote)
        ++p;
    return true;
}

// The prefix that the text binds to the id3 namespace, with its colon: a catalogue writes the frames
// under the prefix it chose for the vocabulary, which need not be "id3". "id3:" when the text binds none.
std::string FramePrefix(const char *text) {
    // Each round moves p past the "xmlns:" it found, so the search ends even when a declaration
    // has no readable value. With xmlns:x bound to the id3 URI the result is "x:". The first match
    // wins, wherever in the text it stands.
    for (const char *p = text; (p = std::strstr(p, "xmlns:")) != nullptr;) {
        p += 6;
        const char *name = p;
        while (*p && *p != '=' && !IsBlank(*p) && *p != '>')
            ++p;
        const std::string prefix(name, p);
        std::string_view uri;
        if (ReadAttributeValue(p, uri) && !prefix.empty() && uri == kId3Uri)
            return prefix + ":";
    }
    return "id3:";
}

// Reads a start tag from after "<" and the frames' prefix; returns the position after its '>'.
const char *ReadStartTag(const char *p, StartTag &tag, const std::string &prefix) {
    const char *name = p;
    while (*p && !IsBlank(*p) && *p != '>' && *p != '/')
        ++p;
    tag.name.assign(name, p);
    for (;;) {
        while (IsBlank(*p))
            ++p;
        // The text broke off inside the tag. The attributes read so far are kept and p stays on
        // the terminating zero, so the caller's searches from there find nothing.
        if (*p == 0)
            return p;
        if (*p == '>')
            return p + 1;
        if (p[0] == '/' && p[1] == '>') {
            tag.empty = true;
            return p + 2;
        }
        const char *key = p;
        while (*p && *p != '=' && *p != '>' && *p != '/' && !IsBlank(*p))
            ++p;
        // A stray "/" or "=" gives an empty key. Stepping over it is what keeps the loop moving.
        if (p == key) {
            ++p;
            continue;
        }
        std::string k(key, p);
        std::string_view value;
        // A name without a quoted value is dropped, and reading goes on from where
        // ReadAttributeValue stopped.
        if (!ReadAttributeValue(p, value))
            continue;
        // DecodeEntities gets a C string and no length here, so the view is first copied into a
        // string that ends with a zero.
        const std::string raw(value);
        // Dropping the frames' prefix turns "id3:owner" into "owner". The "cv:" names keep theirs,
        // which is how the frame number in "cv:id" stays apart from a frame's own "id" field.
        if (StartsWith(k.c_str(), prefix.c_str()))
            k.erase(0, prefix.size());
        tag.attributes.emplace_back(std::move(k), DecodeEntities(raw.c_str(), std::string::npos, nullptr));
    }
}

struct Content {
    std::uint8_t field = kFieldNone;
    int klass = 0; // 0 none, 1 binary, 2 text, 3 integer
};

// Picks the field that receives the element's content and the way it is read. Class 0, for an
// unknown type, makes the caller drop the frame.
Content Id3TypeByName(const std::string &type) {
    if (type == "byte" || type == "binary" || type == "undefined")
        return {kFieldData, 1};
    if (type == "text")
        return {kFieldText, 2};
    if (type == "url")
        return {kFieldUrl, 2};
    if (type == "long")
        return {kFieldCounter, 3};
    return {};
}

// Accepts four capital letters or digits: "TIT2" passes, "tit2" and three-character ids do not.
bool ValidId(const std::string &id) {
    return id.size() == 4 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// The frame a start tag describes, with its content field and the value's size and encoding; empty
// when the frame is not to be added.
std::optional<Id3Frame> Id3FrameStartFromXml(const StartTag &tag, Content &content, std::uint32_t &count,
                                             int &encoding) {
    std::string name = tag.name;
    if (StartsWith(name.c_str(), "PRIV_") || StartsWith(name.c_str(), "COMM_"))
        name.resize(4);
    auto find = [&](const char *key) -> const std::string * {
        for (const auto &[k, v] : tag.attributes)
            if (k == key)
                return &v;
        return nullptr;
    };
    int number = 0;
    std::string id;
    if (const std::string *v = find("cv:id")) {
        // Base 0 accepts both "0x4" and "4". A nonzero number takes precedence over the element
        // name, and the id then comes from the table; 0 or unreadable text falls through to the
        // name.
        const unsigned long n = std::strtoul(v->c_str(), nullptr, 0);
        if (n != 0) {
            // A number the table has no kind for cannot make a frame.
            const Id3FrameDef *def = n <= 0xFF ? Id3FrameByNumber(static_cast<int>(n)) : nullptr;
            if (!def || !def->id)
                return std::nullopt;
            number = def->number;
            id = def->id;
        }
    }
    if (id.empty()) {
        id = name.substr(0, 4);
        if (!ValidId(id))
            return std::nullopt;
        number = Id3FrameById(id).number;
    }
    const std::string *type = find("cv:type");
    if (!type)
        type = find("type");
    content = type ? Id3TypeByName(*type) : Content{};
    if (content.klass == 0)
        return std::nullopt;

    // "compression" is not followed: TagLib renders no compressed frames.
    Id3Frame frame = MakeFrame(id, number);
    // The encoding has to be known before the attribute loop, because the text fields set there
    // are stored in it, whatever order the attributes came in.
    std::uint8_t enc = kLatin1;
    if (const std::string *v = find("textenc")) {
        enc = TextEncodingByName(*v);
        if (Id3Field *f = FindField(frame, kFieldTextEnc))
            f->number = enc;
    }
    for (const auto &[key, value] : tag.attributes) {
        if (key == "picturetype") {
            if (Id3Field *f = FindField(frame, kFieldPictureType))
                f->number = PictureTypeByName(value);
        } else if (key == "timestampformat" || key == "contenttype" || key == "rating") {
            const std::uint8_t fid = key == "rating"        ? kFieldRating
                                     : key == "contenttype" ? kFieldContentType
                                                            : kFieldTimestampFormat;
            // Attributes whose field the frame's layout lacks are ignored. The number is cut to
            // one byte, so "300" is stored as 300 & 0xFF = 44.
            if (Id3Field *f = FindField(frame, fid))
                f->number = std::strtoul(value.c_str(), nullptr, 10) & 0xFF;
        } else if (key == "cv:count" || key == "cv:length") {
            count = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (key == "cv:encoding") {
            // Codes for ContentBytes: 1 is base64, 2 is base64 of compressed data, and 0, also
            // used for unknown names, is plain text with entities.
            encoding = value == "binhex" ? 1 : value == "gzip" ? 2 : 0;
        } else {
            static const std::pair<const char *, std::uint8_t> kText[] = {{"imageformat", kFieldImageFormat},
                                                                          {"mimetype", kFieldMimeType},
                                                                          {"description", kFieldDescription},
                                                                          {"filename", kFieldFilename},
                                                                          {"owner", kFieldOwner},
                                                                          {"language", kFieldLanguage},
                                                                          {"id", kFieldId},
                                                                          {"url", kFieldUrl},
                                                                          {"email", kFieldEmail}};
            // Sets every string field with the matching id. Fields not marked as encodable,
            // whatever the frame's textenc says, are stored as Latin-1.
            for (const auto &[n, fid] : kText)
                if (key == n)
                    for (Id3Field &f : frame.fields)
                        if (f.id == fid && f.type == kFieldTextString)
                            SetFieldText(f, (f.flags & kFieldEncodable) ? enc : std::uint8_t(kLatin1), value);
        }
    }
    // Set before the content is read, because Id3FramesFromXml looks at this encoding to decide
    // whether an odd last byte must go.
    if (Id3Field *f = FindField(frame, content.field); f && (f->flags & kFieldEncodable))
        f->encoding = enc;
    return frame;
}

// The bytes of a content value at p; returns the position of the '<' that ends it.
const char *ContentBytes(const char *p, std::uint32_t count, int encoding, std::vector<std::uint8_t> &bytes) {
    if (encoding == 0) {
        const char *end = std::strchr(p, '<');
        Require(end != nullptr, kXmlMissingLt);
        const std::string text = DecodeEntities(p, static_cast<std::size_t>(end - p), nullptr);
        bytes.assign(text.begin(), text.end());
        return end;
    }
    // The writer puts a comment before the base64. It has to be skipped first, or the search for
    // "<" would stop at the comment and find no value.
    p = SkipBlanksAndComments(p);
    const char *end = std::strchr(p, '<');
    Require(end != nullptr, kXmlMissingLt);
    const std::string b64(p, end);
    // The buffer takes the smaller of the base64 length and twice the claimed count, or 65536 when
    // no count is given. A count of 100 with 136 characters of base64 gives 136 bytes, so a huge
    // count can't cause a huge allocation.
    const std::size_t limit = count ? std::size_t(count) * 2 : 65536;
    std::vector<std::uint8_t> raw(std::min(limit, b64.size()));
    raw.resize(CvMarkup_FromBase64(b64.c_str(), raw.data(), static_cast<std::uint32_t>(raw.size())));
    if (encoding == 2) {
        // Room for the larger of twice the count and four times the packed size, up to
        // kMaxInflated. With 300 packed bytes, a count of 1000 gives 2000 and a missing count
        // gives 1200. The second resize then cuts the buffer to the length that gunzip reports.
        bytes.resize(std::min(std::max<std::size_t>(std::size_t(count) * 2, raw.size() * 4), kMaxInflated));
        bytes.resize(CvMarkup_gunzip(raw.data(), static_cast<std::uint32_t>(raw.size()), bytes.data(),
                                     static_cast<std::uint32_t>(bytes.size())));
    } else {
        bytes = std::move(raw);
    }
    return end;
}

} // namespace

bool IsOwnCompartmentFrame(const Id3Frame &frame) {
    if (frame.number != kFrameComment && frame.number != kFrameUserText)
        return false;
    const Id3Field *d = FindField(frame, kFieldDescription);
    // rfind from position 0 tests for a prefix, so a description with more text after the marker
    // also counts.
    return d && FieldTextUtf8(*d).rfind(kOwnFrameDescription, 0) == 0;
}

bool IsV1CommentFrame(const Id3Frame &frame) {
    const Id3Field *d = frame.number == kFrameComment ? FindField(frame, kFieldDescription) : nullptr;
    return d && FieldTextUtf8(*d).rfind("ID3v1 Comment", 0) == 0;
}

// Writes the ID3 XML and, on the way, fills two other slots of the handle: the own-compartment
// block from the first carrier frame and the mp3 block from the audio header facts. Carrier frames
// are left out of the ID3 XML.
std::uint32_t Id3ToXml(Handle &h, Block &id3, bool wide, std::int32_t *mpeg_flag) {
    const Id3Tags tags = ReadId3Tags(h);
    std::string xml = std::string("<cv:id3 xmlns:cv='") + kCvUri + "' xmlns:rdf='" + kRdfUri +
                      "'>\n<rdf:Description rdf:about=\"\"\n\t\t\t\t\txmlns:id3='" + kId3Uri + "'>\n";
    // Keeps an error from the carrier frame without stopping, so the other frames still get their
    // XML. It is returned at the end, unless replacing the texts fails first.
    std::uint32_t result = kOk;
    bool own_seen = false;
    // Version 1 frames come second, so a carrier among the other frames wins over one from there.
    for (const auto *list : {&tags.frames, &tags.from_v1}) {
        for (const Id3Frame &frame : *list) {
            if (IsOwnCompartmentFrame(frame)) {
                // The reader takes the first carrier it meets.
                if (!own_seen && !h.Get(kSlotCvmd))
                    result = MakeOwnBlock(h, OwnXml(frame));
                // Set even when no block was made, whether because the slot was already filled or
                // because writing failed. A later carrier is not tried.
                own_seen = true;
                continue;
            }
            Id3FrameToXml(xml, frame);
        }
    }
    xml += "</rdf:Description>\n</cv:id3>";
    if (tags.mpeg) {
        id3.flags |= kId3MpegHeader;
        auto mp3 = std::make_unique<Block>("MP3 ");
        mp3->access = 'r';
        mp3->container = kSlotId3;
        mp3->xml = NewTextBuffer(Mp3HeaderToXml(*tags.mpeg), "id3m");
        Require(mp3->xml != nullptr, kNoMemory);
        h.Put(kSlotMp3, std::move(mp3));
        if (mpeg_flag)
            *mpeg_flag = 1;
    }
    if (const std::uint32_t r = ReplaceTexts(id3.xml, id3.xml_w, xml, wide, "id3a", "id3b"); r != kOk)
        return r;
    return result;
}

// Finds each start tag with the frames' prefix, builds the frame from its attributes and then
// fills its content field. Tags that make no frame are skipped together with their content.
std::vector<Id3Frame> Id3FramesFromXml(const char *text) {
    std::vector<Id3Frame> frames;
    const std::string prefix = FramePrefix(text);
    const std::string open = "<" + prefix;
    const char *p = text;
    while ((p = std::strstr(p, open.c_str())) != nullptr) {
        StartTag start;
        p = ReadStartTag(p + open.size(), start, prefix);
        Content content;
        std::uint32_t count = 0;
        int encoding = 0;
        std::optional<Id3Frame> frame = Id3FrameStartFromXml(start, content, count, encoding);
        if (frame) {
            if (!start.empty) {
                if (Id3Field *field = FindField(*frame, content.field)) {
                    if (content.klass == 3) {
                        // strtoull stops at the first character that is no digit, so the "<" after
                        // the number ends it. Content without a number gives 0.
                        field->number = std::strtoull(p, nullptr, 10);
                    } else {
                        std::vector<std::uint8_t> bytes;
                        p = ContentBytes(p, count, encoding, bytes);
                        // A two-byte encoding needs whole units, so an odd last byte is dropped: 7
                        // bytes become 6.
                        if (field->type == kFieldTextString && DoubleByte(field->encoding) && bytes.size() % 2)
                            bytes.pop_back();
                        // A link's URL is an attribute: the element's empty content leaves it as it is.
                        if (!bytes.empty() || !IsAttributeField(field->id))
                            field->bytes = std::move(bytes);
                    }
                }
            }
            frames.push_back(std::move(*frame));
        }
        // Jumps to the frame's end tag, past child elements, which carry the same prefix and would
        // otherwise be taken for frames. Without an end tag the scan goes on from p.
        if (!start.empty)
            if (const char *end = std::strstr(p, ("</" + prefix + start.name + ">").c_str()))
                p = end;
    }
    return frames;
}

std::uint32_t XmlToId3(Block &id3, const char *text) {
    // The frames built here are thrown away and the block keeps the text. Running the parser first
    // means that a text failing its Require checks is met before the old texts are released.
    Id3FramesFromXml(text);
    // Copied before the old texts are released, so a failed allocation leaves the block as it was.
    char *copy = NewTextBuffer(std::string_view(text), "id31");
    if (!copy)
        return kNoMemory;
    ReleaseText(id3.xml);
    // The wide text belongs to the old XML and is not rebuilt here.
    ReleaseText(id3.xml_w);
    id3.xml = copy;
    id3.flags |= kId3FramesFromXml;
    id3.changed = true;
    return kOk;
}

} // namespace cvtagio
