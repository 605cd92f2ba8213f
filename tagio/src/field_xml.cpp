// Typed field XML: one element per TIFF field, written from and read back into a directory model.
#include "field_xml.h"

#include "byte_source.h"
#include "errors.h"
#include "text_buffer.h"
#include "tiff_struct.h"

#include <cvmarkup/encodings.h>
#include <cvmarkup/escape.h>
#include <cvmarkup/scan.h>
#include <cvmarkup/xmltext.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace cvtagio {
namespace {

// Each row holds an element name, a tag number, a type and a value count. Type 0 leaves the type
// to the entry itself. A count of 0 or above 1 makes WriteFieldElement wrap numbers in an rdf:Seq
// even when there is one value, so BitsPerSample with a single 8 is still written as a list.
// Changing a count therefore changes the XML's shape.
constexpr FieldRow kTiffFields[] = {
    {"NewSubfileType", 254, 4, 1},
    {"SubfileType", 255, 3, 1},
    {"ImageWidth", 256, 0, 1},
    {"ImageLength", 257, 0, 1},
    {"BitsPerSample", 258, 3, 0},
    {"Compression", 259, 3, 1},
    {"PhotometricInterpretation", 262, 3, 1},
    {"Threshholding", 263, 3, 1},
    {"CellWidth", 264, 3, 1},
    {"CellLength", 265, 3, 1},
    {"FillOrder", 266, 3, 1},
    {"DocumentName", 269, 2, 0},
    {"ImageDescription", 270, 2, 0},
    {"Make", 271, 2, 0},
    {"Model", 272, 2, 0},
    {"StripOffsets", 273, 0, 0},
    {"Orientation", 274, 3, 1},
    {"SamplesPerPixel", 277, 3, 1},
    {"RowsPerStrip", 278, 0, 1},
    {"StripByteCounts", 279, 0, 0},
    {"MinSampleValue", 280, 3, 0},
    {"MaxSampleValue", 281, 3, 0},
    {"XResolution", 282, 5, 1},
    {"YResolution", 283, 5, 1},
    {"PlanarConfiguration", 284, 3, 1},
    {"PageName", 285, 2, 0},
    {"XPosition", 286, 5, 0},
    {"YPosition", 287, 5, 0},
    {"FreeOffsets", 288, 4, 0},
    {"FreeByteCounts", 289, 4, 0},
    {"GrayResponseUnit", 290, 3, 1},
    {"GrayResponseCurve", 291, 3, 0},
    {"T4Options", 292, 4, 1},
    {"T6Options", 293, 4, 1},
    {"ResolutionUnit", 296, 3, 1},
    {"PageNumber", 297, 3, 2},
    {"TransferFunction", 301, 3, 0},
    {"Software", 305, 2, 0},
    {"DateTime", 306, 13, 20},
    {"Artist", 315, 2, 0},
    {"HostComputer", 316, 2, 0},
    {"Predictor", 317, 3, 1},
    {"WhitePoint", 318, 5, 2},
    {"PrimaryChromaticities", 319, 5, 6},
    {"ColorMap", 320, 3, 0},
    {"HalftoneHints", 321, 3, 2},
    {"TileWidth", 322, 0, 1},
    {"TileLength", 323, 0, 1},
    {"TileOffsets", 324, 4, 0},
    {"TileByteCounts", 325, 0, 0},
    {"InkSet", 332, 3, 1},
    {"InkNames", 333, 2, 0},
    {"NumberOfInks", 334, 3, 1},
    {"DotRange", 336, 0, 0},
    {"TargetPrinter", 337, 2, 0},
    {"ExtraSamples", 338, 1, 0},
    {"SampleFormat", 339, 3, 0},
    {"SMinSampleValue", 340, 0, 0},
    {"SMaxSampleValue", 341, 0, 0},
    {"TransferRange", 342, 3, 6},
    {"JPEGProc", 512, 3, 1},
    {"JPEGInterchangeFormat", 513, 4, 1},
    {"JPEGInterchangeFormatLngth", 514, 4, 1},
    {"JPEGRestartInterval", 515, 3, 1},
    {"JPEGLosslessPredictors", 517, 3, 0},
    {"JPEGPointTransforms", 518, 3, 0},
    {"JPEGQTables", 519, 4, 0},
    {"JPEGDCTables", 520, 4, 0},
    {"JPEGACTables", 521, 4, 0},
    {"YCbCrCoefficients", 529, 5, 3},
    {"YCbCrSubSampling", 530, 3, 2},
    {"YCbCrPositioning", 531, 3, 1},
    {"ReferenceBlackWhite", 532, 4, 0},
    {"Copyright", 33432, 2, 0},
    {"MicrosoftCaption", 40091, 14, 0},
    {"MicrosoftComment", 40092, 14, 0},
    {"MicrosoftAuthor", 40093, 14, 0},
    {"MicrosoftKeywords", 40094, 14, 1},
    {"MicrosoftSubject", 40095, 14, 0},
    {"PrintIM", 50341, 7, 0},
};

// Indexed by type number, so the order is fixed and the length must match the bound of 17 in
// FieldTypeName. Numbers up to 12 are the TIFF types; 13 and up are text forms used by the XML. A
// name added here also needs a row in ReadFieldType, or it reads back as undefined.
const char *const kTypeNames[] = {"not_valid",
                                  "byte",
                                  "ascii",
                                  "short",
                                  "long",
                                  "rational",
                                  "sbyte",
                                  "undefined",
                                  "sshort",
                                  "slong",
                                  "srational",
                                  "float",
                                  "double",
                                  "ccyy_mm_dd_hh_mm_ss",
                                  "unicode",
                                  "escaped_xml",
                                  "escaped_unicode_xml"};

// Type 7 is left out on purpose: whether undefined bytes are text or a list depends on the table
// row's count, which WriteFieldElement checks for itself.
bool TextType(std::uint16_t t) {
    return t == 2 || t >= 13;
}

// The result is cut at 63 characters, which is enough for the single numbers and number pairs
// formatted here. Names and text values must not go through it.
std::string Printf(const char *fmt, auto... args) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Finishes the start tag that the caller left open, so nothing may write another '>' after it. If
// the first buffer cannot be made, only the text ahead of the base64 is lost; the value itself is
// still written.
void AppendEncoded(std::string &out, std::span<const std::uint8_t> bytes) {
    out += "cv:encoding=\"binhex\" >\n\t\t";
    if (char *buffer = CvMarkup_xml_alloc(256, "eex1")) {
        char *cursor = buffer;
        std::uint32_t capacity = 256;
        CvMarkup_ExtractComment(bytes.data(), cursor, buffer, capacity, static_cast<std::uint32_t>(bytes.size()));
        out.append(buffer, cursor);
        CvMarkup_xml_free(buffer);
    }
    // Four characters for every started group of three bytes, three more for every started run of
    // 16 groups, and 8 spare. For 48 bytes that is 17 groups, so 68 + 2 * 3 + 8 = 82 characters.
    const std::size_t groups = bytes.size() / 3 + 1;
    std::vector<char> b64(groups * 4 + (groups / 16 + 1) * 3 + 8);
    const std::int32_t n = CvMarkup_ToBase64(bytes.data(), static_cast<std::uint32_t>(bytes.size()), b64.data(), 16, 2);
    out.append(b64.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

} // namespace

std::span<const FieldRow> TiffFieldTable() {
    return kTiffFields;
}

// Returns a pointer into the static table, valid for the whole run, or null for a tag without a
// row. The EXIF conversion relies on that null to fall back to a made-up name.
const FieldRow *FindTiffField(std::uint16_t tag) {
    for (const FieldRow &r : kTiffFields)
        if (r.tag == tag)
            return &r;
    return nullptr;
}

// The bound keeps an unknown type number from indexing past the table.
const char *FieldTypeName(std::uint32_t type) {
    return type < 17 ? kTypeNames[type] : "ascii";
}

// Compares only as many characters as the listed name has, ignoring case, so `name` may point into
// an attribute with its closing quote and the rest of the tag behind it. A new name that merely
// extends a listed one must stand before it. Date forms come back as plain ascii (2), and an
// unlisted name as undefined (7).
std::uint16_t ReadFieldType(const char *name) {
    static const struct {
        const char *name;
        std::uint16_t type;
    } kRead[] = {{"byte", 1},
                 {"ascii", 2},
                 {"short", 3},
                 {"long", 4},
                 {"rational", 5},
                 {"sbyte", 6},
                 {"undefined", 7},
                 {"sshort", 8},
                 {"slong", 9},
                 {"srational", 10},
                 {"float", 11},
                 {"double", 12},
                 {"date", 2},
                 {"ccyy_mm_dd_hh_mm_ss", 2},
                 {"unicode", 14},
                 {"escaped_xml", 15},
                 {"escaped_unicode_xml", 16}};
    for (const auto &r : kRead)
        if (strncasecmp(name, r.name, std::strlen(r.name)) == 0)
            return r.type;
    return 7;
}

// Accepts a comment only if it starts with one of the known eight-byte codes and holds a nonzero
// byte after it. `count` is then cut behind the last nonzero byte: "ASCII", three NULs, "Hi" and
// two NULs are 12 bytes and give 10. On false `count` is left untouched.
bool CheckUserComment(std::span<const std::uint8_t> b, std::uint32_t &count) {
    static const char *const kCodes[] = {"ASCII\0\0\0", "JIS\0\0\0\0\0", "UNICODE\0", "\0\0\0\0\0\0\0\0", "        "};
    if (b.size() < 9)
        return false;
    bool known = false;
    // The codes hold NUL bytes, so they are compared as eight raw bytes; a string comparison would
    // stop at the first NUL.
    for (const char *c : kCodes)
        known = known || std::memcmp(b.data(), c, 8) == 0;
    if (!known)
        return false;
    std::size_t last = 0;
    for (std::size_t i = 8; i < b.size(); ++i)
        if (b[i])
            last = i + 1;
    if (last == 0)
        return false;
    count = static_cast<std::uint32_t>(last);
    return true;
}

// Picks a type, then writes either numbers or text, and returns a new buffer that the caller must
// give to ReleaseText. `value` matters only for values over four bytes, since smaller ones are
// taken from the entry. The entry is a copy, so the type change below does not reach the caller. A
// type with no written form raises kTiffBadType.
char *WriteFieldElement(std::size_t &length, const char *prefix, const FieldRow &row, FieldEntry entry,
                        std::span<const std::uint8_t> value, bool be) {
    length = 0;
    // The product needs 64 bits: eight-byte values with a count of 0x20000000 make 4294967296
    // bytes, which would wrap to 0 in 32 bits and pass for an inline value.
    const bool out_of_line = std::uint64_t(UnitSize(entry.type)) * entry.count > 4;
    // The table's type wins only where it reads the same bytes: a rational stored where the table says
    // long (ReferenceBlackWhite) would otherwise come out as twice as many longs, half of it lost.
    if (row.type != 0 && row.type != 13 && row.type != entry.type && out_of_line &&
        UnitSize(row.type) == UnitSize(entry.type))
        entry.type = row.type;
    // `written` chooses the form in the XML, while entry.type goes on giving the size of the
    // stored data. The tags below get a text type other than 2 and 13, so their bytes are not cut
    // at the first NUL further down, which would end two-byte characters early. ParseFieldValues
    // lists the same tags and must stay in step.
    std::uint16_t written = entry.type;
    if (entry.tag >= 40091 && entry.tag <= 40095)
        written = 14;
    else if (entry.tag == 18247)
        written = 16;
    // Inline values come from the entry's value field, in the data's byte order as well.
    std::span<const std::uint8_t> bytes = value;
    if (std::uint64_t(UnitSize(entry.type)) * entry.count <= 4)
        bytes = std::span<const std::uint8_t>(entry.value, 4);
    std::string out = "\t<" + std::string(prefix) + ":" + row.name + " cv:id=\"" + Printf("0x%x", entry.tag) + "\" ";
    // Undefined data becomes text when the row expects at most one value or leaves the count open.
    // With a fixed count of two or more it is written as a list of byte numbers, which
    // ParseFieldValues recognises by the digits in front of the closing rdf:li.
    const bool text_form = TextType(written) || (written == 7 && row.count <= 1);
    if (!text_form) {
        const std::uint16_t type = written == 7 ? 1 : written;
        if (type == 0 || type == 2 || type == 7 || type > 12)
            throw TagIoError{kTiffBadType};
        const std::uint32_t unit = UnitSize(type);
        // The loop is bounded by the bytes really present, not by the entry's count alone. For
        // inline values `bytes` is all four bytes of the field, so there the count keeps the
        // unused ones out: one short reads two bytes and leaves two.
        const std::uint64_t n = std::min<std::uint64_t>(entry.count, bytes.size() / unit);
        out += "cv:type=\"" + std::string(FieldTypeName(type)) + "\" cv:count=\"" + Printf("%u", entry.count) + "\" >";
        // A lone value stands bare in the element only when the row says exactly one and the entry
        // has no more. An entry that holds more values than its row allows still gets a list, so
        // none is dropped.
        const bool seq = row.count == 0 || row.count > 1 || entry.count > 1;
        if (seq)
            out += "\n\t<rdf:Seq>\n";
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint8_t *v = bytes.data() + i * unit;
            std::string item;
            switch (type) {
            case 1:
            case 6:
                item = Printf("%d", v[0]);
                break;
            case 3:
                item = Printf("%u", Load16(v, be));
                break;
            case 8:
                item = Printf("%d", static_cast<std::int16_t>(Load16(v, be)));
                break;
            case 4:
                item = Printf("%u", Load32(v, be));
                break;
            case 9:
                item = Printf("%d", static_cast<std::int32_t>(Load32(v, be)));
                break;
            case 5:
            case 10:
                item = Printf("%d/%d", static_cast<std::int32_t>(Load32(v, be)),
                              static_cast<std::int32_t>(Load32(v + 4, be)));
                break;
            case 11: {
                const std::uint32_t raw = Load32(v, be);
                float f;
                std::memcpy(&f, &raw, 4);
                // Nine significant digits are enough for a float to read back as the same bits;
                // for the double below it takes 17. Fewer digits would change values on a rewrite.
                item = Printf("%.9g", static_cast<double>(f));
                break;
            }
            case 12: {
                // Turned like every other width, so a big-endian double reads as the value it holds.
                const std::uint64_t raw = be ? std::uint64_t(Load32(v, be)) << 32 | Load32(v + 4, be)
                                             : std::uint64_t(Load32(v + 4, be)) << 32 | Load32(v, be);
                double d;
                std::memcpy(&d, &raw, 8);
                item = Printf("%.17g", d);
                break;
            }
            default:
                throw TagIoError{kTiffBadType};
            }
            out += seq ? "\t\t<rdf:li>" + item + "</rdf:li>\n" : item;
        }
        if (seq)
            out += "\t</rdf:Seq>";
    } else {
        std::uint32_t count = entry.count;
        // A comment the check refuses (blank, or without a character code) is still the file's: it is
        // written whole, so a rewrite gives back the same bytes.
        if (entry.tag == 37510 && !CheckUserComment(bytes.first(std::min<std::size_t>(count, bytes.size())), count))
            count = entry.count;
        std::size_t n = std::min<std::size_t>(count, bytes.size());
        // Ascii text ends at its first NUL, but cv:count keeps the count with the terminator. "Hi"
        // and a NUL have count 3 and write two characters; the reader takes 3 - 1 = 2 and puts the
        // NUL back.
        if ((written == 2 || written == 13) && n > 0) {
            const void *nul = std::memchr(bytes.data(), 0, n);
            if (nul)
                n = static_cast<const std::uint8_t *>(nul) - bytes.data();
        }
        const auto text = bytes.first(n);
        out += "cv:type=\"" + std::string(FieldTypeName(written)) + "\" cv:count=\"" + Printf("%u", count) + "\" ";
        // The reader skips blanks before a value: a value that begins with one travels encoded.
        const bool leading_blank = n > 0 && (text[0] == ' ' || text[0] == '\t' || text[0] == '\r' || text[0] == '\n');
        if (n > 0 &&
            (leading_blank ||
             !CvMarkup_ValidXmlChars(reinterpret_cast<const char *>(text.data()), static_cast<std::uint32_t>(n))) &&
            row.count < 2) {
            AppendEncoded(out, text);
        } else {
            out += ">";
            AppendEscaped(out, text);
        }
    }
    out += "</" + std::string(prefix) + ":" + row.name + ">\n";
    length = out.size();
    return NewTextBuffer(out, "ttxe");
}

// Blanks and comments may alternate in any number, so the loop restarts after each comment. An
// unclosed comment moves to the closing NUL, which callers then see as empty text.
const char *SkipBlanksAndComments(const char *p) {
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        if (std::strncmp(p, "<!--", 4) != 0)
            return p;
        const char *end = std::strstr(p + 4, "-->");
        if (!end)
            return p + std::strlen(p);
        p = end + 3;
    }
}

