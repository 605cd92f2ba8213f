// The Qt table model over a core list, and the report list window that shows it.
#include "cvplatformgui/controls.h"

#include <QHeaderView>
#include <QMetaObject>
#include <QTableView>

using cvplat::ListChange;
using cvplat::ListChangeKind;

namespace cvgui {

ListRowsModel::ListRowsModel(CListCtrl &list, QObject *parent) : QAbstractTableModel(parent), m_list(list) {
    auto lock = m_list.Lock();
    m_rows = m_list.GetItemCount();
    m_observer = m_list.AddChangeObserver([this](const ListChange &change) { Enqueue(change); });
}

ListRowsModel::~ListRowsModel() {
    Detach();
}

void ListRowsModel::Detach() {
    if (m_detached)
        return;
    m_list.RemoveChangeObserver(m_observer);
    m_detached = true;
    beginResetModel();
    m_rows = 0;
    endResetModel();
}

int ListRowsModel::InsertColumn(int nCol, const QString &heading) {
    const int at = std::clamp(nCol, 0, static_cast<int>(m_columns.size()));
    beginInsertColumns(QModelIndex(), at, at);
    m_columns.insert(m_columns.begin() + at, heading);
    endInsertColumns();
    return at;
}

void ListRowsModel::Enqueue(const ListChange &change) {
    std::lock_guard lock(m_pendingMutex);
    m_pending.push_back(change);
    if (!m_scheduled) {
        m_scheduled = true;
        QMetaObject::invokeMethod(
            this, [this] { Flush(); }, Qt::QueuedConnection);
    }
}

void ListRowsModel::Flush() {
    if (m_detached)
        return;
    auto listLock = m_list.Lock();
    std::vector<ListChange> changes;
    {
        std::lock_guard lock(m_pendingMutex);
        changes.swap(m_pending);
        m_scheduled = false;
    }
    for (const ListChange &c : changes) {
        switch (c.kind) {
        case ListChangeKind::Inserted: {
            const int row = std::clamp(c.index, 0, m_rows);
            beginInsertRows(QModelIndex(), row, row);
            ++m_rows;
            endInsertRows();
            break;
        }
        case ListChangeKind::Deleted:
            if (c.index < 0 || c.index >= m_rows)
                break;
            beginRemoveRows(QModelIndex(), c.index, c.index);
            --m_rows;
            endRemoveRows();
            break;
        case ListChangeKind::AllDeleted:
            beginResetModel();
            m_rows = 0;
            endResetModel();
            break;
        case ListChangeKind::Changed:
            if (c.index >= 0 && c.index < m_rows) {
                emit dataChanged(index(c.index, 0), index(c.index, std::max(0, columnCount() - 1)));
                if ((c.mask & LVIF_STATE) && m_stateNotice)
                    m_stateNotice(c.index, c.stateBits);
            }
            break;
        case ListChangeKind::Sorted:
            emit layoutAboutToBeChanged();
            emit layoutChanged();
            if (m_stateNotice)
                m_stateNotice(-1, LVIS_SELECTED | LVIS_FOCUSED);
            break;
        }
    }
}

int ListRowsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int ListRowsModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : std::max(1, static_cast<int>(m_columns.size()));
}

QVariant ListRowsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || m_detached)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdU16String(m_list.GetItemText(index.row(), index.column()));
    case Qt::DecorationRole: {
        if (!m_images || index.column() != 0)
            return {};
        LVITEMW item;
        item.mask = LVIF_IMAGE;
        item.iItem = index.row();
        if (!m_list.GetItem(&item))
            return {};
        return m_images->GetIcon(item.iImage);
    }
    case Qt::UserRole:
        return QVariant::fromValue(static_cast<qulonglong>(m_list.GetItemData(index.row())));
    default:
        return {};
    }
}

QVariant ListRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(m_columns.size()))
        return m_columns[static_cast<std::size_t>(section)];
    return {};
}

} // namespace cvgui

// --- CListCtrlView --------------------------------------------------------------------------------------

CListCtrlView::CListCtrlView(CListCtrl &list) : m_list(list) {}

CListCtrlView::~CListCtrlView() {
    if (GetWidget())
        DestroyWindow();
}

BOOL CListCtrlView::DestroyWindow() {
    if (m_model)
        m_model->Detach();
    return CWnd::DestroyWindow();
}

QWidget *CListCtrlView::CreateHostWidget(QWidget *parent) {
    auto *view = new QTableView(parent);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->verticalHeader()->hide();
    view->setShowGrid(false);
    m_model = new cvgui::ListRowsModel(m_list, view);
    view->setModel(m_model);
    // The rows' selected state follows the view's selection...
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view,
                     [this](const QItemSelection &selected, const QItemSelection &deselected) {
                         if (m_syncing)
                             return;
                         for (const QModelIndex &i : deselected.indexes()) {
                             if (i.column() == 0)
                                 m_list.SetItemState(i.row(), 0, LVIS_SELECTED);
                         }
                         for (const QModelIndex &i : selected.indexes()) {
                             if (i.column() == 0)
                                 m_list.SetItemState(i.row(), LVIS_SELECTED, LVIS_SELECTED);
                         }
                     });
    // ...and the view shows the state that code sets on the rows.
    m_model->SetStateNotice([this, view](int row, UINT bits) {
        if (!(bits & LVIS_SELECTED))
            return;
        m_syncing = true;
        QItemSelectionModel *sel = view->selectionModel();
        const int first = row < 0 ? 0 : row;
        const int last = row < 0 ? m_model->rowCount() - 1 : row;
        for (int r = first; r <= last; ++r) {
            const bool on = (m_list.GetItemState(r, LVIS_SELECTED) & LVIS_SELECTED) != 0;
            if (on != sel->isRowSelected(r, QModelIndex()))
                sel->select(m_model->index(r, 0), (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                      QItemSelectionModel::Rows);
        }
        m_syncing = false;
    });
    return view;
}

BOOL CListCtrlView::Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    return CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

int CListCtrlView::InsertColumn(int nCol, LPCWSTR lpszColumnHeading, int, int nWidth) {
    if (!m_model)
        return -1;
    const int at = m_model->InsertColumn(nCol, QString::fromStdU16String(lpszColumnHeading ? lpszColumnHeading : u""));
    if (QTableView *view = GetTableView(); view && nWidth >= 0)
        view->setColumnWidth(at, nWidth);
    return at;
}

void CListCtrlView::SetImageList(CImageList *pImageList) {
    if (m_model)
        m_model->SetImageList(pImageList);
}

QTableView *CListCtrlView::GetTableView() const {
    return qobject_cast<QTableView *>(GetWidget());
}

int CListCtrlView::HitTest(POINT pt) const {
    QTableView *view = GetTableView();
    if (!view)
        return -1;
    const QModelIndex index = view->indexAt(QPoint(pt.x, pt.y));
    return index.isValid() ? index.row() : -1;
}

BOOL CListCtrlView::GetItemRect(int nItem, LPRECT lpRect) const {
    QTableView *view = GetTableView();
    if (!view || !lpRect || nItem < 0 || nItem >= m_model->rowCount())
        return FALSE;
    QRect r = view->visualRect(m_model->index(nItem, 0));
    for (int c = 1; c < m_model->columnCount(); ++c)
        r = r.united(view->visualRect(m_model->index(nItem, c)));
    *lpRect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    return TRUE;
}
