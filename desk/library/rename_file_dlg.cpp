// CRenameFileDlg: the name box, and the batch caption and help for several files.
#include "library/rename_file_dlg.h"

#include "document/catalogue_text.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Builds a small rename dialog from Qt widgets behind a CDialog-style interface. CreateControls
// gives the widgets their control ids, and both DoDataExchange and OnInitDialog rely on those ids,
// so the controls must exist before either runs. The name typed travels through m_strNewName,
// while m_nFileCount, which has to be set before the dialog opens, only chooses the title.
CRenameFileDlg::CRenameFileDlg(CWnd *pParent) : CDialog(IDD, pParent) {}

void CRenameFileDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Rename File"));
    auto *layout = new QVBoxLayout(host);
    auto *caption = new QLabel(QStringLiteral("New Filename:"), host);
    cvgui::SetControlId(caption, IDC_NEW_NAME_CAPTION);
    layout->addWidget(caption);
    auto *edit = new QLineEdit(host);
    edit->setMinimumWidth(360);
    cvgui::SetControlId(edit, IDC_NEW_NAME);
    layout->addWidget(edit);
    auto *group = new QGroupBox(QStringLiteral("Batch Renaming"), host);
    cvgui::SetControlId(group, IDC_HELP_GROUP);
    auto *inGroup = new QVBoxLayout(group);
    // Left empty here; OnInitDialog fills it from the catalogue.
    auto *help = new QLabel(group);
    help->setWordWrap(true);
    // Keeps QLabel from guessing at rich text, so the catalogue's wording appears literally.
    help->setTextFormat(Qt::PlainText);
    cvgui::SetControlId(help, IDC_HELP_TEXT);
    inGroup->addWidget(help);
    layout->addWidget(group);
    auto *buttons = new QHBoxLayout;
    // The suggestion button has no action of its own.
    auto *suggest = new QPushButton(QStringLiteral("&Suggest a Name"), host);
    // In a Qt dialog an auto-default button takes over the Enter key while focused. With this off
    // here and on Cancel, Enter stays with Ok.
    suggest->setAutoDefault(false);
    cvgui::SetControlId(suggest, IDC_SUGGEST);
    buttons->addWidget(suggest);
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("&Ok"), host);
    ok->setDefault(true);
    cvgui::SetControlId(ok, IDOK);
    buttons->addWidget(ok);
    auto *cancel = new QPushButton(QStringLiteral("&Cancel"), host);
    cancel->setAutoDefault(false);
    cvgui::SetControlId(cancel, IDCANCEL);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

void CRenameFileDlg::DoDataExchange(CDataExchange *pDX) {
    // Serves both directions: pDX decides whether the box is filled from the member or read back
    // into it.
    DDX_Text(pDX, IDC_NEW_NAME, m_strNewName);
}

BOOL CRenameFileDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // For a single file the title set in CreateControls stays.
    if (m_nFileCount > 1)
        SetWindowText(cvtext::Label("Messages/Dialogs/RenameFileDlg/Captions/Title/Batch File Renaming").c_str());
    // The cast gives null if the control is absent or of another type, and the text is then simply
    // not set.
    if (auto *help = qobject_cast<QLabel *>(GetDlgItemWidget(IDC_HELP_TEXT)))
        help->setText(QString::fromStdU16String(cvtext::Help(
            "Messages/Dialogs/RenameFileDlg/Captions/Help Text/Text as Help/If more than one file is selected in the "
            "Thumbstrip all the selected files will be renamed using the 'New Filename' as the template.  ie. "
            "new_name.jpg, new_name_1.jpg, new_name_2.jpg, new_name_3.jpg ...")));
    if (auto *group = qobject_cast<QGroupBox *>(GetDlgItemWidget(IDC_HELP_GROUP)))
        group->setTitle(QString::fromStdU16String(
            cvtext::Label("Messages/Dialogs/RenameFileDlg/Captions/Help Group/Batch Renaming")));
    return TRUE;
}
