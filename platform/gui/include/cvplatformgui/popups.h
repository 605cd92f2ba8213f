// Pop-ups: tool tips, regions (window shapes), pop-up menus, the rubber-band tracker, cursors, and the
// program's icon table.
#pragma once

#include "cvplatformgui/controls.h"
#include "cvplatformgui/wnd.h"

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRegion>

#include <string>
#include <vector>

class QMenu;
class QRubberBand;

// --- Tool tips ------------------------------------------------------------------------------------------

constexpr UINT TTM_ACTIVATE = WM_USER + 1;
constexpr UINT TTM_SETDELAYTIME = WM_USER + 3;
constexpr UINT TTM_RELAYEVENT = WM_USER + 7;
constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
constexpr UINT TTM_GETMAXTIPWIDTH = WM_USER + 25;
constexpr UINT TTM_ADDTOOLW = WM_USER + 50;
constexpr UINT TTM_DELTOOLW = WM_USER + 51;
constexpr UINT TTM_NEWTOOLRECTW = WM_USER + 52;
constexpr UINT TTM_UPDATETIPTEXTW = WM_USER + 57;

constexpr UINT TTF_IDISHWND = 0x0001;
constexpr UINT TTF_SUBCLASS = 0x0010;
constexpr UINT TTF_TRANSPARENT = 0x0100;

constexpr DWORD TTDT_AUTOPOP = 2;
constexpr DWORD TTDT_INITIAL = 3;

struct TOOLINFOW {
    UINT cbSize = sizeof(TOOLINFOW);
    UINT uFlags = 0;
    HWND hwnd = nullptr;
    UINT_PTR uId = 0;
    RECT rect;
    LPWSTR lpszText = nullptr;
    LPARAM lParam = 0;
};

// TTN_NEEDTEXTW: the answer is lpszText (pointing at szText or at text of the owner's) or szText.
struct NMTTDISPINFOW {
    NMHDR hdr;
    LPWSTR lpszText = nullptr;
    WCHAR szText[80] = {};
    UINT uFlags = 0;
    LPARAM lParam = 0;
};
struct NMTTDISPINFOA {
    NMHDR hdr;
    char *lpszText = nullptr;
    char szText[80] = {};
    UINT uFlags = 0;
    LPARAM lParam = 0;
};
typedef NMTTDISPINFOW TOOLTIPTEXTW;
typedef NMTTDISPINFOA TOOLTIPTEXTA;

namespace cvgui {
// A copy of the text made with malloc, as a window's OnToolHitTest puts it into the tool record's
// lpszText; the platform frees it with free once the tip is shown.
LPWSTR TipTextCopy(std::u16string_view text);
// Shows a tip: the text is shown as it stands (never read as markup) and broken into lines no wider
// than maxWidth pixels (no limit when negative), for up to msecDisplayTime milliseconds (negative: as long
// as Qt chooses for its length).
void ShowTipText(const QPoint &globalPos, std::u16string_view text, int maxWidth, QWidget *widget, const QRect &rect,
                 int msecDisplayTime = -1);
// The markup ShowTipText gives Qt for the text.
QString TipMarkup(std::u16string_view text, int maxWidth, const QFont &font);
} // namespace cvgui

