// The launcher in-process: the window, the wait for the main program and its restart, with the main
// program's mutex held by this test.
#include "update_fixture.h"

#include "cvupdate_app.h"
#include "update_dlg.h"

#include "cvplatform/named_mutex.h"
#include "cvplatform/timers.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/wnd.h"
#include "cvtest/gui.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cerrno>
#include <functional>
#include <vector>

#include <sys/wait.h>

namespace {

class UpdateTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
    }
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        UpdateFixture::TearDown();
    }

    // Waits longer than SpinUntil's five seconds: the update program runs in its own process.
    static bool Within(int seconds, const std::function<bool()> &done) {
        for (int i = 0; i < seconds / 5 + 1; ++i)
            if (cvtest::SpinUntil(done))
                return true;
        return done();
    }

    // Waits until every program this test started has ended (the launcher starts the main program as a
    // child of this process), so what they write is written.
    static bool ChildrenEnded() {
        return Within(20, [] { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; });
    }

    std::vector<std::u16string> boxes_;
};

// A clock for the GUI thread's timers that moves only when the test advances it, from the time it was made.
struct StepClock {
    StepClock() : now(cvplat::TimerClockNow()) {
        cvplat::SetTimerClockForTesting([this] { return now; });
    }
    ~StepClock() { cvplat::SetTimerClockForTesting({}); }
    void Advance(ULONGLONG ms) {
        now += ms;
        cvgui::PumpMessages();
    }
    ULONGLONG now;
};

TEST_F(UpdateTest, WaitsForTheMainProgramToEndThenStartsItOnce) {
    cvplat::NamedMutex running;
    ASSERT_EQ(running.Create(kMainProgramMutex), ERROR_SUCCESS);

    CCvUpdateApp app;
    app.m_nProbeIntervalMs = 200;
    app.m_nStartPauseMs = 50;
    app.ParseCommandLine({"-Run", QuotedSetup("--quiet"), "/LAUNCH"});
    ASSERT_TRUE(app.InitInstance());
    CUpdateDlg *dlg = app.GetUpdateDlg();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetStatusText(), u"Installing updates ...");

    // Its own width, 75 high, centred across the screen with its top 37 above the middle.
    QWidget *window = dlg->GetWidget();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window->height(), 75);
    EXPECT_EQ(window->geometry().x(), screen.width() / 2 - window->width() / 2);
    EXPECT_EQ(window->geometry().y(), screen.height() / 2 - 37);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvane Program Launcher"));

    ASSERT_TRUE(Within(20, [&] { return dlg->GetStatusText() == u"Starting Your Corvane Product..."; }));
    EXPECT_EQ(Arguments(), "1\n--quiet\n");
    std::filesystem::create_directories(CVUPDATE_ARTEFACT_DIR);
    ASSERT_TRUE(window->grab().save(QStringLiteral(CVUPDATE_ARTEFACT_DIR "/cvupdate_starting.png")));

    // While the old instance holds its mutex nothing starts: five probes go by.
    StepClock clock;
    for (int i = 0; i < 5; ++i)
        clock.Advance(200);
    ASSERT_TRUE(ChildrenEnded());
    EXPECT_FALSE(std::filesystem::exists(Started()));
    EXPECT_FALSE(app.HasEnded());

    // The next probe finds the mutex free and starts the program once; the end follows its pause.
    running.Close();
    clock.Advance(200);
    clock.Advance(50);
    EXPECT_TRUE(app.HasEnded());
    ASSERT_TRUE(ChildrenEnded());
    EXPECT_EQ(cvtest::ReadFile(Started()), "alone\n");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(UpdateTest, AMainProgramThatStaysOpenIsLeftToTheUser) {
    cvplat::NamedMutex running;
    ASSERT_EQ(running.Create(kMainProgramMutex), ERROR_SUCCESS);

    CCvUpdateApp app;
    app.m_nProbes = 3;
    app.m_nProbeIntervalMs = 50;
    app.ParseCommandLine({"/run", QuotedSetup("--quiet"), "-launch"});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(Within(20, [&] { return app.HasEnded(); }));
    EXPECT_EQ(app.GetUpdateDlg()->GetStatusText(), u"Please manually restart your Corvane product.");
    EXPECT_FALSE(std::filesystem::exists(Started()));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(UpdateTest, WithoutLaunchTheProgramEndsWithTheCommand) {
    CCvUpdateApp app;
    app.ParseCommandLine({"-Run", QuotedSetup("a 'b c'")});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(Within(20, [&] { return app.HasEnded(); }));
    EXPECT_EQ(Arguments(), "2\na\nb c\n");
    ASSERT_TRUE(ChildrenEnded());
    EXPECT_FALSE(std::filesystem::exists(Started()));
}

} // namespace
