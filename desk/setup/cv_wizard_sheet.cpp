// The setup wizard's sheet and what its pages share: the background, fonts, tool tips, message boxes and
// the Cancel rule. The pages reach the document through the sheet.
#include "setup/cv_wizard_sheet.h"

#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/uris.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/window_frame.h"
#include "cvstore/tree_presentation.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "res/resources.h"

#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstring>

// --- CCVWizardSheet ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCVWizardSheet, CPropertySheet)
ON_WM_CLOSE()
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CCVWizardSheet::CCVWizardSheet(const std::u16string &caption, CWnd *pParent, UINT firstPage, void *, void *,
                               UINT header)
    : CPropertySheet(caption.c_str(), pParent, firstPage), m_fontTitle(QStringLiteral("Trebuchet MS"), 22),
      m_fontLarge(QStringLiteral("Tahoma"), 11), m_fontText(QStringLiteral("Tahoma"), 9), m_nHeaderBitmap(header) {
    // Pages are numbered in the order they are added, so a firstPage of 2 opens m_page2, the third
    // in the list. Changing the order changes what callers' page numbers mean. The casts give the
    // braced list a single element type.
    m_psh.dwFlags |= PSH_WIZARD97 | PSH_USEHBMWATERMARK;
    for (CPropertyPage *page : {static_cast<CPropertyPage *>(&m_page1), static_cast<CPropertyPage *>(&m_page12),
                                static_cast<CPropertyPage *>(&m_page2), static_cast<CPropertyPage *>(&m_page4),
                                static_cast<CPropertyPage *>(&m_page10), static_cast<CPropertyPage *>(&m_page9)})
        AddPage(page);
}

BOOL CCVWizardSheet::OnInitDialog() {
    const BOOL result = CPropertySheet::OnInitDialog();
    // The two flags make the zeros for position and size ignored; only the stacking order changes.
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    cvgui::SystemMenu(this).EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    return result;
}

// The window is at least as large as its pages, which the wizard learns of only once it shows.
void CCVWizardSheet::OnShowWindow(BOOL bShow, UINT) {
    // expandedTo takes the larger value in each direction: a 600 x 400 window with a hint of 500 x
    // 450 becomes 600 x 450. The window therefore never shrinks here.
    if (QWidget *window = GetWidget(); window && bShow)
        window->resize(window->size().expandedTo(window->sizeHint()));
}

// --- CWizardEdit ---------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWizardEdit, CEdit)
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

namespace {

// Sends the parent the command an edit control would: id in the low word, code in the high word.
// Id 1001 with EN_SETFOCUS (0x100) gives 0x010003E9. SendMessage returns only after the parent has
// handled it.
void NotifyParent(CWnd &control, UINT code) {
    if (CWnd *parent = control.GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control.GetDlgCtrlID()), static_cast<WORD>(code)),
                            reinterpret_cast<LPARAM>(control.GetSafeHwnd()));
}

} // namespace

void CWizardEdit::OnSetFocus(CWnd *) {
    NotifyParent(*this, EN_SETFOCUS);
}

void CWizardEdit::OnKillFocus(CWnd *) {
    NotifyParent(*this, EN_KILLFOCUS);
}

// --- CCvWizardPage ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCvWizardPage, CPropertyPage)
ON_WM_PAINT()
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
END_MESSAGE_MAP()

CCvWizardPage::CCvWizardPage(UINT nIDTemplate) : CPropertyPage(nIDTemplate) {
    // Hides the Wizard97 header band, since the page makes its own title, subtitle and
    // instructions in OnInitDialog.
    m_dwPageFlags |= PSP_HIDEHEADER;
}

// The cast is unchecked, so these pages may only be put in a CCVWizardSheet. A page without a
// sheet gets null.
CCVWizardSheet *CCvWizardPage::GetWizardSheet() const {
    return static_cast<CCVWizardSheet *>(GetSheet());
}

// Null when there is no sheet and also when the sheet has no document; callers have to allow for
// both.
CCorvaneDoc *CCvWizardPage::GetDoc() const {
    return GetWizardSheet() ? GetWizardSheet()->m_pDoc : nullptr;
}

