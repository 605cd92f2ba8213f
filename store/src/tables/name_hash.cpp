// The keyword name hash: 8192 unordered chains threaded through the keywords' hash-next links, and
// renaming, which moves a keyword from one chain to another.
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_model.h"
#include "tables/store_state.h"

#include <cstring>
#include <string>

using namespace cvstore;

// Files each keyword under a chain picked by the sum of its name's bytes, with ASCII capitals
// folded to lower case, so "Cat" gives 99 + 97 + 116 = 312 and shares a chain with "act". A rename
// takes the keyword out while its old name is still stored, since that name finds the chain, and
// then pushes it onto the new one. The last trailing bytes are left out of the sum, and flag adds
// the final byte back: "cats" with 2 and 1 sums c, a and s.
uint32_t CvDb_HashName(const char *text, int32_t trailing, int32_t flag) {
    if (!text)
        return 0;
    const auto fold = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return static_cast<std::uint32_t>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    };
    const auto n = static_cast<std::int64_t>(std::strlen(text));
    const std::int64_t end = n - trailing;
    if (end <= 0)
        return 0;
    std::uint32_t sum = 0;
    for (std::int64_t i = 0; i < end; ++i)
        sum += fold(text[i]);
    if (flag && trailing)
        sum += fold(text[n - 1]);
    return sum;
}

void CvDb_UnhashKeyword(uint32_t keyword) {
    if (keyword == 0 || !g_kw.names[keyword])
        return;
    ForgetHashedName(keyword);
    std::uint32_t &head = g_kw.hash_heads[CvDb_HashName(g_kw.names[keyword], 0, 0) % kNameHashChains];
    if (head == keyword) {
        head = g_kw.hash_nexts[keyword].next;
        return;
    }
    // Links run one way, so the walk looks for the predecessor. A link that points to itself ends
    // the search, which would otherwise never finish.
    for (std::uint32_t x = head; x != 0;) {
        HashNext &link = g_kw.hash_nexts[x];
        if (link.next == keyword) {
            link = g_kw.hash_nexts[keyword];
            return;
        }
        if (link.next == x)
            return;
        x = link.next;
    }
}

// The keyword must be off its old chain first: its single link is overwritten here, and a chain
// still passing through it would run on into the new one.
const char *CvDb_SetKeywordName(uint32_t keyword, const char *name) {
    const char *text = name ? name : "";
    std::uint32_t &head = g_kw.hash_heads[CvDb_HashName(text, 0, 0) % kNameHashChains];
    g_kw.hash_nexts[keyword] = HashNext{head, 0};
    head = keyword;
    const std::size_t n = std::strlen(text);
    // The old name is freed only after this copy is filled, so name may point at the stored name
    // itself.
    char *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(n + 1), 1, "tsfn"));
    std::memcpy(copy, text, n);
    if (g_kw.names[keyword])
        CvMarkupFree(g_kw.names[keyword]);
    g_kw.names[keyword] = copy;
    NoteHashedName(keyword);
    return copy;
}

const char *CvDbE_GetKeywordName(uint32_t keyword) {
    StoreGuard lock(StoreMutex());
    return g_kw.names[keyword];
}

namespace {

constexpr std::uint32_t kKeywordNameMax = 64;

std::string KeywordizeW(const char16_t *name) {
    char out[kKeywordNameMax + 1];
    CvMarkup_KeywordizeW(out, name, kKeywordNameMax, 0, 0);
    return out;
}

} // namespace

void CvDbE_ChangeName(perTreenode *record, const char16_t *friendly_name, const char16_t *keyword_name,
                      const char *language, int32_t /*ignored*/, int32_t rename) {
    if (!record)
        return;
    StoreGuard lock(StoreMutex());
    if (rename && keyword_name) {
        CvDb_UnhashKeyword(record->keyword);
        CvDb_SetKeywordName(record->keyword, KeywordizeW(keyword_name).c_str());
    }
    CvDb_ChangeFriendlyStringW(record, friendly_name, language, 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
}

// Returns 2 when the name already finds this keyword under parent, 1 when it finds another, and 0
// after a rename. It takes no lock itself.
int32_t CvDbu_ChangeKeywordNameW(uint32_t keyword, uint32_t parent, const char16_t *name) {
    const std::string utf8 = cvplat::Utf16ToUtf8(std::u16string_view(name ? name : u""));
    char kw[kKeywordNameMax + 1];
    CvMarkup_KeywordizeA(kw, utf8.c_str(), kKeywordNameMax, 0, 0);
    const std::uint32_t found = CvDb_LookUpKeywordUnlocked(kw, parent, 0, 0, 0);
    if (found == keyword)
        return 2;
    if (found != 0)
        return 1;
    CvDb_UnhashKeyword(keyword);
    CvDb_SetKeywordName(keyword, kw);
    return 0;
}
