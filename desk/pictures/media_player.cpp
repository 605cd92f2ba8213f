// CMediaPlayer: plays the preview's music and video through the platform's media window, with its
// playlist and its mode notices; ImageEx keeps the frames of the animated "tag.gif".
#include "pictures/media_player.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "library/file_name.h"
#include "pictures/picture_view.h"

#include <QWidget>

namespace {

// Plays one file at a time through a media window that PlayFile creates on first use. m_bReopen
// decides whether PlayFile opens m_strCurrentFile or resumes the medium already open. The window
// reports its mode to OnNotifyMode, which starts the next playlist entry or closes the medium at
// the end, and shows or hides the video and the play position. m_bClosing silences those notices
// while the player itself opens or closes a medium, and m_nState holds combinable state flags.
// ImageEx is independent of all this: it holds a picture's frame delays and pause state.
CMediaPlayer::PlayerFactory &Factory() {
    static CMediaPlayer::PlayerFactory factory;
    return factory;
}

constexpr const char *kErrorTitle = "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: "
                                    "Error";
constexpr const char *kMissingFile = "Messages/Panes/PictureView/Errors/Failed to Play/Text as Help/Failed to play the "
                                     "file %s.  The path does not exist.";
// ScanBackward's step back.
constexpr std::int64_t kBackStepMs = 1000;

} // namespace

// Affects only media windows created afterwards, since PlayFile asks for the factory just when
// m_pWindow is null. An empty factory brings back cvgui::CreateMediaPlayer.
void CMediaPlayer::SetPlayerFactory(PlayerFactory factory) {
    Factory() = std::move(factory);
}

BEGIN_MESSAGE_MAP(CMediaPlayer, CStatic)
ON_WM_SIZE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CMediaPlayer::CMediaPlayer() = default;

// The notice holds a pointer to this object, so it is taken away before the members are destroyed;
// a late notice would otherwise reach a player that is half gone.
CMediaPlayer::~CMediaPlayer() {
    if (m_pWindow)
        m_pWindow->SetModeNotice({});
}

// Returns 1 once playing was requested, and 0 when there is no window, no current file, the file
// is missing or it can't be opened. In the file cases m_bReopen stays set, so the next call tries
// to open again.
int CMediaPlayer::PlayFile() {
    if (!m_pWindow) {
        QWidget *parent = GetSafeHwnd() ? GetWidget() : nullptr;
        m_pWindow = Factory() ? Factory()(parent) : cvgui::CreateMediaPlayer(parent);
        if (!m_pWindow)
            return 0;
        // Kept because the scan methods double the speed; resuming after a scan puts this value
        // back.
        m_nNormalSpeed = m_pWindow->Speed();
        m_pWindow->SetModeNotice([this](cvgui::MediaMode mode) { OnNotifyMode(static_cast<int>(mode)); });
    }
    if (!m_bReopen) {
        if (m_nState & kFast) {
            m_pWindow->SetSpeed(m_nNormalSpeed);
            m_nState &= ~kFast;
        }
        m_pWindow->Play();
    } else {
        if (m_strCurrentFile.empty())
            return 0;
        if (!CFileName(m_strCurrentFile).Exists()) {
            std::u16string text = cvtext::Help(kMissingFile);
            // The path is put in by text replacement, not as a printf argument, so a percent sign
            // in a file name does no harm.
            if (const std::size_t at = text.find(u"%s"); at != std::u16string::npos)
                text.replace(at, 2, m_strCurrentFile);
            MessageBoxW(GetSafeHwnd(), text.c_str(), cvtext::Label(kErrorTitle).c_str(), MB_OK | MB_ICONERROR);
            return 0;
        }
        // A Stopped notice from the previous medium during Open would make OnNotifyMode take the
        // next playlist entry and call PlayFile again from within this call.
        m_bClosing = true;
        const bool opened = m_pWindow->Open(std::filesystem::path(cvplat::Utf16ToUtf8(m_strCurrentFile)));
        m_bClosing = false;
        if (!opened)
            return 0;
        m_pWindow->Seek(0);
        if (m_nMediaKind == kVideoKind) {
            const QSize size = m_pWindow->VideoSize();
            m_rcSource = RECT{0, 0, size.width(), size.height()};
            FitVideo();
        }
        m_pWindow->PlayFrom(0);
        m_bReopen = 0;
    }
    m_nState = kPlaying;
    return 1;
}

void CMediaPlayer::Pause() {
    if (!m_pWindow)
        return;
    m_pWindow->Pause();
    // kFast is kept on purpose of the flags: PlayFile tests it on resuming and then restores the
    // normal speed.
    m_nState = (m_nState & ~kPlaying) | kPaused;
}

