// CCvUpdateApp: the start of CvUpdate, the restart of the main program and the end.
#include "cvupdate_app.h"

#include "product.h"
#include "update_dlg.h"
#include "update_dlg_thread.h"

#include "cvplatform/named_mutex.h"
#include "cvplatform/process.h"
#include "cvplatformgui/dialogs.h"

#include <QApplication>

#include <algorithm>

namespace {

// Drives the launcher from the command line to its end. With the run switch, InitInstance hands
// the command to the update thread, which later posts a message to the window; the window forwards
// that and its timers here. OnRestart then starts a chain of probes, each arming a timer for the
// next, until the mutex is free or the probes run out. CloseMainWindow is the common end of these
// paths.
constexpr char16_t kLog[] = u"cvupdate.log";
constexpr UINT_PTR kProbeTimer = 1;
constexpr UINT_PTR kEndTimer = 2;

} // namespace

CCvUpdateApp::CCvUpdateApp() = default;

// The thread is joined before the window goes, because it posts the command's outcome to that
// window.
CCvUpdateApp::~CCvUpdateApp() {
    if (m_pUpdateThread) {
        m_pUpdateThread->PostThreadMessage(WM_UPDATE_QUIT, 0, 0);
        m_pUpdateThread->Join();
    }
    if (m_pUpdateDlg)
        m_pUpdateDlg->DestroyWindow();
}

int CCvUpdateApp::Run(int argc, char **argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    cvgui::SetMessageBoxAppName(u"Corvane Program Launcher");
    // With argc 0 the min makes both ends equal, so the list is empty instead of starting past the
    // end.
    ParseCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (InitInstance())
        QApplication::exec();
    // Same order as in the destructor, which then finds both pointers null.
    m_pUpdateThread.reset();
    m_pUpdateDlg.reset();
    return 0;
}

void CCvUpdateApp::ParseCommandLine(const std::vector<std::string> &args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (IsProgramSwitch(args[i], "run")) {
            m_bRun = true;
            // The next argument is taken whatever it looks like: "-Run -Launch" makes "-Launch"
            // the command and leaves m_bLaunch false.
            if (i + 1 < args.size())
                m_strCommand = args[++i];
        } else if (IsProgramSwitch(args[i], "launch")) {
            m_bLaunch = true;
        } else if (IsProgramSwitch(args[i], "register")) {
            m_bRegister = true;
        }
    }
}

BOOL CCvUpdateApp::InitInstance() {
    cvgui::InstallMessageBridge();
    m_installFolder = ReadProductInstallFolder();
    m_pUpdateDlg = std::make_unique<CUpdateDlg>(*this);
    m_pUpdateDlg->CreateAndPlace();
    if (m_bRun) {
        m_pUpdateThread = std::make_unique<CUpdateDlgThread>(m_strCommand, m_pUpdateDlg->GetSafeHwnd());
        if (m_pUpdateThread->CreateThread()) {
            m_pUpdateThread->PostThreadMessage(WM_UPDATE_RUN, m_bLaunch ? 1 : 0, 0);
            return TRUE;
        }
        m_pUpdateThread.reset();
        MessageBoxW(nullptr, u"Failed to launch the Corvane product", nullptr, MB_OK | MB_ICONERROR);
    } else if (m_bRegister) {
        // Reached only without the run switch; given both, the command runs and nothing is
        // registered.
        RegisterProductShellExtension(m_installFolder, true, kLog);
    }
    CloseMainWindow();
    return FALSE;
}

void CCvUpdateApp::OnRestart() {
    m_pUpdateDlg->SetStatusText(u"Starting Your Corvane Product...");
    m_nProbesDone = 0;
    Probe();
}

void CCvUpdateApp::OnProbeTimer() {
    // A window timer repeats until killed, so each one is stopped here and Probe arms a new one if
    // needed.
    m_pUpdateDlg->KillTimer(kProbeTimer);
    Probe();
}

void CCvUpdateApp::OnEndTimer() {
    m_pUpdateDlg->KillTimer(kEndTimer);
    CloseMainWindow();
}

// Only looks at the mutex: taking it, even for a moment, could make a main program starting just then
// believe another instance runs.
void CCvUpdateApp::Probe() {
    ++m_nProbesDone;
    if (!cvplat::NamedMutex::IsTaken(kMainProgramMutex)) {
        StartMainProgram();
        m_pUpdateDlg->SetTimer(kEndTimer, m_nStartPauseMs, nullptr);
        return;
    }
    // The first probe runs at once, so the defaults of 30 probes and 2000 ms give up after 29
    // pauses, about 58 seconds.
    if (m_nProbesDone >= m_nProbes) {
        m_pUpdateDlg->SetStatusText(u"Please manually restart your Corvane product.");
        CloseMainWindow();
        return;
    }
    m_pUpdateDlg->SetTimer(kProbeTimer, m_nProbeIntervalMs, nullptr);
}

void CCvUpdateApp::StartMainProgram() {
    cvplat::SpawnOptions options;
    options.workingFolder = m_installFolder;
    options.detachInput = true;
    cvplat::Process program;
    // An empty folder would leave a bare relative name to start, so it counts as a failure.
    if (m_installFolder.empty() || !program.Spawn(m_installFolder / kMainProgramName, {}, options))
        MessageBoxW(nullptr, u"Failed to launch the Corvane product", nullptr, MB_OK | MB_ICONERROR);
}

void CCvUpdateApp::CloseMainWindow() {
    if (m_bEnded)
        return;
    m_bEnded = true;
    if (m_pUpdateDlg)
        m_pUpdateDlg->ShowWindow(SW_HIDE);
    QCoreApplication::exit(0);
}
