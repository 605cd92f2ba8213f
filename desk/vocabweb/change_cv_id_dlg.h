// The dialog that switches the user ID or the default tag vocabulary, as far as the document's command
// uses it so far: it has no pages yet, so running it changes nothing.
#pragma once

#include "cvplatformgui/dialogs.h"

class CCorvaneDoc;

class CChangeCvId {
public:
    explicit CChangeCvId(CWnd *pParent = nullptr) : m_pParent(pParent) {}
    virtual ~CChangeCvId() = default;
    virtual INT_PTR DoModal() { return IDCANCEL; }
    CWnd *m_pParent;
    CCorvaneDoc *m_pDoc = nullptr;
};
