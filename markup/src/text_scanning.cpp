// Scanning XML text in place: finding substrings and the next unquoted character or white space.
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/scan.h"
#include "cvmarkup/uris.h"
#include "xml_splice.h"

#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool IsSpace(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}
// A slash does not count here, so a search using this test passes over the self-closing form
// "<name/>" but accepts "<name />", where the space ends the name.
bool EndsName(char c) {
    return c == '>' || IsSpace(c);
}
bool EndsNameOrSlash(char c) {
    return EndsName(c) || c == '/';
}

// Building a string_view from a null pointer is undefined, so null becomes an empty view here and
// callers can treat an absent argument as an empty text.
std::string_view View(const char *text) {
    return text ? std::string_view(text) : std::string_view();
}

// Position of the first opener + name at or after from whose next character passes ends_name.
template <typename Test>
std::size_t FindTag(std::string_view text, std::size_t from, std::string_view opener, std::string_view name,
                    Test ends_name) {
    std::string needle(opener);
    needle += name;
    // A hit inside a longer name is rejected and the search resumes one byte later: looking for
    // "<tiff:Make" in "<tiff:Maker><tiff:Make>" skips the first tag because 'r' follows the
    // needle.
    for (std::size_t at = text.find(needle, from); at != npos; at = text.find(needle, at + 1)) {
        const std::size_t after = at + needle.size();
        // A needle that runs up to the very end of the text has no next character to test, so a
        // truncated tag is not reported as found.
        if (after < text.size() && ends_name(text[after]))
            return at;
    }
    return npos;
}

// The '>' that ends the tag starting at `at`, skipping quoted attribute values; npos when the text ends.
std::size_t EndOfTag(std::string_view text, std::size_t at) {
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '>')
            return i;
        if (c == '"' || c == '\'') {
            // This leaves i on the matching quote, and the loop's increment steps over it.
            // Searching for the same quote character lets the other kind, and any '>', stand
            // inside the value, as in "it's > 5".
            i = text.find(c, i + 1);
            if (i == npos)
                return npos;
        }
    }
    return npos;
}

// The allocation is zero-filled and one byte longer than the text, which supplies the closing NUL.
// The block belongs to the caller and must go back through CvMarkup_Free or CvMarkup_FreeC,
// because the pointer lies behind a header and is not what the heap handed out.
char *TaggedCopy(std::string_view text, const char *tag) {
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(text.size() + 1), 1, tag));
    std::memcpy(copy, text.data(), text.size());
    return copy;
}

// "<![" opens a CDATA section when "CDATA[" follows, whitespace allowed in between. Returns the position
// of the section's content, or npos.
std::size_t CdataContent(std::string_view text, std::size_t at) {
    // The caller must already have matched "<![" at this position; that keeps i within the text,
    // which substr below needs in order not to throw.
    std::size_t i = at + 3;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    return text.substr(i).starts_with("CDATA[") ? i + 6 : npos;
}

// The local part of a qualified element name.
std::string_view LocalName(std::string_view qname) {
    const std::size_t colon = qname.rfind(':');
    return colon == npos ? qname : qname.substr(colon + 1);
}

// Start tag of the first element named name: with any_prefix, name is a local name under any prefix (or
// none). Returns its '<' and the element's qualified name.
std::size_t FindElement(std::string_view text, std::string_view name, bool any_prefix, std::string_view *qname) {
    for (std::size_t at = text.find('<'); at != npos; at = text.find('<', at + 1)) {
        std::size_t end = at + 1;
        // Stopping at '<' as well keeps a stray '<' in the text from swallowing the tag behind it:
        // the outer search then continues with that next '<'.
        while (end < text.size() && !EndsName(text[end]) && text[end] != '/' && text[end] != '<')
            ++end;
        // A slash or '<' as the stopping character rejects the candidate. That drops closing tags,
        // where the scan stops at once, and "<a/>", so a hit is a start tag whose name is followed
        // by '>' or white space.
        if (end >= text.size() || !EndsName(text[end]))
            continue;
        const std::string_view found = text.substr(at + 1, end - at - 1);
        // With any_prefix, "Make" matches both "<tiff:Make>" and "<Make>"; without it, name has to
        // equal the whole qualified name. The result is a view into text, so it must be used
        // before the text is changed.
        if (found == name || (any_prefix && !found.empty() && found[0] != '/' && LocalName(found) == name)) {
            *qname = found;
            return at;
        }
    }
    return npos;
}

