// Keywords from text: tab-indented outlines, delimited keyword paths and IPTC keyword texts become
// keyword paths under a given parent; new levels are accepted tags named in the user's language.
#include "cvstore/keywords_from_text.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/iptc_import.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/string_properties.h"
#include "cvstore/vaults.h"
#include "graph/graph_internal.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace cvstore {
namespace {

// Turns typed or imported text into tag nodes of the keyword tree. Outlines are checked as a whole
// before anything is made, while delimited paths are walked level by level, each level becoming
// the parent of the next. Both look for an existing keyword first and make a tag only when none is
// found, so repeated input reuses what is there. The entry points that read or change the shared
// keyword tables take the store mutex, and since the image harvest holds it while calling the path
// harvest, that lock has to be re-entrant.
constexpr std::uint32_t kNameMax = 64;
// Levels 0 to 63: the parent table holds the given parent and one entry per level.
constexpr std::int32_t kDeepestLevel = 63;
// Counted in UTF-16 units with the leading tabs included; the longest line accepted is 4095 units.
constexpr std::size_t kLineLimit = 4096;
constexpr std::uint8_t kBagNone = 1;

struct Delimiter {
    std::uint32_t bit;
    char ch;
};
// The order matters: when two delimiters occur equally often, HasDelimiters keeps the earlier
// entry.
constexpr std::array<Delimiter, 7> kDelimiters = {{{CV_DELIM_DOT, '.'},
                                                   {CV_DELIM_COMMA, ','},
                                                   {CV_DELIM_SEMICOLON, ';'},
                                                   {CV_DELIM_COLON, ':'},
                                                   {CV_DELIM_BAR, '|'},
                                                   {CV_DELIM_SLASH, '/'},
                                                   {CV_DELIM_BACKSLASH, '\\'}}};

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// High 1 and low 2 give 4294967298.
std::uint64_t TimeOf(std::uint32_t low, std::uint32_t high) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

std::string KeywordNameOf(std::u16string_view text) {
    // A view need not end in a null, so the text is copied to get a terminated string.
    const std::u16string owned(text);
    char out[kNameMax + 1] = {};
    CvMarkup_KeywordizeW(out, owned.c_str(), kNameMax, 0, 0);
    return out;
}

// A text of blanks only keywordizes to a stand-in name; such a level names nothing.
bool NamesNothing(std::u16string_view text) {
    for (const char16_t c : text)
        if (c != u' ' && c != u'\t')
            return false;
    // An empty text skips the loop and so names nothing either.
    return true;
}

// The child of parent with a node record and that name; 0 when none.
std::uint32_t ChildKeyword(const std::string &name, std::uint32_t parent) {
    return CvDb_LookUpKeywordUnlocked(name.c_str(), parent, CV_LOOKUP_UNDER, 0, 1);
}

// Makes name under parent as an accepted tag of the given node type with text as its friendly name.
std::uint32_t MakeTag(const std::string &name, std::uint32_t parent, std::uint8_t type, std::uint64_t time,
                      const char *language, std::u16string_view text, bool harvested) {
    // The record is allocated before the keyword, so running out of memory leaves no keyword
    // behind without its record.
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "kft1"));
    if (!r)
        return 0;
    const std::uint32_t k =
        CvDb_FindOrCreateKeyword(name.c_str(), CV_CREATE_PLAIN, parent, r, 0, static_cast<std::uint32_t>(time),
                                 static_cast<std::uint32_t>(time >> 32));
    if (k == 0) {
        CvMarkup_Free(reinterpret_cast<void **>(&r));
        return 0;
    }
    // The keyword was already there with a node: that node stays as it is, and the new record with
    // its type, time and text is dropped.
    if (Record(k)) {
        CvMarkup_Free(reinterpret_cast<void **>(&r));
        return k;
    }
    const perTreenode *p = Record(parent);
    r->keyword = k;
    r->root = p ? p->root : 0;
    r->node_type = r->initial_node_type = type;
    r->creation_time = time;
    r->node_flags2 = CV_NF2_MADE_NODE;
    if (harvested)
        r->initial_bag_type = kBagNone;
    // From here the table holds the record, so no later step may free it.
    g_kw.support[k] = r;
    CvDb_LinkWaitingSlots(k);
    // Without a language no friendly name is stored, and the node has just its keyword name.
    if (language && language[0]) {
        const std::string friendly = cvplat::Utf16ToUtf8(text);
        CvDb_ChangeFriendlyStringA(r, friendly.c_str(), language, 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    }
    return k;
}

bool IsCollectionType(std::uint8_t type) {
    return type == 1 || type == 2 || type == 11 || type == 78 || type == 79;
}

