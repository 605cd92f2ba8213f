// ID3 frames to the system's id3 XML and back, and the MPEG audio header facts as mp3 XML. id3lib
// parses the tag; the bytes we take from its fields are read within the sizes the fields report, and
// every value read back from XML is bounded before it is decoded.
#include "mp3.h"

#include "field_xml.h"
#include "text_buffer.h"
#include "utf_convert.h"
#include "xpacket.h"

#include <cvmarkup/encodings.h>
#include <cvmarkup/escape.h>
#include <cvmarkup/scan.h>
#include <cvmarkup/uris.h>
#include <cvmarkup/xmltext.h>

#include <id3/field.h>
#include <id3/tag.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvtagio {

namespace {

constexpr const char *kCvUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
constexpr const char *kRdfUri = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char *kId3Uri = CV_VOCABULARY_BASE "/c/v/in/cvinc/id3_01_001.cvtv";
constexpr const char *kMp3Uri = CV_VOCABULARY_BASE "/m/u/si/music/mp3_01_001.cvtv";

// Inflated values are bounded whatever their attributes claim.
constexpr std::size_t kMaxInflated = 16u << 20;

// id3lib's iterators have no virtual destructor; their implementations hold only list positions, so
// their memory is released without running one.
struct IteratorRelease {
    template <typename T> void operator()(T *it) const { ::operator delete(static_cast<void *>(it)); }
};
template <typename T> using IteratorPtr = std::unique_ptr<T, IteratorRelease>;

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

const char *const kEncodingNames[] = {"ascii", "utf16", "utf16be", "utf8"};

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

const char *FieldName(int id) {
    return id >= 0 && id < int(std::size(kFieldNames)) ? kFieldNames[id] : "unknownfield";
}

const char *EncodingName(std::uint32_t enc) {
    return enc < std::size(kEncodingNames) ? kEncodingNames[enc] : "none";
}

std::uint32_t EncodingByName(std::string_view name) {
    for (std::uint32_t i = 0; i < std::size(kEncodingNames); ++i)
        if (name == kEncodingNames[i])
            return i;
    return 0;
}

const char *PictureTypeName(std::uint32_t n) {
    return n < std::size(kPictureTypes) ? kPictureTypes[n] : "unknown";
}

std::uint32_t PictureTypeByName(std::string_view name) {
    for (std::uint32_t i = 0; i < std::size(kPictureTypes); ++i)
        if (name == kPictureTypes[i])
            return i;
    return 0;
}

const char *FrameClass(int id) {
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

bool IsAttributeField(int id) {
    switch (id) {
    case ID3FN_IMAGEFORMAT:
    case ID3FN_MIMETYPE:
    case ID3FN_DESCRIPTION:
    case ID3FN_EMAIL:
    case ID3FN_RATING:
    case ID3FN_FILENAME:
    case ID3FN_OWNER:
    case ID3FN_LANGUAGE:
    case ID3FN_ID:
    case ID3FN_URL:
    case ID3FN_TIMESTAMPFORMAT:
    case ID3FN_CONTENTTYPE:
        return true;
    default:
        return false;
    }
}

bool DoubleByte(ID3_TextEnc enc) {
    return enc == ID3TE_UTF16 || enc == ID3TE_UTF16BE;
}

// The bytes a text field holds, within the size it reports: single-byte text as it is, UTF-16 as the
// big-endian units id3lib keeps. id3lib offers no raw access to UTF-8 fields.
std::span<const std::uint8_t> TextBytes(const ID3_Field &field) {
    const std::size_t size = field.Size();
    if (field.GetEncoding() == ID3TE_ISO8859_1) {
        const char *raw = field.GetRawText();
        return raw ? std::span(reinterpret_cast<const std::uint8_t *>(raw), size) : std::span<const std::uint8_t>();
    }
    if (DoubleByte(field.GetEncoding())) {
        const unicode_t *raw = field.GetRawUnicodeText();
        return raw ? std::span(reinterpret_cast<const std::uint8_t *>(raw), size & ~std::size_t(1))
                   : std::span<const std::uint8_t>();
    }
    return {};
}

std::span<const std::uint8_t> FieldBytes(const ID3_Field &field) {
    if (field.GetType() == ID3FTY_BINARY) {
        const uchar *raw = field.GetRawBinary();
        return raw ? std::span(reinterpret_cast<const std::uint8_t *>(raw), field.Size())
                   : std::span<const std::uint8_t>();
    }
    return field.GetType() == ID3FTY_TEXTSTRING ? TextBytes(field) : std::span<const std::uint8_t>();
}

void AppendUtf8(std::string &out, char32_t c) {
    char16_t units[2];
    const char32_t *from = &c;
    char16_t *to = units;
    ConvertUtf32ToUtf16(&from, from + 1, &to, units + 2, false);
    std::uint8_t bytes[8];
    const char16_t *u = units;
    std::uint8_t *b = bytes;
    ConvertUtf16ToUtf8(&u, to, &b, bytes + sizeof bytes, false);
    out.append(reinterpret_cast<const char *>(bytes), static_cast<std::size_t>(b - bytes));
}

// A text field's first string as UTF-8, for attributes and element names.
std::string FieldTextUtf8(const ID3_Field &field) {
    const std::span<const std::uint8_t> bytes = TextBytes(field);
    std::string out;
    if (DoubleByte(field.GetEncoding())) {
        std::u16string units;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const char16_t u = char16_t(bytes[i] << 8 | bytes[i + 1]);
            if (u == 0)
                break;
            units += u;
        }
        std::vector<std::uint8_t> utf8(units.size() * 3 + 1);
        const char16_t *from = units.data();
        std::uint8_t *to = utf8.data();
        ConvertUtf16ToUtf8(&from, from + units.size(), &to, utf8.data() + utf8.size(), false);
        out.assign(reinterpret_cast<const char *>(utf8.data()), static_cast<std::size_t>(to - utf8.data()));
        return out;
    }
    for (const std::uint8_t b : bytes) {
        if (b == 0)
            break;
        AppendUtf8(out, b);
    }
    return out;
}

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
    const char *encoding = nullptr;
};

