// CWhackATagPage: how the TAP pane behaves and looks. The apply checks the sizes before it writes anything,
// so a value out of range leaves the document, the settings and the file as they were.
#include "setup/whack_a_tag_page.h"

#include "cvplatform/utf.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "metadata/search_whack.h"
#include "metadata/whack_search_view.h"
#include "shell/corvane_app.h"
#include "tagging/tabview.h"
#include "tagging/tag_bag_view.h"

#include <QFont>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The keys are built by joining adjacent string literals, so the macro has to stay a plain literal
// and cannot become a variable.
#define TAP_KEY "A Reorganization of CVAP/Dialogs/Options/TAP Interface/"
#define SUMMARY_TIP "ToolTip/Text as Tooltip/Show tags from this compartment on the Summary Tab."

// Looked up by control id when a tip is about to be shown. The ids are written as numbers and have
// to agree with the page's control ids.
constexpr cvtips::ToolTipKey kToolTips[] = {
    {1323,
     TAP_KEY "Checkbox/ShowSkipTAPButton/ToolTip/Text as Tooltip/Enable this option if you want a \"Skip\" button "
             "on the TAP tabs."},
    {1324, TAP_KEY "Checkbox/ShowSameAsLastTAPButton/ToolTip/Text as Tooltip/Enable this option if you want a button "
                   "that applies the same tags as the last file (Recommended)."},
    {1649, TAP_KEY "Checkbox/ShowModeSkipTAPButton/ToolTip/Text as Tooltip/Enable this option if you want the \"Mode "
                   "Skip\" button on TAP tabs."},
    {1650, TAP_KEY "Checkbox/ShowUnbypassButton/ToolTip/Text as Tooltip/Enable this option if you want buttons on the "
                   "TAP tab for the bypassed child nodes."},
    {1652, TAP_KEY "Checkbox/ShowAutoSameTAPButton/ToolTip/Text as Tooltip/Enable this option if you want a TAP button "
                   "to autoapply the same tags on a tab. (Hidden Feature)."},
    {1346,
     TAP_KEY "Checkbox/HideDependent/ToolTip/Text as Tooltip/Enable this option if you want Buttontab tabs hidden "
             "until the button is clicked (Recommended)."},
    {1352, TAP_KEY "Checkbox/ShowSummaryTab/ToolTip/Text as Tooltip/Enable this option if you want to see the Summary "
                   "Tab (changes to the file) before applying the tags (Recommended)."},
    {1355, TAP_KEY "Checkbox/Auto Finish/ToolTip/Text as Tooltip/Check to automatically save tags and load the next "
                   "file when a tag is applied from the last tab in the progression."},
    {1281, TAP_KEY "Checkbox/Auto Completion/ToolTip/Text as Tooltip/As you type a new tag, after the third character, "
                   "the first existing tag that matches will be shown in green text."},
    {1227, TAP_KEY "Checkbox/Alphabetize/ToolTip/Text as Tooltip/Automatically alphabetize buttons on Tabs."},
    {1228, TAP_KEY "Checkbox/MultiLineTabs/ToolTip/Text as Tooltip/Check to see all the Tabs in the TAP Interface "
                   "stacked in multiple rows. Uncheck to see all the tabs in one scrollable row (Recommended)."},
    {1310, TAP_KEY "Checkbox/FlatStyle/ToolTip/Text as Tooltip/Check to hide TAP button outlines until the mouse moves "
                   "over them."},
    {1340, TAP_KEY "TextEntry/Button Height/ToolTip/Text as Tooltip/Specify the height of TAP buttons in pixels."},
    {1559,
     TAP_KEY "RadioButton/SizeToFit/ToolTip/Text as Tooltip/Choose this setting to make buttons resize to fit the "
             "text very tightly (Compact, but not as pretty)."},
    {1215, TAP_KEY "RadioButton/SpecificWidth/ToolTip/Text as Tooltip/Choose this setting to make all buttons a "
                   "specific size (Full control over button size, but some text may be cropped)."},
    {1343,
     TAP_KEY "TextEntry/SpecificWidth/ToolTip/Text as Tooltip/The button width be exactly this many pixels wide."},
    {1396, TAP_KEY "RadioButton/FixedUnits/ToolTip/Text as Tooltip/Choose this setting to make button sizes fit into a "
                   "loose grid (Recommended)."},
    {1067, TAP_KEY "TextEntry/FixedUnits/ToolTip/Text as Tooltip/The button width will show all the button text, plus "
                   "increase in width to be an even multiple of this number."},
    {1175, TAP_KEY "Button/ChangeFont/ToolTip/Text as Tooltip/Click to change the TAP Interface button and tab font."},
    {1554, TAP_KEY "Button/ChangeFont/ToolTip/Text as Tooltip/This is a WYSIWYG view of the typeface that will appear "
                   "on TAP Interface buttons and tabs."},
    {1055, TAP_KEY "Checkbox/IPTC/" SUMMARY_TIP},
    {1315, TAP_KEY "Checkbox/EXIF/" SUMMARY_TIP},
    {1317, TAP_KEY "Checkbox/XMP/" SUMMARY_TIP},
    {1326, TAP_KEY "Checkbox/TIFF/" SUMMARY_TIP},
    {1332, TAP_KEY "Checkbox/PDF/" SUMMARY_TIP},
    {1358, TAP_KEY "Checkbox/MP3/" SUMMARY_TIP},
    {1070, TAP_KEY "Checkbox/Filesystem/" SUMMARY_TIP},
    {1334, TAP_KEY "Checkbox/ID3/" SUMMARY_TIP},
    {1357, TAP_KEY "Checkbox/HideDependantTabs/" SUMMARY_TIP},
};

