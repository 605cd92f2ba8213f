// The thumbstrip's grid: equal cells laid out in rows, pages of the grid rendered off screen into a cache
// of four, the cells drawn from the thumbnail vault with their state tile, caption and compartment badges,
// and the answers the strip gives to the list's geometry queries. All of it runs on the GUI thread.
#include "pictures/thumbs_list_ctrl.h"

#include "document/corvanedoc.h"
#include "document/work_modes.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_thread.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl_internal.h"
#include "res/resources.h"

#include "cvplatformgui/popups.h"

#include "cvstore/episodes.h"
#include "cvstore/images.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Decoration resources: kind pictures, tiles (normal, selected, hot; locked ones striped).
constexpr UINT kMusicPicture = 364, kLoadingPicture = 446, kVideoPicture = 717, kSchematicPicture = 994;
constexpr UINT kTileNormal = 731, kTileSelected = 732, kTileHot = 733;
// The locked ids do not run in the order of the plain ones (normal is 746, selected 745), so a
// locked tile cannot be found by adding an offset to a plain one.
constexpr UINT kTileLockedNormal = 746, kTileLockedSelected = 745, kTileLockedHot = 747;
// Badges by compartment bit: large, medium and small sets.
struct BadgeIds {
    std::uint32_t bit;
    UINT large, medium, small;
};
// RenderPage walks this table in order, so it also fixes the order in which badges stack from top
// to bottom. DrawBadge looks up the same rows again by bit.
constexpr BadgeIds kBadges[] = {{0x01, 388, 777, 776}, {0x02, 340, 757, 756}, {0x04, 358, 761, 760},
                                {0x08, 367, 765, 764}, {0x10, 770, 769, 768}, {0x20, 781, 783, 782},
                                {0x40, 780, 767, 766}, {0x80, 363, 763, 762}};
const QColor kFrameColour(0x44, 0x3F, 0x3E);
constexpr int kInTransitAlpha = 0x60;

// What a size class of the cells reserves for badges and captions.
struct SizeClass {
    // The two reserves are taken off the cell's right and bottom before a picture is centred. The
    // insets shrink the picture further, by height for portrait and by width for landscape. The
    // badge fields place the column of badges from the cell's right edge and the picture's top.
    int rightReserve, bottomReserve, badgeStep, portraitInset, landscapeInset, badgeRight, badgeTop;
};
// The limits of 80 and 150 are the ones DrawBadge uses to pick its image set, so badgeStep fits
// the badge's height only while both keep the same limits. A width of exactly 80 belongs to the
// middle class.
SizeClass ClassOf(int cellWidth) {
    if (cellWidth < 80)
        return {12, 4, 8, 8, 8, 13, 2};
    if (cellWidth < 150)
        return {17, 13, 10, 14, 10, 18, 3};
    return {20, 14, 14, 24, 18, 24, 4};
}

