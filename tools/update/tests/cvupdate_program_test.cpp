// The cvupdate program as the update package starts it: the command runs without a shell, the main
// program restarts once the old one has let go of its mutex, and the switches that end it at once.
#include "update_fixture.h"

#include "cvplatform/process.h"
#include "cvplatform/utf.h"

#include <chrono>
#include <thread>

#include <cerrno>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

class CvUpdateProgramTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        Set("QT_QPA_PLATFORM", "offscreen");
        // The main program that cvupdate starts outlives it; as their subreaper this process can wait for it.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    // Runs cvupdate to its end; its output with the headless message boxes' texts.
    cvtest::RunResult Update(std::vector<std::string> args) {
        args.insert(args.begin(), CVUPDATE_PROGRAM);
        return cvtest::Run(args, cvtest::Stderr::Join);
    }
    // The debug log, UTF-16LE, as UTF-8.
    std::string Log() const {
        const std::string bytes = cvtest::ReadFile(DebugLog("cvupdate.log"));
        return cvplat::Utf16ToUtf8(
            std::u16string(reinterpret_cast<const char16_t *>(bytes.data()), bytes.size() / sizeof(char16_t)));
    }
    // Waits until every program started from this test has ended, the detached main program included, so
    // what they write is written.
    static bool DescendantsEnded() {
        for (int i = 0; i < 400; ++i) {
            const pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
            if (ended < 0 && errno == ECHILD)
                return true;
            if (ended == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

TEST_F(CvUpdateProgramTest, RunsTheCommandAndRestartsTheMainProgramWhenTheOldOneHasEnded) {
    // The old main program goes on for three seconds after the update.
    // Made as the programs make it, closed to others: a folder open to them is refused as a runtime folder.
    fs::create_directories(LockFile().parent_path());
    fs::permissions(LockFile().parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    cvplat::Process old;
    ASSERT_TRUE(old.Spawn("/usr/bin/flock", {"-x", LockFile().string(), "/bin/sleep", "3"}));
    for (int i = 0; i < 100 && cvtest::Run({"flock", "-n", LockFile().string(), "true"}).exitCode == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const cvtest::RunResult run = Update({"-Run", QuotedSetup("--quiet"), "-Launch"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.find("Failed"), std::string::npos) << run.out;
    EXPECT_EQ(Arguments(), "1\n--quiet\n");
    EXPECT_TRUE(old.Wait(0));
    ASSERT_TRUE(DescendantsEnded());
    EXPECT_EQ(cvtest::ReadFile(Started()), "alone\n");
}

TEST_F(CvUpdateProgramTest, TheCommandNeverPassesAShell) {
    const fs::path planted = dir_ / "planted";
    const cvtest::RunResult run =
        Update({"/run", QuotedSetup("--quiet; touch " + planted.string() + " $(touch " + planted.string() + ")")});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Arguments(), "5\n--quiet;\ntouch\n" + planted.string() + "\n$(touch\n" + planted.string() + ")\n");
    ASSERT_TRUE(DescendantsEnded());
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_FALSE(fs::exists(Started()));
}

TEST_F(CvUpdateProgramTest, AProgramWithoutAFolderIsFoundOnPath) {
    fs::create_directories(dir_ / "bin");
    fs::copy_file(setup_, dir_ / "bin" / "cvsetup");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    Set("PATH", "relative:" + (dir_ / "bin").string() + ":" + path);
    const cvtest::RunResult run = Update({"-Run", "cvsetup --quiet"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Arguments(), "1\n--quiet\n");
}

TEST_F(CvUpdateProgramTest, SwitchesThatRunNothing) {
    struct Case {
        std::vector<std::string> args;
        bool failed;     // "Failed to launch the Corvane product" shown
        bool registered; // the shell extension registered
    };
    const Case cases[] = {
        {{"-Launch"}, false, false},
        {{"-Run"}, true, false},
        {{"-Launch", "-Run"}, true, false},
        {{"-Run", "'" + (dir_ / "missing prog").string() + "' --quiet", "-Launch"}, true, false},
        {{"-Run", "relative/setup --quiet"}, true, false},
        {{"-REGISTER"}, false, true},
        {{"-Run", QuotedSetup("--quiet"), "-Register"}, false, false},
    };
    for (const Case &c : cases) {
        fs::remove(DebugLog("cvupdate.log"));
        const cvtest::RunResult run = Update(c.args);
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(run.exitCode, 0) << what << run.out;
        EXPECT_EQ(run.out.find("Failed to launch the Corvane product") != std::string::npos, c.failed)
            << what << run.out;
        EXPECT_EQ(Log().find("Did register the shell extension " + (install_ / kShellExtensionName).string()) !=
                      std::string::npos,
                  c.registered)
            << what << Log();
    }
    ASSERT_TRUE(DescendantsEnded());
    EXPECT_FALSE(fs::exists(Started()));
}

} // namespace
