// Property sheets (QTabWidget with OK, Cancel, Apply) and wizards (QWizard) over CPropertyPage.
#include "cvplatformgui/dialogs.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWizard>
#include <QWizardPage>

namespace {

// Escape and the close box ask the sheet to cancel; nothing else ends it behind the pages' backs.
class CvSheetHost : public QDialog {
public:
    // The host keeps a plain pointer back to the sheet. It stays usable because DoModal and the
    // sheet's destructor both destroy this window before the sheet is gone.
    CvSheetHost(CPropertySheet *sheet, QWidget *parent) : QDialog(parent), sheet_(sheet) {}
    // QDialog would close at once here. Sending both calls to the sheet lets the pages refuse, and
    // the window closes later through EndDialog, which bypasses these overrides.
    void accept() override { sheet_->PressOk(); }
    void reject() override { sheet_->PressCancel(); }

private:
    CPropertySheet *sheet_;
};

} // namespace

// The wizard's buttons are the sheet's: Back, Next, Finish and Cancel ask the pages first, and Next goes
// where OnWizardNext says (the next page, no move, or the page with a template id).
class CvWizard : public QWizard {
public:
    CvWizard(CPropertySheet *sheet, QWidget *parent) : QWizard(parent), sheet_(sheet) {
        // Both options keep Back and Next in existence on the first and last page, so that
        // ApplyWizardButtons alone decides what is shown and enabled.
        setOption(QWizard::NoBackButtonOnStartPage, false);
        setOption(QWizard::HaveNextButtonOnLastPage, true);
    }
    // Page ids are the page indices, since DoModal registers them that way, and -1 tells QWizard
    // that nothing follows. With three pages, page 1 leads to 2, while page 2 gives 3, which is
    // out of range and becomes -1.
    int nextId() const override {
        if (forcedNext_ >= 0)
            return forcedNext_;
        const int next = currentId() + 1;
        return next < sheet_->GetPageCount() ? next : -1;
    }
    // QWizard::next() takes its destination from nextId(), so the target is planted just for the
    // duration of the call. Leaving it set would send later steps to the same page.
    void GoNext(int target) {
        forcedNext_ = target;
        next();
        forcedNext_ = -1;
    }
    void reject() override { sheet_->PressCancel(); }
    void accept() override { sheet_->PressFinish(); }

private:
    CPropertySheet *sheet_;
    int forcedNext_ = -1;
};

// --- CPropertyPage --------------------------------------------------------------------------------------

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT) : CDialog(nIDTemplate, nullptr) {}

// A page that is not yet in a sheet just remembers the flag; DoModal calls UpdateApplyButton once
// the buttons exist and picks it up then.
void CPropertyPage::SetModified(BOOL bChanged) {
    m_bModified = bChanged;
    if (m_pSheet)
        m_pSheet->UpdateApplyButton();
}

BOOL CPropertyPage::OnSetActive() {
    return TRUE;
}

// A FALSE result keeps the user on this page: OnTabChanged puts the old tab back, and PressApply
// and PressNext stop.
BOOL CPropertyPage::OnKillActive() {
    return UpdateData(TRUE);
}

// Clearing the flag here is what lets the Apply button go grey after a successful apply. An
// override that leaves the flag set keeps the button enabled.
BOOL CPropertyPage::OnApply() {
    SetModified(FALSE);
    return TRUE;
}

// --- CPropertySheet -------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet(LPCWSTR pszCaption, CWnd *pParentWnd, UINT iSelectPage)
    : m_caption(pszCaption ? pszCaption : u""), m_pParentWnd(pParentWnd), m_nStartPage(iSelectPage) {}

CPropertySheet::~CPropertySheet() {
    if (GetWidget())
        DestroyWindow();
}

// The sheet stores the pointer and deletes no page, so pages must live at least as long as the
// sheet uses them. The order of the calls fixes the tab order, the page index and the wizard page
// id. A null page is ignored.
void CPropertySheet::AddPage(CPropertyPage *pPage) {
    if (!pPage)
        return;
    pPage->m_pSheet = this;
    m_pages.push_back(pPage);
}

// Out-of-range indices give null, and callers count on it: m_current is -1 while no page is
// active, and PressNext tries one past the last page.
CPropertyPage *CPropertySheet::GetPage(int nPage) const {
    return nPage >= 0 && nPage < GetPageCount() ? m_pages[static_cast<std::size_t>(nPage)] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage *pPage) const {
    for (int i = 0; i < GetPageCount(); ++i) {
        if (m_pages[static_cast<std::size_t>(i)] == pPage)
            return i;
    }
    return -1;
}

int CPropertySheet::IndexOfTemplate(UINT nIDTemplate) const {
    for (int i = 0; i < GetPageCount(); ++i) {
        if (m_pages[static_cast<std::size_t>(i)]->GetTemplateId() == nIDTemplate)
            return i;
    }
    return -1;
}

