// CvUpdate's application object: reads the switches, shows the update window, runs the update command
// on its thread and, when asked, restarts the main program once the old one has ended.
#pragma once

#include "cvplatform/types.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CUpdateDlg;
class CUpdateDlgThread;

class CCvUpdateApp {
public:
    CCvUpdateApp();
    ~CCvUpdateApp();
    CCvUpdateApp(const CCvUpdateApp &) = delete;
    CCvUpdateApp &operator=(const CCvUpdateApp &) = delete;

    int Run(int argc, char **argv);

    // The switches after the program's name: "Run" with the command that follows it (when one does),
    // "Launch" and "Register", each after "/" or "-" in any letter case; anything else is ignored.
    void ParseCommandLine(const std::vector<std::string> &args);
    // Shows the window and, with Run, starts the update thread. FALSE when the program ends at once
    // (without Run, after the registration that Register asks for).
    BOOL InitInstance();

    // The restart once the command has ended: probes the main program's mutex until it is free.
    void OnRestart();
    void OnProbeTimer();
    void OnEndTimer();
    // Ends the program: the window goes and the event loop ends.
    void CloseMainWindow();
    bool HasEnded() const { return m_bEnded; }
    CUpdateDlg *GetUpdateDlg() const { return m_pUpdateDlg.get(); }

    bool m_bLaunch = false;
    bool m_bRegister = false;
    bool m_bRun = false;
    std::string m_strCommand;
    std::filesystem::path m_installFolder;
    // The wait for the main program to end: probes and the pause between them, then the pause after
    // starting it.
    int m_nProbes = 30;
    UINT m_nProbeIntervalMs = 2000;
    UINT m_nStartPauseMs = 1000;

private:
    void Probe();
    void StartMainProgram();

    std::unique_ptr<CUpdateDlg> m_pUpdateDlg;
    std::unique_ptr<CUpdateDlgThread> m_pUpdateThread;
    int m_nProbesDone = 0;
    bool m_bEnded = false;
};
