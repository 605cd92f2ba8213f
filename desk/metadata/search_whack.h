// The tag-button search (the Search pane's tag-button mode): a row of tabs with the path of opened tags, a
// palette with one button per child of the current tab's tag, and four boxed sections (All, Any, Not and
// the qualifier tags) that show the chosen tags as buttons. The search itself is the document's search
// context; the buttons mirror it, and AddSearchButton is the one way a tag enters, toggles in or leaves a
// section.
#pragma once

#include "controls/control_site.h"
#include "controls/exp_button.h"
#include "controls/task_panel_dlg.h"
#include "tagging/tag_tab_ctrl.h"

#include "cvplatformgui/simple_controls.h"
#include "cvstore/search_context.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CTreeCtrl;
class CWhackSearchView;

// A text the tag's values must match: flag bits 0 to 2 ask for a plain text (a set of characters), bits 3
// to 5 for a regular expression.
struct SearchTextConstraint {
    std::uint32_t flags = 0;
    const char16_t *text = nullptr;
};

// A pooled button of the tag-button search, with the constraint it owns and whether it counts qualified.
class CSearchButton : public CExpButton {
public:
    // The button's own copy of the text constraint it was chosen with.
    struct OwnedConstraint {
        std::uint32_t flags = 0;
        std::u16string text;
    };
    std::optional<OwnedConstraint> m_constraint;
    int m_bQualified = 0;
};

// A boxed section: its caption at the top, its buttons below.
class CSectionBox : public CStatic {
protected:
    QWidget *CreateHostWidget(QWidget *parent) override;
};

class CSearchWhack : public CTaskPanelDlg, public CvControlSite {
public:
    // The control ids of the template.
    static constexpr UINT kTabId = 1473;
    static constexpr UINT kAllBoxId = 1547, kAnyBoxId = 1550, kNotBoxId = 1177, kQualifierBoxId = 1178;
    // The pools: 0 the palette, 1 All, 2 Any, 3 Not, 4 the qualifier tags.
    static constexpr int kPalette = 0, kQualifierPool = 4;
    // A pool holds fewer buttons than this.
    static constexpr int kButtonLimit = 200;
    // Icons of a chosen tag by section (All, Any, Not), qualified ones, and a listed tag not chosen.
    static constexpr int kIconAll = 539, kIconAny = 540, kIconNot = 538;
    static constexpr int kIconQualifiedAll = 736, kIconQualifiedAny = 737, kIconQualifiedNot = 735;
    static constexpr int kIconListed = 341;

    explicit CSearchWhack(CWhackSearchView &view);
    ~CSearchWhack() override;

    BOOL OnInitDialog() override;

    // --- Commands the pane and the main frame's shortcuts call ----------------------------------------------
    void OnHome();
    void OnPreviousTab();
    void OnNextTab();
    void OnNewSearch();
    void OnAll() { ChooseSection(1); }
    void OnAny() { ChooseSection(2); }
    void OnNot() { ChooseSection(3); }
    void OnQualify();

    // Recreates the section buttons from the search context (after a saved search was loaded).
    void RebuildFromSearchContext();
    // Rebuilds the tab row of the current section; with an item, opens that item's tag first.
    void RebuildTabs(HTREEITEM hItem, int);
    // Hides and resets every button of the pool (1 to 4).
    void ClearSection(int nPool);
    // How many in-use buttons of the list have a keyword whose search status has a bit of the mask.
    int CountChosenButtons(const std::vector<std::unique_ptr<CSearchButton>> &buttons, int nCount,
                           std::uint32_t nMask) const;
    // The document's button font on the tab row and every button.
    void ApplyButtonFont();
    // Lays out the tabs, the palette and the sections and sizes the task-panel item to fit.
    void ResetLayout();

    // The registered messages of a press and a right press of the palette buttons and of the section
    // buttons, posted to the pane's window with wParam the button's index and lParam (qualified << 10) |
    // section, or the section alone. The palette's are the tag bag's too.
    static UINT ButtonPressMessage() {
        static const UINT id = RegisterWindowMessageW(cvtagmsg::kBagPress);
        return id;
    }
    static UINT ButtonRightPressMessage() {
        static const UINT id = RegisterWindowMessageW(cvtagmsg::kBagRightClick);
        return id;
    }
    static UINT SectionPressMessage() {
        static const UINT id = RegisterWindowMessageW(cvtagmsg::kSectionPress);
        return id;
    }
    static UINT SectionRightPressMessage() {
        static const UINT id = RegisterWindowMessageW(cvtagmsg::kSectionRightClick);
        return id;
    }
    // The pane hands the four messages on.
    LRESULT OnButtonPress(WPARAM wParam, LPARAM lParam);
    LRESULT OnButtonRightPress(WPARAM wParam, LPARAM lParam);
    LRESULT OnSectionPress(WPARAM wParam, LPARAM lParam);
    LRESULT OnSectionRightPress(WPARAM wParam, LPARAM lParam);

