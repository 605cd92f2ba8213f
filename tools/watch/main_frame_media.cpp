// CMainFrame: media arrivals, the picture search and starting the main program.
#include "main_frame.h"

#include "picture_search.h"

#include "cvplatform/messages.h"
#include "cvplatform/process.h"
#include "cvplatform/registry.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"

namespace {

// The main program's open command as the desktop registers it.
constexpr char16_t kOpenCommandKey[] = u"Applications\\cvdesk.exe\\shell\\open\\command";
constexpr DWORD kMaxCommandBytes = 512;

bool IsSearchedDriveType(UINT type) {
    return type == DRIVE_REMOVABLE || type == DRIVE_CDROM || type == DRIVE_RAMDISK;
}

// Starts the main program on the medium's root: the root is one argument and nothing passes a shell.
void StartMainProgramOn(const std::string &command, const std::filesystem::path &root) {
    std::vector<std::string> args = cvplat::ParseCommandTemplate(command, {root.string()});
    if (args.empty())
        return;
    const std::filesystem::path program = args.front();
    args.erase(args.begin());
    cvplat::SpawnOptions options;
    options.workingFolder = program.parent_path();
    cvplat::Process process;
    if (!process.Spawn(program, args, options))
        cvgui::MessageBoxNoWait(nullptr, u"Unable to start the application.", u"Corvane", MB_OK | MB_ICONERROR);
}

} // namespace

bool CMainFrame::ReadOpenCommand() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kOpenCommandKey, 0, KEY_READ, &key) != 0)
        return false;
    char16_t value[kMaxCommandBytes / 2] = {};
    DWORD size = sizeof value;
    DWORD type = REG_NONE;
    const LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
    RegCloseKey(key);
    if (status != 0 || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    m_command = cvplat::Utf16ToUtf8(std::u16string_view(value, std::char_traits<char16_t>::length(value)));
    const std::vector<std::string> args = cvplat::ParseCommandTemplate(m_command, {});
    if (args.empty() || args.front().empty())
        return false;
    m_programPath = args.front();
    return true;
}

void CMainFrame::ApplySettings(const CvWatchSettings &settings) {
    m_extensions = settings.extensions;
    if (settings.detectMedia)
        RegisterMediaNotification();
    else
        DeregisterMediaNotification();
}

void CMainFrame::RegisterMediaNotification() {
    if (m_bDetecting)
        return;
    // The map reports on a thread of its own; the frame takes the change on its thread.
    const HWND hwnd = GetSafeHwnd();
    m_volumes->SetCallback([hwnd](const cvplat::VolumeChange &change) {
        cvplat::PostPayload(hwnd, WM_MEDIA_CHANGE, std::make_unique<cvplat::VolumeChange>(change));
    });
    m_volumes->StartWatching();
    m_bDetecting = true;
}

void CMainFrame::DeregisterMediaNotification() {
    if (!m_bDetecting)
        return;
    m_volumes->StopWatching();
    m_volumes->SetCallback({});
    m_bDetecting = false;
}

LRESULT CMainFrame::OnMediaChange(WPARAM wParam, LPARAM) {
    const std::unique_ptr<cvplat::VolumeChange> change = cvplat::TakePayload<cvplat::VolumeChange>(wParam);
    if (!change || !m_bDetecting)
        return 0;
    if (change->event != SHCNE_MEDIAINSERTED && change->event != SHCNE_DRIVEADD)
        return 0;
    const std::filesystem::path root = change->volume.mountPoint;
    if (root.empty() || !IsSearchedDriveType(change->volume.driveType))
        return 0;
    // A slow medium must not hold the message loop: the search runs on a thread of its own.
    m_searches.emplace_back([this, root, extensions = m_extensions, command = m_command] {
        if (FindPictureOnMedium(root, extensions, m_stopSearches))
            StartMainProgramOn(command, root);
    });
    return 0;
}

void CMainFrame::StopSearches() {
    m_stopSearches = true;
    for (std::thread &search : m_searches)
        if (search.joinable())
            search.join();
    m_searches.clear();
}
