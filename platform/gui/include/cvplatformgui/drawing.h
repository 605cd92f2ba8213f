// Drawing (device contexts over QPainter) and pictures (decode, scale, rotate, encode over QImage).
// Paint only inside a paint event: CPaintDC is made in an OnPaint handler. Pictures use QImage only,
// so they may be used on worker threads.
#pragma once

#include "cvplatformgui/wnd.h"

#include <QColor>
#include <QFont>
#include <QImage>

#include <cstdint>
#include <memory>

#include <string>
#include <string_view>
#include <vector>

class QPainter;

typedef DWORD COLORREF;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}

namespace cvgui {
// Between colour words and Qt's colours.
inline QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
inline COLORREF ToColorRef(const QColor &c) {
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
}
} // namespace cvgui

constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;
constexpr UINT DT_PATH_ELLIPSIS = 0x4000;
constexpr UINT DT_END_ELLIPSIS = 0x8000;
constexpr UINT DT_WORD_ELLIPSIS = 0x40000;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr ULONG GRADIENT_FILL_RECT_H = 0;
constexpr ULONG GRADIENT_FILL_RECT_V = 1;

struct TEXTMETRICW {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmOverhang = 0; // always 0: Qt's fonts do not overhang
};

class CDC;
// A device context handle is the context object itself.
typedef CDC *HDC;

// The system colours, from the application's palette.
constexpr int COLOR_3DSHADOW = 16;
constexpr int COLOR_3DHILIGHT = 20;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_INFOTEXT = 23;
// Window, selection and grey-text colours of the grouped item list; the gradient button's and the scroll
// window's shadows and hot colour.
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_HOTLIGHT = 26;
// The second colour of an active title bar's gradient: the tag buttons' drop marks.
constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
COLORREF GetSysColor(int nIndex);

// Sizes of the window parts, from the application's style: caption and menu heights, the scroll bar's
// width; the primary screen's size. Unknown indexes give 0.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CYMENU = 15;
constexpr int SM_CYMENUSIZE = 55;
int GetSystemMetrics(int nIndex);
// a * b / c rounded half away from zero, computed without overflow; -1 when c is 0.
int MulDiv(int nNumber, int nNumerator, int nDenominator);

// A solid brush. Its handle stays the same object until the brush is deleted or made again.
struct CvBrush_ {
    COLORREF color;
};
typedef CvBrush_ *HBRUSH;
class CBrush {
public:
    CBrush() = default;
    CBrush(const CBrush &) = delete;
    CBrush &operator=(const CBrush &) = delete;
    // FALSE while the brush already holds one: delete it first.
    BOOL CreateSolidBrush(COLORREF crColor);
    BOOL DeleteObject();
    HBRUSH GetSafeHandle() const { return m_brush.get(); }
    operator HBRUSH() const { return m_brush.get(); }

private:
    std::unique_ptr<CvBrush_> m_brush;
};

// Icons: an icon handle owns its picture until DestroyIcon.
struct CvIcon_;
typedef CvIcon_ *HICON;
// What an icon is made of: here only the size of its colour picture (0 by 0 when it has none).
struct ICONINFO {
    BOOL fIcon = TRUE;
    SIZE colorSize;
};
BOOL DestroyIcon(HICON hIcon);
BOOL GetIconInfo(HICON hIcon, ICONINFO *piconinfo);

constexpr UINT IMAGE_ICON = 1;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;
inline LPCWSTR MAKEINTRESOURCEW(WORD id) {
    return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id));
}
// Loads a copy of the icon resource registered under the number (see cvgui::RegisterIconResource), at
// the requested size (0 by 0: its own); null when there is no such resource.
HICON LoadImageW(void *hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);

namespace cvgui {
// An icon of its own over a copy of the picture; null for an empty picture.
HICON CreateIconFromImage(const QImage &image);
QImage IconImage(HICON hIcon);
// The program's icon resources: the pictures that LoadImageW finds by number.
void RegisterIconResource(WORD id, const QImage &image);
} // namespace cvgui

