// The application object: brings the program up in a fixed order (install folder, log root, command
// line, the single-instance check, user data folder, settings file, time zone, debug log, web user, the
// document and its main window), runs until the main window closes and records a clean exit.
#pragma once

#include "cvplatform/named_mutex.h"
#include "cvplatform/types.h"
#include "cvplatformgui/wnd.h"
#include "shell/corvane_user_cfg.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class CCorvaneDoc;
struct MSG;

// The user's settings, for the whole life of the process: built before the application object and
// saved, when changed, after it is gone.
extern CCorvaneUserCfg g_UserCfg;

// The title of the main window.
inline constexpr char16_t kMainWindowTitle[] = u"Corvane®Pixtrade";
// The name under which the running main program takes inter-program commands.
inline constexpr char kCopyDataProgram[] = "cvdesk";
// Held by the running main program for its whole life; the updater waits for it too.
inline constexpr char16_t kSingleInstanceMutex[] = u"CorvaneMutex";
// Software\Corvane\Pixtrade under HKEY_LOCAL_MACHINE (install folder) and HKEY_CURRENT_USER (exit state).
inline constexpr char16_t kMachineProductKey[] = u"Software\\Corvane\\Pixtrade\\";
inline constexpr char16_t kUserProductKey[] = u"Software\\Corvane\\Pixtrade";
inline constexpr char16_t kMissingInstallFolderText[] =
    u"Corvane Pixtrade can not retrieve the install folder path.  The registry entry is missing.  Please reinstall.";

constexpr DWORD kAppStateRunning = 1;
constexpr DWORD kAppStateExited = 0x1000;

constexpr UINT VK_F1 = 112;

// The pop-up help record handed to HtmlHelp with kHelpPopup.
struct HH_POPUP {
    int cbStruct = 52;
    void *hinst = nullptr;
    UINT idString = 0;
    const char16_t *pszText = nullptr;
    LONG x = 0;
    LONG y = 0;
    int clrForeground = -1;
    int clrBackground = -1;
    int margins[4] = {-1, -1, -1, -1};
    const char16_t *pszFont = nullptr;
};

constexpr UINT kHelpPopup = 1;        // data: HH_POPUP *
constexpr UINT kHelpContext = 0x000F; // data: the help context number

class CCorvaneApp {
public:
    CCorvaneApp();
    virtual ~CCorvaneApp();
    CCorvaneApp(const CCorvaneApp &) = delete;
    CCorvaneApp &operator=(const CCorvaneApp &) = delete;

    // The program's arguments, argv[0] first; InitInstance parses them.
    void SetArguments(std::vector<std::string> args) { m_args = std::move(args); }
    // Runs the program: the start-up, the event loop until the main window closes, the shut-down.
    // Returns the process's exit code: non-zero when the start-up ended the program.
    int Run(int argc, char **argv);
    // FALSE ends the program without a main window (also in a second instance, once it has forwarded its
    // arguments to the running one).
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // Points the debug log at "CorvaneDebugLog.txt" in the log folder, for the store too, and notes when
    // it was opened.
    void OpenDebugLog(std::uint32_t level);

    // The switches RunScript and Import (after '-' or '/', letter case ignored; an argument starting with
    // '/' is a switch only under those two names, since every absolute path starts so) and the files,
    // made absolute against the working folder. Other '-' switches are ignored.
    void ParseCommandLine(const std::vector<std::string> &args);
    // Sets the F1 flag for a key-down of F1; the help code reads and clears it.
    BOOL ProcessMessageFilter(int code, MSG *pMsg);
    // Opens the local page of a help context, or shows the pop-up help of a control; nothing when there
    // is no such page.
    void HtmlHelp(DWORD_PTR data, UINT command);

    // The second instance's forwarding to the running one: one import command, or the files (with the
    // batch commands around them). Each send waits at most 5 s for the running instance.
    void ForwardToRunningInstance();
    // Each TRUE when the running instance took the command.
    BOOL ForwardImport(const std::u16string &argument);
    BOOL ForwardFile(const std::u16string &path);
    BOOL ForwardBatchStart();
    BOOL ForwardBatchEnd();

    // Command 57664: the About dialog, modal, with the document's modal-dialog flag set while it shows.
    void OnAppAbout();

    // The time zone of the store: the computer's, and the effective one (DefaultInputTimezone unless -1).
    void ApplyTimeZone();
    // The web client's time limits from the settings (negative values count as 0, no limit).
    void ApplyWebTimeLimits();
    // "Version" and "SearchFolder" of the profile section "Settings".
    void WriteStartProfile();

    CMainFrame *GetMainWnd() const { return m_pMainWnd.get(); }
    HWND GetMainWindowHandle() const;

    BOOL m_bF1Pressed = FALSE;
    // The regression hook: parts that make identifiers or time stamps write fixed texts while it is set.
    BOOL m_bScriptMode = FALSE;
    std::u16string m_strScriptFile;
    BOOL m_bImport = FALSE;
    std::u16string m_strImportArgument;
    // The single document, stored by the document when it is made.
    CCorvaneDoc *m_pDocument = nullptr;
    // The program's version, four 8-bit parts, the first in the most significant byte.
    DWORD m_dwVersion = 0;
    std::vector<std::u16string> m_files;
    std::u16string m_strInstallFolder;
    BOOL m_bDebugLogOpen = FALSE;
    cvplat::NamedMutex m_mutex;

    // Tests see the pages HtmlHelp would open or show instead.
    using HelpHook = std::function<void(DWORD_PTR data, UINT command)>;
    static void SetHelpHook(HelpHook hook);
    // Tests shorten the pause before a second instance's first media file.
    static void SetBatchPause(DWORD ms);

private:
    BOOL ReadInstallFolder();
    void SetUpWebUser();
    BOOL CreateDocumentAndFrame();

    std::vector<std::string> m_args;
    BOOL m_bForwarded = FALSE; // a second start that handed its arguments over
    BOOL m_bRunning = FALSE;   // LastAppState says this process is running
    std::unique_ptr<CCorvaneDoc> m_pDoc;
    std::unique_ptr<CMainFrame> m_pMainWnd;
};

// The running application object, or null.
CCorvaneApp *GetCorvaneApp();

// "Version a.b.c.d" of the program's version.
void FormatVersion(std::u16string &text);
// The program's version: its "FileVersion" text ("1, 0, 2, 54") packed most significant first.
DWORD GetFileVersionNumber();
// Packs "a, b, c, d"; parts that do not parse stay 0.
DWORD ParseFileVersion(std::u16string_view text);
// A text of the program's version resource ("FileVersion", ...); empty when there is none. The module
// is accepted for the callers' sake: every module of the program has the program's version.
void GetModuleVersionString(std::u16string &out, void *module, const std::u16string &name);
// Shows the pop-up help of the control that asked.
BOOL ShowHelpPopup(const HELPINFO *pHelpInfo);

// The half-hour index of a bias in minutes west of UTC (24 is UTC), and an index split into hours and
// minutes, both truncating toward zero.
int TimeZoneIndexFromBias(LONG bias);
void SplitTimeZoneIndex(int index, int &hours, int &minutes);
// The computer's index now, and the effective one: the DefaultInputTimezone setting unless it is -1.
void GetTimeZoneIndexes(int setting, int &computed, int &effective);
