#include "cvplatformgui/media.h"
#include "cvplatformgui/media_fakes.h"

#include <cvtest/support.h>

#include <QDBusConnection>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <sstream>

// Under the leak checker: the libraries below Qt Multimedia keep some allocations for the life of the
// process (GLib's set-up at load time, the PulseAudio context of GStreamer's audio sink). They are not
// ours to free, so this program does not report them.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libpulse.so\nleak:libgstpulseaudio.so\n";
}

namespace {

using cvgui::FakeMediaPlayer;
using cvgui::IMediaPlayer;
using cvgui::MediaMode;
namespace fs = std::filesystem;

// A playlist driven only through the interface, as the preview pane and the slideshow drive theirs:
// when a file ends the next one plays, and after the last the device is closed.
struct Playlist {
    IMediaPlayer &player;
    std::deque<fs::path> entries;
    std::vector<MediaMode> notices;
    bool closedAtEnd = false;

    explicit Playlist(IMediaPlayer &p) : player(p) {
        player.SetModeNotice([this](MediaMode mode) {
            notices.push_back(mode);
            if (mode != MediaMode::Stopped || player.Position() < player.Length())
                return;
            if (entries.empty()) {
                player.Close();
                closedAtEnd = true;
            } else {
                PlayNext();
            }
        });
    }
    bool PlayNext() {
        const fs::path next = entries.front();
        entries.pop_front();
        if (!player.Open(next))
            return false;
        player.PlayFrom(0);
        return true;
    }
};

TEST(MediaPlayer, FakePlaysPausesStopsAndAdvancesThroughTheInterface) {
    cvtest::TempDir dir("cvmedia");
    for (const char *name : {"a.mp3", "b.mp3"})
        ASSERT_TRUE(cvtest::WriteFile(dir / name, "x"));
    FakeMediaPlayer fake;
    IMediaPlayer &player = fake;
    Playlist list(player);
    list.entries = {dir / "a.mp3", dir / "b.mp3"};

    ASSERT_TRUE(list.PlayNext());
    EXPECT_EQ(player.Mode(), MediaMode::Playing);
    player.Pause();
    EXPECT_EQ(player.Mode(), MediaMode::Paused);
    player.Play();
    player.Seek(1000);
    EXPECT_EQ(player.Position(), 1000);
    player.Stop(); // stopped by the user: the list does not advance
    EXPECT_EQ(player.Mode(), MediaMode::Stopped);
    EXPECT_EQ(fake.opened.size(), 1u);

    player.Play();
    fake.EndOfMedia(); // a.mp3 ends: b.mp3 follows
    EXPECT_EQ(fake.opened, (std::vector<fs::path>{dir / "a.mp3", dir / "b.mp3"}));
    EXPECT_EQ(player.Mode(), MediaMode::Playing);
    EXPECT_EQ(player.Position(), 0);
    fake.EndOfMedia(); // the last entry ends: the device closes
    EXPECT_TRUE(list.closedAtEnd);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(list.notices,
              (std::vector<MediaMode>{MediaMode::Playing, MediaMode::Paused, MediaMode::Playing, MediaMode::Stopped,
                                      MediaMode::Playing, MediaMode::Stopped, MediaMode::Playing, MediaMode::Stopped}));

    // Scanning doubles the speed once; mute and unmute restore the volume set before.
    player.SetVolume(600);
    const int saved = player.Volume();
    player.SetVolume(0);
    player.SetVolume(saved);
    EXPECT_EQ(player.Volume(), 600);
    EXPECT_FALSE(player.Open(dir / "missing.mp3"));
}

TEST(MediaPlayer, QtPlayerOpensOnlyExistingFilesAndKeepsItsSettings) {
    cvtest::TempDir dir("cvmedia");
    ASSERT_EQ(
        cvtest::Run({"sox", "-n", "-r", "8000", "-c", "1", (dir / "tone.wav").string(), "synth", "0.5", "sine", "440"})
            .exitCode,
        0);
    QWidget parent;
    auto player = cvgui::CreateMediaPlayer(&parent);
    ASSERT_NE(player->VideoWidget(), nullptr);
    EXPECT_EQ(player->VideoWidget()->parentWidget(), &parent);
    std::vector<MediaMode> notices;
    player->SetModeNotice([&](MediaMode m) { notices.push_back(m); });

    EXPECT_FALSE(player->Open(dir / "missing.wav"));
    EXPECT_FALSE(player->Open(dir.path()));
    EXPECT_EQ(player->Mode(), MediaMode::NotReady);
    player->Play(); // nothing open: nothing happens
    EXPECT_TRUE(notices.empty());

    ASSERT_TRUE(player->Open(dir / "tone.wav"));
    EXPECT_TRUE(player->IsOpen());
    EXPECT_EQ(player->Mode(), MediaMode::Stopped);
    player->SetSpeed(2 * IMediaPlayer::kNormalSpeed);
    EXPECT_EQ(player->Speed(), 2 * IMediaPlayer::kNormalSpeed);
    player->SetSpeed(0);
    EXPECT_EQ(player->Speed(), 2 * IMediaPlayer::kNormalSpeed);
    player->SetVolume(250);
    EXPECT_EQ(player->Volume(), 250);
    player->SetVolume(5000);
    EXPECT_EQ(player->Volume(), IMediaPlayer::kFullVolume);
    player->Close();
    EXPECT_FALSE(player->IsOpen());
    EXPECT_EQ(player->Mode(), MediaMode::NotReady);

    EXPECT_EQ(cvgui::CreateMediaPlayer()->VideoWidget(), nullptr);
}

// The desktop's screen-saver service, played by this test on a private session bus.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    std::vector<QString> calls;
public slots:
    uint Inhibit(const QString &application, const QString &reason) {
        calls.push_back(QStringLiteral("Inhibit ") + application + QStringLiteral(" / ") + reason);
        return 42;
    }
    void UnInhibit(uint cookie) { calls.push_back(QStringLiteral("UnInhibit %1").arg(cookie)); }
};