// A parent that receives children from an outline becomes a container of them.
void MakeContainer(std::uint32_t parent) {
    perTreenode *p = Record(parent);
    if (!p || IsCollectionType(p->node_type))
        return;
    // Tab and button kinds stay within their family, with both type fields changed alike; other
    // kinds become pointers whose initial type is 79.
    if (CvIsTabOrButtonKind(p->node_type)) {
        p->node_type = p->initial_node_type = CV_NT_BUTTONTAB;
    } else {
        p->node_type = CV_NT_POINTER;
        p->initial_node_type = 79;
    }
}

// The text is a view into the caller's outline, so a line must not outlive that buffer; the name
// is its own copy.
struct OutlineLine {
    std::int32_t level;
    std::u16string_view text;
    std::string name;
};

// Splits and checks the outline; returns CV_TABBED_DONE with the lines, or the first error.
std::int32_t ReadOutline(std::u16string_view all, std::vector<OutlineLine> &lines) {
    // Starting at -1 forces the first line to level 0: one leading tab there gives 1 > 0, a level
    // jump.
    std::int32_t previous = -1;
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t end = pos;
        while (end < all.size() && all[end] != u'\r' && all[end] != u'\n')
            ++end;
        const std::u16string_view line = all.substr(pos, end - pos);
        // Steps over one line-end character only. A CR LF pair therefore yields an empty line in
        // between, which is skipped below.
        pos = end + 1;
        if (line.empty())
            continue;
        if (line.size() >= kLineLimit)
            return CV_TABBED_BAD_LINE;
        std::size_t tabs = 0;
        while (tabs < line.size() && line[tabs] == u'\t')
            ++tabs;
        const std::u16string_view text = line.substr(tabs);
        // Tabs may only indent; one inside or after the text refuses the outline.
        if (text.find(u'\t') != std::u16string_view::npos)
            return CV_TABBED_BAD_LINE;
        const auto level = static_cast<std::int32_t>(tabs);
        // A line may go at most one level deeper than the line before it, but back up by any
        // number. Levels 0, 1, 2, 0 pass; 0, 2 do not.
        if (level > previous + 1)
            return CV_TABBED_LEVEL_JUMP;
        if (level > kDeepestLevel)
            return CV_TABBED_TOO_DEEP;
        // A line of tabs or spaces alone is an error, unlike an empty line, which is passed over.
        if (NamesNothing(text))
            return CV_TABBED_EMPTY_NAME;
        std::string name = KeywordNameOf(text);
        if (name.empty())
            return CV_TABBED_EMPTY_NAME;
        lines.push_back({level, text, std::move(name)});
        previous = level;
    }
    return CV_TABBED_DONE;
}

// The nearest ancestor-or-self of k that is a tag node or a namespace root.
std::uint32_t TagOrRootOf(std::uint32_t k) {
    // The step count ends the walk even if the parent links form a loop. If no ancestor qualifies,
    // k itself is returned.
    for (std::uint32_t x = k, steps = 0; x != 0 && x < g_kw.count && steps <= g_kw.count; ++steps) {
        const perTreenode *r = Record(x);
        if (g_kw.parents[x] == x || (r && (r->root == x || CvIsTabOrButtonKind(r->node_type))))
            return x;
        x = g_kw.parents[x];
    }
    return k;
}

} // namespace
} // namespace cvstore

using namespace cvstore;

int32_t HasDelimiters(const char *text, uint32_t mask, char *delimiter) {
    // The caller's value is the default: it is returned unchanged when the text is null or holds
    // none of the masked delimiters.
    char chosen = delimiter ? *delimiter : 0;
    if (!text)
        return chosen;
    const std::string_view t(text);
    std::size_t best = 0;
    for (const Delimiter &d : kDelimiters) {
        if (!(mask & d.bit))
            continue;
        std::size_t count = 0;
        for (const char c : t)
            count += c == d.ch;
        // Strictly greater, so a tie keeps the earlier choice. With dot and slash allowed,
        // "a/b/c.d" gives the slash (2 against 1), while "a.b/c" gives the dot.
        if (count > best) {
            best = count;
            chosen = d.ch;
        }
    }
    if (delimiter)
        *delimiter = chosen;
    return chosen;
}

const char *CvDb_GetPathDelimiter(uint32_t flags) {
    static const char *const kTexts[8] = {"/", ".", ",", ";", ":", "|", "/", "\\"};
    // Bits 16 to 18 select the text, so the index stays within 0 to 7: 0x30000 gives 3, the
    // semicolon. Both 0 and 6 give the slash.
    return kTexts[(flags & 0x70000) >> 16];
}

