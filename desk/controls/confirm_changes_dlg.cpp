// CConfirmChangesDlg: its template, its texts and the three ways out.
#include "controls/confirm_changes_dlg.h"

#include "cvstore/messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// Asks a question and ends with IDOK, IDCANCEL or IDIGNORE. The constructor loads default
// captions, the caller may change the public members before DoModal, and OnInitDialog then copies
// them into the widgets that CreateControls built. Each of the three handlers stores the check box
// state before it ends the dialog, so the caller can read the answer from the members afterwards.
BEGIN_MESSAGE_MAP(CConfirmChangesDlg, CDialog)
ON_BN_CLICKED(IDOK, OnYes)
ON_BN_CLICKED(IDCANCEL, OnNo)
ON_BN_CLICKED(IDC_IGNORE_ALL, OnIgnoreAll)
END_MESSAGE_MAP()

namespace {

QString Text(const std::u16string &text) {
    return QString::fromStdU16String(text);
}

} // namespace

CConfirmChangesDlg::CConfirmChangesDlg(CWnd *pParent)
    : CDialog(IDD, pParent),
      m_strTitle(CvDb_GetCVAP(CV_MSG_LABEL, "Messages/Panes/All/Popups/Titles/Application Name/Corvane Pixtrade")),
      m_strYes(CvDb_GetCVAP(CV_MSG_LABEL, "Messages/App Usage/Next Steps/Button Captions/Yes")),
      m_strNo(CvDb_GetCVAP(CV_MSG_LABEL, "Messages/App Usage/Next Steps/Button Captions/No")) {}

void CConfirmChangesDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Corvane"));
    auto *layout = new QVBoxLayout(host);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(host);
    const int side = host->style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    icon->setPixmap(host->style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto *question = new QLabel(QStringLiteral("You have made changes to the current image.  Do you wish to save the "
                                               "changes before proceeding?"),
                                host);
    question->setWordWrap(true);
    question->setMinimumWidth(320);
    // Plain text keeps Qt from reading markup into a question that happens to contain angle
    // brackets.
    question->setTextFormat(Qt::PlainText);
    top->addWidget(question, 1);
    layout->addLayout(top);
    auto *check = new QCheckBox(QStringLiteral("Don't ask again, just save the changes."), host);
    layout->addWidget(check);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *yes = new QPushButton(QStringLiteral("&Yes"), host);
    yes->setDefault(true);
    auto *no = new QPushButton(QStringLiteral("&No"), host);
    auto *ignoreAll = new QPushButton(QStringLiteral("Ignore &All"), host);
    // Hidden from the start; OnInitDialog shows it only when m_bShowIgnoreAll is set.
    ignoreAll->hide();
    buttons->addWidget(yes);
    buttons->addWidget(no);
    buttons->addWidget(ignoreAll);
    layout->addLayout(buttons);

    m_staticQuestion.SubclassWidget(question, IDC_QUESTION, this);
    m_checkBox.SubclassWidget(check, IDC_DONT_ASK, this);
    m_btnYes.SubclassWidget(yes, IDOK, this);
    // No shares IDCANCEL with Escape and the close box, so all of these arrive in OnNo, which has
    // to tell them apart.
    m_btnNo.SubclassWidget(no, IDCANCEL, this);
    m_btnIgnoreAll.SubclassWidget(ignoreAll, IDC_IGNORE_ALL, this);
}

// Applies the members once, so changing them while the dialog is open has no effect on the
// widgets.
BOOL CConfirmChangesDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!m_strTitle.empty())
        SetWindowText(m_strTitle.c_str());
    if (auto *question = qobject_cast<QLabel *>(m_staticQuestion.GetWidget()))
        question->setText(Text(m_strQuestion));
    // Disabled as well as hidden, so that it cannot be reached from the keyboard. It starts
    // unchecked, so m_nNotAskAgain comes back as 0 when the box is hidden.
    if (m_bHideCheckBox) {
        m_checkBox.ShowWindow(SW_HIDE);
        m_checkBox.EnableWindow(FALSE);
    } else if (!m_strCheckBoxText.empty()) {
        m_checkBox.SetWindowText(m_strCheckBoxText.c_str());
    }
    if (m_bShowIgnoreAll) {
        m_btnIgnoreAll.ShowWindow(SW_SHOW);
        if (!m_strIgnoreAll.empty())
            m_btnIgnoreAll.SetWindowText(m_strIgnoreAll.c_str());
    }
    // Set without a test for empty text, unlike the other buttons, so m_strYes must hold a caption
    // by now.
    m_btnYes.SetWindowText(m_strYes.c_str());
    // Hiding No takes away only the button: Escape can still end the dialog with IDCANCEL.
    if (m_bHideNo) {
        m_btnNo.ShowWindow(SW_HIDE);
        m_btnNo.EnableWindow(FALSE);
    } else if (!m_strNo.empty()) {
        m_btnNo.SetWindowText(m_strNo.c_str());
    }
    if (QWidget *host = GetWidget())
        host->raise();
    return TRUE;
}

// Must run before EndDialog, while the check box still exists; the caller reads the copy.
void CConfirmChangesDlg::KeepCheckState() {
    m_nNotAskAgain = static_cast<UINT>(m_checkBox.GetCheck());
}

void CConfirmChangesDlg::OnYes() {
    KeepCheckState();
    EndDialog(IDOK);
}

void CConfirmChangesDlg::OnNo() {
    KeepCheckState();
    // The No button names itself in the command; Escape and the close box do not.
    const LPARAM from = GetCurrentMessage()->lParam;
    // The test against 0 matters when the button has no window: its null handle would otherwise
    // equal the 0 that Escape sends and count as a press of No.
    m_bNoPressed = from != 0 && from == reinterpret_cast<LPARAM>(m_btnNo.GetSafeHwnd());
    EndDialog(IDCANCEL);
}

void CConfirmChangesDlg::OnIgnoreAll() {
    KeepCheckState();
    EndDialog(IDIGNORE);
}
