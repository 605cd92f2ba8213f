// The view of the single document: it draws nothing, since the program's surface is its docking panes,
// and serves as the document's main view.
#pragma once

#include "cvplatformgui/wnd.h"

class CCorvaneDoc;

class CMainView : public CView {
public:
    void OnInitialUpdate() override;
    CCorvaneDoc *m_pDocument = nullptr;
};
