// Building, taking apart, comparing and owning vocabulary URIs.
#include "cvmarkup/uris.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr const char *kBaseTag = "UBAS";
constexpr std::string_view kBase = CV_VOCABULARY_BASE;
constexpr size_t kNameRoom = 65; // the 65-byte name and user outputs

// Prefixes shorter than four characters are padded with '_', so that the letter folders keep their
// width: "jo" is filed under "/j/o/__/jo/".
char PrefixChar(std::string_view p, size_t i) {
    return i < p.size() ? p[i] : '_';
}

// The result ends in '/', which LastFolder and the prefix test in CvMarkup_IsUserOwned rely on.
// The letter folders must stay in step with the format string in CvMarkup_MakeUri, or URIs made
// there would no longer lie under the base made here.
std::string UserBase(std::string_view prefix) {
    if (prefix == CV_BUILTIN_PREFIX)
        return std::string(kBase) + "/cv/";
    std::string s(kBase);
    s += '/';
    s += PrefixChar(prefix, 0);
    s += '/';
    s += PrefixChar(prefix, 1);
    s += '/';
    s += PrefixChar(prefix, 2);
    s += PrefixChar(prefix, 3);
    s += '/';
    s += prefix;
    s += '/';
    return s;
}

// The text is copied without a terminator; the one extra byte of the cleared block ends the
// string. The block passes to the list entry that stores it.
char *TaggedCopy(std::string_view text) {
    char *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(text.size() + 1), 1, kBaseTag));
    std::memcpy(copy, text.data(), text.size());
    return copy;
}

const char *KeyText(const CV_KWLIST_STRUCT_T *list, int32_t i) {
    return reinterpret_cast<const char *>(list->keys[i]);
}

// A null out is skipped, so callers can hand optional outputs straight through. The room includes
// the NUL: 65 bytes take a text of up to 64 characters.
void CopyOut(std::string_view text, char *out, size_t room) {
    if (!out || room == 0)
        return;
    const size_t n = text.size() < room ? text.size() : 0; // a text that does not fit gives ""
    if (n > 0)
        std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The parts of a vocabulary URI; valid only when Parse() returned true.
struct UriParts {
    int32_t minorPosition = 0, minor = 0, major = 0, kind = 0;
    // Both views point into the text given to Parse() and must not outlive it.
    std::string_view name, user;

    // Works from the right end, because only the tail has fixed widths. In
    // "{base}/j/o/hn/john/Name_01_002.cvtv" the underscores stand 4 and 7 characters before the
    // dot, the name runs back to the last '/', and the user is the folder before it. The extension
    // is judged by its length and its sixth character alone.
    bool Parse(std::string_view uri) {
        if (uri.substr(0, kBase.size()) != kBase)
            return false;
        const size_t dot = uri.rfind('.');
        // At least 7 characters must precede the dot, or the subtractions below would wrap around.
        if (dot == std::string_view::npos || dot < 7)
            return false;
        const size_t ext = uri.size() - dot;
        if (ext != 5 && ext != 6)
            return false;
        if (uri[dot - 4] != '_' || uri[dot - 7] != '_')
            return false;
        const size_t mp = uri.rfind('_', dot);
        // The minor version must end exactly at the '.' (the text is NUL-terminated at uri.size()).
        if (CvMarkup_ParseDecimal(uri.data() + mp + 1, &minor) != dot - mp)
            return false;
        minorPosition = static_cast<int32_t>(mp);
        // Two characters before the minor's '_' is the first of the two major digits.
        CvMarkup_ParseDecimal(uri.data() + mp - 2, &major);
        // The character after the four extension letters picks the kind: ".cvtvm" is a module,
        // ".cvtvq" a qualifier, another letter gives 0, and no letter is a plain vocabulary.
        kind = dot + 5 < uri.size() ? (uri[dot + 5] == 'm'   ? CV_URI_MODULE
                                       : uri[dot + 5] == 'q' ? CV_URI_QUALIFIER
                                                             : 0)
                                    : CV_URI_VOCABULARY;
        const size_t nameEnd = mp - 3;
        const size_t slash = uri.rfind('/', nameEnd);
        // A slash inside the base is no folder of the URI. The version is still good, so the parse
        // succeeds with an empty name and user.
        if (slash == std::string_view::npos || slash < kBase.size())
            return true;
        name = uri.substr(slash + 1, nameEnd - slash - 1);
        const size_t userSlash = uri.rfind('/', slash - 1);
        if (userSlash != std::string_view::npos && userSlash >= kBase.size())
            user = uri.substr(userSlash + 1, slash - userSlash - 1);
        return true;
    }
};

// The last folder of a user base ("{base}/j/o/hn/john/" gives "john").
std::string_view LastFolder(std::string_view base) {
    const size_t last = base.rfind('/');
    // A slash at position 0 has nothing before it, and last - 1 would wrap around.
    if (last == std::string_view::npos || last == 0)
        return {};
    const size_t before = base.rfind('/', last - 1);
    if (before == std::string_view::npos)
        return {};
    return base.substr(before + 1, last - before - 1);
}

// Compares whole texts, so the text must have the form UserBase builds, final '/' included.
// Entries with a null key are passed over.
int32_t FindBase(const CV_KWLIST_STRUCT_T *bases, std::string_view text) {
    for (int32_t i = 0; i < bases->count; ++i)
        if (KeyText(bases, i) && text == KeyText(bases, i))
            return i;
    return -1;
}

} // namespace

