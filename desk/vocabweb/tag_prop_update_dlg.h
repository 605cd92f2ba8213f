// "Update Vocabularies": the published modules and language packs that concern the nodes chosen in the All
// Tags tree, each with what its search-information record tells (prefix, language, contributor, URI,
// versions, date, licence, counts, forum and topic), and Fetch Updates Now, which loads the newest
// published revision of every selected row into the catalogue. GUI thread; the loads block it.
#pragma once

#include "controls/list_ctrl_ex.h"
#include "cvmarkup/kwlist.h"
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/controls.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CCorvaneDoc;

class CTagPropUpdateDlg : public CDialog {
public:
    enum : UINT {
        IDD = 1849,
        IDC_MODULES = 1973,
        IDC_FETCH = 1140,
        IDC_URI = 1747,
        IDC_URI_LABEL = 1162,
        IDC_PREFIX = 1594,
        IDC_PREFIX_LABEL = 1750,
        IDC_MODERATOR = 1748,
        IDC_MODERATOR_LABEL = 1749,
        IDC_INSTALLED = 1755,
        IDC_INSTALLED_LABEL = 1760,
        IDC_PUBLISHED = 1756,
        IDC_PUBLISHED_LABEL = 1758,
        IDC_STATUS = 1976,
        IDC_HELP_BUTTON = 9,
    };
    static constexpr int kColumns = 23;
    // Columns by id.
    enum {
        kColPrefix = 0,
        kColLanguage = 1,
        kColContributor = 2,
        kColUri = 3,
        kColInstalled = 5,
        kColPublished = 6,
        kColDate = 7,
        kColNodes = 10,
        kColForum = 17,
        kColTopic = 18,
    };
    // Flags of the updatables list: entries flagged 4 or 8 are not listed; bit 2 has its own particulars
    // (a language pack).
    static constexpr std::uintptr_t kOwnParticulars = 2, kNotListedModule = 4, kNotListedBelow = 8;

    // The column state of one column id.
    struct ColumnState {
        int order = 0;
        int width = 0;
    };
    using ChartState = std::array<ColumnState, kColumns>;

    // One listed entry: its index in the updatables list, and per column id the shown text or the number.
    struct Row {
        int index = 0;
        std::uint64_t publishDate = 0;
        std::array<std::uint64_t, kColumns> numbers{};
        std::array<bool, kColumns> hasNumber{};
        std::array<std::u16string, kColumns> texts;
    };

    CTagPropUpdateDlg(CCorvaneDoc *pDoc, CWnd *pParent = nullptr);
    ~CTagPropUpdateDlg() override;

    // Set by the opener before DoModal: the updatable records (keys: description records, values: flags),
    // as CvDbE_FindUpdatables gives them; the opener keeps the list.
    CV_KWLIST_STRUCT_T *m_pUpdatables = nullptr;

    // The defaults: the widths of the column table, each column in its own place.
    static ChartState DefaultChart();
    // The stored text of 46 numbers when every order lies in 0..22 once and every width is at least 5;
    // otherwise the defaults.
    static ChartState ParseChart(std::u16string_view text);
    static std::u16string FormatChart(const ChartState &state);
    // Whether the column sorts by number.
    static bool IsNumericColumn(int column);
    // The sort of two rows on the column: below zero when a goes first.
    static int CompareRows(const Row &a, const Row &b, int column, bool ascending);

    // Sorts on the column: again on the sort column reverses it, another starts ascending.
    void SortOnColumn(int column);
    // Shows the row's record in the fields below the list and keeps what a fetch needs.
    void ShowRecord(int item);
    // Fetch Updates Now: every selected row in list order.
    void OnFetch();
    // Writes the column state as the list shows it to the settings.
    void SaveChartSettings();

    int GetSortColumn() const { return m_nSortColumn; }
    bool IsSortAscending() const { return m_bSortAscending; }
    const Row *RowOfItem(int item) const;

    CListCtrlEx m_wndModules;
    CEdit m_wndUri, m_wndPrefix, m_wndModerator, m_wndInstalled, m_wndPublished;
    CStatic m_wndUriLabel, m_wndPrefixLabel, m_wndModeratorLabel, m_wndInstalledLabel, m_wndPublishedLabel, m_wndStatus;
    CButton m_wndFetch, m_wndHelp, m_wndCancel;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnColumnClick(NMHDR *pNMHDR, LRESULT *pResult);
    void OnListClick(NMHDR *pNMHDR, LRESULT *pResult);
    BOOL OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult);

private:
    void FillList();
    void ReleaseRows();

    CCorvaneDoc *m_pDoc;
    CImageList m_images;
    std::vector<std::unique_ptr<Row>> m_rows;
    int m_nSortColumn = -1;
    bool m_bSortAscending = true;
    // What the record shown last tells the fetch.
    std::string m_strUri, m_strPrefix, m_strLanguage, m_strContributor;
    std::int64_t m_nTopicId = 0;
    bool m_bHasLanguage = false;
    std::u16string m_strTip;
};
