// CCorvaneDoc: its place in the application and the services the common controls call.
#include "document/corvanedoc.h"

#include "controls/coming_soon_dlg.h"
#include "cvplatformgui/dialogs.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"

#include <cstdio>
#include <cstring>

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

BOOL CCorvaneDoc::CvFileOpen(const std::u16string &, const std::u16string &) {
    // The file kinds arrive with the panes that show them.
    return FALSE;
}

void CCorvaneDoc::GetMachineIdentifier(char *serial, char *adapter, int adapterSize, int, int, int) {
    char disk[64] = {};
    QueryDiskSerial(0, disk, sizeof disk);
    std::snprintf(serial, 21, "%.20s", disk);
    BYTE address[8] = {};
    GetAdapterAddress(0, address);
    if (adapter && adapterSize >= 13)
        std::snprintf(adapter, 13, "%02X%02X%02X%02X%02X%02X", address[0], address[1], address[2], address[3],
                      address[4], address[5]);
}
