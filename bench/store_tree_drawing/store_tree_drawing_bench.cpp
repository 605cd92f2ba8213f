// Draws a vocabulary of 11,111 keywords in five levels (a root, then ten children under every keyword
// down to the fourth level), every node remembered as expanded, into the all-tags tree; then draws it
// again with refresh over the items already there. Prints the times and items per second.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/cvstore.h"
#include "tables/store_state.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr int kFanOut = 10;
constexpr int kLevels = 4; // below the root

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A keyword with a node record that the all-tags tree remembers as expanded.
std::uint32_t MakeNode(const std::string &name, std::uint32_t parent, std::uint8_t type, std::uint32_t root) {
    const std::uint32_t k = CvDb_FindOrCreateKeyword(name.c_str(), CV_CREATE_PLAIN, parent, nullptr, 0, 0, 0);
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "bnch"));
    r->keyword = k;
    r->node_type = type;
    r->root = root == 0 ? k : root;
    r->display_flags = CvExpandedBitOfKind(CV_TREE_ALL_TAGS);
    if (root == 0)
        cvstore::g_kw.parents[k] = k;
    cvstore::g_kw.support[k] = r;
    return k;
}

void MakeBelow(std::uint32_t parent, std::uint32_t root, int level, const std::string &stem) {
    if (level > kLevels)
        return;
    for (int i = 0; i < kFanOut; ++i) {
        const std::string name = stem + "_" + std::to_string(i);
        const std::uint8_t type = level == kLevels ? CV_NT_BUTTON : CV_NT_TAB;
        MakeBelow(MakeNode(name, parent, type, root), root, level + 1, name);
    }
}

HTREEITEM Draw(CTreeCtrl &tree, HTREEITEM top, std::uint32_t root, std::int32_t refresh) {
    CV_KWLIST_STRUCT_T bases{};
    bases.owned = 1;
    CV_KWLIST_STRUCT_T languages{};
    languages.owned = 1;
    CvMarkup_AddString(&languages, "en");
    std::int32_t reserved = 0, busy = 0;
    HTREEITEM item =
        CvDbT_DrawTree(0, nullptr, &tree, top, TVI_LAST, cvstore::g_kw.support[root], root, CV_TREE_ALL_TAGS, 0,
                       kLevels + 1, nullptr, refresh, nullptr, &bases, &reserved, &busy, "en", &languages);
    CvMarkup_FreeKwList(&bases);
    CvMarkup_FreeKwAllocList(&languages);
    return item;
}

} // namespace

int main() {
    InitDataBase(0);
    const std::uint32_t root = MakeNode("bench_root", 0, CV_NT_ROOT, 0);
    MakeBelow(root, root, 1, "k");

    CTreeCtrl tree;
    tree.m_treeKind = CV_TREE_ALL_TAGS;
    HTREEITEM top = tree.InsertItem(u"All tags", TVI_ROOT, TVI_LAST);

    const auto t0 = Clock::now();
    // A refresh draws into the node's own item, clearing what is below it first.
    HTREEITEM rootItem = Draw(tree, top, root, 0);
    const auto t1 = Clock::now();
    const UINT drawn = tree.GetCount() - 1;
    Draw(tree, rootItem, root, 1);
    const auto t2 = Clock::now();
    const UINT redrawn = tree.GetCount() - 1;

    std::printf("drew %u items (5 levels, all expanded) in %.3f s: %.0f items/s\n", drawn, Seconds(t0, t1),
                drawn / Seconds(t0, t1));
    std::printf("redrew with refresh, %u items, in %.3f s: %.0f items/s\n", redrawn, Seconds(t1, t2),
                redrawn / Seconds(t1, t2));
    CvDb_FreeAll(0, 1, 0);
    return drawn == 0 ? 1 : 0;
}
