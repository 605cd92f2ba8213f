// Start-up and shut-down of the main program.
#include "shell/corvane_app.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/folders.h"
#include "cvplatform/ipc.h"
#include "cvplatform/time_zone.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/wnd.h"
#include "cvstore/messages.h"
#include "cvstore/string_properties.h"
#include "cvweb/cvweb.h"
#include "document/corvanedoc.h"
#include "res/command_icons.h"
#include "shell/cv_utils.h"
#include "shell/desk_debug_log.h"
#include "shell/desktop_entry.h"
#include "shell/main_frame.h"
#include "shell/version.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QUrl>
#include <QWhatsThis>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

CCorvaneUserCfg g_UserCfg;

namespace {

namespace fs = std::filesystem;

// Set by the constructor and cleared by the destructor. The free functions here reach the
// application through it and must cope with null outside that span.
CCorvaneApp *g_app = nullptr;
CCorvaneApp::HelpHook g_helpHook;
// How long a second start waits between announcing a batch and handing over its next file, in
// milliseconds.
DWORD g_batchPauseMs = 3000;

constexpr char kDebugLogName[] = "CorvaneDebugLog.txt";
constexpr char kSettingsFileName[] = "cvdesk.ini";
constexpr DWORD kForwardTimeoutMs = 5000;
// Stands in the stored user list for "no user"; SetUpWebUser removes entries that match it
// exactly, including letter case.
constexpr char kPlaceholderUser[] = "username";

void NoteFailedSettingsSave(const std::filesystem::path &path, const std::error_code &ec) {
    CVGUI_DEBUG(1) << "Could not save the settings file " << path.string() << ": " << ec.message() << std::endl;
}

std::u16string Help(const char *key) {
    return CvDb_GetCVAP(CV_MSG_HELP, key);
}

// The sizes are compared first because std::equal takes the length from the first text alone. The
// casts keep bytes above 127 from reaching tolower as negative values, which is undefined.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Vocabulary files need no batch around them: they change no work mode.
bool IsVocabularyFile(const std::u16string &path) {
    // Only the last extension counts, with its dot and in any letter case: "Tags.CVTV" matches,
    // "tags.cvtv.bak" does not.
    std::string extension = fs::path(cvplat::Utf16ToUtf8(path)).extension().string();
    for (char &c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".cvtv" || extension == ".cvtvm" || extension == ".cvtvq";
}

// The value in the key, which is made when missing. 0, else the system error code.
LONG SetRegistryValue(HKEY root, LPCWSTR subKey, LPCWSTR name, DWORD type, const BYTE *data, DWORD size) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
    if (rc != 0)
        return rc;
    // The key is closed whether or not the value could be set, and the caller gets the result of
    // the set, not of the close. The size is in bytes.
    rc = RegSetValueExW(key, name, 0, type, data, size);
    RegCloseKey(key);
    return rc;
}

// Start and exit write this pair of states, so a value still saying "running" at the next start
// tells of a run that did not end normally. A failed write is ignored.
void SetLastAppState(DWORD state) {
    SetRegistryValue(HKEY_CURRENT_USER, kUserProductKey, u"LastAppState", REG_DWORD,
                     reinterpret_cast<const BYTE *>(&state), sizeof state);
}

// A command without a text goes out with the word set first; a given text replaces it. The wait
// for the running instance is bounded by the timeout.
BOOL SendCommand(DWORD code, const std::u16string *text) {
    cvplat::CopyDataRecord record;
    record.code = code;
    cvplat::SetCopyDataText(record, u"uninstall");
    if (text)
        cvplat::SetCopyDataText(record, *text);
    return cvplat::SendCopyData(kCopyDataProgram, record, kForwardTimeoutMs);
}

// The local page of a help context in the install folder.
QString HelpPage(DWORD_PTR context) {
    // An empty result stands for no application, no install folder and no such page alike. Context
    // 120 gives "help/120.html" below the install folder.
    CCorvaneApp *app = GetCorvaneApp();
    if (!app || app->m_strInstallFolder.empty())
        return {};
    const fs::path page = fs::path(cvplat::Utf16ToUtf8(app->m_strInstallFolder)) / "help" /
                          (std::to_string(static_cast<unsigned long long>(context)) + ".html");
    return QFile::exists(QString::fromStdString(page.string())) ? QString::fromStdString(page.string()) : QString();
}

// Hands F1 key presses to ProcessMessageFilter, as the help code expects of every key message.
class F1Filter : public QObject {
public:
    explicit F1Filter(CCorvaneApp &app) : app_(app) {}
    // The key press is only noted, never swallowed: the base class lets the event go on to its
    // receiver.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1) {
            MSG msg;
            msg.message = WM_KEYDOWN;
            msg.wParam = VK_F1;
            app_.ProcessMessageFilter(0, &msg);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    CCorvaneApp &app_;
};

} // namespace

