// The transfer's file questions: the collision dialog and the import-error dialog.
#include "library/import_dialogs.h"

#include "controls/dialog_buttons.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Two modal dialogs ask the user what to do when a file transfer runs into trouble, and turn the
// clicked button into a transfer code. CreateControls builds the Qt widgets, OnInitDialog then
// fills in the text supplied by the caller, and a button handler closes the dialog.
// CFileCollisionDlg returns the code as its dialog result, while CImportErrorDlg keeps it in
// m_nAnswer. The caller has to set the text members before DoModal, because they are read once
// during initialisation.
constexpr char16_t kTransferErrorTitle[] = u"Corvane File Transfer Error";

// The label is a child of host, so Qt deletes it with the dialog and the returned pointer is only
// borrowed. The pixmap is sized by the style's own message box metric, so it follows the desktop
// theme.
QLabel *AddIcon(QWidget *host, QHBoxLayout *row, UINT id) {
    auto *icon = new QLabel(host);
    const int side = host->style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    icon->setPixmap(host->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);
    cvgui::SetControlId(icon, id);
    row->addWidget(icon);
    return icon;
}

// Host and layout are passed separately so that the text can also go inside a group box. Plain
// text format keeps Qt from reading a file name or error message containing "<" as markup.
QLabel *AddText(QWidget *host, QBoxLayout *layout, const QString &text, UINT id) {
    auto *label = new QLabel(text, host);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    cvgui::SetControlId(label, id);
    layout->addWidget(label);
    return label;
}

} // namespace

// Rename and skip have ids 1 and 2, the same as IDOK and IDCANCEL. That is how Enter and Escape
// reach OnRename and OnSkip, so renumbering the buttons would change what these keys do.
BEGIN_MESSAGE_MAP(CFileCollisionDlg, CDialog)
ON_BN_CLICKED(IDC_RENAME, OnRename)
ON_BN_CLICKED(IDC_SKIP, OnSkip)
ON_BN_CLICKED(IDC_OVERWRITE, OnOverwrite)
ON_BN_CLICKED(IDC_ABORT, OnAbort)
ON_BN_CLICKED(IDC_ALL_CONFLICTS, OnAllConflicts)
END_MESSAGE_MAP()

CFileCollisionDlg::CFileCollisionDlg(CWnd *pParent) : CDialog(IDD, pParent) {}

void CFileCollisionDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QString::fromStdU16String(kTransferErrorTitle));
    auto *layout = new QVBoxLayout(host);
    auto *top = new QHBoxLayout;
    AddIcon(host, top, IDC_ICON);
    auto *texts = new QVBoxLayout;
    AddText(host, texts,
            QStringLiteral("An error occured while transferring the file. There is already a file by this name."),
            IDC_PROBLEM)
        ->setMinimumWidth(360);
    AddText(host, texts, QStringLiteral("What do you want to do?"), IDC_QUESTION);
    top->addLayout(texts, 1);
    layout->addLayout(top);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cvdlg::AddButton(host, buttons, IDC_RENAME, QStringLiteral("&Rename"))->setDefault(true);
    cvdlg::AddButton(host, buttons, IDC_SKIP, QStringLiteral("&Skip"));
    cvdlg::AddButton(host, buttons, IDC_OVERWRITE, QStringLiteral("&Ovewrite"));
    cvdlg::AddButton(host, buttons, IDC_ABORT, QStringLiteral("&Abort"));
    layout->addLayout(buttons);
    auto *check = new QCheckBox(QStringLiteral("Do the same thing for all conflicts"), host);
    layout->addWidget(check);
    // Binds the member to the Qt check box, which EndWith needs to read its state.
    m_checkAllConflicts.SubclassWidget(check, IDC_ALL_CONFLICTS, this);
}

// Carries m_bAllConflicts to and from the check box whenever a data exchange runs, so a value set
// before DoModal can preset the box.
void CFileCollisionDlg::DoDataExchange(CDataExchange *pDX) {
    DDX_Check(pDX, IDC_ALL_CONFLICTS, m_bAllConflicts);
}