// Finds the first matching end tag without tracking nesting, so it must be called from inside the
// element's own content. The '>' is searched for separately, which allows blanks before it. If the
// tag is missing the result is the end of the string, never null.
const char *SkipToEndTag(const char *p, const char *prefix, const char *name) {
    const std::string end = std::string("</") + prefix + ":" + name;
    const char *at = std::strstr(p, end.c_str());
    if (!at)
        return p + std::strlen(p);
    at += end.size();
    const char *gt = std::strchr(at, '>');
    return gt ? gt + 1 : at + std::strlen(at);
}

namespace {

// Reads decimal or 0x numbers, with or without quotes, and leaves `p` behind them. Leading zeros
// are dropped one at a time while a digit follows, so "007" gives 7 and "0" keeps its only digit.
// Values are held to 32 bits at every step: 4294967297 gives 1.
std::uint32_t ReadNumberAttribute(const char *&p) {
    while (*p == '"' || *p == '\'')
        ++p;
    while (*p == '0' && p[1] != 'x' && p[1] != 'X' && std::isdigit(static_cast<unsigned char>(p[1])))
        ++p;
    std::uint64_t v = 0;
    if (*p == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        while (std::isxdigit(static_cast<unsigned char>(*p))) {
            v = (v * 16 + (std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10))) &
                0xFFFFFFFFu;
            ++p;
        }
    } else {
        while (std::isdigit(static_cast<unsigned char>(*p)))
            v = (v * 10 + (*p++ - '0')) & 0xFFFFFFFFu;
    }
    while (*p == '"' || *p == '\'')
        ++p;
    return static_cast<std::uint32_t>(v);
}

