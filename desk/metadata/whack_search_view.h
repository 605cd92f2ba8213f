// The Search pane's view and its tag-button search, as far as the main frame and the search's tag buttons
// use them so far; the search's commands and typed characters only record, in the view, that they came.
#pragma once

#include "controls/control_site.h"
#include "controls/tag_button.h"
#include "vocabweb/help_form_view.h"

// The site of the pane's tag buttons (CExpButton): their presses go to the view's window, their characters
// to OnChar.
class CSearchWhack : public CvControlSite {
public:
    explicit CSearchWhack(CHelpFormView &view) : m_view(view) {}
#define CV_SEARCH_COMMAND(name)                                                                                        \
    void name() {                                                                                                      \
        m_view.Record("CSearchWhack::" #name);                                                                         \
    }
    CV_SEARCH_COMMAND(OnHome)
    CV_SEARCH_COMMAND(OnPreviousTab)
    CV_SEARCH_COMMAND(OnNextTab)
    CV_SEARCH_COMMAND(OnNewSearch)
    CV_SEARCH_COMMAND(OnAll)
    CV_SEARCH_COMMAND(OnAny)
    CV_SEARCH_COMMAND(OnNot)
    CV_SEARCH_COMMAND(OnQualify)
#undef CV_SEARCH_COMMAND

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
    CWnd *GetPaneWindow() override {
        return &m_view;
    }
    BOOL RouteTypedChar(UINT nChar, UINT nRepCnt, UINT nFlags) override {
        OnChar(nChar, nRepCnt, nFlags);
        return TRUE;
    }
    // Characters typed on the pane's tag buttons.
    void OnChar(UINT, UINT, UINT) {
        m_view.Record("CSearchWhack::OnChar");
    }

private:
    CHelpFormView &m_view;
};

class CWhackSearchView : public CHelpFormView {
public:
    CWhackSearchView() : CHelpFormView(130, "CWhackSearchView", &CCorvaneDoc::m_pWhackSearchView, kPlaceholderView) {}
    CSearchWhack &GetSearchWhack() { return m_SearchWhack; }

private:
    CSearchWhack m_SearchWhack{*this};
};
