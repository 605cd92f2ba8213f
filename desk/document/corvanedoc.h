// The program's single document. So far it holds what the shell and the common controls ask of it:
// where typed keys go, the coming-soon notice and the path separator of the log lines.
#pragma once

#include "cvplatformgui/wnd.h"

class CCorvaneDoc : public CDocument {
public:
    // Stores its address in the application object.
    CCorvaneDoc();
    ~CCorvaneDoc() override;

    // Passes a key typed in a pane that does not type to the tagging pane; nonzero when it was handled.
    virtual BOOL RouteTypedChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    // Runs the coming-soon notice: 0 when the user chose OK, 1 when "Try it".
    virtual int ShowComingSoon();

    char16_t m_chPathSeparator = u'/';
};