BOOL CFileCollisionDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Replaces the general title from CreateControls; for a file named a.jpg it reads "Error
    // transfering a.jpg".
    SetWindowText((u"Error transfering " + m_strFileName).c_str());
    return TRUE;
}

// Reads the box directly, as no data exchange is requested on this path. With the box ticked,
// EndWith(4, 5) ends the dialog with 5, otherwise with 4.
void CFileCollisionDlg::EndWith(int single, int forAll) {
    m_bAllConflicts = m_checkAllConflicts.GetCheck() == BST_CHECKED ? 1 : 0;
    EndDialog(m_bAllConflicts ? forAll : single);
}

void CFileCollisionDlg::OnRename() {
    EndWith(4, 5);
}

// Here the "all" code is the smaller one, 1 against 2; for rename and overwrite it is the single
// code plus one.
void CFileCollisionDlg::OnSkip() {
    EndWith(2, 1);
}

void CFileCollisionDlg::OnOverwrite() {
    EndWith(6, 7);
}

// Stopping ends the whole transfer, so the check box makes no difference and both codes are 3.
void CFileCollisionDlg::OnAbort() {
    EndWith(3, 3);
}

// Yes and No share ids 1 and 2 with IDOK and IDCANCEL, so Enter answers 2 (skip this file) and
// Escape answers 3 (stop).
BEGIN_MESSAGE_MAP(CImportErrorDlg, CDialog)
ON_BN_CLICKED(IDC_IGNORE_ALL, OnIgnoreAll)
ON_BN_CLICKED(IDC_YES, OnYes)
ON_BN_CLICKED(IDC_NO, OnNo)
ON_BN_CLICKED(IDC_RETRY, OnRetry)
ON_BN_CLICKED(IDC_QUESTION, OnQuestion)
END_MESSAGE_MAP()

CImportErrorDlg::CImportErrorDlg(CWnd *pParent) : CDialog(IDD, pParent) {}

void CImportErrorDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QString::fromStdU16String(kTransferErrorTitle));
    auto *layout = new QVBoxLayout(host);
    auto *top = new QHBoxLayout;
    AddIcon(host, top, IDC_ICON);
    auto *texts = new QVBoxLayout;
    AddText(host, texts, QStringLiteral("There was an error transfering files."), IDC_PROBLEM);
    auto *group = new QGroupBox(QStringLiteral("Error"), host);
    auto *inGroup = new QVBoxLayout(group);
    // The text is a placeholder that OnInitDialog overwrites with m_strErrorText.
    QLabel *error = AddText(group, inGroup, QStringLiteral("Error Code"), IDC_ERROR_TEXT);
    error->setMinimumWidth(400);
    // A long path has no blank to wrap at: it may break anywhere rather than widen the dialog.
    error->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(group);
    AddText(host, texts, QStringLiteral("Do you want to continue transfering files?"), IDC_QUESTION);
    top->addLayout(texts, 1);
    layout->addLayout(top);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cvdlg::AddButton(host, buttons, IDC_YES, QStringLiteral("&Yes"))->setDefault(true);
    cvdlg::AddButton(host, buttons, IDC_NO, QStringLiteral("&No"));
    cvdlg::AddButton(host, buttons, IDC_RETRY, QStringLiteral("&Retry"));
    cvdlg::AddButton(host, buttons, IDC_IGNORE_ALL, QStringLiteral("&Ignore all errors"));
    layout->addLayout(buttons);
    m_staticError.SubclassWidget(error, IDC_ERROR_TEXT, this);
}

BOOL CImportErrorDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The cast gives null when the member holds no QLabel, and the text is then left as it was.
    if (auto *error = qobject_cast<QLabel *>(m_staticError.GetWidget()))
        error->setText(QString::fromStdU16String(m_strErrorText));
    return TRUE;
}

// Stores the code before closing and always closes through OnOK, even for No. Callers must
// therefore look at m_nAnswer and not at the modal result.
void CImportErrorDlg::Answer(int code) {
    m_nAnswer = code;
    CDialog::OnOK();
}
