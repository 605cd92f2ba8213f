// The import's file dialogs: a text and two answers.
#include "library/import_dialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CImportQuestionDlg::CImportQuestionDlg(UINT nIDTemplate, const char16_t *title, std::u16string text, CWnd *pParent)
    : CDialog(nIDTemplate, pParent), m_strText(std::move(text)), m_title(title) {}

INT_PTR CImportQuestionDlg::DoModal() {
    const INT_PTR result = CDialog::DoModal();
    m_nChoice = static_cast<int>(result);
    return result;
}

void CImportQuestionDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QString::fromStdU16String(m_title));
    auto *layout = new QVBoxLayout(host);
    auto *text = new QLabel(host);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    cvgui::SetControlId(text, IDC_TEXT);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(host);
    QPushButton *ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setDefault(true);
    cvgui::SetControlId(ok, IDOK);
    cvgui::SetControlId(buttons->addButton(QDialogButtonBox::Cancel), IDCANCEL);
    layout->addWidget(buttons);
}

void CImportQuestionDlg::DoDataExchange(CDataExchange *pDX) {
    DDX_Text(pDX, IDC_TEXT, m_strText);
}

CFileCollisionDlg::CFileCollisionDlg(std::u16string path, CWnd *pParent)
    : CImportQuestionDlg(IDD, u"File exists", std::move(path), pParent) {}

CImportErrorDlg::CImportErrorDlg(std::u16string text, CWnd *pParent)
    : CImportQuestionDlg(IDD, u"Import error", std::move(text), pParent) {}
