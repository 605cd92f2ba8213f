// The options sheet and the machinery its pages share.
#include "setup/options_dlg_sheet.h"

#include "document/catalogue_text.h"
#include "document/corvanedoc.h"

#include <QGroupBox>
#include <QTabWidget>
#include <QWidget>

// --- COptionsDlgSheet ----------------------------------------------------------------------------------

COptionsDlgSheet::COptionsDlgSheet(LPCWSTR pszCaption, CCorvaneDoc *pDoc, CWnd *pParentWnd, UINT iSelectPage)
    : CHelpPrSheet(pszCaption, pParentWnd, iSelectPage), m_pDoc(pDoc) {
    // The order here is the order of the tabs. The pages are members of the sheet, so these
    // pointers stay good as long as the sheet exists. A new page needs an entry here besides its
    // member, or it gets neither a document nor a tab.
    COptionsPage *const pages[] = {&m_GeneralPage,         &m_WhackATagPage,    &m_MonitorPage,
                                   &m_SlideShowPage,       &m_ExternalAppPage,  &m_ImportKeywordsPage,
                                   &m_ImportStructurePage, &m_CompatibilityPage};
    for (COptionsPage *page : pages)
        page->m_pDoc = pDoc;
    for (COptionsPage *page : pages)
        AddPage(page);
}

BOOL COptionsDlgSheet::OnInitDialog() {
    const BOOL result = CHelpPrSheet::OnInitDialog();
    QWidget *window = GetWidget();
    if (!window)
        return result;
    // Pages are made when first shown, so every tab's place asks for the pages' size now.
    if (QTabWidget *tabs = GetTabWidget())
        for (int i = 0; i < tabs->count(); ++i)
            tabs->widget(i)->setMinimumSize(COptionsPage::kWidth, COptionsPage::kHeight);
    // Grows only, each side by itself: a 600 by 500 window with a hint of 660 by 480 becomes 660
    // by 500. It comes before the centring, which needs the final size.
    window->resize(window->size().expandedTo(window->sizeHint()));
    // Without a parent the sheet belongs to the main window, as the dialog's owner.
    QWidget *owner = window->parentWidget();
    if (!owner && m_pDoc && m_pDoc->m_pMainFrame)
        owner = m_pDoc->m_pMainFrame->GetWidget();
    if (owner) {
        // The frame rectangle includes the title bar and borders, and a move of a top-level window
        // takes the frame's corner, so the whole window is centred and not just its client area.
        QRect frame = window->frameGeometry();
        frame.moveCenter(owner->frameGeometry().center());
        window->move(frame.topLeft());
    }
    return result;
}

// --- COptionsPage --------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(COptionsPage, CPropertyPage)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipNotify)
END_MESSAGE_MAP()

COptionsPage::COptionsPage(UINT nIDTemplate, const char16_t *caption) : CPropertyPage(nIDTemplate) {
    SetCaption(caption);
}

BOOL COptionsPage::OnInitDialog() {
    // The pages place their controls by fixed pixel rectangles laid out for this size, so the page
    // must not stretch or shrink.
    GetWidget()->setFixedSize(kWidth, kHeight);
    return CPropertyPage::OnInitDialog();
}

BOOL COptionsPage::OnSetActive() {
    if (!m_bInitialized) {
        EnableToolTips(TRUE);
        // Filling sets controls, which may run the change handlers. The changed marks are
        // therefore cleared after it, or a page merely looked at would count as edited.
        FillPage();
        m_bChanged = 0;
        SetModified(FALSE);
        m_bInitialized = 1;
    }
    return CPropertyPage::OnSetActive();
}

void COptionsPage::OnOK() {
    if (CPropertySheet *sheet = GetSheet())
        sheet->PressOk();
}

void COptionsPage::OnCancel() {
    if (CPropertySheet *sheet = GetSheet())
        sheet->PressCancel();
}

BOOL COptionsPage::FinishApply(BOOL applied) {
    // A refused apply keeps m_bChanged set, so the next attempt reads the controls again.
    if (!applied)
        return FALSE;
    m_bChanged = 0;
    SetModified(FALSE);
    return CPropertyPage::OnApply();
}

void COptionsPage::OnOptionChanged() {
    m_bChanged = 1;
    SetModified(TRUE);
}

BOOL COptionsPage::OnToolTipNotify(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    const UINT id = cvtips::ToolTipControlId(*this, pNMHDR);
    if (id == 0 || !cvtips::AppVocabRoot(m_pDoc))
        return FALSE;
    // The notification gets only a pointer to the text, which is read after this handler has
    // returned. The string is kept in a member for that reason; a local one would be gone by then.
    m_strTip = cvtips::ToolTipFromTable(id, ToolTipTable());
    reinterpret_cast<TOOLTIPTEXTW *>(pNMHDR)->lpszText = m_strTip.data();
    if (pResult)
        *pResult = 0;
    return TRUE;
}

void COptionsPage::MakeStatic(CStatic &control, UINT id, const RECT &rect, const char16_t *text, DWORD style) {
    control.Create(text, WS_CHILD | WS_VISIBLE | SS_LEFT | style, rect, this, id);
}

void COptionsPage::MakeButton(CButton &control, UINT id, const RECT &rect, DWORD style, const char16_t *text) {
    control.Create(text, WS_CHILD | WS_VISIBLE | style, rect, this, id);
}

void COptionsPage::MakeCombo(CComboBoxView &control, UINT id, const RECT &rect) {
    control.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, rect, this, id);
}

void COptionsPage::MakeEdit(CEdit &control, UINT id, const RECT &rect) {
    control.Create(WS_CHILD | WS_VISIBLE, rect, this, id);
}

void COptionsPage::MakeGroup(CWnd &control, UINT id, const RECT &rect) {
    // The page's widget is the Qt parent and deletes the box; the control is only attached to it.
    auto *box = new QGroupBox(GetWidget());
    box->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    box->show();
    control.SubclassWidget(box, id, this);
}

void COptionsPage::SetLabel(CWnd &control, const char *key) {
    const std::u16string text = cvtext::Label(key);
    if (auto *box = qobject_cast<QGroupBox *>(control.GetWidget()))
        box->setTitle(QString::fromStdU16String(text));
    else
        control.SetWindowText(text.c_str());
}
