/*
 * Links view and document both ways once the base class has initialized the view.
 */
#include "shell/main_view.h"

#include "document/corvanedoc.h"

void CMainView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    m_pDocument = dynamic_cast<CCorvaneDoc *>(GetDocument());
    if (m_pDocument)
        m_pDocument->m_pMainView = this;
}