constexpr UINT DFC_BUTTON = 4;
constexpr UINT DFCS_BUTTONPUSH = 0x0010;
constexpr UINT DFCS_INACTIVE = 0x0100;
constexpr UINT DFCS_PUSHED = 0x0200;
// Check marks, radio marks and latched push frames; the sunken edges of DrawEdge.
constexpr UINT DFCS_BUTTONCHECK = 0x0000;
constexpr UINT DFCS_BUTTONRADIO = 0x0004;
constexpr UINT DFCS_CHECKED = 0x0400;
constexpr UINT BDR_RAISEDOUTER = 0x0001;
constexpr UINT BDR_SUNKENOUTER = 0x0002;
constexpr UINT BF_LEFT = 0x0001;
constexpr UINT BF_TOP = 0x0002;
constexpr UINT BF_RIGHT = 0x0004;
constexpr UINT BF_BOTTOM = 0x0008;
constexpr UINT BF_RECT = 0x000F;

constexpr UINT DST_ICON = 0x0003;
constexpr UINT DSS_DISABLED = 0x0020;

class CDC {
public:
    // A context that draws with the painter; null painter: a context that only measures (with the font).
    explicit CDC(QPainter *painter = nullptr, QFont font = QFont());
    virtual ~CDC() = default;
    CDC(const CDC &) = delete;
    CDC &operator=(const CDC &) = delete;

    static CDC *FromHandle(HDC hDC) { return hDC; }
    HDC GetSafeHdc() { return this; }

    void FillSolidRect(const RECT &rc, COLORREF color);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
    // Draws (or with DT_CALCRECT measures, setting the rectangle's right and bottom) the text; returns
    // the height of the text. nCount -1: up to the terminating zero.
    int DrawText(LPCWSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat);
    SIZE GetTextExtent(std::u16string_view text) const;
    BOOL GetTextExtentPoint32W(LPCWSTR lpString, int c, SIZE *psizl) const;
    BOOL GetTextMetrics(TEXTMETRICW *lpMetrics) const;
    COLORREF SetTextColor(COLORREF color);
    COLORREF SetBkColor(COLORREF color);
    int SetBkMode(int nBkMode);
    void SelectFont(const QFont &font);
    const QFont &GetFont() const { return m_font; }
    // A one-pixel frame just inside the rectangle.
    void FrameRect(const RECT &rc, COLORREF color);
    // The dotted black focus frame just inside the rectangle.
    void DrawFocusRect(const RECT &rc);
    // The classic raised push-button frame (DFC_BUTTON, DFCS_BUTTONPUSH), sunk with DFCS_PUSHED; the
    // face inside is filled with the button colour. DFCS_CHECKED sinks it with a light face (a latched
    // button); without DFCS_BUTTONPUSH the state draws a check box (DFCS_BUTTONCHECK) or a radio mark
    // (DFCS_BUTTONRADIO), ticked with DFCS_CHECKED. DFCS_INACTIVE greys the marks.
    BOOL DrawFrameControl(const RECT &rc, UINT nType, UINT nState);
    // A one-pixel outer edge on the sides that nFlags names (BF_*): raised (BDR_RAISEDOUTER, light top
    // and left) or sunken (BDR_SUNKENOUTER, shadow top and left).
    BOOL DrawEdge(const RECT &rc, UINT nEdge, UINT nFlags);
    // Draws an icon (DST_ICON) at the point, greyed with DSS_DISABLED; size is the room it may take.
    BOOL DrawState(POINT pt, SIZE size, HICON hIcon, UINT nFlags);
    // Two-colour fill of a rectangle, left to right (GRADIENT_FILL_RECT_H) or top to bottom.
    BOOL GradientFill(const RECT &rc, COLORREF from, COLORREF to, ULONG ulMode);
    // Copies (and scales) a part of the picture into the rectangle; smooth selects bilinear scaling.
    BOOL StretchBlt(const RECT &dst, const QImage &src, const RECT &srcRect, bool smooth = true);
    // As StretchBlt with the picture's own alpha and a constant opacity (0-255).
    BOOL AlphaBlend(const RECT &dst, const QImage &src, const RECT &srcRect, BYTE sourceConstantAlpha);
    QPainter *GetPainter() const { return m_painter; }

protected:
    void AttachPainter(QPainter *painter);

private:
    QPainter *m_painter;
    QFont m_font;
    COLORREF m_textColor = RGB(0, 0, 0);
    COLORREF m_bkColor = RGB(255, 255, 255);
    int m_bkMode = OPAQUE;
};