CCorvaneApp::CCorvaneApp() {
    g_app = this;
}

// The frame goes before the document it shows, and the global pointer is cleared last, so code
// running during either teardown can still find the application.
CCorvaneApp::~CCorvaneApp() {
    m_pMainWnd.reset();
    m_pDoc.reset();
    if (g_app == this)
        g_app = nullptr;
}

CCorvaneApp *GetCorvaneApp() {
    return g_app;
}

void CCorvaneApp::SetHelpHook(HelpHook hook) {
    g_helpHook = std::move(hook);
}

void CCorvaneApp::SetBatchPause(DWORD ms) {
    g_batchPauseMs = ms;
}

HWND CCorvaneApp::GetMainWindowHandle() const {
    return m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr;
}

// --- Version --------------------------------------------------------------------------------------------

void FormatVersion(std::u16string &text) {
    const DWORD v = g_app ? g_app->m_dwVersion : 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Version %u.%u.%u.%u", (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF,
                  v & 0xFF);
    text = cvplat::Utf8ToUtf16(buffer);
}

void GetModuleVersionString(std::u16string &out, void *, const std::u16string &name) {
    out.clear();
    if (name == u"FileVersion")
        out = CV_DESK_FILE_VERSION;
}

// The parts must be separated by commas, and reading stops at the first that does not fit the
// pattern, leaving the rest 0: "1,2" gives 0x01020000. Each part has one byte, so it must stay
// within 0 to 255 or it spills into its neighbour.
DWORD ParseFileVersion(std::u16string_view text) {
    int parts[4] = {0, 0, 0, 0};
    std::sscanf(cvplat::Utf16ToUtf8(text).c_str(), "%d,%d,%d,%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    return (static_cast<DWORD>(parts[0]) << 24) | (static_cast<DWORD>(parts[1]) << 16) |
           (static_cast<DWORD>(parts[2]) << 8) | static_cast<DWORD>(parts[3]);
}

DWORD GetFileVersionNumber() {
    std::u16string text;
    GetModuleVersionString(text, nullptr, u"FileVersion");
    return ParseFileVersion(text);
}

// --- Help -----------------------------------------------------------------------------------------------

BOOL CCorvaneApp::ProcessMessageFilter(int, MSG *pMsg) {
    // Sets a flag and returns FALSE, so the message still takes its normal way.
    if (pMsg && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F1)
        m_bF1Pressed = TRUE;
    return FALSE;
}

// The meaning of data depends on the command: a pointer to an HH_POPUP for a popup, a plain
// context number for a page. An installed hook replaces both ways of showing help. A page that is
// missing or cannot be opened shows nothing.
void CCorvaneApp::HtmlHelp(DWORD_PTR data, UINT command) {
    if (g_helpHook) {
        g_helpHook(data, command);
        return;
    }
    if (command == kHelpPopup) {
        const auto *popup = reinterpret_cast<const HH_POPUP *>(data);
        if (!popup)
            return;
        QFile page(HelpPage(popup->idString));
        if (page.fileName().isEmpty() || !page.open(QIODevice::ReadOnly))
            return;
        QWhatsThis::showText(QPoint(popup->x, popup->y), QString::fromUtf8(page.readAll()));
    } else if (command == kHelpContext) {
        const QString page = HelpPage(data);
        if (!page.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(page));
    }
}

BOOL ShowHelpPopup(const HELPINFO *pHelpInfo) {
    if (!pHelpInfo || !g_app)
        return FALSE;
    // The record lives on this stack frame, so whoever handles the call, a hook included, must be
    // done with it before returning.
    HH_POPUP popup;
    popup.idString = static_cast<UINT>(pHelpInfo->iCtrlId);
    popup.x = pHelpInfo->mouseX;
    popup.y = pHelpInfo->mouseY;
    g_app->HtmlHelp(reinterpret_cast<DWORD_PTR>(&popup), kHelpPopup);
    return TRUE;
}

// --- Command line and forwarding ------------------------------------------------------------------------

void CCorvaneApp::ParseCommandLine(const std::vector<std::string> &args) {
    // Starts at 1 to skip the program name. A slash may open either a switch or an absolute path,
    // so only the two known names count as slash switches: "/home/a.jpg" is taken as a file, while
    // an unknown "-x" is dropped. A lone "-" also counts as a file.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        const bool dash = arg.size() > 1 && arg[0] == '-';
        const bool slash = arg.size() > 1 && arg[0] == '/';
        const std::string_view name = dash || slash ? std::string_view(arg).substr(1) : std::string_view();
        if ((dash || slash) && EqualsNoCase(name, "RunScript")) {
            m_bScriptMode = TRUE;
            if (i + 1 < args.size())
                m_strScriptFile = cvplat::Utf8ToUtf16(args[++i]);
        } else if ((dash || slash) && EqualsNoCase(name, "Import")) {
            m_bImport = TRUE;
            if (i + 1 < args.size()) {
                std::error_code ec;
                // Made absolute here because the text may be handed to an instance with another
                // working folder. If that fails, the argument is used as typed.
                const fs::path folder = fs::absolute(args[++i], ec);
                m_strImportArgument = cvplat::Utf8ToUtf16(ec ? args[i] : folder.string());
            }
        } else if (dash) {
            // Switches of the framework the program does not serve.
        } else {
            std::error_code ec;
            const fs::path file = fs::absolute(arg, ec);
            m_files.push_back(cvplat::Utf8ToUtf16(ec ? arg : file.lexically_normal().string()));
        }
    }
}

