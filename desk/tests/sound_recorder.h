// A sound output for tests that notes each call with the thread it came from; safe to read while the
// sound-effects thread plays. And the wait for that thread.
#pragma once

#include "cvplatform/messages.h"
#include "cvplatformgui/sound.h"
#include "document/corvanedoc.h"
#include "pictures/sound_effects_thread.h"

#include "cvtest/gui.h"

#include <mutex>
#include <string>
#include <vector>

namespace desktest {

class SoundRecorder final : public cvgui::ISoundOutput {
public:
    struct Call {
        std::string what; // "wave:<path>", "stop", "default", "tone:<hz>:<ms>"
        DWORD thread;
    };

    SoundRecorder() : m_previous(cvgui::SetSoundOutput(this)) {}
    ~SoundRecorder() override { cvgui::SetSoundOutput(m_previous); }
    SoundRecorder(const SoundRecorder &) = delete;
    SoundRecorder &operator=(const SoundRecorder &) = delete;

    std::vector<Call> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<std::string> What() const {
        std::vector<std::string> out;
        for (const Call &c : Calls())
            out.push_back(c.what);
        return out;
    }
    bool PlayWave(const std::filesystem::path &file, bool wait) override {
        Note((wait ? "wave-wait:" : "wave:") + file.string());
        return true;
    }
    void StopAll() override { Note("stop"); }
    void DefaultSound() override { Note("default"); }
    bool Tone(DWORD frequency, DWORD durationMs) override {
        Note("tone:" + std::to_string(frequency) + ":" + std::to_string(durationMs));
        return true;
    }

private:
    void Note(std::string what) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({std::move(what), GetCurrentThreadId()});
    }
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    cvgui::ISoundOutput *m_previous;
};

// Waits until the document's sound-effects thread has played every effect asked for so far.
inline bool WaitForSoundEffects(const CCorvaneDoc &doc) {
    return cvtest::SpinUntil([&] { return !doc.m_pSoundEffectsThread || doc.m_pSoundEffectsThread->IsIdle(); });
}

} // namespace desktest
