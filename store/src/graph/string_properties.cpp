// Per-language string properties: below the keyword a child named after the property, below it one child
// per language code, and below that the text itself as a keyword name (XML-escaped, not keywordized).
#include "cvstore/string_properties.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace cvstore;

namespace {

// Finds, reads, changes and searches the texts that hang below a keyword, and decodes them from
// their escaped form for the caller. GetString falls back from the exact language to a similar
// one, to "x-default" and at last to the keyword's own name, while PlainText stops at a similar
// language and trims the result. SetString and CvDb_ChangeFriendlyStringA create the missing
// levels from the top down and mark the edit in the status of the language entry.
// CvDbE_FindInDatabase walks the graph under the store lock and compares names, texts or that edit
// state.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 6> kProperties = {{
    {CV_STR_TOOL_TIP, "tool_tip"},
    {CV_STR_FRIENDLY_NAME, "friendly_name"},
    {CV_STR_HELP_STRING, "help_string"},
    {CV_STR_SYNONYM_LIST, "synonym_list"},
    {CV_STR_RECOMMENDED_TRANSLATION, "recommended_translation"},
    {CV_STR_TAP_PROMPT, "TAP_prompt"},
}};

char g_language[32] = {};

// Having no record is what tells a property from a node: a child node that happens to be named
// "tool_tip" has one and is passed over.
bool IsPropertyChild(std::uint32_t x, std::string_view property) {
    return IsLive(x) && !Record(x) && NameOf(x) == property;
}

std::uint32_t PropertyChild(std::uint32_t keyword, std::string_view property) {
    std::uint32_t found = 0;
    ForEachChild(keyword, [&](std::uint32_t x) {
        if (IsPropertyChild(x, property))
            found = x;
        return found == 0;
    });
    return found;
}

// The language entry of the three-pass fallback: exact code, same two-letter language, "x-default".
std::uint32_t FallbackLanguageEntry(std::uint32_t keyword, std::string_view language, bool exact,
                                    std::string_view property) {
    // With exact set just the first pass runs. Otherwise a request for "en-US", with "en-GB" and
    // "x-default" stored, misses in pass 1, takes "en-GB" in pass 2 and does not reach pass 3.
    const int passes = exact ? 1 : 3;
    // The passes form the outer loop so that an exact code in a later child beats a similar one in
    // an earlier child.
    for (int pass = 1; pass <= passes; ++pass) {
        std::uint32_t found = 0;
        ForEachChild(keyword, [&](std::uint32_t p) {
            if (!IsPropertyChild(p, property))
                return true;
            ForEachChild(p, [&](std::uint32_t l) {
                if (!IsLive(l))
                    return true;
                const std::string_view name = NameOf(l);
                const bool hit =
                    pass == 1   ? name == language
                    : pass == 2 ? language.size() >= 2 && name.size() >= 2 && name.substr(0, 2) == language.substr(0, 2)
                                : name == "x-default";
                if (hit)
                    found = l;
                return !hit;
            });
            return found == 0;
        });
        if (found)
            return found;
    }
    return 0;
}

// The stored (escaped) text of the property, or nothing.
std::optional<std::string_view> StoredText(std::uint32_t keyword, const char *language, bool exact,
                                           std::string_view property) {
    // A null language asks for the name cached in the record, and property is not looked at.
    // GetString has already made sure that the record exists.
    if (!language) {
        const char *cached = Record(keyword)->friendly_name;
        return cached ? std::optional<std::string_view>(cached) : std::nullopt;
    }
    const std::uint32_t entry = FallbackLanguageEntry(keyword, language, exact, property);
    // The text is the name of the entry's first child. An entry without a child counts as no text,
    // and no further pass is tried for it.
    if (entry == 0 || g_kw.childs[entry] == 0)
        return std::nullopt;
    return NameOf(g_kw.childs[entry]);
}

// With a buffer the text is decoded into it and the same pointer comes back; without one the
// decoder leaves a new block in out, which passes to the caller. Null is returned when nothing was
// decoded, so an empty text and a failure look the same.
char16_t *DeEscapeToUtf16(std::string_view text, const char *tag, char16_t *buffer, std::int32_t size) {
    const std::string owned(text);
    char16_t *out = buffer;
    const std::int32_t units = CvMarkup_DeEscapeTextW(0, &out, owned.c_str(), buffer ? size : 0, tag);
    // A block was made although no units were produced. It has to go here, since the null return
    // gives the caller nothing to free.
    if (units == 0 && !buffer && out)
        CvMarkupFree(out);
    return units == 0 ? nullptr : out;
}

