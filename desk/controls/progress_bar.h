// A progress bar inside one pane of the main frame's status bar, to the right of a short message that
// it writes into that pane.
#pragma once

#include "cvplatformgui/simple_controls.h"
#include "cvplatformgui/wnd.h"

#include <string>

class CStatusBar;

// Where the control goes in a pane: after the message and four blanks, `size` percent of the rest
// wide, a tenth of the pane's height off its top and bottom. Widths in pixels; messageWidth 0 for no
// message.
RECT ProgressBarRect(RECT pane, int messageWidth, int blankWidth, int size);

class CProgressBar : public CProgressCtrl {
public:
    CProgressBar() = default;
    ~CProgressBar() override;

    BOOL Create(LPCWSTR lpszMessage, int nSize, int nMaxValue, BOOL bSmooth, int nPane);
    BOOL SetRange(int nLower, int nUpper, int nStep);
    int SetStep(int nStep);
    int ShowProgress(int nPos);
    void SetSize(int nSize);
    BOOL Resize();
    void Finish();
    // The main window's status bar, or null.
    CStatusBar *GetStatusBar() const;

    DECLARE_MESSAGE_MAP()

protected:
    // Moves the control (with repaint).
    virtual void PlaceControl(const RECT &rect);

private:
    BOOL OnEraseBkgnd(void *pDC);
    BOOL HasWindow() const;
    void MakeVisible();

    int m_nSize = 0;
    int m_nPane = 0;
    std::u16string m_strMessage;
    std::u16string m_strPrevText;
    RECT m_rcPrev{};
};
