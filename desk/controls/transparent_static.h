// Static controls that paint only their content, never their background: the parent's painting shows
// through. CStaticRect adds a white one-pixel frame; CStatusStatic is a plain static of the status bar.
#pragma once

#include "cvplatformgui/drawing.h"
#include "cvplatformgui/simple_controls.h"
#include "cvplatformgui/wnd.h"

// The DrawText flags that a static control's style asks for.
UINT TransparentStaticTextFlags(DWORD style);

class CTransparentStatic : public CStatic {
public:
    COLORREF m_clrText = RGB(0, 0, 0);

    DECLARE_MESSAGE_MAP()

protected:
    // Draws the icon, the bitmap over the whole control and the text, without a background.
    void PaintContent(CDC &dc);

private:
    void OnPaint();
};

class CStaticRect : public CTransparentStatic {
public:
    DECLARE_MESSAGE_MAP()

private:
    void OnPaint();
};

class CStatusStatic : public CStatic {};
