// CErrorListDlg: a read-only text box and an OK button.
#include "controls/error_list_dlg.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The messages are joined with CR LF; the text box shows line feeds only.
std::u16string WithoutCarriageReturns(std::u16string text) {
    std::erase(text, u'\r');
    return text;
}

} // namespace

CErrorListDlg::CErrorListDlg(CWnd *pParent) : CDialog(IDD, pParent) {}

// Builds the controls in code, and the layouts take over placing them. Under WidgetWidth long
// messages wrap, so the horizontal bar can stay off.
void CErrorListDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Corvane Error Log"));
    host->resize(420, 258);
    auto *layout = new QVBoxLayout(host);
    auto *text = new QPlainTextEdit(host);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // DoDataExchange finds the box by this id, so the two places have to use the same one.
    cvgui::SetControlId(text, IDC_ERROR_TEXT);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("Ok"), host);
    ok->setDefault(true);
    cvgui::SetControlId(ok, IDOK);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
}

void CErrorListDlg::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    // Text goes one way, from m_strErrors to the box; the saving pass leaves the member as the
    // caller set it.
    if (pDX->m_bSaveAndValidate)
        return;
    // The copy "A\nB" is shown while the member keeps "A\r\nB".
    std::u16string shown = WithoutCarriageReturns(m_strErrors);
    DDX_Text(pDX, IDC_ERROR_TEXT, shown);
}

BOOL CErrorListDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // In Qt, changing the window flags of a visible widget hides it until it is shown again, so
    // this belongs in initialisation.
    if (QWidget *host = GetWidget())
        host->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return TRUE;
}
