// The Import pane's view; it has no balloon tip, as far as the main frame uses it so far.
#pragma once

#include "cvplatform/utf.h"
#include "vocabweb/help_form_view.h"

#include <string>

class CImportView : public CHelpFormView {
public:
    CImportView() : CHelpFormView(0, "CImportView", &CCorvaneDoc::m_pImportView, kPlaceholderView) {}
    // Fills the source list with the drives, devices and "From Folder...".
    void BuildSourceList(BOOL bRefresh, int nUnused) {
        Record(("BuildSourceList " + std::to_string(bRefresh) + " " + std::to_string(nUnused)).c_str());
    }
    void SelectSourceByName(const std::u16string &source) {
        Record(("SelectSourceByName " + cvplat::Utf16ToUtf8(source)).c_str());
    }
    // Rebuilds the source list and selects the given source.
    void RefreshSourceList(const std::u16string &source) {
        Record(("RefreshSourceList " + cvplat::Utf16ToUtf8(source)).c_str());
    }
    // Shows the import tray's files in the thumbstrip.
    CV_RECORDED_COMMAND(LoadImportTray)
};