void CMediaPlayer::Stop(int bClose) {
    if (!m_pWindow)
        return;
    // The stop is heard as the end of the media: the play position marker goes.
    m_pWindow->Stop();
    if (bClose) {
        m_bClosing = true;
        m_pWindow->Close();
        m_bClosing = false;
        m_nState = kClosed;
        m_bReopen = 1;
    } else {
        m_pWindow->Pause();
        m_nState = kPaused;
    }
}

// Closes the medium but keeps the window. Unlike Stop, it makes no call outside m_bClosing, so a
// notice sent meanwhile neither advances the playlist nor touches the play position.
void CMediaPlayer::CloseDevice() {
    if (!m_pWindow)
        return;
    m_bClosing = true;
    m_pWindow->Close();
    m_bClosing = false;
    m_nState = (m_nState & ~kPlaying) | kClosed;
    m_bReopen = 1;
}

void CMediaPlayer::CloseWindow() {
    if (!m_pWindow)
        return;
    m_pWindow->SetModeNotice({});
    m_pWindow.reset();
}

void CMediaPlayer::ScanForward() {
    if (!m_pWindow)
        return;
    // kFast lets the speed double only once: a second call while scanning leaves it at twice the
    // normal speed instead of four times.
    if (!(m_nState & kFast)) {
        m_pWindow->SetSpeed(m_pWindow->Speed() * 2);
        m_nState |= kFast;
    }
    if (!(m_nState & kPlaying)) {
        m_pWindow->Play();
        m_nState |= kPlaying;
    }
}

void CMediaPlayer::ScanBackward() {
    if (!m_pWindow)
        return;
    if (!(m_nState & kFast)) {
        m_pWindow->SetSpeed(m_pWindow->Speed() * 2);
        m_nState |= kFast;
    }
    // Each call jumps back one second and plays on from there: 5400 ms becomes 4400, and 400 ms
    // becomes 0 rather than a negative position.
    m_pWindow->PlayFrom(std::max<std::int64_t>(0, m_pWindow->Position() - kBackStepMs));
    m_nState |= kPlaying;
}

void CMediaPlayer::PlayFromStart() {
    if (!m_pWindow)
        return;
    m_pWindow->PlayFrom(0);
    m_nState = kPlaying;
}

void CMediaPlayer::PlayFrom(long positionMs) {
    if (m_pWindow)
        m_pWindow->PlayFrom(positionMs);
}

void CMediaPlayer::SeekToEnd() {
    if (!m_pWindow)
        return;
    m_pWindow->SeekToEnd();
    m_nState = kClosed;
}

long CMediaPlayer::GetLength() const {
    return m_pWindow ? static_cast<long>(m_pWindow->Length()) : 0;
}

long CMediaPlayer::GetPosition() const {
    return m_pWindow ? static_cast<long>(m_pWindow->Position()) : 0;
}

void CMediaPlayer::Mute() {
    if (!m_pWindow)
        return;
    // The volume must be read before it is set to 0, because Unmute restores this value.
    m_nSavedVolume = m_pWindow->Volume();
    m_pWindow->SetVolume(0);
    m_nMuteState = kMuted;
}

void CMediaPlayer::Unmute() {
    if (!m_pWindow)
        return;
    m_pWindow->SetVolume(m_nSavedVolume);
    m_nMuteState = kNotMuted;
}

// m_nNextIndex is the entry after the current one, hence 1 once the first is chosen. This only
// selects: PlayFile has to be called to start it. An empty playlist leaves the current file
// unchanged.
void CMediaPlayer::SelectFirstInPlaylist() {
    m_nNextIndex = 0;
    if (!m_Playlist.empty()) {
        m_nNextIndex = 1;
        m_strCurrentFile = m_Playlist.front();
    }
}

void CMediaPlayer::ClearPlaylist() {
    m_Playlist.clear();
    m_nNextIndex = 0;
}

