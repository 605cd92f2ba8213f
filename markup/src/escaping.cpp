// Escaping text for XML: the five entities and character references for control and non-ASCII
// characters, from UTF-8 or UTF-16, into new buffers or caller-sized ones.
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"

#include "cvplatform/utf.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Makes text fit for XML by two routes. The string route runs bytes through Escape, which swaps
// the five markup characters and control bytes for references and writes through a BoundedWriter;
// UTF-16 input is turned into UTF-8 first and then takes the same route. The byte route writes
// through an advancing cursor into a caller's buffer and treats a UTF-16 unit as two separate
// bytes. A third group only scans a text and reports whether it still needs escaping.
constexpr int32_t kFlagOther = 1;
// The two bits combine: a text with both '<' and '&' makes Escape return 3, plain text returns 0.
constexpr int32_t kFlagAmpersand = 2;

const char *EntityOf(unsigned char c) {
    switch (c) {
    case '"':
        return "&quot;";
    case '&':
        return "&amp;";
    case '\'':
        return "&apos;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        return nullptr;
    }
}

// Tab, line feed and carriage return are left out because XML allows them literally. Zero needs no
// case, since Escape stops there.
bool IsControl(unsigned char c) {
    return (c >= 0x01 && c <= 0x1F && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

// Writes pieces into a bounded buffer, always keeping one byte for the terminating NUL; a piece that
// does not fit is dropped whole.
class BoundedWriter {
public:
    BoundedWriter(char *out, std::size_t room) : out_(out), room_(room) {}
    bool Put(std::string_view piece) {
        // The extra 1 reserves the NUL. With room 8, "&quot;" brings used_ to 6, one more byte
        // brings it to 7, and anything further is refused.
        if (!out_ || used_ + piece.size() + 1 > room_)
            return false;
        std::memcpy(out_ + used_, piece.data(), piece.size());
        used_ += piece.size();
        return true;
    }
    // Put keeps used_ below room_, so the NUL fits unless the room is zero, in which case nothing
    // is written.
    void Terminate() {
        if (out_ && used_ < room_)
            out_[used_] = '\0';
    }
    std::size_t Used() const { return used_; }

private:
    char *out_;
    std::size_t room_;
    std::size_t used_ = 0;
};

// A null writer gives the flags alone. The flags describe the text up to its first NUL, even where
// the writer had no room for a piece.
int32_t Escape(std::string_view text, BoundedWriter *writer) {
    int32_t flags = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0)
            break;
        if (const char *entity = EntityOf(c)) {
            flags |= c == '&' ? kFlagAmpersand : kFlagOther;
            if (writer)
                writer->Put(entity);
        } else if (IsControl(c)) {
            flags |= kFlagOther;
            // Three padded digits make the reference six characters, such as "&#001;" or "&#127;",
            // so eight bytes also hold the NUL.
            char ref[8];
            std::snprintf(ref, sizeof ref, "&#%03u;", static_cast<unsigned>(c));
            if (writer)
                writer->Put(ref);
        } else if (writer) {
            writer->Put(std::string_view(&ch, 1));
        }
    }
    if (writer)
        writer->Terminate();
    return flags;
}

// A len of 0 means the whole NUL-terminated text. Otherwise strnlen stops at len, so a text of
// that length needs no terminator.
std::string_view Prefix(const char *text, uint32_t len) {
    if (!text)
        return {};
    return len == 0 ? std::string_view(text) : std::string_view(text, strnlen(text, len));
}

bool IsHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}
bool IsDec(char c) {
    return c >= '0' && c <= '9';
}

// One escaped byte: the five entities, the printable bytes as they are, anything else as a hexadecimal
// character reference.
std::string EscapedByte(uint8_t byte) {
    if (const char *entity = EntityOf(byte))
        return entity;
    // Stricter than Escape: tab and newline become references too, as "&#x09;" and "&#x0a;", and a
    // zero byte becomes "&#x00;" instead of ending the text.
    if ((byte >= 0x20 && byte <= 0x7E) || byte >= 0x80)
        return std::string(1, static_cast<char>(byte));
    char ref[8];
    std::snprintf(ref, sizeof ref, "&#x%02x;", static_cast<unsigned>(byte));
    return ref;
}

// Returns the bytes written, without the NUL that follows them.
int32_t PutEscapedByte(uint8_t byte, int32_t room, char *&cursor) {
    const std::string piece = EscapedByte(byte);
    // A piece that does not fit with its NUL leaves both buffer and cursor as they were.
    if (!cursor || room < 0 || piece.size() + 1 > static_cast<std::size_t>(room))
        return 0;
    // The NUL is copied along but the cursor stops on it, so the output is terminated after each
    // piece and the next piece overwrites that NUL.
    std::memcpy(cursor, piece.c_str(), piece.size() + 1);
    cursor += piece.size();
    return static_cast<int32_t>(piece.size());
}

// The low byte goes first, the order in which DecodeUnits joins them again. 'A' (0x0041) becomes
// "A&#x00;", seven bytes.
int32_t PutEscapedUnit(uint16_t unit, int32_t room, char *&cursor) {
    const int32_t low = PutEscapedByte(static_cast<uint8_t>(unit & 0xFF), room, cursor);
    return low + PutEscapedByte(static_cast<uint8_t>(unit >> 8), room - low, cursor);
}

