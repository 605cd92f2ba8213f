// Playing music and video, and keeping the screen awake during a slideshow.
//
// IMediaPlayer holds the few operations that the players of the preview pane and the slideshow make on
// a media window: open, play (from a position), pause, stop, seek, close, speed, volume, length and
// position in milliseconds, and a notice of every mode change. Reverse play is not offered. The owner
// places the video widget; tests use a fake (media_fakes.h) because build machines have no audio.
#pragma once

#include <QSize>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace cvgui {

// The media window's modes, with their original codes.
enum class MediaMode : int {
    NotReady = 524,
    Stopped = 525,
    Playing = 526,
    Open = 528,
    Paused = 529,
};

class IMediaPlayer {
public:
    using ModeNotice = std::function<void(MediaMode mode)>;
    // The normal speed; twice it is double speed.
    static constexpr int kNormalSpeed = 1000;
    static constexpr int kFullVolume = 1000;

    virtual ~IMediaPlayer() = default;

    // Opens a file (closing what was open); false when it does not exist or cannot be read.
    virtual bool Open(const std::filesystem::path &file) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual void Play() = 0;
    virtual void PlayFrom(std::int64_t positionMs) = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual void Seek(std::int64_t positionMs) = 0;
    virtual void SeekToEnd() = 0;
    virtual std::int64_t Length() const = 0;
    virtual std::int64_t Position() const = 0;
    virtual MediaMode Mode() const = 0;
    // Speed in thousandths of the normal speed (kNormalSpeed).
    virtual int Speed() const = 0;
    virtual void SetSpeed(int speed) = 0;
    // Volume 0 .. kFullVolume.
    virtual int Volume() const = 0;
    virtual void SetVolume(int volume) = 0;
    // Whether the open file has a picture, and its size in pixels.
    virtual bool HasVideo() const = 0;
    virtual QSize VideoSize() const = 0;
    // The widget that shows the picture (null for a player without one).
    virtual QWidget *VideoWidget() = 0;
    // Called on the player's thread at every change of mode, also when the media ends (Stopped).
    virtual void SetModeNotice(ModeNotice notice) = 0;
};

// The player over Qt Multimedia; with `videoParent` it makes a video widget inside that parent.
// GUI thread only.
std::unique_ptr<IMediaPlayer> CreateMediaPlayer(QWidget *videoParent = nullptr);

// Where the inhibitor's requests go: the session's org.freedesktop.ScreenSaver service unless a test put
// its own port in.
class IScreenSaverPort {
public:
    virtual ~IScreenSaverPort() = default;
    // The cookie of a new hold, or nothing when the screen saver cannot be held off.
    virtual std::optional<std::uint32_t> Inhibit(const std::u16string &application, const std::u16string &reason) = 0;
    virtual void UnInhibit(std::uint32_t cookie) = 0;
};

// Makes `port` the one the inhibitors use (null: the session bus's again) and answers the one it replaces.
IScreenSaverPort *SetScreenSaverPort(IScreenSaverPort *port);

// Keeps the desktop's screen saver from starting while a slideshow runs, through the screen-saver port.
// Without a session bus or the service it does nothing, and says so.
class ScreenSaverInhibitor {
public:
    ScreenSaverInhibitor() = default;
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor &) = delete;
    ScreenSaverInhibitor &operator=(const ScreenSaverInhibitor &) = delete;

    // True when the screen saver is now held off.
    bool Inhibit(const std::u16string &application, const std::u16string &reason);
    void Release();
    bool IsInhibiting() const { return m_inhibiting; }

private:
    std::uint32_t m_cookie = 0;
    bool m_inhibiting = false;
};

} // namespace cvgui