// When the stored text is missing or empty, exact asks for null; otherwise the keyword's own name
// takes its place, so a node without translations still shows something. For a keyword "printer"
// with an empty entry for "de", exact gives null and the loose call gives "printer".
char16_t *GetString(std::uint32_t keyword, const char *language, std::int32_t exact, const char *tag, char16_t *buffer,
                    std::int32_t size, std::string_view property) {
    if (keyword == 0 || keyword >= g_kw.count || !Record(keyword))
        return nullptr;
    std::optional<std::string_view> text = StoredText(keyword, language, exact != 0, property);
    if (!text || text->empty()) {
        if (exact)
            return nullptr;
        text = NameOf(keyword);
    }
    return DeEscapeToUtf16(*text, tag, buffer, size);
}

// Language entry lookup without x-default: the exact code, or with mode 0 the last entry that shares the
// code's first two characters.
std::uint32_t LanguageEntry(std::uint32_t property_keyword, std::string_view code, bool exact_only) {
    // The two are kept apart because a similar code may be met before the exact one. With "de" and
    // "de-CH" stored in this order, a request for "de-AT" ends at "de-CH", whereas
    // FallbackLanguageEntry would take "de".
    std::uint32_t exact = 0;
    std::uint32_t similar = 0;
    ForEachChild(property_keyword, [&](std::uint32_t l) {
        const std::string_view name = NameOf(l);
        if (name == code) {
            exact = l;
            return false;
        }
        if (!exact_only && code.size() >= 2 && name.size() >= 2 && name.substr(0, 2) == code.substr(0, 2))
            similar = l;
        return true;
    });
    return exact ? exact : similar;
}

// The result is a view into the argument and must not outlive it. For "  ab \n" first is 2 and the
// last non-blank is at 3, which gives a length of 2.
std::string_view Trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The de-escaped, trimmed UTF-8 text of the property in the language, when there is one.
std::optional<std::string> PlainText(perTreenode *record, const char *language, std::int32_t mode,
                                     std::string_view property) {
    if (!record || IsTaggedRecord(record) || !language)
        return std::nullopt;
    const std::uint32_t p = PropertyChild(record->keyword, property);
    if (p == 0)
        return std::nullopt;
    // Mode 0 lets a similar language stand in; any other value demands the exact code.
    const std::uint32_t l = LanguageEntry(p, language, mode != 0);
    // An entry without a text child yields nothing, while an entry whose text is empty yields an
    // empty string.
    if (l == 0 || g_kw.childs[l] == 0)
        return std::nullopt;
    char *plain = nullptr;
    CvMarkup_DeEscapeTextA(0, &plain, g_kw.names[g_kw.childs[l]], 0, "qhe9");
    // The string copies the trimmed part before the block is freed, because Trim points into
    // plain.
    std::string text(plain ? Trim(plain) : std::string_view());
    if (plain)
        CvMarkupFree(plain);
    return text;
}

// The copy is made with the caller's tag and belongs to the caller; WideCopy frees it for the
// UTF-16 getters. Null means that no entry with a text was found.
char *PlainTextA(perTreenode *record, const char *language, std::int32_t mode, std::string_view property,
                 const char *tag) {
    const std::optional<std::string> text = PlainText(record, language, mode, property);
    return text ? CopyText(*text, tag) : nullptr;
}

