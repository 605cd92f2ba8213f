// What the pages of the options sheet share: the document, the filled-once and changed flags, tool tips from
// the message catalogue, the apply that ends by laying the tagging views out again, and Enter and Escape
// acting on the sheet.
#pragma once

#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"
#include "vocabweb/catalogue_tips.h"

#include <span>
#include <string>

class CCorvaneDoc;

// The title of the options' message boxes about wrong input.
inline constexpr const char *kOptionsIncorrectInput =
    "Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade";

class COptionsPage : public CPropertyPage {
public:
    // Every page has this size; the sheet's window is as large as its pages before any is created.
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 410;

    COptionsPage(UINT nIDTemplate, const char16_t *caption);

    // Fills the page once per run of the sheet (FillPage), then answers as the base does.
    BOOL OnSetActive() override;

    CCorvaneDoc *m_pDoc = nullptr;
    // Set once the page has filled its controls.
    int m_bInitialized = 0;
    // Set by the control handlers; decides whether the apply step reads the controls.
    int m_bChanged = 0;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    // Enter and Escape reach a page as its OK and Cancel: they are the sheet's, never an end of the page.
    void OnOK() override;
    void OnCancel() override;
    // The first activation's work: captions, lists and controls from the document.
    virtual void FillPage() = 0;
    // After a good apply step: both changed marks cleared.
    BOOL FinishApply(BOOL applied);
    // The generic handler: the page is changed, which enables the sheet's Apply button.
    void OnOptionChanged();
    // TTN_NEEDTEXTW: the page's table, once the application vocabulary is known.
    BOOL OnToolTipNotify(UINT, NMHDR *pNMHDR, LRESULT *pResult);
    virtual std::span<const cvtips::ToolTipKey> ToolTipTable() const = 0;

    // Controls at their place on the page, each with its id.
    void MakeStatic(CStatic &control, UINT id, const RECT &rect, const char16_t *text = u"", DWORD style = 0);
    void MakeButton(CButton &control, UINT id, const RECT &rect, DWORD style, const char16_t *text = u"");
    void MakeCombo(CComboBoxView &control, UINT id, const RECT &rect);
    void MakeEdit(CEdit &control, UINT id, const RECT &rect);
    // A group box, its caption in its frame.
    void MakeGroup(CWnd &control, UINT id, const RECT &rect);
    // The label-kind text of the key on the control (a group box's caption).
    static void SetLabel(CWnd &control, const char *key);

private:
    std::u16string m_strTip;
};