// A tool tip window with its tools: rectangles of windows (or whole windows, TTF_IDISHWND) whose tip
// appears when the mouse rests on them. A tool whose text is LPSTR_TEXTCALLBACKW asks the tool's window
// for it each time with TTN_NEEDTEXTW.
class CToolTipCtrl : public CWnd {
public:
    BOOL Create(CWnd *pParentWnd, DWORD dwStyle = 0);
    // nIDTool 0 with an empty rectangle: the whole window.
    BOOL AddTool(CWnd *pWnd, LPCWSTR lpszText = LPSTR_TEXTCALLBACKW, LPCRECT lpRectTool = nullptr,
                 UINT_PTR nIDTool = 0);
    void DelTool(CWnd *pWnd, UINT_PTR nIDTool = 0);
    void UpdateTipText(LPCWSTR lpszText, CWnd *pWnd, UINT_PTR nIDTool = 0);
    void SetToolRect(CWnd *pWnd, UINT_PTR nIDTool, LPCRECT lpRect);
    void Activate(BOOL bActivate);
    int SetMaxTipWidth(int iWidth);
    void SetDelayTime(DWORD dwDuration, int iTime);
    int GetToolCount() const;
    // Tips here follow the mouse by themselves; relaying is accepted and changes nothing.
    void RelayEvent(MSG *) {}
    // The text the tool shows now (asking its window for a callback text).
    std::u16string GetToolText(HWND hwnd, UINT_PTR nIDTool);

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class CvTipWatch;
    struct Tool {
        HWND hwnd = nullptr;
        UINT_PTR id = 0;
        UINT flags = 0;
        RECT rect;
        std::u16string text;
        bool callback = false;
        LPARAM lParam = 0;
    };
    Tool *Find(HWND hwnd, UINT_PTR id);
    bool ShowFor(QWidget *widget, const QPoint &pos, const QPoint &globalPos);

    std::vector<Tool> m_tools;
    bool m_active = true;
    int m_maxWidth = -1;
    int m_autoPop = -1;
    QObject *m_watch = nullptr;
};

// --- Regions --------------------------------------------------------------------------------------------

constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

class CRgn {
public:
    BOOL CreateRectRgn(int x1, int y1, int x2, int y2);
    // Corners rounded by an ellipse of the given width and height.
    BOOL CreateRoundRectRgn(int x1, int y1, int x2, int y2, int x3, int y3);
    BOOL CreatePolygonRgn(const POINT *lpPoints, int nCount, int nMode);
    // This region becomes the combination of the two; returns the kind of the result or ERROR.
    int CombineRgn(const CRgn *pRgn1, const CRgn *pRgn2, int nCombineMode);
    BOOL PtInRegion(int x, int y) const { return m_region.contains(QPoint(x, y)); }
    BOOL IsCreated() const { return m_created; }
    const QRegion &Region() const { return m_region; }
    operator HRGN() { return this; }

private:
    QRegion m_region;
    bool m_created = false;
};

// --- Pop-up menus ---------------------------------------------------------------------------------------

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;

constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;

// A pop-up menu over QMenu. The chosen command goes to the owner window as WM_COMMAND, or with
// TPM_RETURNCMD is returned instead.
class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu &) = delete;
    CMenu &operator=(const CMenu &) = delete;

    BOOL CreatePopupMenu();
    BOOL DestroyMenu();
    // MF_POPUP: nIDNewItem is the address of the sub-menu (a CMenu), which stays owned by the caller.
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCWSTR lpszNewItem = nullptr);
    UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck);
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
    int GetMenuItemCount() const;
    // Shows the menu at a screen point and waits for the choice.
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd *pWnd, LPCRECT lpRect = nullptr);
    QMenu *GetQMenu() const;

private:
    QAction *FindCommand(UINT nID) const;
    QPointer<QMenu> m_menu;
};

// --- Rubber-band tracker --------------------------------------------------------------------------------

// Moves a rectangle with the mouse inside a window while the left button is held, shown as a rubber
// band. The derived class may adjust each new rectangle (AdjustRect) and hear of it (OnChangedRect).
class CDC;

class CRectTracker {
public:
    enum StyleFlags {
        solidLine = 1,
        dottedLine = 2,
        hatchedBorder = 4,
        resizeInside = 8,
        resizeOutside = 16,
        hatchInside = 32,
    };
    // Hit-test answers: the handles 0 to 7 (corners top left, top right, bottom right, bottom left, then
    // the edges top, right, bottom, left), 8 inside the rectangle.
    enum TrackerHit {
        hitNothing = -1,
        hitTopLeft = 0,
        hitTopRight = 1,
        hitBottomRight = 2,
        hitBottomLeft = 3,
        hitTop = 4,
        hitRight = 5,
        hitBottom = 6,
        hitLeft = 7,
        hitMiddle = 8
    };
    CRectTracker() = default;
    CRectTracker(LPCRECT lpSrcRect, UINT nStyle);
    virtual ~CRectTracker();