// The context of a window's paint handler.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd *pWnd);
    ~CPaintDC() override;

private:
    std::unique_ptr<QPainter> m_ownPainter;
};

// Outside painting a window's context only measures text in the window's font.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd *pWnd);
};

// GDI+-style rotations and flips.
enum RotateFlipType {
    RotateNoneFlipNone = 0,
    Rotate90FlipNone = 1,
    Rotate180FlipNone = 2,
    Rotate270FlipNone = 3,
    RotateNoneFlipX = 4,
    Rotate90FlipX = 5,
    Rotate180FlipX = 6,
    Rotate270FlipX = 7,
};

enum InterpolationMode {
    InterpolationModeNearestNeighbor,
    InterpolationModeBilinear,
    InterpolationModeHighQualityBicubic,
};

namespace cvgui {

// What turns a picture stored with an EXIF orientation (1-8) upright; other values leave it as it is. The
// one table of the eight: every place that shows or turns a picture by its orientation asks it.
RotateFlipType RotateFlipForOrientation(std::int64_t orientation);
// The clockwise angle by which rotating a file turns a picture of that orientation upright: 180 for 3, 90
// for 6, 270 for 8; 0 for the rest, the mirrored ones (2, 4, 5, 7) included, which no turn alone mends
// and which are drawn with the table above.
int RotationAngleForOrientation(std::int64_t orientation);

// The largest picture decoded, in pixels: a picture above it would take a gigabyte or more once decoded,
// so Load and LoadScaled refuse it before reading its pixels (a file's header may claim any size).
constexpr std::int64_t kMaxDecodePixels = 250'000'000;

// A decoded picture. The stored orientation is not applied on load: the callers decide from the tags.
class Picture {
public:
    Picture() = default;
    explicit Picture(QImage image) : m_image(std::move(image)) {}
    // FALSE for a file that is missing, is no regular file, does not decode or is larger than
    // kMaxDecodePixels; the picture is then empty. Only the first frame of an animation is decoded.
    BOOL Load(const std::u16string &path);
    // Decodes at about width x height: a JPEG is decoded at the DCT-reduced scale nearest above it, then
    // scaled to that size. *sourceSize, when given, receives the size the file's picture has (0 x 0 when
    // it cannot be read). FALSE as for Load.
    BOOL LoadScaled(const std::u16string &path, int width, int height, SIZE *sourceSize = nullptr);
    // From encoded bytes in memory; FALSE when they do not decode.
    BOOL LoadFromMemory(const void *data, std::size_t size);
    BOOL IsValid() const { return !m_image.isNull(); }
    int GetWidth() const { return m_image.width(); }
    int GetHeight() const { return m_image.height(); }

    Picture Scaled(int width, int height, InterpolationMode mode) const;
    void RotateFlip(RotateFlipType type);
    // quality 0-100.
    BOOL SaveJpeg(const std::u16string &path, int quality) const;
    // Encodes into memory; FALSE (and `out` empty) when the picture is empty or the encoder fails.
    BOOL EncodeJpeg(int quality, std::vector<unsigned char> &out) const;
    BOOL SavePng(const std::u16string &path) const;
    // In a format the image writer names ("tiff", "bmp", ...); quality 0-100, or -1 for the writer's own.
    BOOL SaveAs(const std::u16string &path, const char *format, int quality) const;
    const QImage &Image() const { return m_image; }

private:
    QImage m_image;
};

// Bounds of the work ReadFrameDelays does for one file.
struct FrameLimits {
    int frames = 1000;
    std::int64_t pixels = 100'000'000; // decoded pixels over all frames
};
// The delays of an animation's frames in milliseconds, for playing it: empty for a still picture and for a
// file that cannot be read. Each frame is decoded to learn its delay, so a small file of many frames on a
// large canvas would ask for unbounded work: the frames past the limits are left out.
std::vector<int> ReadFrameDelays(const std::u16string &path, const FrameLimits &limits = {});
// The size of the file's picture from its header, without decoding it; invalid when it cannot be read
// (missing, no regular file, no picture).
QSize ReadPictureSize(const std::u16string &path);

} // namespace cvgui