Value EncodeValue(const ID3_Field &field) {
    Value v;
    if (field.GetType() == ID3FTY_INTEGER) {
        v.text = std::to_string(field.Get());
        return v;
    }
    const std::span<const std::uint8_t> bytes = FieldBytes(field);
    if (CvMarkup_ValidXmlChars(reinterpret_cast<const char *>(bytes.data()),
                               static_cast<std::uint32_t>(bytes.size()))) {
        AppendEscaped(v.text, bytes);
        return v;
    }
    std::vector<std::uint8_t> packed;
    std::span<const std::uint8_t> written = bytes;
    v.encoding = "binhex";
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
    AppendComment(v.text, bytes, "id3d");
    AppendBase64(v.text, written);
    return v;
}

const char *FieldTypeName(const ID3_Field &field) {
    switch (field.GetType()) {
    case ID3FTY_INTEGER:
        return "long";
    case ID3FTY_BINARY:
        return "binary";
    case ID3FTY_TEXTSTRING:
        return DoubleByte(field.GetEncoding()) ? "unicode" : "ascii";
    default:
        return "undefined";
    }
}

void AppendFrame(std::string &out, ID3_Frame &frame) {
    const int id = frame.GetID();
    const char *text_id = frame.GetTextID();
    std::string element = text_id && *text_id ? text_id : "????";
    const ID3_Field *suffix_field = nullptr;
    if (id == ID3FID_PRIVATE)
        suffix_field = frame.GetField(ID3FN_OWNER);
    else if (id == ID3FID_COMMENT || id == ID3FID_USERTEXT)
        suffix_field = frame.GetField(ID3FN_DESCRIPTION);
    if (suffix_field && suffix_field->GetType() == ID3FTY_TEXTSTRING) {
        const std::string suffix = ElementSuffix(FieldTextUtf8(*suffix_field));
        if (!suffix.empty())
            element += "_" + suffix;
    }
    char number[16];
    std::snprintf(number, sizeof number, "0x%x", static_cast<unsigned>(id));
    out += "  <id3:" + element + " cv:id=\"" + number + "\" cv:type=\"" + FrameClass(id) + "\" \n";
    if (const char *friendly = frame.GetDescription())
        out += "    cv:friendly_name=\"" + Escaped(friendly) + "\"\n";
    if (frame.GetCompression())
        out += "    id3:compression=\"on\"\n";

    bool content = false;
    IteratorPtr<ID3_Frame::Iterator> fields(frame.CreateIterator());
    Require(fields != nullptr, kId3NoIterator);
    while (ID3_Field *field = fields->GetNext()) {
        const int fid = field->GetID();
        if (fid == ID3FN_TEXTENC) {
            out += std::string("    id3:textenc=\"") + EncodingName(field->Get()) + "\"\n";
        } else if (fid == ID3FN_PICTURETYPE) {
            out += std::string("    id3:picturetype=\"") + PictureTypeName(field->Get()) + "\"\n";
        } else if (IsAttributeField(fid)) {
            std::string value;
            if (field->GetType() == ID3FTY_INTEGER)
                value = std::to_string(field->Get());
            else if (field->GetType() == ID3FTY_TEXTSTRING)
                value = Escaped(FieldTextUtf8(*field));
            else
                AppendEscaped(value, FieldBytes(*field));
            out += std::string("    id3:") + FieldName(fid) + "=\"" + value + "\"\n";
        } else {
            const Value v = EncodeValue(*field);
            const std::string count = std::to_string(field->Size());
            if (!content) {
                if (v.encoding)
                    out += std::string("    cv:encoding=\"") + v.encoding + "\"\n";
                out += "    cv:count=\"" + count + "\" >" + v.text;
                content = true;
            } else {
                out += std::string("  <id3:") + FieldName(fid) + " cv:type=\"" + FieldTypeName(*field) +
                       "\" cv:count=\"" + count + "\"" +
                       (v.encoding ? std::string(" cv:encoding=\"") + v.encoding + "\"" : "") + " >" + v.text +
                       "</id3:" + FieldName(fid) + ">\n";
            }
        }
    }
    if (content) {
        out += "</id3:" + element + ">\n";
    } else {
        out.pop_back();
        out += " ></id3:" + element + ">\n";
    }
}