// Adds the user's base unless it is already listed, so repeated calls leave one entry. The result
// is 0 on every path and tells nothing about success.
int32_t CvMarkup_MakeUriBase(const char *prefix, CV_KWLIST_STRUCT_T *bases, int32_t to_front) {
    if (!prefix || !bases)
        return 0;
    const std::string base = UserBase(prefix);
    int32_t index = FindBase(bases, base);
    if (index < 0) {
        CvMarkup_ModifyKwList(bases, reinterpret_cast<uintptr_t>(TaggedCopy(base)), 0, CV_KW_ADD_OR_REPLACE, kBaseTag);
        // The base was not in the list before, so its entry is taken to be the last one.
        index = bases->count - 1;
    }
    if (index != 0 && to_front) {
        // The entry trades places with the first instead of shifting the others: A, B, C with C
        // moved to the front becomes C, B, A. Keys and values move together, so each base keeps
        // its value.
        std::swap(bases->keys[0], bases->keys[index]);
        std::swap(bases->values[0], bases->values[index]);
    }
    return 0;
}

// Returns 0 on success and 1 on refusal, the reverse of CvMarkup_GetURIInfo. Parse() reads back
// two-digit majors and three-digit minors only, so a major of 100 or a minor of 1000 gives a URI
// that it rejects.
int32_t CvMarkup_MakeUri(const char *prefix, const char *name, int32_t major, int32_t minor, char *out,
                         int32_t out_size, char kind) {
    if (!prefix || !name || !out)
        return 1;
    // With a two-digit major and a three-digit minor the fixed characters, the kind and the NUL
    // take 23 bytes; the rest is slack for wider numbers. The signed 64-bit comparison also
    // refuses a negative out_size.
    if (out_size <= static_cast<int64_t>(std::strlen(prefix) + std::strlen(name) + kBase.size() + 36))
        return 1;
    const std::string_view p(prefix);
    // A kind of '\0' makes this an empty string, which leaves the plain ".cvtv" ending.
    char kindText[2] = {kind, '\0'};
    std::snprintf(out, static_cast<size_t>(out_size), "%s/%c/%c/%c%c/%s/%s_%02d_%03d.cvtv%s", CV_VOCABULARY_BASE,
                  PrefixChar(p, 0), PrefixChar(p, 1), PrefixChar(p, 2), PrefixChar(p, 3), prefix, name, major, minor,
                  kindText);
    return 0;
}

// On failure the name is empty, the user is the builtin prefix, and the other outputs keep what
// they held. The name and user buffers need 65 bytes each.
int32_t CvMarkup_GetURIInfo(const char *uri, int32_t &minor_position, int32_t &minor, int32_t *major, char *name,
                            char *user, int32_t *kind) {
    if (name)
        name[0] = '\0';
    if (user)
        std::strcpy(user, CV_BUILTIN_PREFIX);
    if (!uri)
        return 0;
    UriParts parts;
    if (!parts.Parse(uri))
        return 0;
    minor_position = parts.minorPosition;
    minor = parts.minor;
    if (major)
        *major = parts.major;
    if (kind)
        *kind = parts.kind;
    // Names of 63 or more characters, and users of 64 or more, come back as "" instead of being
    // cut.
    CopyOut(parts.name.size() < 63 ? parts.name : std::string_view(), name, kNameRoom);
    CopyOut(parts.user.size() < 64 ? parts.user : std::string_view(), user, kNameRoom);
    return 1;
}

void CvMarkup_GetUserName(const char *uri, char *out) {
    if (!out)
        return;
    UriParts parts;
    if (!uri || !parts.Parse(uri)) {
        std::strcpy(out, CV_BUILTIN_PREFIX);
        return;
    }
    const std::string_view u(uri);
    const size_t last = u.rfind('/');
    const size_t before = last == 0 ? std::string_view::npos : u.rfind('/', last - 1);
    CopyOut(before == std::string_view::npos ? std::string_view() : u.substr(before + 1, last - before - 1), out,
            kNameRoom);
}

