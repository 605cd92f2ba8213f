// The Search pane: a task panel of four groups (the current mode's dialog, saved searches, result limit,
// dates) and three tool bars, one per search mode (simple text, tag buttons, structured). Whatever the
// mode, the search is the document's one search context. The simple, saved-search, options and time
// dialogs show as empty items until they are built.
#pragma once

#include "metadata/advanced_search.h"
#include "metadata/search_whack.h"
#include "vocabweb/help_form_view.h"

#include "cvplatformgui/docking.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CWhackSearchView : public CHelpFormView {
public:
    enum : int { kModeSimple = 0, kModeTagButtons = 1, kModeStructured = 2 };
    // The tool bar resources of the three modes, in mode order, and their names.
    static constexpr std::array<UINT, 3> kModeToolBars = {727, 729, 728};

    CWhackSearchView();
    ~CWhackSearchView() override;

    CSearchWhack &GetSearchWhack() { return m_SearchWhack; }
    CAdvancedSearch &GetAdvancedSearch() { return m_AdvancedSearch; }
    CXTPTaskPanel &GetTaskPanel() { return m_wndTaskPanel; }
    CXTPToolBar *GetModeToolBar(int nMode) const;
    // The dialogs of the groups: 0 the current mode's, 1 saved searches, 2 the result limit, 3 dates.
    CTaskPanelDlg *GetGroupDialog(int nGroup);
    int GetMode() const { return m_nMode; }

    // Switches to the mode: its tool bar, group 0's caption and dialog, and the mode's set-up.
    void SwitchMode(int nMode);
    // Empties the search: takes every chosen tag out of the context and the tree; returns how many
    // keywords had a search status set. clearText also empties the simple search's text.
    int ResetSearch(int bClearText);
    // Reruns the search as it stands and shows the result.
    void OnRefresh();

    void OnInitialUpdate() override;

    // A tag button of a mode: the node it stands for and its caption, the tag's name followed, from its
    // last blank on, by how many files it matches.
    struct SearchButton {
        LPARAM node = 0;
        std::u16string caption;
    };
    // The buttons of a search mode (kModeSimple ... kModeStructured), one list per mode.
    std::vector<SearchButton> &GetButtonList(int nMode) {
        return m_buttonLists[static_cast<std::size_t>(nMode < kModeSimple || nMode > kModeStructured ? 0 : nMode)];
    }

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    void OnSize(UINT nType, int cx, int cy);
    void OnSimpleMode() { SwitchMode(kModeSimple); }
    void OnTagButtonMode() { SwitchMode(kModeTagButtons); }
    void OnStructuredMode() { SwitchMode(kModeStructured); }
    void OnUpdateModes(CCmdUI *pCmdUI);
    void OnNextTab();
    void OnPreviousTab();
    void OnHomeTab();
    void OnNewSearch();
    void OnAll() { ChooseSection(1); }
    void OnAny() { ChooseSection(2); }
    void OnNot() { ChooseSection(3); }
    void OnUpdateSections(CCmdUI *pCmdUI);
    void OnQualify();
    void OnUpdateQualify(CCmdUI *pCmdUI);
    void OnFind();
    void OnFindNext();
    void OnShowSelected();

private:
    void CreateToolBars();
    void ShowModeToolBar();
    void ChooseSection(int nSection);
    std::u16string ResultLimitCaption() const;
    // Adds the group with its caption and the dialog as its item, expanded or collapsed.
    void AddGroup(UINT nId, const std::u16string &caption, CTaskPanelDlg &dialog, BOOL bExpanded);

    BOOL m_bInitialised = FALSE;
    int m_nMode = kModeSimple;
    CXTPTaskPanel m_wndTaskPanel;
    CTaskPanelDlg m_SearchMain;
    CTaskPanelDlg m_SavedSearch;
    CTaskPanelDlg m_SearchOptions;
    CTaskPanelDlg m_SearchTime;
    CSearchWhack m_SearchWhack{*this};
    CAdvancedSearch m_AdvancedSearch{*this};
    std::array<std::unique_ptr<CXTPToolBar>, 3> m_pToolBars;
    std::array<std::vector<SearchButton>, 3> m_buttonLists;
};
