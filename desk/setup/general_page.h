// The General page of the options: panes, prompts, the languages of five components, date formats, the
// camera and display time zones, rotation, sounds and the GUI skill level.
#pragma once

#include "controls/group_check.h"
#include "cvplatform/combo_box.h"
#include "setup/options_page.h"

#include <cstdint>
#include <string>

// A language code from the language keyword's first two letters and, when the localization keyword's name
// is shorter than 8 characters, "-" and that name.
std::string LanguageCodeOf(std::uint32_t language, std::uint32_t localization);

class CGeneralPage : public COptionsPage {
public:
    enum {
        IDD = 203,
        IDC_GENERAL_GROUP = 1809,
        IDC_LANGUAGE_GROUP = 1810,
        IDC_DATE_GROUP = 1811,
        IDC_ROTATE_GROUP = 1813,
        IDC_SKILL_GROUP = 1314,
        IDC_CHECK_UPDATES = 1361,
        IDC_BALLOON_HELP = 1360,
        IDC_DOCKABLE_PANES = 1356,
        IDC_EXPERT_TREE = 1931,
        IDC_FOCUS_FOLLOWS_MOUSE = 1970,
        IDC_CONFIRM_DRAG_DROP = 1639,
        IDC_CONFIRM_CHANGES = 1305,
        IDC_THUMBSTRIP_SCROLL = 1969,
        IDC_THUMBSTRIP_OVERLAYS = 1555,
        IDC_RESET_PROMPTS = 1140,
        IDC_COMPONENT = 1643,
        IDC_LANGUAGE = 1433,
        IDC_LOCALIZATION = 1437,
        IDC_DATE_TIME_LABEL = 1814,
        IDC_DATE_TIME = 1442,
        IDC_DATE_ONLY_LABEL = 1815,
        IDC_DATE_ONLY = 1088,
        IDC_CAMERA_ZONE_LABEL = 1992,
        IDC_CAMERA_ZONE_SPIN = 1995,
        IDC_CAMERA_ZONE = 1997,
        IDC_DISPLAY_ZONE_LABEL = 1993,
        IDC_DISPLAY_ZONE_SPIN = 1996,
        IDC_DISPLAY_ZONE = 1998,
        IDC_AUTO_ROTATE = 1304,
        IDC_SOUND_GROUP = 1313,
        IDC_SOUND_EFFECTS = 1312,
        IDC_SOUND_SCHEME_LABEL = 1816,
        IDC_SOUND_SCHEME = 1646,
        IDC_SKILL_LEVEL = 1647,
    };
    // The highest time-zone index (+12:00); 0 is -12:00.
    static constexpr int kMaxZone = 48;

    CGeneralPage();

    BOOL OnApply() override;
    // Always succeeds.
    BOOL ApplyOptions();
    // Shows the component's language (1 user interface to 5 moderation) in the language and localization
    // lists; a code the catalogue does not know shows English.
    void ShowComponentLanguage(std::uint32_t languagesKeyword, int nComponent);
    void ShowCameraTimeZone();
    void ShowDisplayTimeZone();

    CWnd m_wndGeneralGroup, m_wndLanguageGroup, m_wndDateGroup, m_wndRotateGroup, m_wndSkillGroup, m_wndSoundGroup;
    CButton m_wndCheckUpdates, m_wndBalloonHelp, m_wndDockablePanes, m_wndExpertTree, m_wndFocusFollowsMouse;
    CButton m_wndConfirmDragDrop, m_wndConfirmChanges, m_wndThumbstripScroll, m_wndThumbstripOverlays;
    CButton m_wndResetPrompts;
    CComboBox m_Components, m_Languages, m_Localizations, m_DateTimes, m_DateOnlys, m_RotateModes, m_SoundSchemes;
    CComboBox m_SkillLevels;
    CComboBoxView m_wndComponent{m_Components}, m_wndLanguage{m_Languages}, m_wndLocalization{m_Localizations};
    CComboBoxView m_wndDateTime{m_DateTimes}, m_wndDateOnly{m_DateOnlys}, m_wndAutoRotate{m_RotateModes};
    CComboBoxView m_wndSoundScheme{m_SoundSchemes}, m_wndSkillLevel{m_SkillLevels};
    CStatic m_wndDateTimeLabel, m_wndDateOnlyLabel, m_wndCameraZoneLabel, m_wndDisplayZoneLabel;
    CStatic m_wndCameraZone, m_wndDisplayZone, m_wndSoundSchemeLabel;
    CSpinButtonCtrl m_wndCameraZoneSpin, m_wndDisplayZoneSpin;
    CGroupCheck m_wndSoundEffects;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void FillPage() override;
    std::span<const cvtips::ToolTipKey> ToolTipTable() const override;

    void OnLanguageChange();
    void OnComponentChange();
    void OnSkillLevelChange();
    void OnBalloonHelp();
    void OnPromptForChanges();
    void OnResetPrompts();
    void OnCameraTimeZoneSpin(NMHDR *pNMHDR, LRESULT *pResult);
    void OnDisplayTimeZoneSpin(NMHDR *pNMHDR, LRESULT *pResult);
    void OnOptionChanged() { COptionsPage::OnOptionChanged(); }

private:
    // The "languages" keyword under the application vocabulary's root; 0 while there is none.
    std::uint32_t LanguagesKeyword();
    void FillDateLists();
};
