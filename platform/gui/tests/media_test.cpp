#include "cvplatformgui/media.h"

#include <cvtest/support.h>

#include <QDBusConnection>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sstream>

// Under the leak checker: the libraries below Qt Multimedia keep some allocations for the life of the
// process (GLib's set-up at load time, the PulseAudio context of GStreamer's audio sink). They are not
// ours to free, so this program does not report them.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libpulse.so\nleak:libgstpulseaudio.so\n";
}

namespace {

using cvgui::IMediaPlayer;
using cvgui::MediaMode;
namespace fs = std::filesystem;

// The real player plays a sox tone through the interface: a pause, a seek and a stop by the user, then the
// tone plays to its end by itself, which stops the player and leaves the file open.
TEST(MediaPlayer, PlaysPausesSeeksAndStopsAtTheEnd) {
    cvtest::TempDir dir("cvmedia");
    const fs::path tone = dir / "tone.wav";
    ASSERT_EQ(
        cvtest::Run({"sox", "-n", "-r", "8000", "-c", "1", tone.string(), "synth", "0.6", "sine", "440"}).exitCode, 0);
    QWidget parent;
    auto player = cvgui::CreateMediaPlayer(&parent);
    std::vector<MediaMode> notices;
    player->SetModeNotice([&](MediaMode mode) { notices.push_back(mode); });

    ASSERT_TRUE(player->Open(tone));
    player->PlayFrom(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->Mode() == MediaMode::Playing && player->Length() > 0; }, 5000));
    EXPECT_NEAR(player->Length(), 600, 50);
    player->Pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->Mode() == MediaMode::Paused; }, 5000));
    player->Seek(300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->Position() >= 300; }, 5000));
    player->Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->Mode() == MediaMode::Stopped; }, 5000));

    player->Play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() >= 5; }, 10000)) << notices.size();
    EXPECT_EQ(notices, (std::vector<MediaMode>{MediaMode::Playing, MediaMode::Paused, MediaMode::Stopped,
                                               MediaMode::Playing, MediaMode::Stopped}));
    EXPECT_EQ(player->Mode(), MediaMode::Stopped);
    EXPECT_TRUE(player->IsOpen());
}

// The window that shows the picture may go before the player, taking the picture's widget along (a pane
// destroyed before the object that owns the player): the player then has no widget left to free.
TEST(MediaPlayer, AVideoParentThatGoesFirstTakesThePicturesWidgetAlong) {
    auto parent = std::make_unique<QWidget>();
    std::unique_ptr<cvgui::IMediaPlayer> player = cvgui::CreateMediaPlayer(parent.get());
    ASSERT_NE(player->VideoWidget(), nullptr);
    EXPECT_EQ(player->VideoWidget()->parentWidget(), parent.get());
    parent.reset();
    EXPECT_EQ(player->VideoWidget(), nullptr);
    player.reset();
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