// Stores the text as given: nothing is escaped here, so the caller passes the stored form. Returns
// 1 when the stored text changed, and 0 when it was the same, was kept or an argument was refused.
std::int32_t SetString(perTreenode *record, const char *text, const char *language, bool keep,
                       std::string_view property) {
    if (!record || IsTaggedRecord(record) || !text || !language || !language[0])
        return 0;
    // The lock spans lookup and creation, so two writers cannot both find a level missing and
    // create it twice.
    StoreGuard lock(StoreMutex());
    const std::uint32_t k = record->keyword;
    const std::string property_name(property);
    std::uint32_t p = PropertyChild(k, property);
    if (p == 0)
        p = CvDb_FindOrCreateKeyword(property_name.c_str(), CV_CREATE_STRING_PROPERTY, k, nullptr, 0, 0, 0);
    std::uint32_t l = LiveChildNamed(p, language);
    // An entry that is already there is protected by keep even if it has no text yet; a missing
    // language is still added.
    if (l != 0 && keep)
        return 0;
    if (l == 0)
        l = CvDb_FindOrCreateKeyword(language, CV_CREATE_PLAIN, p, nullptr, 0, 0, 0);
    bool changed = false;
    // The text is the name of a child keyword, so a new text is a rename and the keyword number
    // stays the same. The unhash comes first, while the child still has its old name.
    if (const std::uint32_t x = g_kw.childs[l]) {
        if (NameOf(x) != text) {
            CvDb_UnhashKeyword(x);
            CvDb_SetKeywordName(x, text);
            changed = true;
        }
    } else {
        CvDb_FindOrCreateKeyword(text, CV_CREATE_PLAIN, l, nullptr, 0, 0, 0);
        changed = true;
    }
    // A changed text counts as edited and loses both review marks. An unchanged one keeps its
    // status, so writing the same text again does not undo a review.
    if (changed)
        g_kw.status[l] = (g_kw.status[l] | CV_KS_EDITED) & ~static_cast<std::uint32_t>(CV_KS_REVIEW1 | CV_KS_REVIEW2);
    return changed ? 1 : 0;
}

std::int32_t SetStringW(perTreenode *record, const char16_t *text, const char *language, bool keep,
                        std::string_view property) {
    if (!text)
        return 0;
    const std::string utf8 = cvplat::Utf16ToUtf8(text);
    return SetString(record, utf8.c_str(), language, keep, property);
}

// Edit state of a node for the text search: 0x1 an edited text, 0x2 a non-empty pending text.
std::uint32_t EditState(std::uint32_t keyword) {
    std::uint32_t state = 0;
    for (const auto &[bit, property] : kProperties) {
        const std::uint32_t p = PropertyChild(keyword, property);
        if (p == 0)
            continue;
        ForEachChild(p, [&](std::uint32_t l) {
            const std::uint32_t x = g_kw.childs[l];
            // Entries whose language code begins with "temp" hold pending texts. They raise 0x2
            // and not 0x1, even when their own status says edited; an empty pending text raises
            // neither.
            if (NameOf(l).starts_with("temp")) {
                if (x != 0 && !NameOf(x).empty())
                    state |= 0x2;
            } else if (g_kw.status[l] & CV_KS_EDITED) {
                state |= 0x1;
            }
            return true;
        });
    }
    return state;
}

// Folds A to Z alone by adding 32, so 'Q' (81) becomes 'q' (113). Letters outside ASCII are
// compared as they are, even in a search that ignores case.
template <typename C> C FoldAscii(C c) {
    return c >= 'A' && c <= 'Z' ? static_cast<C>(c + 32) : c;
}

// Zero counts as a separator because TextMatches passes it for the places before the first and
// after the last character.
template <typename C> bool IsWordSeparator(C c) {
    return c == 0 || c == '\t' || c == ' ' || c == ',' || c == '.';
}

template <typename C>
bool SameAt(std::basic_string_view<C> name, std::size_t at, std::basic_string_view<C> s, bool case_sensitive) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const C a = name[at + i];
        const C b = s[i];
        if (case_sensitive ? a != b : FoldAscii(a) != FoldAscii(b))
            return false;
    }
    return true;
}

// Searching "cat" as a whole word in "concat, cat" hits offset 3 first, where the character before
// is 'n', and goes on to offset 8, which lies between a space and the end.
template <typename C>
bool TextMatches(std::basic_string_view<C> name, std::basic_string_view<C> s, std::uint32_t flags) {
    const bool case_sensitive = (flags & CV_FIND_CASE) != 0;
    if (name.size() <= s.size())
        return name.size() == s.size() && SameAt(name, 0, s, case_sensitive);
    // An empty s compares equal at offset 0, so without the whole-word flag it matches any name.
    for (std::size_t at = 0; at + s.size() <= name.size(); ++at) {
        if (!SameAt(name, at, s, case_sensitive))
            continue;
        if (!(flags & CV_FIND_WHOLE_WORD))
            return true;
        const C before = at == 0 ? C(0) : name[at - 1];
        const C after = at + s.size() == name.size() ? C(0) : name[at + s.size()];
        if (IsWordSeparator(before) && IsWordSeparator(after))
            return true;
    }
    return false;
}