// Returns 0 for plain text, 1 for base64 and 2 for base64 over compressed data. ReadFieldContent
// branches on these numbers. An unknown encoding name counts as plain text, and its remaining
// characters are skipped.
int ReadEncodingAttribute(const char *&p) {
    while (*p == '"' || *p == '\'')
        ++p;
    int e = 0;
    if (strncasecmp(p, "binhex", 6) == 0)
        e = 1;
    else if (strncasecmp(p, "gzip", 4) == 0)
        e = 2;
    while (*p && *p != '"' && *p != '\'' && *p != '>' && *p != ' ')
        ++p;
    while (*p == '"' || *p == '\'')
        ++p;
    return e;
}

// Skips an attribute value in quotes.
void SkipValue(const char *&p) {
    // A quoted value ends only at the same kind of quote, so it may contain '>' or the other quote
    // without ending the tag. A missing closing quote moves to the end of the text.
    const char q = *p;
    if (q != '"' && q != '\'') {
        while (*p && *p != ' ' && *p != '>' && *p != '/')
            ++p;
        return;
    }
    const char *end = std::strchr(p + 1, q);
    p = end ? end + 1 : p + std::strlen(p);
}

// Moves `p` only on a match, which is what lets ReadAttributes try several spellings in a row at
// the same position. The names include the '=', so a longer attribute name does not match.
bool Attr(const char *&p, const char *name) {
    const std::size_t n = std::strlen(name);
    if (strncasecmp(p, name, n) != 0)
        return false;
    p += n;
    return true;
}