int32_t CvDbE_ProcessTabbedKeywordCreation(const char16_t *text, intptr_t, uint32_t parent, uint32_t created_low,
                                           uint32_t created_high, intptr_t, const char *language) {
    if (!text)
        return CV_TABBED_DONE;
    StoreGuard lock(StoreMutex());
    if (parent == 0 || parent >= g_kw.count || !IsLive(parent))
        return CV_TABBED_DONE;
    std::vector<OutlineLine> lines;
    const std::u16string_view all(text, cvplat::U16Length(text));
    // Checking every line before the first tag is made means that a refused outline leaves the
    // tree unchanged.
    if (const std::int32_t checked = ReadOutline(all, lines); checked != CV_TABBED_DONE)
        return checked;

    const std::uint64_t time = TimeOf(created_low, created_high);
    // Entry 0 is the given parent and entry n + 1 the latest keyword of level n, so level 63 fills
    // the last entry, 64.
    std::array<std::uint32_t, kDeepestLevel + 2> parents{};
    parents[0] = parent;
    for (const OutlineLine &line : lines) {
        // For A, tabbed B, then C: A goes into entry 1, B is placed under it and goes into entry
        // 2, and C is placed under entry 0 and replaces A. Entries left from a deeper branch are
        // not read again, since ReadOutline lets a level follow only once the level above it has
        // been refilled.
        const std::uint32_t above = parents[static_cast<std::size_t>(line.level)];
        std::uint32_t k = ChildKeyword(line.name, above);
        // A keyword found is used unchanged; its parent is turned into a container only when a
        // child has to be made.
        if (k == 0) {
            k = MakeTag(line.name, above, CV_NT_BUTTON, time, language, line.text, false);
            MakeContainer(above);
        }
        parents[static_cast<std::size_t>(line.level) + 1] = k;
    }
    return CV_TABBED_DONE;
}

uint32_t CvDbE_HarvestPathedString(CV_KWLIST_STRUCT_T *result, const char *text, uint32_t path_parent,
                                   uint32_t plain_parent, intptr_t, intptr_t, uint32_t delimiter_mask,
                                   uint32_t created_low, uint32_t created_high, const char *language) {
    if (!text || !text[0])
        return 0;
    StoreGuard lock(StoreMutex());
    char16_t *plain = nullptr;
    CvMarkup_DeEscapeTextW(0, &plain, text, 0, "kfhv");
    if (!plain)
        return 0;
    const std::u16string whole(plain, cvplat::U16Length(plain));
    CvMarkup_Free(reinterpret_cast<void **>(&plain));

    char delimiter = 0;
    HasDelimiters(text, delimiter_mask, &delimiter);
    // A text with a delimiter is a path and goes under path_parent; one without is a single
    // keyword under plain_parent.
    std::uint32_t create_under = delimiter ? path_parent : plain_parent;
    if (create_under == 0 || create_under >= g_kw.count || !IsLive(create_under))
        return 0;
    // Lookup and creation can start at different keywords: the first level is sought under the
    // nearest tag or root but made under the given parent. After that level both are the keyword
    // just found or made.
    std::uint32_t look_under = TagOrRootOf(create_under);

    const std::uint64_t time = TimeOf(created_low, created_high);
    const char16_t d = static_cast<char16_t>(static_cast<unsigned char>(delimiter));
    std::uint32_t last = 0;
    std::size_t pos = 0;
    while (pos < whole.size()) {
        std::size_t end = delimiter ? whole.find(d, pos) : std::u16string::npos;
        if (end == std::u16string::npos)
            end = whole.size();
        const std::u16string_view level = std::u16string_view(whole).substr(pos, end - pos);
        const bool more_follows = end < whole.size();
        pos = end + 1;
        // Doubled or leading delimiters give empty levels, which are skipped: "a//b" is read as a,
        // then b.
        if (level.empty())
            continue;
        const std::string name = KeywordNameOf(level);
        std::uint32_t k = ChildKeyword(name, look_under);
        if (k == 0)
            k = MakeTag(name, create_under, more_follows ? CV_NT_BUTTONTAB : CV_NT_BUTTON, time, language, level, true);
        // Stops at the first level that cannot be made; levels made before it remain in the tree
        // and in the result list.
        if (k == 0)
            return 0;
        if (result)
            CvMarkup_ModifyKwList(result, k, 1, CV_KW_ADD_OR_REPLACE, "kfhl");
        look_under = create_under = k;
        // Only a level that runs to the end of the text is returned. "a/b" gives the keyword of b;
        // "a/b/" gives 0, because a delimiter closes b.
        last = more_follows ? 0 : k;
    }
    return last;
}