BOOL CCorvaneApp::ForwardImport(const std::u16string &argument) {
    // An argument that does not fit the record is sent as an empty text, so the import command
    // itself still arrives. ForwardFile instead refuses a path of that length, since opening means
    // nothing without it.
    const std::u16string text = argument.size() < cvplat::kCopyDataTextChars ? argument : std::u16string();
    return SendCommand(cvplat::kCopyDataImport, &text);
}

BOOL CCorvaneApp::ForwardFile(const std::u16string &path) {
    if (path.size() >= cvplat::kCopyDataTextChars)
        return FALSE;
    return SendCommand(cvplat::kCopyDataOpenPath, &path);
}

BOOL CCorvaneApp::ForwardBatchStart() {
    return SendCommand(cvplat::kCopyDataBatchStart, nullptr);
}

BOOL CCorvaneApp::ForwardBatchEnd() {
    return SendCommand(cvplat::kCopyDataBatchEnd, nullptr);
}

void CCorvaneApp::ForwardToRunningInstance() {
    if (m_bImport) {
        ForwardImport(m_strImportArgument);
        return;
    }
    // An import request takes precedence and any files are then not sent. Otherwise files go in
    // command line order: for a.cvtv, b.jpg, c.jpg the first is sent alone, then come the batch
    // start, the pause, b and c, and the batch end.
    bool batchStarted = false;
    for (const std::u16string &file : m_files) {
        if (!batchStarted && !IsVocabularyFile(file)) {
            batchStarted = true;
            ForwardBatchStart();
            std::this_thread::sleep_for(std::chrono::milliseconds(g_batchPauseMs));
        }
        ForwardFile(file);
    }
    if (!m_files.empty())
        ForwardBatchEnd();
}

// --- Time zone ------------------------------------------------------------------------------------------

int TimeZoneIndexFromBias(LONG bias) {
    // The bias is in minutes west of UTC, and the index counts half hours with 24 for UTC: 300
    // gives 14, -330 gives 35. Offsets between half hours are cut off, so -345 also gives 35.
    return static_cast<int>(std::trunc(24.0 - bias / 30.0));
}

// Division and remainder both round toward zero, so the two results never differ in sign: 35 gives
// 5 and 30, 17 gives -3 and -30, 14 gives -5 and 0.
void SplitTimeZoneIndex(int index, int &hours, int &minutes) {
    hours = (index - 24) / 2;
    minutes = ((index - 24) % 2) * 30;
}

