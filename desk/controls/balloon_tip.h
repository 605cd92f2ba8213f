// A speech balloon with a bold title, an information icon and a text near a point of the screen. It
// stays on top without taking the focus and goes after some seconds, on a click or when the program
// loses the activation. Only one is shown at a time.
#pragma once

#include "cvplatformgui/popups.h"

#include <string>

class CBalloonTip : public CWnd {
public:
    // The new balloon (it deletes itself when it goes), or null while another one is shown.
    static CBalloonTip *ShowTip(int x, int y, const RECT &limit, int avgCharWidth, int lineHeight,
                                const std::u16string &text, const std::u16string &title, int seconds, BOOL above);
    // Whether a balloon is shown now.
    static bool IsShown();

    CBalloonTip(const std::u16string &text, BOOL above);
    void SetTitle(const std::u16string &title) { m_strTitle = title; }
    BOOL Create(const RECT &rect);
    void Show(int seconds);

    const RECT &GetCreateRect() const { return m_rectWindow; }
    const RECT &GetTextArea() const { return m_rectText; }

    int OnCreate(void *lpCreateStruct);
    void OnPaint();
    void OnTimer(UINT_PTR nIDEvent);
    void OnLButtonDown(UINT nFlags, POINT point);
    void OnRButtonDown(UINT nFlags, POINT point);
    LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
    LRESULT OnActivateApp(WPARAM wParam, LPARAM lParam);
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

    static constexpr UINT_PTR kCloseTimer = 500;
    static constexpr WORD kInformationIcon = 650;

private:
    ~CBalloonTip() override = default;
    // Stops the timer and, when it was still running, takes the balloon down.
    void Close();
    BOOL CombineShape(CRgn &shape);

    BOOL m_bAbove;
    RECT m_rectText;
    RECT m_rectWindow;
    std::u16string m_strText;
    std::u16string m_strTitle;
    QFont m_fontText;
    QFont m_fontTitle;
    CRgn m_rgnTail;
    CRgn m_rgnBody;
};
