// The folder list's rows and their chain. Every function takes the lock its work needs, so callers on any
// thread may use them; a caller that must see several steps as one holds the list lock around them.
#include "library/folder_rows.h"

#include <QString>

#include <algorithm>
#include <cstdlib>

namespace {

// Case is ignored, so two paths that differ only in case compare as equal; FindByPath depends on
// that as much as the sort does.
int CompareTexts(const std::u16string &a, const std::u16string &b) {
    return QString::compare(QString::fromStdU16String(a), QString::fromStdU16String(b), Qt::CaseInsensitive);
}

// Counts are parsed back from the cell, so "9" sorts before "12", which text order would reverse.
// An empty cell or one that is not a plain whole number counts as 0.
long long NumberOf(const std::u16string &text) {
    return QString::fromStdU16String(text).trimmed().toLongLong();
}

double FloatOf(const std::u16string &text) {
    return QString::fromStdU16String(text).trimmed().toDouble();
}

// Comparing instead of subtracting keeps the sign right for unsigned 64-bit times, whose
// difference would wrap round.
template <class T> int Compare(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Names and paths compare as text and counts as numbers, but the three date columns compare the
// times in the record, so the wording of a date cell has no effect on the order. A column outside
// the list makes all rows equal, and the stable sort then leaves them where they are.
int CompareRows(const FolderRow &a, const FolderRow &b, int column) {
    switch (column) {
    case kColFolderName:
    case kColFullPath:
        return CompareTexts(a.texts[column], b.texts[column]);
    case kColFiles:
    case kColUntagged:
    case kColUnique:
        return Compare(NumberOf(a.texts[column]), NumberOf(b.texts[column]));
    case kColAverage:
        return Compare(FloatOf(a.texts[column]), FloatOf(b.texts[column]));
    case kColNewestFile:
        return Compare(NewestFileTime(a.record), NewestFileTime(b.record));
    case kColModified:
        return Compare(a.record ? a.record->modified : 0, b.record ? b.record->modified : 0);
    case kColCreated:
        return Compare(a.record ? a.record->changed : 0, b.record ? b.record->changed : 0);
    default:
        return 0;
    }
}

} // namespace

uint64_t NewestFileTime(const ShellItemData *record) {
    return record && record->catalogue ? record->catalogue->folder_values[1] : 0;
}

int CFolderRows::Count() const {
    std::lock_guard chain(m_chainLock);
    return static_cast<int>(m_rows.size());
}

// The copy is made under the lock, so its texts stay valid for the caller after another thread
// changes or removes the row.
FolderRow CFolderRows::Row(int row) const {
    std::lock_guard chain(m_chainLock);
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<size_t>(row)] : FolderRow{};
}

ShellItemData *CFolderRows::RecordOf(int row) const {
    std::lock_guard chain(m_chainLock);
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<size_t>(row)].record : nullptr;
}

// The number returned goes stale with the next Remove or Sort. Remove takes only the chain lock,
// so a caller who goes on to use the number has to hold that one.
int CFolderRows::Find(const ShellItemData *record) const {
    std::lock_guard chain(m_chainLock);
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].record == record)
            return static_cast<int>(i);
    return -1;
}

int CFolderRows::FindByPath(std::u16string_view path) const {
    std::lock_guard chain(m_chainLock);
    const std::u16string wanted(path);
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (CompareTexts(m_rows[i].texts[kColFullPath], wanted) == 0)
            return static_cast<int>(i);
    return -1;
}

// The record must not be null, because its flags are set here. The row is stored before the record
// is linked, since LinkRecord finds the neighbour through the rows.
int CFolderRows::Append(ShellItemData *record, int image, const std::u16string &title) {
    std::lock_guard list(m_listLock);
    int row;
    {
        std::lock_guard chain(m_chainLock);
        FolderRow added;
        added.record = record;
        added.image = image;
        added.texts[kColFolderName] = title;
        m_rows.push_back(std::move(added));
        row = static_cast<int>(m_rows.size()) - 1;
        record->flags |= CV_SHELL_IN_LIST;
    }
    LinkRecord(record, row);
    Touch();
    return row;
}

void CFolderRows::SetText(int row, int column, std::u16string text) {
    std::lock_guard chain(m_chainLock);
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0 || column >= kFolderColumns)
        return;
    std::u16string &cell = m_rows[static_cast<size_t>(row)].texts[static_cast<size_t>(column)];
    // Writing the same text again does not raise the generation, so a refresh that changes nothing
    // gives the pane no reason to update its list control.
    if (cell != text) {
        cell = std::move(text);
        Touch();
    }
}