void GetTimeZoneIndexes(int setting, int &computed, int &effective) {
    TIME_ZONE_INFORMATION info{};
    const DWORD kind = GetTimeZoneInformation(&info);
    // The daylight part is normally negative and counts only while daylight time is in force: 300
    // with -60 gives 240, hence index 16, four hours behind UTC.
    const LONG bias = info.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? info.DaylightBias : 0);
    computed = TimeZoneIndexFromBias(bias);
    // A setting of -1 means follow the computer; any other value is taken as an index without a
    // range check.
    effective = setting != -1 ? setting : computed;
}

// Needs the settings to be open. Both zones are passed on, the computer's own and the one in
// effect, which differ only when the user chose another.
void CCorvaneApp::ApplyTimeZone() {
    int computed = 0, effective = 0;
    GetTimeZoneIndexes(g_UserCfg.GetNum(CFG_DEFAULT_INPUT_TIMEZONE), computed, effective);
    int hours = 0, minutes = 0, effectiveHours = 0, effectiveMinutes = 0;
    SplitTimeZoneIndex(computed, hours, minutes);
    SplitTimeZoneIndex(effective, effectiveHours, effectiveMinutes);
    CvDbu_SetGlobalTimezone(hours, minutes, effectiveHours, effectiveMinutes);
}

void CCorvaneApp::ApplyWebTimeLimits() {
    // Negative settings become 0 before the cast; -1 would otherwise turn into 4294967295.
    const auto setting = [](int id) { return static_cast<std::uint32_t>(std::max(0, g_UserCfg.GetNum(id))); };
    CCvWebApp::TransferTimeLimits limits;
    limits.lowSpeedBytes = setting(CFG_WEB_LOW_SPEED_BYTES);
    limits.lowSpeedSeconds = setting(CFG_WEB_LOW_SPEED_SECONDS);
    limits.totalSeconds = setting(CFG_WEB_TOTAL_SECONDS);
    CCvWebApp::SetTransferTimeLimits(limits);
}

// --- Start-up and shut-down -----------------------------------------------------------------------------

void CCorvaneApp::WriteStartProfile() {
    char version[32];
    std::snprintf(version, sizeof version, "%u.%u.%u.%u", (m_dwVersion >> 24) & 0xFF, (m_dwVersion >> 16) & 0xFF,
                  (m_dwVersion >> 8) & 0xFF, m_dwVersion & 0xFF);
    cvplat::WriteProfileString(u"Settings", u"Version", cvplat::Utf8ToUtf16(version).c_str());
    // Reads back the log root, so InitInstance has to set it before this runs. A null root is
    // stored as an empty text.
    const char16_t *logRoot = CvMarkup_GetLogRootW();
    cvplat::WriteProfileString(u"Settings", u"SearchFolder", logRoot ? logRoot : u"");
}

// FALSE ends this start even when the folder could be worked out and stored; only a later start
// reads the stored value.
BOOL CCorvaneApp::ReadInstallFolder() {
    const auto value = ReadRegistryString(HKEY_LOCAL_MACHINE, kMachineProductKey, u"InstallFolder");
    if (value && value[0] != 0) {
        m_strInstallFolder = value.get();
        return TRUE;
    }
    MessageBoxW(nullptr, kMissingInstallFolderText, u"Corvane Pixtrade", MB_OK);
    // The program lives in its install folder; the next start finds it there (in the user's overlay of
    // the machine's keys, which needs no administrator).
    std::error_code ec;
    // The link names the running executable, and its parent folder is what gets stored. If it
    // cannot be read the fallback stays empty and nothing is written. The size passed includes the
    // terminating null: "/opt" takes 10 bytes.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    const std::u16string fallback = cvplat::Utf8ToUtf16(ec ? std::string() : program.parent_path().string());
    if (!fallback.empty())
        SetRegistryValue(HKEY_LOCAL_MACHINE, kMachineProductKey, u"InstallFolder", REG_SZ,
                         reinterpret_cast<const BYTE *>(fallback.c_str()),
                         static_cast<DWORD>((fallback.size() + 1) * sizeof(char16_t)));
    return FALSE;
}