void CvDbE_HarvestTags(uint32_t path_parent, uint32_t plain_parent, intptr_t, intptr_t, uint32_t delimiter_mask,
                       uint32_t created_low, uint32_t created_high, const char *language) {
    StoreGuard lock(StoreMutex());
    const std::uint32_t stat_root = NamespaceRootOfUri(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    const std::uint32_t has_cvmd =
        stat_root ? CvDb_LookUpKeywordUnlocked("hasCVMD", stat_root, CV_LOOKUP_UNDER, 0, 0) : 0;
    const std::uint32_t pdf_root = NamespaceRootOfUri("http://ns.adobe.com/pdf/1.3/");
    const std::uint32_t subject_root = NamespaceRootOfUri("http://ns.adobe.com/lightroom/1.0/");
    const std::uint32_t keywords =
        pdf_root ? CvDb_LookUpKeywordUnlocked("Keywords", pdf_root, CV_LOOKUP_UNDER, 0, 0) : 0;
    const std::uint32_t subjects =
        subject_root ? CvDb_LookUpKeywordUnlocked("hierarchicalSubject", subject_root, CV_LOOKUP_UNDER, 0, 0) : 0;
    if (keywords == 0 && subjects == 0)
        return;
    for (std::uint32_t image = 1; image < g_side.image_count; ++image) {
        if (!IsLiveImage(image))
            continue;
        const ImageRecord &record = Image(image);
        bool carries_own = false;
        // An image with a hasCVMD slot is left out entirely. If that keyword is unknown, the loop
        // does not run and no image is left out.
        for (std::int32_t s = 1; s < record.slot_count && has_cvmd != 0; ++s)
            carries_own = carries_own || record.slot_keywords()[s] == has_cvmd;
        if (carries_own)
            continue;
        // Harvesting may grow the tables; the image's slot arrays stay as they are.
        for (std::int32_t s = 1; s < Image(image).slot_count; ++s) {
            const std::uint32_t k = Image(image).slot_keywords()[s];
            std::uint64_t value = Image(image).slot_values()[s];
            // The test for 0 is needed because one of the two sought keywords may be unknown and
            // so 0, which an empty slot would otherwise match.
            if ((k != keywords && k != subjects) || k == 0 || value == 0)
                continue;
            // The low bit marks a vault value and must be read now, since the next call replaces
            // the local value with the address of the text.
            const bool from_vault = (value & 1) != 0;
            if (CvDbe_MakeParamResident(&value, "kfht") != 0)
                continue;
            const char *text = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value));
            CvDbE_HarvestPathedString(nullptr, text, path_parent, plain_parent, 0, 0, delimiter_mask, created_low,
                                      created_high, language);
            // Only text brought in from a vault is a copy to free; otherwise the address is the
            // slot's own value, which stays in use.
            if (from_vault) {
                void *copy = reinterpret_cast<void *>(static_cast<std::uintptr_t>(value));
                CvMarkup_Free(&copy);
            }
        }
    }
}

int32_t CvDbE_FileIptcKeyword(const char16_t *text, perTreenode *parent, intptr_t, void *parse_state) {
    if (!text || !parent)
        return 0;
    StoreGuard lock(StoreMutex());
    const std::string utf8 = cvplat::Utf16ToUtf8(std::u16string_view(text, cvplat::U16Length(text)));
    // Room for the text, its terminator and 65 spare bytes. The import gets this writable copy
    // beside the unchanged text.
    std::vector<char> buffer(utf8.size() + 1 + 65, 0);
    std::memcpy(buffer.data(), utf8.c_str(), utf8.size() + 1);
    CV_KWLIST_STRUCT_T components = {};
    std::int32_t catch_all = 0;
    const std::uint32_t got = CvDb_ImportIptcKeyword(parent, utf8.c_str(), buffer.data(), &catch_all, &components,
                                                     (parent->node_flags2 & CV_NF2_PROCESS_DOTS) ? 1 : 0, parse_state);
    // The component list serves only the import call and is released here; the caller gets just
    // the keyword.
    CvMarkup_FreeKwAllocList(&components);
    return static_cast<int32_t>(got);
}

int32_t CvDbE_ChangeKeywordNameA(uint32_t keyword, uint32_t parent, const char *text) {
    if (!text || keyword == 0)
        return 2;
    StoreGuard lock(StoreMutex());
    // The table size is compared under the lock, because other calls can add keywords. An unknown
    // keyword gives 2, as do keyword 0 and a null text.
    if (keyword >= g_kw.count)
        return 2;
    const std::u16string name = cvplat::Utf8ToUtf16(text);
    return CvDbu_ChangeKeywordNameW(keyword, parent, name.c_str());
}
