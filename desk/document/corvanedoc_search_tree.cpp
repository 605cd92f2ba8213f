// CCorvaneDoc: clicks in the search pane's structured-search tree (tree slot 4). The expanded state of the
// tree lives in the catalogue (node records) and the search context (items without one); a click on a
// keyword adds it to the search and shows the result in the thumbstrip. GUI thread.
#include "document/corvanedoc.h"

#include "metadata/whack_search_view.h"

#include "cvplatformgui/controls.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_drawing.h"

namespace {

// A click is handled in two stages: the item's data and the hit flags decide whether it opens or
// closes a branch, adds a keyword or both; then either the keyword is added or, unless bNoSearch
// is set, the search is run again and the tree redrawn. The data tells the items apart: an odd
// value holds a keyword shifted left by one, a nonzero value with its low three bits clear is a
// node pointer, and others have no node.
constexpr int kSearchTreeSlot = 4;
constexpr UINT kOnItem = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
constexpr UINT kOnExpander = TVHT_ONITEMINDENT | TVHT_ONITEMBUTTON;

// Relies on nodes being aligned to 8 bytes: 0x1000 is taken as a pointer, while 0x1001 and 0x1004
// give null.
perTreenode *NodeOf(LPARAM data) {
    return data && !(data & 7) ? reinterpret_cast<perTreenode *>(data) : nullptr;
}

} // namespace

void CCorvaneDoc::OnSearchTreeClick(UINT nFlags, HTREEITEM *ppItem, LPARAM nData, int nSlot, int *pResult,
                                    SearchContext **ppContext, CTreeCtrl *pTree, int bNoSearch) {
    if (!ppItem || !pTree || !ppContext || nSlot != kSearchTreeSlot)
        return;
    // Taken out before the caller's variable is cleared, so each early return below leaves null
    // there.
    const HTREEITEM item = *ppItem;
    *ppItem = nullptr;
    if (!item)
        return;
    LPARAM data = nData ? nData : static_cast<LPARAM>(pTree->GetItemData(item));
    perTreenode *node = NodeOf(data);
    const bool onItem = (nFlags & kOnItem) != 0;
    const char *language = m_Languages[LANG_MODERATION].utf8;
    CAdvancedSearch *position = m_pWhackSearchView ? &m_pWhackSearchView->GetAdvancedSearch() : nullptr;

    bool addKeyword = false;
    if (data & 1) {
        // A keyword value item: only a click on it counts.
        if (!onItem)
            return;
        addKeyword = true;
    } else if (nFlags & kOnExpander) {
        // This is the state before the click, so the stored bit is set to its opposite.
        const bool expanded = (pTree->GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
        if (node) {
            // For slot 4 this is 0x100000; the context's bit below is 0x10.
            const uint32_t bit = 0x10000u << nSlot;
            node->display_flags = expanded ? node->display_flags & ~bit : node->display_flags | bit;
        } else if (*ppContext) {
            const uint32_t bit = 1u << nSlot;
            (*ppContext)->root_expanded_bits =
                expanded ? (*ppContext)->root_expanded_bits & ~bit : (*ppContext)->root_expanded_bits | bit;
        }
        if (pResult)
            *pResult = 0;
        // On the button the tree expands or collapses the item itself.
        if (nFlags & TVHT_ONITEMBUTTON)
            return;
        // Only a click on the indent gets here, which the tree control does not act on, so the
        // branch is opened by hand.
        if (!expanded) {
            if (pTree->ItemHasChildren(item)) {
                pTree->Expand(item, TVE_EXPAND);
            } else {
                // An item without children is drawn now, from a refreshed context, and expanded
                // only if the drawing returned an item.
                CvDb_RefreshSearchContext(ppContext);
                SearchLanguageList languages(language);
                const HTREEITEM drawn =
                    CvDbT_DrawTree(0, nullptr, pTree, item, TVI_LAST, node, 0, nSlot, 0, 1, nullptr, 1, *ppContext,
                                   &m_AdditionalUserNames, nullptr, nullptr, language, languages.Get());
                if (drawn)
                    pTree->Expand(drawn, TVE_EXPAND);
            }
        }
        // A click on the indent alone ends here with the branch open, without touching the search
        // or the thumbstrip.
        if (node) {
            if (!onItem)
                return;
            addKeyword = true;
        }
    } else if (node) {
        if (!onItem)
            return;
        addKeyword = true;
    } else if (pResult) {
        *pResult = 0;
    }

    if (addKeyword) {
        if (position)
            position->SaveTreePosition(pTree, item);
        // Data 85 gives keyword 85 >> 1 = 42. For even data the node cannot be null, since
        // addKeyword is set only for odd data or a node.
        const int32_t keyword = (data & 1) ? static_cast<int32_t>(data >> 1) : static_cast<int32_t>(node->keyword);
        if (m_pWhackSearchView) {
            CSearchWhack &whack = m_pWhackSearchView->GetSearchWhack();
            whack.AddSearchButton(data, nullptr, whack.m_nCurrentSection, 0, 2, 1, 1, 0, 1, nullptr);
        }
        CSearchWhack::ShowTagStateInTree(pTree, keyword, *ppContext);
    } else if (!bNoSearch) {
        // Both calls receive the address of the pointer, so the context is read through it again
        // afterwards, not kept in a local.
        CvDb_RefreshSearchContext(ppContext);
        CvDbE_DoSearch(ppContext);
        if (position)
            position->SaveTreePosition(pTree, nullptr);
        const HTREEITEM root = pTree->GetRootItem();
        if (perTreenode *top = root ? NodeOf(static_cast<LPARAM>(pTree->GetItemData(root))) : nullptr) {
            SearchLanguageList languages(language);
            CvDbT_DrawTree(0, nullptr, pTree, root, TVI_LAST, top, 0, nSlot, 0, 1, nullptr, 1, *ppContext,
                           &m_AdditionalUserNames, nullptr, nullptr, language, languages.Get());
        }
        // Runs even if the root has no node; the saved tree position is restored only after this
        // last change.
        CvDb_UpdateSearchTrees(pTree, 0, *ppContext, 0, language);
        if (position)
            position->RestoreTreePosition();
    }
    ShowFilesInThumbStrip(*ppContext, 3, 1, nullptr);
    // Read after any redraw, so the caller gets the node's present item, not the handle that was
    // clicked.
    if (node)
        *ppItem = node->search_tree_item;
}
