// The options' keyword pages: how keywords found in files are imported (Import Keywords, Import Structure,
// both on CompatibilityImportOptions) and how keywords are written for other programs (Compatibility, on
// CompatibilityExportOptions).
#pragma once

#include "cvplatform/combo_box.h"
#include "setup/options_page.h"

#include <array>

class COptionsImportKeywordsPage : public COptionsPage {
public:
    enum {
        IDD = 1839,
        IDC_COMPARTMENTS_GROUP = 1620,
        IDC_XMP_GROUP = 1964,
        IDC_MIGRATE_GROUP = 1952,
        IDC_FILE_PROPERTIES = 1791,
        IDC_IPTC = 1792,
        IDC_DC_SUBJECT = 1237,
        IDC_PDF_KEYWORDS = 1238,
        IDC_IPTC4XMP_KEYWORDS = 1239,
        IDC_IGNORE_IF_CVMD = 1790,
        IDC_TAG_BAG = 1240,
        IDC_SAME_FOR_FUTURE = 1241,
        IDC_SAME_FOR_THUMBSTRIP = 1242,
    };
    // The file-properties box keeps its own bit, which no other box of the import mask uses.
    static constexpr int kFilePropertiesBit = 0x400000;

    COptionsImportKeywordsPage();
    BOOL OnApply() override;
    BOOL ApplyOptions();
    CButton *Box(UINT id);

    CWnd m_wndCompartmentsGroup, m_wndXmpGroup, m_wndMigrateGroup;
    std::array<CButton, 9> m_wndBoxes;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void FillPage() override;
    std::span<const cvtips::ToolTipKey> ToolTipTable() const override;
    void OnSameForFuture();
    void OnSameForThumbstrip();
    void OnOptionChanged() { COptionsPage::OnOptionChanged(); }
};

class COptionsImportStructurePage : public COptionsPage {
public:
    enum {
        IDD = 1840,
        IDC_FILING_GROUP = 1952,
        IDC_DELIMITER_GROUP = 1795,
        IDC_WHAT_GROUP = 1620,
        IDC_TAG_BAG = 1240,
        IDC_IGNORE_ASSOCIATIONS = 1796,
        IDC_AUTO_CREATE_BRANCHES = 1244,
        IDC_AUTO_FILE = 1797,
        IDC_SAME_FOR_THUMBSTRIP = 1242,
        IDC_SAME_FOR_FUTURE = 1241,
        IDC_DIGITAL_IMAGE_LIBRARY = 1791,
        IDC_IPTC = 1792,
        IDC_DC_SUBJECT = 1237,
        IDC_PDF_KEYWORDS = 1238,
        IDC_IPTC4XMP_KEYWORDS = 1239,
        IDC_LAST_KEYWORD_XMP = 1243,
    };

    COptionsImportStructurePage();
    BOOL OnApply() override;
    BOOL ApplyOptions();
    CButton *Box(UINT id);

    CWnd m_wndFilingGroup, m_wndDelimiterGroup, m_wndWhatGroup;
    // The six filing boxes, the seven delimiters, the six sources.
    std::array<CButton, 19> m_wndBoxes;

    DECLARE_MESSAGE_MAP()

    // The generic handler of all three keyword pages: the page is changed.
    void OnOptionChanged() { COptionsPage::OnOptionChanged(); }

protected:
    void CreateControls(QWidget *host) override;
    void FillPage() override;
    std::span<const cvtips::ToolTipKey> ToolTipTable() const override;
    void OnTagBag();
    void OnAutoCreateBranches();
    void OnSameForFuture();
    void OnSameForThumbstrip();
};

class COptionsCompatibilityPage : public COptionsPage {
public:
    enum {
        IDD = 1841,
        IDC_STRUCTURED_GROUP = 1798,
        IDC_DELIMITED_GROUP = 1801,
        IDC_DELIMITER_GROUP = 1795,
        IDC_DESTINATIONS_GROUP = 1800,
        IDC_XMP_EMBEDDING_GROUP = 1804,
        IDC_DIGITAL_IMAGE_LIBRARY = 1797,
        IDC_FULL_PATHS = 1799,
        IDC_DEEPEST_LEAF = 1411,
        IDC_EACH_ELEMENT = 1803,
        IDC_IPTC = 1792,
        IDC_FILE_PROPERTIES = 1791,
        IDC_DC_SUBJECT = 1237,
        IDC_PDF_KEYWORDS = 1238,
        IDC_IPTC4XMP_KEYWORDS = 1239,
        IDC_LAST_KEYWORD_XMP = 1243,
        IDC_XMP_EMBEDDING = 1643,
    };
    // The delimiter buttons in the order of their codes 1 to 7.
    static constexpr std::array<UINT, 7> kDelimiters{1555, 1556, 1557, 1558, 1802, 1560, 1561};

    COptionsCompatibilityPage();
    BOOL OnApply() override;
    // Always writes CompatibilityExportOptions, CompatibilityImportOptions and MakernoteMaxListSize.
    BOOL ApplyOptions();
    void EnableDelimiterButtons(BOOL bEnable);
    CButton *Box(UINT id);

    CWnd m_wndStructuredGroup, m_wndDelimitedGroup, m_wndDelimiterGroup, m_wndDestinationsGroup;
    CWnd m_wndXmpEmbeddingGroup;
    // 1797, the three path forms, the seven delimiters, the six destinations.
    std::array<CButton, 17> m_wndBoxes;
    CComboBox m_XmpEmbedding;
    CComboBoxView m_wndXmpEmbedding{m_XmpEmbedding};

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void FillPage() override;
    std::span<const cvtips::ToolTipKey> ToolTipTable() const override;
    void OnFullPaths();
    void OnDeepestLeaf();
    void OnEachElement();
    void OnOptionChanged() { COptionsPage::OnOptionChanged(); }
};
