// Sounds: wave files and the system's default sound (PlaySoundW), and tones (Beep).
//
// The sounds go to a sound output, Qt Multimedia's unless a test installs a fake. PlaySoundW may be
// called from any thread; the sound itself is made on the GUI thread. A synchronous sound waits for its
// end only on the GUI thread; from another thread the call returns once the sound has been handed over.
#pragma once

#include "cvplatform/types.h"

#include <filesystem>

typedef void *HMODULE;

constexpr DWORD SND_SYNC = 0x0000;
constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_NODEFAULT = 0x0002;
constexpr DWORD SND_PURGE = 0x0040;
constexpr DWORD SND_ALIAS = 0x00010000;
constexpr DWORD SND_FILENAME = 0x00020000;

extern "C" {
// Plays a wave file (SND_FILENAME) or a system sound alias (SND_ALIAS: "DefaultBeep" and any other name
// play the default sound). A null sound or SND_PURGE stops what plays. A file that is not a readable
// wave file plays the default sound instead, or nothing with SND_NODEFAULT; the answer is then FALSE.
BOOL PlaySoundW(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound);
// A tone of the frequency (37 .. 32767 Hz) for the duration; FALSE without a sound device.
BOOL Beep(DWORD dwFreq, DWORD dwDuration);
}

namespace cvgui {

class ISoundOutput {
public:
    virtual ~ISoundOutput() = default;
    // `file` has been checked to be a wave file.
    virtual bool PlayWave(const std::filesystem::path &file, bool wait) = 0;
    virtual void StopAll() = 0;
    virtual void DefaultSound() = 0;
    virtual bool Tone(DWORD frequency, DWORD durationMs) = 0;
};

// Makes `output` the sound output (null: Qt's again) and answers the one it replaces. For tests.
ISoundOutput *SetSoundOutput(ISoundOutput *output);

// Whether the file starts as a RIFF/WAVE file.
bool IsWaveFile(const std::filesystem::path &file);

} // namespace cvgui