BOOL CCvWizardPage::OnInitDialog() {
    GetWidget()->setFixedSize(kWidth, kHeight);
    // The sheet's window is as large as its pages: the place that holds the page asks for its size.
    if (QWidget *place = GetWidget()->parentWidget())
        place->setMinimumSize(kWidth, kHeight);
    // The three texts must exist before SetTitleFonts reaches for their widgets, and before a page
    // calls SetTitles.
    MakeStatic(m_wndTitle, IDC_TITLE, RECT{24, 12, 480, 52});
    MakeStatic(m_wndSubtitle, IDC_SUBTITLE, RECT{26, 54, 480, 72});
    MakeStatic(m_wndInstructions, IDC_INSTRUCTIONS, RECT{26, 76, 480, 112});
    m_wndSubtitle.m_clrText = RGB(0x0E, 0x3B, 0x4A);
    m_wndTitle.m_clrText = RGB(0x0E, 0x3B, 0x4A);
    SetTitleFonts();
    return CPropertyPage::OnInitDialog();
}

// Turns OK into the wizard's forward step. Finish is tested first, so it wins if both flags are
// set; with neither set nothing happens and the page stays.
void CCvWizardPage::OnOK() {
    CPropertySheet *sheet = GetSheet();
    if (!sheet)
        return;
    if (sheet->GetWizardButtons() & PSWIZB_FINISH)
        sheet->PressFinish();
    else if (sheet->GetWizardButtons() & PSWIZB_NEXT)
        sheet->PressNext();
}

void CCvWizardPage::OnCancel() {
    if (CPropertySheet *sheet = GetSheet())
        sheet->PressCancel();
}

namespace {

// Whether the list names an identity: the document keeps the placeholder "username" in an otherwise empty
// list, and nobody signs in with that.
bool KnowsAnIdentity(CCorvaneDoc *doc) {
    if (!doc)
        return false;
    for (int i = 0; i < doc->m_AdditionalUserNames.count; ++i) {
        // Cleared on each round, so an entry that yields no text counts as empty instead of
        // repeating the previous name. A list of "username" and "anna" returns true at the second
        // entry.
        char name[65] = {};
        CvMarkup_GetUsernameI(&doc->m_AdditionalUserNames, i, name, sizeof name);
        if (*name && std::strcmp(name, "username") != 0)
            return true;
    }
    return false;
}

} // namespace

// TRUE lets the wizard close, FALSE keeps it open. It closes without asking only if list 20 starts
// with a non-zero keyword and an identity is known; a missing document counts as no identity and
// leads to the question.
BOOL CCvWizardPage::OnQueryCancel() {
    const CV_ATTRACTOR_T *defaultVocabulary = CvDbE_GetAttractorList(20);
    if (defaultVocabulary && defaultVocabulary->keyword != 0 && KnowsAnIdentity(GetDoc()))
        return TRUE;
    CConfirmChangesDlg ask(GetSheet());
    ask.m_bHideCheckBox = TRUE;
    ask.m_strTitle = cvtext::Label("A Reorganization of CVAP/Wizard/Popups/Early Cancel/Exit Corvane Startup Wizard");
    ask.m_strQuestion = cvtext::Help("A Reorganization of CVAP/Wizard/FirstRun/Instructions/Text as Help/Corvane "
                                     "Tagwright can not run unless the Wizard is completed at least once.");
    ask.m_strYes = cvtext::Label("A Reorganization of CVAP/Wizard/FirstRun/Button/Do Cancel/Caption/Exit Wizard");
    ask.m_strNo = cvtext::Label("A Reorganization of CVAP/Wizard/FirstRun/Button/Don't Cancel/Caption/Continue "
                                "Wizard");
    // Anything but the Yes button's IDOK, such as dismissing the question, continues the wizard.
    return ask.DoModal() == IDOK;
}

