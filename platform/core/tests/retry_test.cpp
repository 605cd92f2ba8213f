/*
 * Checks how file operations wait for a file that is in use and when they give up. A policy holds
 * a number of attempts, a pause and the errors worth waiting for, and RunWithRetry applies it to
 * an operation that reports failure through the last error. The first tests cover the policies
 * alone with a scripted operation, the later ones run real moves and opens on temporary files.
 * FileGate supplies the contention, either by holding a file open or by simulating a number of
 * failures. A fake clock replaces real waiting, so the number of pauses shows how many attempts
 * were made.
 */
#include "cvplatform/files.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/retry.h"
#include "cvplatform/utf.h"

#include <cvtest/support.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using namespace cvplat;
using std::chrono::milliseconds;

// Records the pauses instead of sleeping; a hook may act on each pause (another program letting go).
class FakeClock : public RetryClock {
public:
    // The pause is stored before the hook runs, so the hook gets a count starting at 1: it sees 2
    // during the second pause.
    void Pause(milliseconds duration) override {
        pauses.push_back(duration);
        if (onPause)
            onPause(pauses.size());
    }
    std::vector<milliseconds> pauses;
    std::function<void(std::size_t)> onPause;
};

// One scripted run and its expected outcome. The pause length has no effect on rows with a single
// attempt, since those never wait.
struct RetryCase {
    const char *what;
    RetryPolicy policy;
    DWORD error;        // every failing attempt's error
    int failures;       // attempts that fail before one succeeds (large: never succeeds)
    bool ok;            // expected result
    int attempts;       // expected attempts
    milliseconds pause; // expected length of each pause
};

TEST(RetryTest, PoliciesRetryOnlyWhatWaitingCanFix) {
    const RetryCase cases[] = {
        {"move in use, free on try 4", MoveRetryPolicy(), ERROR_SHARING_VIOLATION, 3, true, 4, milliseconds(500)},
        {"move locked, free on try 20", MoveRetryPolicy(), ERROR_LOCK_VIOLATION, 19, true, 20, milliseconds(500)},
        {"move in use for good", MoveRetryPolicy(), ERROR_SHARING_VIOLATION, 1000, false, 20, milliseconds(500)},
        {"move of a missing file", MoveRetryPolicy(), ERROR_FILE_NOT_FOUND, 1000, false, 1, milliseconds(500)},
        {"open locked for good", OpenRetryPolicy("rb"), ERROR_LOCK_VIOLATION, 1000, false, 40, milliseconds(500)},
        {"open rb+ in use is retried", OpenRetryPolicy("rb+"), ERROR_SHARING_VIOLATION, 5, true, 6, milliseconds(500)},
        {"open disk full", OpenRetryPolicy("wb"), ERROR_DISK_FULL, 1000, false, 1, milliseconds(500)},
        {"media open, UTF-16 form", MediaOpenRetryPolicy("rb", true), ERROR_SHARING_VIOLATION, 1000, false, 8,
         milliseconds(500)},
        {"media open, UTF-8 form", MediaOpenRetryPolicy("rb", false), ERROR_LOCK_VIOLATION, 1000, false, 20,
         milliseconds(500)},
        {"replace locked, free on try 30", ReplaceRetryPolicy(), ERROR_LOCK_VIOLATION, 29, true, 30,
         milliseconds(1000)},
        {"replace in use for good", ReplaceRetryPolicy(), ERROR_SHARING_VIOLATION, 1000, false, 30, milliseconds(1000)},
        {"first try succeeds", ReplaceRetryPolicy(), ERROR_SHARING_VIOLATION, 0, true, 1, milliseconds(1000)},
    };
    // Access denied is the file's modes, which no wait changes: every policy gives up at once.
    const std::pair<const char *, RetryPolicy> denied[] = {
        {"move", MoveRetryPolicy()},
        {"open rb", OpenRetryPolicy("rb")},
        {"open rb+", OpenRetryPolicy("rb+")},
        {"media open, UTF-16 form", MediaOpenRetryPolicy("rb", true)},
        {"media open, UTF-8 form", MediaOpenRetryPolicy("rb", false)},
        {"replace", ReplaceRetryPolicy()},
    };
    // The denied rows are turned into ordinary cases that fail for good, so one loop checks both
    // tables.
    std::vector<RetryCase> all(std::begin(cases), std::end(cases));
    for (const auto &[what, policy] : denied)
        all.push_back({what, policy, ERROR_ACCESS_DENIED, 1000, false, 1, policy.pause});
    for (const auto &c : all) {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        int attempts = 0;
        const bool ok = RunWithRetry(
            c.policy,
            [&] {
                // The counter is compared before it goes up: with 3 failures, calls 1 to 3 fail
                // and call 4 succeeds.
                if (attempts++ < c.failures) {
                    SetLastError(c.error);
                    return false;
                }
                SetLastError(ERROR_SUCCESS);
                return true;
            },
            &clock);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(attempts, c.attempts);
        // Pauses lie only between attempts, with none after the last: 20 failed tries make 19
        // pauses. A single try makes none.
        ASSERT_EQ(clock.pauses.size(), static_cast<std::size_t>(c.attempts - 1));
        for (auto p : clock.pauses)
            EXPECT_EQ(p, c.pause);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), c.error) << "the last attempt's error stays";
        }
    }
}

