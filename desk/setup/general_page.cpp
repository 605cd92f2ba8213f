// CGeneralPage: the program-wide options. The time zones, a confirmed skill level and the prompt resets act
// on the document at once; the rest waits for the apply, which saves the settings file once, at its end.
#include "setup/general_page.h"

#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/dates.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/string_properties.h"
#include "cvstore/tag_tree_items.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "metadata/date_dialogs.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"
#include "tagging/tabview.h"
#include "tagtrees/tag_prop_view.h"
#include "vocabweb/web_vocabularies.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace {

// A macro, so that the compiler can join it with the literal that follows into one catalogue path.
#define GENERAL_KEY "A Reorganization of CVAP/Dialogs/Options/General/"

// Each entry pairs a control id with the catalogue path of its tip. Ids 1312 and 1313 share one
// text.
constexpr cvtips::ToolTipKey kToolTips[] = {
    {1304, GENERAL_KEY "Combobox/Auto Rotate/Tooltip/Text as Tooltip/Cameras can record the picture orientation. "
                       "Corvane can detect this information and rotate the picture automatically."},
    {1088, GENERAL_KEY "Combobox/Date Time/Tooltip/Text as Tooltip/Select the format for display standalone date only "
                       "(shown without time)."},
    {1442, GENERAL_KEY "Combobox/Date Time/Tooltip/Text as Tooltip/Select the format for display of date and time "
                       "together."},
    {1140, GENERAL_KEY "Button/Reset Prompts/ToolTip/Text as Tooltip/Click to clear \u201cDon\u2019t Show Again\u201d "
                       "setting from all warnings and prompts."},
    {1639, GENERAL_KEY "Checkbox/Confirm Drag And Drop/ToolTip/Text as Tooltip/Enable this option to be prompted to "
                       "confirm drag and drop operations in trees (prevents accidental tree rearrangement)."},
    {1305, GENERAL_KEY "Checkbox/Confirm Changes/ToolTip/Text as Tooltip/Enable this option to be prompted to save "
                       "metadata to files when a different file is selected. (Disable to automatically save changes)"},
    {1312, GENERAL_KEY "Checkbox/Play Sound Effects/Tooltip/Text as Tooltip/Enable this option to play fun sounds "
                       "when tagging files."},
    {1313, GENERAL_KEY "Checkbox/Play Sound Effects/Tooltip/Text as Tooltip/Enable this option to play fun sounds "
                       "when tagging files."},
    {1356, GENERAL_KEY "Checkbox/Dockable Panes/ToolTip/Text as Tooltip/Enable this option to allow panes to be "
                       "floated, turned into callouts, etc."},
    {1360, GENERAL_KEY "Checkbox/Balloon Help/ToolTip/Text as Tooltip/Enable this option if you would like usage tips "
                       "(small balloons with text that appear briefly when a pane is activated)."},
    {1361, GENERAL_KEY "Checkbox/Check for Updates/ToolTip/Text as Tooltip/Enable this option if you want the software "
                       "to check if an update is available for download (internet connection required)."},
    {1433, GENERAL_KEY "Combobox/Language/Tooltip/Text as Tooltip/Choose the main language. Choosing a specific "
                       "localization is optional."},
    {1437, GENERAL_KEY "Combobox/Localization/Tooltip/Text as Tooltip/Choose a specific localization, such as "
                       "\u201cEnglish (US)\u201d or \u201cNo Localization\u201d."},
    {1931, GENERAL_KEY "Checkbox/Expert Features/ToolTip/Text as Tooltip/Enable this option to see more detailed "
                       "technical information in the All Tags Tree and Metadata Tree."},
    {1643, GENERAL_KEY "Combobox/Tag and UI Component/ToolTip/Text as Tooltip/Select the component for which you would "
                       "like to choose which language to display."},
    {1646, GENERAL_KEY "Combobox/Sound Scheme/Tooltip/Text as Tooltip/Pick the sound scheme."},
    {1647, GENERAL_KEY "GroupBox/GUI Skill Level/Tooltip/Text as Tooltip/Select whether to show more "
                       "(\u201cExpert\u201d) or fewer (\u201cBasic\u201d) panes in each mode."},
    {1969, GENERAL_KEY "Checkbox/ThumbstripAutoscroll/Automatically scroll the thumbstrip so the selected thumbnail is "
                       "vertically centered, when the thumbstrip is one column wide."},
    {1970, GENERAL_KEY "Checkbox/Allow Focus to Follow Mouse/Tooltip/Text as Tooltip/Enable this option to allow the "
                       "input focus to follow the location of the mouse pointer.  This feature will allow the "
                       "mousewheel to scroll which ever pane the mouse is over."},
};

// The date-and-time formats (the last two share a code) and the date-only formats, in list order.
constexpr int kDateTimeCodes[] = {36, 22, 23, 26, 27, 32, 34, 34};
// FillDateLists falls back to the first code of a list when the document's format is not in it, so
// the order also sets the default: 36 for date and time, 21 for the date only.
constexpr int kDateOnlyCodes[] = {21, 25, 33, 34, 35};