// The compartment boxes: id, caption key, the document's compartment index and its settings key.
struct Compartment {
    UINT id;
    const char *caption;
    // Position in the document's m_bShowMetaData, which differs from the row's position in the
    // table: TIFF is the fourth row but has index 6.
    int index;
    const char *key;
};
// The row order is the order on the page, and row i belongs to m_wndCompartments[i] in creating,
// filling and applying. Rows may be reordered freely as long as each keeps its own index and
// settings key, but there must be a row for every box in that array.
constexpr Compartment kCompartments[] = {
    {1055, TAP_KEY "Checkbox/IPTC/Caption/IPTC", 0, "ShowIptcMetaData"},
    {1315, TAP_KEY "Checkbox/EXIF/Caption/EXIF", 1, "ShowExifMetaData"},
    {1317, TAP_KEY "Checkbox/XMP/Caption/XMP", 2, "ShowXmpMetaData"},
    {1326, TAP_KEY "Checkbox/TIFF/Caption/TIFF", 6, "ShowTiffMetaData"},
    {1332, TAP_KEY "Checkbox/PDF/Caption/PDF", 7, "ShowPdfMetaData"},
    {1334, TAP_KEY "Checkbox/Photoshop/Caption/Photoshop", 8, "ShowPhotoShopMetaData"},
    {1358, TAP_KEY "Checkbox/MP3/Caption/MP3", 4, "ShowMP3MetaData"},
    {1357, TAP_KEY "Checkbox/ID3/Caption/ID3", 3, "ShowId3MetaData"},
    {1070, TAP_KEY "Checkbox/Filesystem/Caption/Filesystem", 5, "ShowStatMetaData"},
};

constexpr const char *kRangeTitle = kOptionsIncorrectInput;
constexpr const char *kWidthRange = TAP_KEY "Popups/Valid Range/Text as Help/Valid range 10 to 300";
constexpr const char *kHeightRange = TAP_KEY "Popups/Valid Range/Text as Help/Valid range 5 to 200";

// A decimal number at the start of the text; 0 when it does not begin with one.
int LeadingNumber(const CEdit &edit) {
    // "40 px" gives 40, while an empty field or "abc" gives 0. Zero lies below the lower limit of
    // both ranges, so ApplyOptions refuses such input without a separate test wherever the field
    // counts.
    return std::atoi(cvplat::Utf16ToUtf8(edit.GetWindowText()).c_str());
}

int Ticked(const CButton &box) {
    return box.GetCheck() == BST_CHECKED ? 1 : 0;
}

bool SameIgnoringCase(const std::u16string &a, const char16_t *b) {
    return QString::fromStdU16String(a).compare(QString::fromUtf16(b), Qt::CaseInsensitive) == 0;
}

// The size comes in tenths of a point, so 85 makes 8.5 points. Anything under 10 is raised to one
// point, because Qt does not accept a size of zero or less. A style other than the three compared
// names is drawn upright and in normal weight.
QFont SampleFont(const std::u16string &face, const std::u16string &style, int tenths) {
    QFont font(QString::fromStdU16String(face));
    font.setPointSizeF(std::max(tenths, 10) / 10.0);
    const bool both = SameIgnoringCase(style, u"Bold Italic");
    font.setBold(both || SameIgnoringCase(style, u"Bold"));
    font.setItalic(both || SameIgnoringCase(style, u"Italic"));
    return font;
}

} // namespace

// Static, so it is shared by all instances of the page and keeps its content between runs of the
// font dialog. OnChangeFont sets the face, weight, slant and height anew each time; the other
// fields stay as they were last left.
LOGFONTW CWhackATagPage::s_lf;

