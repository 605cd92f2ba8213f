// The TagBag pane's view: tag buttons that are not on the TAP's current tab, gathered from the shown file
// (the words of its path and title, its MP3 values, the tags it carries), from the catalogue (keywords
// waiting for migration, the current tab's branch, suggested tags, tags matching the text typed into the
// TAP) and from the recently tapped tags. Each source is a document setting switched by a command of the
// pane's tool bar. The buttons come from a pool of at most 200 tag buttons that only grows; a fill re-targets
// them from slot 0 and releases the leftovers. A press feeds a caption into the TAP's growing button, taps a
// tag, installs a suggested tag's vocabulary or goes to a match's tab.
#pragma once

#include "vocabweb/help_form_view.h"

#include <QFont>

#include <array>
#include <memory>
#include <string>
#include <vector>

class CCmdUI;
class CMenu;
class CScrollWnd;
class CTagButton;
class CTreeCtrl;
class CXTPToolBar;

class CTagBagView : public CHelpFormView {
public:
    CTagBagView();
    ~CTagBagView() override;

    // The pool never holds more, and a fill places at most 198 buttons.
    static constexpr int kButtonLimit = 200;
    // The pane's id, which its controls record as the pane under the mouse.
    static constexpr int kPaneId = 678;
    // Pool slot i is control kFirstButtonId + i of the scroll window.
    static constexpr UINT kFirstButtonId = 7300;

    // Kind codes: which source made a button and what a press does; also the icon the button shows.
    enum Kind : int {
        kKindMp3Value = 263,
        kKindPathSegment = 265,
        kKindPathWord = 286,
        kKindText = 296,
        kKindExisting = 302,
        kKindMigration = 371,
        kKindRecent = 473,
        kKindOtherButtonTab = 722,
        kKindOther = 723,
        kKindSuggested = 724,
        kKindMatch = 739,
        kKindFeedsText = 741,
    };
    // The icon of a button without kind icons, and that of a fresh pool button.
    static constexpr int kIconPlain = 341;
    static constexpr int kIconFresh = 342;
    // The text kinds: a press feeds the caption into the TAP.
    static bool IsTextKind(int kind);

    // The source commands of the tool bar and its drop-down menus.
    enum : UINT {
        ID_SHOW_FILE_PATHS = 1685,
        ID_SHOW_ICONS = 1686,
        ID_SHOW_IPTC_KEYWORDS = 1687,
        ID_SHOW_MP3_TAGS = 1688,
        ID_SHOW_EXISTING_TAGS = 1690,
        ID_SHOW_UNFILED_IPTC = 1691,
        ID_SHATTER_PHRASES = 1692,
        ID_SHOW_RECENT_BUTTONS = 1693,
        ID_IPTC_NO_DELIMITERS = 33149,
        ID_IPTC_DELIMITERS = 33150,
        ID_SPLIT_PATH_WORDS = 33151,
        ID_KEEP_PATH_PHRASES = 33152,
        ID_SPLIT_MP3_VALUES = 33153,
        ID_KEEP_MP3_VALUES = 33154,
        ID_SHOW_OTHER_BUTTONS = 33354,
        ID_SHOW_SUGGESTED = 33355,
        ID_SHOW_IMPORTABLE = 33359,
        ID_RECENT_OF_TAB = 33435,
        ID_RECENT_OF_ALL_TABS = 33436,
        ID_MIGRATION_TOOLBAR = 33437,
        ID_RECENT_TOOLBAR = 33438,
    };
    // The commands of a button's context menu.
    enum : UINT {
        ID_REMOVE_FROM_FILE = 141,
        ID_PUT_ON_CURRENT_TAB = 210,
        ID_GO_TO_TAB = 32885,
        ID_INCLUDE_TAB = 32825,
        ID_SHOW_IN_CHART = 32979,
        ID_SHOW_FILES_CONTAINING = 32850,
        ID_LOCATE_IN_TREES = 178,
        ID_PROPERTIES = 32809,
    };

    // Once: the button messages, the toolbar's captions and drop-downs, the first buttons.
    void OnInitialUpdate() override;

    // --- Filling (tag_bag_view_fill.cpp) ------------------------------------------------------------------
    // Fills the bag from the enabled sources and lays it out; without keepScroll it scrolls back to the top.
    void PopulateButtons(int unused, int keepScroll);
    // Places one button at running index *index (slot *index - 1) and moves the index on. Nothing once
    // *index + 1 reaches the limit, nor (without allowDuplicates) for a node whose equivalence ring already
    // has a button in the slots from 1 on. path: pathLen words, copied.
    void SetButton(CTreeCtrl *fileTree, int *index, LPARAM node, const char16_t *caption, int kind, BOOL toggled,
                   const LPARAM *path, int pathLen, BOOL allowDuplicates, const char16_t *tooltip);
    // One text button of the kind per word of the UTF-8 phrase; a phrase without separators gives none.
    void AddStringButtons(const char *phrase, int kind, const char16_t *tooltip, int *index);
    // The recently tapped tags below the filter node (every one for a filter that is no node record).
    void AddRecentButtons(CTreeCtrl *fileTree, LPARAM filter, int *index);
    // The words of a phrase as word buttons split them: at blanks, underscores, hyphens, tabs and
    // parentheses, at most 14; none when the phrase has no separator.
    static std::vector<std::string> SplitPhrase(const char *phrase);