// The document's language of each component (entry data 1 to 5) and its settings key.
struct Component {
    // The catalogue path of the entry's caption, the index into the document's m_Languages, and
    // the name under which the apply stores the language code.
    const char *key;
    int language;
    const char *settingsKey;
};
// An entry's data is its position plus 1, so User Interface is 1 and Moderation Strings is 5.
// FillPage selects the last entry and asks ShowComponentLanguage for 5, so a change of order or
// length here must be matched there.
constexpr Component kComponents[] = {
    {GENERAL_KEY "ComboBox Values/Localizable Component/User Interface", LANG_UI, "Language"},
    {GENERAL_KEY "ComboBox Values/Localizable Component/Translation Destination", LANG_TRANSLATION,
     "TranslationLanguage"},
    {GENERAL_KEY "ComboBox Values/Localizable Component/Embedded Tags", LANG_TAGGING, "TaggingLanguage"},
    {GENERAL_KEY "ComboBox Values/Localizable Component/TAP Interface Buttons", LANG_BUTTON, "ButtonLanguage"},
    {GENERAL_KEY "ComboBox Values/Localizable Component/Moderation Strings", LANG_MODERATION, "ModerationLanguage"},
};

// Rotation entries and the AutoRotateMode each stands for.
constexpr const char *kRotateModes[] = {
    GENERAL_KEY "ComboBox Values/Automatic Image Rotation/Ask before rotating each time",
    GENERAL_KEY "ComboBox Values/Automatic Image Rotation/Always automatically rotate images",
    GENERAL_KEY "ComboBox Values/Automatic Image Rotation/Never automatically rotate images"};
// Runs parallel to kRotateModes: entry 0 stands for 1, entry 1 for 4 and entry 2 for 2. The values
// are not in ascending order, so the list index can't be stored in place of the mode.
constexpr int kRotateValues[] = {1, 4, 2};

// The position in this list is what the low byte of the document's sound mask holds, so reordering
// the entries would change the meaning of stored settings.
constexpr const char *kSoundSchemes[] = {
    GENERAL_KEY "ComboBox Values/Sound Schemes/Classic", GENERAL_KEY "ComboBox Values/Sound Schemes/Futuristic",
    GENERAL_KEY "ComboBox Values/Sound Schemes/Comical", GENERAL_KEY "ComboBox Values/Sound Schemes/Cartoon",
    GENERAL_KEY "ComboBox Values/Sound Schemes/Custom"};
// The flag for sounds being on. It lies far above the low byte that holds the scheme, so both fit
// in one number.
constexpr int kSoundEffectsOn = 0x10000000;

constexpr const char *kSkillLevels[] = {"Messages/Panes/Tag Properties/Skill Levels/Basic",
                                        "Messages/Panes/Tag Properties/Skill Levels/Intermediate",
                                        "Messages/Panes/Tag Properties/Skill Levels/Advanced"};

int SkillEntry(int level) {
    // Levels are 1, 2 and 4, entries 0, 1 and 2. Another level gives -1, which selects nothing.
    // OnSkillLevelChange and ApplyOptions map back, and there no selection counts as level 2.
    return level == 1 ? 0 : level == 2 ? 1 : level == 4 ? 2 : -1;
}

int SelectData(CComboBox &combo, DWORD_PTR data) {
    // Searches by the data attached to the entries, not by their text. Without a match the combo
    // keeps its current selection and the result is -1.
    for (int i = 0; i < combo.GetCount(); ++i)
        if (combo.GetItemData(i) == data)
            return combo.SetCurSel(i);
    return -1;
}

std::uint32_t SelectedData(const CComboBox &combo) {
    const int sel = combo.GetCurSel();
    // 0 stands for no selection. That is unambiguous for the components, whose data start at 1,
    // and for keywords, where this page treats 0 as none.
    return sel >= 0 ? static_cast<std::uint32_t>(combo.GetItemData(sel)) : 0;
}

// The language keyword of a code under "languages", or of "en" when the catalogue does not know the code.
std::uint32_t LanguageKeywordOf(const char *code, std::uint32_t languages) {
    std::intptr_t entry = CvDb_GetLangKw(code, languages);
    // The lookup result carries the keyword above its lowest three bits. A result below 8
    // therefore holds no keyword and counts as not found, while 80 would give keyword 10. If "en"
    // is not found either, the result is 0 and callers must check for it.
    if (entry < 8)
        entry = CvDb_GetLangKw("en", languages);
    return entry >= 8 ? static_cast<std::uint32_t>(entry >> 3) : 0;
}

} // namespace

// Builds the code from keyword names: the first two characters of the language's name, then a
// hyphen and the region's name. A language name starting with "en" and a region named "US" give
// "en-US". With localization 0 the code is just "en". An empty string means the language has no
// name to build from.
std::string LanguageCodeOf(std::uint32_t language, std::uint32_t localization) {
    const char *name = language ? CvDbE_GetKeywordName(language) : nullptr;
    if (!name)
        return {};
    std::string code(name, std::min<std::size_t>(std::strlen(name), 2));
    const char *region = localization ? CvDbE_GetKeywordName(localization) : nullptr;
    // Only a region name shorter than 8 characters is appended. A longer one is left out, and the
    // code names the language alone.
    if (region && std::strlen(region) < 8)
        code += std::string("-") + region;
    return code;
}

