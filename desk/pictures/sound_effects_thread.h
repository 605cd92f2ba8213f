// The thread that plays the program's short sound effects, so that whoever asks for one never waits for
// it: each request carries the wave file's path, and each new effect cuts off the one before, so a burst
// leaves only the last one sounding. The document starts it and keeps it for its life.
#pragma once

#include "cvplatform/worker_thread.h"

#include <atomic>
#include <string>

class CSoundEffectsThread : public cvplat::WorkerThread {
public:
    // Plays a wave file: wParam the path, a std::u16string payload that the thread takes and frees, or 0
    // for none.
    static constexpr UINT kPlayMessage = WM_APP + 0x32;
    // Stops the sound and ends the thread.
    static constexpr UINT kStopMessage = WM_APP + 0x33;

    ~CSoundEffectsThread() override;
    // Hands the path over and returns at once; FALSE when the thread does not run.
    BOOL Play(std::u16string path);
    // Every request handed over has been played (or found unplayable).
    bool IsIdle() const { return m_nPending.load() == 0; }

protected:
    void OnThreadMessage(const MSG &msg) override;

private:
    std::atomic<int> m_nPending{0};
};