std::string Mp3HeaderToXml(const Mp3_Headerinfo &info) {
    std::string out = std::string("<cv:mp3 xmlns:cv='") + kCvUri + "'\n\txmlns:rdf='" + kRdfUri +
                      "'>\n<rdf:Description rdf:about=\"\"\n\t\t\t\t\txmlns:mp3='" + kMp3Uri + "'>\n";
    auto line = [&](const char *name, const std::string &value) {
        out += std::string("\t<mp3:") + name + ">" + value + "</mp3:" + name + ">\n";
    };
    auto pick = [](int v, std::initializer_list<std::pair<int, const char *>> names) -> std::string {
        for (const auto &[n, s] : names)
            if (n == v)
                return s;
        return "?";
    };
    if (info.version != MPEGVERSION_FALSE)
        line("version", "mpeg" + pick(info.version, {{0, "2.5"}, {2, "2"}, {3, "1"}}));
    if (info.layer != MPEGLAYER_UNDEFINED)
        line("layer", pick(info.layer, {{1, "III"}, {2, "II"}, {3, "I"}}));
    if (info.emphasis != MP3EMPHASIS_FALSE)
        line("emphasis", pick(info.emphasis, {{0, "none"}, {1, "50 15MS"}, {2, "rsrv"}, {3, "CCIT J17"}}));
    if (info.channelmode != MP3CHANNELMODE_FALSE) {
        line("channelmode",
             pick(info.channelmode, {{0, "stereo"}, {1, "joint stereo"}, {2, "dual channel"}, {3, "single channel"}}));
        line("modeext", std::to_string(static_cast<int>(info.modeext)));
    }
    line("bitrate", std::to_string(static_cast<int>(info.bitrate)));
    line("frequency", std::to_string(info.frequency));
    line("framesize", std::to_string(info.framesize));
    line("frames", std::to_string(info.frames));
    line("duration", std::to_string(info.time));
    line("private", info.privatebit ? "yes" : "no");
    line("copyrighted", info.copyrighted ? "yes" : "no");
    line("original", info.original ? "yes" : "no");
    line("crc", pick(info.crc, {{-2, "error size"}, {-1, "mismatch"}, {0, "none"}, {1, "ok"}}));
    out += "</rdf:Description>\n</cv:mp3>";
    return out;
}