BEGIN_MESSAGE_MAP(CGeneralPage, COptionsPage)
ON_CBN_SELCHANGE(CGeneralPage::IDC_LANGUAGE, OnLanguageChange)
ON_CBN_SELCHANGE(CGeneralPage::IDC_COMPONENT, OnComponentChange)
ON_CBN_SELCHANGE(CGeneralPage::IDC_SKILL_LEVEL, OnSkillLevelChange)
ON_BN_CLICKED(CGeneralPage::IDC_BALLOON_HELP, OnBalloonHelp)
ON_BN_CLICKED(CGeneralPage::IDC_CONFIRM_CHANGES, OnPromptForChanges)
ON_BN_CLICKED(CGeneralPage::IDC_RESET_PROMPTS, OnResetPrompts)
ON_NOTIFY(UDN_DELTAPOS, CGeneralPage::IDC_CAMERA_ZONE_SPIN, OnCameraTimeZoneSpin)
ON_NOTIFY(UDN_DELTAPOS, CGeneralPage::IDC_DISPLAY_ZONE_SPIN, OnDisplayTimeZoneSpin)
ON_BN_CLICKED(CGeneralPage::IDC_EXPERT_TREE, OnOptionChanged)
ON_CBN_SELCHANGE(CGeneralPage::IDC_LOCALIZATION, OnOptionChanged)
ON_CBN_SELCHANGE(CGeneralPage::IDC_DATE_TIME, OnOptionChanged)
ON_CBN_SELCHANGE(CGeneralPage::IDC_DATE_ONLY, OnOptionChanged)
ON_CBN_SELCHANGE(CGeneralPage::IDC_AUTO_ROTATE, OnOptionChanged)
ON_CBN_SELCHANGE(CGeneralPage::IDC_SOUND_SCHEME, OnOptionChanged)
ON_BN_CLICKED(CGeneralPage::IDC_DOCKABLE_PANES, OnOptionChanged)
ON_BN_CLICKED(CGeneralPage::IDC_CHECK_UPDATES, OnOptionChanged)
ON_BN_CLICKED(CGeneralPage::IDC_SOUND_EFFECTS, OnOptionChanged)
ON_BN_CLICKED(CGeneralPage::IDC_CONFIRM_DRAG_DROP, OnOptionChanged)
ON_BN_CLICKED(CGeneralPage::IDC_FOCUS_FOLLOWS_MOUSE, OnOptionChanged)
ON_BN_CLICKED(CGeneralPage::IDC_THUMBSTRIP_SCROLL, OnOptionChanged)
ON_BN_CLICKED(CGeneralPage::IDC_THUMBSTRIP_OVERLAYS, OnOptionChanged)
END_MESSAGE_MAP()

CGeneralPage::CGeneralPage() : COptionsPage(IDD, u"General") {}

// The table has static storage, so the returned span stays valid after the call.
std::span<const cvtips::ToolTipKey> CGeneralPage::ToolTipTable() const {
    return kToolTips;
}

void CGeneralPage::CreateControls(QWidget *) {
    // Left: the general boxes, rotation and sounds; right: languages, dates and zones, skill level.
    MakeGroup(m_wndGeneralGroup, IDC_GENERAL_GROUP, RECT{8, 6, 332, 250});
    MakeButton(m_wndDockablePanes, IDC_DOCKABLE_PANES, RECT{18, 26, 326, 46}, BS_AUTOCHECKBOX);
    MakeButton(m_wndCheckUpdates, IDC_CHECK_UPDATES, RECT{18, 46, 326, 66}, BS_AUTOCHECKBOX);
    MakeButton(m_wndExpertTree, IDC_EXPERT_TREE, RECT{18, 66, 326, 86}, BS_AUTOCHECKBOX);
    MakeButton(m_wndFocusFollowsMouse, IDC_FOCUS_FOLLOWS_MOUSE, RECT{18, 86, 326, 106}, BS_AUTOCHECKBOX);
    MakeButton(m_wndThumbstripScroll, IDC_THUMBSTRIP_SCROLL, RECT{18, 106, 326, 126}, BS_AUTOCHECKBOX);
    // This box and the two time zone labels get their text here, because the caption table in
    // FillPage has no entry for them.
    MakeButton(m_wndThumbstripOverlays, IDC_THUMBSTRIP_OVERLAYS, RECT{18, 126, 326, 146}, BS_AUTOCHECKBOX,
               u"Show Thumbstrip Overlays");
    MakeButton(m_wndBalloonHelp, IDC_BALLOON_HELP, RECT{18, 146, 326, 166}, BS_AUTOCHECKBOX);
    MakeButton(m_wndConfirmChanges, IDC_CONFIRM_CHANGES, RECT{18, 166, 326, 186}, BS_AUTOCHECKBOX);
    MakeButton(m_wndConfirmDragDrop, IDC_CONFIRM_DRAG_DROP, RECT{18, 186, 326, 206}, BS_AUTOCHECKBOX);
    MakeButton(m_wndResetPrompts, IDC_RESET_PROMPTS, RECT{18, 214, 322, 240}, BS_PUSHBUTTON);
    MakeGroup(m_wndRotateGroup, IDC_ROTATE_GROUP, RECT{8, 256, 332, 312});
    MakeCombo(m_wndAutoRotate, IDC_AUTO_ROTATE, RECT{18, 278, 322, 302});
    MakeGroup(m_wndSoundGroup, IDC_SOUND_GROUP, RECT{8, 318, 332, 402});
    // The box starts at the same height as its group, since it stands in the group's caption line.
    // FillPage attaches it there with PlaceOnGroupBox.
    MakeButton(m_wndSoundEffects, IDC_SOUND_EFFECTS, RECT{18, 318, 180, 336}, BS_AUTOCHECKBOX);
    MakeStatic(m_wndSoundSchemeLabel, IDC_SOUND_SCHEME_LABEL, RECT{18, 350, 120, 370});
    MakeCombo(m_wndSoundScheme, IDC_SOUND_SCHEME, RECT{124, 346, 322, 370});

    MakeGroup(m_wndLanguageGroup, IDC_LANGUAGE_GROUP, RECT{342, 6, 632, 124});
    MakeCombo(m_wndComponent, IDC_COMPONENT, RECT{352, 28, 622, 52});
    MakeCombo(m_wndLanguage, IDC_LANGUAGE, RECT{352, 60, 622, 84});
    MakeCombo(m_wndLocalization, IDC_LOCALIZATION, RECT{352, 92, 622, 116});
    MakeGroup(m_wndDateGroup, IDC_DATE_GROUP, RECT{342, 130, 632, 330});
    MakeStatic(m_wndDateTimeLabel, IDC_DATE_TIME_LABEL, RECT{352, 150, 622, 168});
    MakeCombo(m_wndDateTime, IDC_DATE_TIME, RECT{352, 170, 622, 194});
    MakeStatic(m_wndDateOnlyLabel, IDC_DATE_ONLY_LABEL, RECT{352, 202, 622, 220});
    MakeCombo(m_wndDateOnly, IDC_DATE_ONLY, RECT{352, 222, 622, 246});
    MakeStatic(m_wndCameraZoneLabel, IDC_CAMERA_ZONE_LABEL, RECT{352, 262, 510, 282}, u"Camera Time Zone:");
    m_wndCameraZoneSpin.Create(WS_CHILD | WS_VISIBLE, RECT{514, 258, 534, 284}, this, IDC_CAMERA_ZONE_SPIN);
    // Created without text. ShowCameraTimeZone writes the zone into it, from FillPage and after
    // each click on the spin button.
    MakeStatic(m_wndCameraZone, IDC_CAMERA_ZONE, RECT{542, 262, 622, 282});
    MakeStatic(m_wndDisplayZoneLabel, IDC_DISPLAY_ZONE_LABEL, RECT{352, 294, 510, 314}, u"Display Time Zone:");
    m_wndDisplayZoneSpin.Create(WS_CHILD | WS_VISIBLE, RECT{514, 290, 534, 316}, this, IDC_DISPLAY_ZONE_SPIN);
    MakeStatic(m_wndDisplayZone, IDC_DISPLAY_ZONE, RECT{542, 294, 622, 314});
    MakeGroup(m_wndSkillGroup, IDC_SKILL_GROUP, RECT{342, 336, 632, 402});
    MakeCombo(m_wndSkillLevel, IDC_SKILL_LEVEL, RECT{352, 362, 622, 386});
    // The spin buttons' own positions are never used: the page moves the indexes itself. The range runs
    // downwards, so that the up arrow reports a negative change, which raises the index.
    for (CSpinButtonCtrl *spin : {&m_wndCameraZoneSpin, &m_wndDisplayZoneSpin}) {
        // The position starts in the middle, at 50, so there is room for a change in both
        // directions. The two spin handlers set their result to 1, which refuses the move, so the
        // position does not drift towards an end.
        spin->SetRange32(100, 0);
        spin->SetPos(50);
    }
}

