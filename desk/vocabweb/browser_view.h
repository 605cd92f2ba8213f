// The Web browser pane: local files (the thumbstrip's pages and pictures of its browser kind) shown in an
// HTML control that runs no scripts and loads nothing from the network.
#pragma once

#include "cvplatformgui/wnd.h"
#include "vocabweb/html_ctrl.h"

#include <memory>

class CCorvaneDoc;

class CBrowserView : public CWnd {
public:
    CBrowserView() = default;
    ~CBrowserView() override;

    // Shows the file and brings the pane forward.
    void NavigateToFile(LPCWSTR lpszPath);
    CHtmlStaticCtrl *GetHtml() const { return m_pHtml.get(); }

    // Set by the creator before the window is made.
    CCorvaneDoc *m_pDoc = nullptr;

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    void OnLButtonDown(UINT, POINT) {}

private:
    std::unique_ptr<CHtmlStaticCtrl> m_pHtml;
};