// The own XML of a carrier frame: its text field, UTF-16 turned into UTF-8.
std::string OwnXml(const ID3_Frame &frame) {
    const ID3_Field *text = frame.GetField(ID3FN_TEXT);
    if (!text || text->GetType() != ID3FTY_TEXTSTRING)
        return {};
    if (DoubleByte(text->GetEncoding()))
        return FieldTextUtf8(*text);
    const std::span<const std::uint8_t> bytes = TextBytes(*text);
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t(0));
    return std::string(bytes.begin(), end);
}

// The own-compartment block made from a carrier frame's XML, contained in the ID3 block.
std::uint32_t MakeOwnBlock(Handle &h, const std::string &xml) {
    auto own = std::make_unique<Block>("CVMD");
    own->texts = &kCvmdPacketTexts;
    own->access = 'w';
    own->container = kSlotId3;
    if (const std::uint32_t r = WritePacket(*own, xml, false); r != kOk)
        return r;
    h.Put(kSlotCvmd, std::move(own));
    return kOk;
}

// ---- XML back to frames ----

bool StartsWith(const char *p, const char *prefix) {
    return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct StartTag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes; // names without the id3: prefix
    bool empty = false;
};

// Reads a start tag from after "<id3:"; returns the position after its '>'.
const char *ReadStartTag(const char *p, StartTag &tag) {
    const char *name = p;
    while (*p && !IsBlank(*p) && *p != '>' && *p != '/')
        ++p;
    tag.name.assign(name, p);
    for (;;) {
        while (IsBlank(*p))
            ++p;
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
        if (p == key) {
            ++p;
            continue;
        }
        std::string k(key, p);
        while (IsBlank(*p))
            ++p;
        if (*p != '=')
            continue;
        ++p;
        while (IsBlank(*p))
            ++p;
        const char quote = *p;
        if (quote != '"' && quote != '\'')
            continue;
        const char *value = ++p;
        while (*p && *p != quote && *p != '<')
            ++p;
        const std::string raw(value, p);
        if (*p == quote)
            ++p;
        if (StartsWith(k.c_str(), "id3:"))
            k.erase(0, 4);
        tag.attributes.emplace_back(std::move(k), DecodeEntities(raw.c_str(), std::string::npos, nullptr));
    }
}

ID3_FrameID FrameIdByTextId(const std::string &text_id) {
    ID3_FrameInfo info;
    for (int id = 1; id < ID3FID_LASTFRAMEID; ++id) {
        const char *name = info.LongName(static_cast<ID3_FrameID>(id));
        if (name && text_id == name)
            return static_cast<ID3_FrameID>(id);
    }
    return ID3FID_NOFRAME;
}

// UTF-8 text as the UTF-16 units of an id3lib field, in the big-endian order it keeps them.
std::vector<unicode_t> ToFieldUnits(const std::string &utf8) {
    std::vector<char16_t> units(utf8.size() + 1);
    const auto *from = reinterpret_cast<const std::uint8_t *>(utf8.data());
    char16_t *to = units.data();
    ConvertUtf8ToUtf16(&from, from + utf8.size(), &to, units.data() + units.size(), false);
    std::vector<unicode_t> out;
    for (const char16_t *u = units.data(); u < to; ++u) {
        const std::uint8_t be[2] = {std::uint8_t(*u >> 8), std::uint8_t(*u)};
        unicode_t v;
        std::memcpy(&v, be, 2);
        out.push_back(v);
    }
    out.push_back(0);
    return out;
}

// UTF-8 text as 8-bit text: Latin-1 when every character fits, else the bytes unchanged.
std::string ToLatin1(const std::string &utf8) {
    std::vector<char32_t> points(utf8.size() + 1);
    const auto *from = reinterpret_cast<const std::uint8_t *>(utf8.data());
    char32_t *to = points.data();
    if (ConvertUtf8ToUtf32(&from, from + utf8.size(), &to, points.data() + points.size(), true) != kConversionOk)
        return utf8;
    std::string out;
    for (const char32_t *c = points.data(); c < to; ++c) {
        if (*c > 0xFF)
            return utf8;
        out += static_cast<char>(*c);
    }
    return out;
}