// A RECT excludes its right and bottom edges, while a QRect built from two points includes both.
// Taking one off keeps the size: left 5 and right 105 give a width of 100.
QRect ToQRect(const RECT &r) {
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// The schematic and search types are matched by their upper 16 bits, so their low word may hold
// anything. Music, video and the recorded search type must match in full.
bool IsKindPicture(std::int32_t type) {
    return type == kThumbTypeMusic || type == kThumbTypeVideo || (type & 0xFFFF0000) == kThumbTypeSchematic ||
           (type & 0xFFFF0000) == kThumbTypeSearchInfo || type == kThumbTypeSearchInfoRecorded;
}

// Call this only for types that IsKindPicture accepts: whatever is neither music nor video gets
// the schematic picture, which the search types share.
UINT KindPictureOf(std::int32_t type) {
    if (type == kThumbTypeMusic)
        return kMusicPicture;
    if (type == kThumbTypeVideo)
        return kVideoPicture;
    return kSchematicPicture;
}

POINT PointOf(const QPointF &p) {
    return POINT{static_cast<LONG>(p.x()), static_cast<LONG>(p.y())};
}

// The mouse message's key and button flags of an event.
UINT FlagsOf(const QMouseEvent *e) {
    // On a release Qt leaves the released button out of buttons(), so OnLButtonUp gets its flags
    // without MK_LBUTTON.
    UINT flags = 0;
    if (e->buttons() & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (e->buttons() & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (e->modifiers() & Qt::ControlModifier)
        flags |= MK_CONTROL;
    if (e->modifiers() & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    return flags;
}

// The grid of thumbnail mode: it lies over the report table and hands paints, clicks, the wheel, the bar
// and tip requests to the strip.
class CvThumbGrid : public QAbstractScrollArea {
public:
    CvThumbGrid(CThumbsListCtrl *strip, QWidget *parent) : QAbstractScrollArea(parent), strip_(strip) {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::StrongFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Without tracking, Qt reports moves only while a button is held, and the strip would get
        // no moves from plain hovering.
        viewport()->setMouseTracking(true);
        // Qt no longer clears the viewport before a paint, so the page images must cover it
        // themselves. RenderPage fills each page with the frame colour for that.
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            if (!syncing_)
                strip_->OnVScroll(SB_THUMBTRACK, value);
        });
    }
    // Sets the bar without calling back.
    void SetBar(int maximum, int page, int value) {
        // The flag goes up before the range is set, because a smaller range can clamp the old
        // value and emit valueChanged, just as setValue can. Either would otherwise come back
        // through OnVScroll in the middle of a layout.
        syncing_ = true;
        verticalScrollBar()->setRange(0, std::max(0, maximum));
        verticalScrollBar()->setPageStep(page);
        // One step of the bar is one row: the cell and the gap of 2 below it.
        verticalScrollBar()->setSingleStep(strip_->m_cellHeight + 2);
        verticalScrollBar()->setValue(value);
        syncing_ = false;
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(viewport());
        strip_->OnPaint(painter);
    }
    void mousePressEvent(QMouseEvent *e) override {
        setFocus(Qt::MouseFocusReason);
        if (e->button() == Qt::LeftButton)
            strip_->OnLButtonDown(FlagsOf(e), PointOf(e->position()));
        else if (e->button() == Qt::RightButton)
            strip_->OnRButtonDown(FlagsOf(e), PointOf(e->position()));
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        if (e->button() == Qt::LeftButton)
            strip_->OnLButtonUp(FlagsOf(e), PointOf(e->position()));
    }
    void mouseMoveEvent(QMouseEvent *e) override { strip_->OnMouseMove(FlagsOf(e), PointOf(e->position())); }
    // Keys go on to the strip's window, which moves the selection as the list did; the scroll area would
    // only scroll.
    void keyPressEvent(QKeyEvent *e) override { e->ignore(); }
    // The base handler is not called, so the wheel reaches the bar only through the strip.
    // Accepting the event keeps it from going on to the parent widget.
    void wheelEvent(QWheelEvent *e) override {
        const POINT at = PointOf(e->position());
        strip_->OnMouseWheel(0, static_cast<short>(e->angleDelta().y()), at);
        e->accept();
    }
    bool viewportEvent(QEvent *e) override {
        // Tip requests end here whether or not tips are on. When the strip finds no item, the text
        // is cleared, so that nothing written before the miss is shown.
        if (e->type() == QEvent::ToolTip) {
            if (!strip_->AreToolTipsEnabled())
                return true;
            auto *help = static_cast<QHelpEvent *>(e);
            QRect cell;
            std::u16string text;
            if (strip_->OnToolHitTest(POINT{help->pos().x(), help->pos().y()}, &cell, &text) < 0)
                text.clear();
            cvgui::ShowTipText(help->globalPos(), text, CThumbsListCtrl::kTipWidth, viewport(), cell,
                               CThumbsListCtrl::kTipDisplayMs);
            return true;
        }
        return QAbstractScrollArea::viewportEvent(e);
    }
    void resizeEvent(QResizeEvent *e) override {
        QAbstractScrollArea::resizeEvent(e);
        // The size passed on is the viewport's, which leaves out a visible scroll bar.
        strip_->OnSize(0, e->size().width(), e->size().height());
    }

private:
    CThumbsListCtrl *strip_;
    bool syncing_ = false;
};

// Keeps the grid over the whole table.
class CvGridCover : public QObject {
public:
    CvGridCover(QWidget *grid, QObject *parent) : QObject(parent), grid_(grid) {}

protected:
    // Returning false lets the watched widget handle its own resize as well. The guarded pointer
    // becomes null if the grid is deleted first.
    bool eventFilter(QObject *watched, QEvent *e) override {
        if (e->type() == QEvent::Resize && grid_)
            grid_->setGeometry(static_cast<QWidget *>(watched)->rect());
        return false;
    }

private:
    QPointer<QWidget> grid_;
};

// In detail mode the strip's own mouse handlers take the report table's clicks, as the grid's: the
// strip decides the selection and the focus file, and the table only shows them.
class CvReportClicks : public QObject {
public:
    CvReportClicks(CThumbsListCtrl *strip, QTableView *table) : QObject(table), strip_(strip), table_(table) {}

protected:
    bool eventFilter(QObject *, QEvent *e) override {
        if (strip_->m_ownerDraw)
            return false;
        // Presses, double clicks and releases are consumed, so the table cannot change the
        // selection on its own. Moves are reported to the strip and still reach the table. A
        // double click is handed on as a press.
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto *me = static_cast<QMouseEvent *>(e);
            table_->setFocus(Qt::MouseFocusReason);
            if (me->button() == Qt::LeftButton)
                strip_->OnLButtonDown(FlagsOf(me), PointOf(me->position()));
            else if (me->button() == Qt::RightButton)
                strip_->OnRButtonDown(FlagsOf(me), PointOf(me->position()));
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto *me = static_cast<QMouseEvent *>(e);
            if (me->button() == Qt::LeftButton)
                strip_->OnLButtonUp(FlagsOf(me), PointOf(me->position()));
            return true;
        }
        case QEvent::MouseMove: {
            auto *me = static_cast<QMouseEvent *>(e);
            strip_->OnMouseMove(FlagsOf(me), PointOf(me->position()));
            return false;
        }
        default:
            return false;
        }
    }

private:
    CThumbsListCtrl *strip_;
    QTableView *table_;
};

// The column count that the last layout of any strip used.
int g_lastColumns = -1;
// The first paint of the process makes the pages.
bool g_pagesMade = false;

} // namespace

// --- Geometry --------------------------------------------------------------------------------------------

int ThumbColumnsFor(int width, int cellWidth) {
    // The left margin is 5 and each cell takes its width plus a gap of 2. Width 800 with cells of
    // 100 gives 795 / 102 = 7 columns. A strip narrower than one cell still gets one column, so
    // callers can divide by the result.
    return std::max(1, (width - 5) / std::max(1, cellWidth + 2));
}