// Attributes up to the end of the start tag; returns the position after '>' (and whether it was "/>").
const char *ReadAttributes(const char *p, std::uint16_t *tag, std::uint16_t *type, std::uint32_t *count, int *encoding,
                           bool *empty) {
    *empty = false;
    // Every pass either returns or moves forward, so damaged markup cannot hold the loop. Outputs
    // are written only for attributes that occur, so callers set the defaults first. A null output
    // is allowed, but its value is still parsed to get past it.
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        if (!*p)
            return p;
        if (*p == '>')
            return p + 1;
        if (p[0] == '/' && p[1] == '>') {
            *empty = true;
            return p + 2;
        }
        if (Attr(p, "cv:id=") || Attr(p, "id=")) {
            const std::uint32_t v = ReadNumberAttribute(p);
            if (tag)
                *tag = static_cast<std::uint16_t>(v);
        } else if (Attr(p, "cv:type=") || Attr(p, "type=")) {
            while (*p == '"' || *p == '\'')
                ++p;
            if (type)
                *type = ReadFieldType(p);
            while (*p && *p != '"' && *p != '\'' && *p != '>')
                ++p;
            while (*p == '"' || *p == '\'')
                ++p;
        } else if (Attr(p, "cv:count=") || Attr(p, "count=") || Attr(p, "cv:length=") || Attr(p, "length=")) {
            const std::uint32_t v = ReadNumberAttribute(p);
            if (count)
                *count = v;
        } else if (Attr(p, "cv:encoding=") || Attr(p, "encoding=")) {
            const int e = ReadEncodingAttribute(p);
            if (encoding)
                *encoding = e;
        } else {
            // An unknown attribute is stepped over together with its value, so a '>' inside a
            // quoted value is not mistaken for the end of the start tag.
            while (*p && *p != '=' && *p != '>' && *p != ' ')
                ++p;
            if (*p == '=') {
                ++p;
                SkipValue(p);
            } else if (*p == ' ') {
                ++p;
            }
        }
    }
}

