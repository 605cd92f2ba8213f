// The fields of ID3v2 frames: split from a frame's data by the layout of its kind, and rendered back
// as the data of an ID3v2.3 or 2.4 frame. Every read goes through the bounded byte source.
#include "byte_source.h"
#include "id3_tables.h"
#include "mp3.h"
#include "utf_convert.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace cvtagio {

namespace {

// Turns the raw data of a frame into a list of fields and back, with the layouts from the frame
// tables driving both directions. ParseFields walks a layout in order and lets the text encoding
// field decide how the encodable texts after it are read. In memory a UTF-16 text is held as
// big-endian units without byte-order marks, with zero units between strings, and its encoding
// stands beside it. RenderFields converts each text to the one encoding it writes for the frame,
// while SetFieldText and FieldTextUtf8 exchange texts as UTF-8.
bool DoubleByte(std::uint8_t encoding) {
    return encoding == kUtf16 || encoding == kUtf16Be;
}

// Versions 3 and 4 share one scope, so their layouts cannot differ by version here.
std::uint8_t ScopeOf(int version) {
    return version == 2 ? kScopeV22 : kScopeV23;
}

// One string of a UTF-16 field as big-endian units: the byte-order mark decides the order and goes.
void AppendUtf16String(std::vector<std::uint8_t> &out, std::span<const std::uint8_t> s, bool big_endian) {
    std::size_t i = 0;
    // Without a mark the caller's choice stands, and TextFromFile asks for big-endian only for
    // kUtf16Be, so unmarked kUtf16 is read as little-endian. FF FE 41 00 comes out as 00 41.
    if (s.size() >= 2 && ((s[0] == 0xFF && s[1] == 0xFE) || (s[0] == 0xFE && s[1] == 0xFF))) {
        big_endian = s[0] == 0xFE;
        i = 2;
    }
    // An odd byte at the end is half a unit and is dropped.
    for (; i + 1 < s.size(); i += 2) {
        out.push_back(big_endian ? s[i] : s[i + 1]);
        out.push_back(big_endian ? s[i + 1] : s[i]);
    }
}

// Where the string at `from` ends: the position of its terminator, or the end of the data.
std::size_t StringEnd(std::span<const std::uint8_t> data, std::size_t from, bool wide) {
    if (!wide) {
        const auto at = std::find(data.begin() + long(from), data.end(), std::uint8_t(0));
        return static_cast<std::size_t>(at - data.begin());
    }
    // Stepping by whole units keeps zero halves of two neighbours from passing as a terminator: 41
    // 00 00 01 has two zeros in a row but no zero unit.
    for (std::size_t i = from; i + 1 < data.size(); i += 2)
        if (data[i] == 0 && data[i + 1] == 0)
            return i;
    return data.size();
}

// The text of an encodable field in our form; `raw` holds its strings with their terminators.
std::vector<std::uint8_t> TextFromFile(std::span<const std::uint8_t> raw, std::uint8_t encoding) {
    if (!DoubleByte(encoding))
        return {raw.begin(), raw.end()};
    std::vector<std::uint8_t> out;
    std::size_t pos = 0;
    // The strings are split first because each may carry its own byte-order mark, which must not
    // end up inside the joined text. Each terminator found becomes a zero unit, so it still
    // separates the strings.
    while (pos < raw.size()) {
        const std::size_t end = StringEnd(raw, pos, true);
        AppendUtf16String(out, raw.subspan(pos, end - pos), encoding == kUtf16Be);
        // The last string ran to the end of the data without a terminator, so no separator follows
        // it.
        if (end >= raw.size())
            break;
        pos = end + 2;
        if (pos <= raw.size()) {
            out.push_back(0);
            out.push_back(0);
        }
    }
    return out;
}

std::u16string Units(const std::vector<std::uint8_t> &be) {
    std::u16string u;
    for (std::size_t i = 0; i + 1 < be.size(); i += 2)
        u += char16_t(be[i] << 8 | be[i + 1]);
    return u;
}

std::string Utf16ToUtf8(const std::u16string &units) {
    // One unit needs at most three bytes; a surrogate pair needs four for its two units. The extra
    // byte keeps the buffer non-empty for an empty text.
    std::vector<std::uint8_t> utf8(units.size() * 3 + 1);
    const char16_t *from = units.data();
    std::uint8_t *to = utf8.data();
    ConvertUtf16ToUtf8(&from, from + units.size(), &to, utf8.data() + utf8.size(), false);
    return std::string(reinterpret_cast<const char *>(utf8.data()), static_cast<std::size_t>(to - utf8.data()));
}

std::u16string Utf8ToUtf16(const std::string &utf8) {
    // UTF-8 never decodes to more units than it has bytes: one byte gives one unit, four bytes
    // give two. The resize below cuts the buffer to what was written.
    std::u16string units(utf8.size() + 1, u'\0');
    const auto *from = reinterpret_cast<const std::uint8_t *>(utf8.data());
    char16_t *to = units.data();
    ConvertUtf8ToUtf16(&from, from + utf8.size(), &to, units.data() + units.size(), false);
    units.resize(static_cast<std::size_t>(to - units.data()));
    return units;
}

std::string Latin1ToUtf8(std::span<const std::uint8_t> bytes) {
    // ISO-8859-1 byte values equal their code points, so widening each byte already decodes it.
    std::u16string units(bytes.begin(), bytes.end());
    return Utf16ToUtf8(units);
}

// A text in our form as UTF-8, every string (separators become NUL characters).
std::string TextUtf8(const std::vector<std::uint8_t> &bytes, std::uint8_t encoding) {
    if (DoubleByte(encoding))
        return Utf16ToUtf8(Units(bytes));
    if (encoding == kUtf8)
        return std::string(bytes.begin(), bytes.end());
    return Latin1ToUtf8(bytes);
}

// UTF-8 (NUL-separated strings) as a text in our form in the encoding.
std::vector<std::uint8_t> TextFromUtf8(const std::string &utf8, std::uint8_t encoding) {
    if (encoding == kUtf8)
        return {utf8.begin(), utf8.end()};
    const std::u16string units = Utf8ToUtf16(utf8);
    std::vector<std::uint8_t> out;
    for (const char16_t u : units) {
        // Both UTF-16 encodings are held high byte first; AppendTextToFile makes the little-endian
        // order of kUtf16.
        if (DoubleByte(encoding)) {
            out.push_back(std::uint8_t(u >> 8));
            out.push_back(std::uint8_t(u));
        } else {
            // A character beyond U+FFFF is two surrogate units here and so becomes two question
            // marks.
            out.push_back(u > 0xFF ? '?' : std::uint8_t(u));
        }
    }
    return out;
}

// A text in our form as the bytes of a frame, in the encoding: UTF-16 strings each with a little-endian
// byte-order mark, the others unchanged.
void AppendTextToFile(std::vector<std::uint8_t> &out, const std::vector<std::uint8_t> &bytes, std::uint8_t encoding) {
    if (encoding != kUtf16) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return;
    }
    const std::u16string units = Units(bytes);
    bool start = true;
    for (const char16_t u : units) {
        if (start) {
            out.push_back(0xFF);
            out.push_back(0xFE);
            start = false;
        }
        out.push_back(std::uint8_t(u));
        out.push_back(std::uint8_t(u >> 8));
        // A zero unit ends a string, so the next unit, if there is one, gets a new mark. The units
        // A, 0, B give FF FE 41 00 00 00 FF FE 42 00.
        start = u == 0;
    }
    // An empty text has no unit to trigger the mark in the loop, so it is written here.
    if (units.empty()) {
        out.push_back(0xFF);
        out.push_back(0xFE);
    }
}

