// The Search pane's view and its tag-button search, as far as the main frame uses them so far; the
// search's commands only record, in the view, that they ran.
#pragma once

#include "vocabweb/help_form_view.h"

class CSearchWhack {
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

private:
    CHelpFormView &m_view;
};

class CWhackSearchView : public CHelpFormView {
public:
    CWhackSearchView() : CHelpFormView(130, "CWhackSearchView", &CCorvaneDoc::m_pWhackSearchView) {}
    CSearchWhack &GetSearchWhack() { return m_SearchWhack; }

private:
    CSearchWhack m_SearchWhack{*this};
};