// Accumulates an entry's values in the block's byte order.
struct Values {
    // The two are kept apart because the count is in values, not bytes: one rational adds eight
    // bytes and a count of 1.
    std::vector<std::uint8_t> bytes;
    std::uint32_t count = 0;
};

// Stores the low `width` bytes of `x`, at most eight, so negative numbers keep their two's
// complement form. For 0x0112 with width 2, big-endian order gives 01 12 and little-endian 12 01.
void Put(Values &v, std::uint64_t x, std::uint32_t width, bool be) {
    std::uint8_t b[8];
    for (std::uint32_t i = 0; i < width; ++i)
        b[be ? width - 1 - i : i] = static_cast<std::uint8_t>(x >> (8 * i));
    v.bytes.insert(v.bytes.end(), b, b + width);
}

// One call adds values of the entry's type, taken from text (mode 0) or raw bytes (modes 1 and 2).
const char *ParseFieldValues(const char *p, const char *end, Values &v, std::uint16_t tag, std::uint16_t type,
                             std::uint32_t byte_count, int mode, const FieldBlock &block) {
    // These tags are handled as plain bytes whatever type the XML names, so no terminating NUL is
    // added to them.
    if (tag == 18247 || (tag >= 40091 && tag <= 40095))
        type = 7;
    // An undefined field written as a list holds numbers: 48 directly before the closing rdf:li is
    // the single byte 48, not the characters '4' and '8'. The same digits outside a list item stay
    // text.
    if (type == 7 && mode == 0) {
        const char *q = p;
        while (q < end && std::isdigit(static_cast<unsigned char>(*q)))
            ++q;
        if (q > p && std::strncmp(q, "</rdf:li>", 9) == 0)
            type = 1;
    }
    const bool be = block.big_endian;
    // Moves `p` only when a number was found, so an item without one adds no value and the caller
    // goes on from the same place. It stops by the text's closing NUL and does not look at `end`.
    auto number = [&](std::int64_t &out) {
        char *stop = nullptr;
        out = std::strtoll(p, &stop, 10);
        if (stop == p)
            return false;
        p = stop;
        return true;
    };
    // Nothing is swapped here, so encoded numbers have to be in the block's byte order already.
    // Ascii and undefined go on to the default case, which deals with the length and the
    // terminator.
    if (mode != 0 && type != 2 && type != 7 && type != 22) {
        // Raw bytes of a numeric type are the values themselves.
        v.bytes.insert(v.bytes.end(), p, end);
        v.count += static_cast<std::uint32_t>((end - p) / UnitSize(type));
        return end;
    }
    std::int64_t a = 0, b = 0;
    switch (type) {
    case 1:
    case 6:
        if (number(a)) {
            Put(v, static_cast<std::uint64_t>(a), 1, be);
            ++v.count;
        }
        break;
    case 3:
    case 8:
        if (number(a)) {
            Put(v, static_cast<std::uint64_t>(a), 2, be);
            ++v.count;
        }
        break;
    case 4:
    case 9:
        if (number(a)) {
            Put(v, static_cast<std::uint64_t>(a), 4, be);
            ++v.count;
        }
        break;
    // The numerator and denominator are stored as two four-byte numbers but counted once: "72/1"
    // adds eight bytes and raises the count by 1.
    case 5:
    case 10:
        if (number(a)) {
            while (*p == ' ')
                ++p;
            if (*p == '/') {
                ++p;
                number(b);
            }
            Put(v, static_cast<std::uint64_t>(a), 4, be);
            Put(v, static_cast<std::uint64_t>(b), 4, be);
            ++v.count;
        }
        break;
    case 11:
    case 12: {
        char *stop = nullptr;
        const double d = std::strtod(p, &stop);
        if (stop == p)
            break;
        p = stop;
        if (type == 11) {
            const float f = static_cast<float>(d);
            std::uint32_t raw;
            std::memcpy(&raw, &f, 4);
            Put(v, raw, 4, be);
        } else {
            std::uint64_t raw;
            std::memcpy(&raw, &d, 8);
            Put(v, raw, 8, be);
        }
        ++v.count;
        break;
    }
    default: { // ascii, undefined and the text types
        std::string text;
        // A count of 0 means the length is unknown and the value runs to its natural end.
        // Otherwise every type but undefined includes the terminator in its count, so one byte
        // less is taken from the text and the NUL is appended below.
        const std::size_t want = byte_count == 0 ? 0 : (type == 7 ? byte_count : byte_count - 1);
        if (mode == 0) {
            const char *stop = nullptr;
            // Without a count only a '<' can end the value, so text lacking one is refused instead
            // of being read to the end of the string.
            if (byte_count == 0 && !std::strchr(p, '<'))
                throw TagIoError{kXmlMissingLt};
            text = DecodeEntities(p, byte_count == 0 ? static_cast<std::size_t>(-1) : want, &stop);
            p = stop;
        } else {
            const std::size_t n = byte_count == 0 ? static_cast<std::size_t>(end - p)
                                                  : std::min<std::size_t>(want, static_cast<std::size_t>(end - p));
            text.assign(p, n);
            p += n;
        }
        v.bytes.insert(v.bytes.end(), text.begin(), text.end());
        v.count += static_cast<std::uint32_t>(text.size());
        if (type != 7) {
            v.bytes.push_back(0);
            ++v.count;
        }
        break;
    }
    }
    return p;
}

} // namespace