// The result is in content coordinates, before scrolling; callers subtract the scroll position or
// the page top. With 7 columns of 100 by 100 cells and no offset, index 9 is row 1, column 2: left
// 209, top 107, right 309, bottom 207.
RECT ThumbCellRect(const ThumbGridMetrics &grid, int index) {
    const int columns = std::max(1, grid.columns);
    const int row = index / columns, column = index % columns;
    RECT r;
    r.left = 5 + column * (grid.cellWidth + 2);
    r.top = 5 + grid.topOffset + row * (grid.cellHeight + 2);
    r.right = r.left + grid.cellWidth;
    r.bottom = r.top + grid.cellHeight;
    return r;
}

// Takes window coordinates and adds the scroll position itself. With 7 columns of 100 by 100
// cells, scrolled by 100, the point (210, 10) gives column 204 / 102 = 2 and row 105 / 102 = 1, so
// index 9. The gaps count as part of a cell, not as misses.
int ThumbHitTest(const ThumbGridMetrics &grid, int x, int y) {
    const int column = (x - 6) / (grid.cellWidth + 2);
    // The left margin needs its own test, because integer division rounds towards zero: x = 3
    // would give -3 / 102 = 0 and pass for the first column.
    if (x < 6 || column >= grid.columns)
        return -1;
    const int content = y + grid.scrollPos - grid.topOffset - 5;
    if (content < 0)
        return -1;
    const int index = content / (grid.cellHeight + 2) * grid.columns + column;
    // The last row may be partly filled; a point on its empty places gives an index past the end
    // and counts as a miss.
    return index < grid.count ? index : -1;
}

int ThumbViewBottom(const ThumbGridMetrics &grid) {
    const int columns = std::max(1, grid.columns);
    // Rounds up, so a partly filled row counts in full: 20 items in 7 columns are 26 / 7 = 3 rows.
    // An empty strip has no rows and ends right after the margin and offset.
    const int rows = (grid.count + columns - 1) / columns;
    return 5 + grid.topOffset + rows * (grid.cellHeight + 2);
}

int ThumbTopOffset(int clientHeight, int cellHeight, int columns, bool centreSingleColumn) {
    // A client height of 600 and a cell of 100 give 300 - 52 = 248, which puts the first cell in
    // the middle. With more columns the grid starts at the top.
    return columns == 1 && centreSingleColumn ? clientHeight / 2 - (cellHeight + 4) / 2 : 0;
}

int ThumbFitCellWidth(int width, int columns) {
    // The reverse of ThumbColumnsFor: width 800 in 7 columns gives 795 / 7 - 2 = 111, and cells of
    // 111 again count as 7 columns. After clamping to the limits the cells may no longer fill the
    // width.
    return std::clamp((width - 5) / std::max(1, columns) - 2, kThumbMinCell, kThumbMaxCell);
}

// The page's markers are reset before the size is checked, so even a failed call leaves the page
// invalid and not holding old content. The new pixels are not initialised; RenderPage fills them.
BOOL CThumbBitmap::Create(const RECT &rect) {
    m_rect = rect;
    m_y = -1;
    m_first = -1;
    m_end = -1;
    m_valid = 0;
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) {
        m_bitmap = QImage();
        return FALSE;
    }
    m_bitmap = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    return !m_bitmap.isNull();
}

ThumbGridMetrics CThumbsListCtrl::Metrics() const {
    ThumbGridMetrics grid;
    grid.cellWidth = m_cellWidth;
    grid.cellHeight = m_cellHeight;
    // ThumbHitTest takes the column count as it is and treats zero columns as a miss everywhere,
    // so the minimum of one is set here.
    grid.columns = std::max(1, m_columns.load());
    grid.topOffset = m_topOffset;
    grid.scrollPos = m_scrollPos;
    grid.count = m_itemCount;
    return grid;
}

QSize CThumbsListCtrl::ClientSize() const {
    // The grid's viewport leaves out the scroll bar, so pages and page heights match what is
    // really painted. The list's own rectangle serves only while there is no grid.
    if (m_grid)
        return m_grid->viewport()->size();
    RECT rect{};
    GetClientRect(&rect);
    return QSize(rect.right - rect.left, rect.bottom - rect.top);
}

QWidget *CThumbsListCtrl::CreateHostWidget(QWidget *parent) {
    QWidget *host = CListCtrlHiddenSB::CreateHostWidget(parent);
    auto *grid = new CvThumbGrid(this, host);
    grid->setGeometry(host->rect());
    host->installEventFilter(new CvGridCover(grid, host));
    grid->setVisible(m_ownerDraw != 0);
    m_grid = grid;
    // Layout, painting and Invalidate take a set m_grid for a live widget, so it must be cleared
    // when Qt deletes the grid.
    QObject::connect(grid, &QObject::destroyed, host, [this] { m_grid = nullptr; });
    if (auto *table = qobject_cast<QTableView *>(host)) {
        auto *clicks = new CvReportClicks(this, table);
        // Qt delivers a scroll area's mouse events to its viewport, so a filter on the table
        // itself would not see the clicks.
        table->viewport()->installEventFilter(clicks);
        m_reportClicks = clicks;
        QObject::connect(clicks, &QObject::destroyed, host, [this] { m_reportClicks = nullptr; });
    }
    return host;
}

