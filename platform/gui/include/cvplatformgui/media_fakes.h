// Stand-ins for the media player and the sound output, for tests on machines without audio: they keep
// the state that the real ones would reach and record what they were asked to do.
#pragma once

#include "cvplatformgui/media.h"
#include "cvplatformgui/sound.h"

#include <algorithm>
#include <string>
#include <vector>

namespace cvgui {

// A state machine without a clock: the position moves only when a call sets it, so a test decides
// when time passes and when a file ends.
class FakeMediaPlayer final : public IMediaPlayer {
public:
    // Length given to every file opened; EndOfMedia() plays a file to its end.
    std::int64_t lengthMs = 180000;
    // Read afresh by HasVideo and VideoSize, so a test may change it while a file is open.
    bool video = false;
    std::vector<std::filesystem::path> opened;

    // The file is checked before anything changes, so a failed open leaves the current file, its
    // mode and its position as they were. With the error code, a failing lookup gives false
    // instead of throwing.
    bool Open(const std::filesystem::path &file) override {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec))
            return false;
        // Resets the position to 0; speed and volume carry over to the new file.
        Close();
        opened.push_back(file);
        m_open = true;
        m_mode = MediaMode::Stopped;
        return true;
    }
    void Close() override {
        // Runs before the fields are reset, so a notice handler still finds the file open and at
        // its last position.
        if (m_mode == MediaMode::Playing || m_mode == MediaMode::Paused)
            SetMode(MediaMode::Stopped);
        m_open = false;
        m_position = 0;
        m_mode = MediaMode::NotReady;
    }
    bool IsOpen() const override { return m_open; }
    void Play() override {
        if (m_open)
            SetMode(MediaMode::Playing);
    }
    void PlayFrom(std::int64_t positionMs) override {
        if (!m_open)
            return;
        Seek(positionMs);
        SetMode(MediaMode::Playing);
    }
    void Pause() override {
        if (m_mode == MediaMode::Playing)
            SetMode(MediaMode::Paused);
    }
    void Stop() override {
        if (m_mode == MediaMode::Playing || m_mode == MediaMode::Paused)
            SetMode(MediaMode::Stopped);
    }
    // With the default length, 200000 becomes 180000 and -5 becomes 0. lengthMs must not be
    // negative, because std::clamp needs its bounds in order.
    void Seek(std::int64_t positionMs) override { m_position = std::clamp<std::int64_t>(positionMs, 0, lengthMs); }
    void SeekToEnd() override { m_position = lengthMs; }
    std::int64_t Length() const override { return m_open ? lengthMs : 0; }
    std::int64_t Position() const override { return m_position; }
    MediaMode Mode() const override { return m_mode; }
    int Speed() const override { return m_speed; }
    // Zero and negative speeds are ignored and the earlier speed stays.
    void SetSpeed(int speed) override {
        if (speed > 0)
            m_speed = speed;
    }
    int Volume() const override { return m_volume; }
    void SetVolume(int volume) override { m_volume = std::clamp(volume, 0, kFullVolume); }
    bool HasVideo() const override { return m_open && video; }
    QSize VideoSize() const override { return HasVideo() ? QSize(640, 480) : QSize(); }
    QWidget *VideoWidget() override { return nullptr; }
    void SetModeNotice(ModeNotice notice) override { m_notice = std::move(notice); }

    // The playing file reaches its end, as the real player reports it.
    void EndOfMedia() {
        if (m_mode != MediaMode::Playing)
            return;
        // Set before the notice, so its handler reads a position equal to the length; Stop leaves
        // the position where it was.
        m_position = lengthMs;
        SetMode(MediaMode::Stopped);
    }

private:
    void SetMode(MediaMode mode) {
        // Stored before the call, so a handler that asks Mode() gets the new mode. The old mode is
        // not compared: Play while playing notifies again.
        m_mode = mode;
        if (m_notice)
            m_notice(mode);
    }

    bool m_open = false;
    MediaMode m_mode = MediaMode::NotReady;
    std::int64_t m_position = 0;
    int m_speed = kNormalSpeed;
    int m_volume = kFullVolume;
    ModeNotice m_notice;
};

class FakeSoundOutput final : public ISoundOutput {
public:
    std::vector<std::string> calls; // "wave:<path>", "wave-wait:<path>", "stop", "default", "tone:<hz>:<ms>"

    bool PlayWave(const std::filesystem::path &file, bool wait) override {
        // The file is not looked at and `wait` only picks the prefix: "a.wav" with wait set
        // records "wave-wait:a.wav" and returns at once.
        calls.push_back((wait ? "wave-wait:" : "wave:") + file.string());
        return true;
    }
    void StopAll() override { calls.push_back("stop"); }
    void DefaultSound() override { calls.push_back("default"); }
    bool Tone(DWORD frequency, DWORD durationMs) override {
        // Tone(440, 200) records "tone:440:200".
        calls.push_back("tone:" + std::to_string(frequency) + ":" + std::to_string(durationMs));
        return true;
    }
};

} // namespace cvgui
