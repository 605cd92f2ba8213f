// CMainFrame: creation, the tray menu, commands and the other programs' records.
#include "main_frame.h"

#include "change_log_writer.h"

#include "cvplatform/process.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/tray.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStyle>

namespace {

// Ties the detector's parts to one window, whose message map sends tray clicks, menu commands,
// records and media changes to their handlers. CreateFrame brings the parts up in order, and a
// record other than the close request makes the frame read its settings anew and reload the
// monitor. OnClose removes the icon and destroys the window, which leads to OnDestroy, where the
// threads are stopped and the Qt loop is told to quit.
constexpr char16_t kTitle[] = u"Untitled - Corvane Media Detector";
constexpr char16_t kTip[] = u"Corvane Media Detector";

} // namespace

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_MESSAGE(WM_TRAY_NOTIFY, OnTrayNotify)
ON_COMMAND(ID_START_MAIN_PROGRAM, OnStartMainProgram)
ON_COMMAND(ID_STOP_MEDIA_DETECTOR, OnStopMediaDetector)
ON_COMMAND(ID_CLOSE_MAIN_PROGRAM, OnCloseMainProgram)
ON_COMMAND(ID_CLOSE_MENU, OnCloseMenu)
ON_MESSAGE(WM_COPYDATA, OnCopyDataMessage)
ON_MESSAGE(WM_MEDIA_CHANGE, OnMediaChange)
ON_WM_CLOSE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CMainFrame::CMainFrame(CvWatchOptions options)
    : m_options(std::move(options)), m_tray(std::make_unique<cvgui::TrayIcon>()),
      m_volumes(m_options.volumes ? std::make_unique<cvplat::VolumeMap>(*m_options.volumes)
                                  : std::make_unique<cvplat::VolumeMap>()),
      m_monitor(m_options.userDataFolder, m_options.quietPeriod) {}

CMainFrame::~CMainFrame() {
    // Covers a frame whose OnDestroy has not run. The searches use m_stopSearches through the
    // frame, so they must be joined before the members go; after OnDestroy, neither they nor the
    // monitor have anything left to join.
    m_server.Stop();
    DeregisterMediaNotification();
    StopSearches();
    m_monitor.Stop();
}

BOOL CMainFrame::CreateFrame(const CvWatchSettings &settings) {
    const RECT rect{0, 0, 320, 200};
    if (!Create(nullptr, kTitle, 0, rect, nullptr, 0)) {
        MessageBoxW(nullptr, u"OnCreate() failed", nullptr, MB_OK | MB_ICONERROR);
        return FALSE;
    }
    // Without a tray (many desktops, headless sessions) the detector goes on without its icon.
    m_tray->Add(GetSafeHwnd(), kTrayIconId, WM_TRAY_NOTIFY, QApplication::style()->standardIcon(QStyle::SP_DriveCDIcon),
                kTip);
    if (!ReadOpenCommand()) {
        MessageBoxW(nullptr, u"Failed to retrieve the Corvane Tagwright install path.", nullptr, MB_OK | MB_ICONERROR);
        return FALSE;
    }
    // Fills m_extensions, which Start below hands to the monitor. It follows ReadOpenCommand
    // because a media search copies the command read there.
    ApplySettings(settings);
    m_monitor.Start(m_extensions);
    // A failure is only logged, since media detection and the change log do not depend on records.
    if (const DWORD error = m_server.Start("cvwatch", GetSafeHwnd()); error != 0)
        CvWatchDebugLog(u"Cannot take records from the other programs", u"CreateFrame", static_cast<int>(error));
    return TRUE;
}

void CMainFrame::BuildTrayMenu(CMenu &menu) {
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, ID_START_MAIN_PROGRAM, u"Start Corvane Tagwright");
    menu.AppendMenu(MF_STRING, ID_STOP_MEDIA_DETECTOR, u"Stop Corvane Media Detector");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, ID_CLOSE_MENU, u"Close Menu");
}

LRESULT CMainFrame::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
    if (wParam != kTrayIconId) {
        ShowWindow(SW_HIDE);
        return 0;
    }
    // Either button opens the menu, on release; other mouse messages do nothing.
    if (lParam == WM_LBUTTONUP || lParam == WM_RBUTTONUP) {
        CMenu menu;
        BuildTrayMenu(menu);
        POINT point{};
        GetCursorPos(&point);
        menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, this);
    }
    return 0;
}

void CMainFrame::OnStartMainProgram() {
    cvplat::SpawnOptions options;
    options.workingFolder = m_programPath.parent_path();
    cvplat::Process process;
    // The path is the first argument of the registered open command; the program starts here
    // without a medium's root.
    if (!process.Spawn(m_programPath, {}, options))
        MessageBoxW(nullptr, u"Failed to launch the Corvane Application", nullptr, MB_OK | MB_ICONERROR);
}

void CMainFrame::OnStopMediaDetector() {
    OnClose();
}

void CMainFrame::OnCloseMainProgram() {
    CvWatchNotifyMain(cvplat::kCopyDataClose);
}

// Nothing to do: choosing the item has already closed the menu.
void CMainFrame::OnCloseMenu() {}

LRESULT CMainFrame::OnCopyDataMessage(WPARAM, LPARAM lParam) {
    const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
    // The size is checked before the data is read as a record. A refused record also gets TRUE,
    // but its reply field stays untouched.
    if (!data || data->cbData != cvplat::kCopyDataSize || !data->lpData)
        return TRUE;
    auto *record = static_cast<cvplat::CopyDataRecord *>(data->lpData);
    if (record->code == cvplat::kCopyDataClose) {
        record->reply = 1;
        // Closed once the reply is on its way.
        PostMessage(WM_CLOSE);
        return TRUE;
    }
    // Every other record asks for a reload: the settings may have changed as well as the folder list.
    CvWatchSettings settings;
    // Read into a local, so a failure leaves extensions and detection alone; the reload below
    // still picks up a changed folder list.
    if (ReadCvWatchSettings(m_options.userDataFolder, settings))
        ApplySettings(settings);
    else
        CvWatchDebugLog(u"Cannot read the settings file; the settings stay as they were", u"OnCopyData", 0);
    m_monitor.Reload(m_extensions);
    return TRUE;
}

void CMainFrame::OnClose() {
    m_tray->Delete();
    // From here OnMediaChange drops changes that were already posted, because m_bDetecting is
    // false.
    DeregisterMediaNotification();
    DestroyWindow();
}

void CMainFrame::OnDestroy() {
    m_server.Stop();
    StopSearches();
    m_monitor.Stop();
    CFrameWnd::OnDestroy();
    // The program ends with its frame.
    QCoreApplication::quit();
}
