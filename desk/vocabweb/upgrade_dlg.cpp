// CUpgradeDlg: its template, its texts from the message catalogue and its answer.
#include "vocabweb/upgrade_dlg.h"

#include "cvstore/messages.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the upgrade question in three steps. CreateControls makes the widgets without texts and
// gives them ids, DoDataExchange ties the ids to the members, and OnInitDialog fills in the texts
// through those members. The answer is the value DoModal returns: the message map sends IDOK to
// OnUpgrade, while IDCANCEL has no entry here and is left to the base class.
BEGIN_MESSAGE_MAP(CUpgradeDlg, CDialog)
ON_COMMAND(IDOK, OnUpgrade)
END_MESSAGE_MAP()

namespace {

// Plain text keeps Qt from reading a message with angle brackets as rich text. Word wrap lets the
// long instructions break into lines instead of widening the dialog.
QLabel *Label(QWidget *host, UINT id) {
    auto *label = new QLabel(host);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    cvgui::SetControlId(label, id);
    return label;
}

} // namespace

void CUpgradeDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Corvane Pixtrade"));
    host->setMinimumWidth(420);
    auto *layout = new QVBoxLayout(host);
    layout->addWidget(Label(host, IDC_MESSAGE));
    layout->addWidget(Label(host, IDC_INSTRUCTIONS1));
    layout->addWidget(Label(host, IDC_INSTRUCTIONS2));
    auto *restart = new QCheckBox(host);
    cvgui::SetControlId(restart, IDC_RESTART);
    layout->addWidget(restart);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *upgrade = new QPushButton(host);
    // Makes Return choose the upgrade.
    upgrade->setDefault(true);
    cvgui::SetControlId(upgrade, IDOK);
    auto *later = new QPushButton(host);
    cvgui::SetControlId(later, IDCANCEL);
    buttons->addWidget(upgrade);
    buttons->addWidget(later);
    layout->addLayout(buttons);
}

// An id listed here must have been given to a widget in CreateControls, or its member has no
// control to work on.
void CUpgradeDlg::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MESSAGE, m_message);
    DDX_Control(pDX, IDC_INSTRUCTIONS1, m_instructions1);
    DDX_Control(pDX, IDC_INSTRUCTIONS2, m_instructions2);
    DDX_Control(pDX, IDOK, m_upgrade);
    DDX_Control(pDX, IDCANCEL, m_later);
    DDX_Control(pDX, IDC_RESTART, m_restart);
}

BOOL CUpgradeDlg::OnInitDialog() {
    // Must come first: the base class runs the data exchange, and until then the members used
    // below are not attached to any control.
    CDialog::OnInitDialog();
    // The last part of each catalogue path is the English wording itself, such as "Later" at the
    // end of the path for the second button.
    m_instructions1.SetWindowText(CvDb_GetCVAP(
        CV_MSG_HELP,
        "A Reorganization of CVAP/Dialogs/Upgrade Dialog/FirstRun/LongText/Instructions1/Text as Help/To perform the "
        "upgrade, the new version will be downloaded from the Corvane website and applied to your system.  The "
        "current instance of the program will be closed and the new version will be restarted."));
    m_instructions2.SetWindowText(CvDb_GetCVAP(
        CV_MSG_HELP, "A Reorganization of CVAP/Dialogs/Upgrade Dialog/FirstRun/LongText/Instructions2/Text as Help/Do "
                     "you want to upgrade now?"));
    m_upgrade.SetWindowText(CvDb_GetCVAP(CV_MSG_HELP,
                                         "A Reorganization of CVAP/Dialogs/Upgrade Dialog/FirstRun/Control "
                                         "Captions/Do Upgrade/Text as Help/Upgrade"));
    m_later.SetWindowText(CvDb_GetCVAP(CV_MSG_HELP, "A Reorganization of CVAP/Dialogs/Upgrade Dialog/FirstRun/Control "
                                                    "Captions/Do Not Upgrade/Text as Help/Later"));
    m_restart.SetWindowText(
        CvDb_GetCVAP(CV_MSG_HELP, "A Reorganization of CVAP/Dialogs/Upgrade Dialog/FirstRun/Control Captions/Enable "
                                  "Restart New Revision/Text as Help/Automatically re-start the program when download "
                                  "is complete."));
    // The restart after the download is always on.
    m_restart.ShowWindow(SW_HIDE);
    m_restart.SetCheck(BST_CHECKED);
    // The notice is read once, here, so a change to m_strMessage while the dialog is open does not
    // show.
    m_message.SetWindowText(m_strMessage.c_str());
    EnableToolTips(TRUE);
    return TRUE;
}

void CUpgradeDlg::OnUpgrade() {
    EndDialog(IDOK);
}
