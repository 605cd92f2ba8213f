// Growing XML text buffers: reference-counted blocks with a header, formatted appends, splitting a
// document into its compartments, and reading a stream into a buffer.
#include "cvmarkup/memory.h"
#include "cvmarkup/scan.h"
#include "cvmarkup/xmltext.h"
#include "xml_splice.h"

#include "cvplatform/lasterror.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Buffer header, in front of the text: magic, tag, reference count, capacity.
constexpr std::size_t kHeader = 16;
// Bytes behind the text that are part of the block (room for a NUL past a full buffer).
constexpr std::size_t kSpare = 3;

// Callers hold the address of the text, but the allocation starts 16 bytes earlier; only this
// address may go to realloc or free.
unsigned char *HeaderOf(char *text) {
    return reinterpret_cast<unsigned char *>(text) - kHeader;
}

// The distance back from the text selects the field: 16 is the magic, 8 the reference count, 4 the
// capacity; the tag's bytes start at 12. Copying the bytes avoids any demand on alignment.
uint32_t Word(const char *text, std::size_t back) {
    uint32_t w;
    std::memcpy(&w, text - back, 4);
    return w;
}

void SetWord(char *text, std::size_t back, uint32_t w) {
    std::memcpy(text - back, &w, 4);
}

// Reads the 16 bytes in front of the pointer, so a non-null pointer must have readable memory
// there.
bool HasMagic(const char *text) {
    return text && Word(text, 16) == CV_XML_MAGIC;
}
uint32_t RefCount(const char *text) {
    return Word(text, 8);
}
uint32_t Capacity(const char *text) {
    return Word(text, 4);
}

// Takes all four bytes, zeros included; c_str() then ends at the first zero and gives a short tag
// back as it was.
std::string TagOf(const char *text) {
    return std::string(text - 12, 4);
}

// Fills exactly four bytes: "ab" is stored with two zeros behind it, a longer tag is cut, and a
// null tag becomes four zeros.
void CopyTag(unsigned char *dst, const char *tag) {
    std::size_t i = 0;
    for (; i < 4 && tag && tag[i]; ++i)
        dst[i] = static_cast<unsigned char>(tag[i]);
    for (; i < 4; ++i)
        dst[i] = 0;
}

// Measures on a copy of the arguments, because vsnprintf uses up the list it is given and the
// caller still has to format with it. The length leaves out the NUL and is negative on a
// formatting error.
int FormattedLength(const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int need = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    return need;
}

// Moves the document to a fresh buffer of new_capacity bytes holding its text so far; the old buffer
// loses the document's reference (another holder may keep it).
bool Regrow(CV_XML_STRUCT_T *doc, int64_t new_capacity) {
    // The document keeps its capacity in a signed 32-bit field, so a larger size is refused before
    // the casts below could change it.
    if (new_capacity > INT32_MAX)
        return false;
    char *fresh = CvMarkup_xml_alloc(static_cast<uint32_t>(new_capacity), doc->tag);
    if (!fresh)
        return false;
    if (doc->text) {
        std::memcpy(fresh, doc->text, doc->used);
        CvMarkup_xml_free(doc->text);
    }
    doc->text = fresh;
    doc->capacity = static_cast<int32_t>(new_capacity);
    return true;
}

// Measures first, then writes, so the text is never cut. A document with a file sends its output
// there and leaves text and used alone. An empty document needs no setup: its capacity of 0 makes
// the first append allocate.
uint32_t FormatInto(CV_XML_STRUCT_T *doc, bool exact, const char *format, va_list args) {
    if (!doc || !format)
        return 0;
    const int need = FormattedLength(format, args);
    if (need < 0)
        return 0;
    if (doc->file)
        return static_cast<uint32_t>(std::vfprintf(doc->file, format, args));
    const int64_t used = doc->used;
    // Equality also grows, to leave a byte for the NUL: 10 bytes used and 5 needed do not fit a
    // capacity of 15, but do fit 16.
    if (used + need >= doc->capacity) {
        // The slack grows with the text, which keeps copying rare over many small appends: 40000
        // used and 100 needed give 40100 + 10000 + 4096 = 54196.
        const int64_t grown = exact ? used + need + 1 : used + need + used / 4 + 4096;
        // Without memory the text has nowhere to go: the document stays as it was.
        if (!Regrow(doc, grown))
            return 0;
    }
    const int written = std::vsnprintf(doc->text + used, static_cast<std::size_t>(doc->capacity - used), format, args);
    if (written < 0)
        return 0;
    doc->used += static_cast<uint32_t>(written);
    return static_cast<uint32_t>(written);
}

} // namespace