void SetTextField(ID3_Frame &frame, ID3_FieldID id, ID3_TextEnc enc, const std::string &value) {
    ID3_Field *field = frame.GetField(id);
    if (!field)
        return;
    if (field->GetType() == ID3FTY_BINARY) {
        field->Set(reinterpret_cast<const uchar *>(value.data()), value.size());
        return;
    }
    if (field->GetType() != ID3FTY_TEXTSTRING)
        return;
    if (field->IsEncodable() && DoubleByte(enc)) {
        field->SetEncoding(ID3TE_UTF16);
        field->Set(ToFieldUnits(value).data());
        return;
    }
    if (field->IsEncodable())
        field->SetEncoding(ID3TE_ISO8859_1);
    field->Set(ToLatin1(value).c_str());
}

struct Content {
    ID3_FieldID field = ID3FN_NOFIELD;
    int klass = 0;     // 0 none, 1 binary, 2 text, 3 integer
    bool utf8 = false; // the value's bytes are UTF-8, to be kept as UTF-16
};

Content ContentByType(const std::string &type) {
    if (type == "byte" || type == "binary" || type == "undefined")
        return {ID3FN_DATA, 1};
    if (type == "text")
        return {ID3FN_TEXT, 2};
    if (type == "url")
        return {ID3FN_URL, 2};
    if (type == "long")
        return {ID3FN_COUNTER, 3};
    return {};
}