TEST(RetryTest, InstalledClockIsUsedWhenNoneIsGiven) {
    FakeClock clock;
    // Installs the clock for the whole process. It is a local object, so it must be uninstalled
    // before the test ends, or later retries would use a dangling pointer. Passing null brings the
    // system clock back.
    SetRetryClock(&clock);
    const bool ok = RunWithRetry(MoveRetryPolicy(), [] {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    });
    SetRetryClock(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(clock.pauses.size(), 19u);
    EXPECT_EQ(&CurrentRetryClock(), &SystemRetryClock());
}

class RetryFileTest : public ::testing::Test {
protected:
    cvtest::TempDir dir{"cvretry"};
    FakeClock clock;
    // Returns a temporary string. The pointer from c_str() lives until the end of the full
    // expression, which is long enough when it is used directly as a call argument.
    std::u16string W(const std::filesystem::path &p) { return Utf8ToUtf16(p.string()); }
};

TEST_F(RetryFileTest, MoveWaitsForASimulatedSharingViolation) {
    const auto from = dir / "a b.jpg", to = dir / "c.jpg";
    ASSERT_TRUE(cvtest::WriteFile(from, "picture"));
    // Three attempts fail and the fourth goes through, hence three pauses.
    FileGate::SimulateInUse(from, 3, ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(
        MoveFileWithRetryPolicy(W(from).c_str(), W(to).c_str(), MOVEFILE_REPLACE_EXISTING, MoveRetryPolicy(), &clock));
    EXPECT_EQ(clock.pauses.size(), 3u);
    EXPECT_EQ(cvtest::ReadFile(to), "picture");
    EXPECT_FALSE(std::filesystem::exists(from));
}

TEST_F(RetryFileTest, MoveWaitsUntilTheHolderLetsGo) {
    const auto from = dir / "a.jpg", to = dir / "b.jpg";
    ASSERT_TRUE(cvtest::WriteFile(from, "new"));
    ASSERT_TRUE(cvtest::WriteFile(to, "old"));
    // Held through a pointer so that the hook can release the file in the middle of the retry
    // loop.
    auto holder = std::make_unique<FileGate>();
    ASSERT_TRUE(holder->Open(to, O_RDONLY)); // the target is open in another of our programs
    // Attempts 1 and 2 find the target held. The hook frees it during the second pause, so attempt
    // 3 replaces the file.
    clock.onPause = [&](std::size_t n) {
        if (n == 2)
            holder.reset();
    };
    EXPECT_TRUE(
        MoveFileWithRetryPolicy(W(from).c_str(), W(to).c_str(), MOVEFILE_REPLACE_EXISTING, MoveRetryPolicy(), &clock));
    EXPECT_EQ(clock.pauses.size(), 2u);
    EXPECT_EQ(cvtest::ReadFile(to), "new");
}

TEST_F(RetryFileTest, MoveGivesUpWithTheLastErrorAndLeavesBothFiles) {
    const auto from = dir / "a.jpg", to = dir / "b.jpg";
    ASSERT_TRUE(cvtest::WriteFile(from, "new"));
    ASSERT_TRUE(cvtest::WriteFile(to, "old"));
    // This time the source is held, and for the whole test, so the move uses up all 20 attempts.
    FileGate holder;
    ASSERT_TRUE(holder.Open(from, O_RDONLY));
    EXPECT_FALSE(
        MoveFileWithRetryPolicy(W(from).c_str(), W(to).c_str(), MOVEFILE_REPLACE_EXISTING, MoveRetryPolicy(), &clock));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(clock.pauses.size(), 19u);
    EXPECT_EQ(cvtest::ReadFile(from), "new");
    EXPECT_EQ(cvtest::ReadFile(to), "old");

    const auto missing = dir / "missing.jpg";
    // The clock keeps counting across calls, so the 19 pauses from above are cleared first. A
    // missing file is not an error that waiting can cure, so the list has to stay empty.
    clock.pauses.clear();
    EXPECT_FALSE(MoveFileWithRetryPolicy(W(missing).c_str(), W(to).c_str(), 0, MoveRetryPolicy(), &clock));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(clock.pauses.empty());
}

TEST_F(RetryFileTest, OpenRetriesAndTheStreamKeepsTheFileToItself) {
    const auto path = dir / "data.bin";
    ASSERT_TRUE(cvtest::WriteFile(path, "12345"));
    FileGate::SimulateInUse(path, 2, ERROR_LOCK_VIOLATION);
    std::FILE *f = OpenFileWithRetryPolicy(path, "rb", OpenRetryPolicy("rb"), &clock);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(clock.pauses.size(), 2u);
    // Zero-filled and larger than the five bytes in the file, so the text is terminated for the
    // string comparison.
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 5u);
    EXPECT_STREQ(buf, "12345");
    // The open stream keeps its claim on the file, even against a second open in the same process.
    // Closing the stream gives the claim up, and the same gate object can then open the file.
    FileGate other;
    EXPECT_FALSE(other.Open(path, O_RDONLY));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    std::fclose(f);
    EXPECT_TRUE(other.Open(path, O_RDONLY));
}

TEST_F(RetryFileTest, AccessDeniedFailsAtOnceInEveryMode) {
    const auto path = dir / "data.bin";
    ASSERT_TRUE(cvtest::WriteFile(path, "x"));
    // Far more failures than the test uses, so each open meets the error. The pauses need no
    // clearing between the two modes, because neither may wait at all.
    FileGate::SimulateInUse(path, 100, ERROR_ACCESS_DENIED);
    for (const char *mode : {"rb+", "rb"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(OpenFileWithRetryPolicy(path, mode, OpenRetryPolicy(mode), &clock), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_TRUE(clock.pauses.empty());
    }
    // The simulated failures belong to the path and not to an object in this test, so the count is
    // set back to 0 at the end.
    FileGate::SimulateInUse(path, 0, 0);
}

TEST_F(RetryFileTest, WriteModeNeverTruncatesAFileInUse) {
    const auto path = dir / "keep.txt";
    ASSERT_TRUE(cvtest::WriteFile(path, "precious"));
    {
        FileGate holder;
        ASSERT_TRUE(holder.Open(path, O_RDONLY));
        // Three attempts, 500 ms apart, retrying only a sharing violation.
        RetryPolicy quick{3, milliseconds(500), {ERROR_SHARING_VIOLATION}};
        // Mode "wb" normally empties a file as it is opened. The claim has to be settled before
        // that happens, or a refused open would already have destroyed the content.
        EXPECT_EQ(OpenFileWithRetryPolicy(path, "wb", quick, &clock), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(cvtest::ReadFile(path), "precious");
    }
    // The holder went away with the block above, so the same open now succeeds and replaces the
    // text.
    std::FILE *f = OpenFileWithRetryPolicy(path, "wb", OpenRetryPolicy("wb"), &clock);
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(cvtest::ReadFile(path), "new");
    // An unknown mode is reported as a bad parameter, even though the file itself is free.
    EXPECT_EQ(OpenFileWithRetryPolicy(path, "q", OpenRetryPolicy("q"), &clock), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