// The order of the arguments matters: b may replace a only with the same or a higher minor
// version. "X_01_002.cvtv" accepts "X_01_005.cvtv", but not the other way round; a different major
// does not match at all.
int32_t CvMarkup_CompatibleURI(const char *a, const char *b) {
    if (!a || !b)
        return 0;
    if (std::strcmp(a, b) == 0)
        return 1;
    UriParts pa, pb;
    if (!pa.Parse(a) || !pb.Parse(b))
        return 0;
    const std::string_view sa(a), sb(b);
    const size_t head = static_cast<size_t>(pa.minorPosition);
    if (sb.size() < head || sa.substr(0, head) != sb.substr(0, head))
        return 0;
    // The last character tells the kinds apart, since the compared head stops before the minor
    // version: 'v' for a plain vocabulary, 'm' or 'q' for the others.
    if (sa.back() != sb.back())
        return 0;
    return pa.minor < pb.minor ? 1 : 0;
}

// Three kinds of answer: the index of the base that owns the URI, -1 for a URI under the
// vocabulary base that no entry owns, and the list's count for a null or foreign URI. Callers must
// therefore compare with the count, not just with zero.
int32_t CvMarkup_IsUserOwned(const char *uri, CV_KWLIST_STRUCT_T *bases) {
    const int32_t count = bases ? bases->count : 0;
    if (!uri)
        return count;
    const std::string_view u(uri);
    for (int32_t i = 0; i < count; ++i) {
        const char *base = KeyText(bases, i);
        if (base && u.substr(0, std::strlen(base)) == base)
            return i;
    }
    return u.substr(0, kBase.size()) == kBase ? -1 : count;
}

void CvMarkup_GetUsernameI(CV_KWLIST_STRUCT_T *bases, int32_t i, char *out, uint32_t size) {
    if (!out || size == 0)
        return;
    out[0] = '\0';
    if (!bases || i < 0 || i >= bases->count || !KeyText(bases, i))
        return;
    const std::string_view user = LastFolder(KeyText(bases, i));
    if (user.size() < 64)
        CopyOut(user, out, size);
}

int32_t CvMarkup_GetMatchingUri(CV_KWLIST_STRUCT_T *bases, const char *user) {
    if (!bases || !user)
        return -1;
    char name[kNameRoom];
    for (int32_t i = 0; i < bases->count; ++i) {
        CvMarkup_GetUsernameI(bases, i, name, sizeof name);
        if (std::strcmp(name, user) == 0)
            return i;
    }
    return -1;
}

// Reads names and bracketed values in turn: "alice,(one),bob,(two)" adds two bases with a value
// each. An empty token holds the place of a missing value, as in "alice,,bob,(two)".
void CvMarkup_GetAdditionalUsernames(CV_KWLIST_STRUCT_T *bases, const char *setting) {
    if (!bases || !setting)
        return;
    const std::string_view all(setting);
    bool expectName = true;
    std::string lastName;
    size_t start = 0;
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string_view::npos)
            comma = all.size();
        const std::string_view token = all.substr(start, comma - start);
        if (expectName || token.empty() || token[0] != '(') {
            // A name of 65 or more characters ends the reading; entries made before it stay.
            if (token.size() >= kNameRoom)
                return;
            lastName = std::string(token);
            if (!lastName.empty())
                CvMarkup_MakeUriBase(lastName.c_str(), bases, 0);
        } else {
            // Drops the first and last character, so "(one)" gives "one"; the length test keeps a
            // lone "(" from wrapping.
            const std::string_view value = token.size() >= 2 ? token.substr(1, token.size() - 2) : std::string_view();
            if (value.size() < 256 && !lastName.empty()) {
                // The base is looked up again because CvMarkup_MakeUriBase does not report its
                // index.
                const int32_t index = FindBase(bases, UserBase(lastName));
                if (index >= 0) {
                    void *old = reinterpret_cast<void *>(bases->values[index]);
                    CvMarkup_Free(&old); // a value given twice replaces the first
                    bases->values[index] = reinterpret_cast<uintptr_t>(TaggedCopy(value));
                }
            }
        }
        expectName = !expectName;
        if (comma == all.size())
            break;
        start = comma + 1;
    }
}

// Joins the parts with '_' and appends a nonzero number. Above 64 characters each part is cut to
// 28: lengths 40 and 30 with number 12 would make 73 and become 28 + 1 + 28 + 2 = 59.
void CvMarkup_MakeCombinedPrefix(const char *a, const char *b, char *out, uint32_t size, int32_t number) {
    if (!out || size == 0)
        return;
    std::string_view sa(a ? a : ""), sb(b ? b : "");
    const std::string num = number != 0 ? std::to_string(number) : std::string();
    if (sa.size() + sb.size() + num.size() + 1 > 64) {
        if (sa.size() > 28)
            sa = sa.substr(0, 28);
        if (sb.size() > 28)
            sb = sb.substr(0, 28);
    }
    const std::string combined = std::string(sa) + "_" + std::string(sb) + num;
    std::snprintf(out, size, "%s", combined.c_str());
}
