// The structured search (the Search pane's structured mode): the search tree in which the store draws
// every tag with its state in the search and how many files it would match, and RefreshSearch, the rerun
// that every change of the search ends with.
#pragma once

#include "controls/task_panel_dlg.h"
#include "tagtrees/tag_tree_ctrl.h"

#include "cvmarkup/kwlist.h"
#include "cvplatformgui/controls.h"
#include "cvplatformgui/popups.h"

#include <cstdint>
#include <vector>

class CWhackSearchView;
struct perTreenode;

// The one-entry language list the store's tree drawing takes.
class SearchLanguageList {
public:
    explicit SearchLanguageList(const char *language);
    ~SearchLanguageList();
    SearchLanguageList(const SearchLanguageList &) = delete;
    SearchLanguageList &operator=(const SearchLanguageList &) = delete;
    CV_KWLIST_STRUCT_T *Get() { return &m_list; }

private:
    CV_KWLIST_STRUCT_T m_list{0, 0, 1, nullptr, nullptr};
};

class CAdvancedSearch : public CTaskPanelDlg {
public:
    // The tree control's id and its kind.
    static constexpr UINT kTreeId = 1058;
    static constexpr int kTreeKind = 4;

    explicit CAdvancedSearch(CWhackSearchView &view);
    ~CAdvancedSearch() override;

    BOOL OnInitDialog() override;

    // Reruns the search over the catalogue, redraws the tree with the new counts and shows the result in
    // the thumbstrip.
    void RefreshSearch();
    // Refreshes the context, reruns the search and draws the tree with its counts, keeping the position;
    // the thumbstrip and the other panes are left as they are.
    void Populate();
    // Remembers the first visible item of the tree (the search tree when none is given) and the item, by
    // their node records, so that a redraw can come back to them.
    void SaveTreePosition(CTreeCtrl *pTree, HTREEITEM hItem);
    void SaveTreePosition(HTREEITEM hItem) { SaveTreePosition(nullptr, hItem); }
    // Makes the remembered first visible tag, else the remembered item, visible again; 1 when it did.
    int RestoreTreePosition();
    // Draws the branch down to the tag (replaced by its visible equivalent) so that it has a tree item,
    // expanding the drawn items when asked; the item, or null.
    HTREEITEM RevealTag(perTreenode **ppNode, BOOL bExpand);
    // Makes the section (1 All, 2 Any, 3 Not) current and redraws with its counts; nothing when it is
    // current already.
    void SetSection(int nSection);
    // Takes the bold (find) mark off the item and everything below it; null for the whole tree.
    void ClearBold(HTREEITEM hItem);

    void OnShowSelected();
    void OnFind();
    void OnFindNext();
    void OnNewSearch();
    void OnHome() { RefreshSearch(); }
    // Shows the current result again without a rerun.
    void OnRefresh();
    void OnQualify() { m_bQualify = !m_bQualify; }
    int GetQualify() const { return m_bQualify; }

    // The tree's context menu for the current selection.
    void BuildContextMenu(CMenu &menu) const;
    // The items a right click gathered, and the one under the mouse.
    const std::vector<HTREEITEM> &GetSelection() const { return m_selection; }
    HTREEITEM GetRightClickedItem() const { return m_hRightClicked; }
    void GatherSelection(HTREEITEM hClicked);

    // Labels every tag of the tree with how many files it would match in the current section.
    void ShowCounts();
    // Draws the tree from its root three levels deep with the counts of the current section and comes back to
    // the position saved before.
    void RedrawToSavedPosition();
    // Draws the node's branch (the root's for none) below the item, as deep as asked, with the counts.
    HTREEITEM DrawBranch(HTREEITEM hParent, perTreenode *pNode, int nDepth) {
        HTREEITEM drawn = Draw(hParent, pNode, nDepth);
        ShowCounts();
        return drawn;
    }
    HTREEITEM GetRoot() { return EnsureRoot(); }

    CTagTreeCtrl &GetTree() { return m_TreeCtrl; }
    // Set while an expansion or the store's drawing runs; expansion notices that come meanwhile are
    // answered at once.
    std::int32_t GetExpansionGuard() const { return m_nExpansionGuard; }
    // How many on-demand drawings expansions have started.
    int GetExpansionDrawCount() const { return m_nExpansionDraws; }

    DECLARE_MESSAGE_MAP()

protected:
    void OnTreeClick(NMHDR *pNotifyStruct, LRESULT *pResult);
    void OnTreeRightClick(NMHDR *pNotifyStruct, LRESULT *pResult);
    void OnExpandAllNodes();
    void OnShowProfile();
    void OnRanges();
    void OnProperties();
    void OnShowFilesContaining();
    void OnShowInChart();
    void OnHideRedundantNodes();
    void OnNothing() {}

private:
    LRESULT OnTreeNotice(NMHDR *pHdr);
    void OnItemExpanding(NMTREEVIEWW &nm, LRESULT &result);
    void OnItemExpanded(const NMTREEVIEWW &nm);
    HTREEITEM EnsureRoot();
    // Refresh 1 draws the branch afresh; 2 keeps the drawn items when they still fit (see CvDbT_DrawTree).
    HTREEITEM Draw(HTREEITEM hParent, perTreenode *pNode, int nDepth, int nRefresh = 1);
    // Remembers the position, draws the tree from its root three levels deep with the counts of the
    // current section and comes back to the position.
    void RedrawKeepingPosition();

    CWhackSearchView &m_view;
    CTagTreeCtrl m_TreeCtrl;
    CImageList m_ImageList;
    CTreeCtrl *m_pPositionTree = nullptr;
    LPARAM m_nFirstData = 0;
    LPARAM m_nItemData = 0;
    int m_bQualify = 0;
    std::int32_t m_nExpansionGuard = 0;
    // Set for the whole of an on-demand expansion; the store clears the guard after each of its own.
    bool m_bExpanding = false;
    int m_nExpansionDraws = 0;
    HTREEITEM m_hRightClicked = nullptr;
    std::vector<HTREEITEM> m_selection;
};
