// CUpdateDlg: the launcher's window, its place on the screen and the main thread's side of the restart.
#include "update_dlg.h"

#include "cvupdate_app.h"
#include "update_dlg_thread.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

// Shows the launcher's status line and passes window events on to CCvUpdateApp. The update thread
// reaches the main thread only through messages posted to this window, so the restart and close
// handlers run where the widgets live. The handlers keep no state of their own; the application
// object decides what follows.
BEGIN_MESSAGE_MAP(CUpdateDlg, CDialog)
ON_MESSAGE(WM_UPDATE_RESTART, OnRestart)
ON_WM_TIMER()
ON_WM_CLOSE()
END_MESSAGE_MAP()

void CUpdateDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Corvane Program Launcher"));
    auto *layout = new QVBoxLayout(host);
    auto *text = new QLabel(QStringLiteral("Installing updates ..."), host);
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setMinimumWidth(260);
    // DoDataExchange finds the label by this id, which is what lets m_staticText change and read
    // its text.
    cvgui::SetControlId(text, IDC_STATIC_TEXT);
    layout->addWidget(text);
}

void CUpdateDlg::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STATIC_TEXT, m_staticText);
}

BOOL CUpdateDlg::CreateAndPlace() {
    if (!Create(IDD))
        return FALSE;
    QWidget *host = GetWidget();
    // The width is read after the layout has settled it; only the height is then forced.
    host->adjustSize();
    const int width = host->width();
    const QRect screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
    // For the 1024 by 768 fallback and a width of 300, this gives x = 512 - 150 = 362 and y = 384
    // - 37 = 347.
    MoveWindow(screen.width() / 2 - width / 2, screen.height() / 2 - 37, width, 75);
    ShowWindow(SW_SHOW);
    return TRUE;
}

void CUpdateDlg::SetStatusText(const char16_t *text) {
    m_staticText.SetWindowText(text);
}

std::u16string CUpdateDlg::GetStatusText() const {
    const auto *label = qobject_cast<const QLabel *>(m_staticText.GetWidget());
    return label ? label->text().toStdU16String() : std::u16string();
}

LRESULT CUpdateDlg::OnRestart(WPARAM, LPARAM) {
    m_app.OnRestart();
    return 0;
}

void CUpdateDlg::OnTimer(UINT_PTR nIDEvent) {
    // Must match kProbeTimer in cvupdate_app.cpp; the other timer set there is kEndTimer.
    if (nIDEvent == 1)
        m_app.OnProbeTimer();
    else
        m_app.OnEndTimer();
}

void CUpdateDlg::OnClose() {
    m_app.CloseMainWindow();
}
