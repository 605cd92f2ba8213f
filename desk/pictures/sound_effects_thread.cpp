// The sound-effects thread: it plays the path of each request after stopping what still sounds, and ends
// on its stop request.
#include "pictures/sound_effects_thread.h"

#include "cvplatformgui/sound.h"

#include <memory>

CSoundEffectsThread::~CSoundEffectsThread() {
    Stop();
}

BOOL CSoundEffectsThread::Play(std::u16string path) {
    ++m_nPending;
    if (cvplat::PostThreadPayload(ThreadId(), kPlayMessage, std::make_unique<std::u16string>(std::move(path))))
        return TRUE;
    --m_nPending;
    return FALSE;
}

void CSoundEffectsThread::OnThreadMessage(const MSG &msg) {
    switch (msg.message) {
    case kPlayMessage: {
        const std::unique_ptr<std::u16string> path = cvplat::TakePayload<std::u16string>(msg.wParam);
        if (path) {
            // Stopped first, also when the new file cannot be played: the effect before it is over either way.
            PlaySoundW(nullptr, nullptr, SND_PURGE);
            PlaySoundW(path->c_str(), nullptr, SND_FILENAME | SND_NODEFAULT | SND_ASYNC);
            --m_nPending;
        }
        return;
    }
    case kStopMessage:
        PlaySoundW(nullptr, nullptr, SND_PURGE);
        PostQuitMessage(0);
        return;
    default:
        cvplat::WorkerThread::OnThreadMessage(msg);
    }
}
