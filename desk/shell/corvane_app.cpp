// Start-up and shut-down of the main program.
#include "shell/corvane_app.h"

#include "cvmarkup/dates.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/wnd.h"
#include "cvstore/messages.h"
#include "shell/desk_debug_log.h"

#include <QApplication>

#include <cstdio>

CCorvaneUserCfg g_UserCfg;

namespace {

CCorvaneApp *g_app = nullptr;

constexpr char kDebugLogName[] = "CorvaneDebugLog.txt";
constexpr char kSettingsFileName[] = "cvdesk.ini";

void NoteFailedSettingsSave(const std::filesystem::path &path, const std::error_code &ec) {
    CVGUI_DEBUG(1) << "Could not save the settings file " << path.string() << ": " << ec.message() << std::endl;
}

std::u16string Help(const char *key) {
    return CvDb_GetCVAP(CV_MSG_HELP, key);
}

} // namespace

CCorvaneApp::CCorvaneApp() {
    g_app = this;
}

CCorvaneApp::~CCorvaneApp() {
    if (g_app == this)
        g_app = nullptr;
}

CCorvaneApp *GetCorvaneApp() {
    return g_app;
}

HWND CCorvaneApp::GetMainWindowHandle() const {
    return m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr;
}

void FormatVersion(std::u16string &text) {
    const DWORD v = g_app ? g_app->m_dwVersion : 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Version %u.%u.%u.%u", (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF,
                  v & 0xFF);
    text = cvplat::Utf8ToUtf16(buffer);
}

int CCorvaneApp::Run(int argc, char **argv) {
    QApplication application(argc, argv);
    int code = 1;
    if (InitInstance())
        code = QApplication::exec();
    const int exitCode = ExitInstance();
    m_pMainWnd.reset();
    return code != 0 ? code : exitCode;
}

BOOL CCorvaneApp::InitInstance() {
    CTxtVar::SetSaveFailureNote(NoteFailedSettingsSave);

    const std::filesystem::path userData = cvplat::UserDataFolder();
    if (!cvplat::EnsureFolder(userData)) {
        const std::u16string text =
            Help("Messages/Panes/Main/Errors/Failed Folder Create/Text as Help/Corvane failed to create the user "
                 "specific folders.") +
            u" (" + cvplat::Utf8ToUtf16(userData.string()) + u") " +
            Help("Messages/Panes/Main/Errors/Fatal/Text as Help/The program cannot continue.");
        AfxMessageBox(text.c_str());
        return FALSE;
    }

    if (g_UserCfg.Open(userData / kSettingsFileName) != 0) {
        const std::u16string text = Help("Messages/Panes/Main/Errors/Failed File Create/Text as Help/Cannot create the "
                                         "user CORVANE Configuration file");
        AfxMessageBox(text.c_str());
        return FALSE;
    }

    DebugLevel = static_cast<std::uint32_t>(g_UserCfg.GetNum(CFG_DEBUG_LEVEL));
    OpenDebugLog(DebugLevel);

    m_pMainWnd = std::make_unique<CFrameWnd>();
    const RECT rect{100, 100, 1124, 868};
    if (!m_pMainWnd->Create(nullptr, kMainWindowTitle, WS_VISIBLE, rect, nullptr, 0))
        return FALSE;
    m_pMainWnd->ShowWindow(SW_SHOW);
    return TRUE;
}

int CCorvaneApp::ExitInstance() {
    if (m_bDebugLogOpen) {
        CVGUI_DEBUG(3) << "Exiting the program.\n";
    }
    return 0;
}

void CCorvaneApp::OpenDebugLog(std::uint32_t level) {
    const std::filesystem::path folder = cvplat::LogFolder();
    cvplat::EnsureFolder(folder);
    const std::string path = (folder / kDebugLogName).string();
    CvDb_InitDebugLog(level, path.c_str());
    m_bDebugLogOpen = TRUE;
    if (level >= 3) {
        char now[64] = {};
        CvMarkup_GetTimeString(now, sizeof now, 0, 0, 0);
        basic_debuglog_stream(u"CVGUI", __FILE__, __LINE__).stream() << "Initializing Log File at " << now << std::endl;
    }
}