// Most controls only mark the page as changed, and their state is read in one go by ApplyOptions.
// The width choices and the summary box have handlers of their own because they also switch other
// controls on or off.
BEGIN_MESSAGE_MAP(CWhackATagPage, COptionsPage)
ON_BN_CLICKED(CWhackATagPage::IDC_WIDTH_TO_TEXT, OnWidthToText)
ON_BN_CLICKED(CWhackATagPage::IDC_FIXED_WIDTH, OnFixedWidth)
ON_BN_CLICKED(CWhackATagPage::IDC_UNIT_WIDTH, OnUnitWidth)
ON_BN_CLICKED(CWhackATagPage::IDC_SUMMARY_TAB, OnSummaryTab)
ON_BN_CLICKED(CWhackATagPage::IDC_CHANGE_FONT, OnChangeFont)
ON_BN_CLICKED(CWhackATagPage::IDC_HIDE_DEPENDENT, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_AUTO_FINISH, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_SORT_BUTTONS, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_AUTO_COMPLETE, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_MULTI_ROW, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_FLAT_STYLE, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_SKIP, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_SAME, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_MODE_SKIP, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_UNBYPASS, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_AUTO_SAME, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_IPTC, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_EXIF, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_XMP, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_TIFF, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_PDF, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_PHOTOSHOP, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_MP3, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_ID3, OnOptionChanged)
ON_BN_CLICKED(CWhackATagPage::IDC_FILESYSTEM, OnOptionChanged)
ON_EN_CHANGE(CWhackATagPage::IDC_HEIGHT, OnOptionChanged)
ON_EN_CHANGE(CWhackATagPage::IDC_FIXED_WIDTH_VALUE, OnOptionChanged)
ON_EN_CHANGE(CWhackATagPage::IDC_UNIT_WIDTH_VALUE, OnOptionChanged)
END_MESSAGE_MAP()

CWhackATagPage::CWhackATagPage() : COptionsPage(IDD, u"TAP Interface") {}

std::span<const cvtips::ToolTipKey> CWhackATagPage::ToolTipTable() const {
    return kToolTips;
}

// Maps a digit of the document's m_nAutoNavigationButtons to its box. FillPage and ApplyOptions
// both go through here, so reading and writing agree on the codes. The codes are part of the
// stored number; renumbering them would change the meaning of saved settings. Digits without a
// box, such as 0, give null.
CButton *CWhackATagPage::NavigationBox(int code) {
    switch (code) {
    case 1:
        return &m_wndSkip;
    case 2:
        return &m_wndSame;
    case 3:
        return &m_wndAutoSame;
    case 4:
        return &m_wndModeSkip;
    default:
        return nullptr;
    }
}

