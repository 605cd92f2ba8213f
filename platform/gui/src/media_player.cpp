// The media player over Qt Multimedia: audio and video playback behind IMediaPlayer.
#include "cvplatformgui/media.h"

#include <QAudioOutput>
#include <QFile>
#include <QFileInfo>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QVideoSink>
#include <QVideoWidget>

#include <algorithm>

namespace cvgui {

namespace {

// Plays a local audio or video file through a QMediaPlayer and reports its state in IMediaPlayer's
// terms. Open hands over the source and sets m_open, which gates Play, PlayFrom and Mode; the
// other controls go straight to the Qt player. State changes travel back through the connection
// made in the constructor to Notify, and from there to the stored notice. A picture widget is
// created only when the constructor gets a parent.
class QtMediaPlayer final : public IMediaPlayer {
public:
    explicit QtMediaPlayer(QWidget *videoParent) {
        m_player.setAudioOutput(&m_audio);
        if (videoParent) {
            m_video = new QVideoWidget(videoParent);
            m_video->hide();
            m_player.setVideoOutput(m_video);
        }
        QObject::connect(&m_player, &QMediaPlayer::playbackStateChanged, [this](QMediaPlayer::PlaybackState state) {
            switch (state) {
            case QMediaPlayer::PlayingState:
                Notify(MediaMode::Playing);
                break;
            case QMediaPlayer::PausedState:
                Notify(MediaMode::Paused);
                break;
            case QMediaPlayer::StoppedState:
                Notify(MediaMode::Stopped);
                break;
            }
        });
    }

    ~QtMediaPlayer() override {
        // Stopping can emit playbackStateChanged, so the notice is dropped first; otherwise the
        // owner would be called back during destruction.
        m_notice = nullptr;
        m_player.stop();
        // If the parent has already destroyed the widget, the QPointer reads null and the delete
        // does nothing.
        delete m_video;
    }

    bool Open(const std::filesystem::path &file) override {
        const QFileInfo info(QFile::decodeName(file.c_str()));
        if (!info.isFile() || !info.isReadable())
            return false;
        // Nothing has changed before this point, so a rejected file leaves the earlier source open
        // and playing.
        m_player.stop();
        m_player.setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
        m_open = true;
        return true;
    }

    void Close() override {
        m_player.stop();
        m_player.setSource(QUrl());
        m_open = false;
    }

    bool IsOpen() const override { return m_open; }

    void Play() override {
        if (m_open)
            m_player.play();
    }

    void PlayFrom(std::int64_t positionMs) override {
        if (!m_open)
            return;
        m_player.setPosition(positionMs);
        m_player.play();
    }

    void Pause() override { m_player.pause(); }
    void Stop() override { m_player.stop(); }
    void Seek(std::int64_t positionMs) override { m_player.setPosition(positionMs); }
    void SeekToEnd() override { m_player.setPosition(m_player.duration()); }
    std::int64_t Length() const override { return m_player.duration(); }
    std::int64_t Position() const override { return m_player.position(); }

    // Close clears m_open last, so a notice sent by its stop still sees Stopped here, and NotReady
    // follows once Close is done.
    MediaMode Mode() const override {
        if (!m_open)
            return MediaMode::NotReady;
        switch (m_player.playbackState()) {
        case QMediaPlayer::PlayingState:
            return MediaMode::Playing;
        case QMediaPlayer::PausedState:
            return MediaMode::Paused;
        case QMediaPlayer::StoppedState:
            break;
        }
        return MediaMode::Stopped;
    }

    // Adding 0.5 rounds to the nearest step: a product of 149.9999 gives 150, where the bare cast
    // would give 149.
    int Speed() const override { return static_cast<int>(m_player.playbackRate() * kNormalSpeed + 0.5); }
    void SetSpeed(int speed) override {
        if (speed > 0)
            m_player.setPlaybackRate(static_cast<double>(speed) / kNormalSpeed);
    }

    int Volume() const override { return static_cast<int>(m_audio.volume() * kFullVolume + 0.5f); }
    void SetVolume(int volume) override {
        // The cast comes before the division; in integers every volume below kFullVolume would
        // become 0.
        m_audio.setVolume(static_cast<float>(std::clamp(volume, 0, kFullVolume)) / kFullVolume);
    }

    bool HasVideo() const override { return m_player.hasVideo(); }

    QSize VideoSize() const override {
        // The sink knows a size only once it has video; until then the metadata's resolution
        // answers, and without that entry the result is an invalid QSize.
        if (m_video && m_video->videoSink() && m_video->videoSink()->videoSize().isValid())
            return m_video->videoSink()->videoSize();
        return m_player.metaData().value(QMediaMetaData::Resolution).toSize();
    }

    QWidget *VideoWidget() override { return m_video; }
    void SetModeNotice(ModeNotice notice) override { m_notice = std::move(notice); }

private:
    void Notify(MediaMode mode) {
        if (m_notice)
            m_notice(mode);
    }

    QMediaPlayer m_player;
    QAudioOutput m_audio;
    // The picture's widget belongs to its parent too, which may go first and take it along.
    QPointer<QVideoWidget> m_video;
    bool m_open = false;
    ModeNotice m_notice;
};

} // namespace

std::unique_ptr<IMediaPlayer> CreateMediaPlayer(QWidget *videoParent) {
    return std::make_unique<QtMediaPlayer>(videoParent);
}

} // namespace cvgui
