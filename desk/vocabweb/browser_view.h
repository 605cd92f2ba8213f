// The Web browser pane's window; it has no balloon tip, as far as the main frame uses it so far.
#pragma once

#include "vocabweb/help_form_view.h"

class CBrowserView : public CHelpFormView {
public:
    CBrowserView() : CHelpFormView(0, "CBrowserView", &CCorvaneDoc::m_pBrowserView) {}
};
