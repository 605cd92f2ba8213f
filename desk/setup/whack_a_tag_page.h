// The TAP Interface page of the options: dependent tabs, the special navigation buttons, the summary tab and
// its compartments, sorting, completion, multi-row tabs, loading the next file, and the buttons' size, style
// and font.
#pragma once

#include "controls/group_check.h"
#include "cvplatformgui/theme.h"
#include "setup/options_page.h"

#include <array>

class CWhackATagPage : public COptionsPage {
public:
    enum {
        IDD = 459,
        IDC_DEPENDENT_GROUP = 1280,
        IDC_HIDE_DEPENDENT = 1346,
        IDC_DEPENDENT_NOTE = 1842,
        IDC_SPECIAL_GROUP = 1836,
        IDC_SKIP = 1323,
        IDC_SAME = 1324,
        IDC_AUTO_SAME = 1652,
        IDC_MODE_SKIP = 1649,
        IDC_UNBYPASS = 1650,
        IDC_SUMMARY_GROUP = 1282,
        IDC_SUMMARY_TAB = 1352,
        IDC_SUMMARY_NOTE = 1843,
        IDC_IPTC = 1055,
        IDC_EXIF = 1315,
        IDC_XMP = 1317,
        IDC_TIFF = 1326,
        IDC_PDF = 1332,
        IDC_PHOTOSHOP = 1334,
        IDC_MP3 = 1358,
        IDC_ID3 = 1357,
        IDC_FILESYSTEM = 1070,
        IDC_BEHAVIOUR_GROUP = 1837,
        IDC_SORT_BUTTONS = 1227,
        IDC_AUTO_COMPLETE = 1281,
        IDC_MULTI_ROW = 1228,
        IDC_AUTO_FINISH = 1355,
        IDC_HEIGHT_GROUP = 1838,
        IDC_STYLE_GROUP = 1839,
        IDC_HEIGHT_LABEL = 1841,
        IDC_HEIGHT = 1340,
        IDC_FLAT_STYLE = 1310,
        IDC_WIDTH_TO_TEXT = 1559,
        IDC_FIXED_WIDTH = 1215,
        IDC_UNIT_WIDTH = 1396,
        IDC_FIXED_WIDTH_VALUE = 1343,
        IDC_UNIT_WIDTH_VALUE = 1067,
        IDC_FONT_GROUP = 1840,
        IDC_FONT_SAMPLE = 1554,
        IDC_CHANGE_FONT = 1175,
    };
    // The navigation boxes in the order of their codes 1 to 4.
    static constexpr std::array<UINT, 4> kNavigationBoxes{IDC_SKIP, IDC_SAME, IDC_AUTO_SAME, IDC_MODE_SKIP};

    CWhackATagPage();

    BOOL OnApply() override;
    // Fails, changing nothing, on a width or height out of range.
    BOOL ApplyOptions();

    CWnd m_wndDependentGroup, m_wndSpecialGroup, m_wndSummaryGroup, m_wndBehaviourGroup, m_wndHeightGroup;
    CWnd m_wndStyleGroup, m_wndFontGroup;
    CGroupCheck m_wndHideDependent, m_wndSummaryTab;
    CStatic m_wndDependentNote, m_wndSummaryNote, m_wndHeightLabel, m_wndFontSample;
    CButton m_wndSkip, m_wndSame, m_wndAutoSame, m_wndModeSkip, m_wndUnbypass;
    // IPTC, EXIF, XMP, TIFF, PDF, Photoshop, MP3, ID3, Filesystem.
    std::array<CButton, 9> m_wndCompartments;
    CButton m_wndSortButtons, m_wndAutoComplete, m_wndMultiRow, m_wndAutoFinish, m_wndFlatStyle;
    CButton m_wndWidthToText, m_wndFixedWidth, m_wndUnitWidth, m_wndChangeFont;
    CEdit m_wndHeight, m_wndFixedWidthValue, m_wndUnitWidthValue;

    // The font description the font dialog starts from, kept for the program's run; its face is the
    // document's before each use.
    static LOGFONTW s_lf;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void FillPage() override;
    std::span<const cvtips::ToolTipKey> ToolTipTable() const override;

    void OnWidthToText();
    void OnFixedWidth();
    void OnUnitWidth();
    void OnSummaryTab();
    void OnChangeFont();
    void OnOptionChanged() { COptionsPage::OnOptionChanged(); }

private:
    CButton *NavigationBox(int code);
    // The sample shows the document's face, style and size in that font.
    void ShowFontSample();
};
