// The application object: brings the program up (user data folder, settings file, debug log), shows the
// main window and runs until it is closed.
#pragma once

#include "cvplatform/types.h"
#include "shell/corvane_user_cfg.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFrameWnd;
class CCorvaneDoc;
class QApplication;

// The user's settings, for the whole life of the process: built before the application object and
// saved, when changed, after it is gone.
extern CCorvaneUserCfg g_UserCfg;

// The title of the main window; the other programs find the main program by it.
inline constexpr char16_t kMainWindowTitle[] = u"Corvane®Pixtrade";

class CCorvaneApp {
public:
    CCorvaneApp();
    virtual ~CCorvaneApp();
    CCorvaneApp(const CCorvaneApp &) = delete;
    CCorvaneApp &operator=(const CCorvaneApp &) = delete;

    // Runs the program: the start-up, the event loop until the main window closes, the shut-down.
    // Returns the process's exit code.
    int Run(int argc, char **argv);
    // FALSE ends the program without a main window.
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // Points the debug log at "CorvaneDebugLog.txt" in the log folder, for the store too, and notes when
    // it was opened.
    void OpenDebugLog(std::uint32_t level);

    CFrameWnd *GetMainWnd() const { return m_pMainWnd.get(); }
    HWND GetMainWindowHandle() const;

    // The files given on the command line, which the document opens at start-up.
    std::vector<std::u16string> m_FilesToOpen;
    // The single document, stored by the document when it is made.
    CCorvaneDoc *m_pDocument = nullptr;
    // The program's version, four 8-bit parts, the first in the most significant byte.
    DWORD m_dwVersion = 0;
    BOOL m_bDebugLogOpen = FALSE;

private:
    std::unique_ptr<CFrameWnd> m_pMainWnd;
};

// The running application object, or null.
CCorvaneApp *GetCorvaneApp();

// "Version a.b.c.d" of the program's version.
void FormatVersion(std::u16string &text);
