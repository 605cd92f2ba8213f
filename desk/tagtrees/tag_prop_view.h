// The Tag Properties pane: one node's names, help texts, data storage, usage statistics and vocabulary, in
// the collapsible groups of a task panel. Every place that changes the node the user looks at asks it to
// show a node; before it leaves a node with edits not applied, it asks whether to save them.
#pragma once

#include "tagtrees/tag_prop_data.h"
#include "tagtrees/tag_prop_help.h"
#include "tagtrees/tag_prop_main.h"
#include "tagtrees/tag_prop_stats.h"
#include "vocabweb/help_form_view.h"
#include "vocabweb/tag_prop_vocabulary.h"

class CTagPropView : public CHelpFormView {
public:
    // The task panel's groups, in the order they are added.
    enum { kGroupGeneral = 0, kGroupHelp = 1, kGroupTranslation = 7, kGroupData = 2, kGroupStats = 3, kGroupVocab = 4 };
    // The docking pane that hosts the view.
    static constexpr int kPaneId = 212;
    // From this width on the pages take their two-column heights.
    static constexpr int kWideLayout = 449;

    CTagPropView() : CHelpFormView(490, "CTagPropView", &CCorvaneDoc::m_pTagPropView) {}
    ~CTagPropView() override;

    void OnInitialUpdate() override;
    // Shows a node (a node record, a tagged value or 0 for none): show mode 0 only remembers it while the
    // docking pane is closed, 1 shows it, 2 loads the pages again without changing the current node.
    // Without force nothing happens for the current node. Unapplied edits are asked about first. The last
    // argument is kept for the callers that pass it and changes nothing.
    void ShowNodeProperties(LPARAM node, int nShowMode, int bForce, int = 0);
    // Loads the current node into every page.
    void LoadPages();
    LPARAM GetCurrentNode() const { return m_nCurrentNode; }
    CXTPTaskPanel &GetTaskPanel() { return m_wndTaskPanel; }
    // The page of a group id, null for an id the panel has no group for.
    CTaskPanelDlg *PageOfGroup(int nGroupId);

    // Answers the pane's id to its controls (PaneIdMessage).
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaneChar(UINT nChar, UINT nRepCnt, UINT nFlags) override {
        CHelpFormView::OnPaneChar(nChar, nRepCnt, nFlags);
    }

    CTagPropMain m_pageMain{*this};
    CTagPropHelp m_pageHelp{*this};
    CTagPropHelp m_pageTranslation{*this};
    CTagPropData m_pageData;
    CTagPropStats m_pageStats;
    CTagPropVocabulary m_pageVocabulary;

    DECLARE_MESSAGE_MAP()

protected:
    void OnSize(UINT nType, int cx, int cy);
    BOOL OnEraseBkgnd(void *pDC);
    void OnMouseMove(UINT nFlags, POINT point);
    void OnSetFocus(CWnd *pOldWnd);
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    // The task panel's notices: a group that finished opening or closing loads its page again.
    LRESULT OnTaskPanelNotify(WPARAM wParam, LPARAM lParam);
    void OnGroupExpanded(CXTPTaskPanelGroup *pGroup);

private:
    // Whether the docking pane that hosts the view is open; a view outside the main frame counts as open.
    bool IsPaneOpen() const;
    // Loads one page with the current node, as LoadPages does.
    void LoadPage(int nGroupId);
    // Asks about unapplied edits of the current node; false when the user chose to stay.
    bool ResolveUnsavedEdits();
    void LayoutPanel(int cx, int cy);

    CXTPTaskPanel m_wndTaskPanel;
    LPARAM m_nCurrentNode = 0;
    int m_bInitialized = 0;
};