// Writes the printable strings found in raw bytes, separated by ", ". Returns whether any was written.
bool ReadableStrings(const uint8_t *data, uint32_t n, std::string &out) {
    const auto printable = [](unsigned c) { return c >= 0x20 && c <= 0x7E; };
    const auto printable_unit = [](unsigned u) { return (u >= 32 && u <= 192) || u == '\t' || u == '\r' || u == '\n'; };
    // ExtractComment places these strings inside an XML comment, where a raw "-->" from the data
    // would close the comment early. Replacing one character of each delimiter breaks it up: "-->"
    // becomes "--&gt;".
    const auto guard_comment = [](std::string s) {
        for (std::size_t at = s.find("<!--"); at != npos; at = s.find("<!--", at + 1))
            s.replace(at, 1, "&lt;");
        for (std::size_t at = s.find("-->"); at != npos; at = s.find("-->", at + 1))
            s.replace(at + 2, 1, "&gt;");
        return s;
    };
    bool any = false;
    const auto emit = [&](const std::string &s) {
        if (any)
            out += ", ";
        out += guard_comment(s);
        any = true;
    };
    uint32_t i = 0;
    while (i < n) {
        uint32_t run = i;
        while (run < n && printable(data[run]))
            ++run;
        const uint32_t length = run - i;
        // One printable byte followed by an unprintable one may be the start of little-endian
        // 16-bit text. The bytes 41 00 give a run of length 1 and the unit 0x0041, so the wide
        // scan below starts at i.
        if (length == 1 && run < n && printable_unit(data[i] | (unsigned{data[run]} << 8))) {
            std::u16string wide;
            uint32_t j = i;
            for (; j + 1 < n; j += 2) {
                const unsigned unit = data[j] | (unsigned{data[j + 1]} << 8);
                if (!printable_unit(unit))
                    break;
                wide.push_back(static_cast<char16_t>(unit));
            }
            // Shorter wide runs are dropped as chance matches, but their bytes are still consumed.
            // The bytes 41 00 42 00 43 00 44 00 give four units and come out as UNICODE[ABCD].
            if (wide.size() >= 4)
                emit("UNICODE[" + cvplat::Utf16ToUtf8(wide) + "]");
            i = std::max(j, i + 1);
            continue;
        }
        // A single-byte string must end with a NUL, or with the data.
        if (length >= 4 && (run == n || data[run] == 0))
            emit(std::string(reinterpret_cast<const char *>(data + i), length));
        // After a run, i stops on the byte that ended it, and the next round examines that byte as
        // a possible start. When no printable byte was there at all, run equals i and a step of
        // one is needed to keep the loop moving.
        i = run == i ? i + 1 : run;
    }
    return any;
}

// Start tag of the system's EXIF description, behind which a missing parameter element goes.
std::string ExifDescriptionTag() {
    char uri[256] = {};
    CvMarkup_MakeUri(CV_CORE_PREFIX, "exif", 1, 1, uri, sizeof uri, 0);
    return std::string("<rdf:Description rdf:about=\"\" xmlns:exif=\"") + uri + "\">";
}

} // namespace

// Plain byte search that ignores quotes and comments. An empty needle is found at 0; a null
// argument gives the same -1 as a miss.
int32_t CvMarkup_FindSubstring(char *text, char *needle) {
    if (!text || !needle)
        return -1;
    const std::size_t at = View(text).find(View(needle));
    return at == npos ? -1 : static_cast<int32_t>(at);
}

