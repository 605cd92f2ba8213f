#include "running_program.h"

#include "cvplatform/registry.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvweb/cvweb.h"
#include "fuzz_folder.h"
#include "library/fixed_test_clock.h"
#include "library/folder_view.h"
#include "pictures/thumbnail_view.h"
#include "shell/corvane_app.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

namespace cvfuzz {

namespace {

namespace fs = std::filesystem;

// The program's document once it is made; DrainEvents runs while it is being made, before Program()
// can answer.
CCorvaneDoc *g_doc = nullptr;

// HOME, APPDATA, the XDG folders and both registry layers inside the fuzz folder; the machine layer names
// the build's install folder, and the user data folder holds a copy of the shipped catalogue, as after an
// earlier start. The web store's address is a closed loopback port, so nothing asks the network.
void EnterSandbox() {
    const fs::path &home = FuzzFolder();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("APPDATA", (home / "appdata").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(home / "machine");
    const fs::path user = home / "appdata" / "Corvane" / "Pixtrade";
    fs::create_directories(user / "log");
    fs::copy_file(fs::path(CV_INSTALL_DIR) / "CvDesk.cvbd", user / "CvDesk.cvbd");
    cvplat::SetRegistryLocations({home / "user", home / "machine"});
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Corvane\\Pixtrade", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != 0)
        std::abort();
    const std::u16string install = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);
    RegSetValueExW(key, u"InstallFolder", 0, REG_SZ, reinterpret_cast<const BYTE *>(install.c_str()),
                   static_cast<DWORD>((install.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    CCvWebApp::SetStoreBaseUrl("https://127.0.0.1:1/");
}

// A modal dialog that an input opened (the import question) is cancelled as soon as its loop runs.
void CancelModalDialogs() {
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (auto *dialog = dynamic_cast<CDialog *>(CWnd::FromWidget(QApplication::activeModalWidget())))
            dialog->EndDialog(IDCANCEL);
    });
    timer->start(0);
}

struct Started {
    Started() {
        EnterSandbox();
        static int argc = 1;
        static char name[] = "cvdesk";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
        cvgui::SetMessageBoxHook([](std::u16string_view, std::u16string_view, UINT) { return IDCANCEL; });
        CancelModalDialogs();
        cvlibrary::g_bFixedTestClock = true;
        app = new CCorvaneApp;
        doc = new CCorvaneDoc;
        g_doc = doc;
        frame = new CMainFrame;
        doc->m_nHelpOptionsMask = 0;
        doc->m_nRunWizard = 0;
        if (!frame->CreateFrame())
            std::abort();
        doc->HideSplashScreen();
        DrainEvents();
    }
    // The program lives until the process ends: its windows outlast every input.
    CCorvaneApp *app;
    CCorvaneDoc *doc;
    CMainFrame *frame;
};

} // namespace

RunningProgram &Program() {
    static Started started;
    static RunningProgram program{*started.doc, *started.frame};
    return program;
}

void DrainEvents() {
    QCoreApplication::processEvents();
    // A folder scan that an input started runs on a worker of the Library pane, and a load of the
    // thumbstrip (a refresh of the panes clears it) on a thread of its own. Both end within the input:
    // what they do then belongs to that input, and none is still running when the process exits and the
    // program's statics go (the program itself waits for them when the pane goes, which here never
    // happens). A load left running at a fork job's exit looked up a message text after the store's
    // statics were freed.
    const auto busy = [] {
        if (!g_doc)
            return false;
        if (g_doc->m_pFolderView && g_doc->m_pFolderView->IsScanning())
            return true;
        return g_doc->m_pThumbnailView && g_doc->m_pThumbnailView->m_wndThumbsList.LoadersRunning();
    };
    while (busy()) {
        QThread::msleep(1);
        QCoreApplication::processEvents();
    }
}

} // namespace cvfuzz