// The frame a start tag describes, with its content field and the value's size and encoding; null
// when the frame is not to be added.
std::unique_ptr<ID3_Frame> FrameFromStart(const StartTag &tag, Content &content, std::uint32_t &count, int &encoding) {
    std::string name = tag.name;
    if (StartsWith(name.c_str(), "PRIV_") || StartsWith(name.c_str(), "COMM_"))
        name.resize(4);
    auto find = [&](const char *key) -> const std::string * {
        for (const auto &[k, v] : tag.attributes)
            if (k == key)
                return &v;
        return nullptr;
    };
    ID3_FrameID id = ID3FID_NOFRAME;
    if (const std::string *v = find("cv:id")) {
        const unsigned long n = std::strtoul(v->c_str(), nullptr, 0);
        if (n < ID3FID_LASTFRAMEID)
            id = static_cast<ID3_FrameID>(n);
    }
    if (id == ID3FID_NOFRAME)
        id = FrameIdByTextId(name.substr(0, 4));
    // id3lib has no definition for some numbers of its own list (the ID3v2.4 frames among them) and
    // cannot make such a frame.
    if (id == ID3FID_NOFRAME || !ID3_FrameInfo().LongName(id))
        return nullptr;
    const std::string *type = find("cv:type");
    if (!type)
        type = find("type");
    content = type ? ContentByType(*type) : Content{};
    if (content.klass == 0)
        return nullptr;

    // "compression" is not followed: id3lib cannot read back the compressed frames it writes, and the
    // reader refuses tags that hold them.
    auto frame = std::make_unique<ID3_Frame>(id);
    ID3_TextEnc enc = ID3TE_ISO8859_1;
    if (const std::string *v = find("textenc")) {
        enc = static_cast<ID3_TextEnc>(EncodingByName(*v));
        // id3lib writes UTF-8 text wrongly: such text is written as UTF-16 instead.
        content.utf8 = enc == ID3TE_UTF8;
        if (content.utf8)
            enc = ID3TE_UTF16;
        if (ID3_Field *f = frame->GetField(ID3FN_TEXTENC))
            f->Set(static_cast<uint32>(enc));
    }
    for (const auto &[key, value] : tag.attributes) {
        if (key == "picturetype") {
            if (ID3_Field *f = frame->GetField(ID3FN_PICTURETYPE))
                f->Set(PictureTypeByName(value));
        } else if (key == "timestampformat" || key == "contenttype" || key == "rating") {
            const ID3_FieldID fid = key == "rating"        ? ID3FN_RATING
                                    : key == "contenttype" ? ID3FN_CONTENTTYPE
                                                           : ID3FN_TIMESTAMPFORMAT;
            if (ID3_Field *f = frame->GetField(fid))
                f->Set(static_cast<uint32>(std::strtoul(value.c_str(), nullptr, 10)));
        } else if (key == "cv:count" || key == "cv:length") {
            count = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (key == "cv:encoding") {
            encoding = value == "binhex" ? 1 : value == "gzip" ? 2 : 0;
        } else {
            static const std::pair<const char *, ID3_FieldID> kText[] = {{"imageformat", ID3FN_IMAGEFORMAT},
                                                                         {"mimetype", ID3FN_MIMETYPE},
                                                                         {"description", ID3FN_DESCRIPTION},
                                                                         {"filename", ID3FN_FILENAME},
                                                                         {"owner", ID3FN_OWNER},
                                                                         {"language", ID3FN_LANGUAGE},
                                                                         {"id", ID3FN_ID},
                                                                         {"url", ID3FN_URL},
                                                                         {"email", ID3FN_EMAIL}};
            for (const auto &[n, fid] : kText)
                if (key == n)
                    SetTextField(*frame, fid, enc, value);
        }
    }
    if (id == ID3FID_COMMENT) {
        const ID3_Field *d = frame->GetField(ID3FN_DESCRIPTION);
        if (d && FieldTextUtf8(*d).rfind("ID3v1 Comment", 0) == 0)
            return nullptr;
    }
    if (content.klass == 2)
        if (ID3_Field *f = frame->GetField(content.field); f && f->IsEncodable())
            f->SetEncoding(DoubleByte(enc) ? ID3TE_UTF16 : ID3TE_ISO8859_1);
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
    p = SkipBlanksAndComments(p);
    const char *end = std::strchr(p, '<');
    Require(end != nullptr, kXmlMissingLt);
    const std::string b64(p, end);
    const std::size_t limit = count ? std::size_t(count) * 2 : 65536;
    std::vector<std::uint8_t> raw(std::min(limit, b64.size()));
    raw.resize(CvMarkup_FromBase64(b64.c_str(), raw.data(), static_cast<std::uint32_t>(raw.size())));
    if (encoding == 2) {
        bytes.resize(std::min(std::max<std::size_t>(std::size_t(count) * 2, raw.size() * 4), kMaxInflated));
        bytes.resize(CvMarkup_gunzip(raw.data(), static_cast<std::uint32_t>(raw.size()), bytes.data(),
                                     static_cast<std::uint32_t>(bytes.size())));
    } else {
        bytes = std::move(raw);
    }
    return end;
}

// UTF-8 bytes (NUL-separated strings) as the big-endian UTF-16 bytes of a text field.
std::vector<std::uint8_t> Utf8ToFieldBytes(const std::vector<std::uint8_t> &utf8) {
    std::vector<std::uint8_t> out;
    for (const unicode_t u : ToFieldUnits(std::string(utf8.begin(), utf8.end()))) {
        std::uint8_t b[2];
        std::memcpy(b, &u, 2);
        out.insert(out.end(), b, b + 2);
    }
    out.resize(out.size() - 2); // the terminator ToFieldUnits adds
    return out;
}

void FillText(ID3_Field &field, const std::vector<std::uint8_t> &bytes) {
    if (DoubleByte(field.GetEncoding())) {
        std::vector<unicode_t> piece;
        auto flush = [&] {
            piece.push_back(0);
            field.Add(piece.data());
            piece.clear();
        };
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            unicode_t u;
            std::memcpy(&u, &bytes[i], 2);
            if (u == 0)
                flush();
            else
                piece.push_back(u);
        }
        if (!piece.empty() || field.GetNumTextItems() == 0)
            flush();
        return;
    }
    std::string piece;
    for (const std::uint8_t b : bytes) {
        if (b == 0) {
            field.Add(piece.c_str());
            piece.clear();
        } else {
            piece += static_cast<char>(b);
        }
    }
    if (!piece.empty() || field.GetNumTextItems() == 0)
        field.Add(piece.c_str());
}

} // namespace

bool HasUtf8Text(ID3_Tag &tag) {
    IteratorPtr<ID3_Tag::Iterator> frames(tag.CreateIterator());
    Require(frames != nullptr, kId3NoIterator);
    while (ID3_Frame *frame = frames->GetNext()) {
        IteratorPtr<ID3_Frame::Iterator> fields(frame->CreateIterator());
        Require(fields != nullptr, kId3NoIterator);
        while (const ID3_Field *field = fields->GetNext())
            if (field->GetType() == ID3FTY_TEXTSTRING && field->GetEncoding() == ID3TE_UTF8)
                return true;
    }
    return false;
}

