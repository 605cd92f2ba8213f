// Sounds: wave files, the system's default sound and tones.
#include "cvplatformgui/sound.h"

#include "cvplatform/utf.h"

#include <QApplication>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>

namespace cvgui {

namespace {

// A synchronous sound on the GUI thread is waited for at most this long.
constexpr int kMaxSyncWaitMs = 60000;
// Shared by the sink's format and the sine generator below. If the two used different rates, the
// pitch and the length of a tone would both be off.
constexpr int kToneRate = 22050;

// False as well when no application object exists, so callers must not read false as "on a worker
// thread".
bool OnGuiThread() {
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Runs `fn` on the GUI thread: at once when already there, else queued.
template <class Fn> void OnGui(Fn fn) {
    // With no application object neither branch runs and `fn` is dropped unrun.
    if (OnGuiThread())
        fn();
    else if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// The player used while no other output is installed. The public calls may come from another
// thread, so the work on the effect and the sink is handed to OnGui. The queued lambdas hold a
// bare `this`, which stays valid because Output() never deletes the object.
class QtSoundOutput final : public ISoundOutput {
public:
    QtSoundOutput() {
        // Made by whichever thread plays first, which may be a worker: the tone's buffer belongs to the GUI
        // thread, where the sink reads it.
        if (QCoreApplication *app = QCoreApplication::instance())
            m_toneBuffer.moveToThread(app->thread());
    }

    bool PlayWave(const std::filesystem::path &file, bool wait) override {
        const QUrl url = QUrl::fromLocalFile(QFile::decodeName(file.c_str()));
        // Waiting is possible just on the GUI thread. From a worker the sound is merely queued, so
        // the call returns at once even when `wait` is set.
        const bool waitHere = wait && OnGuiThread();
        OnGui([this, url, waitHere] {
            // Replacing the effect destroys the previous one, so one wave plays at a time.
            m_effect.reset(new QSoundEffect);
            m_effect->setSource(url);
            m_effect->play();
            if (waitHere) {
                // A nested event loop keeps the window responding while the caller is held here.
                // The loop is the context object of both connections and of the timer, so they end
                // with it when the block is left.
                QEventLoop loop;
                QSoundEffect *effect = m_effect.get();
                QObject::connect(effect, &QSoundEffect::playingChanged, &loop, [&loop, effect] {
                    if (!effect->isPlaying())
                        loop.quit();
                });
                // A file that fails to load may never start playing, and then playingChanged would
                // not end the wait.
                QObject::connect(effect, &QSoundEffect::statusChanged, &loop, [&loop, effect] {
                    if (effect->status() == QSoundEffect::Error)
                        loop.quit();
                });
                QTimer::singleShot(kMaxSyncWaitMs, &loop, &QEventLoop::quit);
                loop.exec();
            }
        });
        return true;
    }

    void StopAll() override {
        OnGui([this] {
            if (m_effect)
                m_effect->stop();
            if (m_tone)
                m_tone->stop();
        });
    }

    void DefaultSound() override {
        OnGui([] { QApplication::beep(); });
    }

    bool Tone(DWORD frequency, DWORD durationMs) override {
        // Checked before anything is queued, so that the caller gets its answer directly. True
        // means the tone was started or queued; the call does not wait for its end.
        if (QMediaDevices::defaultAudioOutput().isNull())
            return false;
        OnGui([this, frequency, durationMs] {
            QAudioFormat format;
            format.setSampleRate(kToneRate);
            format.setChannelCount(1);
            format.setSampleFormat(QAudioFormat::Int16);
            // The cast comes first so that the product is formed in qsizetype. 500 ms gives 22050
            // * 500 / 1000 = 11025 samples, which take 22050 bytes at two bytes each.
            const auto samples = static_cast<qsizetype>(kToneRate) * durationMs / 1000;
            m_toneData.resize(samples * 2);
            auto *pcm = reinterpret_cast<qint16 *>(m_toneData.data());
            for (qsizetype i = 0; i < samples; ++i)
                pcm[i] = static_cast<qint16>(8000 * std::sin(2 * std::numbers::pi * frequency * i / kToneRate));
            // QBuffer ignores setBuffer while it is open, so it must be closed first.
            m_toneBuffer.close();
            m_toneBuffer.setBuffer(&m_toneData);
            m_toneBuffer.open(QIODevice::ReadOnly);
            m_tone.reset(new QAudioSink(QMediaDevices::defaultAudioOutput(), format));
            m_tone->start(&m_toneBuffer);
        });
        return true;
    }

private:
    std::unique_ptr<QSoundEffect> m_effect;
    std::unique_ptr<QAudioSink> m_tone;
    // The buffer points at this array and does not copy it, so the samples have to live as long as
    // the sink may read them.
    QByteArray m_toneData;
    QBuffer m_toneBuffer;
};

// Not owned. Null selects the Qt output.
std::atomic<ISoundOutput *> g_installed{nullptr};

ISoundOutput &Output() {
    if (ISoundOutput *installed = g_installed.load())
        return *installed;
    // Never destroyed: its Qt objects must not outlive the application object at exit.
    static auto *qt = new QtSoundOutput;
    return *qt;
}

bool IsDefaultAlias(std::u16string_view alias) {
    return alias == u"DefaultBeep" || alias == u"SystemDefault" || alias == u".Default";
}

} // namespace

// Returns the output installed before, or null, so a caller can put it back later. Passing null
// returns to the Qt output.
ISoundOutput *SetSoundOutput(ISoundOutput *output) {
    return g_installed.exchange(output);
}

// Bytes 0-3 must read RIFF and bytes 8-11 WAVE; the four size bytes between them are ignored. A
// missing file or one shorter than 12 bytes fails the read and gives false.
bool IsWaveFile(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    char header[12] = {};
    if (!in.read(header, sizeof header))
        return false;
    return std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0;
}

} // namespace cvgui

BOOL PlaySoundW(LPCWSTR pszSound, HMODULE, DWORD fdwSound) {
    cvgui::ISoundOutput &output = cvgui::Output();
    if (!pszSound || (fdwSound & SND_PURGE)) {
        output.StopAll();
        return TRUE;
    }
    const std::u16string_view sound(pszSound);
    const bool wait = !(fdwSound & SND_ASYNC);
    if (fdwSound & SND_ALIAS) {
        // A default alias plays even with SND_NODEFAULT and gives TRUE. Another alias falls back
        // to the default sound but still reports FALSE; with SND_NODEFAULT it stays silent.
        if (cvgui::IsDefaultAlias(sound) || !(fdwSound & SND_NODEFAULT)) {
            output.DefaultSound();
            return cvgui::IsDefaultAlias(sound) ? TRUE : FALSE;
        }
        return FALSE;
    }
    const std::filesystem::path file(cvplat::Utf16ToUtf8(sound));
    if (!sound.empty() && cvgui::IsWaveFile(file)) {
        // Stops a running tone too, which PlayWave alone would leave sounding over the wave.
        output.StopAll();
        return output.PlayWave(file, wait) ? TRUE : FALSE;
    }
    if (!(fdwSound & SND_NODEFAULT))
        output.DefaultSound();
    return FALSE;
}

// Frequencies outside 37 to 32767 are refused before an output is touched.
BOOL Beep(DWORD dwFreq, DWORD dwDuration) {
    if (dwFreq < 37 || dwFreq > 32767)
        return FALSE;
    return cvgui::Output().Tone(dwFreq, dwDuration) ? TRUE : FALSE;
}