std::uint32_t CGeneralPage::LanguagesKeyword() {
    // Returns 0 when the application vocabulary has no root. Callers test for 0 before they look
    // up a language below it.
    const std::uint32_t root = cvtips::AppVocabRoot(m_pDoc);
    return root ? CvDbE_LookUpKeyword("languages", root, 0, 0, 1) : 0;
}

void CGeneralPage::FillPage() {
    CCorvaneDoc *doc = m_pDoc;
    if (!doc)
        return;
    // 1. Zones and captions.
    ShowCameraTimeZone();
    ShowDisplayTimeZone();
    // Pairs each control with the catalogue path of its caption, so a new control with a catalogue
    // caption needs only a line here.
    const std::pair<CWnd *, const char *> captions[] = {
        {&m_wndGeneralGroup, GENERAL_KEY "GroupBox/General/Caption/General"},
        {&m_wndDockablePanes, GENERAL_KEY "Checkbox/Dockable Panes/Caption/Dockable Panes"},
        {&m_wndCheckUpdates, GENERAL_KEY "Checkbox/Check for Updates/Caption/Check for Updates"},
        {&m_wndExpertTree, GENERAL_KEY "Checkbox/Expert Features/Caption/Enable Expert Features"},
        {&m_wndFocusFollowsMouse,
         GENERAL_KEY "Checkbox/Move Focus with Mouse/Caption/Allow the input focus to follow the mouse"},
        {&m_wndThumbstripScroll,
         GENERAL_KEY "Checkbox/Move Focus with Mouse/Caption/Enable Thumbstrip Single Column Auto Scrolling"},
        {&m_wndBalloonHelp, GENERAL_KEY "Checkbox/Balloon Help/Caption/Enable Balloon Help"},
        {&m_wndConfirmChanges,
         GENERAL_KEY "Checkbox/Confirm Changes/Caption/Confirm changes to images before moving on"},
        {&m_wndConfirmDragDrop, GENERAL_KEY "Checkbox/Confirm Drag And Drop/Caption/Confirm drag and drop operations"},
        {&m_wndResetPrompts, GENERAL_KEY "Button/Reset Prompts/Caption/Reset 'Do not ask again' dialogs"},
        {&m_wndLanguageGroup, GENERAL_KEY "GroupBox/Language/Caption/Language"},
        {&m_wndRotateGroup, GENERAL_KEY "GroupBox/Auto Rotate/Caption/Automatic Rotate (requires camera support)"},
        {&m_wndSoundGroup, GENERAL_KEY "GroupBox/Play Sound Effects/Caption/Play Sound Effects"},
        {&m_wndSoundEffects, GENERAL_KEY "Checkbox/Play Sound Effects/Caption/Play Sound Effects"},
        {&m_wndSoundSchemeLabel, GENERAL_KEY "ControlLabel/Sound Scheme/Caption/Sound Scheme"},
        {&m_wndDateGroup, GENERAL_KEY "GroupBox/Date Time/Caption/Date and Time Format"},
        {&m_wndDateTimeLabel, GENERAL_KEY "ControlLabel/Date Time/Caption/Date and Time:"},
        {&m_wndDateOnlyLabel, GENERAL_KEY "ControlLabel/Date Only/Caption/Date Only:"},
        {&m_wndSkillGroup, GENERAL_KEY "GroupBox/GUI Skill Level/Caption/GUI Skill Level"},
    };
    for (const auto &[control, key] : captions)
        SetLabel(*control, key);

    // 2. The boxes.
    m_wndFocusFollowsMouse.SetCheck(doc->m_bSuperMouseWheel ? BST_CHECKED : BST_UNCHECKED);
    m_wndThumbstripScroll.SetCheck(doc->m_bThumbstripAutoScroll ? BST_CHECKED : BST_UNCHECKED);
    m_wndThumbstripOverlays.SetCheck(doc->m_bShowThumbstripOverlays ? BST_CHECKED : BST_UNCHECKED);
    m_wndDockablePanes.SetCheck(doc->m_bDockablePanes ? BST_CHECKED : BST_UNCHECKED);
    m_wndExpertTree.SetCheck(doc->m_bExpertTreeView ? BST_CHECKED : BST_UNCHECKED);
    // Balloon help is bit 1 of the mask. The apply replaces that bit alone: a mask of 6 becomes 7
    // when the box is ticked and stays 6 when it is not.
    m_wndBalloonHelp.SetCheck((doc->m_nHelpOptionsMask & 1) ? BST_CHECKED : BST_UNCHECKED);
    // Any value other than 0 shows as ticked, but the apply writes 2 for a ticked box, so a stored
    // 1 turns into 2 once changed options are applied.
    m_wndCheckUpdates.SetCheck(doc->m_nCheckForUpdates != 0 ? BST_CHECKED : BST_UNCHECKED);
    m_wndConfirmChanges.SetCheck((doc->m_nPopUpMask & kPopUpConfirmChanges) ? BST_CHECKED : BST_UNCHECKED);
    m_wndConfirmDragDrop.SetCheck((doc->m_nPopUpMask & kPopUpConfirmDragDrop) ? BST_CHECKED : BST_UNCHECKED);

    // 3. CvStore reads dates in these zones.
    int displayHours = 0, displayMinutes = 0, cameraHours = 0, cameraMinutes = 0;
    // The display zone comes from m_nLocalTimeZone and the camera zone from
    // m_nDefaultInputTimezone. Both are stored as one index and have to be split into hours and
    // minutes for the store. The display zone goes first in the call.
    SplitTimeZoneIndex(doc->m_nLocalTimeZone, displayHours, displayMinutes);
    SplitTimeZoneIndex(doc->m_nDefaultInputTimezone, cameraHours, cameraMinutes);
    CvDbu_SetGlobalTimezone(displayHours, displayMinutes, cameraHours, cameraMinutes);

    // 4. The formats, each shown with the time now.
    FillDateLists();

    // 5. The components, on Moderation Strings.
    m_Components.ResetContent();
    for (std::size_t i = 0; i < std::size(kComponents); ++i) {
        const int index = m_Components.AddString(cvtext::Label(kComponents[i].key).c_str());
        // Data start at 1, so that 0 from SelectedData can mean that no component is chosen.
        m_Components.SetItemData(index, i + 1);
    }
    m_Components.SetCurSel(m_Components.GetCount() - 1);

    // 6. The languages, showing the moderation language.
    const std::uint32_t languages = LanguagesKeyword();
    FillLanguageList(languages, &m_Languages, nullptr, nullptr, FALSE, doc->m_Languages[LANG_UI].utf8, FALSE);
    // The 5 is the entry data of Moderation Strings, the component selected just above. Without
    // the "languages" keyword there is nothing to look the code up under, so the step is skipped.
    if (languages)
        ShowComponentLanguage(languages, 5);

    // 7. Rotation.
    m_RotateModes.ResetContent();
    for (const char *key : kRotateModes)
        m_RotateModes.AddString(cvtext::Label(key).c_str());
    // The document's mode is matched by value: mode 4 selects entry 1. A mode that is not in the
    // table selects nothing, and the apply then leaves the document's mode as it is.
    for (int i = 0; i < 3; ++i)
        if (kRotateValues[i] == doc->m_nAutoRotateMode)
            m_RotateModes.SetCurSel(i);

    // 8. Sounds: the check box on the group's caption enables what is inside.
    m_SoundSchemes.ResetContent();
    for (const char *key : kSoundSchemes)
        m_SoundSchemes.AddString(cvtext::Label(key).c_str());
    m_wndSoundEffects.PlaceOnGroupBox(&m_wndSoundGroup, FALSE);
    // The scheme is read from the low byte. A mask of 0x10000002, for example, ticks the box and
    // selects Comical, the entry at index 2. With the flag off no scheme is selected here.
    if (doc->m_nSoundEffectsMask & kSoundEffectsOn) {
        m_wndSoundEffects.SetCheck(BST_CHECKED);
        m_SoundSchemes.SetCurSel(doc->m_nSoundEffectsMask & 0xFF);
    } else {
        m_wndSoundEffects.SetCheck(BST_UNCHECKED);
    }

    // 9. Skill level.
    m_SkillLevels.ResetContent();
    for (const char *key : kSkillLevels)
        m_SkillLevels.AddString(cvtext::Label(key).c_str());
    m_SkillLevels.SetCurSel(SkillEntry(doc->m_nGuiSkillLevel));
}

