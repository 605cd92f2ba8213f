// A combo box that remembers what the user entered: its entries stand most recent first, without
// duplicates, up to a maximum, and are kept in the application profile as numbered values of one section
// ("<prefix>0000", "<prefix>0001", ...), with the text that was current under a value of its own.
#pragma once

#include "cvplatform/combo_box.h"
#include "cvplatformgui/simple_controls.h"

#include <string>

namespace cvdesk_detail {
// Holds the list the view shows, made before the view that refers to it.
struct HistoryComboModel {
    CComboBox m_model;
};
} // namespace cvdesk_detail

class CHistoryCombo : private cvdesk_detail::HistoryComboModel, public CComboBoxView {
public:
    // Without bAllowSortStyle the box never sorts (CBS_SORT is dropped from the style).
    explicit CHistoryCombo(BOOL bAllowSortStyle = FALSE);

    BOOL Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);

    // Reads the history of the section into the list; returns the current text (empty when it is not
    // saved or not stored). A null section or prefix, or an empty section, changes nothing.
    std::u16string LoadHistory(LPCWSTR lpszSection, LPCWSTR lpszKeyPrefix, BOOL bSaveRestoreLastCurrent = TRUE,
                               LPCWSTR lpszKeyCurItem = nullptr);
    // Puts the trimmed text on top, removing an equal entry further down and what passes the maximum,
    // and selects it; -1 for a blank text. Without a section or prefix, a plain append.
    int AddString(LPCWSTR lpszString);
    // Writes the entries (with the edit text added first when asked) and the current text.
    void SaveHistory(BOOL bAddCurrentItemToHistory = TRUE);
    // Deletes entries from the end until at most nMaxItems remain.
    int SetMaxHistoryItems(int nMaxItems);
    void SetCheckAccess(BOOL bCheckAccess) { m_bCheckAccess = bCheckAccess; }
    // The rows the open drop-down list shows.
    void SetDropSize(int nRows);

    int GetMaxHistoryItems() const { return m_nMaxHistoryItems; }

private:
    // The profile value that holds the current text.
    std::u16string CurrentItemKey() const;
    static std::u16string EntryKey(const std::u16string &prefix, int number);

    std::u16string m_sSection;
    std::u16string m_sKeyPrefix;
    std::u16string m_sKeyCurItem;
    BOOL m_bSaveRestoreLastCurrent = TRUE;
    int m_nMaxHistoryItems = 100;
    BOOL m_bAllowSortStyle = FALSE;
    BOOL m_bCheckAccess = FALSE;
    int m_nDropHeight = 10;
};