// The mode decides what a quote means. In mode 1 either kind of quote ends the search with -1; in
// mode 2 only the double quote does and an apostrophe is ordinary text; in other modes a quoted
// span is jumped over. With mode 0 and target ">", the text a="x>y"> gives 7, not 4.
int32_t CvMarkup_FindNextUnquoted(char *text, int32_t start, char *target, int32_t mode) {
    if (!text || !target || start < 0)
        return -1;
    const std::string_view s(text);
    const std::string_view t(target);
    std::size_t i = static_cast<std::size_t>(start);
    while (i < s.size()) {
        const std::string_view rest = s.substr(i);
        // Testing the target before quotes and comments allows a quote character to be the target
        // itself. It also means that a target of "<" is reported where a comment opens, before the
        // comment skip gets a chance.
        if (rest.starts_with(t))
            return static_cast<int32_t>(i);
        if (mode == 1 && rest.starts_with("<!--")) {
            const std::size_t close = s.find("-->", i + 4);
            if (close == npos)
                return -1;
            i = close + 3;
            continue;
        }
        const char c = s[i];
        if ((c == '\'' && mode != 2) || c == '"') {
            if (mode == 1 || mode == 2)
                return -1;
            i = s.find(c, i + 1);
            if (i == npos)
                return -1;
        }
        ++i;
    }
    return -1;
}

// A miss is reported as the text length and not as -1, so the result can be used directly as the
// length of the first token; an unclosed quote gives the length too. For a="b c" d the answer is
// 7, since the space at 4 is quoted.
int32_t CvMarkup_FindUnquotedWhitespace(char *text, int32_t stop_at_gt) {
    if (!text)
        return -1;
    const std::string_view s(text);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (IsSpace(c) || (stop_at_gt && c == '>'))
            return static_cast<int32_t>(i);
        if (c == '"' || c == '\'') {
            i = s.find(c, i + 1);
            if (i == npos)
                break;
        }
    }
    return static_cast<int32_t>(s.size());
}

// Returns the index of the '>' that closes the element starting at text[0]. Start tags raise
// depth, while closing tags and "/>" lower it. In "<a><b/></a>" depth runs 1, 2, 1, 0 and the
// result is 10.
int32_t CvMarkup_FindXmlEnd(char *text) {
    if (!text || text[0] != '<')
        return -1;
    const std::string_view s(text);
    int depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::string_view rest = s.substr(i);
        const char c = s[i];
        if (rest.starts_with("</")) {
            --depth;
            ++i;
        } else if (rest.starts_with("<!--")) {
            const std::size_t close = s.find("-->", i + 4);
            if (close == npos)
                return -1;
            // Only 2 is added because the for loop's own increment takes the last step past the
            // '>'.
            i = close + 2;
        } else if (c == '<') {
            ++depth;
        } else if (c == '>') {
            if (i > 0 && s[i - 1] == '/') {
                // The '<' of a self-closing tag has already raised depth, so a value of 1 before
                // the decrement means that this tag is the outermost element: "<a/>" returns 3.
                if (depth-- == 1)
                    return static_cast<int32_t>(i);
            } else if (depth == 0) {
                return static_cast<int32_t>(i);
            }
        } else if (c == '"' || c == '\'') {
            i = s.find(c, i + 1);
            if (i == npos)
                return -1;
        }
    }
    return -1;
}

// Reads the value that ends at the next closing tag. Returns 1 with a decoded block in out, 0 when
// the next '<' is not a closing tag or the search fails, and -1 when no '>' precedes it; out is
// null in the last two cases.
int32_t CvMarkup_GetContents(char *text, int32_t start, char *&out) {
    out = nullptr;
    char lt[] = "<";
    const int32_t at = CvMarkup_FindNextUnquoted(text, start, lt, 1);
    // A null text or negative start has already come back from the search as -1, so text is not
    // touched before this check.
    if (at < 0 || text[at + 1] != '/')
        return 0;
    // The value starts behind the nearest '>' to the left, which may lie before start. For
    // "<a>x</a>" with start 3, at is 4, gt becomes 2 and the value is "x".
    int32_t gt = at - 1;
    while (gt >= 1 && text[gt] != '>')
        --gt;
    if (gt < 1)
        return -1;
    const std::string_view raw(text + gt + 1, static_cast<std::size_t>(at - gt - 1));
    char *decoded = nullptr;
    // The view ends in the middle of the text with no NUL behind it, so the value is copied to get
    // a terminated string for the decoder.
    const std::string copy(raw);
    CvMarkup_DeEscapeTextA(0, &decoded, copy.c_str(), 0, "gcon");
    out = decoded;
    return 1;
}