void CGeneralPage::FillDateLists() {
    CCorvaneDoc *doc = m_pDoc;
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(doc->m_nLocalTimeZone, hours, minutes);
    // The time is taken once, so that the entries of both lists show the same moment and differ
    // only in format.
    const std::uint64_t now = CvMarkup_GetTimeString(nullptr, 0, 1, 0, 0);
    // The format is taken by reference because the lambda may correct it in the document.
    const auto fill = [&](CComboBox &combo, std::span<const int> codes, int &format) {
        combo.ResetContent();
        int selected = -1;
        for (const int code : codes) {
            char text[64] = {};
            CvMarkup_MakeDateA(now, code, text, sizeof text, hours, minutes);
            const int index = combo.AddString(cvplat::Utf8ToUtf16(text).c_str());
            combo.SetItemData(index, static_cast<DWORD_PTR>(code));
            // Only the first match counts. Code 34 stands at positions 6 and 7 of the
            // date-and-time list, so a stored 34 selects position 6.
            if (selected < 0 && code == format)
                selected = index;
        }
        // A stored format that is not offered is replaced in the document too, so that list and
        // document agree. A date-and-time format of 24, for example, becomes 36 and selects the
        // first entry.
        if (selected < 0) {
            selected = 0;
            format = codes.front();
        }
        combo.SetCurSel(selected);
    };
    fill(m_DateTimes, kDateTimeCodes, doc->m_nDateFormat);
    fill(m_DateOnlys, kDateOnlyCodes, doc->m_nDateNoTimeFormat);
}

