// The Qt table model over a core list, and the report list window that shows it.
#include "list_rows_model.h"

#include <QHeaderView>
#include <QMetaObject>
#include <QTableView>

using cvplat::ListChange;
using cvplat::ListChangeKind;

namespace cvgui {

ListRowsModel::ListRowsModel(CListCtrl &list, QObject *parent) : QAbstractTableModel(parent), m_list(list) {
    // Held over both steps, so that no change can fall between counting the rows and starting to
    // observe, where it would be neither counted nor reported.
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
    // The observer goes first, so no new changes are queued. The flag is set before the reset
    // because views may ask for data during it, and data() must then no longer touch the list.
    m_list.RemoveChangeObserver(m_observer);
    m_detached = true;
    beginResetModel();
    m_rows = 0;
    endResetModel();
}

int ListRowsModel::InsertColumn(int nCol, const QString &heading) {
    // An index out of range is moved to the nearest end: with two columns, 9 becomes 2 and
    // appends. The index really used is returned.
    const int at = std::clamp(nCol, 0, static_cast<int>(m_columns.size()));
    // A list without columns shows one unnamed column; the first column takes its place.
    if (m_columns.empty()) {
        m_columns.push_back(heading);
        // columnCount() was already 1, so announcing an inserted column would make the views count
        // two; only the heading changes.
        emit headerDataChanged(Qt::Horizontal, 0, 0);
        return 0;
    }
    beginInsertColumns(QModelIndex(), at, at);
    m_columns.insert(m_columns.begin() + at, heading);
    endInsertColumns();
    return at;
}

bool ListRowsModel::RemoveColumn(int nCol) {
    if (nCol < 0 || nCol >= static_cast<int>(m_columns.size()))
        return false;
    // The mirror of the first insertion: columnCount() stays 1 after the last column goes, so no
    // removal is announced.
    if (m_columns.size() == 1) {
        m_columns.clear();
        emit headerDataChanged(Qt::Horizontal, 0, 0);
        return true;
    }
    beginRemoveColumns(QModelIndex(), nCol, nCol);
    m_columns.erase(m_columns.begin() + nCol);
    endRemoveColumns();
    return true;
}

bool ListRowsModel::SetHeading(int nCol, const QString &heading) {
    if (nCol < 0 || nCol >= static_cast<int>(m_columns.size()))
        return false;
    m_columns[static_cast<std::size_t>(nCol)] = heading;
    emit headerDataChanged(Qt::Horizontal, nCol, nCol);
    return true;
}

// May run on whichever thread changes the list, so it touches only the members guarded by
// m_pendingMutex. The queued call brings the work to the model's own thread, and m_scheduled lets
// a burst of changes share one Flush.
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
    // Keeps the list from changing while the batch is replayed, so that m_rows can catch up with
    // it.
    auto listLock = m_list.Lock();
    std::vector<ListChange> changes;
    {
        std::lock_guard lock(m_pendingMutex);
        // Taking the batch and clearing the flag under one lock means a change arriving afterwards
        // posts a new Flush and is not left waiting.
        changes.swap(m_pending);
        m_scheduled = false;
    }
    // Changes are replayed in order, one at a time, because each index refers to the list as it
    // was at that change. From 3 rows, an insert at 3 and a delete at 0 take m_rows to 4 and back
    // to 3. Qt needs every count change placed between its begin and end calls.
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
                // dataChanged makes the view read the cells again, but selection and focus belong
                // to the view, so state changes are also passed to the notice.
                if ((c.mask & LVIF_STATE) && m_stateNotice)
                    m_stateNotice(c.index, c.stateBits);
            }
            break;
        case ListChangeKind::Sorted:
            emit layoutAboutToBeChanged();
            emit layoutChanged();
            // A sort can move any row, so the notice gets -1 in place of a row, with both the
            // selection and focus bits.
            if (m_stateNotice)
                m_stateNotice(-1, LVIS_SELECTED | LVIS_FOCUSED);
            break;
        }
    }
}

void ListRowsModel::SetOwnerRows(int count) {
    if (m_detached)
        return;
    count = std::max(0, count);
    m_ownerData = true;
    // Only the difference is announced, with an inclusive last row: from 3 to 5 rows inserts 3 to
    // 4, and from 5 to 2 removes 2 to 4. An equal count sends nothing.
    if (count > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, count - 1);
        m_rows = count;
        endInsertRows();
    } else if (count < m_rows) {
        beginRemoveRows(QModelIndex(), count, m_rows - 1);
        m_rows = count;
        endRemoveRows();
    }
}

int ListRowsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int ListRowsModel::columnCount(const QModelIndex &parent) const {
    // At least one column is reported, so the rows of a list without columns can still be seen. A
    // valid parent gives 0 because a table's cells have no children.
    return parent.isValid() ? 0 : std::max(1, static_cast<int>(m_columns.size()));
}

QVariant ListRowsModel::data(const QModelIndex &index, int role) const {
    // After Detach the list may be gone, so nothing below may be reached.
    if (!index.isValid() || m_detached)
        return {};
    if (m_ownerData) {
        // The list holds no rows: every cell is the owner's.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return m_ask ? m_ask(index.row(), index.column(), LVIF_TEXT) : QVariant(QString());
        if (role == Qt::DecorationRole && m_images && index.column() == 0 && m_ask)
            return m_images->GetIcon(m_ask(index.row(), 0, LVIF_IMAGE).toInt());
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // Comes before the stored text is read, so in this mode the owner is asked even for cells
        // that hold text of their own.
        if (m_askAllTexts)
            return m_ask ? m_ask(index.row(), index.column(), LVIF_TEXT) : QVariant(QString());
        const std::u16string text = m_list.GetItemText(index.row(), index.column());
        if (text == LPSTR_TEXTCALLBACKW)
            return m_ask ? m_ask(index.row(), index.column(), LVIF_TEXT) : QVariant(QString());
        return QString::fromStdU16String(text);
    }
    case Qt::DecorationRole: {
        if (!m_images || index.column() != 0)
            return {};
        LVITEMW item;
        item.mask = LVIF_IMAGE;
        item.iItem = index.row();
        if (!m_list.GetItem(&item))
            return {};
        // The row keeps only a marker, and the real image number is asked for each time. A number
        // outside the image list gives an empty icon.
        if (item.iImage == I_IMAGECALLBACK && m_ask)
            item.iImage = m_ask(index.row(), 0, LVIF_IMAGE).toInt();
        return m_images->GetIcon(item.iImage);
    }
    case Qt::CheckStateRole:
        if (!m_checkBoxes || index.column() != 0)
            return {};
        // The state image number sits in the bits from 12 up: 0x2000 gives 2, which is checked,
        // while 0x1000 gives 1 and shows as unchecked, as does a row with no state image.
        return (m_list.GetItemState(index.row(), LVIS_STATEIMAGEMASK) >> 12) == 2 ? Qt::Checked : Qt::Unchecked;
    case Qt::UserRole:
        return QVariant::fromValue(static_cast<qulonglong>(m_list.GetItemData(index.row())));
    default:
        return {};
    }
}

void ListRowsModel::SetCheckBoxes(bool on, std::function<void(int)> toggle) {
    m_checkBoxes = on;
    m_toggle = std::move(toggle);
    // Makes the view redraw the checks of the rows it already shows; an empty model has no valid
    // index to name.
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, 0), {Qt::CheckStateRole});
}

void ListRowsModel::SetLabelEdit(std::function<bool(int)> editable, std::function<void(int, const QString &)> commit) {
    m_editable = std::move(editable);
    m_commit = std::move(commit);
}

Qt::ItemFlags ListRowsModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid() || index.column() != 0 || m_detached)
        return f;
    if (m_checkBoxes)
        f |= Qt::ItemIsUserCheckable;
    // Asked anew on each call, so the owner can allow or refuse editing row by row.
    if (m_editable && m_editable(index.row()))
        f |= Qt::ItemIsEditable;
    return f;
}

// Stores nothing and emits no dataChanged itself. The callback acts on the edit, and if it changes
// the list, the new value comes back to the view through Enqueue and Flush.
bool ListRowsModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!index.isValid() || m_detached || index.column() != 0)
        return false;
    if (role == Qt::CheckStateRole && m_checkBoxes && m_toggle) {
        // The requested check value is not passed on; the callback learns only which row to
        // toggle.
        m_toggle(index.row());
        return true;
    }
    if (role == Qt::EditRole && m_commit) {
        m_commit(index.row(), value.toString());
        return true;
    }
    return false;
}

QVariant ListRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(m_columns.size()))
        return m_columns[static_cast<std::size_t>(section)];
    // Rows get no numbers in a vertical header, and the single column of a list without columns
    // gets no name.
    return {};
}

} // namespace cvgui