// The image format of an ID3v2.2 picture as the MIME type of an ID3v2.3 one.
std::string MimeOfImageFormat(const std::vector<std::uint8_t> &format) {
    std::string f(format.begin(), format.end());
    for (char &c : f)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (f.empty())
        return {};
    // "PNG" becomes "image/png" and "JPG" becomes "image/jpeg"; an empty format has already
    // returned an empty type.
    return "image/" + (f == "jpg" ? std::string("jpeg") : f);
}

} // namespace

// Returns the first match, which matters for link frames, whose layout holds kFieldId twice. The
// pointer goes into frame.fields, so changing that list can invalidate it.
const Id3Field *FindField(const Id3Frame &frame, std::uint8_t id) {
    for (const Id3Field &f : frame.fields)
        if (f.id == id)
            return &f;
    return nullptr;
}

Id3Field *FindField(Id3Frame &frame, std::uint8_t id) {
    // as_const selects the const overload; without it this function would call itself. Casting the
    // const away is allowed because the frame came in non-const.
    return const_cast<Id3Field *>(FindField(std::as_const(frame), id));
}

Id3Frame MakeFrame(const std::string &id, int number) {
    Id3Frame frame;
    frame.id = id;
    frame.number = number;
    const Id3FrameDef *known = number ? Id3FrameByNumber(number) : nullptr;
    // A number the table knows decides the layout; otherwise the id does. The fields of both
    // scopes are created, without values.
    const Id3FrameDef def = known ? *known : Id3FrameById(id);
    for (const Id3FieldDef &d : def.fields) {
        Id3Field f;
        f.id = d.id;
        f.type = d.type;
        f.size = d.size;
        f.flags = d.flags;
        frame.fields.push_back(std::move(f));
    }
    return frame;
}

