// CCorvaneDoc: qualifiers of nodes, has-a pointers from a node to the vocabulary that qualifies it, shown
// in the TagSet tree below the node. GUI thread only.
#include "document/corvanedoc.h"

#include "cvmarkup/memory.h"
#include "cvstore/active_tree.h"
#include "cvstore/child_kinds.h"
#include "cvstore/tree_item_removal.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"

#include <cstring>

namespace {

// The pointer kind of a qualifier.
constexpr std::uint32_t kQualifierPointer = 0x20;

// Whether the node's pointer list holds the path block itself (then the list owns it).
bool OwnedByPointers(const perTreenode &node, const char *path) {
    const CV_KWLIST_STRUCT_T *pointers = node.pointer_list;
    for (int i = 0; pointers && pointers->keys && i < pointers->count; ++i)
        if (reinterpret_cast<const char *>(pointers->keys[i]) == path)
            return true;
    return false;
}

} // namespace

int CCorvaneDoc::MakeQualifierLink(perTreenode *node, perTreenode *qualifier, int mode) {
    CTagTreeCtrl *active = m_pActiveTreeView ? &m_pActiveTreeView->m_TreeCtrl : nullptr;
    if (!node || !qualifier || !TreeNodeOf(reinterpret_cast<DWORD_PTR>(qualifier)) || !active ||
        !node->active_tree_item)
        return 0;
    CTagTreeCtrl *allTags = m_pTagTreeView ? &m_pTagTreeView->m_tree : nullptr;
    // The node's branch below it goes; the qualifier's pointer takes its place.
    while (HTREEITEM child = active->GetChildItem(node->active_tree_item))
        CvDbu_ClearSubTree(active, child, CV_TREE_ACTIVE, 0, 1, allTags, nullptr);
    char *path = nullptr;
    CvDbE_MakeHasa(node, qualifier, kQualifierPointer, &path);
    if (m_pTagPropView)
        m_pTagPropView->m_pageMain.RefreshNodeDisplay(qualifier, 1, 0);
    if (path && (mode == 3 || qualifier->active_tree_item)) {
        CvDbT_PutInPointer(active, node->active_tree_item, path, nullptr);
        CvDb_SetWasActiveTreeChanged();
    }
    if (path && !OwnedByPointers(*node, path))
        CvMarkupFree(path);
    return 1;
}