void CCorvaneApp::SetUpWebUser() {
    const std::string setting = cvplat::Utf16ToUtf8(g_UserCfg.GetString(CFG_ADDITIONAL_USER_NAME));
    CV_KWLIST_STRUCT_T users{};
    CvMarkup_GetAdditionalUsernames(&users, setting.c_str());
    if (users.count == 0) {
        CvMarkup_MakeUriBase(kPlaceholderUser, &users, 1);
    } else {
        // Walks from the end because a removal shifts the later entries down; going upward would
        // skip the one after each removed entry.
        for (int i = users.count - 1; i >= 0; --i) {
            char name[65] = {};
            CvMarkup_GetUsernameI(&users, i, name, sizeof name);
            if (std::strcmp(name, kPlaceholderUser) == 0)
                CvMarkup_DelFromKwList(&users, i, 1);
        }
    }
    // With only placeholders stored, nobody is signed in.
    if (users.count > 0) {
        // The first entry left in the list becomes the web user; later ones are not used here. The
        // buffer holds 64 characters and the terminating null.
        CCvWebUser *user = CCvWebUser::GetInstance();
        char name[65] = {};
        CvMarkup_GetUsernameI(&users, 0, name, sizeof name);
        user->SetUsername(name);
        if (const auto *scrambled = reinterpret_cast<const char *>(users.values[0]))
            user->SetEncryptedPassword(scrambled);
    }
    CvMarkup_FreeKwAllocList(&users);
}

// The order carries dependencies: the document exists before the frame, and the frame before a
// document is opened, because opening sets up what the panes use. The scan agent follows only once
// the catalogue is there, and only if it is not already running.
BOOL CCorvaneApp::CreateDocumentAndFrame() {
    m_pDoc = std::make_unique<CCorvaneDoc>();
    m_pMainWnd = std::make_unique<CMainFrame>();
    // Its first show opens the start mode's layout.
    if (!m_pMainWnd->CreateFrame())
        return FALSE;
    m_pMainWnd->StartCommandServer();
    // The template's new document, or the opened one with the command line's files: either sets up the
    // namespaces and the attractors' folders, which the panes use from here on.
    if (m_files.empty())
        m_pDoc->OnNewDocument();
    else
        m_pDoc->OnOpenDocument(m_files.front().c_str());
    // The catalogue is open: the folder-scan agent takes the library's waiting folders from here on.
    if (m_pDoc->m_ScanAgent.runFlag == 0)
        m_pDoc->StartScanAgent();
    // The catalogue was loaded with the document: the start-up is over.
    m_pDoc->HideSplashScreen();
    return TRUE;
}

// Exit code 0 also covers a start that handed its work to a running instance; any other failed
// start gives 1. A non-zero code from the event loop wins over that of ExitInstance.
int CCorvaneApp::Run(int argc, char **argv) {
    QApplication application(argc, argv);
    // Command pictures from the user's icon theme, and from the fallback theme on a desktop without one.
    cvres::UseDesktopIconTheme();
    m_args.assign(argv, argv + argc);
    F1Filter f1Filter(*this);
    application.installEventFilter(&f1Filter);
    int code = 1;
    if (InitInstance())
        code = QApplication::exec();
    else if (m_bForwarded)
        code = 0;
    // Reached after failed and forwarded starts too, which is why ExitInstance checks what was
    // actually set up.
    const int exitCode = ExitInstance();
    // The frame's widgets must be gone before the QApplication on this stack is destroyed; leaving
    // them to the destructor of this object would be too late.
    m_pMainWnd.reset();
    return code != 0 ? code : exitCode;
}

