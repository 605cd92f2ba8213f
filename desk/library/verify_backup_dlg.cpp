// CVerifyBackupDlg: the Verify Backup dialog shows its controls; those that would verify are disabled,
// since nothing behind them verifies yet. Done, Cancel and Help work.
#include "library/backup_dialogs.h"

#include "shell/corvane_app.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Gives a widget its control id and enabled state and hands it back with its own type, so
// creating, numbering and adding to a layout fit in one expression. A control that must not
// respond has to pass false, because the default is enabled.
template <class W> W *Control(W *widget, UINT id, bool enabled = true) {
    cvgui::SetControlId(widget, id);
    widget->setEnabled(enabled);
    return widget;
}

} // namespace

BEGIN_MESSAGE_MAP(CVerifyBackupDlg, CHelpDlg)
ON_BN_CLICKED(IDHELP, OnHelp)
END_MESSAGE_MAP()

CVerifyBackupDlg::CVerifyBackupDlg(CWnd *pParent) : CHelpDlg(IDD, pParent) {}

// The widgets are built from top to bottom with plain new and a parent each, so Qt's parent
// ownership frees them with the host.
void CVerifyBackupDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Verify Backup"));
    auto *layout = new QVBoxLayout(host);
    auto *location = new QGroupBox(QStringLiteral("Verify Location"), host);
    auto *locationLayout = new QHBoxLayout(location);
    locationLayout->addWidget(new QLabel(QStringLiteral("Verify Folder or Device:"), location));
    locationLayout->addWidget(Control(new QComboBox(location), IDC_DEVICE, false));
    locationLayout->addWidget(Control(new QPushButton(QStringLiteral("..."), location), IDC_FOLDER, false));
    layout->addWidget(location);
    auto *type = new QGroupBox(QStringLiteral("Verify Type"), host);
    auto *typeLayout = new QVBoxLayout(type);
    typeLayout->addWidget(
        Control(new QRadioButton(QStringLiteral("Full Verify of Contents"), type), IDC_FULL_VERIFY, false));
    typeLayout->addWidget(
        Control(new QRadioButton(QStringLiteral("Spot Check (randomly check files)"), type), IDC_SPOT_CHECK, false));
    layout->addWidget(type);
    auto *status = new QGroupBox(QStringLiteral("Status"), host);
    auto *statusLayout = new QGridLayout(status);
    // The id goes to the label that holds the number, not to its caption, so looking up
    // IDC_FILES_LEFT finds the text to change.
    const std::pair<UINT, const char *> kCounts[] = {
        {IDC_FILES_LEFT, "Files Left:"}, {IDC_TOTAL_FILES, "Total Files:"}, {IDC_DISKS, "Number of Disks Required:"}};
    int row = 0;
    for (const auto &[id, text] : kCounts) {
        statusLayout->addWidget(new QLabel(QString::fromUtf8(text), status), row, 0);
        // The row advances only here, after the caption has taken column 0 of the same row. Three
        // pairs leave row at 3, so the message lands in row 3 and the progress bar in row 4, each
        // across both columns.
        statusLayout->addWidget(Control(new QLabel(QStringLiteral("0"), status), id), row++, 1);
    }
    statusLayout->addWidget(Control(new QLabel(QStringLiteral("Messages for User"), status), IDC_MESSAGE), row++, 0, 1,
                            2);
    statusLayout->addWidget(Control(new QProgressBar(status), IDC_PROGRESS), row, 0, 1, 2);
    layout->addWidget(status);
    auto *buttons = new QHBoxLayout;
    const std::tuple<int, const char *, bool> kButtons[] = {{IDC_VERIFY_NOW, "&Verify Now", false},
                                                            {IDC_NEXT, "&Next", false},
                                                            {IDOK, "Done", true},
                                                            {IDCANCEL, "Cancel", true},
                                                            {IDHELP, "Help", true}};
    for (const auto &[id, text, enabled] : kButtons) {
        auto *button = Control(new QPushButton(QString::fromUtf8(text), host), static_cast<UINT>(id), enabled);
        // Qt makes push buttons inside a QDialog auto-default; without this, Enter could press
        // whichever of them has the focus.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
}

// Without an application object the button does nothing.
void CVerifyBackupDlg::OnHelp() {
    if (CCorvaneApp *app = GetCorvaneApp())
        app->HtmlHelp(kHelpId, kHelpContext);
}