CPropertyPage *CPropertySheet::GetActivePage() const {
    return GetPage(m_current);
}

int CPropertySheet::GetActiveIndex() const {
    return m_current;
}

QDialog *CPropertySheet::GetDialogWidget() const {
    return qobject_cast<QDialog *>(GetWidget());
}

QWizard *CPropertySheet::GetWizard() const {
    return qobject_cast<QWizard *>(GetWidget());
}

QWidget *CPropertySheet::CreateHostWidget(QWidget *parent) {
    if (IsWizard())
        return new CvWizard(this, parent);
    return new CvSheetHost(this, parent);
}

// Pages are built on their first visit. One that was never shown has no window, and for that
// reason PressApply and PressCancel pass over it.
void CPropertySheet::EnsurePageCreated(int index) {
    CPropertyPage *page = GetPage(index);
    if (!page || page->IsPageCreated())
        return;
    QWidget *container = nullptr;
    if (QWizard *wizard = GetWizard())
        container = wizard->page(index);
    else if (m_tabs)
        container = m_tabs->widget(index);
    if (!container)
        return;
    page->CreateDialogWidget(container);
    // The title can be read only after the page's dialog exists, so a tab added without a caption
    // gets its text here.
    if (QWidget *w = page->GetWidget()) {
        // A page is a part of the sheet's window, not a dialog window of its own.
        w->setWindowFlags(Qt::Widget);
        container->layout()->addWidget(w);
        // Changing the window flags hides a widget in Qt, so it has to be shown again explicitly.
        w->show();
        if (page->m_caption.empty() && !w->windowTitle().isEmpty() && m_tabs)
            m_tabs->setTabText(index, w->windowTitle());
    }
}

// Both hosts report a page change here, after it has happened on screen. The old page may still
// veto it in a tab sheet; then the new page is made, told it is active, and in a wizard the
// buttons are set.
void CPropertySheet::OnTabChanged(int index) {
    // Restoring the old tab emits currentChanged again, and this test drops that nested call. It
    // also drops a report of the page that is already active.
    if (m_switching || index == m_current)
        return;
    CPropertyPage *old = GetPage(m_current);
    // A wizard's page validated itself before the step (PressNext).
    if (m_tabs && old && old->IsPageCreated() && !old->OnKillActive()) {
        // QTabWidget cannot refuse a change: put the old tab back.
        m_switching = true;
        if (m_tabs)
            m_tabs->setCurrentIndex(m_current);
        m_switching = false;
        return;
    }
    // The index changes before the page is created and activated, so handlers that call
    // GetActivePage or GetActiveIndex from OnSetActive see the new page.
    m_current = index;
    EnsurePageCreated(index);
    if (CPropertyPage *page = GetPage(index))
        page->OnSetActive();
    // QWizard sets its own button states during a step, so the sheet's flags are applied again
    // afterwards, including those a page has just set in OnSetActive.
    if (GetWizard())
        ApplyWizardButtons();
}

// Before the window exists this just chooses the start page for DoModal. With tabs, OnTabChanged
// runs inside setCurrentIndex, so m_current already shows whether the old page refused. A wizard
// is not moved from here, and the result is TRUE only for the page it is on.
BOOL CPropertySheet::SetActivePage(int nPage) {
    if (!GetPage(nPage))
        return FALSE;
    if (!GetWidget()) {
        m_nStartPage = static_cast<UINT>(nPage);
        return TRUE;
    }
    if (m_tabs)
        m_tabs->setCurrentIndex(nPage);
    return m_current == nPage;
}

BOOL CPropertySheet::SetActivePage(CPropertyPage *pPage) {
    return SetActivePage(GetPageIndex(pPage));
}

// A wizard has no button box, nor does a sheet outside DoModal, so there is nothing to update.
// With PSH_NOAPPLYNOW the box exists but its Apply button is null.
void CPropertySheet::UpdateApplyButton() {
    if (!m_buttons)
        return;
    bool modified = false;
    for (CPropertyPage *page : m_pages)
        modified = modified || page->IsModified();
    if (QPushButton *apply = m_buttons->button(QDialogButtonBox::Apply))
        apply->setEnabled(modified);
}

void CPropertySheet::SetWizardButtons(DWORD dwFlags) {
    m_wizardButtons = dwFlags;
    ApplyWizardButtons();
}

