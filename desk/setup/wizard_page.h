// What every page of the setup wizard shares: the background picture, the title, step subtitle and
// instructions in the sheet's fonts, tool tips from the message catalogue, the wizard's message boxes, and
// the one rule for Cancel.
#pragma once

#include "controls/transparent_static.h"
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"
#include "vocabweb/catalogue_tips.h"

#include <span>
#include <string>

class CCVWizardSheet;
class CCorvaneDoc;

// Titles of the wizard's message boxes: wrong or missing input, information, failure.
inline constexpr const char *kWizardIncorrectInput =
    "Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade";
inline constexpr const char *kWizardProgressNotice =
    "Messages/Panes/All/Popups/Titles/Application Name Progress Notice/Corvane Pixtrade";
inline constexpr const char *kWizardErrorNotice =
    "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error";

// An edit that tells its parent when it gains and loses the input focus (EN_SETFOCUS, EN_KILLFOCUS in the
// high word of WM_COMMAND), as the pages' handlers expect.
constexpr UINT EN_SETFOCUS = 0x0100;
constexpr UINT EN_KILLFOCUS = 0x0200;
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)

class CWizardEdit : public CEdit {
public:
    DECLARE_MESSAGE_MAP()

protected:
    void OnSetFocus(CWnd *pOldWnd);
    void OnKillFocus(CWnd *pNewWnd);
};

class CCvWizardPage : public CPropertyPage {
public:
    // Every page has the template's size, which the background picture covers.
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 320;
    enum { IDC_TITLE = 1535, IDC_SUBTITLE = 1013, IDC_INSTRUCTIONS = 1014 };

    explicit CCvWizardPage(UINT nIDTemplate);

    CCVWizardSheet *GetWizardSheet() const;
    CCorvaneDoc *GetDoc() const;

    // Granted at once when a default tag vocabulary and a known identity exist; otherwise the user is
    // asked whether to leave a wizard that has to be completed once.
    BOOL OnQueryCancel() override;

    CTransparentStatic m_wndTitle, m_wndSubtitle, m_wndInstructions;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    // Escape and Enter reach a page as its Cancel and OK: they are the wizard's Cancel and its Next (or
    // Finish), never an end of the page alone.
    void OnOK() override;
    void OnCancel() override;
    void OnPaint();
    // TTN_NEEDTEXTW: the page's table, once the application vocabulary is known.
    BOOL OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult);
    virtual std::u16string ToolTipFor(UINT id) { return cvtips::ToolTipFromTable(id, {}); }

    // The title in the sheet's title font, subtitle and instructions in its text font; their texts.
    void SetTitleFonts();
    void SetTitles(const char *titleKey, const char *subtitleKey, const char *instructionsKey);
    void SetWizardButtons(DWORD dwFlags);
    // A box with the OK button only: the text of a help key under one of the three titles.
    void Notice(const char *textKey, const char *titleKey);
    void Notice(const std::u16string &text, const char *titleKey);

    // Controls made in code at their place on the page, each with its id.
    void MakeStatic(CStatic &control, UINT id, const RECT &rect, DWORD style = 0);
    void MakeEdit(CEdit &control, UINT id, const RECT &rect, DWORD style = 0);
    void MakeButton(CButton &control, UINT id, const RECT &rect, DWORD style = BS_PUSHBUTTON);

private:
    std::u16string m_strTip;
};
