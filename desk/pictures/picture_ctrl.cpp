// CPictureCtrl: the slot state, loading and clearing, the layout of the turned picture, and its painting
// with the crop shade and the subregion frames.
#include "pictures/picture_ctrl.h"

#include "cvmarkup/xmltext.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/tool_tip_look.h"
#include "document/corvanedoc.h"
#include "metadata/metadata_tree_ctrl.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"

#include <QPainter>
#include <QTransform>
#include <QWidget>

#include <cmath>

namespace {

// Each slot's cursor gets its own child window id by adding the slot number, so slot 2 has 7402.
constexpr UINT kPlayCursorBaseId = 7400;
// Tree images from this index on are yellow or red: such regions are neither drawn nor hit.
constexpr int kFirstHiddenRegionImage = 345;

// A COLORREF keeps red in its lowest byte, so the hexadecimal colours below read blue, green, red:
// 0xAE9100 is red 0, green 145, blue 174, and 0x0000FF is plain red.
QColor FromColorRef(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// A one-pixel frame on the rectangle's edges.
void FrameOn(QPainter &painter, const QRect &r, COLORREF colour) {
    painter.setPen(QPen(FromColorRef(colour), 1));
    painter.setBrush(Qt::NoBrush);
    // With a one-pixel pen drawRect covers one pixel more than the width and height it is given,
    // so both are cut by one: a rectangle 10 wide from x 0 paints columns 0 to 9.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
}

} // namespace

BEGIN_MESSAGE_MAP(CPictureCtrl, CStatic)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_SETCURSOR()
ON_MESSAGE(WM_KEYUP, OnKeyUpMessage)
ON_WM_CHAR()
ON_WM_TIMER()
ON_WM_RBUTTONDOWN()
ON_COMMAND(123, OnToggleActualSize)
ON_COMMAND(173, OnDeleteRegion)
ON_COMMAND(174, OnDeleteRegionKeepTags)
ON_COMMAND(175, OnFindSameTags)
ON_COMMAND_RANGE(32842, 32842, OnStripCommand)
ON_COMMAND_RANGE(32941, 32941, OnStripCommand)
ON_COMMAND_RANGE(188, 188, OnStripCommand)
ON_COMMAND_RANGE(32844, 32844, OnStripCommand)
ON_COMMAND_RANGE(32846, 32846, OnStripCommand)
ON_COMMAND_RANGE(32848, 32848, OnStripCommand)
ON_COMMAND_RANGE(32795, 32795, OnStripCommand)
ON_COMMAND_RANGE(32889, 32889, OnStripCommand)
ON_COMMAND_RANGE(32872, 32872, OnStripCommand)
ON_WM_GETDLGCODE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CPictureCtrl::CPictureCtrl() = default;

// Clear sets each pointer to null after freeing it, so texts already dropped by OnDestroy are not
// freed a second time here.
CPictureCtrl::~CPictureCtrl() {
    for (char *&text : compartments) {
        if (text)
            CvMarkup_xml_free(text);
        text = nullptr;
    }
}

// May be called again: the slot number is always taken over, but tracking, tips and the play
// cursor are set up only once, and only when the control's window exists. The cursor's id keeps
// the number of the call that made it.
void CPictureCtrl::InitSlot(int slot) {
    slotNumber = slot;
    if (!GetSafeHwnd() || playCursor.GetSafeHwnd())
        return;
    // Regions are hit and tipped as the mouse passes, without a button held.
    GetWidget()->setMouseTracking(true);
    EnableToolTips(TRUE);
    // Region tips list a tag path a line; they stay long enough to be read.
    cvgui::SetToolTipLook(this, CThumbsListCtrl::kTipWidth, CThumbsListCtrl::kTipDisplayMs);
    // The cursor paints only its frame, so the music picture shows through without a layered window.
    playCursor.Create(u"", WS_CHILD | SS_CENTERIMAGE, playCursorRect, this,
                      kPlayCursorBaseId + static_cast<UINT>(slot));
    playCursor.ShowWindow(SW_HIDE);
}

// Only the flags, the crop and the held picture change here. displayRect still belongs to the
// previous picture until RecalcLayout runs, and fitToWindow decides which of its two ways it
// takes.
BOOL CPictureCtrl::LoadPicture(const std::u16string &file, BOOL fit, BOOL erase, BOOL fullSize) {
    eraseAll = erase;
    ClearCropRect();
    if (erase && GetSafeHwnd())
        Invalidate(TRUE);
    fitToWindow = fit;
    return picture.LoadPicture(file, fullSize);
}

// Runs wholly under the slot's mutex, so a thread holding that mutex never sees half the state
// cleared. The metadata handle is only dropped, not closed. Without forget, stripIndex, imageId
// and path stay, so the slot still names its file.
void CPictureCtrl::Clear(BOOL forget) {
    CSingleLock lock(&slotMutex, TRUE);
    metadataHandle = nullptr;
    for (char *&text : compartments) {
        if (text)
            CvMarkup_xml_free(text);
        text = nullptr;
    }
    loaded = 0;
    rotated = 0;
    modified = 0;
    picture.m_nearestNeighbour = 0;
    hoverRegion = -1;
    if (forget) {
        stripIndex = -1;
        imageId = -1;
        path.clear();
    }
    // Without a bitmap RecalcLayout leaves displayRect alone and OnPaint stops after the
    // background.
    picture.m_bitmap.reset();
}

void CPictureCtrl::ClearAndHide() {
    Clear(TRUE);
    if (GetSafeHwnd())
        ShowWindow(SW_HIDE);
}

// The tracker is the document's, not the slot's, so this empties the crop for every control that
// shares the document.
void CPictureCtrl::ClearCropRect() {
    if (document)
        document->cropTracker.Reset();
}

void CPictureCtrl::RecalcLayout() {
    if (!picture.m_bitmap)
        return;
    RECT client{};
    if (GetSafeHwnd())
        GetClientRect(&client);
    const int cw = client.right - client.left, ch = client.bottom - client.top;
    const int iw = picture.m_bitmap->GetWidth(), ih = picture.m_bitmap->GetHeight();
    if (iw <= 0 || ih <= 0)
        return;
    int w = 0, h = 0;
    if (fitToWindow) {
        // Fits the picture to the client width first, then to the height if it came out too tall.
        // A 4000 x 2000 picture in 800 x 600 becomes 800 x 400; turned a quarter it would be 1600
        // high, so it is cut to 300 x 600.
        const int turns = picture.m_quarterTurns;
        if (turns < 0 || turns > 3) {
            if (GetSafeHwnd())
                Invalidate(FALSE);
            return;
        }
        // Turned a quarter, the picture's width stands up.
        const bool standing = picture.ShownQuarterTurns() % 2 != 0;
        const int uw = standing ? ih : iw, uh = standing ? iw : ih;
        // Multiplying before dividing matters: these are whole numbers, and dividing first would
        // lose the ratio.
        h = uh * cw / uw;
        w = cw;
        if (h > ch) {
            h = ch;
            w = uw * ch / uh;
        }
    } else {
        float a = picture.m_angle;
        if (a > 180.0f)
            a -= 360.0f;
        const double r = a * 3.141592653589 / 180.0;
        // This way starts from the rectangle already on display, not from the bitmap, so an empty
        // rectangle gives it nothing to work with and the layout stays as it was.
        const int dw = displayRect.right - displayRect.left, dh = displayRect.bottom - displayRect.top;
        if (dw == 0 || dh == 0)
            return;
        w = cw;
        h = dh;
        if (dh > ch) {
            h = ch;
            const int boxW = static_cast<int>(dw * std::cos(r) + dh * std::sin(r) + 0.9999);
            const int boxH = static_cast<int>(dh * std::cos(r) + dw * std::sin(r) + 0.9999);
            w = boxH ? boxW * ch / boxH : 0;
        }
    }
    // Halving each side separately keeps the rectangle centred but makes its size even: a width of
    // 533 gives 266 on either side, 532 in all.
    displayRect = RECT{cw / 2 - w / 2, ch / 2 - h / 2, cw / 2 + w / 2, ch / 2 + h / 2};
    if (GetSafeHwnd())
        Invalidate(FALSE);
}

// Two records of the turn are kept: m_angle, by which OnPaint draws, and m_quarterTurns, which
// RecalcLayout checks. A step other than 90, -90 or 270 changes the angle alone. An angle of
// exactly 360 is not folded here; OnPaint reduces it to 0.
void CPictureCtrl::RotateDisplay(float degrees) {
    modified = 1;
    rotated = 1;
    picture.m_angle += degrees;
    if (picture.m_angle > 360.0f)
        picture.m_angle -= 360.0f;
    if (picture.m_angle < -360.0f)
        picture.m_angle += 360.0f;
    // Adding 3 modulo 4 is one step back without going negative: from 0 it gives 3. The count thus
    // stays within the 0 to 3 that RecalcLayout accepts.
    if (degrees == 90.0f)
        picture.m_quarterTurns = (picture.m_quarterTurns + 1) % 4;
    else if (degrees == -90.0f || degrees == 270.0f)
        picture.m_quarterTurns = (picture.m_quarterTurns + 3) % 4;
    RecalcLayout();
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

void CPictureCtrl::ShowUpright(RotateFlipType upright) {
    picture.m_upright = upright;
    RecalcLayout();
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

CMetadataTreeCtrl *CPictureCtrl::GetSlotTree() const {
    CMetadataTreeView *view = document ? document->m_pMetadataTreeView : nullptr;
    return view ? view->GetTree(CMetadataTreeView::kFirstSlotTree + slotNumber) : nullptr;
}

// On every FALSE return the caller's rectangle is left untouched.
BOOL CPictureCtrl::GetRegionRect(int region, RECT &rect) const {
    const CMetadataTreeCtrl *tree = GetSlotTree();
    const int dh = displayRect.bottom - displayRect.top;
    if (!tree || dh == 0 || region < 0 || region >= tree->m_regionList.count)
        return FALSE;
    const auto index = static_cast<std::size_t>(region);
    // The region list holds pointers in both columns: the key leads to the region's coordinates,
    // the value is its tree item.
    const auto *record = reinterpret_cast<const double *>(tree->m_regionList.keys[index]);
    auto item = reinterpret_cast<HTREEITEM>(tree->m_regionList.values[index]);
    if (!record || !item)
        return FALSE;
    int image = 0, selected = 0;
    if (!tree->GetItemImage(item, image, selected) || image >= kFirstHiddenRegionImage)
        return FALSE;
    // Coordinates are stored as fractions of the display height, horizontal ones too, so both axes
    // use dh. With a display 400 high whose left edge is at 100, a left value of 0.5 lands at 300.
    auto at = [&](int value, int origin) { return static_cast<int>(record[value] * dh) + origin; };
    rect = RECT{at(5, displayRect.left), at(4, displayRect.top), at(7, displayRect.left), at(6, displayRect.top)};
    CRectTracker::NormalizeRect(&rect);
    return TRUE;
}

// Called on every mouse move, so it repaints only when the region under the mouse has changed.
void CPictureCtrl::HitTestRegion(POINT point) {
    const int before = hoverRegion;
    hoverRegion = RegionAt(point);
    if (hoverRegion == before || !GetSafeHwnd())
        return;
    // The tip shown belongs to the region the mouse left.
    cvgui::ShowTipText(QPoint(), u"", -1, nullptr, QRect());
    Invalidate(TRUE);
}

// --- Painting ------------------------------------------------------------------------------------------------

void CPictureCtrl::OnPaint() {
    // Painted from the back forwards: background, turned picture, crop shade, then region frames.
    // Each later layer relies on the earlier ones being finished.
    CPaintDC dc(this);
    QPainter *painter = dc.GetPainter();
    if (!painter)
        return;
    // A widget keeps nothing of its last painting, so the whole background is painted every time.
    RECT client{};
    GetClientRect(&client);
    dc.FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
    eraseAll = 0;
    if (!picture.m_bitmap || displayRect.right == displayRect.left)
        return;
    const QImage &image = picture.m_bitmap->Image();
    const QRectF target(client.left, client.top, client.right - client.left, client.bottom - client.top);
    // The largest rectangle of the picture's shape that fits the target, centred on it.
    QSizeF fitted = QSizeF(image.size()).scaled(target.size(), Qt::KeepAspectRatio);
    // Whole-pixel position and size: a 4000 x 2000 picture in an 800 x 600 client is placed at 0,
    // 100 with 800 x 400.
    QRectF fit(QPointF(static_cast<int>(target.center().x() - fitted.width() / 2),
                       static_cast<int>(target.center().y() - fitted.height() / 2)),
               QSizeF(static_cast<int>(fitted.width()), static_cast<int>(fitted.height())));
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, !picture.m_nearestNeighbour);
    // A positive angle turns the picture clockwise on the screen, as the file is turned when the rotation is
    // committed; a mirrored stored orientation is drawn upright before that.
    double a = picture.m_angle;
    // Brings any angle into -180 to 180: 450 becomes 90, and 270 becomes -90.
    a -= 360.0 * std::trunc(a / 360.0);
    if (a < -180.0)
        a += 360.0;
    if (a > 180.0)
        a -= 360.0;
    QTransform turn;
    turn.rotate(a);
    // QTransform applies the step added last to the picture first, so the order is stored quarter
    // turn, mirror, displayed rotation. The low two bits of m_upright count the quarter turns, and
    // values from RotateNoneFlipX on add the mirror.
    if (picture.m_upright >= RotateNoneFlipX)
        turn.scale(-1.0, 1.0);
    turn.rotate(90.0 * (static_cast<int>(picture.m_upright) & 3));
    if (turn.isIdentity()) {
        painter->drawImage(fit, image);
    } else {
        const QRectF box = turn.mapRect(fit);
        // The turned box is scaled by whichever side meets the target first. An 800 x 400 picture
        // turned a quarter is 400 x 800; in 800 x 600 the height decides, 600 / 800 = 0.75, giving
        // 300 x 600 as in RecalcLayout.
        const double scale = box.width() / box.height() > target.width() / target.height()
                                 ? target.width() / box.width()
                                 : target.height() / box.height();
        // Turned and scaled about the fitted rectangle's centre, which then goes to the target's.
        painter->setWorldTransform(QTransform::fromTranslate(-fit.center().x(), -fit.center().y()) * turn *
                                   QTransform::fromScale(scale, scale) *
                                   QTransform::fromTranslate(target.center().x(), target.center().y()));
        painter->drawImage(fit, image);
    }
    // The crop and the region frames are in client coordinates, so the turn must be undone before
    // they are drawn.
    painter->restore();

    if (!document)
        return;
    const RECT &crop = document->cropTracker.m_rect;
    if (crop.right != crop.left && crop.bottom != crop.top) {
        document->cropTracker.Draw(&dc);
        // A copy is normalised, so the tracker's own rectangle keeps the direction in which it was
        // dragged.
        RECT c = crop;
        CRectTracker::NormalizeRect(&c);
        const QRect d(displayRect.left, displayRect.top, displayRect.right - displayRect.left,
                      displayRect.bottom - displayRect.top);
        QColor shade = FromColorRef(0xAE9100);
        shade.setAlpha(0x60);
        // Four bands around the crop: above and below across the display, beside it between its edges.
        const QRect bands[4] = {QRect(QPoint(d.left(), d.top()), QPoint(d.right(), c.top - 1)),
                                QRect(QPoint(d.left(), c.bottom), QPoint(d.right(), d.bottom())),
                                QRect(QPoint(d.left(), c.top), QPoint(c.left - 1, c.bottom - 1)),
                                QRect(QPoint(c.right, c.top), QPoint(d.right(), c.bottom - 1))};
        // Rectangles built from two points include both corners, hence the -1 above. A crop
        // touching the display's edge gives a band ending before it starts, such as 100 to 99,
        // which is skipped.
        for (const QRect &band : bands) {
            if (band.isValid())
                painter->fillRect(band, shade);
        }
    }
    const auto toQ = [](const RECT &r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); };
    // Outside subregion mode only the region under the mouse is framed.
    if (!document->subregionMode) {
        RECT r{};
        if (hoverRegion >= 0 && GetRegionRect(hoverRegion, r)) {
            FrameOn(*painter, toQ(r), 0xAE9100);
            FrameOn(*painter, toQ(r).adjusted(-1, -1, 1, 1), 0x7FFF00);
        }
        return;
    }
    CPictureView *view = document->m_pPictureView;
    if (view && view->m_preparedFocus)
        return;
    const RECT &live = document->subregionTracker.m_rect;
    if (live.right != live.left && live.bottom != live.top)
        document->subregionTracker.Draw(&dc);
    const CMetadataTreeCtrl *tree = GetSlotTree();
    const int count = tree ? tree->m_regionList.count : 0;
    for (int region = 0; region < count; ++region) {
        // While the selected region is being edited, the tracker drawn above stands for it; its
        // stored rectangle would show the old place.
        const bool edited = region == tree->m_selectedRegion;
        RECT r{};
        if ((edited && document->subregionEditing) || !GetRegionRect(region, r))
            continue;
        FrameOn(*painter, toQ(r), 0xAE9100);
        // Red for the selected region, magenta for the hovered one, white for the rest; selection
        // wins when a region is both.
        const COLORREF outer = edited ? 0x0000FF : region == hoverRegion ? 0xFF00FF : 0xFFFFFF;
        FrameOn(*painter, toQ(r).adjusted(-1, -1, 1, 1), outer);
    }
}

// The old rectangle has to be copied before RecalcLayout replaces it, since the trackers are
// mapped from old to new. They belong to the document, so only the control of the focus slot may
// move them.
void CPictureCtrl::OnSize(UINT, int, int) {
    const RECT old = displayRect;
    RecalcLayout();
    eraseAll = 0;
    CPictureView *view = document ? document->m_pPictureView : nullptr;
    CPictureView::PreviewSlot *focus = view ? view->GetFocusSlot() : nullptr;
    if (!focus || focus->m_pPictureCtrl != this)
        return;
    // The crop rectangle and a region being edited stay on the same part of the picture.
    const int ow = old.right - old.left, oh = old.bottom - old.top;
    const int nw = displayRect.right - displayRect.left, nh = displayRect.bottom - displayRect.top;
    const auto follow = [&](RECT &r) {
        if (r.bottom == r.top || !ow || !oh)
            return;
        // Scales the distance from the old edge and adds the new edge: with the old left at 100
        // and width 400, the new left at 50 and width 800, x 200 moves to 250.
        auto x = [&](int v) { return (v - old.left) * nw / ow + displayRect.left; };
        auto y = [&](int v) { return (v - old.top) * nh / oh + displayRect.top; };
        r = RECT{x(r.left), y(r.top), x(r.right), y(r.bottom)};
    };
    follow(document->cropTracker.m_rect);
    // Other regions need no mapping, as GetRegionRect works them out from the current display
    // rectangle each time.
    if (document->subregionEditing)
        follow(document->subregionTracker.m_rect);
}

void CPictureCtrl::OnMouseMove(UINT nFlags, POINT point) {
    if (document)
        document->m_nPaneUnderMouse = 671;
    if (document && !document->subregionMode) {
        if (tipShown && (point.x != tipPoint.x || point.y != tipPoint.y))
            tipShown = 0;
        tipPoint = point;
        tipShown = 1;
        DragScroll(nFlags, point);
    }
    HitTestRegion(point);
}

// Needs a document. The message makes the cursor change at once instead of at the next mouse move,
// and the early return keeps it from being sent on every move.
void CPictureCtrl::SetCursorMode(int mode) {
    if (document->cursorMode == mode)
        return;
    document->cursorMode = mode;
    if (GetSafeHwnd())
        SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(GetSafeHwnd()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

// Relies on OnMouseMove having checked the document.
void CPictureCtrl::DragScroll(UINT nFlags, POINT point) {
    CPictureView *view = document->m_pPictureView;
    if (!view || !view->m_actualSize)
        return;
    if (!(nFlags & MK_LBUTTON)) {
        SetCursorMode(0x200);
        return;
    }
    // With the capture, moves keep arriving when the drag leaves the control.
    SetCapture();
    SetCursorMode(8);
    RECT client{};
    view->GetClientRect(&client);
    const POINT at = view->GetScrollPosition();
    const SIZE total = view->GetTotalSize();
    // The press point stays under the mouse: the control moves with the scroll, so the point's offset
    // from the press is the distance still to go.
    POINT to{at.x - (point.x - lastDownPoint.x), at.y - (point.y - lastDownPoint.y)};
    // Pressed at 120 and now at 100 with the view scrolled to 300, the target is 320. An axis on
    // which the whole picture fits stays at 0.
    if (to.x < 0 || client.right - client.left >= total.cx)
        to.x = 0;
    if (to.y < 0 || client.bottom - client.top >= total.cy)
        to.y = 0;
    view->ScrollToPosition(to);
}

// Asks for all keys, so that a dialog does not take them for its own navigation before the key
// handlers see them.
UINT CPictureCtrl::OnGetDlgCode() {
    return static_cast<UINT>(Default()) | DLGC_WANTALLKEYS;
}

void CPictureCtrl::OnDestroy() {
    Clear(TRUE);
}
