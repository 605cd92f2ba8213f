// The setup wizard's sheet, as far as the document's wizard runner uses it so far: one empty page, which
// the user can finish or cancel.
#pragma once

#include "cvplatformgui/dialogs.h"

#include <string>

class CCorvaneDoc;

class CCVWizardSheet : public CPropertySheet {
public:
    // The watermark and the palette are not used; the header is the bitmap's resource id.
    CCVWizardSheet(const std::u16string &caption, CWnd *pParent, UINT firstPage, void * /*watermark*/,
                   void * /*palette*/, UINT header)
        : CPropertySheet(caption.c_str(), pParent, firstPage), m_nHeaderBitmap(header) {
        AddPage(&m_page);
    }
    CCorvaneDoc *m_pDoc = nullptr;
    // 4 a new identity, 0 the first run.
    int m_nMode = 0;
    UINT m_nHeaderBitmap;

private:
    CPropertyPage m_page{kPageTemplate};
    static constexpr UINT kPageTemplate = 1;
};
