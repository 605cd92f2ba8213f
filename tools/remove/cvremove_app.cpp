// CCvRemoveApp: the start of CvRemove.
#include "cvremove_app.h"

#include "cvremove_doc.h"
#include "product.h"

#include "cvplatformgui/dialogs.h"

#include <QApplication>

#include <algorithm>

// Starts Qt, turns the switches into two flags and acts on them. Parsing comes before
// InitInstance, which chooses by the flags between the usage box and the document's removal steps.
// The exit code is 0 either way, as its result is not used.
int CCvRemoveApp::Run(int argc, char **argv) {
    QApplication application(argc, argv);
    cvgui::SetMessageBoxAppName(u"CvRemove");
    // The std::min skips the program name yet stays in range when argc is 0.
    ParseCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    InitInstance();
    return 0;
}

void CCvRemoveApp::ParseCommandLine(const std::vector<std::string> &args) {
    for (const std::string &arg : args) {
        if (IsProgramSwitch(arg, "full"))
            m_bUninstall = m_bFull = true;
        else if (IsProgramSwitch(arg, "uninstall"))
            m_bUninstall = true;
    }
}

bool CCvRemoveApp::InitInstance() {
    cvgui::InstallMessageBridge();
    if (!m_bUninstall) {
        MessageBoxW(nullptr, u"Usage:  CvRemove [/uninstall] [/full]", nullptr, MB_OK);
        return false;
    }
    CCvRemoveDoc document(m_bUninstall, m_bFull);
    return document.OnNewDocument();
}