bool AnyStringMatches(std::uint32_t keyword, std::string_view s, std::uint32_t flags) {
    bool found = false;
    for (const auto &entry : kProperties)
        ForEachChild(keyword, [&](std::uint32_t p) {
            if (IsPropertyChild(p, entry.second))
                ForEachChild(p, [&](std::uint32_t l) {
                    if (const std::uint32_t x = g_kw.childs[l]) {
                        char *plain = nullptr;
                        CvMarkup_DeEscapeTextA(0, &plain, g_kw.names[x], 0, "fidb");
                        found = plain && TextMatches(std::string_view(plain), s, flags);
                        if (plain)
                            CvMarkupFree(plain);
                    }
                    return !found;
                });
            return !found;
        });
    return found;
}

// When one of the two state flags is set, the edit or acceptance state decides and the search text
// is not looked at. Otherwise the displayed name is compared and, on request, the stored texts.
bool RecordMatches(perTreenode *r, std::u16string_view s, std::uint32_t flags, CV_KWLIST_STRUCT_T *languages) {
    if (flags & (CV_FIND_EDITED | CV_FIND_UNACCEPTED)) {
        // Both bits of EditState count, so a pending text makes a node edited for the search just
        // as a changed one does.
        if ((flags & CV_FIND_EDITED) && (EditState(r->keyword) & 0x3))
            return true;
        return (flags & CV_FIND_UNACCEPTED) && ((r->node_flags & CV_NF_DISCOVERED) || (r->node_flags2 & 0x8000) ||
                                                !(r->node_flags2 & CV_NF2_MADE_NODE));
    }
    // The first key of the list is a keyword number whose name is the language code. Without a
    // usable list the language is null, and FriendlyNameOf then starts from the cached name.
    const char *language =
        languages && languages->count > 0 && languages->keys[0] < g_kw.count ? g_kw.names[languages->keys[0]] : nullptr;
    if (TextMatches(std::u16string_view(FriendlyNameOf(r->keyword, language)), s, flags))
        return true;
    return (flags & CV_FIND_ALL_STRINGS) && AnyStringMatches(r->keyword, cvplat::Utf16ToUtf8(s), flags);
}

// Tests a node before its children. A node passed as skip is barred as a result, but its children
// are still searched, so handing in the last hit as both start and skip goes on below it. A null
// start begins at keyword 0.
perTreenode *Search(perTreenode *start, perTreenode *skip, std::u16string_view s, std::uint32_t flags, bool no_descent,
                    CV_KWLIST_STRUCT_T *languages, const char *user_prefix, std::uint32_t depth) {
    if (start && start != skip && RecordMatches(start, s, flags, languages))
        return start;
    std::uint32_t k = 0;
    if (start) {
        k = start->keyword;
        const perTreenode *effective = CvDbE_GetEffectiveParentTS(k, nullptr, user_prefix);
        if (effective && !IsTaggedRecord(effective))
            k = effective->keyword;
    }
    // With no_descent the search ends at start itself. The depth bound stops a loop among the
    // children, as no path without repeats is longer than the keyword table.
    if (no_descent || depth >= g_kw.count)
        return nullptr;
    std::vector<std::uint32_t> children;
    ForEachChild(k, [&](std::uint32_t x) {
        children.push_back(x);
        return true;
    });
    // Forward wins when both direction flags are set. Backward turns round the order of siblings,
    // but a node is still tested before its own children.
    const bool backward = (flags & CV_FIND_BACKWARD) && !(flags & CV_FIND_FORWARD);
    const auto visit = [&](std::uint32_t x) -> perTreenode * {
        perTreenode *r = Record(x);
        // A hidden child is dropped together with what lies below it. The test against k keeps a
        // keyword that appears among its own children from being entered again.
        if (!r || !IsLive(x) || (r->display_flags & CV_DF_HIDDEN) || x == k)
            return nullptr;
        return Search(r, skip, s, flags, false, languages, user_prefix, depth + 1);
    };
    if (backward) {
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (perTreenode *found = visit(*it))
                return found;
    } else {
        for (std::uint32_t x : children)
            if (perTreenode *found = visit(x))
                return found;
    }
    return nullptr;
}

} // namespace