void CGeneralPage::ShowComponentLanguage(std::uint32_t languagesKeyword, int nComponent) {
    // The component is a number from 1 to 5, not an index, hence the subtraction below. The check
    // also stops the 0 that SelectedData returns without a selection.
    if (!m_pDoc || nComponent < 1 || nComponent > static_cast<int>(std::size(kComponents)))
        return;
    const char *uiLanguage = m_pDoc->m_Languages[LANG_UI].utf8;
    const char *code = m_pDoc->m_Languages[kComponents[nComponent - 1].language].utf8;
    const std::uint32_t keyword = LanguageKeywordOf(code, languagesKeyword);
    if (!keyword)
        return;
    // Main languages sit directly under "languages" and localizations under their main language,
    // so the parent tells which kind the keyword is. For "en" the parent is "languages" itself,
    // and the keyword goes into the language list. For "en-US", if the catalogue knows it, the
    // parent is the language to select, and the keyword goes into the localization list.
    const std::uint32_t parent = CvDbu_GetParentKW(keyword);
    const bool mainLanguage = parent == languagesKeyword;
    const std::uint32_t language = mainLanguage ? keyword : parent;
    SelectData(m_Languages, language);
    // The localization list has to be filled for the selected language before the keyword can be
    // found in it. For a main language the list is filled but no entry is chosen here.
    FillLanguageList(language, &m_Localizations, nullptr, nullptr, FALSE, uiLanguage, TRUE);
    if (!mainLanguage)
        SelectData(m_Localizations, keyword);
}

void CGeneralPage::ShowCameraTimeZone() {
    if (m_pDoc)
        m_wndCameraZone.SetWindowText(TimeZoneIndexText(m_pDoc->m_nDefaultInputTimezone).c_str());
}

void CGeneralPage::ShowDisplayTimeZone() {
    if (m_pDoc)
        m_wndDisplayZone.SetWindowText(TimeZoneIndexText(m_pDoc->m_nLocalTimeZone).c_str());
}

void CGeneralPage::OnLanguageChange() {
    // Localizations belong to one main language, so the list is rebuilt whenever the language
    // changes. Otherwise the apply could join the new language with a region of the previous one.
    if (m_pDoc)
        FillLanguageList(SelectedData(m_Languages), &m_Localizations, nullptr, nullptr, FALSE,
                         m_pDoc->m_Languages[LANG_UI].utf8, TRUE);
    OnOptionChanged();
}

void CGeneralPage::OnComponentChange() {
    // Showing another component does not mark the page as changed, because nothing in the document
    // is touched. The lists move to the language the document holds for that component.
    if (const std::uint32_t languages = LanguagesKeyword())
        ShowComponentLanguage(languages, static_cast<int>(SelectedData(m_Components)));
}

void CGeneralPage::OnSkillLevelChange() {
    CCorvaneDoc *doc = m_pDoc;
    if (!doc)
        return;
    // The question comes after the combo has already moved to the new entry, so a refusal has to
    // put the selection back from the document, which still holds the old level.
    CConfirmChangesDlg ask(this);
    ask.m_bHideCheckBox = TRUE;
    ask.m_strTitle =
        cvtext::Help("Messages/Dialogs/ConfirmGuiSkillDlg/Title/Text as Help/Change User's GUI Skill Level");
    ask.m_strQuestion = cvtext::Help(
        "Messages/Dialogs/ConfirmGuiSkillDlg/Question/Text as Help/Changing the GUI Skill Level will overwrite all "
        "current preferences for toolbars, dock panes and layouts.  Are you sure you want to change the GUI Skill "
        "Level?");
    if (ask.DoModal() != IDOK) {
        m_SkillLevels.SetCurSel(SkillEntry(doc->m_nGuiSkillLevel));
        return;
    }
    const int entry = m_SkillLevels.GetCurSel();
    // From here on the document is changed, without waiting for the apply. Entries 0, 1 and 2
    // become levels 1, 2 and 4.
    doc->m_nGuiSkillLevel = entry == 0 ? 1 : entry == 2 ? 4 : 2;
    doc->m_bDockablePanes = entry == 0 ? 0 : 1;
    // The basic level turns dockable panes off and the other levels turn them on. The box must
    // follow, because the apply reads it and would otherwise write the former state back.
    m_wndDockablePanes.SetCheck(doc->m_bDockablePanes ? BST_CHECKED : BST_UNCHECKED);
    // The frame is called after the document has its new level and pane setting. Without a main
    // frame the layout calls are skipped and the new level still stands in the document.
    if (auto *frame = dynamic_cast<CMainFrame *>(doc->m_pMainFrame)) {
        frame->LoadModeLayout(-1);
        frame->LoadToolBarTexts(doc->m_nGuiSkillLevel);
        frame->ArrangePanesForSkillLevel(doc->m_nGuiSkillLevel);
    }
    // Marks the page, so that the apply also writes the level to the settings.
    OnOptionChanged();
}