// The layout comes from the frame's id, not its number, and earlier fields are discarded. Fields
// are read in layout order, each starting where the previous one stopped.
void ParseFields(Id3Frame &frame, int version) {
    const Id3FrameDef def = Id3FrameById(frame.id);
    ByteSource src(frame.data);
    std::uint8_t encoding = kLatin1;
    frame.fields.clear();
    for (const Id3FieldDef &d : def.fields) {
        Id3Field f;
        f.id = d.id;
        f.type = d.type;
        f.size = d.size;
        f.flags = d.flags;
        f.encoding = (d.flags & kFieldEncodable) ? encoding : std::uint8_t(kLatin1);
        // A field outside this version's scope is still added, empty, and takes no data. At
        // version 3 a picture therefore has an empty image format field before its MIME type.
        if (!(d.scope & ScopeOf(version))) {
            frame.fields.push_back(std::move(f));
            continue;
        }
        std::span<const std::uint8_t> raw;
        if (d.type == kFieldInteger) {
            // A counter takes every byte left; the others their fixed size.
            const std::size_t n = d.id == kFieldCounter ? std::min<std::size_t>(src.Remaining(), 8) : d.size;
            // Asking for no more than what is left lets short data give a smaller number. The
            // bytes are big-endian: 01 02 gives 258.
            if (src.ReadSpan(std::min<std::size_t>(n, src.Remaining()), raw))
                for (const std::uint8_t b : raw)
                    f.number = f.number << 8 | b;
            // An encoding above 3 is read as ISO-8859-1, and the stored number is corrected too,
            // so rendering uses the same encoding.
            if (d.id == kFieldTextEnc) {
                encoding = f.number <= kUtf8 ? std::uint8_t(f.number) : std::uint8_t(kLatin1);
                f.number = encoding;
            }
        } else if (d.type == kFieldBinary) {
            // A binary field takes everything left, so a field placed after it in the layout finds
            // no data.
            src.ReadSpan(src.Remaining(), raw);
            f.bytes.assign(raw.begin(), raw.end());
        } else if (d.size) {
            src.ReadSpan(std::min<std::size_t>(d.size, src.Remaining()), raw);
            f.bytes.assign(raw.begin(), raw.end());
        } else {
            const bool wide = DoubleByte(f.encoding);
            const std::span<const std::uint8_t> rest = src.All().subspan(src.Pos());
            std::size_t take = rest.size();
            // The terminator is consumed too, so the next field starts after it. If it is absent,
            // min() holds the count at the data's end: "AB" gives 2 + 1, cut to 2. Lists and
            // unterminated texts take all the rest.
            if ((d.flags & kFieldCString) && !(d.flags & kFieldList))
                take = std::min(rest.size(), StringEnd(rest, 0, wide) + (wide ? 2 : 1));
            src.ReadSpan(take, raw);
            // The terminator of the last string is not part of the text.
            std::size_t size = raw.size();
            const std::size_t unit = wide ? 2 : 1;
            // At most one terminator is removed; zeros before it remain as separators of strings.
            if (size >= unit && std::all_of(raw.end() - long(unit), raw.end(), [](std::uint8_t b) { return b == 0; }))
                size -= unit;
            f.bytes = TextFromFile(raw.first(size), f.encoding);
        }
        frame.fields.push_back(std::move(f));
    }
}