namespace cvstore {

// Copies the text so that the block from GetString can be freed here. When GetString gives
// nothing, for example for a keyword without a record, the raw name is used without de-escaping.
std::u16string FriendlyNameOf(std::uint32_t keyword, const char *language) {
    char16_t *text = GetString(keyword, language, 0, "HGn4", nullptr, 0, "friendly_name");
    if (!text)
        return cvplat::Utf8ToUtf16(NameOf(keyword));
    std::u16string copy(text);
    CvMarkupFree(text);
    return copy;
}

// Points at the shared buffer, whose content changes with the next CvDbu_SetGlobalLanguage;
// SplitBackward therefore takes a copy.
const char *GlobalLanguage() {
    return g_language;
}

} // namespace cvstore

char16_t *CvDbE_GetFriendlyName(uint32_t keyword, const char *language, int32_t exact, const char *tag,
                                char16_t *buffer, int32_t size) {
    if (keyword == 0)
        return nullptr;
    StoreGuard lock(StoreMutex());
    return GetString(keyword, language, exact, tag, buffer, size, "friendly_name");
}

char16_t *CvDbE_GetFriendlyString(uint32_t keyword, const char *language, int32_t exact, const char *tag,
                                  char16_t *buffer, int32_t size, const char *property) {
    if (keyword == 0 || !property)
        return nullptr;
    StoreGuard lock(StoreMutex());
    return GetString(keyword, language, exact, tag, buffer, size, property);
}

char16_t *CvDbu_GetToolTipString(perTreenode *record, const char *language, int32_t mode) {
    const std::optional<std::string> text = PlainText(record, language, mode, "tool_tip");
    if (!text)
        return nullptr;
    const std::u16string wide = cvplat::Utf8ToUtf16(*text);
    auto *copy =
        static_cast<char16_t *>(CvMarkup_Calloc(static_cast<std::int32_t>(wide.size() + 1), sizeof(char16_t), "qha9"));
    std::memcpy(copy, wide.data(), wide.size() * sizeof(char16_t));
    return copy;
}

// Value 0 of which selects the tool tip, any other value the help string.
char *CvDbu_GetHelpStringA(perTreenode *record, int32_t which, const char *language, int32_t mode, const char *tag) {
    return PlainTextA(record, language, mode, which == 0 ? "tool_tip" : "help_string", tag);
}

char *CvDbu_GetTapPromptA(perTreenode *record, const char *language, int32_t mode, int32_t /*ignored*/) {
    return PlainTextA(record, language, mode, "TAP_prompt", "qhc9");
}

namespace {

// The UTF-16 copy of a UTF-8 text of the getters, in a block with the caller's tag; the UTF-8 text is freed.
char16_t *WideCopy(char *text, const char *tag) {
    if (!text)
        return nullptr;
    char16_t *wide = CopyText16(cvplat::Utf8ToUtf16(text), tag);
    CvMarkupFree(text);
    return wide;
}

} // namespace

char16_t *CvDbu_GetHelpStringW(perTreenode *record, int32_t which, const char *language, int32_t mode,
                               const char *tag) {
    return WideCopy(CvDbu_GetHelpStringA(record, which, language, mode, "qhc8"), tag);
}

char16_t *CvDbu_GetTapPromptW(perTreenode *record, const char *language, int32_t mode, const char *tag) {
    return WideCopy(CvDbu_GetTapPromptA(record, language, mode, 0), tag);
}

char *CvDbu_GetSynonymListA(perTreenode *record, const char *language, int32_t mode, const char *tag) {
    return PlainTextA(record, language, mode, "synonym_list", tag);
}

char *CvDbu_GetTranslatorIdA(perTreenode *record, const char *language, int32_t mode, char *buffer, int32_t size) {
    if (!buffer || size <= 0)
        return nullptr;
    const std::optional<std::string> text = PlainText(record, language, mode, "recommended_translation");
    if (!text)
        return nullptr;
    // One byte is reserved for the terminator: with size 8 at most 7 bytes are copied, and a
    // longer text is cut.
    const std::size_t n = std::min(text->size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text->data(), n);
    buffer[n] = '\0';
    return buffer;
}

