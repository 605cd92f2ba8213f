// CCorvaneDoc: its place in the application and the services the common controls call.
#include "document/corvanedoc.h"

#include "controls/coming_soon_dlg.h"
#include "cvplatformgui/dialogs.h"
#include "shell/corvane_app.h"

CCorvaneDoc::CCorvaneDoc() {
    if (CCorvaneApp *app = GetCorvaneApp())
        app->m_pDocument = this;
}

CCorvaneDoc::~CCorvaneDoc() {
    CCorvaneApp *app = GetCorvaneApp();
    if (app && app->m_pDocument == this)
        app->m_pDocument = nullptr;
}

BOOL CCorvaneDoc::RouteTypedChar(UINT, UINT, UINT) {
    // Typed keys belong to the tagging pane; while the program has none, no key is taken.
    return FALSE;
}

int CCorvaneDoc::ShowComingSoon() {
    CComingSoonDlg dlg;
    return dlg.DoModal() == IDOK ? 0 : 1;
}