// `count` limits the decoded bytes, not the characters read, so "&amp;" uses up one. `end`
// receives the place where reading stopped, from which the caller continues. A malformed reference
// is no error: its '&' is copied as it stands and the rest follows as ordinary text.
std::string DecodeEntities(const char *p, std::size_t count, const char **end) {
    std::string out;
    // Escaped text holds no '<': one always ends the value.
    while (*p && *p != '<' && out.size() < count) {
        // Each entity is decoded once and stepped over, so "&amp;lt;" becomes "&lt;" and not '<'.
        static const struct {
            const char *entity;
            char c;
        } kNamed[] = {{"&apos;", '\''}, {"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
        bool done = false;
        for (const auto &e : kNamed)
            if (std::strncmp(p, e.entity, std::strlen(e.entity)) == 0) {
                out += e.c;
                p += std::strlen(e.entity);
                done = true;
                break;
            }
        if (!done && p[0] == '&' && p[1] == '#') {
            const bool hex = p[2] == 'x';
            const char *q = p + (hex ? 3 : 2);
            const char *digits = q;
            unsigned v = 0;
            while (hex ? std::isxdigit(static_cast<unsigned char>(*q)) : std::isdigit(static_cast<unsigned char>(*q))) {
                v = (v * (hex ? 16 : 10) +
                     (std::isdigit(static_cast<unsigned char>(*q)) ? *q - '0' : std::tolower(*q) - 'a' + 10)) &
                    0xFFFF;
                ++q;
            }
            // A numeric reference needs a digit and the closing ';', and makes exactly one byte:
            // "&#65;" and "&#x41;" both give 'A'.
            if (q > digits && *q == ';') {
                out += static_cast<char>(v);
                p = q + 1;
                done = true;
            }
        }
        if (!done)
            out += *p++;
    }
    if (end)
        *end = p;
    return out;
}

// Must run before ReadFieldContent, which works with the type, count and encoding found here. The
// defaults are set first because ReadAttributes leaves missing attributes alone: an element with
// none of them is undefined data of unknown length in plain text. The name keeps its prefix.
const char *ReadFieldStart(const char *p, std::string &name, std::uint16_t &tag, std::uint16_t &type,
                           std::uint32_t &count, int &encoding) {
    tag = 0;
    type = 7;
    count = 0;
    encoding = 0;
    name.clear();
    p = SkipBlanksAndComments(p);
    if (*p == '<')
        ++p;
    while (*p && *p != ' ' && *p != '>' && *p != '\t' && *p != '\n' && *p != '/')
        name += *p++;
    bool empty;
    return ReadAttributes(p, &tag, &type, &count, &encoding, &empty);
}

// On entry entry.count is the count the XML declares; on return it is the number of values really
// read. Up to four bytes land in entry.value; anything longer is appended to `out`, with
// entry.value left zero. The result points behind the value, not necessarily behind the element's
// end tag.
const char *ReadFieldContent(const char *p, std::vector<std::uint8_t> &out, FieldEntry &entry, int encoding,
                             const FieldBlock &block) {
    const std::uint32_t saved = entry.count;
    entry.count = 0;
    Values v;
    p = SkipBlanksAndComments(p);
    const char *text_end = p + std::strlen(p);
    if (encoding == 0) {
        if (strncasecmp(p, "<rdf:Seq", 8) == 0 || strncasecmp(p, "<rdf:Bag", 8) == 0 ||
            strncasecmp(p, "<rdf:Alt", 8) == 0) {
            // Keeps the seven characters of the name as spelled, such as "rdf:Seq". The start is
            // matched without regard to case but the end tag is searched for exactly, so the
            // text's own spelling is needed; skipping four characters leaves the part after the
            // prefix.
            const std::string container(p + 1, 7);
            const char *gt = std::strchr(p, '>');
            p = gt ? gt + 1 : text_end;
            for (;;) {
                p = SkipBlanksAndComments(p);
                if (strncasecmp(p, "<rdf:li", 7) != 0)
                    break;
                std::uint32_t item_count = 0;
                int item_encoding = 0;
                bool empty;
                p = ReadAttributes(p + 7, nullptr, nullptr, &item_count, &item_encoding, &empty);
                if (empty)
                    continue;
                p = SkipBlanksAndComments(p);
                p = ParseFieldValues(p, text_end, v, entry.tag, entry.type, item_count, item_encoding ? 1 : 0, block);
                // Going to the item's end tag steps over whatever the value parser left unread, so
                // one odd item does not stop the ones after it.
                p = SkipToEndTag(p, "rdf", "li");
            }
            p = SkipToEndTag(p, "rdf", container.c_str() + 4);
        } else {
            p = ParseFieldValues(p, text_end, v, entry.tag, entry.type, saved, 0, block);
        }
    } else {
        const char *lt = std::strchr(p, '<');
        const std::string b64(p, lt ? lt : text_end);
        p = lt ? lt : text_end;
        // The count is the text's own word: buffers are sized by what the text can hold, never by the count
        // alone. Base64 gives at most three bytes for four characters.
        const std::size_t cap = std::max<std::size_t>(32768, b64.size() / 4 * 3 + 3);
        std::vector<std::uint8_t> raw(cap);
        std::uint32_t n = CvMarkup_FromBase64(b64.c_str(), raw.data(), static_cast<std::uint32_t>(cap));
        // The decoded bytes have no terminator, so one is counted in. Three decoded characters
        // give n = 4, from which ParseFieldValues takes 3 and appends the NUL. The clamp below
        // keeps the raised number within the buffer.
        if (entry.type == 2 || entry.type == 22)
            ++n;
        // Base64 works in groups of three bytes, so a length one or two above the declared count
        // is taken as filling of the last group. With a count of 4, a decoded 5 or 6 becomes 4.
        if (entry.type == 7 && saved && (n == saved + 1 || n == saved + 2))
            n = saved;
        n = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(cap));
        if (encoding == 2) {
            // Deflate makes at most 1032 bytes of one.
            const std::size_t out_cap = std::max<std::size_t>(
                std::min<std::size_t>(std::size_t(saved) * 2, std::size_t(n) * 1032 + 64), std::size_t(n) * 4);
            // With 100 compressed bytes and a declared count of 1000 the buffer is 2000 bytes;
            // with no count it is 400. A huge count is held to 100 * 1032 + 64 = 103264.
            std::vector<std::uint8_t> inflated(out_cap);
            const std::uint32_t m =
                CvMarkup_gunzip(raw.data(), n, inflated.data(), static_cast<std::uint32_t>(out_cap));
            // When nothing could be inflated no value is added, and the entry ends with a count of
            // 0.
            if (m) {
                const char *b = reinterpret_cast<const char *>(inflated.data());
                ParseFieldValues(b, b + m, v, entry.tag, entry.type, m, 2, block);
            }
        } else {
            const char *b = reinterpret_cast<const char *>(raw.data());
            ParseFieldValues(b, b + n, v, entry.tag, entry.type, n, 1, block);
        }
    }
    entry.count = v.count;
    // Cleared first so that a value shorter than four bytes is followed by zeros and not by what
    // the entry held before.
    std::memset(entry.value, 0, 4);
    if (v.bytes.size() <= 4) {
        std::copy(v.bytes.begin(), v.bytes.end(), entry.value);
    } else {
        out.insert(out.end(), v.bytes.begin(), v.bytes.end());
        // The padding byte keeps the next value at an even distance in `out`. It is not part of
        // entry.count, so readers of the entry do not see it.
        if ((block.flags & 0x10000) && v.bytes.size() % 2)
            out.push_back(0);
    }
    return p;
}

} // namespace cvtagio
