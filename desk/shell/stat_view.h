// The Statistics pane's view, as far as the main frame uses it so far.
#pragma once

#include "vocabweb/help_form_view.h"

class CStatView : public CHelpFormView {
public:
    CStatView() : CHelpFormView(262, "CStatView", &CCorvaneDoc::m_pStatView) {}
    // Refreshes the figures (with the stored values when asked).
    void UpdateStatistics(BOOL) { Record("UpdateStatistics"); }
};
