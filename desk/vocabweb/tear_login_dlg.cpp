// CTearLoginDlg: a user name, a hidden password, OK and Cancel.
#include "vocabweb/tear_login_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the login form on the given host widget and ties its fields to the dialog's two strings.
// Both methods meet in the control ids: those set here are the ones DoDataExchange uses to find
// the fields.
void CTearLoginDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Corvane Pixtrade"));
    auto *layout = new QVBoxLayout(host);
    auto *text = new QLabel(
        QStringLiteral("The server %1 asks for a user name and password.").arg(QString::fromStdU16String(m_host)),
        host);
    // The server name comes from an address, so it is shown literally; by default a label would
    // render text that looks like markup.
    text->setTextFormat(Qt::PlainText);
    cvgui::SetControlId(text, IDC_HOST);
    layout->addWidget(text);
    auto *form = new QFormLayout;
    auto *user = new QLineEdit(host);
    cvgui::SetControlId(user, IDC_USER);
    auto *password = new QLineEdit(host);
    password->setEchoMode(QLineEdit::Password);
    cvgui::SetControlId(password, IDC_PASSWORD);
    form->addRow(QStringLiteral("User name:"), user);
    form->addRow(QStringLiteral("Password:"), password);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(host);
    auto *ok = buttons->addButton(QDialogButtonBox::Ok);
    auto *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cvgui::SetControlId(ok, IDOK);
    cvgui::SetControlId(cancel, IDCANCEL);
    layout->addWidget(buttons);
}

// One call serves both directions, strings to fields or fields to strings, as pDX tells.
void CTearLoginDlg::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_USER, m_strUser);
    DDX_Text(pDX, IDC_PASSWORD, m_strPassword);
}
