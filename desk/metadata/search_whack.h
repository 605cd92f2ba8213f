// The tag-button search (the Search pane's tag-button mode): the current section and qualify mode that
// both search dialogs share, and AddSearchButton, the one way a tag enters, toggles in or leaves a
// section of the document's search. The pooled buttons and tabs come with the dialog's own layout; until
// then the commands that only they serve record that they came.
#pragma once

#include "controls/control_site.h"
#include "controls/tag_button.h"
#include "controls/task_panel_dlg.h"

#include "cvstore/search_context.h"

#include <cstdint>
#include <string>
#include <vector>

class CTreeCtrl;
class CWhackSearchView;

// A text the tag's values must match: flag bits 0 to 2 ask for a plain text, bits 3 to 5 for a regular
// expression.
struct SearchTextConstraint {
    std::uint32_t flags = 0;
    const char16_t *text = nullptr;
};

// The site of the pane's tag buttons (CExpButton): their presses go to the pane's window, their
// characters to OnChar.
class CSearchWhack : public CTaskPanelDlg, public CvControlSite {
public:
    explicit CSearchWhack(CWhackSearchView &view);
    ~CSearchWhack() override;

    void OnHome();
    void OnPreviousTab();
    void OnNextTab();
    void OnNewSearch();
    // Shows the search context's terms as the section buttons; as yet the sections keep what they show.
    void RebuildFromSearchContext() {}
    void OnAll() { ChooseSection(1); }
    void OnAny() { ChooseSection(2); }
    void OnNot() { ChooseSection(3); }
    void OnQualify() { m_bQualifyMode = !m_bQualifyMode; }

    // The registered messages of a press and a right press of the pane's tag buttons, posted to its
    // window: wParam the button's index, lParam (first search word << 10) | section, or the section alone.
    // The first group's are the tag bag's too; the second group (the sections) has its own.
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
    // The window the pane's buttons post to.
    CWnd *GetPaneWindow() override;
    BOOL RouteTypedChar(UINT nChar, UINT nRepCnt, UINT nFlags) override {
        OnChar(nChar, nRepCnt, nFlags);
        return TRUE;
    }
    // Characters typed on the pane's tag buttons.
    void OnChar(UINT, UINT, UINT) { Record("CSearchWhack::OnChar"); }
    // The TAP button font on the pane's tag buttons, once the pane has them.
    void ApplyButtonFont() { Record("CSearchWhack::ApplyButtonFont"); }

    // Adds (operation 1), removes (0) or toggles (2) the tag of the handle (a node record, a value as
    // keyword * 2 + 1, or 0) in the section (1 All, 2 Any, 3 Not) of the document's search, qualified or
    // not; a text constraint with a text becomes the group's text term. Shows the tag's state in the
    // structured-search tree and, with rerun and without option bit 3, reruns the search. keep and the low
    // option bits serve the section buttons.
    void AddSearchButton(LPARAM hTag, LPCWSTR caption, int nSection, int bQualified, int nOperation, int bKeep,
                         int nOptions, int nGroup, int bRerun, const SearchTextConstraint *pConstraint);
    // Sets the tag's image in the structured-search tree from its search status: 5 All, 6 Not, 2 Any,
    // 1 none (All before Not before Any).
    static void ShowTagStateInTree(CTreeCtrl *pTree, int nKeyword, const SearchContext *pContext);

    // The names of the commands that only the dialog's buttons and tabs serve, in order.
    const std::vector<std::string> &GetCalls() const { return m_calls; }

    // 1 All, 2 Any, 3 Not: the section a chosen tag goes to, shared with the structured search.
    int m_nCurrentSection = 1;
    int m_bQualifyMode = 0;
    // Set by the pane once it has run the dialog's first activation.
    BOOL m_bInitialised = FALSE;

private:
    void ChooseSection(int nSection);
    // Keeps the Any Tag in the Any section exactly while no other tag is there.
    void KeepAnyTag();
    void Record(const char *name) { m_calls.emplace_back(name); }

    CWhackSearchView &m_view;
    std::vector<std::string> m_calls;
};
