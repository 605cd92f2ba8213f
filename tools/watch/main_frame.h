// CvWatch's main frame: a frame window that is never shown. It owns the tray icon and its menu, answers
// the other programs' records, starts the main program when a medium with pictures arrives, and runs the
// folder monitor.
#pragma once

#include "folder_monitor.h"
#include "watch_settings.h"

#include "cvplatform/ipc.h"
#include "cvplatform/volumes.h"
#include "cvplatformgui/wnd.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CMenu;
namespace cvgui {
class TrayIcon;
}

// Tray icon, its callback and the menu's commands.
constexpr UINT kTrayIconId = 128;
constexpr UINT WM_TRAY_NOTIFY = 0x402;
constexpr UINT ID_START_MAIN_PROGRAM = 129;
constexpr UINT ID_STOP_MEDIA_DETECTOR = 130;
constexpr UINT ID_CLOSE_MAIN_PROGRAM = 131;
constexpr UINT ID_CLOSE_MENU = 132;
// A medium or drive came or went; wParam carries the cvplat::VolumeChange.
constexpr UINT WM_MEDIA_CHANGE = 0x8016;

struct CvWatchOptions {
    std::filesystem::path userDataFolder;
    std::optional<cvplat::VolumeMap::Options> volumes; // none: the system's tables
    std::chrono::milliseconds quietPeriod{60000};
};

class CMainFrame : public CFrameWnd {
public:
    explicit CMainFrame(CvWatchOptions options);
    ~CMainFrame() override;

    // Creates the hidden frame with everything it runs; FALSE, after its message, on a failure that ends
    // the program.
    BOOL CreateFrame(const CvWatchSettings &settings);

    // The tray menu, built anew each time it is shown.
    static void BuildTrayMenu(CMenu &menu);

    cvplat::VolumeMap &Volumes() { return *m_volumes; }
    CvWatchMonitor &Monitor() { return m_monitor; }
    bool IsDetectingMedia() const { return m_bDetecting; }

    DECLARE_MESSAGE_MAP()

private:
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    void OnStartMainProgram();
    void OnStopMediaDetector();
    void OnCloseMainProgram();
    void OnCloseMenu();
    LRESULT OnCopyDataMessage(WPARAM wParam, LPARAM lParam);
    void OnClose();
    void OnDestroy();

    // main_frame_media.cpp
    bool ReadOpenCommand();
    void ApplySettings(const CvWatchSettings &settings);
    void RegisterMediaNotification();
    void DeregisterMediaNotification();
    LRESULT OnMediaChange(WPARAM wParam, LPARAM lParam);
    void StopSearches();

    CvWatchOptions m_options;
    std::unique_ptr<cvgui::TrayIcon> m_tray;
    std::unique_ptr<cvplat::VolumeMap> m_volumes;
    cvplat::CopyDataServer m_server;
    CvWatchMonitor m_monitor;
    // The main program's registered open command, with "%1" where a medium's root goes.
    std::string m_command;
    std::filesystem::path m_programPath;
    ExtensionList m_extensions;
    bool m_bDetecting = false;
    std::atomic<bool> m_stopSearches{false};
    std::vector<std::thread> m_searches;
};