std::vector<std::uint8_t> RenderFields(const Id3Frame &frame, int version) {
    // A numbered frame is laid out by its number, whatever its id says.
    const Id3FrameDef def = frame.number ? *Id3FrameByNumber(frame.number) : Id3FrameById(frame.id);
    const Id3Field *enc_field = FindField(frame, kFieldTextEnc);
    std::uint8_t from =
        enc_field && enc_field->number <= kUtf8 ? std::uint8_t(enc_field->number) : std::uint8_t(kLatin1);
    // ID3v2.3 knows ISO-8859-1 and UTF-16 only.
    const std::uint8_t to = version < 4 && (from == kUtf8 || from == kUtf16Be) ? std::uint8_t(kUtf16) : from;
    std::vector<std::uint8_t> out;
    for (const Id3FieldDef &d : def.fields) {
        // Fields of ID3v2.2 alone are left out, whatever version is asked for.
        if (!(d.scope & kScopeV23))
            continue;
        const Id3Field *f = nullptr;
        // A text must also match in size, which tells the four-byte id of a link frame from the
        // three-byte one. If no size matches, the id alone decides below. With several matches the
        // last one wins.
        for (const Id3Field &g : frame.fields)
            if (g.id == d.id && (g.size == d.size || d.type != kFieldTextString))
                f = &g;
        if (!f) {
            for (const Id3Field &g : frame.fields)
                if (g.id == d.id)
                    f = &g;
        }
        const Id3Field empty;
        const Id3Field &field = f ? *f : empty;
        if (d.type == kFieldInteger) {
            // The encoding written is the one the texts are converted to below, not the stored
            // number, so the two agree.
            const std::uint64_t v = d.id == kFieldTextEnc ? to : field.number;
            std::size_t n = d.size;
            // A counter grows past its four bytes when the value needs it: 0x100000000 takes five.
            // Stopping at eight also keeps the shift below 64 bits.
            while (d.id == kFieldCounter && n < 8 && (v >> (8 * n)) != 0)
                ++n;
            for (std::size_t i = n; i-- > 0;)
                out.push_back(std::uint8_t(i < 8 ? v >> (8 * i) : 0));
        } else if (d.type == kFieldBinary) {
            out.insert(out.end(), field.bytes.begin(), field.bytes.end());
        } else if (d.size) {
            std::vector<std::uint8_t> fixed = field.bytes;
            // Pads with zeros or cuts to the exact size, since the next field is found by
            // position: "en" as a language becomes 65 6E 00.
            fixed.resize(d.size, 0);
            out.insert(out.end(), fixed.begin(), fixed.end());
        } else {
            const bool encodable = d.flags & kFieldEncodable;
            std::vector<std::uint8_t> text = field.bytes;
            // A picture read from ID3v2.2 has an image format but no MIME type, so the type is
            // derived from it.
            if (d.id == kFieldMimeType && text.empty() && frame.number == kFramePicture)
                if (const Id3Field *format = FindField(frame, kFieldImageFormat)) {
                    const std::string mime = MimeOfImageFormat(format->bytes);
                    text.assign(mime.begin(), mime.end());
                }
            const std::uint8_t stored = encodable ? field.encoding : std::uint8_t(kLatin1);
            const std::uint8_t wanted = encodable ? to : std::uint8_t(kLatin1);
            // Conversion goes through UTF-8 and is skipped when the encodings agree, leaving the
            // stored bytes as they are.
            if (stored != wanted)
                text = TextFromUtf8(TextUtf8(text, stored), wanted);
            AppendTextToFile(out, text, wanted);
            // This terminator is what ParseFields stops at. A list gets none, as it reaches to the
            // end of the data.
            if (d.flags & kFieldCString && !(d.flags & kFieldList)) {
                out.push_back(0);
                if (DoubleByte(wanted))
                    out.push_back(0);
            }
        }
    }
    return out;
}

// Gives the first string of a text that holds several.
std::string FieldTextUtf8(const Id3Field &field) {
    std::string all = TextUtf8(field.bytes, field.encoding);
    const std::size_t nul = all.find('\0');
    if (nul != std::string::npos)
        all.resize(nul);
    return all;
}

// The frame's text encoding field is not touched, and RenderFields converts to that one. If it
// still says ISO-8859-1, characters outside it are rendered as question marks even when UTF-16 is
// given here.
void SetFieldText(Id3Field &field, std::uint8_t encoding, const std::string &utf8) {
    field.encoding = encoding;
    field.bytes = TextFromUtf8(utf8, encoding);
}

} // namespace cvtagio
