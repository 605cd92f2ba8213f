// The inner frame of a docking pane: the pane's view and, unless the tool bar id is 0, one tool bar
// loaded from a tool bar resource, its captions and tool tips from the message catalogue.
#pragma once

#include "cvplatformgui/docking.h"
#include "cvplatformgui/wnd.h"

#include <memory>
#include <string>

// Sent to every window inside a frame once the frame is made.
constexpr UINT WM_INITIALUPDATE = 0x0364;
// The view of a frame.
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;

class CChildFrm : public CFrameWnd {
public:
    CChildFrm() = default;
    CChildFrm(UINT nToolbarId, std::u16string strToolbarCaption);
    ~CChildFrm() override;

    // The view that the frame creates as its first step; it stays the caller's object.
    void SetView(CView *pView) { m_pView = pView; }
    // Sets the tool tips of every control of the tool bar from the catalogue.
    void GetToolbarTipText();
    CXTPToolBar *GetToolBar() const { return m_pToolBar.get(); }
    CXTPToolBar *GetModeratorToolBar() const { return m_pModeratorBar.get(); }

    UINT m_nToolbarId = 0;
    std::u16string m_strToolbarCaption;

    DECLARE_MESSAGE_MAP()

private:
    int OnCreate(void *lpCreateStruct);
    LRESULT OnCreateControl(WPARAM wParam, LPARAM lParam);
    // Button style, caption, help text and tool tip of one named control.
    void NameControl(int index, const std::string &folder, const char *caption, const char *help, const char *tip);
    // The tag tree panes' bars end in a button that drops down the pane's own commands.
    void AddPaneMenuButton();
    void OnUpdatePaneMenuButton(CCmdUI *pCmdUI);

    CView *m_pView = nullptr;
    std::unique_ptr<CXTPToolBar> m_pToolBar;
    std::unique_ptr<CXTPToolBar> m_pModeratorBar;
    std::unique_ptr<CMenu> m_paneMenu;
};

// The ids of the drop-down menus of pane tool bars: their buttons are split buttons.
bool IsPaneDropDownCommand(UINT nID);
