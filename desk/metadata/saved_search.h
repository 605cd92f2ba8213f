// The Search pane's saved searches: one button per saved-search file on category tabs (CTagSetTabCtrl in
// its saved-search kind), saving the current search as a signed file, opening one alone or added to the
// current search, importing files from elsewhere, editing their particulars and removing them.
#pragma once

#include "controls/task_panel_dlg.h"
#include "cvstore/active_tree.h"
#include "tagging/tag_set_tab_ctrl.h"

#include <string>

class CWhackSearchView;
struct SearchContext;

class CSavedSearch : public CTaskPanelDlg {
public:
    static constexpr UINT kTemplate = 283;
    static constexpr UINT kTabId = 1775, kSaveId = 1544, kImportId = 1474;
    // The commands of a button's menu.
    enum : UINT { ID_PROPERTIES = 33241, ID_DELETE_FROM_LIST = 32789, ID_DELETE_FROM_SYSTEM = 32791 };
    static constexpr WORD kSaveIcon = 472, kImportIcon = 470;
    // The store's attractor whose folder holds the saved searches.
    static constexpr int kSavedSearchAttractor = 9;

    explicit CSavedSearch(CWhackSearchView &view);
    ~CSavedSearch() override;

    BOOL OnInitDialog() override;

    void OnSaveCurrentSearch();
    void OnImportSavedSearch();
    LRESULT OnSavedSearchPressed(WPARAM wParam, LPARAM lParam);
    LRESULT OnSavedSearchRightClick(WPARAM wParam, LPARAM lParam);
    void OnProperties();
    void OnDeleteFromList();
    void OnDeleteFromSystem();

    // Untoggles every saved-search button: the search no longer equals a saved one.
    void ResetButtons();
    // Lays out the tabs and the two buttons for the dialog's width and sizes its task-panel item.
    void Layout();
    // The task-panel item's height for a dialog of the width whose client area starts at top.
    static int ItemHeight(int width, int top);
    // The saved-search folder: attractor 9's, else the user data folder; without a trailing "/".
    static std::u16string SavedSearchFolder();
    // Writes the context's search with the header's particulars to the path, signed, through a temporary
    // file renamed over it; TRUE when written.
    BOOL WriteSavedSearch(const std::u16string &path, SearchContext *context, const CV_TAGSET_HEADER_T *header);

    CTagSetTabCtrl &GetTabs() { return m_wndTabs; }
    // The button pressed last and the one whose menu is open; -1 for none.
    int m_nPressed = -1;
    int m_nMenuButton = -1;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void OnSize(UINT nType, int cx, int cy);
    void OnShowWindow(BOOL bShow, UINT nStatus);
    void OnTabSelChange(NMHDR *pNMHDR, LRESULT *pResult);

private:
    // Commits a half-typed new tag button of the TAP pane before a press or a menu takes the focus.
    void CommitTapButton();
    // The saved search of the menu's button, read into a scratch context and written again with the
    // button's particulars; its terms stay as they were.
    BOOL RewriteParticulars(CTagSetButton &button);

    // The registered press messages, written once, read by the message map.
    static UINT s_nPressMsg, s_nRightClickMsg;

    CWhackSearchView &m_view;
    CTagSetTabCtrl m_wndTabs;
};