namespace {

// The two content scans stop at the text's NUL instead of measuring it first: they run once per value
// of a whole document, and measuring the rest of the document each time made reading quadratic.
std::size_t PastClose(const char *text, std::size_t from, const char *close) {
    const char *p = std::strstr(text + from, close);
    // With no closing mark the construct is taken to run to the end of the text, so the result is
    // the index of the NUL and the callers' loops stop there.
    return p ? static_cast<std::size_t>(p - text) + std::strlen(close) : from + std::strlen(text + from);
}

std::size_t CdataContentAt(const char *text, std::size_t at) {
    std::size_t i = at + 3;
    while (text[i] != '\0' && IsSpace(text[i]))
        ++i;
    return std::strncmp(text + i, "CDATA[", 6) == 0 ? i + 6 : npos;
}

bool StartsAt(const char *text, std::size_t i, const char *s) {
    // strncmp stops at the first difference, and the text's NUL is one, so this can be asked near
    // the end of the text without reading past it.
    return std::strncmp(text + i, s, std::strlen(s)) == 0;
}

} // namespace

// Counts raw bytes up to the next real tag, including comments and CDATA marks, so the result is
// an upper bound for what CvMarkup_ConstructContent writes from the same start; a room of this
// size plus 1 is enough. "ab<!--x-->c</t>" measures 11 although its content "abc" takes 3.
int32_t CvMarkup_MeasureStringSize(char *text, int32_t start) {
    if (!text || start < 0)
        return 0;
    std::size_t i = static_cast<std::size_t>(start);
    while (text[i] != '\0') {
        if (text[i] != '<') {
            ++i;
        } else if (StartsAt(text, i, "<!--")) {
            i = PastClose(text, i + 4, "-->");
        } else if (StartsAt(text, i, "<![")) {
            const std::size_t content = CdataContentAt(text, i);
            // A "<![" that does not open CDATA is reported as a failure and not as the end of the
            // value, unlike in CvMarkup_ConstructContent, which stops there like at any other tag.
            if (content == npos)
                return CV_MEASURE_FAILED;
            i = PastClose(text, content, "]]>");
        } else {
            break;
        }
    }
    const std::size_t measured = i - static_cast<std::size_t>(start);
    return measured > INT32_MAX ? CV_MEASURE_FAILED : static_cast<int32_t>(measured);
}

// Copies the value without comments and CDATA marks; entities stay encoded. The result is the
// index where reading stopped: positive at a closing tag or at the end of the text, negated at any
// other tag, such as a child element. On CV_MEASURE_FAILED out has no closing NUL and must not be
// read as a string.
int32_t CvMarkup_ConstructContent(char *text, int32_t start, char *out, int32_t room) {
    if (!text || !out || start < 0 || room <= 0)
        return 0;
    std::size_t i = static_cast<std::size_t>(start);
    // w stays below room throughout: room is at least 1, and fits demands strictly more space than
    // is written. So the subtraction in fits cannot wrap and the final NUL has a place.
    std::size_t w = 0;
    // Bytes out can still take before its NUL.
    const auto fits = [&](std::size_t n) { return n < static_cast<std::size_t>(room) - w; };
    while (text[i] != '\0') {
        if (text[i] != '<') {
            if (!fits(1))
                return CV_MEASURE_FAILED;
            out[w++] = text[i++];
        } else if (StartsAt(text, i, "<!--")) {
            i = PastClose(text, i + 4, "-->");
        } else if (const std::size_t content = StartsAt(text, i, "<![") ? CdataContentAt(text, i) : npos;
                   content != npos) {
            const char *close = std::strstr(text + content, "]]>");
            const std::size_t end =
                close ? static_cast<std::size_t>(close - text) : content + std::strlen(text + content);
            if (!fits(end - content))
                return CV_MEASURE_FAILED;
            // CDATA content is copied as one block, so a '<' inside it is data and does not end
            // the value.
            std::memcpy(out + w, text + content, end - content);
            w += end - content;
            i = close ? end + 3 : end;
        } else {
            out[w] = '\0';
            return StartsAt(text, i, "</") ? static_cast<int32_t>(i) : -static_cast<int32_t>(i);
        }
    }
    out[w] = '\0';
    return static_cast<int32_t>(i);
}

