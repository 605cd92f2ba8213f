// The TAP Interface pane's view: the tab row (one tab per tab-making node of the TagSet tree, the tabs that
// taps open, the summary tab last) with the buttons of the current tab below it, taken from a pool of at
// most 200 tag buttons that is never shrunk, and a plain message that replaces the row when there is
// nothing to show. It inserts and finds tabs, walks them (first, previous, next, summary), commits the
// current file, lays the buttons out in rows and sets its pane's caption; its window also takes the button
// tracker's position reports (CBtnRectTracker) and drops of dragged buttons, and answers its tab, button and
// paste menus.
#pragma once

#include "controls/control_site.h"
#include "tagging/whack_tab_ctrl.h"
#include "vocabweb/help_form_view.h"

#include <QFont>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CTagButton;
class CImageList;
class CMenu;
struct perTreenode;

// The cursor of a tag button's hover bits from keep-selected on (keep-selected, remove, tap, new tag, open,
// value; the first bit set wins and most are used up by it); FALSE when none of them is set.
BOOL SetButtonHoverCursor(CCorvaneDoc &doc, std::uint32_t &hover);

class CTabView : public CHelpFormView, public CvTapButtonState {
public:
    CTabView();
    ~CTabView() override;

    // The pool's size: a tab shows at most this many buttons.
    static constexpr int kPoolSize = 200;
    // Pool slot i is control kFirstButtonId + i of the button window.
    static constexpr UINT kFirstButtonId = 6700;
    // The empty-pane message, in place of the tab row.
    static constexpr UINT IDC_EMPTY_MESSAGE = 2007;
    // Posted to lay the buttons out again; wParam non-zero keeps the scroll position.
    static constexpr UINT WM_TAP_RELAYOUT = WM_APP + 3;
    // Command ids of the tab navigation.
    static constexpr UINT ID_GO_TO_FIRST_TAB = 1683;
    static constexpr UINT ID_PREVIOUS_TAB = 1724;
    static constexpr UINT ID_NEXT_TAB = 1725;
    static constexpr UINT ID_GO_TO_SUMMARY_TAB = 1682;
    static constexpr UINT ID_COMMIT = 1723;
    static constexpr UINT ID_GO_TO_TAB_OF_NODE = 32885;
    // Retires the focus button's node; no menu or string carries it.
    static constexpr UINT ID_RETIRE_BUTTON = 33242;

    BOOL DestroyWindow() override;
    void OnInitialUpdate() override;

    // The caption "<TAP Interface> - <name>" of the TAP pane.
    void SetPaneTitle(const std::u16string &name);

