// CDialog over QDialog, control ids and data exchange.
#include "cvplatformgui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <charconv>

namespace {

// The key under which a widget carries its control id. A widget without the property reads as 0,
// so 0 means "no id" throughout.
const char *const kIdProperty = "cvId";

// Enter and Escape (and the default button) reach the dialog as IDOK and IDCANCEL commands, so that the
// dialog's message map decides what they do.
class CvDialogHost : public QDialog {
public:
    CvDialogHost(CDialog *dialog, QWidget *parent) : QDialog(parent), dialog_(dialog) {}
    // Neither override closes the dialog; they only send the command. Closing happens in
    // EndDialog, which calls QDialog::done directly and so does not come back through here.
    void accept() override { Command(IDOK); }
    void reject() override { Command(IDCANCEL); }

protected:
    // Enter is IDOK even without a default button, unless the control with the focus wants the key.
    void keyPressEvent(QKeyEvent *e) override {
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        // Other keys, and Enter with a modifier such as Shift, keep Qt's handling; Escape reaches
        // reject() that way. The keypad modifier is masked out so that the keypad's Enter counts
        // as plain Enter.
        if (!enter || (e->modifiers() & ~Qt::KeypadModifier)) {
            QDialog::keyPressEvent(e);
            return;
        }
        for (QPushButton *b : findChildren<QPushButton *>()) {
            // With a visible default button Qt's own handling clicks it, and its id decides the
            // command instead of IDOK.
            if (b->isDefault() && b->isVisible()) {
                QDialog::keyPressEvent(e);
                return;
            }
        }
        // The control must lie inside this dialog and ask for DLGC_WANTALLKEYS to keep Enter from
        // ending the dialog.
        CWnd *focus = CWnd::FromWidget(QApplication::focusWidget());
        if (focus && focus != dialog_ && isAncestorOf(focus->GetWidget()) &&
            (focus->SendMessage(WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS)) {
            e->ignore();
            return;
        }
        Command(IDOK);
    }

private:
    void Command(int id) {
        // The dialog object may no longer be attached to this host; its commands are then dropped.
        if (dialog_->GetWidget() == this)
            dialog_->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
    }
    CDialog *dialog_;
};

} // namespace

namespace cvgui {

void SetControlId(QWidget *control, UINT nID) {
    if (control)
        control->setProperty(kIdProperty, nID);
}

UINT GetControlId(const QWidget *control) {
    return control ? control->property(kIdProperty).toUInt() : 0;
}

QWidget *FindControl(const QWidget *host, UINT nID) {
    // Id 0 is refused because widgets without an id report 0 and the first of them would match.
    // With duplicate ids the first in findChildren order is returned, nested widgets included.
    if (!host || nID == 0)
        return nullptr;
    for (QWidget *w : host->findChildren<QWidget *>()) {
        if (GetControlId(w) == nID)
            return w;
    }
    return nullptr;
}

} // namespace cvgui

// --- Data exchange --------------------------------------------------------------------------------------

void CDataExchange::Fail(QWidget *control) {
    // From here on ExchangeControl returns null, so the remaining DDX calls do nothing and the
    // first bad control keeps the focus.
    m_bFailed = true;
    if (control)
        control->setFocus(Qt::OtherFocusReason);
}

namespace {

QWidget *ExchangeControl(CDataExchange *pDX, int nIDC) {
    if (!pDX || pDX->m_bFailed || !pDX->m_pDlgWnd)
        return nullptr;
    return cvgui::FindControl(pDX->m_pDlgWnd->GetWidget(), static_cast<UINT>(nIDC));
}

QString ControlText(QWidget *w) {
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        return p->toPlainText();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    return w->windowTitle();
}

// Differs from ControlText in one case: a combo box that is not editable gives its current text
// but takes none. Widgets of other kinds are left alone.
void SetControlText(QWidget *w, const QString &text) {
    if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(text);
    else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        p->setPlainText(text);
    else if (auto *c = qobject_cast<QComboBox *>(w); c && c->isEditable())
        c->setEditText(text);
    else if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(text);
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(text);
}

} // namespace

void DDX_Text(CDataExchange *pDX, int nIDC, std::u16string &value) {
    QWidget *w = ExchangeControl(pDX, nIDC);
    if (!w)
        return;
    if (pDX->m_bSaveAndValidate)
        value = ControlText(w).toStdU16String();
    else
        SetControlText(w, QString::fromStdU16String(value));
}

void DDX_Text(CDataExchange *pDX, int nIDC, int &value, int minValue, int maxValue) {
    QWidget *w = ExchangeControl(pDX, nIDC);
    if (!w)
        return;
    if (!pDX->m_bSaveAndValidate) {
        SetControlText(w, QString::number(value));
        return;
    }
    const std::string text = ControlText(w).trimmed().toStdString();
    int parsed = 0;
    // The whole trimmed text must be one number. " 42 " gives 42, while "42x" stops before the
    // end, "+5" is not accepted by from_chars, and a number too big for int sets ec. On failure
    // value keeps its old content.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || parsed < minValue ||
        parsed > maxValue) {
        pDX->Fail(w);
        return;
    }
    value = parsed;
}