// Returns 1 on success and 0 when the element or one of its tags is missing. Mode 1 hands out the
// raw inner text, mode 2 collects list items, and other values only confirm that the element is
// there. The first matching closing tag ends the element, so nested elements of the same name are
// not balanced.
int32_t CvMarkup_GetElementContents(char *text, char *name, char **out, CV_KWLIST_STRUCT_T *items, int32_t mode,
                                    int32_t max_items, int32_t /*unused*/, char *tag) {
    if (!text || !name)
        return 0;
    const std::string_view s(text);
    const std::size_t open = FindTag(s, 0, "<", name, EndsNameOrSlash);
    if (open == npos)
        return 0;
    const std::size_t gt = EndOfTag(s, open);
    if (gt == npos)
        return 0;
    const std::size_t close = FindTag(s, gt + 1, "</", name, EndsNameOrSlash);
    if (close == npos)
        return 0;
    if (mode == 1) {
        // An empty element still returns 1 but sets out to null, so callers must test the pointer
        // as well as the result.
        if (out)
            *out = close > gt + 1 ? TaggedCopy(s.substr(gt + 1, close - gt - 1), tag) : nullptr;
        return 1;
    }
    if (mode == 2) {
        std::size_t from = open;
        for (int32_t taken = 0; taken < max_items; ++taken) {
            const std::size_t item = s.find("<rdf:li", from);
            if (item == npos)
                return 1;
            const std::size_t item_gt = EndOfTag(s, item);
            if (item_gt == npos)
                return 0;
            const std::size_t item_end = s.find("</rdf:li", item_gt + 1);
            if (item_end == npos)
                return 0;
            // Without a list nothing is allocated and the items are only walked. With one, the
            // copy's address travels as an integer and no other reference is kept here, so
            // releasing the copies falls to whoever owns the list.
            if (items) {
                char *copy = TaggedCopy(s.substr(item_gt + 1, item_end - item_gt - 1), tag);
                CvMarkup_ModifyKwList(items, reinterpret_cast<uintptr_t>(copy), 0, CV_KW_APPEND, tag);
            }
            // Resuming on the closing tag is enough to move on: "</rdf:li" has a slash after '<'
            // and so does not match the "<rdf:li" searched for next.
            from = item_end;
        }
    }
    return 1;
}

// Copies the raw value, entities included, into the caller's buffer. Returns 0 on success, 2 when
// the element is absent or an argument is null, -1 when its start tag has no end, 1 when no
// closing tag follows, and -2 when the value does not fit.
int32_t CvMarkup_GetParam(char *text, char *name, char *out, int32_t size) {
    if (!text || !name)
        return 2;
    const std::string_view s(text);
    const std::size_t open = FindTag(s, 0, "<", name, EndsName);
    if (open == npos)
        return 2;
    const std::size_t gt = EndOfTag(s, open);
    if (gt == npos)
        return -1;
    const std::size_t close = s.find("</" + std::string(name), gt + 1);
    if (close == npos)
        return 1;
    const std::size_t length = close - gt - 1;
    // The sign is tested before the cast, since a negative size would turn into a huge one.
    // Equality fails too because the NUL needs a byte: a value of 9 bytes needs a size of 10.
    if (!out || size < 0 || length >= static_cast<std::size_t>(size))
        return -2;
    s.copy(out, length, gt + 1);
    out[length] = '\0';
    return 0;
}