// The new buffer holds one reference, the caller's. The block is zeroed, so the text starts as "",
// and the spare bytes keep a NUL behind even a full text. A capacity of 100 takes 119 bytes.
char *CvMarkup_xml_alloc(uint32_t capacity, const char *tag) {
    auto *block = static_cast<unsigned char *>(std::calloc(1, std::size_t{capacity} + kHeader + kSpare));
    if (!block)
        return nullptr;
    char *text = reinterpret_cast<char *>(block + kHeader);
    SetWord(text, 16, CV_XML_MAGIC);
    CopyTag(block + 4, tag);
    SetWord(text, 8, 1);
    SetWord(text, 4, capacity);
    return text;
}

// A null text is simply allocated. When null comes back for an existing buffer, that buffer is
// untouched and still the caller's. The tag is used only when a new block is made; resizing in
// place keeps the old one.
char *CvMarkup_xml_realloc(char *text, uint32_t capacity, const char *tag) {
    if (!text)
        return CvMarkup_xml_alloc(capacity, tag);
    if (!HasMagic(text))
        return nullptr;
    // Other holders still point at this block, so it must not move; the caller gets a copy and
    // gives up its own reference.
    if (RefCount(text) != 1) {
        char *fresh = CvMarkup_xml_alloc(capacity, tag);
        if (!fresh)
            return nullptr;
        // With a capacity of 0, capacity - 1 would wrap around; otherwise the copy leaves room for
        // a NUL.
        if (capacity > 0) {
            const std::size_t n = strnlen(text, std::min<std::size_t>(Capacity(text), capacity - 1));
            std::memcpy(fresh, text, n);
        }
        CvMarkup_xml_free(text);
        return fresh;
    }
    auto *block = static_cast<unsigned char *>(std::realloc(HeaderOf(text), std::size_t{capacity} + kHeader + kSpare));
    if (!block)
        return nullptr;
    text = reinterpret_cast<char *>(block + kHeader);
    // Magic, tag and count moved along with the block. The bytes gained are not zeroed, unlike
    // those of a new buffer.
    SetWord(text, 4, capacity);
    return text;
}

// Each successful call must be paired with one CvMarkup_xml_free. The count is read and written
// back without locking, so holders on several threads must arrange their own.
bool CvMarkup_xml_inc(char *text) {
    if (!HasMagic(text))
        return false;
    SetWord(text, 8, RefCount(text) + 1);
    return true;
}

// True means that one reference was dropped, not that the memory is gone: other holders can go on
// using the text. The caller's pointer is not cleared.
bool CvMarkup_xml_free(char *text) {
    if (!HasMagic(text))
        return false;
    const uint32_t count = RefCount(text) - 1;
    if (count == 0) {
        // Clear the magic so that a stale pointer to a freed buffer is less likely to pass as live.
        SetWord(text, 16, 0);
        std::free(HeaderOf(text));
    } else {
        SetWord(text, 8, count);
    }
    return true;
}

uint32_t CvMarkup_xml_sprintf(CV_XML_STRUCT_T *doc, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const uint32_t n = FormatInto(doc, false, format, args);
    va_end(args);
    return n;
}

// Grows to exactly the size needed, so each further append moves the text again;
// CvMarkup_xml_sprintf leaves slack and suits long series.
void CvMarkup_sprintf(CV_XML_STRUCT_T *doc, const char *format, ...) {
    va_list args;
    va_start(args, format);
    FormatInto(doc, true, format, args);
    va_end(args);
}

// The result is a counted buffer of its own, to be released with CvMarkup_xml_free. Its one extra
// zeroed byte ends the text.
void CvMarkup_SplitCompartments(CV_XML_STRUCT_T *doc, char **out, CV_KWLIST_STRUCT_T * /*list*/) {
    if (!doc || !out)
        return;
    *out = CvMarkup_xml_alloc(doc->used + 1, doc->tag);
    if (*out && doc->text)
        std::memcpy(*out, doc->text, doc->used);
}

// Works on plain blocks of the tagged allocator, not on counted XML buffers, so the two kinds must
// not be mixed. None of the parts may point into text, because the old block is released before
// they are copied.
void CvMarkup_AddToString(char *&text, int32_t &used, int32_t &capacity, const char *a, const char *b, const char *c) {
    const char *parts[] = {a, b, c};
    std::size_t lengths[3];
    int64_t total = 0;
    for (int i = 0; i < 3; ++i) {
        lengths[i] = parts[i] ? std::strlen(parts[i]) : 0;
        total += static_cast<int64_t>(lengths[i]);
    }
    if (used + total + 2 > capacity) {
        // More than doubles, so repeated additions seldom move the text: 100 bytes used plus 50
        // new in a capacity of 128 gives 432.
        const int64_t grown = (used + total) * 2 + 132;
        auto *fresh = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(grown), 1, "adds"));
        if (text && used > 0)
            std::memcpy(fresh, text, static_cast<std::size_t>(used));
        CvMarkupFree(text);
        text = fresh;
        capacity = static_cast<int32_t>(grown);
    }
    for (int i = 0; i < 3; ++i) {
        if (lengths[i])
            std::memcpy(text + used, parts[i], lengths[i]);
        used += static_cast<int32_t>(lengths[i]);
    }
    text[used] = '\0';
}

