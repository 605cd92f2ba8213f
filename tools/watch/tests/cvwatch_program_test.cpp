// The cvwatch program as the other programs see it: a client on the platform socket asks for a reload
// and for the close.
#include "watch_fixture.h"

#include "cvplatform/ipc.h"
#include "cvplatform/process.h"

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the real program as a child process, which inherits the variables the fixture and Set() put
// in this process's environment; they have to be set before Spawn.
class CvWatchProgramTest : public WatchFixture {
protected:
    // Makes folders in `folder` until the change log names one: the watch is set up by then.
    bool LogNamesChangeIn(const fs::path &folder) {
        // Each round needs a new name, since creating a folder that already exists changes nothing
        // and would log nothing. 100 rounds of 200 ms give the watch about 20 s.
        for (int i = 0; i < 100; ++i) {
            fs::create_directory(folder / ("probe" + std::to_string(i)));
            std::this_thread::sleep_for(200ms);
            if (cvtest::ReadFile(userData_ / "Corvane.cvcl").find(folder.string() + "/probe") != std::string::npos)
                return true;
        }
        return false;
    }
};

TEST_F(CvWatchProgramTest, ReloadsItsFolderListAndClosesWhenAsked) {
    Set("QT_QPA_PLATFORM", "offscreen");
    WriteSettings(false);
    const fs::path first = dir_ / "first";
    const fs::path second = dir_ / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    cvtest::WriteFile(userData_ / "Corvane.cvml", first.string() + "\n");

    cvplat::Process watch;
    ASSERT_TRUE(watch.Spawn(CVWATCH_PROGRAM, {}));
    // Waits up to 30 s (300 times 100 ms) for the socket; the loop also ends on timeout, so the
    // assertion after it decides.
    for (int i = 0; i < 300 && !fs::exists(cvplat::CopyDataSocketPath("cvwatch")); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(cvplat::CopyDataSocketPath("cvwatch")));
    ASSERT_TRUE(LogNamesChangeIn(first));

    // The new list must be on disk before the reload is sent, or the program could read the old
    // one and never watch the second folder.
    cvtest::WriteFile(userData_ / "Corvane.cvml", first.string() + "\n" + second.string() + "\n");
    cvplat::CopyDataRecord reload;
    reload.code = cvplat::kCopyDataReloadFolders;
    ASSERT_TRUE(cvplat::SendCopyData("cvwatch", reload, 10000));
    EXPECT_EQ(reload.reply, 0u);
    EXPECT_TRUE(LogNamesChangeIn(second));

    cvplat::CopyDataRecord close;
    close.code = cvplat::kCopyDataClose;
    ASSERT_TRUE(cvplat::SendCopyData("cvwatch", close, 10000));
    EXPECT_EQ(close.reply, 1u);
    // The reply to the close comes while the process still runs, so the exit code and the socket's
    // removal are checked only after it has ended.
    ASSERT_TRUE(watch.Wait(30000));
    EXPECT_EQ(watch.ExitCode(), 0u);
    EXPECT_FALSE(fs::exists(cvplat::CopyDataSocketPath("cvwatch")));
}

TEST_F(CvWatchProgramTest, WithoutTheMainProgramRegisteredItEndsAfterItsMessage) {
    Set("QT_QPA_PLATFORM", "offscreen");
    // Takes away the desktop entry that SetUp wrote; the stub program itself stays in "bin".
    fs::remove(dir_ / "data" / "applications" / "cvdesk.desktop");
    cvplat::Process watch;
    ASSERT_TRUE(watch.Spawn(CVWATCH_PROGRAM, {}));
    ASSERT_TRUE(watch.Wait(30000));
    EXPECT_EQ(watch.ExitCode(), 1u);
    EXPECT_FALSE(fs::exists(cvplat::CopyDataSocketPath("cvwatch")));
}

} // namespace
