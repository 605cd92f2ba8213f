// The TAP view's refresh after a change, its tab navigation (first, previous, next, summary tab), the
// reaction to the user's choice of a tab, and the commit of the current file.
#include "controls/tag_button.h"
#include "document/work_modes.h"
#include "metadata/meta_data_view.h"
#include "pictures/picture_view.h"
#include "tagging/tabview.h"
#include "tagging/tabview_internal.h"
#include "tagging/tag_bag_view.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tap_layout.h"

#include "cvstore/messages.h"

namespace {

// The effect played when another tab is shown.
constexpr int kChangeTabEffect = 2;

} // namespace

// A light refresh only collects the current tab's buttons again, with other flags. A full one
// needs a file in the focus tree and also rebuilds the summary tab from that tree. tabImageMode
// counts only when there is no file, and nodeData only tells whether the picture view must mark
// the file as modified.
void CTabView::RefreshPane(LPARAM nodeData, int tabImageMode, BOOL bLight) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CTreeCtrl *fileTree = doc->GetFocusFileTree();
    HTREEITEM root = fileTree ? fileTree->GetRootItem() : nullptr;
    const int current = m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1;
    if (!bLight) {
        if (!root) {
            // No file: the tab is filled for the caller's images, and the display stays as it was.
            doc->CollectTabButtons(current, tabImageMode, 1, 0);
            if (doc->m_pTagBagView)
                doc->m_pTagBagView->PopulateButtons(0, 0);
            return;
        }
        // The tab handlers below pass 0 as nodeData, so merely changing tabs does not mark the
        // focus file as modified.
        if (cvtap::NodeOf(nodeData) && doc->m_pPictureView)
            doc->m_pPictureView->MarkFocusModified();
        // The focus tree may have changed under the TAP (a press, a typed value, an untap, an Undo): the
        // summary tab lists what the file holds now.
        CollectSummaryButtons(doc, fileTree);
        doc->CollectTabButtons(current, 1, 1, 0);
    } else {
        doc->CollectTabButtons(current, 1, 0, 1);
    }

    const CTagButton *first = GetButton(0);
    // This test has to follow the collecting above, which decides whether button 0 is in use. The
    // message appears only when the summary tab is the sole tab and its first button is free.
    if (m_tabs.GetItemCount() == 1 && doc->m_bShowSummaryTab && !(first && first->m_bInUse)) {
        const std::u16string help = CvDb_GetCVAP(
            CV_MSG_HELP, "Messages/Panes/TabView/EmptyMessage/The TAP Interface is empty.\n\nCheck off nodes in the "
                         "All Tags Tree Pane to add Tabs and Buttons to the TAP Interface.");
        ShowEmptyMessage(u"\n\n" + help, TRUE);
    } else {
        ShowEmptyMessage({}, FALSE);
    }
    if (doc->m_pTagBagView)
        doc->m_pTagBagView->PopulateButtons(0, bLight);
    if (doc->m_pMetaDataView)
        doc->m_pMetaDataView->RefreshChart();
}

// The row's selection and m_nCurrentTab must move together: RefreshPane reads the selection from
// the row, while the handlers below step from m_nCurrentTab.
void CTabView::SelectTab(int tab) {
    m_tabs.SetCurSel(tab);
    m_nCurrentTab = tab;
    m_bTabTapped = FALSE;
}

void CTabView::OnGoToFirstTab() {
    CommitNewButton(0);
    CCorvaneDoc *doc = GetCorvaneDoc();
    // On tab 0 nothing is selected or refreshed, but CommitNewButton has already run by then.
    if (!doc || m_nCurrentTab <= 0)
        return;
    SelectTab(0);
    doc->CollectTabButtons(0, 1, 1, 0);
    RefreshPane(0, 1, FALSE);
    LPARAM node = 0;
    GetTabNode(doc, 0, nullptr, nullptr, &node);
    if (cvtap::NodeOf(node) && doc->m_pTagPropView)
        doc->m_pTagPropView->ShowNodeProperties(node, 2, 0, 0);
    m_tabs.FocusCurrentTab();
}

