// The start-up picture: a frameless window showing a bitmap with up to four lines of text over it. It
// may fade in and out, centre itself, take the shape of its bitmap, hide itself after a while or on a
// key or click, and change a text line at any time while it is shown.
#pragma once

#include "cvplatformgui/drawing.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/wnd.h"

#include <QFont>
#include <QImage>

#include <array>
#include <functional>
#include <memory>
#include <string>

// Style bits.
constexpr DWORD CSS_FADEIN = 0x01;
constexpr DWORD CSS_FADEOUT = 0x02;
constexpr DWORD CSS_SHADOW = 0x04;
constexpr DWORD CSS_CENTERSCREEN = 0x08;
constexpr DWORD CSS_CENTERAPP = 0x10;
constexpr DWORD CSS_HIDEONCLICK = 0x20;

// Font flags of SetTextFont.
constexpr DWORD CSS_TEXT_BOLD = 0x1;
constexpr DWORD CSS_TEXT_ITALIC = 0x2;
constexpr DWORD CSS_TEXT_UNDERLINE = 0x4;

// The region of a bitmap's pixels that differ from the transparent colour: one-row rectangles of each
// run of such pixels, joined.
void RegionFromBitmap(const QImage &bitmap, COLORREF transparent, CRgn &region);

class CSplashScreenEx : public CWnd {
public:
    CSplashScreenEx();
    ~CSplashScreenEx() override;

    BOOL Create(CWnd *pWndParent, LPCWSTR szText = nullptr, DWORD dwTimeout = 2000, DWORD dwStyle = 0);
    // red 0xFFFF: no transparent colour.
    BOOL SetBitmap(UINT nBitmapID, short red = -1, short green = -1, short blue = -1);
    void SetTextFont(LPCWSTR szFont, int nSize, int nStyle, int nLine);
    void SetTextRect(const RECT &rcText, int nLine);
    void SetTextColor(COLORREF crTextColor, int nLine);
    void SetTextFormat(UINT uTextFormat, int nLine);
    // Dropped unless the window is shown.
    void SetTextLine(LPCWSTR szText, int nLine);
    void Show();
    void Hide();

    std::u16string GetTextLine(int nLine) const;
    // Sees every SetTextLine call (line, text) as it is made; tests record the start-up progress.
    using TextHook = std::function<void(int line, const std::u16string &text)>;
    static void SetTextHook(TextHook hook);

    BOOL PreTranslateMessage(MSG *pMsg) override;
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

private:
    void OnPaint();
    BOOL OnEraseBkgnd(void *pDC);
    void OnTimer(UINT_PTR nIDEvent);
    LRESULT OnPrintClient(WPARAM wParam, LPARAM lParam);
    // Mouse presses do not pass the pre-translation of the platform: they are checked here.
    void OnLButtonDown(UINT nFlags, POINT point);
    void OnRButtonDown(UINT nFlags, POINT point);
    void DrawWindow(CDC &dc);
    static bool ValidLine(int nLine) { return nLine >= 0 && nLine < 4; }

    // Fading needs a window system that can make a window translucent.
    bool m_bCanFade = false;
    CWnd *m_pWndParent = nullptr;
    QImage m_bitmap;
    std::array<QFont, 4> m_fonts;
    std::unique_ptr<CRgn> m_region;
    DWORD m_dwStyle = 0;
    DWORD m_dwTimeout = 2000;
    std::array<std::u16string, 4> m_strText;
    std::array<RECT, 4> m_rcText{};
    std::array<UINT, 4> m_uTextFormat{};
    std::array<COLORREF, 4> m_crTextColor{};
    int m_nBitmapWidth = 0;
    int m_nBitmapHeight = 0;
    int m_nxPos = 0;
    int m_nyPos = 0;
};