// The picture is copied unscaled into the corner; without it the page keeps the default background.
void CCvWizardPage::OnPaint() {
    const QImage background = cvres::LoadBitmap(IDB_WIZARD_SIDE);
    if (background.isNull())
        return;
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    // The same rectangle serves as source and target, which keeps the scale at one to one. It is
    // cut to the smaller of page and picture: a 500 x 300 page with a 160 x 320 picture copies 160
    // x 300.
    const RECT part{0, 0, std::min<LONG>(client.right, background.width()),
                    std::min<LONG>(client.bottom, background.height())};
    dc.StretchBlt(part, background, part, false);
}

BOOL CCvWizardPage::OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    const UINT id = cvtips::ToolTipControlId(*this, pNMHDR);
    // FALSE reports the request as unhandled, so no tip text is supplied from here.
    if (id == 0 || !cvtips::AppVocabRoot(GetDoc()))
        return FALSE;
    // The tip structure receives just a pointer, so the text is kept in a member that outlives
    // this call; a local string would be gone when the tip is shown. The next request overwrites
    // it.
    m_strTip = ToolTipFor(id);
    reinterpret_cast<TOOLTIPTEXTW *>(pNMHDR)->lpszText = m_strTip.data();
    if (pResult)
        *pResult = 0;
    return TRUE;
}

void CCvWizardPage::SetTitleFonts() {
    // The fonts belong to the sheet and are shared by its pages; without a sheet the controls keep
    // their default fonts.
    const CCVWizardSheet *sheet = GetWizardSheet();
    if (!sheet)
        return;
    m_wndTitle.GetWidget()->setFont(sheet->m_fontTitle);
    m_wndSubtitle.GetWidget()->setFont(sheet->m_fontText);
    m_wndInstructions.GetWidget()->setFont(sheet->m_fontText);
}

void CCvWizardPage::SetTitles(const char *titleKey, const char *subtitleKey, const char *instructionsKey) {
    m_wndTitle.SetWindowText(cvtext::Label(titleKey).c_str());
    m_wndSubtitle.SetWindowText(cvtext::Label(subtitleKey).c_str());
    // A null key leaves the present instructions standing; it does not clear them.
    if (instructionsKey)
        m_wndInstructions.SetWindowText(cvtext::Help(instructionsKey).c_str());
}

// OnOK reads these flags back from the sheet, so they also decide whether OK finishes, moves on or
// does nothing.
void CCvWizardPage::SetWizardButtons(DWORD dwFlags) {
    if (CPropertySheet *sheet = GetSheet())
        sheet->SetWizardButtons(dwFlags);
}

// Looks the text up by key and passes it to the overload below, which takes text that is already
// composed.
void CCvWizardPage::Notice(const char *textKey, const char *titleKey) {
    Notice(cvtext::Help(textKey), titleKey);
}

// The sheet is the owner, so the box blocks the whole wizard and not just the page. The call
// returns once the user has closed it.
void CCvWizardPage::Notice(const std::u16string &text, const char *titleKey) {
    MessageBoxW(GetSheet() ? GetSheet()->GetSafeHwnd() : nullptr, text.c_str(), cvtext::Label(titleKey).c_str(), MB_OK);
}

// Starts empty; the text is set later, for the titles by SetTitles. The extra style is added to
// the fixed ones and cannot remove them.
void CCvWizardPage::MakeStatic(CStatic &control, UINT id, const RECT &rect, DWORD style) {
    control.Create(u"", WS_CHILD | WS_VISIBLE | SS_LEFT | style, rect, this, id);
}

// Border, tab stop and the like come only from the style the caller passes.
void CCvWizardPage::MakeEdit(CEdit &control, UINT id, const RECT &rect, DWORD style) {
    control.Create(WS_CHILD | WS_VISIBLE | style, rect, this, id);
}

// Made without a caption, which the caller has to set afterwards; a check box or other kind of
// button needs its BS_ style passed in.
void CCvWizardPage::MakeButton(CButton &control, UINT id, const RECT &rect, DWORD style) {
    control.Create(u"", WS_CHILD | WS_VISIBLE | style, rect, this, id);
}
