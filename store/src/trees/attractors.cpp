// The table of the 32 attractors: folders of the tag trees that gather keywords of one kind; the marks
// on the nodes that lead to keyword attractors, and the attractor folders of the personal namespace.
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/node_adornment.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"

#include <string>

using namespace cvstore;

namespace {

CV_ATTRACTOR_T g_attractors[CV_ATTRACTOR_COUNT] = {};

constexpr std::int32_t kKeywordAttractor = 3;
constexpr std::uint32_t kMarkLimit = 99;

struct PersonalFolder {
    const char *name;
    std::int32_t attractor;
    std::uint8_t node_type;
    // The folder for keywords made in the tagging pane is bound again on every call; the folders of
    // discovered keywords only when the call makes them, so a user's move of those attractors stays.
    bool always_bound;
};

constexpr PersonalFolder kPersonalFolders[] = {
    {"Tags_Created_in_TAP_Interface", 20, CV_NT_BYPASSED_POINTER, true},
    {"Discovered_Structured_Tags", 18, CV_NT_POINTER, false},
    {"Discovered_Unstructured_Keywords", 1, CV_NT_POINTER, false},
    {"Discovered_Pseudo-Structured_Tags", 13, CV_NT_POINTER, false},
};

// Walks from the keyword to the top, each step through the visible equivalent and then its parent, and
// hands each node to visit; at most limit nodes. The caller holds the store lock.
template <typename F> void ForEachNodeUpwards(std::uint32_t keyword, std::uint32_t limit, F &&visit) {
    std::uint32_t k = keyword;
    for (std::uint32_t steps = 0; k != 0 && k < g_kw.count && steps < limit; ++steps) {
        perTreenode *n = VisibleEquivalentOf(Record(k));
        if (!n)
            return;
        visit(n);
        const std::uint32_t parent = g_kw.parents[n->keyword];
        if (parent == n->keyword)
            return;
        k = parent;
    }
}

void MarkAttractor(std::int32_t number, bool set) {
    const CV_ATTRACTOR_T &a = g_attractors[number];
    if (a.kind != kKeywordAttractor)
        return;
    ForEachNodeUpwards(a.keyword, kMarkLimit, [set](perTreenode *n) {
        if (set)
            n->change_flags |= CV_CF_ATTRACTOR_PARENT;
        else
            n->change_flags &= ~CV_CF_ATTRACTOR_PARENT;
    });
}

// The folder below the personal root, made when missing; made is set when this call made it.
std::uint32_t PersonalFolderKeyword(const perTreenode &root, const PersonalFolder &folder, bool &made) {
    StoreGuard lock(StoreMutex());
    made = false;
    if (const std::uint32_t k = CvDb_LookUpKeywordUnlocked(folder.name, root.keyword, CV_LOOKUP_UNDER, 0, 1))
        return k;
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "pafn"));
    if (!r)
        return 0;
    const std::uint64_t now = Now();
    const std::uint32_t k =
        CvDb_FindOrCreateKeyword(folder.name, CV_CREATE_PLAIN, root.keyword, r, root.compartment,
                                 static_cast<std::uint32_t>(now), static_cast<std::uint32_t>(now >> 32));
    if (k == 0 || Record(k)) {
        CvMarkup_Free(reinterpret_cast<void **>(&r));
        return k;
    }
    r->keyword = k;
    r->root = root.root;
    r->compartment = root.compartment;
    r->creation_time = now;
    r->node_flags2 = CV_NF2_MADE_NODE;
    r->node_type = folder.node_type;
    g_kw.support[k] = r;
    made = true;
    return k;
}

void BindPersonalFolder(const PersonalFolder &folder, std::uint32_t keyword, CTreeCtrl *tree) {
    perTreenode *record = Record(keyword);
    char *path = record ? CvDb_CreatePath(record, "pafp", 0) : nullptr;
    char16_t *path16 = nullptr;
    if (path) {
        const std::u16string wide = cvplat::Utf8ToUtf16(path);
        CvMarkup_Free(reinterpret_cast<void **>(&path));
        path16 = static_cast<char16_t *>(
            CvMarkup_Calloc(static_cast<std::int32_t>(wide.size() + 1), sizeof(char16_t), "pafw"));
        if (path16)
            wide.copy(path16, wide.size());
    }
    if (tree && record && record->all_tags_item)
        CvDbE_InsertAttractors(CV_TREE_ALL_TAGS, 1u << folder.attractor, tree, record->all_tags_item, path16);
    CV_ATTRACTOR_T &a = g_attractors[folder.attractor];
    a.keyword = keyword;
    if (path16) {
        if (a.folder_path) {
            void *old = a.folder_path;
            CvMarkup_Free(&old);
        }
        a.folder_path = path16;
    }
}

} // namespace

CV_ATTRACTOR_T *CvDbE_GetAttractorList(int32_t number) {
    return &g_attractors[number];
}

void CvDbE_SetAttractorParentFlags(uint32_t keyword, uint32_t flags) {
    StoreGuard lock(StoreMutex());
    ForEachNodeUpwards(keyword, g_kw.count, [flags](perTreenode *n) { n->change_flags |= flags; });
}

void CvDbE_FlushAttractorParentFlags(int32_t attractor) {
    if (attractor != -1 && (attractor < 0 || attractor >= CV_ATTRACTOR_COUNT))
        return;
    StoreGuard lock(StoreMutex());
    if (attractor != -1) {
        MarkAttractor(attractor, false);
        return;
    }
    for (std::int32_t n = 0; n < CV_ATTRACTOR_COUNT; ++n)
        MarkAttractor(n, false);
}

void CvDbE_RedoAttractorParentFlags(void) {
    StoreGuard lock(StoreMutex());
    for (std::int32_t n = 0; n < CV_ATTRACTOR_COUNT; ++n)
        MarkAttractor(n, true);
}

void CvDbE_PersonalAttractors(perTreenode *personal_root, CTreeCtrl *tree) {
    if (!personal_root || IsTaggedRecord(personal_root) || (personal_root->node_flags2 & CV_NF2_IS_MODULE))
        return;
    CvDbE_FlushAttractorParentFlags(-1);
    std::uint32_t keywords[std::size(kPersonalFolders)] = {};
    bool made[std::size(kPersonalFolders)] = {};
    for (std::size_t i = 0; i < std::size(kPersonalFolders); ++i)
        keywords[i] = PersonalFolderKeyword(*personal_root, kPersonalFolders[i], made[i]);
    for (std::size_t i = 0; i < std::size(kPersonalFolders); ++i)
        if (keywords[i] != 0 && (made[i] || kPersonalFolders[i].always_bound))
            BindPersonalFolder(kPersonalFolders[i], keywords[i], tree);
    CvDbE_RedoAttractorParentFlags();
}

namespace cvstore {

std::uint32_t FreeAttractorTexts(int measure_only) {
    std::uint32_t n = 0;
    for (int i = 1; i < CV_ATTRACTOR_COUNT; ++i)
        for (char16_t **text : {&g_attractors[i].folder_path, &g_attractors[i].label}) {
            if (!*text)
                continue;
            void *v = *text;
            n += CvMarkup_FreeC(&v, measure_only);
            if (!measure_only)
                *text = nullptr;
        }
    return n;
}

} // namespace cvstore