void CTabView::OnPreviousTab() {
    CommitNewButton(1);
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || m_nCurrentTab <= 0)
        return;
    // A negative result means that there is no tab to go back to, and the view stays where it is.
    const int previous = FindPreviousTab(m_nCurrentTab);
    if (previous < 0)
        return;
    SelectTab(previous);
    if (doc->m_pTagPropView)
        doc->m_pTagPropView->ShowNodeProperties(0, 2, 0, 0);
    RefreshPane(0, 1, FALSE);
    doc->PlaySoundEffect(kChangeTabEffect, 0);
    m_tabs.FocusCurrentTab();
}

void CTabView::OnNextTab() {
    CommitNewButton(1);
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // The search starts one past the current tab, and a result at or beyond the item count means
    // there is none. With 4 tabs, numbered 0 to 3, a result of 4 leaves the view unchanged.
    const int next = SearchApplicableTab(m_nCurrentTab + 1);
    if (next >= m_tabs.GetItemCount())
        return;
    SelectTab(next);
    // The node starts at 0, so if GetTabNode leaves it alone, the property view keeps what it
    // shows.
    LPARAM node = 0;
    GetTabNode(doc, next, nullptr, nullptr, &node);
    if (cvtap::NodeOf(node) && doc->m_pTagPropView)
        doc->m_pTagPropView->ShowNodeProperties(node, 2, 0, 0);
    RefreshPane(0, 1, FALSE);
    doc->PlaySoundEffect(kChangeTabEffect, 0);
    m_tabs.FocusCurrentTab();
}

void CTabView::OnGoToSummaryTab() {
    CommitNewButton(1);
    CCorvaneDoc *doc = GetCorvaneDoc();
    const int count = m_tabs.GetItemCount();
    if (!doc || count <= 0)
        return;
    // The summary tab is taken to be the last of the row: with 5 tabs it is index 4.
    SelectTab(count - 1);
    doc->CollectTabButtons(count - 1, 1, 1, 0);
    m_tabs.FocusCurrentTab();
}

void CTabView::OnCommit() {
    CommitNewButton(1);
    // Clearing the row must wait until CommitNewButton has run. The two fields are then reset
    // directly, without SelectTab, as no tab is to be selected in the cleared row.
    ClearTabs();
    m_nCurrentTab = 0;
    m_bTabTapped = FALSE;
    if (CCorvaneDoc *doc = GetCorvaneDoc(); doc && doc->m_pPictureView)
        doc->m_pPictureView->CommitFocusFile();
    m_tabs.FocusCurrentTab();
}

void CTabView::OnUpdateCommit(CCmdUI *pCmdUI) {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    pCmdUI->Enable(!doc || doc->m_nWorkMode != kModeMigrateTags);
}

void CTabView::OnTabSelChange(NMHDR *, LRESULT *pResult) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The result is set before the document is tested, so the notification has an answer even on
    // the early return.
    if (pResult)
        *pResult = 0;
    if (!doc)
        return;
    doc->PlaySoundEffect(kChangeTabEffect, 0);
    // This must come before GetTabNode, which is asked about m_nCurrentTab.
    NoteCurrentTab();
    LPARAM node = 0;
    GetTabNode(doc, m_nCurrentTab, nullptr, nullptr, &node);
    if (cvtap::NodeOf(node) && doc->m_pTagPropView)
        doc->m_pTagPropView->ShowNodeProperties(node, 2, 0, 0);
    RefreshPane(0, 0, FALSE);
    // The focus goes to the first button only after RefreshPane, because the refresh decides which
    // buttons are in use.
    m_nFocusButton = 0;
    if (CTagButton *first = GetButton(0); first && first->m_bInUse) {
        first->FocusWithMatch();
        first->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
}

void CTabView::OnGoToTabOfNode() {
    // GetButton gives null for an index outside the pool, so an outdated focus index ends here.
    const CTagButton *button = GetButton(m_nFocusButton);
    if (!button || !cvtap::NodeOf(button->m_nodeData))
        return;
    BOOL created = FALSE;
    GoToTabOfNode(cvtap::NodeOf(button->m_nodeData), TRUE, button->m_hFileItem, FALSE, &created);
}

BOOL CTabView::IsLastTabCurrent() const {
    const int count = m_tabs.GetSafeHwnd() ? m_tabs.GetItemCount() : 0;
    // The count test is needed: an empty row has no selection, which is -1, and count - 1 is also
    // -1, so the comparison alone would be true.
    return count > 0 && m_tabs.GetCurSel() == count - 1;
}
