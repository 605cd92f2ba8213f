// CCvWatchApp: the start of CvWatch.
#include "cvwatch_app.h"

#include "cvplatform/folders.h"
#include "cvplatform/registry.h"
#include "cvplatformgui/dialogs.h"

#include <QApplication>

// Sets up Qt and the message-box name, reads the settings, builds the frame and runs the event
// loop until something quits it. The exit code stays 1 when InitInstance fails, and the loop is
// then not entered.
int CCvWatchApp::Run(int argc, char **argv) {
    QApplication application(argc, argv);
    // The program lives in the tray; closing its last (never shown) window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    cvgui::SetMessageBoxAppName(u"Corvane Media Detector");
    int code = 1;
    if (InitInstance())
        code = QApplication::exec();
    // The frame must go while the local QApplication still exists; after a failed CreateFrame this
    // also drops the frame left behind.
    m_pMainWnd.reset();
    return code;
}

BOOL CCvWatchApp::InitInstance() {
    CvWatchOptions options;
    options.userDataFolder = cvplat::UserDataFolder();
    cvplat::EnsureFolder(options.userDataFolder);

    CvWatchSettings settings;
    if (!ReadCvWatchSettings(options.userDataFolder, settings)) {
        MessageBoxW(nullptr, u"Failed to open the Corvane Tagwright configuration file.", nullptr,
                    MB_OK | MB_ICONERROR);
        return FALSE;
    }
    m_bDetectMedia = settings.detectMedia;
    cvplat::SetProfileKey(u"Corvane Media Detector", u"cvwatch");

    m_pMainWnd = std::make_unique<CMainFrame>(std::move(options));
    return m_pMainWnd->CreateFrame(settings);
}
