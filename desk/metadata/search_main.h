// The Search pane's simple search (typed words become the terms and tag buttons of the search), its
// result-limit dialog, and the dialog in which the user gives a parameter's value, comparison and
// characters for the tag-button search.
#pragma once

#include "controls/task_panel_dlg.h"
#include "metadata/search_whack.h"

#include "cvplatformgui/dialogs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CWhackSearchView;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;
class QGroupBox;
struct perTreenode;

// One typed term: where it starts in the text, its text, and its marks.
struct SearchTerm {
    std::size_t start = 0;
    std::u16string text;
    bool plus = false, minus = false, qualify = false, quoted = false;
    // 1 All (plus), 3 Not (minus), else 2 Any.
    int Section() const { return plus ? 1 : minus ? 3 : 2; }
};

// The terms of a search text: a term runs up to a blank outside double quotes; '+' marks it All, '@'
// qualified, '-' at the start of the text or after a blank Not, and a double quote toggles quoting (the
// quotes are not part of the text).
std::vector<SearchTerm> TokenizeSearchText(std::u16string_view text);

// Option bits of the simple search, as the settings and the search context's options word keep them.
enum : std::uint32_t {
    kSearchFileNames = 1,
    kSearchParamValues = 2,
    kSearchMatchCase = 4,
    kSearchPartialWords = 8,
};

class CSearchMain : public CTaskPanelDlg {
public:
    static constexpr UINT kTextId = 1110, kFrameId = 1171, kFileNamesId = 1555, kParamValuesId = 1557,
                          kMatchCaseId = 1556, kPartialId = 1558, kGetResultsId = 1363;

    explicit CSearchMain(CWhackSearchView &view);
    ~CSearchMain() override;

    BOOL OnInitDialog() override;
    // Enter in the search text runs the search.
    void OnOK() override;

    // Turns the typed words into the terms and buttons of the search and runs it.
    void OnGetResults();
    // Empties the search and the text.
    void OnNewSearch();
    // The four check boxes into the settings and the search context's options word.
    void StoreSearchFlags();

    QLineEdit *GetTextEdit() const { return m_pText; }
    QCheckBox *GetOptionBox(UINT nId) const;
    void SetSearchText(const std::u16string &text);

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void OnSize(UINT nType, int cx, int cy);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnRefresh();
    void OnTagButtonMode();
    void OnStructuredMode();
    void OnUpdateModes(CCmdUI *pCmdUI);

private:
    void Layout(int cx);

    CWhackSearchView &m_view;
    QGroupBox *m_pFrame = nullptr;
    QLineEdit *m_pText = nullptr;
    QCheckBox *m_pFileNames = nullptr, *m_pParamValues = nullptr, *m_pMatchCase = nullptr, *m_pPartial = nullptr;
    QWidget *m_pGetResults = nullptr;
};

class CSearchOptions : public CTaskPanelDlg {
public:
    static constexpr UINT kUnlimitedId = 1746, kLimitedId = 1392, kLimitId = 1745;

    explicit CSearchOptions(CWhackSearchView &view);
    ~CSearchOptions() override;

    BOOL OnInitDialog() override;
    // The caption of the options group: the limit when it applies, else that all results show.
    std::u16string Caption() const;

    void OnUnlimited();
    void OnLimited();
    // A text that reads as a number other than zero becomes the limit.
    void OnLimitChanged();
    QLineEdit *GetLimitEdit() const { return m_pLimit; }

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;

private:
    void ShowCaption();

    CWhackSearchView &m_view;
    QLineEdit *m_pLimit = nullptr;
};

class CSearchParamDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 995;
    static constexpr UINT kFirstCaptionId = 1895, kSecondCaptionId = 1897, kFirstValueId = 1591,
                          kFirstComparisonId = 1894, kSecondValueId = 1592, kSecondComparisonId = 1896, kRangeId = 1555,
                          kAllCharsId = 2012, kSomeCharsId = 1971, kNoCharsId = 1931, kAllCharsTextId = 2014,
                          kSomeCharsTextId = 2009, kNoCharsTextId = 2013, kScanId = 1140, kMatchingId = 2015;

    explicit CSearchParamDlg(CWnd *pParent = nullptr);
    ~CSearchParamDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnSpecifyRange();
    void OnScanForData();

    // The text constraint the answers make for the tag's button: the character sets (All 2, Some 4, None 1,
    // the last one in use giving the text), else a comparison or range as a pattern over the values the
    // catalogue holds. None when nothing was asked.
    std::optional<CSearchButton::OwnedConstraint> MakeConstraint() const;

    // Given before DoModal.
    perTreenode *m_pNode = nullptr;
    int m_nSection = 1;
    // The answers after OK.
    int m_bRange = 0;
    int m_nFirstComparison = -1, m_nSecondComparison = -1;
    std::u16string m_strFirstValue, m_strSecondValue;
    std::uint64_t m_nFirstValue = 0, m_nSecondValue = 0;
    int m_bAllChars = 0, m_bSomeChars = 0, m_bNoChars = 0;
    std::u16string m_strAllChars, m_strSomeChars, m_strNoChars;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void OnNothing() {}

private:
    QComboBox *Combo(UINT nId) const;
    QLineEdit *Edit(UINT nId) const;
    QCheckBox *Check(UINT nId) const;
};