// Fills the buffer from its start, overwriting what it held. It may begin as the caller's own
// block with owned 0; once outgrown, that block is left alone and a new one takes its place with
// owned set to 1, which the caller must then free.
void CvMarkup_FileToBuf(FILE *stream, char *&buffer, uint32_t &capacity, int32_t &owned) {
    if (!stream)
        return;
    uint32_t index = 0;
    for (;;) {
        const int c = std::fgetc(stream);
        // Tested before the end of the stream is, so the terminator has room too. Even an empty
        // stream with no buffer yields an allocated "".
        if (index + 1 >= capacity) {
            // Grown in 64 bits: a stream that would pass the allocator's bound is refused whole (an
            // owned buffer is released, buffer null, capacity 0, the last error set), never wrapped.
            const uint64_t grown = uint64_t{capacity} + 4096;
            void *resized = grown > INT32_MAX ? nullptr
                            : owned && buffer ? CvMarkup_Realloc(buffer, static_cast<int32_t>(grown), 1, "ftob")
                                              : CvMarkup_CallocN(grown, 1, "ftob");
            if (!resized) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                if (owned)
                    CvMarkupFree(buffer);
                buffer = nullptr;
                capacity = 0;
                owned = 0;
                return;
            }
            if (owned && buffer) {
                buffer = static_cast<char *>(resized);
            } else {
                // A caller's buffer is never resized: it need not be a tagged block.
                auto *fresh = static_cast<char *>(resized);
                if (buffer && index > 0)
                    std::memcpy(fresh, buffer, index);
                buffer = fresh;
                owned = 1;
            }
            capacity = static_cast<uint32_t>(grown);
        }
        if (c == EOF) {
            buffer[index] = '\0';
            return;
        }
        buffer[index++] = static_cast<char>(c);
    }
}

// A nonzero position is used as it is; with 0 the insertion goes behind the tag in which the
// anchor is found. Returns the place of insertion, 0 when refused, and -1 when that tag or a
// quoted value in it is not closed.
int32_t CvMarkup_InsertString(char *&text, int32_t & /*unused*/, const char *insertion, const char *anchor,
                              int32_t position, int32_t cut) {
    if (!HasMagic(text))
        return 0;
    const std::size_t length = strnlen(text, Capacity(text));
    std::size_t point;
    if (position == 0) {
        if (!anchor)
            return 0;
        const int32_t at = CvMarkup_FindSubstring(text, const_cast<char *>(anchor));
        if (at < 0)
            return 0;
        std::size_t i = static_cast<std::size_t>(at);
        // A '>' inside a quoted value does not end the tag: for the anchor "<a" in "<a
        // b='x>y'><c/>" the point is 11, not 8. The anchor must begin outside a quoted value,
        // since the first quote met counts as an opening one.
        while (i < length && text[i] != '>') {
            if (text[i] == '"' || text[i] == '\'') {
                const char quote = text[i++];
                while (i < length && text[i] != quote)
                    ++i;
                if (i >= length)
                    return -1;
            }
            ++i;
        }
        if (i >= length)
            return -1;
        point = i + 1;
    } else {
        point = std::min<std::size_t>(static_cast<std::size_t>(std::max(position, 0)), length);
    }
    if (!cvmarkup::SpliceXmlText(text, point, static_cast<std::size_t>(std::max(cut, 0)),
                                 insertion ? std::string_view(insertion) : std::string_view()))
        return 0;
    return static_cast<int32_t>(point);
}

bool cvmarkup::SpliceXmlText(char *&text, std::size_t at, std::size_t cut, std::string_view insertion) {
    if (!HasMagic(text))
        return false;
    const std::size_t length = strnlen(text, Capacity(text));
    at = std::min(at, length);
    // Limits the cut to what is left, without computing at + cut, which could overflow: length 10,
    // at 8 and cut 5 resume at 10.
    const std::size_t resume = at + std::min(cut, length - at);
    // Only growth separates a shared buffer from its other holders; with enough room the edit is
    // made in place and all of them see it.
    if (length + insertion.size() + 1 >= Capacity(text)) {
        char *grown =
            CvMarkup_xml_realloc(text, static_cast<uint32_t>(length + insertion.size() + 256), TagOf(text).c_str());
        if (!grown)
            return false;
        text = grown;
    }
    // Built apart, since writing the insertion straight into the text could overwrite the tail
    // before it is moved. "abcdef" with at 2, cut 3 and insertion "XY" becomes "abXYf".
    std::string rebuilt;
    rebuilt.reserve(length - (resume - at) + insertion.size());
    rebuilt.append(text, at);
    rebuilt.append(insertion);
    rebuilt.append(text + resume, length - resume);
    std::memcpy(text, rebuilt.c_str(), rebuilt.size() + 1);
    return true;
}
