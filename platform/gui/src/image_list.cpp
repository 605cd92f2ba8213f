// Image lists and the dragged image.
#include "cvplatformgui/controls.h"

#include <QLabel>
#include <QPointer>

namespace {

// The one image being dragged, shown in a window of its own that lets the mouse through.
struct DragState {
    // Taken from the list when the drag begins, so later changes to the list do not alter the
    // dragged picture.
    QPixmap picture;
    QPoint hotSpot;
    // Clears itself when the widget is destroyed; points are then read as screen coordinates.
    QPointer<QWidget> lock;
    QPointer<QLabel> window;
    bool active = false;
};

// One state for the whole program, shared by every image list, so only one drag can run at a time.
DragState &Drag() {
    static DragState state;
    return state;
}

QPoint ScreenPoint(const QWidget *lock, POINT pt) {
    return lock ? lock->mapToGlobal(QPoint(pt.x, pt.y)) : QPoint(pt.x, pt.y);
}

} // namespace

BOOL CImageList::Create(int cx, int cy) {
    // The size applies to pictures scaled by Replace and to the pixmap made by BeginDrag; Add
    // stores its icon as given.
    m_size = QSize(cx, cy);
    m_icons.clear();
    return TRUE;
}

int CImageList::Add(const QIcon &icon) {
    m_icons.push_back(icon);
    return static_cast<int>(m_icons.size()) - 1;
}

BOOL CImageList::SetImageCount(int nNewCount) {
    if (nNewCount < 0)
        return FALSE;
    // Growing adds empty icons to be filled by Replace; shrinking drops the icons at the end.
    m_icons.resize(static_cast<std::size_t>(nNewCount));
    return TRUE;
}

BOOL CImageList::Replace(int nImage, const QImage &image) {
    if (nImage < 0 || nImage >= GetImageCount() || image.isNull())
        return FALSE;
    // The picture is fitted into the list's size with its proportions kept: 32 by 16 in a 16 by 16
    // list becomes 16 by 8.
    m_icons[static_cast<std::size_t>(nImage)] =
        QIcon(QPixmap::fromImage(image.scaled(m_size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return TRUE;
}

QIcon CImageList::GetIcon(int nImage) const {
    if (nImage < 0 || nImage >= GetImageCount())
        return {};
    return m_icons[static_cast<std::size_t>(nImage)];
}

// Only prepares the drag; the window appears with DragEnter. A second call fails until EndDrag has
// reset the state.
BOOL CImageList::BeginDrag(int nImage, POINT ptHotSpot) {
    DragState &d = Drag();
    if (d.active || nImage < 0 || nImage >= GetImageCount())
        return FALSE;
    d.picture = GetIcon(nImage).pixmap(m_size);
    d.hotSpot = QPoint(ptHotSpot.x, ptHotSpot.y);
    d.active = true;
    return TRUE;
}

BOOL CImageList::DragEnter(CWnd *pWndLock, POINT point) {
    DragState &d = Drag();
    if (!d.active)
        return FALSE;
    d.lock = pWndLock ? pWndLock->GetWidget() : nullptr;
    // The window is made once per drag and reused when the drag enters again after DragLeave.
    if (!d.window) {
        d.window = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
        d.window->setAttribute(Qt::WA_TransparentForMouseEvents);
        d.window->setAttribute(Qt::WA_ShowWithoutActivating);
        d.window->setAttribute(Qt::WA_TranslucentBackground);
    }
    d.window->setPixmap(d.picture);
    d.window->resize(d.picture.size());
    // The hot spot is the point of the picture that stays under the mouse. With the lock widget at
    // screen (200, 300), point (100, 50) and hot spot (8, 8), the window goes to (292, 342).
    d.window->move(ScreenPoint(d.lock, point) - d.hotSpot);
    d.window->show();
    return TRUE;
}

BOOL CImageList::DragMove(POINT pt) {
    DragState &d = Drag();
    if (!d.active || !d.window)
        return FALSE;
    d.window->move(ScreenPoint(d.lock, pt) - d.hotSpot);
    return TRUE;
}

BOOL CImageList::DragShowNolock(BOOL bShow) {
    DragState &d = Drag();
    if (!d.active || !d.window)
        return FALSE;
    d.window->setVisible(bShow != FALSE);
    return TRUE;
}

// Hides the picture but leaves the drag active, so DragEnter can show it again; EndDrag is what
// finishes it.
BOOL CImageList::DragLeave(CWnd *) {
    DragState &d = Drag();
    if (d.window)
        d.window->hide();
    return d.active ? TRUE : FALSE;
}

void CImageList::EndDrag() {
    DragState &d = Drag();
    delete d.window.data();
    // Clears the active flag too, which lets the next BeginDrag succeed.
    d = DragState{};
}

QWidget *CImageList::GetDragWindow() {
    DragState &d = Drag();
    return d.active ? d.window.data() : nullptr;
}