void CWhackATagPage::CreateControls(QWidget *) {
    // Left: dependent tabs, special buttons, the summary tab; right: behaviour, size and style, font.
    MakeGroup(m_wndDependentGroup, IDC_DEPENDENT_GROUP, RECT{8, 6, 332, 92});
    // The box shares its top edge with the group and stands in place of the group's caption;
    // FillPage later attaches it there. The summary box further down is made in the same way.
    MakeButton(m_wndHideDependent, IDC_HIDE_DEPENDENT, RECT{18, 6, 250, 24}, BS_AUTOCHECKBOX);
    MakeStatic(m_wndDependentNote, IDC_DEPENDENT_NOTE, RECT{18, 28, 324, 86});
    MakeGroup(m_wndSpecialGroup, IDC_SPECIAL_GROUP, RECT{8, 98, 332, 206});
    MakeButton(m_wndSkip, IDC_SKIP, RECT{18, 118, 324, 138}, BS_AUTOCHECKBOX);
    MakeButton(m_wndSame, IDC_SAME, RECT{18, 138, 324, 158}, BS_AUTOCHECKBOX);
    MakeButton(m_wndModeSkip, IDC_MODE_SKIP, RECT{18, 158, 324, 178}, BS_AUTOCHECKBOX);
    MakeButton(m_wndUnbypass, IDC_UNBYPASS, RECT{18, 178, 324, 198}, BS_AUTOCHECKBOX);
    // A hidden feature: the box exists but is not shown.
    m_wndAutoSame.Create(u"", WS_CHILD | BS_AUTOCHECKBOX, RECT{150, 118, 324, 138}, this, IDC_AUTO_SAME);
    // The hidden box still takes part in filling and applying, so a setting that is already on
    // survives an apply instead of being lost.
    m_wndAutoSame.ShowWindow(SW_HIDE);
    MakeGroup(m_wndSummaryGroup, IDC_SUMMARY_GROUP, RECT{8, 212, 332, 402});
    MakeButton(m_wndSummaryTab, IDC_SUMMARY_TAB, RECT{18, 212, 250, 230}, BS_AUTOCHECKBOX);
    MakeStatic(m_wndSummaryNote, IDC_SUMMARY_NOTE, RECT{18, 234, 324, 290});
    for (std::size_t i = 0; i < m_wndCompartments.size(); ++i) {
        // Two columns filled row by row, 22 pixels apart. Box 3 gets x = 154 and y = 296 + 1 * 22
        // = 318; the ninth box, index 8, starts the fifth row at y = 384.
        const LONG x = i % 2 == 0 ? 18 : 154, y = 296 + static_cast<LONG>(i / 2) * 22;
        const RECT rect{x, y, x + 130, y + 20};
        // Created without WS_VISIBLE, which MakeButton would add. Like the Auto Same box it keeps
        // its setting through an apply although the user does not see it.
        if (kCompartments[i].id == IDC_FILESYSTEM) {
            m_wndCompartments[i].Create(u"", WS_CHILD | BS_AUTOCHECKBOX, rect, this, IDC_FILESYSTEM);
            m_wndCompartments[i].ShowWindow(SW_HIDE);
        } else
            MakeButton(m_wndCompartments[i], kCompartments[i].id, rect, BS_AUTOCHECKBOX);
    }

    MakeGroup(m_wndBehaviourGroup, IDC_BEHAVIOUR_GROUP, RECT{342, 6, 632, 110});
    MakeButton(m_wndAutoComplete, IDC_AUTO_COMPLETE, RECT{352, 26, 626, 46}, BS_AUTOCHECKBOX);
    MakeButton(m_wndAutoFinish, IDC_AUTO_FINISH, RECT{352, 46, 626, 66}, BS_AUTOCHECKBOX);
    MakeButton(m_wndSortButtons, IDC_SORT_BUTTONS, RECT{352, 66, 626, 86}, BS_AUTOCHECKBOX);
    MakeButton(m_wndMultiRow, IDC_MULTI_ROW, RECT{352, 86, 626, 106}, BS_AUTOCHECKBOX);
    MakeGroup(m_wndStyleGroup, IDC_STYLE_GROUP, RECT{342, 116, 632, 232});
    MakeButton(m_wndFlatStyle, IDC_FLAT_STYLE, RECT{352, 136, 626, 156}, BS_AUTOCHECKBOX);
    MakeButton(m_wndWidthToText, IDC_WIDTH_TO_TEXT, RECT{352, 158, 626, 178}, BS_AUTORADIOBUTTON);
    MakeButton(m_wndFixedWidth, IDC_FIXED_WIDTH, RECT{352, 182, 540, 202}, BS_AUTORADIOBUTTON);
    MakeEdit(m_wndFixedWidthValue, IDC_FIXED_WIDTH_VALUE, RECT{560, 180, 622, 202});
    MakeButton(m_wndUnitWidth, IDC_UNIT_WIDTH, RECT{352, 206, 540, 226}, BS_AUTORADIOBUTTON);
    MakeEdit(m_wndUnitWidthValue, IDC_UNIT_WIDTH_VALUE, RECT{560, 204, 622, 226});
    MakeGroup(m_wndHeightGroup, IDC_HEIGHT_GROUP, RECT{342, 238, 632, 290});
    MakeStatic(m_wndHeightLabel, IDC_HEIGHT_LABEL, RECT{352, 260, 540, 280});
    MakeEdit(m_wndHeight, IDC_HEIGHT, RECT{560, 258, 622, 280});
    MakeGroup(m_wndFontGroup, IDC_FONT_GROUP, RECT{342, 296, 632, 402});
    MakeStatic(m_wndFontSample, IDC_FONT_SAMPLE, RECT{352, 316, 626, 360});
    MakeButton(m_wndChangeFont, IDC_CHANGE_FONT, RECT{352, 366, 480, 394}, BS_PUSHBUTTON);
}

