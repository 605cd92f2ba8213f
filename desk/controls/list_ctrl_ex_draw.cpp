// The extended list's cell geometry and painting: icon and label in the label column, the tinted sort
// column, check boxes as state images and the hot row. Rectangles, hit tests and the painting all come
// from GetCellParts, so that what is drawn is what the mouse finds.
#include "controls/list_ctrl_ex.h"

#include "controls/list_ctrl_ex_internal.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>

namespace {

// The check box stands this many pixels in from the cell's left edge; the icon that follows it
// gets no such indent.
constexpr int kStateIndent = 4;
constexpr int kImageSize = 16;

QRect ToQRect(const RECT &r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// QRect::right() and bottom() name the last pixel inside, while a RECT ends one past it, hence the
// added 1. A QRect at x 10 with width 20 has right() 29 and becomes a RECT from 10 to 30; ToQRect
// turns that back into width 20.
RECT ToRect(const QRect &r) {
    return RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

Qt::Alignment AlignmentOf(int format) {
    switch (format & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT:
        return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

// --- Geometry ---------------------------------------------------------------------------------------------

int CListCtrlEx::CellImage(int nItem, int nCol) const {
    const CELL_DATA *cell = Cell(RecordOf(nItem), nCol);
    if (!cell || !(cell->mask & LVIF_IMAGE))
        return -1;
    if (cell->iImage != I_IMAGECALLBACK)
        return cell->iImage;
    // The owner keeps the image: ask it as the view would.
    NMLVDISPINFOW info;
    info.hdr = NMHDR{GetSafeHwnd(), GetDlgCtrlID(), LVN_GETDISPINFOW};
    info.item.mask = LVIF_IMAGE;
    info.item.iItem = nItem;
    info.item.iSubItem = nCol;
    // Preset so that an owner that leaves the field alone, or a list without a parent, yields no
    // image.
    info.item.iImage = -1;
    // The view's item data is this class's own record; the owner must be handed the value it
    // stored itself, so the record is translated first.
    info.item.lParam = OwnerData(RecordOf(nItem));
    // SendMessage returns only after the owner has answered, so the structure may live on the
    // stack and be read straight afterwards.
    if (CWnd *parent = GetParent())
        parent->SendMessage(WM_NOTIFY, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&info.hdr));
    return info.item.iImage;
}

// Lays the cell out from left to right, with x as the next free pixel. On false, parts is left
// untouched. For a label cell at left 0 with check boxes and 16-pixel images, the box takes 4 to
// 20, the icon 21 to 37, and the label runs from 37 to the cell's right edge.
bool CListCtrlEx::GetCellParts(int nItem, int nCol, CellParts &parts) const {
    QTableView *view = GetTableView();
    // The view's rows: an owner-data list keeps none of its own, its count is the view's.
    if (!view || nItem < 0 || nItem >= view->model()->rowCount() || !IsDisplayed(nCol))
        return false;
    const QRect bounds = view->visualRect(view->model()->index(nItem, nCol));
    if (!bounds.isValid())
        return false;
    parts = CellParts{};
    parts.bounds = ToRect(bounds);
    int x = parts.bounds.left;
    // Centres the 16-pixel box and icon in the row: a row at 40 with height 20 puts them at 42.
    const int top = bounds.top() + (bounds.height() - kImageSize) / 2;
    if (nCol == LabelColumn()) {
        if (m_dwExtendedStyle & LVS_EX_CHECKBOXES) {
            parts.hasState = true;
            parts.state = RECT{x + kStateIndent, top, x + kStateIndent + kImageSize, top + kImageSize};
            x = parts.state.right + 1;
        }
        // The label column keeps room for an icon as soon as there is an image list, even if this
        // row has no image, so the labels of all rows start at the same x.
        if (m_pSmallImages) {
            parts.hasIcon = true;
            const int size = m_pSmallImages->GetImageSize().width();
            parts.icon = RECT{x, top, x + size, top + kImageSize};
            x = parts.icon.right;
        }
    } else if ((m_dwExtendedStyle & LVS_EX_SUBITEMIMAGES) && !m_bLeftmostLabel && m_pSmallImages &&
               CellImage(nItem, nCol) >= 1) {
        parts.hasIcon = true;
        parts.icon = RECT{x + 2, top, x + 2 + m_pSmallImages->GetImageSize().width(), top + kImageSize};
        x = parts.icon.right;
    }
    // In a narrow column the parts are cut at the cell's edge. With the layout above and a width
    // of 30, the icon ends at 30 and the label becomes empty, from 30 to 30, instead of reaching
    // into the next column.
    x = std::min<int>(x, parts.bounds.right);
    parts.state.right = std::min(parts.state.right, parts.bounds.right);
    parts.icon.right = std::min(parts.icon.right, parts.bounds.right);
    parts.label = RECT{x, parts.bounds.top, parts.bounds.right, parts.bounds.bottom};
    return true;
}

BOOL CListCtrlEx::GetSubItemRect(int iItem, int iSubItem, int nArea, LPRECT lpRect) const {
    CellParts parts;
    if (!lpRect || !GetCellParts(iItem, iSubItem, parts))
        return FALSE;
    switch (nArea) {
    case LVIR_BOUNDS:
        *lpRect = parts.bounds;
        return TRUE;
    case LVIR_ICON:
        // An icon pushed wholly past the cell's right edge is reported as missing.
        if (!parts.hasIcon || parts.icon.left >= parts.bounds.right)
            return FALSE;
        *lpRect = parts.icon;
        return TRUE;
    case LVIR_LABEL:
        *lpRect = parts.label;
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CListCtrlEx::GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const {
    if (nCode == LVIR_BOUNDS)
        return CListCtrlView::GetItemRect(nItem, lpRect);
    if (nCode != LVIR_ICON && nCode != LVIR_LABEL)
        return FALSE;
    // An item's icon and label are those of the label column, which need not be column 0. Codes
    // other than bounds, icon and label have been refused above.
    return GetSubItemRect(nItem, LabelColumn(), static_cast<int>(nCode), lpRect);
}

int CListCtrlEx::GetStringWidth(const std::u16string &text) const {
    QTableView *view = GetTableView();
    return view ? QFontMetrics(view->font()).horizontalAdvance(QString::fromStdU16String(text)) : 0;
}

BOOL CListCtrlEx::GetLabelRect(int nItem, int nSubItem, LPRECT lpRect) const {
    CellParts parts;
    if (!lpRect || !GetCellParts(nItem, nSubItem, parts))
        return FALSE;
    // Column 0 takes its alignment from m_nFirstColumnFormat and not from its column record.
    // GetCellParts has already refused a column that is not displayed, so Column() is only asked
    // for one that is.
    const int format = nSubItem == 0 ? m_nFirstColumnFormat : Column(nSubItem)->m_lvc.fmt;
    *lpRect = LabelTextRect(parts.label, GetStringWidth(GetItemText(nItem, nSubItem)), LeftTextInset(nSubItem),
                            RightTextInset(nSubItem), format);
    return TRUE;
}

// Fills in the cell and a single flag value, trying check box, icon and text in that order; the
// rest of the cell gives LVHT_ONITEM. Returns the row, or -1 on a miss.
int CListCtrlEx::SubItemHitTest(LVHITTESTINFO *pInfo) const {
    QTableView *view = GetTableView();
    if (!pInfo || !view)
        return -1;
    const QPoint point(pInfo->pt.x, pInfo->pt.y);
    const QModelIndex index = view->indexAt(point);
    // The miss is written before the cell is examined, so that callers may ignore the return value
    // and read the structure, as OnMouseMove does.
    pInfo->iItem = -1;
    pInfo->iSubItem = -1;
    pInfo->flags = LVHT_NOWHERE;
    CellParts parts;
    if (!index.isValid() || !GetCellParts(index.row(), index.column(), parts))
        return -1;
    pInfo->iItem = index.row();
    pInfo->iSubItem = index.column();
    RECT text;
    GetLabelRect(index.row(), index.column(), &text);
    if (parts.hasState && ToQRect(parts.state).contains(point))
        pInfo->flags = LVHT_ONITEMSTATEICON;
    else if (parts.hasIcon && ToQRect(parts.icon).contains(point))
        pInfo->flags = LVHT_ONITEMICON;
    else if (ToQRect(text).contains(point))
        pInfo->flags = LVHT_ONITEMLABEL;
    else
        pInfo->flags = LVHT_ONITEM;
    return pInfo->iItem;
}

// Only the pointer is kept, so the image list must stay alive for as long as it is set here. The
// base view is given none, since the icons are laid out and painted by this class.
void CListCtrlEx::SetImageList(CImageList *pImageList) {
    m_pSmallImages = pImageList;
    CListCtrlView::SetImageList(nullptr);
    CtlRedraw();
}

// --- Painting --------------------------------------------------------------------------------------------

void CListCtrlEx::PaintTintStrip() {
    QTableView *view = GetTableView();
    // The sort column is stored one-based with a sign: both 3 and -3 mean column 2. Zero means
    // unsorted; it would give -1 here, and the test below returns before that value is used.
    const int column = m_nSortColumn > 0 ? m_nSortColumn - 1 : -m_nSortColumn - 1;
    if (!view || !m_bTintSortColumn || m_nSortColumn == 0 || !IsDisplayed(column))
        return;
    // Qt allows painting on a widget only during its paint event, so this must be called from
    // there. The painter ends with this function, before the view opens its own on the same
    // viewport.
    QPainter painter(view->viewport());
    painter.fillRect(
        QRect(view->columnViewportPosition(column), 0, view->columnWidth(column), view->viewport()->height()),
        ToQColor(m_crTint));
}

namespace {

// Paints each cell in layers: background or tint, selection, check box, icon, text, focus frame.
// It belongs to the view, and alive_ becomes null once the list's lifetime context is destroyed,
// after which list_ is no longer touched.
class CvListExDelegate : public QStyledItemDelegate {
public:
    CvListExDelegate(CListCtrlEx *list, QObject *parent)
        : QStyledItemDelegate(parent), list_(list), alive_(list->GetLifetimeContext()) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        CListCtrlEx::CellParts parts;
        if (!alive_ || !list_->GetCellParts(index.row(), index.column(), parts))
            return;
        const int row = index.row();
        const int col = index.column();
        const QTableView *view = list_->GetTableView();
        const QPalette &palette = view->palette();
        const bool focused = view->hasFocus();
        // An owner-data list keeps no rows: the view's selection is the only record of it.
        const bool selected = (list_->GetStyle() & LVS_OWNERDATA)
                                  ? view->selectionModel() && view->selectionModel()->isRowSelected(row, QModelIndex())
                                  : (list_->GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
        const bool hot = row == list_->m_nHotItem;
        const DWORD ex = list_->m_dwExtendedStyle;
        const int labelColumn = list_->LabelColumn();
        const int sortColumn = list_->GetSortColumn();
        const bool tinted = list_->m_bTintSortColumn && sortColumn != 0 && std::abs(sortColumn) - 1 == col;

        painter->save();
        painter->setClipRect(ToQRect(parts.bounds));
        const COLORREF back =
            list_->m_crTextBackground != CLR_DEFAULT ? list_->m_crTextBackground : list_->m_crBackground;
        painter->fillRect(ToQRect(parts.bounds), ToQColor(tinted ? list_->m_crTint : back));

        // An invalid colour stands for no selection fill and is tested as such below. A selected
        // row in a view without focus gets one only under LVS_SHOWSELALWAYS.
        QColor selection;
        if (selected && focused)
            selection = hot ? palette.color(QPalette::Link) : palette.color(QPalette::Highlight);
        else if (selected && (list_->GetStyle() & LVS_SHOWSELALWAYS))
            selection = palette.color(QPalette::Button);
        RECT textRect{};
        list_->GetLabelRect(row, col, &textRect);
        if (selection.isValid()) {
            // Without full-row selection only the text's own rectangle in the label column is
            // filled, not the whole cell.
            if (ex & LVS_EX_FULLROWSELECT)
                painter->fillRect(ToQRect(parts.bounds), selection);
            else if (col == labelColumn)
                painter->fillRect(ToQRect(textRect), selection);
        }

        if (parts.hasState) {
            QStyleOptionViewItem check = option;
            check.rect = ToQRect(parts.state);
            // The state is set afresh rather than added to, so the row's selection and hover flags
            // do not change how the box is drawn.
            check.state = QStyle::State_Enabled | (list_->GetCheck(row) ? QStyle::State_On : QStyle::State_Off);
            view->style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, view);
        }
        // The label column shows the item's own image, wherever it stands.
        const int image = parts.hasIcon ? list_->CellImage(row, col == labelColumn ? 0 : col) : -1;
        if (image >= 1 && list_->GetSmallImages()) {
            const QIcon icon = list_->GetSmallImages()->GetIcon(image);
            icon.paint(painter, ToQRect(parts.icon), Qt::AlignCenter,
                       selected && focused ? QIcon::Selected : QIcon::Normal);
        }

        // An owner-data list's texts come from its owner through the view's model.
        const std::u16string text = (list_->GetStyle() & LVS_OWNERDATA)
                                        ? index.data(Qt::DisplayRole).toString().toStdU16String()
                                        : list_->GetItemText(row, col);
        if (!text.empty()) {
            QFont font = option.font;
            // With two-click activation the selected rows are underlined; with one-click
            // activation only the hot row is, and only if LVS_EX_UNDERLINEHOT is set too.
            const bool underline = ((ex & LVS_EX_TWOCLICKACTIVATE) && selected) ||
                                   ((ex & LVS_EX_ONECLICKACTIVATE) && (ex & LVS_EX_UNDERLINEHOT) && hot);
            if (underline && ((ex & LVS_EX_FULLROWSELECT) || col == labelColumn))
                font.setUnderline(true);
            painter->setFont(font);
            QColor ink = palette.color(QPalette::Text);
            if (selection.isValid() && selected && focused && ((ex & LVS_EX_FULLROWSELECT) || col == labelColumn))
                ink = palette.color(QPalette::HighlightedText);
            else if (underline)
                ink = palette.color(QPalette::Link);
            painter->setPen(ink);
            QRect area = ToQRect(parts.label).adjusted(list_->LeftTextInset(col), 0, -list_->RightTextInset(col), 0);
            const int format = col == 0 && !list_->GetLeftmostColumnLabel() ? list_->m_nFirstColumnFormat
                                                                            : list_->Column(col)->m_lvc.fmt;
            // Insets wider than the label make the area's width negative: a label of 10 with
            // insets of 6 and 6 gives -2, which is raised to 0 before eliding.
            const QString shown = QFontMetrics(font).elidedText(QString::fromStdU16String(text), Qt::ElideRight,
                                                                std::max(0, area.width()));
            painter->drawText(area, static_cast<int>(AlignmentOf(format)) | Qt::TextSingleLine, shown);
        }
        if (focused && (option.state & QStyle::State_HasFocus) && col == labelColumn) {
            painter->setPen(QPen(palette.color(QPalette::Text), 1, Qt::DotLine));
            // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so
            // both are reduced to keep the right and bottom lines inside the clip.
            painter->drawRect(ToQRect(parts.bounds).adjusted(0, 0, -1, -1));
        }
        painter->restore();
    }

private:
    CListCtrlEx *list_;
    QPointer<QObject> alive_;
};

} // namespace

namespace cvdesk {

void ListExPaint(CListCtrlEx *list, QTableView *view) {
    // The view does not take ownership of a delegate set on it; passing the view as parent is what
    // gets it deleted.
    view->setItemDelegate(new CvListExDelegate(list, view));
}

} // namespace cvdesk