void EscapeUnits(char *out, int32_t room, std::u16string_view units) {
    if (!out || room <= 0)
        return;
    out[0] = '\0';
    char *cursor = out;
    for (const char16_t u : units)
        room -= PutEscapedUnit(static_cast<uint16_t>(u), room, cursor);
}

} // namespace

// Returns the flags from Escape. If *out is null, a new block is stored there and passes to the
// caller.
int32_t CvMarkup_DoEscaping(int32_t /*mode*/, char **out, const char *text, int32_t /*unused*/, uint32_t len,
                            int32_t measure_only, const char *tag) {
    const std::string_view source = Prefix(text, len);
    if (measure_only || !out)
        return Escape(source, nullptr);
    // For a caller's buffer, len limits the input and is also the output room, so len 0 writes
    // nothing to it.
    std::size_t room = len;
    if (!*out) {
        // The longest entity is six bytes, so eight per byte always suffices. A text whose room the
        // allocator refuses fails whole: *out stays null and the last error is set.
        if (source.size() > (SIZE_MAX - 2) / 8)
            return 0;
        room = source.size() * 8 + 2;
        *out = static_cast<char *>(CvMarkup_CallocN(room, 1, tag));
        if (!*out)
            return 0;
    }
    BoundedWriter writer(*out, room);
    return Escape(source, &writer);
}

void CvMarkup_EscapeXMLStringA(char **out, const char *text, int32_t unused, uint32_t len, const char *tag) {
    CvMarkup_DoEscaping(0, out, text, unused, len, 0, tag);
}

void CvMarkup_EscapeXMLStringEA(char **out, const char *text, int32_t unused, uint32_t len, const char *tag) {
    CvMarkup_DoEscaping(1, out, text, unused, len, 0, tag);
}

void CvMarkup_EscapeXMLStringW(char **out, const char16_t *text, int32_t unused, uint32_t len, const char *tag) {
    if (!out)
        return;
    std::size_t units = text ? cvplat::U16Length(text) : 0;
    // Here len counts UTF-16 units, not bytes, and 0 means the whole text.
    if (len != 0 && len < units)
        units = len;
    const std::string utf8 = cvplat::Utf16ToUtf8(std::u16string_view(text ? text : u"", units));
    // A caller's buffer holds len bytes; a new block is sized from the whole UTF-8 text.
    CvMarkup_DoEscaping(0, out, utf8.c_str(), unused, *out ? len : 0, 0, tag);
}

// Returns 0 if nothing needs escaping, 2 for a bare markup character or an '&' that starts no
// reference ("a&b"), and 1 for a reference that breaks off or lacks its ';' ("&#12"). The first
// finding ends the scan.
int32_t CvMarkup_NeedsEscapingA(const char *text) {
    if (!text)
        return 0;
    static constexpr std::string_view kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    const std::string_view s(text);
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '<' || c == '>' || c == '"' || c == '\'')
            return 2;
        if (c != '&') {
            ++i;
            continue;
        }
        if (i + 1 == s.size())
            return 1;
        const std::string_view rest = s.substr(i);
        bool known = false;
        for (const std::string_view e : kEntities) {
            if (rest.starts_with(e)) {
                i += e.size();
                known = true;
                break;
            }
        }
        if (known)
            continue;
        // Must be tested before "&#", which matches hexadecimal references as well and would stop
        // at the 'x'.
        if (rest.starts_with("&#x")) {
            std::size_t j = 3;
            while (j < rest.size() && IsHex(rest[j]))
                ++j;
            if (j == 3 || j == rest.size() || rest[j] != ';')
                return 1;
            i += j + 1;
        } else if (rest.starts_with("&#")) {
            std::size_t j = 2;
            while (j < rest.size() && IsDec(rest[j]))
                ++j;
            // No digits at all: "&#;" gives 2, while the hexadecimal "&#x;" gives 1 above.
            if (j < rest.size() && rest[j] == ';' && j == 2)
                return 2;
            if (j == rest.size() || rest[j] != ';')
                return 1;
            i += j + 1;
        } else {
            return 2;
        }
    }
    return 0;
}

int32_t CvMarkup_NeedsEscapingW(const char16_t *text) {
    if (!text)
        return 0;
    const std::string utf8 = cvplat::Utf16ToUtf8(std::u16string_view(text, cvplat::U16Length(text)));
    return CvMarkup_NeedsEscapingA(utf8.c_str());
}

// Moves *cursor past what was written. The count is not returned, so the caller works out the
// remaining room from the cursor.
void CvMarkup_EscapeXmlCharA(uint8_t byte, int32_t room, char **cursor) {
    if (cursor)
        PutEscapedByte(byte, room, *cursor);
}

void CvMarkup_EscapeXmlCharL(uint16_t unit, int32_t room, char **cursor) {
    if (cursor)
        PutEscapedUnit(unit, room, *cursor);
}

void CvMarkup_EscapeXmlStringLW(char *out, int32_t room, const char16_t *text, int32_t /*unused*/) {
    // The terminating unit goes along, so the reader gets it back as part of the value.
    const std::size_t n = text ? cvplat::U16Length(text) : 0;
    // The extra unit is the text's own zero, written as "&#x00;&#x00;"; DecodeUnits stops at it.
    EscapeUnits(out, room, std::u16string_view(text ? text : u"", text ? n + 1 : 0));
}

void CvMarkup_EscapeXmlStringLA(char *out, int32_t room, const char *text, int32_t /*unused*/) {
    EscapeUnits(out, room, cvplat::Utf8ToUtf16(text ? text : ""));
}