// Copies the document's settings into the controls, once per run of the sheet. Change marks set on
// the way do not last, because the caller clears them afterwards. Without a document the page
// stays blank.
void CWhackATagPage::FillPage() {
    CCorvaneDoc *doc = m_pDoc;
    if (!doc)
        return;
    // 1. Captions.
    const std::pair<CWnd *, const char *> captions[] = {
        {&m_wndDependentGroup, TAP_KEY "Groupbox/HideDependent/Caption/Make Buttontabs Dependant"},
        {&m_wndHideDependent, TAP_KEY "Checkbox/HideDependent/Caption/Make Buttontabs Dependant"},
        {&m_wndSpecialGroup, TAP_KEY "Groupbox/ShowSpecial/Caption/Show Special TAP Buttons"},
        {&m_wndSkip, TAP_KEY "Checkbox/ShowSkipTAPButton/Caption/\"Skip\""},
        {&m_wndSame, TAP_KEY "Checkbox/ShowSameAsLastTAPButton/Caption/\"Same\""},
        {&m_wndModeSkip, TAP_KEY "Checkbox/ShowModeSkipTAPButton/Caption/\"Mode Skip\""},
        {&m_wndUnbypass, TAP_KEY "Checkbox/ShowModeSkipTAPButton/Caption/Unbypass"},
        {&m_wndAutoSame, TAP_KEY "Checkbox/ShowAutoSameTAPButton/Caption/\"Auto Same\""},
        {&m_wndSummaryGroup, TAP_KEY "Groupbox/ShowSummaryTab/Caption/Show Summary Tab"},
        {&m_wndSummaryTab, TAP_KEY "Checkbox/ShowSummaryTab/Caption/Show Summary Tab"},
        {&m_wndBehaviourGroup, TAP_KEY "Groupbox/TAP Interface Behaviour/Caption/TAP Interface Behaviour"},
        {&m_wndAutoComplete, TAP_KEY "Checkbox/Auto Completion/Caption/Show existing matching tags while typing"},
        {&m_wndAutoFinish, TAP_KEY "Checkbox/Auto Finish/Caption/Load next file automatically"},
        {&m_wndSortButtons, TAP_KEY "Checkbox/Alphabetize/Caption/Sort Buttons Alphabetically"},
        {&m_wndMultiRow, TAP_KEY "Checkbox/MultiLineTabs/Caption/Multi-row Tabs"},
        {&m_wndStyleGroup, TAP_KEY "Groupbox/Button Style/Caption/Button Style"},
        {&m_wndHeightGroup, TAP_KEY "Groupbox/Button Height/Caption/Button Height"},
        {&m_wndHeightLabel, TAP_KEY "ControlLabel/TextEntry/Button Height/Caption/Height (pixels)"},
        {&m_wndFlatStyle, TAP_KEY "Checkbox/FlatStyle/Caption/Flat Style"},
        {&m_wndWidthToText, TAP_KEY "RadioButton/SizeToFit/Caption/Make the width as wide as the label"},
        {&m_wndFixedWidth, TAP_KEY "RadioButton/SpecificWidth/Caption/Fixed width of:"},
        {&m_wndUnitWidth, TAP_KEY "RadioButton/FixedUnits/Caption/Use fixed unit sizes of:"},
        {&m_wndFontGroup, TAP_KEY "Groupbox/TAPFont/Caption/Button and Tab Label Font"},
        {&m_wndChangeFont, TAP_KEY "Button/ChangeFont/Caption/Change ..."},
    };
    for (const auto &[control, key] : captions)
        SetLabel(*control, key);
    m_wndDependentNote.SetWindowText(
        cvtext::Help(TAP_KEY "LongText/HideDependent/Text as Help/Do not show buttontab destination tabs until the "
                             "corresponding button is TAPped. Hover for more detailed information in balloon help.")
            .c_str());
    m_wndSummaryNote.SetWindowText(
        cvtext::Help(TAP_KEY
                     "LongText/SummaryTabContents/Text as Help/Choose the metadata compartments you want to see "
                     "on the TAP Interface summary tab")
            .c_str());
    for (std::size_t i = 0; i < m_wndCompartments.size(); ++i)
        SetLabel(m_wndCompartments[i], kCompartments[i].caption);
    // The two notes are longer than one line of their rectangles. Wrapping is a property of the Qt
    // label, so it is set there, and only if the control really is one.
    for (CStatic *note : {&m_wndDependentNote, &m_wndSummaryNote})
        if (auto *label = qobject_cast<QLabel *>(note->GetWidget()))
            label->setWordWrap(true);

    // 2. The boxes on the group captions and the style.
    m_wndHideDependent.PlaceOnGroupBox(&m_wndDependentGroup, FALSE);
    m_wndSummaryTab.PlaceOnGroupBox(&m_wndSummaryGroup, FALSE);
    // Only the lowest bit is the flat style; other bits in the stored number do not tick the box.
    m_wndFlatStyle.SetCheck((doc->m_nButtonStyle & 1) ? BST_CHECKED : BST_UNCHECKED);
    m_wndHideDependent.SetCheck(doc->m_bHideDependentTabs ? BST_CHECKED : BST_UNCHECKED);
    m_wndSummaryTab.SetCheck(doc->m_bShowSummaryTab ? BST_CHECKED : BST_UNCHECKED);

    // 3. With the summary tab the next file is never loaded by itself.
    if (doc->m_bShowSummaryTab) {
        // The document is changed already while filling, not first at the apply. It has to come
        // before the box is set below, so that the box shows the cleared value.
        doc->m_bAutoFinish = 0;
        m_wndAutoFinish.EnableWindow(FALSE);
    }
    m_wndAutoFinish.SetCheck(doc->m_bAutoFinish ? BST_CHECKED : BST_UNCHECKED);
    m_wndAutoComplete.SetCheck(doc->m_bAutoTextComplete ? BST_CHECKED : BST_UNCHECKED);
    m_wndSortButtons.SetCheck(doc->m_bSortButtons ? BST_CHECKED : BST_UNCHECKED);
    m_wndMultiRow.SetCheck(doc->m_bMultiLineTabs ? BST_CHECKED : BST_UNCHECKED);

    // 4. Sizes and the width mode.
    m_wndHeight.SetWindowText(cvplat::Utf8ToUtf16(std::to_string(doc->m_nButtonHeight)).c_str());
    m_wndFixedWidthValue.SetWindowText(cvplat::Utf8ToUtf16(std::to_string(doc->m_nButtonWidth)).c_str());
    m_wndUnitWidthValue.SetWindowText(cvplat::Utf8ToUtf16(std::to_string(doc->m_nUnitButtonWidth)).c_str());
    // The stored mode is 2 for the width of the text and 3 for units. Every other value, such as 0
    // or an unknown number, counts as fixed width, so exactly one of the three is ticked whatever
    // was stored. The next apply then writes that choice as 1.
    m_wndUnitWidth.SetCheck(doc->m_nButtonWidthMode == 3 ? BST_CHECKED : BST_UNCHECKED);
    m_wndWidthToText.SetCheck(doc->m_nButtonWidthMode == 2 ? BST_CHECKED : BST_UNCHECKED);
    m_wndFixedWidth.SetCheck(doc->m_nButtonWidthMode != 2 && doc->m_nButtonWidthMode != 3 ? BST_CHECKED
                                                                                          : BST_UNCHECKED);

    // 5. Compartments.
    for (std::size_t i = 0; i < m_wndCompartments.size(); ++i)
        m_wndCompartments[i].SetCheck(
            doc->m_bShowMetaData[static_cast<std::size_t>(kCompartments[i].index)] ? BST_CHECKED : BST_UNCHECKED);

    // 6. The font sample.
    ShowFontSample();

    // 7. The navigation buttons: each of the four lowest digits that is a code ticks its box.
    for (int code = 1; code <= 4; ++code)
        NavigationBox(code)->SetCheck(BST_UNCHECKED);
    m_wndUnbypass.SetCheck(doc->m_bShowUnbypassButtons ? BST_CHECKED : BST_UNCHECKED);
    // The reverse of the packing in ApplyOptions. For 31 the first round takes 1 and ticks Skip,
    // the second takes 3 and ticks Auto Same, and the remaining rounds see 0, which has no box.
    // The order of the digits does not matter here, and a repeated digit ticks the same box again.
    int digits = doc->m_nAutoNavigationButtons;
    for (int i = 0; i < 4; ++i, digits /= 10)
        if (CButton *box = NavigationBox(digits % 10))
            box->SetCheck(BST_CHECKED);
}

