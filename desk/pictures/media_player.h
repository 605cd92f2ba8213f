// The preview pane's player of music and video files, as far as the document's player commands use it
// so far: it keeps its state, its current file and its playlist; the playing itself comes with the pane.
#pragma once

#include <string>
#include <vector>

class CMediaPlayer {
public:
    // Player states and the mute state, as the commands' check marks read them.
    enum : int { kStopped = 0, kPlaying = 2, kPaused = 3, kMuted = 16 };

    virtual ~CMediaPlayer() = default;
    int GetState() const { return m_nState; }
    int GetMuteState() const { return m_nMuteState; }
    void Pause() { m_nState = kPaused; }
    // Plays the current file; non-zero when it plays. Nothing plays without a file.
    virtual int PlayFile() {
        if (m_strCurrentFile.empty())
            return 0;
        m_nState = kPlaying;
        return 1;
    }
    void PlayFromStart() {}
    void ScanBackward() {}
    void ScanForward() {}
    void SeekToEnd() {}
    void ClearPlaylist() { m_Playlist.clear(); }
    // Stops; with bClose the file is closed as well.
    void Stop(int bClose) {
        m_nState = kStopped;
        if (bClose)
            m_strCurrentFile.clear();
    }

    std::u16string m_strCurrentFile;
    std::vector<std::u16string> m_Playlist;
    int m_nState = kStopped;
    int m_nMuteState = 0;
};

// The preview's picture as the player commands see it: an animation that can be paused.
class ImageEx {
public:
    // 1 pauses, 0 resumes the animation of a picture of several frames.
    void SetPause(int bPause) { m_bPaused = bPause; }
    int IsPaused() const { return m_bPaused; }

private:
    int m_bPaused = 0;
};