// Each step relies on the ones before it, so the order must be kept. Returning FALSE at any point
// means that the event loop never starts.
BOOL CCorvaneApp::InitInstance() {
    // Installed before the settings are opened, because opening them already saves the file.
    CTxtVar::SetSaveFailureNote(NoteFailedSettingsSave);
    // Kept as a number for WriteStartProfile and FormatVersion, which unpack it again.
    m_dwVersion = GetFileVersionNumber();

    if (!ReadInstallFolder())
        return FALSE;

    CvMarkup_SetLogRoot((cvplat::LogFolder().string() + "/").c_str());

    ParseCommandLine(m_args);
    // Still-image devices announce themselves through CvWatch, which starts the program with -Import.

    const DWORD mutexResult = m_mutex.Create(kSingleInstanceMutex);
    // The command line has been parsed by now, since it is what gets forwarded. A second start
    // leaves here, before the profile, the settings and the running mark are touched, so those
    // belong to the first instance alone.
    if (mutexResult == ERROR_ALREADY_EXISTS) {
        ForwardToRunningInstance();
        m_bForwarded = TRUE;
        return FALSE;
    }
    if (mutexResult != 0)
        return FALSE;

    WriteStartProfile();

    const std::filesystem::path userData = cvplat::UserDataFolder();
    // The settings file goes into this folder, so without it the start cannot go on; the message
    // includes the path.
    if (!cvplat::EnsureFolder(userData)) {
        const std::u16string text =
            Help("Messages/Panes/Main/Errors/Failed Folder Create/Text as Help/Corvane failed to create the user "
                 "specific folders.") +
            u" (" + cvplat::Utf8ToUtf16(userData.string()) + u") " +
            Help("Messages/Panes/Main/Errors/Fatal/Text as Help/The program cannot continue.");
        AfxMessageBox(text.c_str());
        return FALSE;
    }

    // Opening also writes the file back with every key, so a settings file that cannot be written
    // ends the start as well. The time zone, web limits and debug level below are read from it.
    if (g_UserCfg.Open(userData / kSettingsFileName) != 0) {
        const std::u16string text = Help("Messages/Panes/Main/Errors/Failed File Create/Text as Help/Cannot create the "
                                         "user CORVANE Configuration file");
        AfxMessageBox(text.c_str());
        return FALSE;
    }

    ApplyTimeZone();
    ApplyWebTimeLimits();

    DebugLevel = static_cast<std::uint32_t>(g_UserCfg.GetNum(CFG_DEBUG_LEVEL));
    OpenDebugLog(DebugLevel);

    // The desktop's menu lists the program through this entry, and CvWatch starts it through it.
    if (UpdateDesktopEntry(cvplat::Utf16ToUtf8(m_strInstallFolder)) == DesktopEntryResult::kFailed) {
        CVGUI_DEBUG(1) << "Cannot write the desktop entry " << DesktopEntryPath().string() << std::endl;
    }

    // The first use of the web user passes the machine identifier; SetUpWebUser then fetches the
    // instance without one, so the two must not be swapped.
    std::string disk, adapter;
    CCorvaneDoc::GetMachineIdentifier(disk, adapter);
    CCvWebUser::GetInstance(CCorvaneDoc::FormatMachineIdentifier(disk, adapter).c_str());
    SetUpWebUser();

    // Marked before the document and frame are made, so a crash during their creation also leaves
    // the running state behind. The flag makes ExitInstance undo the mark, even if that creation
    // merely fails.
    SetLastAppState(kAppStateRunning);
    m_bRunning = TRUE;

    return CreateDocumentAndFrame();
}

int CCorvaneApp::ExitInstance() {
    // A start that ended before the debug log was opened has nowhere to write this line.
    if (m_bDebugLogOpen) {
        CVGUI_DEBUG(3) << "Exiting the program.\n";
    }
    // The loop has ended: what the run changed goes to disk before the document goes.
    if (m_pDocument)
        m_pDocument->SaveCatalogueAtExit();
    // Only the instance that marked the program running marks its clean end: a second start that handed
    // over its files must not hide a later crash of the running one.
    if (m_bRunning) {
        SetLastAppState(kAppStateExited);
        m_bRunning = FALSE;
    }
    return 0;
}

void CCorvaneApp::OpenDebugLog(std::uint32_t level) {
    const std::filesystem::path folder = cvplat::LogFolder();
    // The folder is made first, since the log file is created inside it. This call's result is not
    // checked, so a failure here does not stop the start.
    cvplat::EnsureFolder(folder);
    const std::string path = (folder / kDebugLogName).string();
    CvDb_InitDebugLog(level, path.c_str());
    m_bDebugLogOpen = TRUE;
    // The opening line appears only from level 3 up, the same level the exit message is written
    // at.
    if (level >= 3) {
        char now[64] = {};
        CvMarkup_GetTimeString(now, sizeof now, 0, 0, 0);
        basic_debuglog_stream(u"CVGUI", __FILE__, __LINE__).stream() << "Initializing Log File at " << now << std::endl;
    }
}
