// The Tag Properties pane's view, as far as the main frame uses it so far, and its General page.
#pragma once

#include "vocabweb/help_form_view.h"

class CTagPropView;

// The General page of the Tag Properties pane, as far as the other panes call it so far.
class CTagPropMain {
public:
    explicit CTagPropMain(CTagPropView &view) : m_view(view) {}
    // Brings the node's items in every tree, the tag buttons and the page up to date after its name, type
    // or icon changed. The page comes with its own piece; so far the call is recorded on the pane.
    void RefreshNodeDisplay(perTreenode *node, int redrawTap, int inPlace);

private:
    CTagPropView &m_view;
};

class CTagPropView : public CHelpFormView {
public:
    CTagPropView() : CHelpFormView(490, "CTagPropView", &CCorvaneDoc::m_pTagPropView, kPlaceholderView) {}
    CV_RECORDED_COMMAND(LoadPages)
    // Shows the properties of the current node of the tree last clicked.
    void ShowNodeProperties(int, int, int, int) { Record("ShowNodeProperties"); }
    CTagPropMain m_pageMain{*this};
};

inline void CTagPropMain::RefreshNodeDisplay(perTreenode *node, int redrawTap, int inPlace) {
    (void)node, (void)redrawTap, (void)inPlace;
    m_view.Record("RefreshNodeDisplay");
}
