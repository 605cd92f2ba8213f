/*
 * Paints static controls as icon, bitmap and text straight over what is already there. Both paint
 * handlers open a CPaintDC and pass it to the shared PaintContent, which draws in that order and
 * turns the style bits into DrawText flags. CStaticRect draws its frame afterwards, so that the
 * bitmap cannot cover it.
 */
#include "controls/transparent_static.h"

#include <QIcon>
#include <QPainter>

UINT TransparentStaticTextFlags(DWORD style) {
    UINT flags = 0;
    if (style & SS_RIGHT)
        flags |= DT_RIGHT;
    if (style & SS_CENTER)
        flags |= DT_CENTER;
    if (style & SS_CENTERIMAGE)
        flags |= DT_VCENTER | DT_SINGLELINE;
    if (style & SS_NOPREFIX)
        flags |= DT_NOPREFIX;
    if (style & (SS_ENDELLIPSIS | SS_PATHELLIPSIS))
        flags |= DT_WORD_ELLIPSIS;
    if (style & SS_ENDELLIPSIS)
        flags |= DT_END_ELLIPSIS;
    if (style & SS_PATHELLIPSIS)
        flags |= DT_PATH_ELLIPSIS;
    // Wrapping is the default: style 0 yields DT_WORDBREAK alone, while the one-line and ellipsis
    // styles leave it out.
    if (!(style & (SS_LEFTNOWORDWRAP | SS_CENTERIMAGE | SS_ENDELLIPSIS | SS_PATHELLIPSIS)))
        flags |= DT_WORDBREAK;
    return flags;
}

BEGIN_MESSAGE_MAP(CTransparentStatic, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

void CTransparentStatic::PaintContent(CDC &dc) {
    RECT client;
    GetClientRect(&client);
    const std::u16string text = GetWindowText();
    if (const QIcon *icon = GetIcon(); icon && dc.GetPainter()) {
        const QSize size = icon->actualSize(QSize(32, 32));
        dc.GetPainter()->drawPixmap(0, 0, icon->pixmap(size));
    }
    if (const QImage *bitmap = GetBitmap()) {
        if (bitmap->isNull())
            return;
        dc.StretchBlt(client, *bitmap, RECT{0, 0, bitmap->width(), bitmap->height()}, true);
    }
    dc.SetTextColor(m_clrText);
    dc.SelectFont(GetWidget()->font());
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText(text.c_str(), -1, &client, TransparentStaticTextFlags(GetStyle()));
}

void CTransparentStatic::OnPaint() {
    CPaintDC dc(this);
    PaintContent(dc);
}

BEGIN_MESSAGE_MAP(CStaticRect, CTransparentStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

void CStaticRect::OnPaint() {
    CPaintDC dc(this);
    PaintContent(dc);
    RECT client;
    GetClientRect(&client);
    if (QPainter *painter = dc.GetPainter()) {
        painter->setPen(QPen(Qt::white, 1));
        painter->setBrush(Qt::NoBrush);
        // A one-pixel outline covers one pixel more than the rectangle's size, so a client 100
        // wide takes a width of 99 and is framed from 0 to 99.
        painter->drawRect(
            QRect(client.left, client.top, client.right - client.left - 1, client.bottom - client.top - 1));
    }
}