    // Follows the mouse from point (client coordinates of pWnd) until the left button is released: a
    // press on a handle resizes by it, one inside the rectangle moves it, anything else tracks nothing.
    // TRUE when the rectangle changed. Escape cancels with the rectangle put back.
    BOOL Track(CWnd *pWnd, POINT point, BOOL bAllowInvert = FALSE, CWnd *pWndClipTo = nullptr);
    // Draws a new rectangle from point to the mouse (its bottom-right handle). With bAllowInvert the
    // corner may pass the start, leaving the rectangle unnormalised. FALSE when cancelled.
    BOOL TrackRubberBand(CWnd *pWnd, POINT point, BOOL bAllowInvert = TRUE);
    // The handle or the inside under the point (client coordinates), hitNothing elsewhere.
    int HitTest(POINT point) const;
    // The frame (solid or dotted) and, with a resize style, the eight handles inside or outside it.
    void Draw(CDC *pDC) const;
    // Shows the resizing or moving cursor when the mouse is over the rectangle of pWnd; FALSE elsewhere.
    BOOL SetCursor(CWnd *pWnd, UINT nHitTest) const;
    // The rectangle with left not above right and top not above bottom.
    void GetTrueRect(LPRECT lpTrueRect) const;
    static void NormalizeRect(LPRECT lpRect);
    // The base keeps no minimum size.
    virtual void AdjustRect(int nHandle, LPRECT lpRect);
    virtual void OnChangedRect(const RECT &rectOld);
    virtual int GetHandleSize() const { return m_nHandleSize; }
    QRubberBand *GetRubberBand() const;

    RECT m_rect;
    UINT m_nStyle = 0;
    int m_nHandleSize = 4;

private:
    // The mouse loop of Track and TrackRubberBand: nHandle moves the edges it names, 8 the whole rectangle.
    // -1 cancelled, 0 unchanged, 1 changed.
    int TrackHandle(CWnd *pWnd, POINT point, int nHandle, BOOL bAllowInvert);
    QPointer<QRubberBand> m_band;
};

// --- Cursors --------------------------------------------------------------------------------------------

struct CvCursor_;
typedef CvCursor_ *HCURSOR;
typedef void *HINSTANCE;

// The platform's cursor names.
inline LPCWSTR const IDC_ARROW = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(32512));
inline LPCWSTR const IDC_IBEAM = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(32513));
inline LPCWSTR const IDC_WAIT = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(32514));
inline LPCWSTR const IDC_CROSS = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(32515));
inline LPCWSTR const IDC_SIZEALL = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(32646));
inline LPCWSTR const IDC_NO = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(32648));
inline LPCWSTR const IDC_HAND = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(32649));

// A name above, or the id (MAKEINTRESOURCEW) of a cursor the program registered; null for any other.
HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
// Shows the cursor over the window whose WM_SETCURSOR is being handled, else the window holding the mouse
// or the one under it; returns the previous cursor set this way.
HCURSOR SetCursor(HCURSOR hCursor);
// The cursor the latest SetCursor showed; null before any.
HCURSOR GetCursor();
// Qt::BitmapCursor for a registered picture.
Qt::CursorShape CursorShapeOf(HCURSOR hCursor);

namespace cvgui {
// Registers the program's cursor of the id: the picture with its hot spot. A second registration of an
// id replaces the picture of the same handle. FALSE for a null picture or an id of the platform's names.
BOOL RegisterCursor(UINT nID, const QPixmap &picture, QPoint hotSpot);
// The picture of a registered cursor; a null picture for the platform's own.
QPixmap CursorPicture(HCURSOR hCursor);
} // namespace cvgui

// --- The icon table -------------------------------------------------------------------------------------

namespace cvgui {
constexpr int kIconTableSize = 575;
// Fills the list with the program's 575 small icons: each a distinct picture (its own colour and
// pattern), so that every index can be told apart on screen and in tests.
BOOL LoadIconTable(CImageList &images, int size = 16);
} // namespace cvgui