    // --- The pool and its layout (tag_bag_view.cpp) -----------------------------------------------------
    // Grows the pool to extra + 32 more buttons, never beyond the limit; nothing while the pane has no window.
    void CreateButton(int extra);
    // The button in the slot, null when the slot holds none.
    CTagButton *GetButton(int slot) const;
    // Places the in-use buttons in rows; those above lastShown are shown. resetSelection selects slot 0.
    void LayoutButtons(int lastShown, BOOL resetSelection, BOOL keepScroll);
    void RelayoutFromTop();
    // Releases the in-use buttons of the slots from `from` up to, not including, `to` (a negative `to`: the
    // whole pool), stopping at the first slot not in use.
    void HideButtons(int from, int to);
    // Shows every in-use button released; the last in-use slot, -1 when there is none.
    int ClearButtonStates();
    // The TAP pane's button fonts on every created button.
    void ApplyButtonFont();

    // --- Keys, wheel, focus (tag_bag_view.cpp) ------------------------------------------------------------
    // Enter presses the selected button; any other character goes to the TAP pane, which grows a button.
    void OnPaneChar(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    LRESULT OnKeyUpMessage(WPARAM wParam, LPARAM lParam);
    BOOL OnMouseWheel(UINT nFlags, short zDelta, POINT pt);

    // --- Source commands (tag_bag_view.cpp) -----------------------------------------------------------------
    void OnShowFilePaths();
    void OnSplitPathWords();
    void OnKeepPathPhrases();
    void OnShowIcons();
    void OnShatterPhrases();
    void OnShowRecentButtons();
    void OnRecentOfTab();
    void OnRecentOfAllTabs();
    void OnShowIptcKeywords();
    void OnIptcDelimiters();
    void OnShowMp3Tags();
    void OnSplitMp3Values();
    void OnKeepMp3Values();
    void OnShowExistingTags();
    void OnShowUnfiledIptc();
    void OnShowOtherButtons();
    void OnShowSuggested();
    void OnShowImportable();
    void OnMigrationToolbar();
    void OnRecentToolbar();
    void OnUpdateSourceCommand(CCmdUI *pCmdUI);

    // --- Button actions (tag_bag_view_actions.cpp) --------------------------------------------------------
    LRESULT OnButtonPressed(WPARAM wParam, LPARAM lParam);
    LRESULT OnButtonRightClick(WPARAM wParam, LPARAM lParam);
    LRESULT OnButtonDoubleClick(WPARAM wParam, LPARAM lParam);
    // The context menu of slot m_nMenuButton; the caller owns it.
    std::unique_ptr<CMenu> BuildButtonMenu();
    BOOL OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message);
    void OnRemoveFromFile();
    void OnGoToTab();
    void OnIncludeTab();
    void OnShowInChart();
    void OnShowFilesContaining();
    void OnLocateInTrees();
    void OnProperties();
    // Installs the vocabularies of a suggested tag's identifier pictures; TRUE when one was installed.
    BOOL InstallSuggestedTag(CTagButton &button);

    // The bag's buttons post these, registered at the first set-up and kept for the whole program.
    static UINT ButtonPressMessage();
    static UINT ButtonRightClickMessage();
    static UINT ButtonDoubleClickMessage();
    static UINT s_nPressMsg, s_nRightClickMsg, s_nDoubleClickMsg;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

    // The scrolling parent of every bag button, made on first need.
    std::unique_ptr<CScrollWnd> m_pScrollWnd;
    BOOL m_bInitialized = FALSE;
    int m_nButtonCount = 0;
    // The running index after the last fill: the number of buttons filled, plus one.
    int m_nFillEnd = 0;
    // The slot of the last context menu, on which its commands act; -1 none.
    int m_nMenuButton = -1;
    // The selected slot: the keyboard highlight, the last pressed or double-clicked button.
    int m_nFocusButton = 0;
    // 1 the migration tool bar, 0 the recent-tags tool bar (setting TagBagMode).
    int m_nToolbarMode = 1;
    // The pane's tool bar (the frame's, not owned); null without a host frame.
    CXTPToolBar *m_pToolbar = nullptr;
    std::array<std::unique_ptr<CTagButton>, kButtonLimit> m_apButtons;
    // The slot at which the existing-tags source of the last fill began.
    int m_nExistingStart = 0;
    // Phrases the user asked to have split into word buttons (double click).
    std::vector<std::u16string> m_shatterPhrases;

protected:
    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    void OnSetFocus(CWnd *pOldWnd);
    LRESULT OnInitialUpdateMessage(WPARAM wParam, LPARAM lParam);

private:
    void CreateScrollWindow();
    // The tool bar's captions and its split buttons' drop-down menus.
    void CreateToolbar();
    // A setting changed: the bag is filled again.
    void Refill() { PopulateButtons(0, 0); }

    QFont m_buttonFont;
    QFont m_boldButtonFont;
    // The drop-down menus of the split buttons, kept while the tool bar shows them.
    std::vector<std::unique_ptr<CMenu>> m_dropDownMenus;
};
