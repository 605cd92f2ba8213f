// CCvGuiRunningDlg: its template and its two ways out (1 "&Retry", 6 "Send a terminate to the program").
#include "gui_running_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the question box and ends it with the id of the chosen button, which the caller compares
// with DoModal's answer. CreateControls gives both buttons their ids; the map sends a click on the
// terminate button to OnTerminate, while Retry has no entry of its own here.
BEGIN_MESSAGE_MAP(CCvGuiRunningDlg, CDialog)
ON_BN_CLICKED(IDC_TERMINATE, OnTerminate)
END_MESSAGE_MAP()

void CCvGuiRunningDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Corvane is still running"));
    auto *layout = new QVBoxLayout(host);
    auto *text = new QLabel(QStringLiteral("Corvane Pixtrade is still running.  You must close the application "
                                           "before the uninstall can proceed."),
                            host);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setMinimumWidth(360);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *retry = new QPushButton(QStringLiteral("&Retry"), host);
    // As the default button, Retry is what the Enter key presses.
    retry->setDefault(true);
    cvgui::SetControlId(retry, IDC_RETRY);
    auto *terminate = new QPushButton(QStringLiteral("Send a terminate to the program"), host);
    cvgui::SetControlId(terminate, IDC_TERMINATE);
    buttons->addWidget(retry);
    buttons->addWidget(terminate);
    layout->addLayout(buttons);
}

void CCvGuiRunningDlg::OnTerminate() {
    // Only the answer is given here; CCvRemoveDoc sends the close record once it sees this id.
    EndDialog(IDC_TERMINATE);
}
