// CTagTreeCtrl: finding an item by its label in the drawn tree, or a node through the catalogue search.
#include "tagtrees/tag_tree_ctrl.h"

#include "cvplatform/tree_ctrl.h"
#include "cvstore/messages.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "document/corvanedoc.h"
#include "metadata/advanced_search.h"
#include "metadata/whack_search_view.h"
#include "tagtrees/tag_tree_view.h"

#include <algorithm>
#include <vector>

namespace {

// Searches from a start item in one direction, without wrapping round. FindTag takes text and
// flags from the document's dialog, then walks outward from the start item through siblings and
// ancestors. In tree kinds 3 and 4 each step asks CvDbE_FindInDatabase about the item's node; in
// other kinds FindItemByText compares the labels of the items themselves. A catalogue hit is a
// node, so its item may first have to be made through RevealNode. Every failed search ends in
// NotFound, which shows the message and chooses the item to return.
constexpr char kNoMatchKey[] = "Messages/Popups/Search/None Found/Text as Help/No match was found.";

bool ContainsNoCase(std::u16string_view label, std::u16string_view text) {
    if (text.size() > label.size())
        return false;
    for (std::size_t at = 0; at + text.size() <= label.size(); ++at)
        if (cvplat::CompareTextNoCase(label.substr(at, text.size()), text) == 0)
            return true;
    return false;
}

} // namespace

// Whole word means the whole label: "Red" matches the label "Red" but not "Red car". Without that
// flag the text may stand anywhere in the label.
BOOL CTagTreeCtrl::ItemTextMatches(HTREEITEM hItem, const std::u16string &text, UINT flags) const {
    const std::u16string label = GetItemText(hItem);
    const bool matchCase = flags & kFindMatchCase;
    const bool wholeWord = flags & kFindWholeWord;
    if (matchCase && wholeWord)
        return label == text;
    if (matchCase)
        return label.find(text) != std::u16string::npos;
    if (wholeWord)
        return cvplat::CompareTextNoCase(label, text) == 0;
    return ContainsNoCase(label, text);
}

// Searches hItem's subtree and selects the hit. hStart itself never counts as a hit, though its
// children are still searched, so repeating a search moves on from the current item.
HTREEITEM CTagTreeCtrl::FindItemByText(HTREEITEM hItem, HTREEITEM hStart, const std::u16string &text, UINT flags,
                                       BOOL bSkipChildren) {
    const bool down = flags & kFindDown;
    auto found = [&]() {
        SelectItem(hItem);
        EnsureVisible(hItem);
        return hItem;
    };
    // Downward an item is tested before its children, upward after them. For A with children B and
    // C the orders are A, B, C and C, B, A.
    if (down && hItem != hStart && ItemTextMatches(hItem, text, flags))
        return found();
    if (!bSkipChildren && GetChildItem(hItem)) {
        std::vector<HTREEITEM> children;
        for (HTREEITEM child = GetChildItem(hItem); child; child = GetNextSiblingItem(child))
            children.push_back(child);
        if (!down)
            std::reverse(children.begin(), children.end());
        for (HTREEITEM child : children)
            if (HTREEITEM hit = FindItemByText(child, hStart, text, flags, FALSE))
                return hit;
    }
    if (!down && hItem != hStart && ItemTextMatches(hItem, text, flags))
        return found();
    return nullptr;
}

void CTagTreeCtrl::RevealNode(perTreenode *node) {
    if (!m_pDoc)
        return;
    if (m_treeKind == 3 && m_pDoc->m_pTagTreeView) {
        m_pDoc->m_pTagTreeView->RevealNode(&node, TRUE);
    } else if (m_treeKind == 4 && m_pDoc->m_pWhackSearchView) {
        // The advanced search page draws its own tree.
        CAdvancedSearch &page = m_pDoc->m_pWhackSearchView->GetAdvancedSearch();
        // Another tree of kind 4 must not make the page reveal a node in a tree that is not this
        // one.
        if (&page.GetTree() == this)
            page.RevealTag(&node, TRUE);
    }
}

HTREEITEM CTagTreeCtrl::NotFound(HTREEITEM hStart, perTreenode *startNode) {
    const char16_t *text = CvDb_GetCVAP(CV_MSG_HELP, kNoMatchKey);
    MessageBoxW(m_pWnd ? m_pWnd->GetSafeHwnd() : nullptr, text, nullptr, MB_OK);
    // The catalogue trees answer with the item recorded in the start node, which is null when
    // there is no such node; other trees keep the start item.
    if (m_treeKind == 3)
        return startNode ? startNode->all_tags_item : nullptr;
    if (m_treeKind == 4)
        return startNode ? startNode->search_tree_item : nullptr;
    return hStart;
}