void CPropertySheet::ApplyWizardButtons() {
    QWizard *wizard = GetWizard();
    if (!wizard)
        return;
    // Either finish flag swaps Next for Finish, and only PSWIZB_FINISH enables it. PSWIZB_BACK
    // with PSWIZB_DISABLEDFINISH therefore shows an enabled Back, no Next and a grey Finish.
    const bool finish = (m_wizardButtons & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    wizard->button(QWizard::BackButton)->setEnabled((m_wizardButtons & PSWIZB_BACK) != 0);
    wizard->button(QWizard::NextButton)->setEnabled((m_wizardButtons & PSWIZB_NEXT) != 0);
    wizard->button(QWizard::NextButton)->setVisible(!finish);
    wizard->button(QWizard::FinishButton)->setVisible(finish);
    wizard->button(QWizard::FinishButton)->setEnabled((m_wizardButtons & PSWIZB_FINISH) != 0);
}

// Runs the sheet and returns the value given to EndDialog, or -1 when a window already exists or
// there are no pages.
INT_PTR CPropertySheet::DoModal() {
    if (GetWidget() || m_pages.empty())
        return -1;
    cvgui::InstallMessageBridge();
    QWidget *host = CreateHostWidget(m_pParentWnd ? m_pParentWnd->GetWidget() : nullptr);
    host->setWindowTitle(QString::fromStdU16String(m_caption));
    // The window must be attached before any page is activated, because GetWizard and
    // EnsurePageCreated find the host through GetWidget.
    Attach(host, 0, m_pParentWnd);
    // With -1 the first OnTabChanged is not taken for a repeat and finds no old page to ask. The
    // same value in m_nModalResult means that EndDialog has not been called yet.
    m_current = -1;
    m_nModalResult = -1;

    if (auto *wizard = dynamic_cast<CvWizard *>(host)) {
        for (int i = 0; i < GetPageCount(); ++i) {
            auto *container = new QWizardPage;
            container->setLayout(new QVBoxLayout);
            container->layout()->setContentsMargins(0, 0, 0, 0);
            wizard->setPage(i, container);
        }
        const int start = GetPage(static_cast<int>(m_nStartPage)) ? static_cast<int>(m_nStartPage) : 0;
        wizard->setStartId(start);
        // Our own handlers in place of QWizard's: the pages decide every step.
        for (QWizard::WizardButton b :
             {QWizard::BackButton, QWizard::NextButton, QWizard::FinishButton, QWizard::CancelButton})
            QObject::disconnect(wizard->button(b), &QAbstractButton::clicked, nullptr, nullptr);
        QObject::connect(wizard->button(QWizard::BackButton), &QAbstractButton::clicked, host, [this] { PressBack(); });
        QObject::connect(wizard->button(QWizard::NextButton), &QAbstractButton::clicked, host, [this] { PressNext(); });
        QObject::connect(wizard->button(QWizard::FinishButton), &QAbstractButton::clicked, host,
                         [this] { PressFinish(); });
        QObject::connect(wizard->button(QWizard::CancelButton), &QAbstractButton::clicked, host,
                         [this] { PressCancel(); });
        QObject::connect(wizard, &QWizard::currentIdChanged, host, [this](int id) { OnTabChanged(id); });
        wizard->restart();
        // Normally the signal from restart() has activated the start page already; this covers the
        // case where it has not.
        if (m_current != wizard->currentId())
            OnTabChanged(wizard->currentId());
    } else {
        auto *layout = new QVBoxLayout(host);
        m_tabs = new QTabWidget(host);
        for (int i = 0; i < GetPageCount(); ++i) {
            auto *container = new QWidget;
            container->setLayout(new QVBoxLayout);
            container->layout()->setContentsMargins(0, 0, 0, 0);
            m_tabs->addTab(container, QString::fromStdU16String(m_pages[static_cast<std::size_t>(i)]->m_caption));
        }
        layout->addWidget(m_tabs);
        QDialogButtonBox::StandardButtons std = QDialogButtonBox::Ok | QDialogButtonBox::Cancel;
        if (!(m_psh.dwFlags & PSH_NOAPPLYNOW))
            std |= QDialogButtonBox::Apply;
        m_buttons = new QDialogButtonBox(std, host);
        layout->addWidget(m_buttons);
        QObject::connect(m_buttons, &QDialogButtonBox::accepted, host, [this] { PressOk(); });
        QObject::connect(m_buttons, &QDialogButtonBox::rejected, host, [this] { PressCancel(); });
        if (QPushButton *apply = m_buttons->button(QDialogButtonBox::Apply))
            QObject::connect(apply, &QAbstractButton::clicked, host, [this] { PressApply(); });
        UpdateApplyButton();
        const int start = GetPage(static_cast<int>(m_nStartPage)) ? static_cast<int>(m_nStartPage) : 0;
        m_tabs->setCurrentIndex(start);
        // setCurrentIndex emits nothing when the start tab is already current, as tab 0 is after
        // the first addTab, so the start page is activated by hand.
        OnTabChanged(start);
        // Connected last, because adding the first tab emits currentChanged(0) and would create
        // page 0 even when the sheet starts elsewhere.
        QObject::connect(m_tabs, &QTabWidget::currentChanged, host, [this](int index) { OnTabChanged(index); });
    }
    OnInitDialog();

    QPointer<QDialog> dialog = GetDialogWidget();
    // A page or OnInitDialog may have called EndDialog by now. Running exec() then would open a
    // sheet that has already been answered.
    if (dialog && m_nModalResult == -1)
        dialog->exec();
    const INT_PTR result = m_nModalResult;
    for (CPropertyPage *page : m_pages) {
        if (page->IsPageCreated())
            page->DestroyWindow();
    }
    // Both widgets belong to the host. The pointers are cleared before it is destroyed, so a late
    // SetModified finds no button box instead of a dangling one.
    m_tabs = nullptr;
    m_buttons = nullptr;
    if (GetWidget())
        DestroyWindow();
    m_current = -1;
    return result;
}

void CPropertySheet::EndDialog(int nResult) {
    m_nModalResult = nResult;
    // The qualified call skips virtual dispatch, so neither host class nor QWizard steps in and
    // the dialog simply ends.
    if (QDialog *dialog = GetDialogWidget())
        dialog->QDialog::done(nResult);
}

// The active page is checked first, as if it were being left; then the created pages apply. Pages
// that applied before a failing one are not rolled back.
BOOL CPropertySheet::PressApply() {
    CPropertyPage *active = GetActivePage();
    if (active && active->IsPageCreated() && !active->OnKillActive())
        return FALSE;
    // Pages apply in tab order; the first that fails stops the rest and the sheet stays as it is.
    for (CPropertyPage *page : m_pages) {
        if (page->IsPageCreated() && !page->OnApply())
            return FALSE;
    }
    UpdateApplyButton();
    return TRUE;
}

void CPropertySheet::PressOk() {
    if (PressApply())
        EndDialog(IDOK);
}

// Only the active page can refuse. After that each created page gets OnReset before the sheet
// closes.
void CPropertySheet::PressCancel() {
    CPropertyPage *active = GetActivePage();
    if (active && active->IsPageCreated() && !active->OnQueryCancel())
        return;
    for (CPropertyPage *page : m_pages) {
        if (page->IsPageCreated())
            page->OnReset();
    }
    EndDialog(IDCANCEL);
}

BOOL CPropertySheet::PressNext() {
    auto *wizard = dynamic_cast<CvWizard *>(GetWidget());
    CPropertyPage *page = GetActivePage();
    if (!wizard || !page)
        return FALSE;
    // The page answers -1 to stay, 0 for the following page, or a template id to jump to.
    // OnKillActive runs only when the page has not answered -1.
    const LRESULT step = page->OnWizardNext();
    if (step == -1 || !page->OnKillActive())
        return FALSE;
    const int target = step == 0 ? m_current + 1 : IndexOfTemplate(static_cast<UINT>(step));
    // Catches both a step past the last page and a template id that no page has.
    if (!GetPage(target))
        return FALSE;
    wizard->GoNext(target);
    // QWizard may decline the move, for instance to a page already in its history, so success is
    // read from m_current, which OnTabChanged updates.
    return m_current == target;
}

// Going back does not call OnKillActive, so unfinished input does not hold the user on the page.
BOOL CPropertySheet::PressBack() {
    QWizard *wizard = GetWizard();
    CPropertyPage *page = GetActivePage();
    if (!wizard || !page)
        return FALSE;
    const LRESULT step = page->OnWizardBack();
    if (step == -1)
        return FALSE;
    const int target = step == 0 ? -1 : IndexOfTemplate(static_cast<UINT>(step));
    if (step != 0 && target < 0)
        return FALSE;
    const int before = m_current;
    // QWizard goes back through the pages visited; a named page is one of them.
    do {
        // With pages 0, 2 and 4 visited and 0 as the target, back() runs twice, through 2 to 0. A
        // target that was never visited ends the loop at the first page, where back() no longer
        // changes the id.
        const int was = wizard->currentId();
        wizard->back();
        if (wizard->currentId() == was)
            break;
    } while (target >= 0 && wizard->currentId() != target);
    return m_current != before;
}

// Only the active page is asked, through OnWizardFinish. OnApply is not called for a wizard, so
// pages store their results in the wizard handlers.
BOOL CPropertySheet::PressFinish() {
    CPropertyPage *page = GetActivePage();
    if (!GetWizard() || !page)
        return FALSE;
    if (!page->OnWizardFinish())
        return FALSE;
    EndDialog(ID_WIZFINISH);
    return TRUE;
}

LRESULT CPropertySheet::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Closing by message takes the same path as the Cancel button, so the active page can refuse
    // and the default handling is not reached.
    if (message == WM_CLOSE) {
        PressCancel();
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