void CFolderRows::SetImage(int row, int image) {
    std::lock_guard chain(m_chainLock);
    if (row >= 0 && row < static_cast<int>(m_rows.size()) && m_rows[static_cast<size_t>(row)].image != image) {
        m_rows[static_cast<size_t>(row)].image = image;
        Touch();
    }
}

bool CFolderRows::Remove(int row) {
    std::lock_guard chain(m_chainLock);
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return false;
    // The pointer is taken before the erase, after which this index names the following row or
    // none.
    ShellItemData *record = m_rows[static_cast<size_t>(row)].record;
    m_rows.erase(m_rows.begin() + row);
    if (record) {
        record->flags &= ~CV_SHELL_IN_LIST;
        UnlinkRecord(record);
    }
    // The remembered insertion place no longer names the same row.
    m_lastInsertRow = -1;
    m_lastInsertRecord = nullptr;
    Touch();
    return true;
}

void CFolderRows::LinkRecord(ShellItemData *record, int row) {
    std::lock_guard chain(m_chainLock);
    // A record that is alone in the chain has no neighbours, so only the comparison with the head
    // shows that it is already linked.
    if (!record || record->listNext || record->listPrevious || record == m_head)
        return;
    if (row <= 0) {
        record->listNext = m_head;
        if (m_head)
            m_head->listPrevious = record;
        m_head = record;
        m_lastInsertRow = 0;
    } else {
        // The neighbour is the record of the row above, which must itself be linked already.
        // Linking several rows therefore has to go from the top down, as Sort does.
        ShellItemData *before = nullptr;
        if (row - 1 == m_lastInsertRow && RecordOf(row - 1) == m_lastInsertRecord)
            before = m_lastInsertRecord;
        else
            before = RecordOf(row - 1);
        if (!before) {
            // No row before it: the record starts the chain.
            LinkRecord(record, 0);
            return;
        }
        // To put B between A and C, B first takes A as previous and C as next; only then are C and
        // A turned to B. Setting A's next link earlier would lose C.
        record->listPrevious = before;
        record->listNext = before->listNext;
        if (before->listNext)
            before->listNext->listPrevious = record;
        before->listNext = record;
        m_lastInsertRow = row;
    }
    m_lastInsertRecord = record;
}

void CFolderRows::UnlinkRecord(ShellItemData *record) {
    std::lock_guard chain(m_chainLock);
    if (!record)
        return;
    // The head and both neighbours are moved on while the record's own links are still readable;
    // they are cleared last, which also lets LinkRecord accept the record again.
    if (m_head == record)
        m_head = record->listNext;
    if (record->listPrevious)
        record->listPrevious->listNext = record->listNext;
    if (record->listNext)
        record->listNext->listPrevious = record->listPrevious;
    record->listNext = record->listPrevious = nullptr;
    if (m_lastInsertRecord == record) {
        m_lastInsertRecord = nullptr;
        m_lastInsertRow = -1;
    }
}

ShellItemData *CFolderRows::Head() const {
    std::lock_guard chain(m_chainLock);
    return m_head;
}

bool CFolderRows::ChainMatchesRows() const {
    std::lock_guard chain(m_chainLock);
    const ShellItemData *walk = m_head;
    const ShellItemData *previous = nullptr;
    for (const FolderRow &row : m_rows) {
        if (walk != row.record || walk->listPrevious != previous || !(walk->flags & CV_SHELL_IN_LIST))
            return false;
        previous = walk;
        walk = walk->listNext;
    }
    // Records left over after the last row make the chain too long, so the walk must have reached
    // its end. For an empty list this means the head has to be null.
    return walk == nullptr;
}

void CFolderRows::Sort(int column, bool ascending) {
    std::lock_guard list(m_listLock);
    std::lock_guard chain(m_chainLock);
    if (m_rows.size() < 2)
        return;
    // Descending order tests for a greater result rather than turning the ascending answer round:
    // equal rows give false both ways, as a strict ordering requires, and keep their order.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const FolderRow &a, const FolderRow &b) {
        const int order = CompareRows(a, b, column);
        return ascending ? order < 0 : order > 0;
    });
    // All links and the head are cleared before any record is linked again, because LinkRecord
    // ignores a record that still has a neighbour or is the head.
    for (FolderRow &row : m_rows)
        if (row.record)
            row.record->listNext = row.record->listPrevious = nullptr;
    m_head = nullptr;
    m_lastInsertRow = -1;
    m_lastInsertRecord = nullptr;
    // Row 0 becomes the head, and each later record goes behind the one linked just before it.
    for (size_t i = 0; i < m_rows.size(); ++i)
        LinkRecord(m_rows[i].record, static_cast<int>(i));
    Touch();
}

uint64_t CFolderRows::Generation() const {
    // The acquire pairs with the release in Touch, so a thread that sees a new number also sees
    // what was written before that count.
    return m_generation.load(std::memory_order_acquire);
}