void CGeneralPage::OnBalloonHelp() {
    // Sets every bit of the balloon mask, whichever way the box was clicked. Whether balloon help
    // is on is kept apart from this, in bit 1 of the help mask, which the apply stores.
    if (m_pDoc)
        m_pDoc->m_nBalloonHelpMask = -1;
    OnOptionChanged();
}

// Asked again for the rest of this run, whatever the box says; the box itself is stored by the apply.
void CGeneralPage::OnPromptForChanges() {
    if (m_pDoc) {
        // The apply later sets or clears the pop-up bit from the box, but it does not touch
        // m_nConfirmFlags.
        m_pDoc->m_nConfirmFlags |= kConfirmAskBeforeSaving;
        m_pDoc->m_nPopUpMask |= kPopUpConfirmChanges;
    }
    OnOptionChanged();
}

void CGeneralPage::OnResetPrompts() {
    // Takes effect in the document at once and does not mark the page as changed. All bits are
    // set, including the two that stand for confirming changes and confirming drag and drop.
    if (m_pDoc)
        m_pDoc->m_nPopUpMask = -1;
}

void CGeneralPage::OnCameraTimeZoneSpin(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 1;
    if (!m_pDoc)
        return;
    int &zone = m_pDoc->m_nDefaultInputTimezone;
    // The index moves by one step a click, whatever the size of the reported change, and stops at
    // 0 and kMaxZone instead of wrapping round. The reference writes straight into the document.
    zone = std::clamp(reinterpret_cast<NMUPDOWN *>(pNMHDR)->iDelta < 0 ? zone + 1 : zone - 1, 0, kMaxZone);
    ShowCameraTimeZone();
}

void CGeneralPage::OnDisplayTimeZoneSpin(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 1;
    if (!m_pDoc)
        return;
    const int zone = m_pDoc->m_nLocalTimeZone;
    // Same rule as for the camera zone: a negative change raises the index, and a click at either
    // end leaves it where it is.
    m_pDoc->m_nLocalTimeZone =
        std::clamp(reinterpret_cast<NMUPDOWN *>(pNMHDR)->iDelta < 0 ? zone + 1 : zone - 1, 0, kMaxZone);
    ShowDisplayTimeZone();
}

BOOL CGeneralPage::OnApply() {
    // The tagging views are refreshed after the options are in the document, so that they are
    // redrawn with the new values. This happens even when the page was not changed.
    const BOOL applied = ApplyOptions();
    if (m_pDoc)
        m_pDoc->RefreshTaggingViews();
    return FinishApply(applied);
}

