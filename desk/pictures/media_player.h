// The preview pane's player of music and video files over the platform's media window: it keeps its
// state, the file to play and a playlist whose entries it plays one after the other.
#pragma once

#include "cvplatform/sync.h"
#include "cvplatformgui/media.h"
#include "cvplatformgui/simple_controls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCorvaneDoc;

class CMediaPlayer : public CStatic {
public:
    // State flags, and the mute state as the commands' check marks read it.
    enum : int { kClosed = 1, kPlaying = 2, kPaused = 4, kFast = 8, kMuted = 0x10, kNotMuted = 0x20 };
    // Media kinds the caller sets.
    static constexpr int kMusicKind = 2;
    static constexpr int kVideoKind = 0x40000;
    // Makes the media window; tests put a fake player in. The default makes the platform's player.
    using PlayerFactory = std::function<std::unique_ptr<cvgui::IMediaPlayer>(QWidget *videoParent)>;
    static void SetPlayerFactory(PlayerFactory factory);

    CMediaPlayer();
    ~CMediaPlayer() override;

    int GetState() const { return m_nState; }
    int GetMuteState() const { return m_nMuteState; }
    void SetFileName(const std::u16string &file) { m_strCurrentFile = file; }
    // Plays the file (opening it when the reopen flag is set); non-zero when it plays. A missing file is
    // told in a message box and changes nothing.
    int PlayFile();
    void Pause();
    // With bClose the device is closed as well, else the playing pauses.
    void Stop(int bClose);
    void CloseDevice();
    void CloseWindow();
    // Double speed, once; plays when not playing.
    void ScanForward();
    // Double speed, once, stepping back: the media window cannot play in reverse, so the position goes
    // back by a second.
    void ScanBackward();
    void PlayFromStart();
    void PlayFrom(long positionMs);
    void SeekToEnd();
    long GetLength() const;
    long GetPosition() const;
    void Mute();
    void Unmute();
    void SelectFirstInPlaylist();
    void ClearPlaylist();
    // The media window's mode notices (525 stopped, 526 playing).
    void OnNotifyMode(int mode);
    // The media window; null until the first play.
    cvgui::IMediaPlayer *GetMediaWindow() const { return m_pWindow.get(); }

    CCorvaneDoc *m_pDocument = nullptr;
    int m_nMediaKind = 0;
    std::u16string m_strCurrentFile;
    std::vector<std::u16string> m_Playlist;
    int m_bReopen = 1;
    int m_nSavedVolume = cvgui::IMediaPlayer::kFullVolume;
    int m_nState = kClosed;
    int m_nMuteState = kNotMuted;
    int m_nNormalSpeed = cvgui::IMediaPlayer::kNormalSpeed;
    int m_nNextIndex = 0;
    RECT m_rcSource{0, 0, 0, 0};

    DECLARE_MESSAGE_MAP()

protected:
    void OnSize(UINT nType, int cx, int cy);
    // The media window goes before the window that holds its video.
    void OnDestroy();

private:
    // Scales the video into the parent's client area, centred.
    void FitVideo();
    std::unique_ptr<cvgui::IMediaPlayer> m_pWindow;
    // Our own closing is no end of the media.
    bool m_bClosing = false;
};

// The preview's animated picture: its frames and their delays, with a pause state that follows music
// playback. Nothing steps the frames.
class ImageEx {
public:
    ImageEx() = default;
    // Loads the picture; a missing or unreadable file gives a picture of no frames.
    ImageEx(const std::u16string &path, BOOL useIcm);
    virtual ~ImageEx();
    ImageEx(const ImageEx &) = delete;
    ImageEx &operator=(const ImageEx &) = delete;

    // (Re)loads the picture from the file; TRUE when it has more than one frame.
    BOOL Open(const std::u16string &path);
    // Reads the frame count and delays; TRUE when there is more than one frame.
    BOOL LoadFrameInfo();
    // Pausing resets the pause event, resuming sets it; a picture of one frame has no pause state.
    void SetPause(bool pause);
    void SetPosition(int x, int y) { m_position = POINT{x, y}; }
    // Lets a frame thread go and drops the frame delays.
    void Destroy();
    int IsPaused() const { return m_paused; }
    UINT GetFrameCount() const { return m_frameCount; }
    const std::vector<int> &GetFrameDelays() const { return m_frameDelays; }
    // Running (set) or paused (reset) for a frame thread to wait on; null after Destroy.
    cvplat::Event *GetPauseEvent() const { return m_pauseEvent.get(); }

protected:
    std::u16string m_path;
    std::unique_ptr<cvplat::Event> m_pauseEvent = std::make_unique<cvplat::Event>(true, true);
    std::unique_ptr<cvplat::Event> m_exitEvent = std::make_unique<cvplat::Event>(true, false);
    UINT m_frameCount = 0;
    int m_currentFrame = 0;
    BYTE m_initialised = 0;
    BYTE m_paused = 0;
    std::vector<int> m_frameDelays;
    POINT m_position{0, 0};
};

// The animated "tag.gif" of the preview pane, placed in the pane's picture area.
class CM2GThread : public ImageEx {
public:
    CM2GThread() = default;
    CM2GThread(const std::u16string &path, BOOL useIcm) : ImageEx(path, useIcm) {}
    void SetRect(int left, int top, int right, int bottom) { m_rect = RECT{left, top, right, bottom}; }
    CCorvaneDoc *m_document = nullptr;
    RECT m_rect{0, 0, 0, 0};
};