int32_t CvDb_ChangeHelpStringA(perTreenode *record, const char *text, const char *language, int32_t keep,
                               int32_t /*ignored*/) {
    const std::int32_t changed = SetString(record, text, language, keep != 0, "help_string");
    CvDbE_MakeNewFriendlyName();
    return changed;
}

int32_t CvDb_ChangeTooltipA(perTreenode *record, const char *text, const char *language, int32_t keep,
                            int32_t /*ignored*/) {
    const std::int32_t changed = SetString(record, text, language, keep != 0, "tool_tip");
    CvDbE_MakeNewFriendlyName();
    return changed;
}

// There is no keep argument here, so an existing text in that language is replaced; the synonym
// and translator calls do the same.
int32_t CvDb_ChangeTapPromptA(perTreenode *record, const char *text, const char *language, int32_t /*ignored*/) {
    return SetString(record, text, language, false, "TAP_prompt");
}

int32_t CvDb_ChangeSynonymListA(perTreenode *record, const char *text, const char *language, int32_t /*ignored*/) {
    return SetString(record, text, language, false, "synonym_list");
}

int32_t CvDb_ChangeTranslatorIdA(perTreenode *record, const char *text, const char *language, int32_t /*ignored*/) {
    return SetString(record, text, language, false, "recommended_translation");
}

int32_t CvDb_ChangeHelpStringW(perTreenode *record, const char16_t *text, const char *language, int32_t keep,
                               int32_t /*ignored*/) {
    const std::int32_t changed = SetStringW(record, text, language, keep != 0, "help_string");
    CvDbE_MakeNewFriendlyName();
    return changed;
}

int32_t CvDb_ChangeTooltipW(perTreenode *record, const char16_t *text, const char *language, int32_t keep,
                            int32_t /*ignored*/) {
    const std::int32_t changed = SetStringW(record, text, language, keep != 0, "tool_tip");
    CvDbE_MakeNewFriendlyName();
    return changed;
}

int32_t CvDb_ChangeTapPromptW(perTreenode *record, const char16_t *text, const char *language, int32_t /*ignored*/) {
    return SetStringW(record, text, language, false, "TAP_prompt");
}

int32_t CvDb_ChangeSynonymListW(perTreenode *record, const char16_t *text, const char *language, int32_t /*ignored*/) {
    return SetStringW(record, text, language, false, "synonym_list");
}

int32_t CvDb_ChangeTranslatorIdW(perTreenode *record, const char16_t *text, const char *language, int32_t /*ignored*/) {
    return SetStringW(record, text, language, false, "recommended_translation");
}

