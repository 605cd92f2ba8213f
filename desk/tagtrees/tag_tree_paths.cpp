// CTagTreeCtrl: the path texts that label a tag elsewhere: "Tab: Label" and the slash path.
#include "tagtrees/tag_tree_ctrl.h"

#include "cvmarkup/memory.h"
#include "cvstore/languages.h"
#include "cvstore/node_record.h"
#include "cvstore/string_properties.h"
#include "document/corvanedoc.h"

namespace {

std::u16string FriendlyName(const perTreenode *node, const char *language) {
    std::u16string name;
    if (char16_t *text = CvDbE_GetFriendlyName(node->keyword, language, 0, "gipt", nullptr, 0)) {
        name = text;
        CvMarkupFree(text);
    }
    return name;
}

// Where a path stops climbing: at a node equated with another namespace root, or at a namespace root
// that is no module connection.
bool EndsPath(const perTreenode *node) {
    if (node->equivalence_link) {
        const uint32_t root = CvDbE_GetRootEquivalent(node->keyword);
        if (root != 0 && root != node->keyword)
            return true;
    }
    return node->root == node->keyword && !(node->node_flags2 & CV_NF2_IS_MODULE);
}

// Visits the item's ancestor nodes, nearest first, while visit answers true. An ancestor without item
// data ends the walk; items whose data is no node are passed over.
template <class Visit> void WalkAncestorNodes(const CTreeCtrl &tree, HTREEITEM item, Visit visit) {
    for (HTREEITEM up = tree.GetParentItem(item); up; up = tree.GetParentItem(up)) {
        const DWORD_PTR data = tree.GetItemData(up);
        if (data == 0)
            return;
        if (const perTreenode *node = TreeNodeOf(data); node && !visit(node))
            return;
    }
}

} // namespace

void CTagTreeCtrl::GetItemPathText(HTREEITEM hItem, std::u16string &out) const {
    out.clear();
    const std::u16string label = GetItemText(hItem);
    const char *language = m_pDoc ? m_pDoc->m_Languages[LANG_UI].utf8 : "en";
    WalkAncestorNodes(*this, hItem, [&](const perTreenode *node) {
        // The uppermost tab below the namespace root names the path.
        if (CvIsTabOrButtonKind(node->node_type))
            out = FriendlyName(node, language) + u": " + label;
        return !EndsPath(node);
    });
    if (out.empty())
        out = u"/" + label;
}

void CTagTreeCtrl::GetItemPathTextPlain(HTREEITEM hItem, std::u16string &out) const {
    out = GetItemText(hItem);
    const char *language = m_pDoc ? m_pDoc->m_Languages[LANG_UI].utf8 : "en";
    WalkAncestorNodes(*this, hItem, [&](const perTreenode *node) {
        if (EndsPath(node))
            return false;
        out = FriendlyName(node, language) + u"/" + out;
        return true;
    });
}
