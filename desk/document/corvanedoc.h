// The program's single document. So far it holds what the shell and the common controls ask of it:
// where typed keys go, the coming-soon notice and the path separator of the log lines.
#pragma once

#include "cvplatformgui/wnd.h"

#include <string>

class CPictureView;
class CThumbsListCtrl;
class CFolderView;

class CCorvaneDoc : public CDocument {
public:
    // Stores its address in the application object.
    CCorvaneDoc();
    ~CCorvaneDoc() override;

    // Passes a key typed in a pane that does not type to the tagging pane; nonzero when it was handled.
    virtual BOOL RouteTypedChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    // Runs the coming-soon notice: 0 when the user chose OK, 1 when "Try it".
    virtual int ShowComingSoon();

    // Opens one file by its kind; nonzero when opened.
    virtual BOOL CvFileOpen(const std::u16string &path, const std::u16string &displayPath);
    // Refreshes the thumbstrip and the main views.
    virtual void RefreshViews() {}
    // The machine identifier's parts: the disk serial number (up to 20 characters) and the network
    // adapter address (12 hexadecimal digits). Needs no document, so start-up asks before there is one.
    static void GetMachineIdentifier(char *serial, char *adapter, int adapterSize, int, int, int);

    char16_t m_chPathSeparator = u'/';
    // The pane views, registered by the views themselves; null while a pane has none.
    CPictureView *m_pPictureView = nullptr;
    CThumbsListCtrl *m_pThumbsList = nullptr;
    CFolderView *m_pFolderView = nullptr;
};
