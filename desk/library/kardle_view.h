// The Kardle pane's view (the memory-card exchange); it has no balloon tip, as far as the main frame uses it so far.
#pragma once

#include "vocabweb/help_form_view.h"

class CKardleView : public CHelpFormView {
public:
    CKardleView() : CHelpFormView(0, "CKardleView", &CCorvaneDoc::m_pKardleView) {}
};
