// The Tag Properties pane's view, as far as the main frame uses it so far.
#pragma once

#include "vocabweb/help_form_view.h"

class CTagPropView : public CHelpFormView {
public:
    CTagPropView() : CHelpFormView(490, "CTagPropView", &CCorvaneDoc::m_pTagPropView, kPlaceholderView) {}
    CV_RECORDED_COMMAND(LoadPages)
    // Shows the properties of the current node of the tree last clicked.
    void ShowNodeProperties(int, int, int, int) { Record("ShowNodeProperties"); }
};
