// CHistoryCombo: the history read from and written to the application profile, and the list kept most
// recent first.
#include "controls/history_combo.h"

#include "cvplatform/registry.h"
#include "cvplatform/utf.h"

#include <QString>

#include <cstdio>
#include <unistd.h>

namespace {
// Profile values are numbered in four digits.
constexpr int kLastEntryNumber = 999;
} // namespace

CHistoryCombo::CHistoryCombo(BOOL bAllowSortStyle) : CComboBoxView(m_model), m_bAllowSortStyle(bAllowSortStyle) {}

// A sorted list would undo the most-recent-first order, so CBS_SORT is removed unless the
// constructor allowed it. The row count is kept in m_nDropHeight, so a size chosen before creation
// is applied here.
BOOL CHistoryCombo::Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    if (!m_bAllowSortStyle)
        dwStyle &= ~CBS_SORT;
    if (!CComboBoxView::Create(dwStyle, rect, pParentWnd, nID))
        return FALSE;
    SetMinVisibleItems(m_nDropHeight);
    return TRUE;
}

void CHistoryCombo::SetDropSize(int nRows) {
    m_nDropHeight = nRows;
    SetMinVisibleItems(nRows);
}

// Pads the number to at least four digits: prefix "Dir" and 7 give "Dir0007".
std::u16string CHistoryCombo::EntryKey(const std::u16string &prefix, int number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", number);
    return prefix + cvplat::Utf8ToUtf16(digits);
}

// An explicit key wins, then the bare prefix, which has no digits appended and so differs from the
// entry keys, then a fixed name when both are empty.
std::u16string CHistoryCombo::CurrentItemKey() const {
    if (!m_sKeyCurItem.empty())
        return m_sKeyCurItem;
    if (!m_sKeyPrefix.empty())
        return m_sKeyPrefix;
    return u"Last";
}

std::u16string CHistoryCombo::LoadHistory(LPCWSTR lpszSection, LPCWSTR lpszKeyPrefix, BOOL bSaveRestoreLastCurrent,
                                          LPCWSTR lpszKeyCurItem) {
    if (!lpszSection || !lpszKeyPrefix || !*lpszSection)
        return {};
    m_sSection = lpszSection;
    m_sKeyPrefix = lpszKeyPrefix;
    m_sKeyCurItem = lpszKeyCurItem ? lpszKeyCurItem : u"";
    m_bSaveRestoreLastCurrent = bSaveRestoreLastCurrent;

    // Reading stops at the first empty value, so the stored numbers must run without a gap, as
    // SaveHistory writes them. Entries go straight to the model in stored order; this class's own
    // AddString would put each one on top and reverse them.
    for (int n = 0; n < m_nMaxHistoryItems; ++n) {
        const std::u16string value = cvplat::GetProfileString(m_sSection, EntryKey(m_sKeyPrefix, n));
        if (value.empty())
            break;
        // Folders that went since are left out when asked.
        if (m_bCheckAccess && ::access(cvplat::Utf16ToUtf8(value).c_str(), F_OK) != 0)
            continue;
        m_model.AddString(value.c_str());
    }

    std::u16string current;
    if (m_bSaveRestoreLastCurrent) {
        current = cvplat::GetProfileString(m_sSection, CurrentItemKey());
        if (!current.empty()) {
            // Text that is not in the list goes into the edit field if there is one; the caller
            // gets it back either way.
            const int found = m_model.FindStringExact(-1, current.c_str());
            if (found >= 0)
                m_model.SetCurSel(found);
            else if (HasEditField())
                SetWindowText(current.c_str());
        }
    }
    Flush();
    return current;
}

int CHistoryCombo::AddString(LPCWSTR lpszString) {
    if (m_sSection.empty() || m_sKeyPrefix.empty())
        return m_model.AddString(lpszString);
    const std::u16string text = QString::fromStdU16String(lpszString ? lpszString : u"").trimmed().toStdU16String();
    if (text.empty())
        return -1;
    auto lock = m_model.Lock();
    const int index = m_model.InsertString(0, text.c_str());
    // The search starts after the new entry at 0, and a hit at 0 is that entry itself, hence the
    // test for more than 0. Adding B to A, B, C gives B, A, B, C; the older B is found at 2 and
    // deleted, leaving B, A, C.
    const int older = m_model.FindStringExact(0, text.c_str());
    if (older > 0)
        m_model.DeleteString(static_cast<UINT>(older));
    while (m_model.GetCount() > m_nMaxHistoryItems)
        m_model.DeleteString(static_cast<UINT>(m_model.GetCount() - 1));
    m_model.SetCurSel(index);
    Flush();
    return index;
}

void CHistoryCombo::SaveHistory(BOOL bAddCurrentItemToHistory) {
    if (m_sSection.empty())
        return;
    if (bAddCurrentItemToHistory) {
        const std::u16string edited = GetWindowText();
        AddString(edited.c_str());
    }
    // At most the maximum is written; the values after the last one written are stale.
    int n = 0;
    {
        auto lock = m_model.Lock();
        const int count = std::min(m_model.GetCount(), m_nMaxHistoryItems);
        for (; n < count; ++n) {
            std::u16string text;
            m_model.GetLBText(n, text);
            cvplat::WriteProfileString(m_sSection, EntryKey(m_sKeyPrefix, n), text.c_str());
        }
    }
    // Continues from the first number not written and stops at the first empty value. With three
    // entries now and five before, 0003 and 0004 are removed and 0005 ends the loop.
    for (; n <= kLastEntryNumber; ++n) {
        const std::u16string key = EntryKey(m_sKeyPrefix, n);
        if (cvplat::GetProfileString(m_sSection, key).empty())
            break;
        cvplat::WriteProfileString(m_sSection, key, nullptr);
    }
    if (m_bSaveRestoreLastCurrent) {
        const std::u16string current = GetWindowText();
        cvplat::WriteProfileString(m_sSection, CurrentItemKey(), current.c_str());
    }
}

// Shortens only the list; the profile follows at the next SaveHistory. The lower bound of 0 ends
// the loop at an empty list when nMaxItems is negative.
int CHistoryCombo::SetMaxHistoryItems(int nMaxItems) {
    m_nMaxHistoryItems = nMaxItems;
    auto lock = m_model.Lock();
    while (m_model.GetCount() > std::max(0, nMaxItems))
        m_model.DeleteString(static_cast<UINT>(m_model.GetCount() - 1));
    Flush();
    return m_nMaxHistoryItems;
}