// Shows the document's font both as words and in the typeface itself. It uses the document without
// a test, so callers have to make sure that there is one.
void CWhackATagPage::ShowFontSample() {
    CCorvaneDoc *doc = m_pDoc;
    char text[200] = {};
    // The size is printed in tenths as stored, for example "Arial, Bold 85/10 points". The buffer
    // bounds the text: a very long name is cut off and does not overrun it.
    std::snprintf(text, sizeof text, "%s, %s %d/10 points", cvplat::Utf16ToUtf8(doc->m_strFontTypeFace).c_str(),
                  cvplat::Utf16ToUtf8(doc->m_strFontStyle).c_str(), doc->m_nFontPointSize);
    m_wndFontSample.SetWindowText(cvplat::Utf8ToUtf16(text).c_str());
    if (QWidget *sample = m_wndFontSample.GetWidget())
        sample->setFont(SampleFont(doc->m_strFontTypeFace, doc->m_strFontStyle, doc->m_nFontPointSize));
}

// The three width handlers leave only the number field of the chosen mode open for typing. The
// other field keeps its text, and the mode itself is worked out from the radio buttons at the
// apply.
void CWhackATagPage::OnWidthToText() {
    m_wndFixedWidthValue.EnableWindow(FALSE);
    m_wndUnitWidthValue.EnableWindow(FALSE);
    OnOptionChanged();
}

void CWhackATagPage::OnFixedWidth() {
    m_wndFixedWidthValue.EnableWindow(TRUE);
    m_wndUnitWidthValue.EnableWindow(FALSE);
    OnOptionChanged();
}

void CWhackATagPage::OnUnitWidth() {
    m_wndUnitWidthValue.EnableWindow(TRUE);
    m_wndFixedWidthValue.EnableWindow(FALSE);
    OnOptionChanged();
}

