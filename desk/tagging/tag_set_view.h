// The TagSet Chooser pane's view: the user's tag sets as buttons on category tabs (CTagSetTabCtrl). A
// press makes a set the active tag set, Ctrl+press adds it to those open, a press on an open set closes it;
// the commands save the active set, save it under a new name, create an empty set, import a set file, edit
// a set's particulars, take a set off the list (and move its file to the Trash) and open the forum's search.
#pragma once

#include "tagging/tag_set_tab_ctrl.h"
#include "vocabweb/help_form_view.h"

#include <memory>
#include <string>

class CCmdUI;
class CMenu;

class CTagSetView : public CHelpFormView {
public:
    static constexpr UINT kFormId = 264;
    static constexpr UINT IDC_TAG_SETS = 1327;
    // Commands of the pane, its bar and its buttons' menu.
    enum : UINT {
        ID_REMOVE_FROM_LIST = 33244,
        ID_REMOVE_AND_DELETE = 33245,
        ID_EDIT_SET_PROPERTIES = 33246,
        ID_CREATE_EMPTY_TAGSET = 33283,
        ID_IMPORT_TAGSET = 33284,
        ID_SAVE_TAGSET = 33285,
        ID_SAVE_TAGSET_AS = 33286,
        ID_EDIT_TAGSET_PROPERTIES = 33287,
        ID_PUBLISH_TAGSET = 33288,
        ID_SEARCH_TAGSETS_ONLINE = 33289,
    };

    CTagSetView();
    ~CTagSetView() override;

    // Once: the set buttons' messages and the chooser's set-up with the document's list of tag sets.
    void OnInitialUpdate() override;

    // --- What the document and the other panes call ------------------------------------------------------
    // At start-up, after the TagSet tree pane loaded the current set (loaded: it could be read): the listed
    // sets get their buttons, and the current one a pressed button.
    void ShowStartingSet(const std::u16string &path, BOOL loaded);
    // Opens the set file as the only open set through its button (a new one when it has none); the button
    // goes again when the file cannot be read. TRUE when opened.
    BOOL OpenTagSetFile(const std::u16string &path);
    // Opens the current set again, in place of what the TagSet tree holds.
    void ActivateTagSet();
    // Saves the active tag set without asking for a name while one set is open, else asks with Save As.
    void SaveTagSetAuto();
    // The particulars a tag set written to the path carries: its button's; null when it has none.
    const CV_TAGSET_HEADER_T *GetHeaderFor(const std::u16string &path) const;
    CTagSetTabCtrl &GetTagSets() { return m_tagSets; }

    // --- Commands (tag_set_view_commands.cpp) -----------------------------------------------------------------
    void OnRemoveFromList();
    void OnRemoveAndDelete();
    // The current set's particulars (33287), while it is the one open set.
    void OnEditTagSetProperties();
    // The particulars of the set whose menu was opened (33246), while it is the one open set.
    void OnEditMenuSetProperties();
    void OnCreateEmptyTagSet();
    void OnImportTagSet();
    void OnSaveTagSet();
    void OnSaveTagSetAs();
    void OnSearchTagSetsOnline();
    // The pop-up menu of a set's button.
    std::unique_ptr<CMenu> BuildSetMenu();

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    LRESULT OnSetButtonPressed(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetButtonRightClick(WPARAM wParam, LPARAM lParam);
    void OnTabSelChange(NMHDR *pNMHDR, LRESULT *pResult);
    // Fits the tab control to the pane and cuts the captions that are wider than it with "...".
    void LayoutChooser();
    void OnUpdateSaveTagSet(CCmdUI *pCmdUI);
    void OnUpdateEditTagSetProperties(CCmdUI *pCmdUI);
    void OnUpdatePublishTagSet(CCmdUI *pCmdUI);
    void OnPublishTagSet() {}

private:
    // The one open set's button, when exactly one is open.
    CTagSetButton *SoleOpenButton() const;
    void EditProperties(CTagSetButton *button);
    // The user's name as a new set's author.
    std::u16string DefaultAuthor() const;

    // The registered press messages, written once, read by the message map.
    static UINT s_nSetPressMsg, s_nSetRightClickMsg;

    CTagSetTabCtrl m_tagSets;
    BOOL m_bInitialised = FALSE;
};