    // --- The buttons' site ----------------------------------------------------------------------------------
    CWnd *GetPaneWindow() override;
    BOOL RouteTypedChar(UINT nChar, UINT nRepCnt, UINT nFlags) override {
        OnChar(nChar, nRepCnt, nFlags);
        return TRUE;
    }
    // Ctrl+A selects every file of the thumbstrip.
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);

    // Adds (operation 1), removes (0) or toggles (2) the tag of the handle (a node record, a value as
    // keyword * 2 + 1, or 0) in the section (1 All, 2 Any, 3 Not) of the document's search, qualified or
    // not, and shows it as a section button with the caption; keep leaves a removed button shown untoggled.
    // Option bits 0 to 2 ask for the palette, parent and Any Tag bookkeeping, bit 3 suppresses the rerun. A
    // text constraint with a text becomes the group's text term.
    void AddSearchButton(LPARAM hTag, LPCWSTR caption, int nSection, int bQualified, int nOperation, int bKeep,
                         int nOptions, int nGroup, int bRerun, const SearchTextConstraint *pConstraint);
    // Sets the tag's image in the structured-search tree from its search status: 5 All, 6 Not, 2 Any,
    // 1 none (All before Not before Any).
    static void ShowTagStateInTree(CTreeCtrl *pTree, int nKeyword, const SearchContext *pContext);

    // --- Context commands on the right-pressed button ---------------------------------------------------------
    void OnRemove();
    void OnProperties();
    void OnSpecifyRange();
    void OnShowInChart();
    void OnShowFilesContaining();

    // --- What the pane, the tag properties and the tests read --------------------------------------------------
    // The pool (0 palette, 1 to 4 the sections) and how many buttons it has made.
    const std::vector<std::unique_ptr<CSearchButton>> &GetPool(int nPool) const {
        return m_pools[static_cast<std::size_t>(nPool)];
    }
    // The in-use buttons of the four sections.
    std::vector<CSearchButton *> GetSectionButtons() const;
    CTagTabCtrl &GetTabCtrl() { return m_wndTabs; }
    CSectionBox &GetSectionBox(int nPool) { return m_wndBoxes[static_cast<std::size_t>(nPool - 1)]; }
    // The section's tab table (1 to 3) and its current tab.
    const std::vector<LPARAM> &GetTabTable(int nSection) const {
        return m_tabTables[static_cast<std::size_t>(nSection - 1)];
    }
    int GetCurrentTab(int nSection) const { return m_nCurrentTab[static_cast<std::size_t>(nSection - 1)]; }
    // The handle and section a right press remembered.
    void SetRightPressed(LPARAM hTag, int nSection) {
        m_hRightTag = hTag;
        m_nRightSection = nSection;
    }

    // 1 All, 2 Any, 3 Not: the section a chosen tag goes to, shared with the structured search.
    int m_nCurrentSection = 1;
    int m_bQualifyMode = 0;
    // Set by the pane once it has run the dialog's first activation.
    BOOL m_bInitialised = FALSE;

    DECLARE_MESSAGE_MAP()

protected:
    void OnSize(UINT nType, int cx, int cy);
    void OnShowWindow(BOOL bShow, UINT nStatus);
    BOOL OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message);
    void OnMouseMove(UINT nFlags, POINT point);
    void OnTabSelChange(NMHDR *pNotifyStruct, LRESULT *pResult);
    void OnTabNothing(NMHDR *, LRESULT *pResult) {
        if (pResult)
            *pResult = 0;
    }
    void OnRefresh();
    void OnUpdateSections(CCmdUI *pCmdUI);
    void OnUpdateQualify(CCmdUI *pCmdUI);
    void OnSimpleMode();
    void OnTagButtonMode();
    void OnStructuredMode();
    void OnUpdateModes(CCmdUI *pCmdUI);

private:
    void ChooseSection(int nSection);
    // Creates buttons at the end of the pool, hidden and released; FALSE when the pool may not grow.
    BOOL GrowSection(int nPool, int nExtra);
    // The first free button of the pool, growing it by one when all are in use; null when it is full.
    CSearchButton *GetFreeButton(int nPool);
    CSearchButton *TakeSectionButton(int nSection, LPCWSTR caption, LPARAM hTag, int bQualified);
    // Keeps the Any Tag in the Any section exactly while no other choice needs it out.
    void KeepAnyTag();
    // Opens the tag as a tab of the section at the position; the tab's index.
    int OpenTab(int nSection, int nPosition, LPARAM hTag, BOOL bFill);
    // The search-tree item of a handle: the root for 0, the node's item, or a value's item.
    HTREEITEM TreeItemOf(LPARAM hTag, BOOL bDraw);
    // Sets the palette to the children of the tree item.
    void FillPalette(HTREEITEM hItem);
    void SelectTab(int nIndex);
    std::u16string TabText(LPARAM hTag) const;
    // Lays out the in-use buttons of a pool in rows from the top; the bottom of the last row.
    int FlowButtons(int nPool, int nTop, int nWidth);
    // Whether the keyword has the current section's status bit.
    bool IsChosenInCurrentSection(int nKeyword) const;
    void ResetSavedSearchButtons();
    void ShowContextMenu(bool bPalette);

    CWhackSearchView &m_view;
    CTagTabCtrl m_wndTabs;
    std::array<CSectionBox, 4> m_wndBoxes;
    std::array<std::vector<std::unique_ptr<CSearchButton>>, 5> m_pools;
    std::array<std::vector<LPARAM>, 3> m_tabTables;
    std::array<int, 3> m_nCurrentTab{-1, -1, -1};
    LPARAM m_hRightTag = 0;
    int m_nRightSection = 0;
    BOOL m_bLayingOut = FALSE;
    // Set while the dialog itself changes the tab row.
    BOOL m_bChangingTabs = FALSE;
};