void CMediaPlayer::OnNotifyMode(int mode) {
    if (m_bClosing)
        return;
    CPictureView *view = m_pDocument ? m_pDocument->m_pPictureView : nullptr;
    if (mode == static_cast<int>(cvgui::MediaMode::Stopped)) {
        m_bReopen = 1;
        // With three entries and the first one playing, the index is 1: two Stopped notices play
        // entries 1 and 2, and at the third 3 > 3 fails and the medium is closed. m_bReopen was
        // set just above so that PlayFile opens the new entry instead of resuming the old one.
        if (static_cast<int>(m_Playlist.size()) > m_nNextIndex) {
            m_strCurrentFile = m_Playlist[static_cast<std::size_t>(m_nNextIndex++)];
            PlayFile();
            return;
        }
        m_nState = 0;
        if (m_nMediaKind == kVideoKind && GetSafeHwnd())
            ShowWindow(SW_HIDE);
        if (view)
            view->ShowPlayPosition(0);
        m_bClosing = true;
        m_pWindow->Close();
        m_bClosing = false;
        m_nState = kClosed;
        m_bReopen = 1;
    } else if (mode == static_cast<int>(cvgui::MediaMode::Playing)) {
        if (m_nMediaKind == kVideoKind) {
            // The focused picture control is hidden before the video is shown in this window;
            // music has no picture and only gets the position marker.
            if (CPictureCtrl *focus = view ? view->GetFocusCtrl() : nullptr; focus && focus->GetSafeHwnd())
                focus->ShowWindow(SW_HIDE);
            if (GetSafeHwnd())
                ShowWindow(SW_SHOW);
        } else if (m_nMediaKind == kMusicKind && view) {
            view->ShowPlayPosition(1);
        }
    }
}

void CMediaPlayer::OnSize(UINT, int, int) {
    if (m_nMediaKind == kVideoKind)
        FitVideo();
}

// PlayFile may have given the media window this control's widget as parent, so it is released
// while that widget still exists.
void CMediaPlayer::OnDestroy() {
    CloseWindow();
}

void CMediaPlayer::FitVideo() {
    CWnd *parent = GetSafeHwnd() ? GetParent() : nullptr;
    QWidget *video = m_pWindow ? m_pWindow->VideoWidget() : nullptr;
    const int sw = m_rcSource.right - m_rcSource.left, sh = m_rcSource.bottom - m_rcSource.top;
    if (!parent || !video || sw <= 0 || sh <= 0)
        return;
    RECT area{};
    parent->GetClientRect(&area);
    const int pw = area.right - area.left, ph = area.bottom - area.top;
    // Fits the width first and falls back to the height. A 1920 by 1080 video in an 800 by 400
    // area would be 450 high, so it becomes 711 by 400 at x = 44. Multiplying before dividing
    // keeps the integer result close, and the check above rules out a zero divisor.
    int w = pw, h = sh * pw / sw, x = 0, y = (ph - h) / 2;
    if (h > ph) {
        h = ph;
        w = sw * ph / sh;
        x = (pw - w) / 2;
        y = 0;
    }
    video->setGeometry(x, y, w, h);
    video->show();
    parent->Invalidate(TRUE);
    parent->UpdateWindow();
}

// --- ImageEx ---------------------------------------------------------------------------------------------

ImageEx::ImageEx(const std::u16string &path, BOOL) {
    Open(path);
}

BOOL ImageEx::Open(const std::u16string &path) {
    // Drops the previous picture's events and delays, so an object can be opened again with
    // another path. The events have to be created after it.
    Destroy();
    m_pauseEvent = std::make_unique<cvplat::Event>(true, true);
    m_exitEvent = std::make_unique<cvplat::Event>(true, false);
    m_paused = 0;
    m_path = path;
    m_initialised = 1;
    return LoadFrameInfo();
}

ImageEx::~ImageEx() {
    Destroy();
}

// TRUE means animated, not loaded: a still picture yields FALSE with a frame count of 1, an
// unreadable one FALSE with 0. The picture itself is loaded only when no frame delays were found.
BOOL ImageEx::LoadFrameInfo() {
    m_frameCount = 0;
    m_frameDelays.clear();
    if (!m_path.empty()) {
        m_frameDelays = cvgui::ReadFrameDelays(m_path);
        if (!m_frameDelays.empty() || cvgui::Picture().Load(m_path))
            m_frameCount = m_frameDelays.empty() ? 1u : static_cast<UINT>(m_frameDelays.size());
    }
    return m_frameCount > 1 ? TRUE : FALSE;
}

void ImageEx::SetPause(bool pause) {
    // Destroy leaves m_frameCount as it was, so the event needs its own null check. Below, the
    // event is reset for a pause and set to go on, and only when the state really changes.
    if (m_frameCount <= 1 || !m_pauseEvent)
        return;
    if (pause && !m_paused)
        m_pauseEvent->Reset();
    else if (!pause && m_paused)
        m_pauseEvent->Set();
    m_paused = pause ? 1 : 0;
}

void ImageEx::Destroy() {
    m_pauseEvent.reset();
    m_exitEvent.reset();
    m_frameDelays.clear();
}
