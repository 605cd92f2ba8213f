// The Organize Files pane's view; it has no balloon tip, as far as the main frame uses it so far.
#pragma once

#include "vocabweb/help_form_view.h"

class CFileSystemView : public CHelpFormView {
public:
    CFileSystemView() : CHelpFormView(0, "CFileSystemView", &CCorvaneDoc::m_pFileSystemView) {}
};