HTREEITEM CTagTreeCtrl::FindTag(HTREEITEM hStart, BOOL bAsk, UINT flags) {
    if (!m_pDoc)
        return hStart;
    CFindInTreeDlg &dlg = m_pDoc->m_FindInTreeDlg;
    if (bAsk && dlg.DoModal() != IDOK)
        return hStart;
    const std::u16string text = dlg.m_strSearchText;
    // An empty text ends the search only when no flags were passed.
    if (text.empty() && flags == 0)
        return hStart;
    // Passed flags are stored in the dialog, so a later call with flags 0 searches the same way
    // again.
    if (flags)
        dlg.m_nFlags = static_cast<int>(flags);
    const UINT findFlags = static_cast<UINT>(dlg.m_nFlags);
    const bool catalogue = m_treeKind == 3 || m_treeKind == 4;

    perTreenode *startNode = hStart ? TreeNodeOf(GetItemData(hStart)) : nullptr;
    if (!hStart)
        return NotFound(hStart, startNode);

    // The catalogue search reads its languages as language keywords.
    CV_KWLIST_STRUCT_T languages{0, 0, 1, nullptr, nullptr};
    // No path returns between here and CvMarkup_FreeKwList; an added early exit would have to free
    // the list too.
    CvMarkup_ModifyKwList(&languages, static_cast<uintptr_t>(m_pDoc->m_Languages[LANG_TRANSLATION].keyword), 1,
                          CV_KW_APPEND, "ftlg");
    const char *firstUser = m_pDoc->m_AdditionalUserNames.count > 0
                                ? reinterpret_cast<const char *>(m_pDoc->m_AdditionalUserNames.keys[0])
                                : nullptr;
    perTreenode *foundNode = nullptr;
    HTREEITEM result = nullptr;
    // An upward search leaves out the start item's children, since they come after it in tree
    // order.
    BOOL skip = (findFlags & kFindUp) ? TRUE : FALSE;
    for (HTREEITEM current = hStart; current && !foundNode && !result;) {
        if (catalogue) {
            const DWORD_PTR data = GetItemData(current);
            if (perTreenode *node = TreeNodeOf(data)) {
                foundNode = CvDbE_FindInDatabase(node, startNode, text.c_str(), findFlags | 0x100, skip,
                                                 reinterpret_cast<intptr_t>(current), 0, static_cast<intptr_t>(data),
                                                 m_pDoc->m_bNonZeroSkill, &languages, firstUser);
                if (!foundNode)
                    RevealNode(node);
            }
        } else if (HTREEITEM hit = FindItemByText(current, hStart, text, findFlags, skip); hit && hit != hStart) {
            result = hit;
        }
        if (foundNode || result)
            break;
        if (findFlags & kFindDown) {
            HTREEITEM next = GetNextSiblingItem(current);
            // The last sibling has no successor, so the walk climbs until an ancestor has one.
            // Ancestors passed on the way are not tested, as they precede the start item; running
            // out of them ends the search.
            while (!next && current) {
                current = GetParentItem(current);
                next = current ? GetNextSiblingItem(current) : nullptr;
            }
            current = next;
            skip = FALSE;
        } else if (HTREEITEM previous = GetPrevSiblingItem(current)) {
            current = previous;
            skip = FALSE;
        } else {
            // All earlier siblings are done by now, so the parent is tested alone; without the
            // skip its children would be searched a second time.
            current = GetParentItem(current);
            skip = TRUE;
        }
    }
    CvMarkup_FreeKwList(&languages);
    if (result)
        return result;
    if (!foundNode)
        return NotFound(hStart, startNode);
    // A hidden node is shown through its visible member, whose item is the one to select.
    perTreenode *shown = CvDbE_GetVisibleEquivalentTS(foundNode);
    if (!shown)
        shown = foundNode;
    // This is a reference into the node, so an item that RevealNode records there is seen by the
    // test further down. It can still be null, and then null is returned.
    HTREEITEM &nodeItem = m_treeKind == 3 ? shown->all_tags_item : shown->search_tree_item;
    if (!nodeItem)
        RevealNode(foundNode);
    if (m_pWnd && m_pWnd->GetSafeHwnd())
        m_pWnd->UpdateWindow();
    if (nodeItem) {
        EnsureVisible(nodeItem);
        if (m_pWnd && m_pWnd->GetSafeHwnd())
            m_pWnd->UpdateWindow();
        SelectItem(nodeItem);
    }
    return nodeItem;
}