// Sets an element's value, inserting the element when it is absent. The text may be replaced by a
// longer block, which is why it is taken by reference; other pointers into it must be renewed
// afterwards. Value and attributes go in as they stand, so they must already be escaped. Returns 3
// when the start tag or the closing tag is incomplete.
int32_t CvMarkup_FixParam(char *&text, char *name, char *attributes, char *value, char *anchor) {
    if (!text || !name)
        return 0;
    const std::string_view s(text);
    const std::string_view v = View(value);
    const std::string_view attrs = View(attributes);
    std::string start_tag = "<" + std::string(name);
    if (!attrs.empty())
        start_tag += " " + std::string(attrs);
    start_tag += ">";
    const std::size_t open = FindTag(s, 0, "<", name, EndsName);
    if (open == npos) {
        const std::string element = start_tag + std::string(v) + "</" + name + ">";
        std::string default_anchor;
        if (!anchor)
            default_anchor = ExifDescriptionTag();
        int32_t unused = 0;
        CvMarkup_InsertString(text, unused, element.c_str(), anchor ? anchor : default_anchor.c_str(), 0, 0);
        return 0;
    }
    const std::size_t q = EndOfTag(s, open);
    if (q == npos)
        return 3;
    const std::size_t end = s.find("</" + std::string(name), q + 1);
    if (end == npos)
        return 3;
    const std::size_t old_length = end - q - 1;
    // A longer value rewrites everything from the '<' up to the closing tag, which itself stays.
    // Attributes are written only here and on insertion; the in-place branch keeps the old start
    // tag's own.
    if (old_length < v.size()) {
        cvmarkup::SpliceXmlText(text, open, end - open, start_tag + std::string(v));
    } else {
        // Same size or shrinking: keep every later byte where it is, so a packet embedded in a file
        // keeps its size. The old start tag is padded with spaces up to the moved '>'.
        const std::size_t value_at = end - v.size();
        // In "<a>hello</a>" with the value "hi", q is 2, end is 8 and value_at is 6: bytes 2 to 5
        // become spaces, byte 5 then gets the '>', and the result "<a   >hi</a>" has the old
        // length. With equal sizes only the '>' is blanked and put back.
        std::memset(text + q, ' ', value_at - q);
        text[value_at - 1] = '>';
        v.copy(text + value_at, v.size());
    }
    return 0;
}

// Removes the first matching element in place, so the text only shrinks and its block stays.
// Returns 0 when removed, 2 when the element is not found, 1 when its closing tag is missing, and
// 3 when that tag has no '>'.
int32_t CvMarkup_Excise(char *text, char *name, int32_t any_prefix) {
    if (!text || !name)
        return 2;
    const std::string_view s(text);
    std::string_view qname;
    const std::size_t open = FindElement(s, name, any_prefix != 0, &qname);
    if (open == npos)
        return 2;
    // The search uses the qualified name that was found, not the caller's: asked for "Make" under
    // any prefix, it has to look for "</tiff:Make" if that is how the element was opened.
    const std::size_t close = FindTag(s, open, "</", qname, EndsName);
    if (close == npos)
        return 1;
    const std::size_t gt = s.find('>', close);
    if (gt == npos)
        return 3;
    // White space behind the element goes with it, so no blank line is left in its place.
    std::size_t resume = gt + 1;
    while (resume < s.size() && IsSpace(s[resume]))
        ++resume;
    // The extra byte moves the closing NUL along. The ranges overlap, hence memmove; s and qname
    // describe the old text from here on.
    std::memmove(text + open, text + resume, s.size() - resume + 1);
    return 0;
}

// Places the entry ahead of the first "</rdf:Seq" after the element's start tag, so entries keep
// the order in which they were added. The text may be reallocated. Returns 1 when the element or
// the end of a sequence is not found.
int32_t CvMarkup_AddHistoryEntry(char *&text, char *element, int32_t /*unused*/, char *entry) {
    if (!text || !element)
        return 1;
    const std::string_view s(text);
    const std::size_t open = FindTag(s, 0, "<", element, EndsName);
    if (open == npos)
        return 1;
    const std::size_t seq_end = s.find("</rdf:Seq", open);
    if (seq_end == npos)
        return 1;
    // The entry is inserted as it is: it carries outside text, so it is never used as a format.
    cvmarkup::SpliceXmlText(text, seq_end - 1, 0, View(entry));
    return 0;
}