    // Notes in m_bShiftDown whether either Shift key is down; TRUE when either Control key is. A pressed
    // button's click keys (CTagButton::TakeClickKeys), when given, answer for the keys.
    BOOL ReadModifierKeys(std::optional<UINT> clickKeys = std::nullopt);
    // Either Alt key is down.
    static BOOL IsAltDown();
    // The cursor over the pane's buttons and tab row, from the document's hover-state word; they ask
    // through their WM_SETCURSOR's default processing.
    BOOL OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message);
    // The summary tab is the current tab.
    BOOL IsLastTabCurrent() const;

    // A press of one of the pane's buttons (its registered message, wParam the pool slot).
    LRESULT OnButtonPressed(WPARAM wParam, LPARAM lParam);
    LRESULT OnButtonRightClick(WPARAM wParam, LPARAM lParam);
    // The row's click commits the growing button.
    void OnTabClick(NMHDR *pNMHDR, LRESULT *pResult);
    // Command 33242: the focus button's node leaves the TAP as a retired button.
    void OnRetireButton();
    // The pane's buttons post these, registered at the first call and kept for the whole program.
    static UINT ButtonPressMessage();
    static UINT ButtonRightClickMessage();
    static UINT ButtonDoubleClickMessage();
    static UINT s_nPressMsg, s_nRightClickMsg, s_nDoubleClickMsg;

    DECLARE_MESSAGE_MAP()

    // --- Fonts and looks of the buttons (tabview_setup.cpp) --------------------------------------------------
    // Makes the button fonts from FontTypeFace, FontStyle and FontPointSize and gives them to the tab row and
    // every pooled button; the bold font's metrics go to the document.
    void ApplyButtonFont();
    void SetMultiRowTabs(BOOL bOn);
    // Style 1 draws the scroll window's background and every pooled button flat.
    void SetButtonFlatStyle(int nStyle);
    // Decimal digit i (0 the units) of AutoNavigationButtons; 0 for i outside 0 to 3.
    int GetNavigationButtonDigit(int i) const;

    // --- The pool (tabview_setup.cpp) ---------------------------------------------------------------------
    // Creates n more pooled buttons, hidden; the pool stops at kPoolSize. Returns how many were made.
    int CreateTagButton(int n);
    // Empties the typed text and releases every in-use button.
    void HideAllButtons();
    // As HideAllButtons, but the released buttons stay shown until HideReleasedButtons: a rebuild that takes
    // them again at their places repaints only what changed.
    void ReleaseAllButtons();
    // Hides the shown buttons that are not in use.
    void HideReleasedButtons();
    // Clears the push state of the in-use buttons; the last in-use slot, -1 when slot 0 is not in use.
    int ClearButtonStates();
    // The button in the slot, null when the slot holds none.
    CTagButton *GetButton(int slot) const;
    void ResetTypedText();
    // Shows the text in place of the tab row, or (show FALSE) the tab row again.
    void ShowEmptyMessage(std::u16string text, BOOL bShow);
    // Writes significance and quality ("%4.1lf") as the current file's values of the quality vocabulary's
    // two nodes below the file item; with a path, enters it in the document's path lists for both.
    void SetSignificanceAndQuality(HTREEITEM fileItem, double significance, double quality, const LPARAM *path);
    // The quality vocabulary's Significance and Quality nodes, null while it is not loaded.
    void LookUpQualityNodes();
    // Keeps one of the document's path lists (tabview_tap.cpp). Flag 4 removes the first entry with the
    // path's node records; otherwise a copy (extra node, when given, after the node records; text, when
    // given, last) replaces any such entry, added with value -2 for flag 2, the recent weight for 8, 1 for
    // 0x10, nothing for 0x20 and 0 without these flags.
    void UpdatePinnedPaths(CV_KWLIST_STRUCT_T *list, const LPARAM *path, int flags, perTreenode *extra,
                           const char16_t *text);

    // --- Tapping (tabview_tap.cpp) ------------------------------------------------------------------------
    // Tap flags: what one tap does.
    enum : int {
        kTapPutInTagSet = 0x20,   // put the node into the TagSet tree first, accepting it when it waits for that
        kTapReal = 0x40,          // change the file's metadata, record it, advance
        kTapNoAdvance = 0x100,    // stay on the tab
        kTapAdvance = 0x200,      // advance even after taking a node out
        kTapOwnTab = 0x400,       // go to the node's own tab first and keep it
        kTapMigrate = 0x1000,     // migrate an automatically created tag into the user's vocabulary
        kTapNotTabsNode = 0x2000, // the tap does not belong to the tab's own node
        kTapKeep = 0x4000,        // never take the node out; record significance and quality instead
        kTapOpensTab = 0x8000,    // open a tab for the node even when it is not tab-making
    };
    // One tap of a node (node data) with its path (pathLen words) into the focus file and the other selected
    // files, or out of them: records it in the document's path lists, opens the tab the tap leads to, counts,
    // plays its sound, advances and marks the file changed. digit is a navigation button's digit (0 none);
    // the tag bag calls it without a button.
    void TapButton(int digit, const LPARAM *path, int pathLen, LPARAM nodeData, int flags, int ctrlState,
                   const char16_t *caption, HTREEITEM buttonFileItem, HTREEITEM tabFileItem, CTagButton *button);
    // A newly shown file: every pinned path is tapped into it, and *startTab becomes the first tab to visit
    // (left alone while no file is shown).
    void ApplyPinnedPaths(int *startTab);
    // Empties the summary tab's list and the tab-name table that the TAP drawing fills again.
    void ResetTapState();
    // Records the paths tapped on the tab for the file the tab comes back to; the node data RefreshPane
    // starts from. No tab keeps its taps across files yet: nothing is recorded and the answer is 0.
    LPARAM RecordWhackedPaths(int tab);

    // --- Layout (tabview_layout.cpp) ----------------------------------------------------------------------
    // Computes the rows of the in-use buttons into the content rectangle (its bottom the content height),
    // and with bMove puts the buttons there, showing those above firstNew.
    void PlaceButtons(BOOL bMove, int firstNew, RECT &content, const RECT &area);
    // Fits the tab row to the pane, places the buttons and sets the scroll page. scrollPos 0 goes back to
    // the top, a positive value scrolls there, a negative one keeps the position.
    void LayoutButtons(int firstNew, int scrollPos);
    void RelayoutButtons(BOOL bKeepScroll, int firstNew);
    LRESULT OnRelayout(WPARAM wParam, LPARAM lParam);
    // The content height the last layout worked out.
    int m_nContentHeight = 0;

    // --- Looks (tabview_looks.cpp) -------------------------------------------------------------------------
    // The state word of the node in the current file: state the item's state block, slot the metadata
    // tree's slot, item the node's item in it (or null), path the zero-terminated node path (or null).
    std::uint64_t ComputeButtonFlags(int state, int slot, LPARAM nodeData, int tab, HTREEITEM item,
                                     const LPARAM *path) const;
    // The icon of a button (with a button: set on it and kept in its m_nKind) and whether it shows toggled.
    int SetButtonState(int tab, int state, CTagButton *button, int slot, LPARAM nodeData, BOOL *toggled, HTREEITEM item,
                       const LPARAM *path);
    // The image of the tab from its path and its node's item in the file's tree; unchanged for a tab out of
    // range.
    void ComputeTabImage(CTreeCtrl *fileTree, int tab, int *image, const std::vector<LPARAM> *path,
                         HTREEITEM fileItem) const;
    // After a tap: the tab's image again (a node with a TagSet item first loses its tap marks), and with
    // bPropagate that of the tabs of the parent nodes before it, as far as the parents head tabs.
    void UpdateTabImage(CTreeCtrl *fileTree, int tab, LPARAM nodeData, BOOL bPropagate,
                        const std::vector<LPARAM> *path);

    // --- Tabs (tabview_tabs.cpp) --------------------------------------------------------------------------
    // Inserts a tab for the node (mode 0 right after `after`, other modes at the end, mode 2 the summary
    // tab); its index, or -1 when nothing was inserted.
    int InsertTab(int from, int after, int mode, LPARAM nodeData, BOOL bReplace, HTREEITEM fileItem, BOOL bNamed);
    // Appends tabs for the tab-making nodes below the TagSet item; the number appended.
    int AddTabsForSubtree(CTreeCtrl *tagSet, HTREEITEM item, CTreeCtrl *fileTree, HTREEITEM fileItem, BOOL bTop);
    // The tab of the node (its TagSet item or that of an ancestor's tab), inserted when needed; -1 none.
    int FindOrInsertTabForNode(perTreenode *node);
    // The tab that follows a tap of the node on tab t; may equal the tab count; -1 none.
    int NextTabAfterTap(int tab, LPARAM nodeData);
    // From tab `from` on, the first tab that applies in the current work mode (the tab count when none).
    int SearchApplicableTab(int from) const;
    int FindNextTabToVisit(int from) const;
    // The nearest tab before index whose node is a tab in the All Tags tree; -1 none.
    int FindPreviousTab(int index) const;
    // The tab whose table entry holds the node, -1 none.
    int TabOfNode(LPARAM nodeData) const;
    // The tab of the innermost tab-making node on the way from the file item (or, without one, from the
    // node's TagSet item) up to a node that heads a tab, inserting the innermost one's tab when it has none
    // (every missing one with bCreate). With bSelect the tab is shown. -1 when the file's chain is broken by
    // an item without node record; 0 when no chain reaches a tab.
    int GoToTabOfNode(perTreenode *node, BOOL bSelect, HTREEITEM fileItem, BOOL bCreate, BOOL *created);
    // After a tap of the node on tab `tab`: a node that opens a sub-tab (a TagSet child whose text begins
    // with "/", or a parent's creation guidance asking for one) gets a tab for the file item after the
    // current tab, which then moves on to it; any other node makes `tab` the current tab.
    void OpenSubTab(perTreenode *node, int tab, BOOL *created, HTREEITEM fileItem);
    // Command 32885: the tab of the focus button's node.
    void OnGoToTabOfNode();
    // Removes tab t of n from the tables and the row; returns value.
    int RemoveTabEntry(int tab, int count, int value);
    void ClearTabs();
    // After a focus change: the first tab is current and no recent tab is remembered.
    void SelectFirstTab();
    void NoteCurrentTab();

    // --- Navigation and refresh (tabview_navigation.cpp) --------------------------------------------------
    // Rebuilds the current tab after a change; every change of the file, the trees or the vocabularies ends
    // with it.
    void RefreshPane(LPARAM nodeData = 0, int tabImageMode = 0, BOOL bLight = FALSE);
    void OnGoToFirstTab();
    void OnPreviousTab();
    void OnNextTab();
    void OnGoToSummaryTab();
    void OnCommit();
    void OnUpdateCommit(CCmdUI *pCmdUI);
    void OnTabSelChange(NMHDR *pNMHDR, LRESULT *pResult);
    // The catalogue tip of the pane's controls, by their identifier names, once the application vocabulary
    // is loaded; a tool not named by its window gets no text.
    BOOL OnToolTipText(UINT id, NMHDR *pNMHDR, LRESULT *pResult);
    // The text into the tip request: whole below 80 characters, else its first 79; 40 bytes of UTF-8 for a
    // narrow request.
    static void PutTipText(NMHDR *pNMHDR, const std::u16string &text);

