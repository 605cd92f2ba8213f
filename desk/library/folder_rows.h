// The rows of the Library pane's folder list, apart from any window: which library folders have a row, in
// which order, the nine texts each row shows, and the chain that links the rows' records in row order.
// Folder scans, the refresh after a scan and the sort worker change it from their threads; the pane then
// brings its list control in line on the GUI thread. Whole-list work takes the list lock first and the
// chain lock inside it; row removal and the chain take the chain lock alone.
#pragma once

#include "library/shell_tree.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The nine logical columns of the folder list.
enum FolderColumn {
    kColFolderName = 0,
    kColFiles,
    kColUntagged,
    kColNewestFile,
    kColAverage,
    kColUnique,
    kColModified,
    kColCreated,
    kColFullPath,
    kFolderColumns
};

// The time of the folder's newest file as the catalogue reckoned it, 0 for a folder outside the catalogue;
// the list and the file-system tree sort by it.
uint64_t NewestFileTime(const ShellItemData *record);

// Row icons: the folder could be read, or not.
constexpr int kRowIconReadable = 2;
constexpr int kRowIconUnreadable = 6;

struct FolderRow {
    ShellItemData *record = nullptr;
    int image = kRowIconReadable;
    std::array<std::u16string, kFolderColumns> texts;
};

class CFolderRows {
public:
    std::recursive_mutex &ListLock() { return m_listLock; }
    std::recursive_mutex &ChainLock() { return m_chainLock; }

    int Count() const;
    // A copy of the row, or an empty row (no record) past the end.
    FolderRow Row(int row) const;
    ShellItemData *RecordOf(int row) const;
    // The row whose record it is, or -1.
    int Find(const ShellItemData *record) const;
    // The row whose Full Path is the path, compared without regard to case; -1 when none.
    int FindByPath(std::u16string_view path) const;

    // Appends a row for the record, sets its in-list bit and links it into the chain; returns the row.
    int Append(ShellItemData *record, int image, const std::u16string &title);
    void SetText(int row, int column, std::u16string text);
    void SetImage(int row, int image);
    // Clears the row's in-list bit, unlinks its record and deletes the row; false for no such row.
    bool Remove(int row);

    // Links the record into the chain at the row's place; a record that already has a neighbour stays.
    void LinkRecord(ShellItemData *record, int row);
    // Takes the record out of the chain (the head moves on when it was first) and clears both links.
    void UnlinkRecord(ShellItemData *record);
    ShellItemData *Head() const;
    // The chain, walked from the head, holds exactly the rows' records in row order.
    bool ChainMatchesRows() const;

    // Sorts the rows by a logical column (ascending or not), keeping equal rows in their order; every
    // record is unlinked and linked again in the new order. Fewer than two rows stay as they are.
    void Sort(int column, bool ascending);

    // Counts every change, so that the pane knows when its list control is behind.
    uint64_t Generation() const;

private:
    void Touch() { m_generation.fetch_add(1, std::memory_order_release); }

    mutable std::recursive_mutex m_listLock;
    mutable std::recursive_mutex m_chainLock;
    std::vector<FolderRow> m_rows;
    ShellItemData *m_head = nullptr;
    // The row and record of the last link, which let an append skip the walk from the head.
    int m_lastInsertRow = -1;
    ShellItemData *m_lastInsertRecord = nullptr;
    std::atomic<uint64_t> m_generation{0};
};