BOOL CGeneralPage::ApplyOptions() {
    CCorvaneDoc *doc = m_pDoc;
    // Having no document counts as success, since there is nothing to store.
    if (!doc)
        return TRUE;
    const auto ticked = [](const CButton &box) { return box.GetCheck() == BST_CHECKED ? 1 : 0; };
    // Everything in this block is skipped for an unchanged page. Only the date formats and the
    // save below it are done on each apply.
    if (m_bChanged) {
        // 1. Boxes; panes follow DockablePanes at once.
        doc->m_bShowThumbstripOverlays = ticked(m_wndThumbstripOverlays);
        doc->m_bExpertTreeView = ticked(m_wndExpertTree);
        doc->m_bSuperMouseWheel = ticked(m_wndFocusFollowsMouse);
        doc->m_bThumbstripAutoScroll = ticked(m_wndThumbstripScroll);
        doc->m_bDockablePanes = ticked(m_wndDockablePanes);
        SetCfgNum("DockablePanes", doc->m_bDockablePanes);
        // The frame is told directly, so the panes obey the new setting without a restart. Without
        // a main frame only the document and the settings change.
        if (auto *frame = dynamic_cast<CMainFrame *>(doc->m_pMainFrame))
            frame->AllowPaneChanges(doc->m_bDockablePanes);
        // 2. Help, the update check (2 ticked, 0 off), the mouse wheel and embedding.
        doc->m_nHelpOptionsMask = (doc->m_nHelpOptionsMask & ~1) | ticked(m_wndBalloonHelp);
        SetCfgNum("HelpOptionsMask", doc->m_nHelpOptionsMask);
        doc->m_nCheckForUpdates = ticked(m_wndCheckUpdates) ? 2 : 0;
        SetCfgNum("CheckForUpdates", doc->m_nCheckForUpdates);
        SetCfgNum("SuperMouseWheel", doc->m_bSuperMouseWheel);
        // This page has no control for this option. The document's value is written as it stands.
        SetCfgNum("EmbedWithSeparateExe", doc->m_bEmbedWithSeparateExe);
        // 3. The language of the chosen component.
        const int component = static_cast<int>(SelectedData(m_Components));
        const std::uint32_t language = SelectedData(m_Languages);
        // With no language or no component selected, the language step is left out. The upper
        // bound protects the index into kComponents.
        if (m_Languages.GetCurSel() >= 0 && component >= 1 && component <= static_cast<int>(std::size(kComponents))) {
            // An empty localization list gives 0, and LanguageCodeOf then returns the bare
            // language code.
            const std::uint32_t localization = m_Localizations.GetCount() > 0 ? SelectedData(m_Localizations) : 0;
            const std::string code = LanguageCodeOf(language, localization);
            const Component &c = kComponents[component - 1];
            CvDocLanguageEntry &entry = doc->m_Languages[c.language];
            // Must be worked out before the entry is overwritten below, as afterwards the two
            // codes would compare equal.
            const bool differs = code != entry.utf8;
            const std::u16string wide = cvplat::Utf8ToUtf16(code);
            entry.text = wide;
            // The entry holds the language in three forms, as wide text, as UTF-8 and as keyword,
            // and all three have to be renewed together. Clearing the buffer first and copying at
            // most its size less one keeps it terminated, even if a code is too long for it.
            std::memset(entry.utf8, 0, sizeof entry.utf8);
            std::memcpy(entry.utf8, code.data(), std::min(code.size(), sizeof entry.utf8 - 1));
            // Unlike LanguageKeywordOf, this lookup has no fallback to "en". The entry keeps the
            // result as returned, without the shift by three bits, and gets 0 when the code is not
            // known.
            const std::intptr_t known = CvDb_GetLangKw(entry.utf8, LanguagesKeyword());
            entry.keyword = known >= 8 ? known : 0;
            SetCfgText(c.settingsKey, wide);
            bool changed = false;
            if (c.language == LANG_UI) {
                // The store must have the new language before the friendly names are rebuilt from
                // it.
                CvDbu_SetGlobalLanguage(entry.utf8, 0);
                CvDb_AllNewFriendlyNamesA();
                changed = differs;
            } else if (c.language == LANG_TRANSLATION) {
                // A translation language counts as changed on each apply of a changed page, even
                // if the code is the same. The user interface language does so only when its code
                // differs.
                changed = true;
            }
            if (changed) {
                CvDb_AllNewFriendlyNamesA();
                // The tag properties are shown again only if the pane exists and has a node, so
                // that its texts follow the new names.
                if (doc->m_pTagPropView && doc->m_pTagPropView->GetCurrentNode())
                    doc->m_pTagPropView->ShowNodeProperties(doc->m_pTagPropView->GetCurrentNode(), 1, 1);
            }
        }
        // 4. The TAP pane's buttons in the new languages, at the same scroll position.
        if (doc->m_pTabView)
            doc->m_pTabView->RelayoutButtons(TRUE, 0);
        // 5.-8. Rotation, prompts, sounds, skill level.
        if (const int rotate = m_RotateModes.GetCurSel(); rotate >= 0 && rotate < 3)
            doc->m_nAutoRotateMode = kRotateValues[rotate];
        // Only the two bits that have a box on this page are set or cleared. The other prompts in
        // the mask keep their state.
        doc->m_nPopUpMask = ticked(m_wndConfirmChanges) ? doc->m_nPopUpMask | kPopUpConfirmChanges
                                                        : doc->m_nPopUpMask & ~kPopUpConfirmChanges;
        doc->m_nPopUpMask = ticked(m_wndConfirmDragDrop) ? doc->m_nPopUpMask | kPopUpConfirmDragDrop
                                                         : doc->m_nPopUpMask & ~kPopUpConfirmDragDrop;
        // The mask is built anew. A ticked box with Comical, index 2, gives 0x10000002. Without a
        // selected scheme the index is -1, and the check below keeps it out, since adding it would
        // set every bit.
        doc->m_nSoundEffectsMask = ticked(m_wndSoundEffects) ? kSoundEffectsOn : 0;
        if (const int scheme = m_SoundSchemes.GetCurSel(); scheme >= 0)
            doc->m_nSoundEffectsMask |= scheme;
        const int skill = m_SkillLevels.GetCurSel();
        // The same mapping as in OnSkillLevelChange, so a level already confirmed there comes out
        // unchanged. Without a selection the level becomes 2.
        doc->m_nGuiSkillLevel = skill == 0 ? 1 : skill == 2 ? 4 : 2;
        SetCfgNum("GuiSkillLevel", doc->m_nGuiSkillLevel);
    }
    // Always: the two date formats.
    if (m_DateTimes.GetCurSel() >= 0)
        doc->m_nDateFormat = static_cast<int>(SelectedData(m_DateTimes));
    // A list without a selection leaves the document's format alone, where SelectedData would
    // otherwise supply 0.
    if (m_DateOnlys.GetCurSel() >= 0)
        doc->m_nDateNoTimeFormat = static_cast<int>(SelectedData(m_DateOnlys));
    // Written even for an unchanged page, because FillDateLists may have replaced a format that is
    // not offered.
    SetCfgNum("DateFormat", doc->m_nDateFormat);
    SetCfgNum("DateNoTimeFormat", doc->m_nDateNoTimeFormat);
    // One save at the end covers the settings made above, so each new SetCfg call of this method
    // belongs before it.
    g_UserCfg.Save();
    return TRUE;
}