protected:
    // The tab row fills the pane.
    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    void OnClose();
    // While the pane shows: the base's activation and balloon tip, then the focus to the selected tab.
    void OnSetFocus(CWnd *pOldWnd);
    LRESULT OnInitialUpdateMessage(WPARAM wParam, LPARAM lParam);

private:
    // Selects the tab as the current one and shows its node's properties.
    void SelectTab(int tab);

public:
    // The TAP tab row, control 1000 of the pane.
    static constexpr UINT IDC_TABS = 1000;
    CWhackTabCtrl m_tabs;
    std::unique_ptr<CImageList> m_pTabImages;
    CStatic m_emptyMessage;
    int m_nNewKind = 3;
    int m_nGrowKind = 3;
    BOOL m_bNewTabFromSummary = FALSE;
    int m_nCtrlState = 0;
    BOOL m_bAltDown = FALSE;
    int m_nCurrentTab = 0;
    BOOL m_bTabTapped = FALSE;
    int m_nMenuTab = -1;
    int m_nMenuButton = -1;
    int m_nButtonCount = 0;
    int m_nFocusButton = 0;
    int m_nGrowTab = -1;
    // A new tab is being named.
    BOOL m_bGrowingTab = FALSE;
    // Commit requests to pass over (the focus leaving the row while a tab is being made).
    int m_nSkipCommits = 0;
    BOOL m_bJustAccepted = FALSE;
    std::array<std::unique_ptr<CTagButton>, kPoolSize> m_apButtons;
    BOOL m_bInitialized = FALSE;
    BOOL m_bCommitOnCtrlUp = FALSE;
    perTreenode *m_pLastCreated = nullptr;
    perTreenode *m_pSignificanceNode = nullptr;
    perTreenode *m_pQualityNode = nullptr;
    perTreenode *m_pRecentTabNode = nullptr;
    perTreenode *m_pPrevRecentTabNode = nullptr;
    // The button font and its bold form (the buttons' second font).
    QFont m_buttonFont;
    QFont m_boldButtonFont;

    // --- Typed characters (tabview_typing.cpp) -----------------------------------------------------------------
    // A character typed in the pane or routed to it by the document: Ctrl+A selects every thumbstrip item,
    // any other character goes to ValidateNewButton.
    void OnPaneChar(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    // One typed character: type-ahead over the tab's captions while nothing grows, a new button once the
    // text matches none; the caption of the growing button or of the tab being named while one grows.
    // Character 0 only shows the growing-item text on the tab being named.
    void ValidateNewButton(UINT nChar, UINT nRepCnt, UINT nFlags);
    // A key released over the pane's tab row or buttons: Ctrl (on to the next tab to tap after a Ctrl
    // press), Up and Down (the highlight through the buttons), Left and Right (to the tab row).
    void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    // With AutoTextComplete on, highlights the first button of the tab whose caption begins with the text,
    // ignoring case; TRUE when one does.
    BOOL MatchTypedText(const std::u16string &text);
    // The growing-item text on the tab being named and on its items in the TagSet and All Tags trees.
    void ShowNamedTabText();
    // The tag bag shows the buttons below the current tab's node (or the TAP attractor) whose friendly
    // name holds the text, in place of the matches it showed. Within a fill, *index is the fill's running
    // index, where the matches begin, and receives the one after them; *lastShown is lowered below the
    // first match. Without index the bag is laid out again at once.
    void ShowMatchingTags(const std::u16string &text, int *index = nullptr, int *lastShown = nullptr);

    // --- Creating buttons and tabs (tabview_create.cpp) -------------------------------------------------------
    // Kinds of the growing item, as node types; 79 is a collection.
    enum : int { kGrowTab = 1, kGrowButtonTab = 2, kGrowButton = 3, kGrowCollection = 79 };
    // Starts a growing button with the caption (or, on the summary tab, a tab to be named) of the kind;
    // 0 started, 1 refused. A refusal on a locked tab of another owner's vocabulary cuts the last
    // character off text.
    int StartNewButton(std::u16string &text, int kind);
    // The growing button or tab is committed; returns the node it became, null for none.
    perTreenode *CommitNewButton(int flags);
    // Makes the vocabulary node of the growing button from the text under the tab's parent and shows it in
    // the trees; null for none (also for a value of the current file). quiet spares an empty name its
    // message. mode is always 1.
    perTreenode *CreateButtonTag(int mode, const char16_t *text, int quiet);
    // Makes a new, still unnamed tab node and selects it for naming: where 0 before tab afterTab, 1 after
    // it (both in the TAP attractor's vocabulary with inAttractor), 2 first inside it.
    void CreateNewTab(int afterTab, int where, BOOL inAttractor);
    // The tab being named is dropped with its node, its tree items and its undo marker.
    void AbandonNewTab();
    // The growing button is dropped; with bKeepTyped the typed text stays.
    void AbandonNewButton(BOOL bKeepTyped);
    // Commands 140, 143 and 144: one clipboard line grows a button; tab-indented lines make a tree of
    // buttons below the current tab's parent. mode is not used.
    void PasteClipboardButtons(int mode);
    // Bit 1 more than one line end, 2 a tab character, 4 a line longer than 65535 characters, 8 a line of
    // two or more characters that makes a keyword, 0x10 the text begins with "<".
    static int ClassifyPastedText(std::u16string_view text);

    // Command ids of the creation commands that the pane's map carries beside 1719 to 1722.
    static constexpr UINT ID_PLACE_NEW_BUTTONS_HERE = 111;
    static constexpr UINT ID_ASSIGN_TAG_QUALIFIER = 126;
    static constexpr UINT ID_ASSIGN_TAB_QUALIFIER = 127;
    static constexpr UINT ID_MAKE_PERMANENT_CHOICE = 130;
    static constexpr UINT ID_PASTE_INTO_BUTTON = 140;
    static constexpr UINT ID_PASTE_BUTTON_TREE = 143;
    static constexpr UINT ID_PASTE_BUTTON_BUNCH = 144;
    static constexpr UINT ID_NEW_TAB_INSIDE = 33224;
    static constexpr UINT ID_NEW_TAB_BEFORE = 33225;
    static constexpr UINT ID_NEW_TAB_AFTER = 33226;
    static constexpr UINT ID_ADD_NEW_BUTTON = 33227;
    static constexpr UINT ID_CHANGE_TO_BUTTONTAB = 33237;
    static constexpr UINT ID_ADD_NEW_BUTTONTAB = 33243;

    void OnCreateButton();
    void OnAddNewButton();
    void OnCreateButtonTab();
    void OnCreateCollection();
    // Ends what grows and starts an empty item of the kind for the user to name; TRUE when it started.
    BOOL StartEmptyItem(int kind, bool clearSkips);
    void OnCreateTab();
    void OnNewTabInside();
    void OnNewTabBefore();
    void OnNewTabAfter();
    void OnChangeToButtonTab();
    void OnPlaceNewButtonsHere();
    void OnAssignTagQualifier();
    void OnAssignTabQualifier();
    void OnMakePermanentChoice();
    void OnPasteIntoButton();
    void OnPasteButtonTree();
    void OnPasteButtonBunch();
    // Sources of a paste: the tab of the tab menu, the button of the button menu.
    enum : int { kPasteOntoMenuTab = 10, kPasteOntoMenuButton = 11 };
    // Performs paste option `choice` of the node clipboard onto the node that the source names: the menu
    // tab's node (10), the menu button's node (11, made a buttontab or collection first unless it makes
    // tabs), for the All Tags tree (3) and the TagSet tree (1) the document's drop target. A cut moves its
    // nodes once; they stay on the clipboard, and later pastes copy them.
    void PasteIntoTab(int source, int choice);

    // The drop of a dragged tab, posted by the tab row when the drag ends: a tab-making tab's node is moved
    // to the drop place in the TagSet tree, after the user's confirmation where the document asks for it.
    void OnLButtonUp(UINT nFlags, POINT point);

    // --- Context menus (tabview_menus.cpp) -----------------------------------------------------------------
    // Command ids of the menus' items that the pane handles itself.
    static constexpr UINT ID_NOTHING_PARENT_TAB = 124;
    static constexpr UINT ID_CONVERT_TO_PARAMETER_TAG = 131;
    static constexpr UINT ID_REMOVE_BUTTON_TAG_FROM_FILE = 141;
    static constexpr UINT ID_REMOVE_TAB_TAG_FROM_FILE = 142;
    static constexpr UINT ID_SHOW_TAB_IN_TREES = 179;
    static constexpr UINT ID_SHOW_BUTTON_IN_TREES = 180;
    static constexpr UINT ID_SHOW_UNBYPASS_BUTTONS = 192;
    static constexpr UINT ID_UNBYPASS_TAB_PARENT = 194;
    static constexpr UINT ID_UNBYPASS_BUTTON_PARENT = 195;
    static constexpr UINT ID_PIN_BUTTON = 202;
    static constexpr UINT ID_UNPIN_BUTTON = 203;
    static constexpr UINT ID_TAP_TAB = 204;
    static constexpr UINT ID_UNTAP_TAB = 205;
    static constexpr UINT ID_SHOW_FILES_WITH_TAG = 32850;
    static constexpr UINT ID_CUT_BUTTON = 32861;
    static constexpr UINT ID_COPY_BUTTON = 32862;
    static constexpr UINT ID_PASTE_BUTTON = 32863;
    static constexpr UINT ID_CUT_TAB = 32864;
    static constexpr UINT ID_COPY_TAB = 32866;
    static constexpr UINT ID_PASTE_TAB = 32868;
    static constexpr UINT ID_KEEP_SELECTED = 32887;
    static constexpr UINT ID_PIN_VALUE = 32899;
    static constexpr UINT ID_DISPERSE_TAB = 32900;
    static constexpr UINT ID_GATHER_TAB = 32901;
    static constexpr UINT ID_SHOW_IN_CHART = 32979;
    static constexpr UINT ID_REMOVE_TAB_FROM_TAGSET = 33228;
    static constexpr UINT ID_TAB_CHANGE_TO_BUTTON = 33229;
    static constexpr UINT ID_TAB_CHANGE_TO_BUTTONTAB = 33230;
    static constexpr UINT ID_TAB_CHANGE_TO_TAB = 33231;
    static constexpr UINT ID_BYPASS_TAB = 33232;
    static constexpr UINT ID_UNBYPASS_TAB = 33233;
    static constexpr UINT ID_TAB_PROPERTIES = 33234;
    static constexpr UINT ID_BUTTON_CHANGE_TO_BUTTON = 33235;
    static constexpr UINT ID_BUTTON_CHANGE_TO_TAB = 33236;
    static constexpr UINT ID_DELETE_BUTTON = 33238;
    static constexpr UINT ID_BYPASS_BUTTON = 33239;
    static constexpr UINT ID_UNBYPASS_BUTTON = 33240;
    static constexpr UINT ID_BUTTON_PROPERTIES = 33241;

    // The tab menu of m_nMenuTab, the button menu of the focus button and the paste popup. The pane keeps
    // the menu it built last (with its popups) until the next one is built; null when there is no menu.
    CMenu *BuildTabMenu();
    CMenu *BuildButtonMenu();
    CMenu *BuildPasteMenu();
    // The tab row's right click: the tab menu of the tab under the pointer (*pResult 1 when none is).
    void OnTabRightClick(NMHDR *pNMHDR, LRESULT *pResult);
    // A right press in the pane: the tab menu of the selected tab.
    void OnRButtonDown(UINT nFlags, POINT point);
    // The paste popup, for a right click on the empty part of the button area (WM_SCROLLWND_RBUTTONDOWN).
    LRESULT OnShowPasteMenu(WPARAM wParam, LPARAM lParam);
    // The growing item is committed and the tab left folds its TagSet branch unless it keeps it expanded.
    void OnTabSelChanging(NMHDR *pNMHDR, LRESULT *pResult);
    void OnUpdateKeepSelected(CCmdUI *pCmdUI);

    // --- Menu commands (tabview_commands.cpp) ---------------------------------------------------------------
    void OnCutButton();
    void OnCopyButton();
    void OnPasteButton();
    void OnCutTab();
    void OnCopyTab();
    void OnPasteTab();
    // Paste option nID - ID_PASTE_INTO_TAB_FIRST onto the node of the menu opened last.
    void OnPasteChoice(UINT nID);
    void OnTabChangeToButton();
    void OnTabChangeToTab();
    void OnTabChangeToButtonTab();
    void OnButtonChangeToButton();
    void OnButtonChangeToTab();
    void OnBypassTab();
    void OnUnbypassTab();
    void OnBypassButton();
    void OnUnbypassButton();
    void OnUnbypassTabParent();
    void OnUnbypassButtonParent();
    void OnRemoveTabFromTagSet();
    void OnDeleteButton();
    void OnTapTab();
    void OnUntapTab();
    void OnRemoveButtonTagFromFile();
    void OnRemoveTabTagFromFile();
    void OnShowTabInTrees();
    void OnShowButtonInTrees();
    void OnShowInChart();
    void OnShowFilesWithTag();
    void OnTabProperties();
    void OnButtonProperties();
    void OnPinButton();
    void OnUnpinButton();
    void OnPinValue();
    void OnKeepSelected();
    void OnDisperseTab();
    void OnGatherTab();
    void OnShowUnbypassButtons();
    void OnConvertToParameterTag();
    void OnNothing() {}

    // --- Dragging buttons (tabview_dragdrop.cpp) ------------------------------------------------------------
    // A dragged button moved (wParam and lParam the cursor's screen x and y).
    LRESULT OnButtonDragOver(WPARAM wParam, LPARAM lParam);
    // A dragged button was let go (wParam its slot, lParam the screen point, CXButtonXP::PointParam); -1 when
    // it had no place to go.
    LRESULT OnButtonDrop(WPARAM wParam, LPARAM lParam);
    // Draws the drop marks at the screen point and lets the document evaluate the drop there.
    void ShowDropMarks(int x, int y, const RECT &tabsRect, BOOL bSummaryTab);
    // The node a button dropped at the screen point goes to, null for none; the document's drop fields
    // receive the target and, for a drop between buttons, the neighbouring buttons' keywords.
    perTreenode *FindDropTarget(int draggedSlot, POINT point, const RECT &tabsRect);
    // The slot and mark drawn last, kept so that the same place repaints nothing; -1 none.
    static int s_nMarkedSlot;
    static int s_nMarkedKind;

private:
    // The paste options of the node clipboard onto the target, one item each from ID_PASTE_INTO_TAB_FIRST.
    void AppendPasteOptions(CMenu &menu, perTreenode *target, BOOL bButtonMenu);
    // A new empty popup that lives as long as the menu built last.
    CMenu &NewMenuPopup();
    std::unique_ptr<CMenu> m_pMenu;
    std::vector<std::unique_ptr<CMenu>> m_menuPopups;
};