// Appends a comment listing the strings found in data. If there were none, cursor has still moved
// past the empty comment, but the returned position lies before it, so a caller continuing from
// the result overwrites it.
char *CvMarkup_ExtractComment(const uint8_t *data, char *&cursor, char *&buffer, uint32_t &capacity, uint32_t n) {
    if (!buffer || !cursor)
        return cursor;
    std::string comment = "<!-- ";
    const bool any = data && ReadableStrings(data, n, comment);
    comment += " -->\n\t\t";
    // Kept as an offset because growing the buffer can move it, which would leave cursor pointing
    // into the old block.
    const auto used = static_cast<std::size_t>(cursor - buffer);
    // Computed in 64 bits: with n at 0x10000000 the product is already 2^32 and would wrap to 0 in
    // 32 bits.
    const uint64_t wanted = uint64_t{n} * 16;
    if (used + wanted >= capacity || used + comment.size() + 1 > capacity) {
        // The step covers at least the comment and its NUL, so one growth is enough. With n = 100,
        // wanted is 1600; at 3000 used of 4096 the sum 4600 is too much, and a short comment makes
        // the buffer grow by 2048 to 6144.
        const uint64_t step = std::max<uint64_t>({2048, wanted | 2, comment.size() + 1});
        char *grown = CvMarkup_xml_realloc(buffer, static_cast<uint32_t>(capacity + step), "xcom");
        // buffer, capacity and cursor are still unchanged here, so the caller keeps its old
        // content.
        if (!grown)
            return cursor;
        buffer = grown;
        capacity = static_cast<uint32_t>(capacity + step);
        cursor = buffer + used;
    }
    char *before = cursor;
    // The NUL is copied but not counted in the advance, so cursor rests on it and the next append
    // overwrites it.
    std::memcpy(cursor, comment.c_str(), comment.size() + 1);
    cursor += comment.size();
    return any ? cursor : before;
}

// Adds one tree item per element under parent and returns how many were added, or -1 for unusable
// arguments. "<a><b/><c>x</c></a>" puts a under parent, b and c under a, and returns 3.
int32_t CvMarkup_XmlToTree(CV_XML_STRUCT_T *doc, CTreeCtrl *tree, HTREEITEM parent, int32_t start, int32_t /*flag*/) {
    if (!doc || !doc->text || !tree || start < 0)
        return -1;
    // The length is bounded by used, so the scan stays inside the document even when no NUL stands
    // within those bytes.
    const std::string_view s(doc->text, strnlen(doc->text, doc->used));
    // Stack of the elements still open; its last entry is the parent of the next item. The
    // caller's parent stays at the bottom.
    std::vector<HTREEITEM> open{parent};
    std::vector<HTREEITEM> listed;
    for (std::size_t i = s.find('<', static_cast<std::size_t>(start)); i != npos; i = s.find('<', i)) {
        const std::string_view rest = s.substr(i);
        if (rest.starts_with("<!--")) {
            const std::size_t close = s.find("-->", i + 4);
            i = close == npos ? npos : close + 3;
            continue;
        }
        if (const std::size_t content = rest.starts_with("<![") ? CdataContent(s, i) : npos; content != npos) {
            const std::size_t close = s.find("]]>", content);
            i = close == npos ? npos : close + 3;
            continue;
        }
        const std::size_t gt = EndOfTag(s, i);
        // An unfinished tag ends the scan only; the items inserted so far remain and are still
        // expanded and counted.
        if (gt == npos)
            break;
        if (rest.starts_with("</")) {
            // Surplus closing tags are ignored, because popping the last entry would leave
            // open.back() below without an element.
            if (open.size() > 1)
                open.pop_back();
        } else if (!rest.starts_with("<?") && !rest.starts_with("<!")) {
            std::size_t end = i + 1;
            while (end < gt && !IsSpace(s[end]) && s[end] != '/')
                ++end;
            const std::string_view local = LocalName(s.substr(i + 1, end - i - 1)).substr(0, 64);
            const std::u16string label = cvplat::Utf8ToUtf16(local);
            HTREEITEM item = tree->InsertItem(label.c_str(), 1, 1, open.back(), TVI_LAST);
            if (item) {
                listed.push_back(item);
                // A self-closing element has no closing tag to pop it again, so pushing it would
                // make its following siblings its children.
                if (s[gt - 1] != '/')
                    open.push_back(item);
            }
        }
        i = gt + 1;
    }
    // Expanding waits until all items are in, since an item without children has nothing to
    // expand.
    for (HTREEITEM item : listed)
        tree->Expand(item, TVE_EXPAND);
    return static_cast<int32_t>(listed.size());
}