void CWhackATagPage::OnSummaryTab() {
    if (!m_pDoc)
        return;
    if (Ticked(m_wndSummaryTab)) {
        // Taken at once, not at the apply. Clearing the summary box later makes Auto Finish
        // available again but does not bring the old tick back, because the box is set from the
        // document, where the value is now 0.
        m_pDoc->m_bAutoFinish = 0;
        m_wndAutoFinish.EnableWindow(FALSE);
    } else {
        m_wndAutoFinish.EnableWindow(TRUE);
    }
    m_wndAutoFinish.SetCheck(m_pDoc->m_bAutoFinish ? BST_CHECKED : BST_UNCHECKED);
    OnOptionChanged();
}

// Hands the document's font to the font dialog and takes the answer back. The document changes as
// soon as the dialog is confirmed, so that the sample can show it; the settings and the panes
// follow in ApplyOptions.
void CWhackATagPage::OnChangeFont() {
    CCorvaneDoc *doc = m_pDoc;
    if (!doc)
        return;
    const std::u16string face =
        doc->m_strFontTypeFace.size() >= LF_FACESIZE ? u"name too long" : doc->m_strFontTypeFace;
    // The whole field is cleared first, since the copy below brings no closing zero and a shorter
    // name would otherwise keep the tail of the previous one.
    std::fill(std::begin(s_lf.lfFaceName), std::end(s_lf.lfFaceName), u'\0');
    std::copy(face.begin(), face.end(), s_lf.lfFaceName);
    const bool both = SameIgnoringCase(doc->m_strFontStyle, u"Bold Italic");
    s_lf.lfWeight = both || SameIgnoringCase(doc->m_strFontStyle, u"Bold") ? FW_BOLD : FW_NORMAL;
    s_lf.lfItalic = both || SameIgnoringCase(doc->m_strFontStyle, u"Italic") ? 1 : 0;
    // Tenths of a point as a character height in pixels at 96 dots per inch.
    s_lf.lfHeight = -((doc->m_nFontPointSize * 96 + 360) / 720);
    CHOOSEFONTW choose;
    choose.hwndOwner = GetSafeHwnd();
    choose.lpLogFont = &s_lf;
    choose.iPointSize = doc->m_nFontPointSize;
    choose.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT;
    // A cancelled dialog ends here, before the document is touched and before the page is marked
    // as changed.
    if (!ChooseFontW(&choose))
        return;
    doc->m_strFontTypeFace = s_lf.lfFaceName;
    doc->m_nFontPointSize = choose.iPointSize;
    // The style is reduced to four names, the ones SampleFont and this method compare with.
    // Weights under FW_BOLD (700), such as a semibold 600, are stored as not bold.
    const bool bold = s_lf.lfWeight >= FW_BOLD, italic = s_lf.lfItalic != 0;
    doc->m_strFontStyle = bold && italic ? u"Bold Italic" : bold ? u"Bold" : italic ? u"Italic" : u"Regular";
    ShowFontSample();
    OnOptionChanged();
}

BOOL CWhackATagPage::OnApply() {
    const BOOL applied = ApplyOptions();
    if (m_pDoc)
        m_pDoc->RefreshTaggingViews();
    // A refused size arrives here as FALSE, so the page keeps its changed mark and the sheet is
    // told that the apply did not succeed.
    return FinishApply(applied);
}