bool IsOwnCompartmentFrame(const ID3_Frame &frame) {
    if (frame.GetID() != ID3FID_COMMENT && frame.GetID() != ID3FID_USERTEXT)
        return false;
    const ID3_Field *d = frame.GetField(ID3FN_DESCRIPTION);
    return d && d->GetType() == ID3FTY_TEXTSTRING && FieldTextUtf8(*d).rfind(kOwnFrameDescription, 0) == 0;
}

std::uint32_t Id3ToXml(Handle &h, Block &id3, bool wide, std::int32_t *mpeg_flag) {
    std::unique_ptr<ID3_Tag> tag = LinkTag(h);
    std::string xml = std::string("<cv:id3 xmlns:cv='") + kCvUri + "' xmlns:rdf='" + kRdfUri +
                      "'>\n<rdf:Description rdf:about=\"\"\n\t\t\t\t\txmlns:id3='" + kId3Uri + "'>\n";
    std::uint32_t result = kOk;
    bool own_seen = false;
    {
        IteratorPtr<ID3_Tag::Iterator> frames(tag->CreateIterator());
        if (!frames)
            return kId3NoIterator;
        while (ID3_Frame *frame = frames->GetNext()) {
            if (IsOwnCompartmentFrame(*frame)) {
                // The reader takes the first carrier it meets.
                if (!own_seen && !h.Get(kSlotCvmd))
                    result = MakeOwnBlock(h, OwnXml(*frame));
                own_seen = true;
                continue;
            }
            AppendFrame(xml, *frame);
        }
    }
    xml += "</rdf:Description>\n</cv:id3>";
    if (HasUtf8Text(*tag))
        id3.flags |= kId3Utf8Text;
    if (const Mp3_Headerinfo *info = tag->GetMp3HeaderInfo()) {
        id3.flags |= kId3MpegHeader;
        auto mp3 = std::make_unique<Block>("MP3 ");
        mp3->access = 'r';
        mp3->container = kSlotId3;
        mp3->xml = NewTextBuffer(Mp3HeaderToXml(*info), "id3m");
        Require(mp3->xml != nullptr, kNoMemory);
        h.Put(kSlotMp3, std::move(mp3));
        if (mpeg_flag)
            *mpeg_flag = 1;
    }
    if (const std::uint32_t r = ReplaceTexts(id3.xml, id3.xml_w, xml, wide, "id3a", "id3b"); r != kOk)
        return r;
    return result;
}

void Id3FramesFromXml(ID3_Tag &tag, const char *text) {
    const bool unsync = tag.GetUnsync();
    tag.Clear();
    tag.SetUnsync(unsync);
    const char *p = text;
    while ((p = std::strstr(p, "<id3:")) != nullptr) {
        StartTag start;
        p = ReadStartTag(p + 5, start);
        Content content;
        std::uint32_t count = 0;
        int encoding = 0;
        std::unique_ptr<ID3_Frame> frame = FrameFromStart(start, content, count, encoding);
        if (frame) {
            if (!start.empty) {
                if (ID3_Field *field = frame->GetField(content.field)) {
                    if (content.klass == 3) {
                        field->Set(static_cast<uint32>(std::strtoul(p, nullptr, 10)));
                    } else {
                        std::vector<std::uint8_t> bytes;
                        p = ContentBytes(p, count, encoding, bytes);
                        if (content.klass == 1)
                            field->Set(bytes.data(), bytes.size());
                        else if (field->GetType() == ID3FTY_TEXTSTRING)
                            FillText(*field, content.utf8 ? Utf8ToFieldBytes(bytes) : bytes);
                    }
                }
            }
            tag.AttachFrame(frame.release());
        }
        if (!start.empty)
            if (const char *end = std::strstr(p, ("</id3:" + start.name + ">").c_str()))
                p = end;
    }
}

std::uint32_t XmlToId3(Block &id3, const char *text) {
    // The XML could not show the UTF-8 texts, so frames made from it would lose them.
    if (id3.flags & kId3Utf8Text)
        return kId3NotAvailable;
    ID3_Tag check;
    Id3FramesFromXml(check, text);
    char *copy = NewTextBuffer(std::string_view(text), "id31");
    if (!copy)
        return kNoMemory;
    ReleaseText(id3.xml);
    ReleaseText(id3.xml_w);
    id3.xml = copy;
    id3.flags |= kId3FramesFromXml;
    id3.changed = true;
    return kOk;
}

} // namespace cvtagio
