// The table model that shows the rows of a core list in a QTableView.
#pragma once

#include "cvplatformgui/controls.h"

#include <QAbstractTableModel>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

namespace cvgui {

// Rows of a core list; the columns are the view's.
class ListRowsModel : public QAbstractTableModel {
public:
    explicit ListRowsModel(CListCtrl &list, QObject *parent = nullptr);
    ~ListRowsModel() override;
    // Stops following the list and shows nothing more; the list may then go before the model does.
    void Detach();

    void SetImageList(const CImageList *images) { m_images = images; }
    int InsertColumn(int nCol, const QString &heading);
    bool RemoveColumn(int nCol);
    int ColumnsInserted() const { return static_cast<int>(m_columns.size()); }
    bool SetHeading(int nCol, const QString &heading);
    // Every text is asked through the display-information function.
    void SetAskAllTexts(bool on) { m_askAllTexts = on; }
    // Owner data: `count` rows whose cells are all asked through the display-information function.
    void SetOwnerRows(int count);
    void Flush();
    // Row state changes (selection, focus) reach the view through this.
    void SetStateNotice(std::function<void(int row, UINT stateBits)> notice) { m_stateNotice = std::move(notice); }

    // Cells marked for a callback are asked of this function (the view asks the list's owner).
    void SetDisplayInfo(std::function<QVariant(int row, int column, UINT mask)> ask) { m_ask = std::move(ask); }
    // With check boxes the rows' state images show as checks; a check changed in the view calls toggle.
    void SetCheckBoxes(bool on, std::function<void(int row)> toggle = {});
    // While editable(row) holds, column 0 of the row has an editor; its text goes to commit.
    void SetLabelEdit(std::function<bool(int row)> editable, std::function<void(int row, const QString &)> commit);
    bool HasCheckBoxes() const { return m_checkBoxes; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    void Enqueue(const cvplat::ListChange &change);

    CListCtrl &m_list;
    const CImageList *m_images = nullptr;
    int m_observer = 0;
    bool m_detached = false;
    int m_rows = 0;
    std::vector<QString> m_columns;
    std::mutex m_pendingMutex;
    std::vector<cvplat::ListChange> m_pending;
    bool m_scheduled = false;
    std::function<void(int, UINT)> m_stateNotice;
    std::function<QVariant(int, int, UINT)> m_ask;
    bool m_checkBoxes = false;
    bool m_askAllTexts = false;
    bool m_ownerData = false;
    std::function<void(int)> m_toggle;
    std::function<bool(int)> m_editable;
    std::function<void(int, const QString &)> m_commit;
};

} // namespace cvgui
