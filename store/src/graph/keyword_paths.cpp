// Keyword path texts: the one maker of /"uri":"/a/b" texts, used by the exported path operation, undo
// entries and pointer destinations alike.
#include "cvstore/keyword_paths.h"
#include "cvmarkup/memory.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "graph/undo_internal.h"

#include <cstring>
#include <vector>

using namespace cvstore;

namespace {

bool Usable(std::uint32_t k) {
    return k != 0 && k < g_kw.count && g_kw.names[k] && !(g_kw.status[k] & CV_KS_FREE);
}

// A namespace root holds its own number and is its own parent. A module's root holds its own number too
// but hangs below a node of its vocabulary: its nodes are named from the vocabulary's root above it.
std::uint32_t NamespaceRootOf(std::uint32_t k) {
    for (std::uint32_t steps = 0; steps < g_kw.count; ++steps) {
        const perTreenode *r = Record(k);
        if (!r || r->root == 0 || r->root >= g_kw.count)
            return 0;
        const std::uint32_t root = r->root;
        const perTreenode *rr = Record(root);
        if (!rr || rr->root != root)
            return 0;
        if (g_kw.parents[root] == root)
            return root;
        k = g_kw.parents[root];
        if (k == 0 || k >= g_kw.count)
            return 0;
    }
    return 0;
}

} // namespace

namespace cvstore {

std::string MakeKeywordPath(std::uint32_t k, bool keywords_only) {
    if (!Usable(k))
        return {};
    const std::uint32_t root = NamespaceRootOf(k);
    std::vector<std::string_view> names;
    if (k != root)
        names.push_back(NameOf(k));
    std::uint32_t x = g_kw.parents[k];
    for (std::uint32_t steps = 0; k != root && x != 0 && x != root && steps < g_kw.count; ++steps) {
        const perTreenode *r = Record(x);
        if (!keywords_only || (r && CvIsTabOrButtonKind(r->node_type)))
            names.push_back(NameOf(x));
        const std::uint32_t parent = g_kw.parents[x];
        if (parent == x)
            break;
        x = parent;
    }
    std::string path = "/";
    if (root != 0) {
        const char *uri = UriOfRoot(root);
        path += '"';
        path += uri ? std::string_view(uri) : NameOf(root);
        path += "\":";
    }
    path += '"';
    if (names.empty())
        path += '/';
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += '/';
        path += *it;
    }
    path += '"';
    return path;
}

} // namespace cvstore

char *CvDb_CreatePath(perTreenode *record, const char *tag, int32_t keywords_only) {
    if (!record || IsTaggedRecord(record))
        return nullptr;
    std::uint32_t k = record->keyword;
    // A pointer is named by the node it stands for.
    if ((record->node_flags & CV_NF_GRABSA) && Usable(k))
        if (const perTreenode *effective = CvDbE_GetEffectiveParentTS(k, nullptr, nullptr);
            effective && !IsTaggedRecord(effective) && Usable(effective->keyword))
            k = effective->keyword;
    const std::string path = MakeKeywordPath(k, keywords_only != 0);
    if (path.empty())
        return nullptr;
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(path.size() + 1), 1, tag));
    if (copy)
        std::memcpy(copy, path.data(), path.size());
    return copy;
}
