// The Search pane: a task panel of four groups (the current mode's dialog, saved searches, result limit,
// dates) and three tool bars, one per search mode (simple text, tag buttons, structured). Whatever the
// mode, the search is the document's one search context.
#pragma once

#include "metadata/advanced_search.h"
#include "metadata/saved_search.h"
#include "metadata/search_main.h"
#include "metadata/search_time.h"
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
    CSearchMain &GetSearchMain() { return m_SearchMain; }
    CSearchOptions &GetSearchOptions() { return m_SearchOptions; }
    CSavedSearch &GetSavedSearch() { return m_SavedSearch; }
    CSearchTime &GetSearchTime() { return m_SearchTime; }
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

    // The tag buttons in use of a search mode: the section buttons of the simple and tag-button modes (the
    // simple search's terms are such buttons too); the structured mode has none.
    std::vector<CExpButton *> GetButtonList(int nMode) const;
    // Untoggles the saved-search buttons: the search no longer equals a saved one.
    void ResetSavedSearchButtons();
    // The caption of the result-limit group.
    std::u16string ResultLimitCaption() const;

    // The tag buttons post their presses to the pane, which hands them to the tag-button search.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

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
    // Adds the group with its caption and the dialog as its item, expanded or collapsed.
    void AddGroup(UINT nId, const std::u16string &caption, CTaskPanelDlg &dialog, BOOL bExpanded);

    BOOL m_bInitialised = FALSE;
    int m_nMode = kModeSimple;
    CXTPTaskPanel m_wndTaskPanel;
    CSearchMain m_SearchMain{*this};
    CSavedSearch m_SavedSearch{*this};
    CSearchOptions m_SearchOptions{*this};
    CSearchTime m_SearchTime{*this};
    CSearchWhack m_SearchWhack{*this};
    CAdvancedSearch m_AdvancedSearch{*this};
    std::array<std::unique_ptr<CXTPToolBar>, 3> m_pToolBars;
};