void DDX_Check(CDataExchange *pDX, int nIDC, int &value) {
    auto *b = qobject_cast<QAbstractButton *>(ExchangeControl(pDX, nIDC));
    if (!b)
        return;
    if (pDX->m_bSaveAndValidate) {
        value = b->isChecked() ? 1 : 0;
        // A partially checked box also counts as checked, so this has to come after the line above
        // and replace its 1 with 2.
        if (auto *cb = qobject_cast<QCheckBox *>(b); cb && cb->checkState() == Qt::PartiallyChecked)
            value = 2;
        return;
    }
    if (auto *cb = qobject_cast<QCheckBox *>(b); cb && value == 2) {
        // The value 2 turns the box into a three-state one even if it was created with two. For a
        // button that is not a check box, 2 simply means checked.
        cb->setTristate(true);
        cb->setCheckState(Qt::PartiallyChecked);
    } else {
        b->setChecked(value != 0);
    }
}

void DDX_CBIndex(CDataExchange *pDX, int nIDC, int &index) {
    auto *c = qobject_cast<QComboBox *>(ExchangeControl(pDX, nIDC));
    if (!c)
        return;
    if (pDX->m_bSaveAndValidate)
        index = c->currentIndex();
    else
        c->setCurrentIndex(index);
}

// Works in both directions of the exchange, since UpdateData(FALSE) from OnInitDialog is what
// first connects the members. A window that already has its widget is skipped, so later exchanges
// do not attach it again.
void DDX_Control(CDataExchange *pDX, int nIDC, CWnd &rControl) {
    if (rControl.GetWidget())
        return;
    if (QWidget *w = ExchangeControl(pDX, nIDC))
        rControl.SubclassWidget(w, static_cast<UINT>(nIDC), pDX->m_pDlgWnd);
}

// --- CDialog --------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOkCommand)
ON_COMMAND(IDCANCEL, OnCancelCommand)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd *pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

// Runs when the derived part is already gone, so overrides of derived classes are not called from
// here.
CDialog::~CDialog() {
    if (GetWidget())
        DestroyWindow();
}

QWidget *CDialog::CreateHostWidget(QWidget *parent) {
    return new CvDialogHost(this, parent);
}

QDialog *CDialog::GetDialogWidget() const {
    return qobject_cast<QDialog *>(GetWidget());
}

QWidget *CDialog::GetDlgItemWidget(int nID) const {
    return cvgui::FindControl(GetWidget(), static_cast<UINT>(nID));
}

void CDialog::CreateControls(QWidget *) {}

void CDialog::DoDataExchange(CDataExchange *) {}

// The order is fixed: the host is attached first, then the controls are made, their clicks
// connected, and OnInitDialog last, because its data exchange looks the controls up by id.
BOOL CDialog::CreateDialogWidget(QWidget *parent) {
    if (GetWidget())
        return FALSE;
    cvgui::InstallMessageBridge();
    QWidget *host = CreateHostWidget(parent);
    Attach(host, 0, m_pParentWnd);
    CreateControls(host);
    // Buttons with an id tell the dialog they were clicked, as WM_COMMAND with BN_CLICKED.
    for (QAbstractButton *button : host->findChildren<QAbstractButton *>()) {
        const UINT id = cvgui::GetControlId(button);
        if (!id || button->property("cvNotifies").toBool())
            continue;
        // The host is the receiver, so the connection ends with the widget. lParam names the
        // control's window when it has one of its own, otherwise it is 0.
        QObject::connect(button, &QAbstractButton::clicked, host, [this, id, button] {
            CWnd *control = CWnd::FromWidget(button);
            SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                        control && control != this ? reinterpret_cast<LPARAM>(control->GetSafeHwnd()) : 0);
        });
    }
    OnInitDialog();
    // OnInitDialog may have destroyed the window, so success is judged afresh.
    return GetWidget() != nullptr;
}

INT_PTR CDialog::DoModal() {
    QWidget *parent = m_pParentWnd ? m_pParentWnd->GetWidget() : nullptr;
    m_nModalResult = -1;
    if (!CreateDialogWidget(parent))
        return -1;
    // A guarded pointer, because OnInitDialog or a handler can delete the widget. The value -1 in
    // m_nModalResult means that EndDialog has not set a result yet.
    QPointer<QDialog> dialog = GetDialogWidget();
    // EndDialog during OnInitDialog ends the dialog before it is shown.
    if (dialog && m_nModalResult == -1)
        dialog->exec();
    // Read before the window is destroyed, so nothing that runs during destruction can change what
    // the caller gets.
    const INT_PTR result = m_nModalResult;
    if (GetWidget())
        DestroyWindow();
    return result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd *pParentWnd) {
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    if (!CreateDialogWidget(pParentWnd ? pParentWnd->GetWidget() : nullptr))
        return FALSE;
    GetWidget()->show();
    return TRUE;
}

void CDialog::EndDialog(int nResult) {
    // Stored before done(), which makes exec() return to DoModal, where the value is read. It also
    // counts when there is no widget.
    m_nModalResult = nResult;
    if (QDialog *dialog = GetDialogWidget())
        dialog->QDialog::done(nResult);
}

// TRUE copies from controls to members, FALSE the other way. Members exchanged before a failing
// control already hold their new values when this returns FALSE.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return dx.m_bFailed ? FALSE : TRUE;
}

void CDialog::GotoDlgCtrl(CWnd *pWndCtrl) {
    if (pWndCtrl)
        pWndCtrl->SetFocus();
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A failed check keeps the dialog open with the focus on the bad control. OnCancel skips the
    // exchange, so it always gets through to EndDialog.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The close box of a dialog is its Cancel.
    if (message == WM_CLOSE) {
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