// A wider form of SetString that takes a free property name, can remove an entry and moves status
// bits in and out. The early returns leave status_in_out and status_out untouched. Removal needs
// no text, so remove is tested before each branch that reads text, which may be null then.
void CvDb_ChangeFriendlyStringA(perTreenode *record, const char *text, const char *language, int32_t keep_existing,
                                int32_t /*ignored*/, const char *property, int32_t remove, int32_t *status_in_out,
                                int32_t *status_out, uint32_t *language_keyword_out) {
    if (!record || IsTaggedRecord(record) || !language || !language[0] || !property)
        return;
    if (!text && !remove)
        return;
    StoreGuard lock(StoreMutex());
    const std::uint32_t k = record->keyword;
    std::uint32_t p = PropertyChild(k, property);
    if (p == 0) {
        if (remove)
            return;
        p = CvDb_FindOrCreateKeyword(property, CV_CREATE_PLAIN, k, nullptr, 0, 0, 0);
    }
    std::uint32_t l = LiveChildNamed(p, language);
    if (l != 0 && keep_existing)
        return;
    if (l == 0) {
        if (remove)
            return;
        l = CvDb_FindOrCreateKeyword(language, CV_CREATE_PLAIN, p, nullptr, 0, 0, 0);
    }
    if (language_keyword_out)
        *language_keyword_out = l;

    bool changed = false;
    const std::uint32_t x = g_kw.childs[l];
    if (x == 0) {
        if (remove)
            return;
        CvDb_FindOrCreateKeyword(text, CV_CREATE_PLAIN, l, nullptr, 0, 0, 0);
        changed = true;
    } else if (remove) {
        // The text goes before the language entry that holds it. The property keyword stays, even
        // if this was its last language.
        CvDb_UnhashKeyword(x);
        CvDbE_FreeKeywordSlot(x);
        CvDb_UnhashKeyword(l);
        CvDbE_FreeKeywordSlot(l);
        // The entry is gone: there is no status left to report.
        return;
    } else if (NameOf(x) != text) {
        CvDb_UnhashKeyword(x);
        CvDb_SetKeywordName(x, text);
        changed = true;
    }

    constexpr std::uint32_t kReview = CV_KS_EDITED | CV_KS_REVIEW1 | CV_KS_REVIEW2;
    std::uint32_t &status = g_kw.status[l];
    // Asking for language_keyword_out changes the role of status_in_out: it is then an input whose
    // three review bits are taken over, and no edit mark is added. Otherwise it is an output that
    // receives the status from before the edit mark.
    if (language_keyword_out) {
        if (status_in_out)
            status = (status & ~kReview) | (static_cast<std::uint32_t>(*status_in_out) & kReview);
    } else {
        if (status_in_out)
            *status_in_out = static_cast<std::int32_t>(status);
        if (changed)
            status = (status | CV_KS_EDITED) & ~static_cast<std::uint32_t>(CV_KS_REVIEW1 | CV_KS_REVIEW2);
    }
    if (status_out)
        *status_out = static_cast<std::int32_t>(status);
}

// Appends the language entries, not their texts, in the order of kProperties. Entries without a
// text are left out, and the list is not cleared first.
void CvDbu_GetListOfKeywordStrings(perTreenode *record, uint32_t selection, CV_KWLIST_STRUCT_T *list) {
    if (!record || IsTaggedRecord(record) || !list)
        return;
    for (const auto &entry : kProperties) {
        if (!(selection & entry.first))
            continue;
        const std::string_view property = entry.second;
        ForEachChild(record->keyword, [&](std::uint32_t p) {
            if (IsPropertyChild(p, property))
                ForEachChild(p, [&](std::uint32_t l) {
                    if (IsLive(l) && g_kw.childs[l] != 0)
                        CvMarkup_ModifyKwList(list, l, 1, CV_KW_APPEND, "gckw");
                    return true;
                });
            return true;
        });
    }
}

// A null text acts as an empty one, which matches the first node tested unless a state or
// whole-word flag is set. A null start searches from the top level.
perTreenode *CvDbE_FindInDatabase(perTreenode *start, perTreenode *skip, const char16_t *text, uint32_t flags,
                                  int32_t no_descent, intptr_t /*ignored1*/, intptr_t /*ignored2*/,
                                  intptr_t /*ignored3*/, intptr_t /*ignored4*/, CV_KWLIST_STRUCT_T *languages,
                                  const char *user_prefix) {
    if (IsTaggedRecord(start))
        return nullptr;
    StoreGuard lock(StoreMutex());
    const std::u16string_view s = text ? std::u16string_view(text) : std::u16string_view();
    return Search(start, skip, s, flags, no_descent != 0, languages, user_prefix, 0);
}

// A code of more than 30 characters is ignored as a whole and the former language stays. The
// longest accepted one takes 31 of the 32 bytes with its terminator.
void CvDbu_SetGlobalLanguage(const char *language, int32_t /*ignored*/) {
    if (!language)
        return;
    const std::size_t n = std::strlen(language);
    if (n > 30)
        return;
    StoreGuard lock(StoreMutex());
    std::memcpy(g_language, language, n + 1);
}

void CvDbu_SetGlobalTimezone(int32_t hours, int32_t minutes, int32_t /*hours2*/, int32_t /*minutes2*/) {
    StoreGuard lock(StoreMutex());
    g_zone_hours = hours;
    g_zone_minutes = minutes;
}

int32_t CvDbE_MakeNewFriendlyName(void) {
    return 0;
}
int32_t CvDb_SplitAnalogKeyword(void) {
    return 0;
}
int32_t CvDb_ExpandSearchNode(void) {
    return 0;
}
int32_t CvDb_AllNewFriendlyNamesA(void) {
    return 0;
}
