// The Import pane's view; it has no balloon tip, as far as the main frame uses it so far.
#pragma once

#include "vocabweb/help_form_view.h"

class CImportView : public CHelpFormView {
public:
    CImportView() : CHelpFormView(0, "CImportView", &CCorvaneDoc::m_pImportView) {}
    CV_RECORDED_COMMAND(RebuildSourceList)
    // Shows the import tray's files in the thumbstrip.
    CV_RECORDED_COMMAND(LoadImportTray)
};