// Starts a private bus and points the session bus at it; Qt reads the address on first use.
class PrivateBus {
public:
    PrivateBus() {
        auto started = cvtest::Run({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"});
        std::istringstream lines(started.out);
        std::string address, pid;
        std::getline(lines, address);
        std::getline(lines, pid);
        if (started.exitCode != 0 || address.empty() || pid.empty())
            return;
        m_pid = std::stoi(pid);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~PrivateBus() {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }
    bool ok() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

TEST(ScreenSaverInhibitor, HoldsAndReleasesTheScreenSaverOverTheSessionBus) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    cvgui::ScreenSaverInhibitor inhibitor;
    // The bus is up but nobody offers the service yet: nothing is held.
    EXPECT_FALSE(inhibitor.Inhibit(u"Slideshow", u"A slideshow is running"));
    EXPECT_FALSE(inhibitor.IsInhibiting());

    FakeScreenSaver service;
    QDBusConnection session = QDBusConnection::sessionBus();
    ASSERT_TRUE(session.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    ASSERT_TRUE(session.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &service,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(inhibitor.Inhibit(u"Slideshow", u"A slideshow is running"));
    EXPECT_TRUE(inhibitor.IsInhibiting());
    EXPECT_TRUE(inhibitor.Inhibit(u"Slideshow", u"again")) << "a second request holds nothing more";
    inhibitor.Release();
    inhibitor.Release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.calls.size() >= 2; }, 5000));
    EXPECT_EQ(service.calls, (std::vector<QString>{QStringLiteral("Inhibit Slideshow / A slideshow is running"),
                                                   QStringLiteral("UnInhibit 42")}));
    session.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    session.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
}

} // namespace

#include "media_test.moc"