// Works in two stages: the sizes are read and checked, and only then are the boxes copied into the
// document, the settings and the open panes. A new check that can refuse input belongs in the
// first stage, because nothing written later is rolled back.
BOOL CWhackATagPage::ApplyOptions() {
    CCorvaneDoc *doc = m_pDoc;
    if (!doc)
        return TRUE;
    // The pane may be absent, so each use of the pointer is guarded. The settings are stored
    // either way.
    CTabView *tap = doc->m_pTabView;
    if (m_bChanged) {
        // The sizes first: a value out of range changes nothing at all.
        const int mode = Ticked(m_wndFixedWidth) ? 1 : Ticked(m_wndUnitWidth) ? 3 : 2;
        // In mode 2 the unit field is read as well, but its number is neither checked nor stored.
        const int width = mode == 1 ? LeadingNumber(m_wndFixedWidthValue) : LeadingNumber(m_wndUnitWidthValue);
        const int height = LeadingNumber(m_wndHeight);
        // The limits themselves are allowed. In mode 1 a width of 9 is refused and 10 accepted; in
        // mode 2 a width of 5 passes, and only the height has to lie between 5 and 200. With both
        // numbers wrong the user sees the width message alone, and the height message at the next
        // attempt.
        const char *range = mode != 2 && (width < 10 || width > 300) ? kWidthRange
                            : height < 5 || height > 200             ? kHeightRange
                                                                     : nullptr;
        if (range) {
            MessageBoxW(GetSafeHwnd(), cvtext::Help(range).c_str(), cvtext::Label(kRangeTitle).c_str(), MB_OK);
            return FALSE;
        }
        // Unbypass buttons; the pane forgets its pending tab state.
        doc->m_bShowUnbypassButtons = Ticked(m_wndUnbypass);
        SetCfgNum("ShowUnbypassButtons", doc->m_bShowUnbypassButtons);
        if (tap)
            tap->ResetTapState();
        // Behaviour.
        doc->m_bHideDependentTabs = Ticked(m_wndHideDependent);
        SetCfgNum("HideDependentTabs", doc->m_bHideDependentTabs);
        doc->m_bShowSummaryTab = Ticked(m_wndSummaryTab);
        SetCfgNum("ShowSummaryTab", doc->m_bShowSummaryTab);
        // Switching the summary tab off makes the pane drop its state here too, after the document
        // has the new value.
        if (!doc->m_bShowSummaryTab && tap)
            tap->ResetTapState();
        doc->m_bAutoFinish = Ticked(m_wndAutoFinish);
        SetCfgNum("AutoFinish", doc->m_bAutoFinish);
        doc->m_bAutoTextComplete = Ticked(m_wndAutoComplete);
        SetCfgNum("AutoTextComplete", doc->m_bAutoTextComplete);
        doc->m_bSortButtons = Ticked(m_wndSortButtons);
        SetCfgNum("SortButtons", doc->m_bSortButtons);
        doc->m_bMultiLineTabs = Ticked(m_wndMultiRow);
        SetCfgNum("MultiLineTabs", doc->m_bMultiLineTabs);
        if (tap)
            tap->SetMultiRowTabs(doc->m_bMultiLineTabs);
        // The font, on every pane with tag buttons.
        SetCfgText("FontTypeFace", doc->m_strFontTypeFace);
        SetCfgText("FontStyle", doc->m_strFontStyle);
        SetCfgNum("FontPointSize", doc->m_nFontPointSize);
        if (tap)
            tap->ApplyButtonFont();
        if (doc->m_pTagBagView)
            doc->m_pTagBagView->ApplyButtonFont();
        if (doc->m_pWhackSearchView)
            doc->m_pWhackSearchView->GetSearchWhack().ApplyButtonFont();
        // Width, height, style.
        if (mode == 1) {
            doc->m_nButtonWidth = width;
            doc->m_nEffectiveButtonWidth = width;
            SetCfgNum("ButtonWidth", width);
        } else if (mode == 3) {
            doc->m_nUnitButtonWidth = width;
            doc->m_nEffectiveButtonWidth = width;
            SetCfgNum("UnitButtonWidth", width);
        }
        doc->m_nButtonWidthMode = mode;
        SetCfgNum("ButtonWidthMode", mode);
        doc->m_nButtonHeight = height;
        SetCfgNum("ButtonHeight", height);
        const int style = Ticked(m_wndFlatStyle);
        // The pane is told only when the style differs from the document's. Comparing has to come
        // before the assignment, or the difference would be lost. The setting is written in both
        // cases.
        if (style != doc->m_nButtonStyle) {
            doc->m_nButtonStyle = style;
            if (tap)
                tap->SetButtonFlatStyle(style);
        }
        SetCfgNum("ButtonStyle", style);
        // Compartments of the summary tab.
        for (std::size_t i = 0; i < m_wndCompartments.size(); ++i) {
            const int shown = Ticked(m_wndCompartments[i]);
            // Goes through the table's index, because the boxes stand in another order than the
            // document's flags. The settings key comes from the same row, so flag and key cannot
            // drift apart.
            doc->m_bShowMetaData[static_cast<std::size_t>(kCompartments[i].index)] = shown;
            SetCfgNum(kCompartments[i].key, shown);
        }
        // Called once after the loop, when all the flags have their new values.
        doc->UpdateSummaryCompartmentMask();
        // The navigation buttons, one digit each in code order, the first in the units place.
        int navigation = 0, place = 1;
        for (int code = 1; code <= 4; ++code) {
            // The place advances only for a ticked box, so the number has no gaps. Same and Mode
            // Skip give 2 * 1 + 4 * 10 = 42, all four give 4321, and none gives 0.
            if (Ticked(*NavigationBox(code))) {
                navigation += code * place;
                place *= 10;
            }
        }
        doc->m_nAutoNavigationButtons = navigation;
        // The buttons are stored in the document first, so the level is asked for when the new
        // choice is already in place.
        doc->m_nAutoNavigationLevel = doc->GetAutoNavigationLevel();
        SetCfgNum("AutoNavigationButtons", navigation);
        // One save for the whole page, after the last setting has been put in.
        g_UserCfg.Save();
    }
    // Outside the test for changes, so the pane is refreshed by every apply that was not refused,
    // even when no option was touched.
    if (tap)
        tap->RefreshPane(0, 1, FALSE);
    return TRUE;
}