// Copies the strip's own selection to the report table: one row for an index, all rows for a
// negative one. In thumbnail mode it does nothing, which is why SetOwnerDraw calls it for all rows
// on the way back to detail mode.
void CThumbsListCtrl::ShowReportSelection(int index) {
    QTableView *table = GetTableView();
    if (m_ownerDraw || !table || !table->model() || !table->selectionModel())
        return;
    QAbstractItemModel *model = table->model();
    QItemSelectionModel *selection = table->selectionModel();
    // The model and the file list may differ in length for a while; the shorter one limits the
    // rows, so neither is read past its end.
    const int rows = std::min(model->rowCount(), GetFileCount());
    if (index >= rows)
        return;
    const auto show = [&](int row) {
        const bool on = GetThumbState(row, LVIS_SELECTED) != 0;
        // Selecting only on a difference spares the selection model changes that alter nothing.
        if (on != selection->isRowSelected(row, QModelIndex()))
            selection->select(model->index(row, 0), (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                        QItemSelectionModel::Rows);
    };
    if (index >= 0) {
        show(index);
        return;
    }
    selection->clearSelection();
    for (int row = 0; row < rows; ++row)
        show(row);
}

// --- Layout ------------------------------------------------------------------------------------------------

void CThumbsListCtrl::UpdateLayout(BOOL fitToWidth, BOOL recountColumns) {
    if (!GetSafeHwnd() || !m_ownerDraw)
        return;
    CCorvaneDoc *doc = Doc();
    RECT window{};
    GetClientRect(&window);
    int width = window.right - window.left;
    // A maximum other than zero means the content is taller than the window and the bar is
    // showing, so its share is taken off before columns are counted.
    if (m_grid && m_grid->verticalScrollBar()->maximum() != 0)
        width -= 12;
    const bool fitFlag = doc && doc->m_bThumbStripMaximized;
    const bool frameMaximised = m_grid && m_grid->window()->isMaximized();
    // The column count is kept only when the strip is maximised in a window that is not, and the
    // caller asked for no recount. Otherwise the old count moves to m_prevColumns, where the fit
    // below can pick it up.
    if (recountColumns || !fitFlag || frameMaximised) {
        m_prevColumns = m_columns;
        m_columns = ThumbColumnsFor(width, m_cellWidth);
    }
    if (fitToWidth) {
        if (m_prevColumns == -1)
            m_prevColumns = m_columns;
        // A fit keeps the earlier number of columns and changes the cells instead. With 7 columns
        // before and a width of 1000, the cells become 995 / 7 - 2 = 140. An earlier count of one
        // is not restored, and -1 means that none is remembered yet.
        if (m_prevColumns > 1)
            m_columns = m_prevColumns;
        const int cell = ThumbFitCellWidth(width, m_columns);
        m_cellWidth = cell;
        m_cellHeight = cell;
        if (cell > kThumbMinCell && doc) {
            // The document and the slider hold the size as a distance above kThumbMinCell, not as
            // a cell width.
            doc->m_nThumbScale = cell - kThumbMinCell;
            if (doc->m_pThumbnailView)
                doc->m_pThumbnailView->SetSliderPos(cell - kThumbMinCell);
        }
        m_prevColumns = m_columns;
    }
    const QSize client = ClientSize();
    // Must follow the fit, since the offset depends on the final cell height and column count.
    // UpdateScrollBar below needs it in turn.
    m_topOffset = ThumbTopOffset(client.height(), m_cellHeight, m_columns, CentresSingleColumn());
    if (m_itemCount == 0) {
        m_pagesStale = 1;
    } else {
        m_iconSpacing.cx = m_cellWidth + 2;
        // Divides by the item count, hence the separate branch for an empty strip. Cells of 100,
        // no offset and 10 items give 102 / 10 + 3 + 100 = 113.
        m_iconSpacing.cy = (m_cellHeight + 2 + 2 * m_topOffset) / m_itemCount + 3 + m_cellHeight;
    }
    // The last count is shared by all strips, so pages are also made anew when another strip was
    // laid out with a different count in between. The first layout always differs from -1.
    if (m_columns != g_lastColumns)
        m_pagesStale = 1;
    g_lastColumns = m_columns;
    UpdateScrollBar();
    m_forceRender = 1;
    Invalidate(FALSE);
}

void CThumbsListCtrl::UpdateScrollBar() {
    if (!m_grid)
        return;
    const QSize client = ClientSize();
    // Adds a bottom margin of 5. With content down to 311 and a client height of 200 the maximum
    // is 116; content that fits gives 0.
    const int maximum = std::max(0, ThumbViewBottom(Metrics()) + 5 - client.height());
    // After items are removed or cells shrink, the old position may lie past the new end, so it is
    // pulled back before the bar and the next paint use it.
    m_scrollPos = std::clamp(m_scrollPos, 0, maximum);
    // The cast relies on CreateHostWidget, which puts a CvThumbGrid in m_grid.
    static_cast<CvThumbGrid *>(m_grid)->SetBar(maximum, std::max(1, client.height()), m_scrollPos);
}

void CThumbsListCtrl::SetCellSize(int width, int height) {
    if (width == m_cellWidth && height == m_cellHeight)
        return;
    m_cellWidth = width;
    m_cellHeight = height;
    UpdateLayout(FALSE, TRUE);
    // Comes after the layout, because the item's place depends on the new cell size and columns.
    if (m_focusIndex >= 0)
        EnsureItemVisible(m_focusIndex);
    m_forceRender = 1;
    UpdateWindow();
}

BOOL CThumbsListCtrl::SetOwnerDraw(BOOL on) {
    // Set before the calls below, because Invalidate, UpdateLayout and ShowReportSelection all
    // test the mode.
    m_ownerDraw = on ? 1 : 0;
    if (m_grid)
        m_grid->setVisible(m_ownerDraw != 0);
    if (on) {
        m_forceRender = 1;
        Invalidate(FALSE);
        UpdateLayout(FALSE, FALSE);
    } else {
        ShowReportSelection(-1);
    }
    return TRUE;
}

// Has the pages of the next paint rendered again even if they are cached. A plain Invalidate would
// copy the cached pages as they are.
void CThumbsListCtrl::RequestRedraw() {
    m_forceRender = 1;
    Invalidate(FALSE);
}

LRESULT CThumbsListCtrl::OnJobFinished(WPARAM, LPARAM) {
    m_forceRender = 1;
    Invalidate(FALSE);
    return 0;
}

// Marks the cached pages that hold an item and leaves the repaint to the timer. The loop does not
// stop at the first match, since a row cut by a page boundary is drawn on two pages. Returns FALSE
// when no cached page holds the item, and then no timer starts.
BOOL CThumbsListCtrl::InvalidateItemPages(int index) {
    BOOL marked = FALSE;
    for (CThumbBitmap &page : m_pages)
        if (page.m_valid && index >= page.m_first && index <= page.m_end) {
            page.m_valid = 0;
            marked = TRUE;
        }
    if (marked)
        StartRedrawTimer();
    return marked;
}

void CThumbsListCtrl::StartRedrawTimer() {
    // The first request after a tick starts the wait anew; later ones in the burst ride on it.
    if (m_deferredRedraws++ == 0 && m_redrawTimer) {
        KillTimer(m_redrawTimer);
        m_redrawTimer = 0;
    }
    // In a burst of three requests the first sets the timer and the other two find it pending. If
    // the timer could not be set, the id stays 0 and the next request tries again.
    if (!m_redrawTimer && GetSafeHwnd())
        m_redrawTimer = SetTimer(kThumbRedrawTimer, kThumbRedrawDelayMs, nullptr);
}

void CThumbsListCtrl::Invalidate(BOOL bErase) {
    CListCtrlHiddenSB::Invalidate(bErase);
    // The grid covers the list, so invalidating the list alone would leave the visible cells
    // unchanged.
    if (m_grid && m_ownerDraw)
        m_grid->viewport()->update();
}

void CThumbsListCtrl::OnTimer(UINT_PTR id) {
    if (id != kThumbRedrawTimer || !GetSafeHwnd())
        return;
    m_redrawTimer = 0;
    // A window timer repeats until it is killed; this one is meant to fire once per burst.
    KillTimer(kThumbRedrawTimer);
    SendMessage(WM_SETREDRAW, TRUE, 0);
    // m_forceRender is left alone on purpose: only pages marked invalid are rendered again, the
    // others come from the cache.
    Invalidate(FALSE);
    // Back at zero, the next request counts as the first of a new burst.
    m_deferredRedraws = 0;
}

LRESULT CThumbsListCtrl::OnGetCellSize(WPARAM, LPARAM lParam) {
    // The caller's record must hold at least five 32-bit integers; only the fourth and fifth are
    // written.
    if (auto *record = reinterpret_cast<std::int32_t *>(lParam)) {
        record[3] = m_cellWidth;
        record[4] = m_cellHeight;
    }
    return 0;
}

LRESULT CThumbsListCtrl::OnGetItemRect(WPARAM wParam, LPARAM lParam) {
    auto *rect = reinterpret_cast<RECT *>(lParam);
    const int index = static_cast<int>(wParam);
    // In detail mode the rectangle is input as well: left carries the code of the wanted part and
    // top the column. Both must be read before the result overwrites them.
    if (!m_ownerDraw) {
        if (!rect)
            return FALSE;
        // Detail mode: the row's rectangle, or a cell's for the label and icon codes.
        if ((rect->left == 1 || rect->left == 2) && GetColumnCount() > 0)
            return CListCtrlView::GetSubItemRect(index, rect->top, rect->left, rect);
        return CListCtrlView::GetItemRect(index, rect);
    }
    if (!rect || index < 0 || index >= m_itemCount)
        return FALSE;
    *rect = ThumbCellRect(Metrics(), index);
    // The cell comes in content coordinates; taking off the scroll position gives window
    // coordinates, which are negative for items scrolled off the top.
    rect->top -= m_scrollPos;
    rect->bottom -= m_scrollPos;
    return TRUE;
}

LRESULT CThumbsListCtrl::OnGetViewRect(WPARAM, LPARAM lParam) {
    auto *rect = reinterpret_cast<RECT *>(lParam);
    if (!rect)
        return FALSE;
    // The height is that of the whole content, not scrolled, and lacks the bottom margin that
    // UpdateScrollBar adds.
    const QSize client = ClientSize();
    *rect = RECT{0, 0, client.width(), ThumbViewBottom(Metrics())};
    return 1;
}

LRESULT CThumbsListCtrl::OnGetItemSpacing(WPARAM, LPARAM) {
    return (5 << 16) | 5;
}

BOOL CThumbsListCtrl::GetItemPosition(int index, POINT *point) const {
    if (!point || index < 0 || index >= m_itemCount)
        return FALSE;
    if (!m_ownerDraw) {
        RECT row{};
        if (!CListCtrlView::GetItemRect(index, &row))
            return FALSE;
        *point = POINT{row.left, row.top};
        return TRUE;
    }
    // Unlike OnGetItemRect, this leaves the scroll position in, so the point is in content
    // coordinates in thumbnail mode.
    const RECT r = ThumbCellRect(Metrics(), index);
    *point = POINT{r.left, r.top};
    return TRUE;
}

void CThumbsListCtrl::OnSize(UINT, int cx, int) {
    if (!m_ownerDraw)
        return;
    const int newColumns = ThumbColumnsFor(cx, m_cellWidth);
    const bool changed = newColumns != m_columns;
    int anchor = -1;
    if (changed) {
        // The anchor is the item near the top left of the window. It has to be found now, while
        // the old column count still holds, because the new layout moves items to other rows.
        anchor = HitTest(15, 0);
        if (anchor < 0)
            anchor = m_focusIndex;
    }
    // Pages are as large as the client area, so any resize outdates them, even when the columns
    // stay the same.
    m_pagesStale = 1;
    if (!m_layoutUnsettled && !changed) {
        UpdateScrollBar();
        return;
    }
    UpdateLayout(FALSE, changed);
    if (m_scrollToAnchor || changed) {
        m_scrollToAnchor = 0;
        // Posted rather than called, so that scrolling to the anchor happens after the resize has
        // been dealt with.
        if (anchor >= 0)
            PostMessage(WM_THUMB_SHOW_ANCHOR, static_cast<WPARAM>(anchor), 0);
    }
}

LRESULT CThumbsListCtrl::OnShowAnchorItem(WPARAM wParam, LPARAM) {
    EnsureItemVisible(static_cast<int>(wParam));
    return m_scrollPos;
}

void CThumbsListCtrl::AttachToPane(CWnd *pane) {
    m_pane = pane;
    // A starting value; UpdateLayout replaces it once the strip has items.
    m_iconSpacing = SIZE{4, 4};
}

// --- Pages -------------------------------------------------------------------------------------------------

void CThumbsListCtrl::CreatePageBitmaps() {
    const QSize client = ClientSize();
    const RECT rect{0, 0, client.width(), client.height()};
    // Create also marks each page invalid, so everything cached is rendered again at the new size.
    for (CThumbBitmap &page : m_pages)
        page.Create(rect);
    g_pagesMade = true;
}

void CThumbsListCtrl::OnPaint(QPainter &painter) {
    if (!m_ownerDraw)
        return;
    if (!g_pagesMade || m_pagesStale)
        CreatePageBitmaps();
    const QSize client = ClientSize();
    const int pageHeight = client.height();
    // Leaves before the flags are cleared, so a pending forced render waits for a paint with some
    // height.
    if (pageHeight <= 0)
        return;
    const QRect visible(0, m_scrollPos, client.width(), client.height());
    const BOOL force = m_forceRender || m_pagesStale;
    // Works in content coordinates. A window that straddles two pages needs both, and the scroll
    // direction goes in for the choice of the page ahead. A negative second or ahead means there
    // is none.
    const ThumbPageChoice pages = ChooseThumbPages(visible.top(), visible.bottom(), pageHeight, m_scrollDown != 0);
    DrawPage(pages.first, painter, visible, force);
    if (pages.second >= 0)
        DrawPage(pages.second, painter, visible, force);
    // The page ahead is only rendered into the cache; it lies outside the window.
    if (pages.ahead >= 0)
        DrawPage(pages.ahead, painter, visible, force);
    // Cleared only after every page has been drawn, since all of them share the same force value.
    m_forceRender = 0;
    m_pagesStale = 0;
}

void CThumbsListCtrl::DrawPage(int pageTop, QPainter &painter, const QRect &clip, BOOL force) {
    CThumbBitmap *slot = nullptr;
    for (CThumbBitmap &page : m_pages)
        if (page.m_valid && page.m_y == pageTop)
            slot = &page;
    // A page marked by InvalidateItemPages is not found above, so it counts as fresh and is
    // rendered into the next slot.
    const bool fresh = slot == nullptr;
    if (fresh) {
        // The slots are reused in a ring, whatever they hold: after slot 3 comes slot 0.
        m_nextSlot = (m_nextSlot + 1) % 4;
        slot = &m_pages[m_nextSlot];
    }
    if (force || fresh) {
        // RenderPage works out its rows from m_y, so the page top must be set first.
        slot->m_y = pageTop;
        RenderPage(*slot);
    }
    // Draws only pages that overlap the window; the one ahead fails this test and stays in the
    // cache. With pages of 600 and a scroll position of 450, page 0 is drawn at -450 and page 600
    // at 150.
    if (!slot->m_bitmap.isNull() && pageTop <= clip.bottom() && pageTop + slot->m_bitmap.height() > clip.top())
        painter.drawImage(QPoint(0, pageTop - clip.top()), slot->m_bitmap);
}

void CThumbsListCtrl::RenderPage(CThumbBitmap &slot) {
    if (slot.m_bitmap.isNull())
        return;
    slot.m_bitmap.fill(kFrameColour);
    const int W = m_cellWidth, H = m_cellHeight;
    const SizeClass size = ClassOf(W);
    LoadDecorations();
    CCorvaneDoc *doc = Doc();
    const std::uint64_t now = thumbstrip::NowInZone(thumbstrip::ZoneOf(doc));
    const ThumbGridMetrics grid = Metrics();
    const int pageHeight = slot.m_bitmap.height();
    // Finds the row that the page top cuts through. For a page at 600 with cells of 100, 595 / 102
    // = 5, and row 5 spans 515 to 615. With a large top offset the result is negative, so the loop
    // starts at 0 or later.
    const int firstRow = (slot.m_y - 5 - grid.topOffset) / (H + 2);
    slot.m_first = firstRow * grid.columns;
    // The end is inclusive and generous. With 7 columns and a page height of 600, the page from
    // index 35 ends at 35 + (593 / 102 + 2) * 7 = 84; cells beyond the image are clipped.
    slot.m_end = slot.m_first + ((pageHeight - 7) / (H + 2) + 2) * grid.columns;

    QPainter painter(&slot.m_bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Held until the page is done, as the loop reads the items and also sets their request flags.
    CSingleLock lock(&m_itemLock, TRUE);
    for (int index = std::max(0, slot.m_first); index <= slot.m_end && index < GetFileCount(); ++index) {
        CThumbItemData *item = GetThumbItem(index);
        if (!item)
            continue;
        // An item without a name ends the page, while a missing item is merely skipped.
        if (item->m_name.empty())
            break;
        RECT cellRect = ThumbCellRect(grid, index);
        // A cell cut by the page top gets a negative top here and shows only its lower part; the
        // page above draws the rest.
        cellRect.top -= slot.m_y;
        cellRect.bottom -= slot.m_y;
        const QRect cell = ToQRect(cellRect);
        const BOOL hot = index == m_hotIndex;
        DrawCellBackground(painter, cell, item->m_state, (item->m_flags & kThumbLocked) != 0, hot);

        // Stays null until something is placed. The frame, the music title and the badges test it
        // and are left out when a kind picture could not be loaded.
        QRect picture;
        bool portrait = false;
        const std::int32_t type = item->m_fileType;
        const auto placeKindPicture = [&](UINT id) -> const QImage * {
            const QImage &image = m_decorations[id];
            if (image.isNull())
                return nullptr;
            // For a cell of 100 the width is 100 - 17 - 10 = 73, and an image of 146 by 100
            // becomes 50 high. It lies at 5 from the left and 18 from the top, centred in what the
            // reserves leave.
            const int iconWidth = W - size.rightReserve - 10;
            const int iconHeight = image.height() * iconWidth / std::max(1, image.width());
            picture = QRect(cell.left() + (W - iconWidth - size.rightReserve) / 2,
                            cell.top() + (H - iconHeight - size.bottomReserve) / 2, iconWidth, iconHeight);
            return &image;
        };
        if (IsKindPicture(type)) {
            if (const QImage *image = placeKindPicture(KindPictureOf(type)))
                painter.drawImage(picture, *image);
        } else if (item->m_thumbWidth > 0 && item->m_thumbHeight > 0) {
            int drawnWidth, drawnHeight;
            // A portrait picture takes its height from the cell and its width from its
            // proportions. In a cell of 100, a 60 by 80 thumbnail is drawn 73 high and 60 * 73 /
            // 80 = 54 wide. Square pictures take the landscape branch.
            portrait = item->m_thumbHeight > item->m_thumbWidth;
            if (portrait) {
                drawnHeight = H - size.bottomReserve - size.portraitInset;
                drawnWidth = item->m_thumbWidth * drawnHeight / item->m_thumbHeight;
            } else {
                drawnWidth = W - size.rightReserve - size.landscapeInset;
                drawnHeight = item->m_thumbHeight * drawnWidth / item->m_thumbWidth;
            }
            picture = QRect(cell.left() + (W - drawnWidth - size.rightReserve) / 2,
                            cell.top() + (H - drawnHeight - size.bottomReserve) / 2, drawnWidth, drawnHeight);
            std::unique_ptr<cvgui::Picture> thumb =
                GetCachedThumbnail(item->m_imageId, nullptr, nullptr, nullptr, nullptr, nullptr);
            // Without a stored thumbnail the cell keeps only its tile: the frame, caption and
            // badges are skipped too.
            if (!thumb)
                continue;
            // A low word of zero means that the full square of kThumbSize is drawn into the
            // picture's rectangle; otherwise only the top left part, as large as the recorded
            // size.
            const QRect source = (type & 0xFFFF) == 0
                                     ? QRect(0, 0, CThumbNailThread::kThumbSize, CThumbNailThread::kThumbSize)
                                     : QRect(0, 0, item->m_thumbWidth, item->m_thumbHeight);
            const bool inTransit =
                item->m_imageId > 0 && (CvDb_GetIntransit(static_cast<std::uint32_t>(item->m_imageId)) & 1);
            if (inTransit) {
                // A file being rewritten looks faded until its mark is cleared.
                painter.fillRect(picture, kFrameColour);
                painter.setOpacity(kInTransitAlpha / 255.0);
            }
            painter.drawImage(picture, thumb->Image(), source);
            // The painter is shared by the whole page, so a faded picture must not pass its
            // opacity on to what follows.
            painter.setOpacity(1.0);
        } else {
            if (const QImage *image = placeKindPicture(kLoadingPicture))
                painter.drawImage(picture, *image);
            // One request per picture: a background one still outstanding counts as well, and while a
            // loader fills the strip its waves ask for every picture.
            if (!m_loading && !(item->m_flags & (kThumbUrgentRequest | kThumbBackgroundRequest | kThumbDelivered))) {
                const int force = doc && doc->m_nWorkMode == kModeImport ? 1 : 0;
                PostThumbRequest(WM_THUMB_REQUEST_URGENT, MakeRequest(*item, now, force, "tdlc"));
                // Every render of the page comes by here until the thumbnail is there; the flag
                // stops it from posting the same request again.
                item->m_flags |= kThumbUrgentRequest;
            }
        }
        if (type == kThumbTypeMusic && !picture.isNull()) {
            QFont font(QStringLiteral("Tahoma"));
            font.setPointSize(7);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(picture.adjusted(2, 4, -2, -2), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                             QString::fromStdU16String(item->m_name));
        }
        if (!picture.isNull()) {
            painter.setPen(kFrameColour);
            painter.setBrush(Qt::NoBrush);
            // A one-pixel outline of a QRect runs one pixel past its right and bottom edge. Moving
            // only the top left corner out therefore puts the frame just around the picture
            // without covering it.
            painter.drawRect(picture.adjusted(-1, -1, 0, 0));
        }
        if (W > 80 && (type & 0xFFFF0000))
            DrawCaption(painter, cell, *item, item->m_state, hot);
        if (doc && doc->m_bShowThumbstripOverlays && !picture.isNull()) {
            // The y value is the lower edge of a badge and moves down before each one, so unset
            // bits leave no gap. In a cell of 100, a portrait picture with its top at 7 starts
            // from 10, and bits 0x01 and 0x04 end at 20 and 30.
            const int x = cell.right() + 1 - size.badgeRight;
            int y = picture.top() + (portrait ? size.badgeTop : 0);
            for (const BadgeIds &badge : kBadges)
                if (item->m_compartments & badge.bit) {
                    y += size.badgeStep;
                    DrawBadge(badge.bit, painter, x, y);
                }
        }
    }
    // Set last, also when an unnamed item ended the loop early, so that DrawPage can find the page
    // again.
    slot.m_valid = 1;
}

// Being under the mouse outranks being selected. If a tile failed to load, the cell shows the
// page's fill colour.
void CThumbsListCtrl::DrawCellBackground(QPainter &painter, const QRect &cell, UINT state, BOOL locked, BOOL hot) {
    UINT id;
    if (hot)
        id = locked ? kTileLockedHot : kTileHot;
    else if (state & LVIS_SELECTED)
        id = locked ? kTileLockedSelected : kTileSelected;
    else
        id = locked ? kTileLockedNormal : kTileNormal;
    const QImage &tile = m_decorations[id];
    if (!tile.isNull())
        painter.drawImage(cell, tile);
}

void CThumbsListCtrl::DrawCaption(QPainter &painter, const QRect &cell, const CThumbItemData &item, UINT state,
                                  BOOL hot) {
    QFont font(QStringLiteral("Tahoma"));
    QRect band;
    const int H = m_cellHeight;
    if (H < 80) {
        font.setPointSize(5);
        band = QRect(QPoint(cell.left() + 4, cell.bottom() + 1 - 12), QPoint(cell.right() + 1 - 4, cell.bottom() - 3));
    } else if (H < 150) {
        font.setPointSize(6);
        band = QRect(QPoint(cell.left() + 2, cell.bottom() + 1 - 16), QPoint(cell.right() + 1 - 8, cell.bottom() - 7));
    } else {
        font.setPointSize(8);
        band = QRect(QPoint(cell.left() + 6, cell.bottom() + 1 - 24), QPoint(cell.right() + 1 - 12, cell.bottom() - 8));
    }
    QColor background(0xC4, 0xA9, 0x4E);
    if (hot)
        background = QColor(0x00, 0x66, 0x33);
    else if (state & LVIS_SELECTED)
        background = QColor(0x15, 0x57, 0x6B);
    // Font and pen are put back afterwards, since the caller goes on drawing with the same
    // painter.
    painter.save();
    painter.fillRect(band, background);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QString name = QString::fromStdU16String(item.m_name);
    painter.drawText(band, Qt::AlignCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(name, Qt::ElideRight, band.width()));
    painter.restore();
}

// The point is the badge's lower left corner. Large badges keep the image's own size; medium and
// small ones are scaled to squares of 10 and 8, equal to badgeStep, so that they stack edge to
// edge.
void CThumbsListCtrl::DrawBadge(std::uint32_t bit, QPainter &painter, int x, int y) {
    const int W = m_cellWidth;
    for (const BadgeIds &badge : kBadges) {
        if (badge.bit != bit)
            continue;
        const UINT id = W >= 150 ? badge.large : W >= 80 ? badge.medium : badge.small;
        const QImage &image = m_decorations[id];
        if (image.isNull())
            return;
        const int side = W >= 150 ? image.height() : W >= 80 ? 10 : 8;
        const int width = W >= 150 ? image.width() : side;
        painter.drawImage(QRect(x, y - side, width, side), image);
        return;
    }
}

void CThumbsListCtrl::PremultiplyAlpha(QImage &image) {
    // The loop needs 32-bit pixels with plain, unmultiplied channels, whatever format was loaded.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(line[x]);
            // Alpha 128 turns a red of 200 into 200 * 128 / 255 = 100. Full alpha leaves the pixel
            // as it was, and zero alpha makes it all zero.
            line[x] = qRgba(qRed(line[x]) * a / 255, qGreen(line[x]) * a / 255, qBlue(line[x]) * a / 255, a);
        }
    }
    // The channels now hold premultiplied values: say so, so that drawing does not multiply again.
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
}

void CThumbsListCtrl::LoadDecorations() {
    // Loads once per strip. A picture that fails is stored as a null image, so it is not tried
    // again, and the drawing code tests for null before using it.
    if (!m_decorations.empty())
        return;
    const auto load = [this](UINT id) {
        QImage image = cvres::LoadBitmap(id);
        if (!image.isNull())
            PremultiplyAlpha(image);
        m_decorations[id] = image;
    };
    for (UINT id : {kMusicPicture, kLoadingPicture, kVideoPicture, kSchematicPicture, kTileNormal, kTileSelected,
                    kTileHot, kTileLockedNormal, kTileLockedSelected, kTileLockedHot})
        load(id);
    for (const BadgeIds &badge : kBadges)
        for (UINT id : {badge.large, badge.medium, badge.small})
            load(id);
}
