// The options sheet: the pages that edit the program's settings, in their tab order, each made when first
// shown. The pages write into the document's settings mirror and the settings file.
#pragma once

#include "setup/external_app_page.h"
#include "setup/general_page.h"
#include "setup/import_pages.h"
#include "setup/monitor_page.h"
#include "setup/slide_show_page.h"
#include "setup/whack_a_tag_page.h"
#include "vocabweb/help_dlg.h"

class CCorvaneDoc;

class COptionsDlgSheet : public CHelpPrSheet {
public:
    COptionsDlgSheet(LPCWSTR pszCaption, CCorvaneDoc *pDoc, CWnd *pParentWnd, UINT iSelectPage);

    // Keeps the sheet's own size, as large as its pages, centred over its owner.
    BOOL OnInitDialog() override;

    CCorvaneDoc *m_pDoc;
    CGeneralPage m_GeneralPage;
    CWhackATagPage m_WhackATagPage;
    CMonitorPage m_MonitorPage;
    CSlideShowPage m_SlideShowPage;
    CExternalAppPage m_ExternalAppPage;
    COptionsImportKeywordsPage m_ImportKeywordsPage;
    COptionsImportStructurePage m_ImportStructurePage;
    COptionsCompatibilityPage m_CompatibilityPage;
    // Set when the user changed the options of the library folders.
    int m_bLibraryFolderOptionsChanged = 0;
};
