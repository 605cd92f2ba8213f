#include "cvplatform/file_replace.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

#include "cvtest/support.h"
#include <sstream>
#include <sys/stat.h>

using namespace cvplat;
namespace fs = std::filesystem;

namespace {

using cvtest::TempDir;

} // namespace

TEST(FileReplace, ReplacesAndKeepsMode) {
    TempDir dir("cv_replace");
    const auto target = dir.path() / "cat.cvbd";
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), 0640);
    std::error_code ec;
    ASSERT_TRUE(ReplaceFileContents(target, "new contents", ec)) << ec.message();
    EXPECT_EQ(cvtest::ReadFile(target), "new contents");
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.Entries(), 1u); // no temporary file left
}

TEST(FileReplace, AbandonedWriteLeavesTargetUntouched) {
    TempDir dir("cv_replace");
    const auto target = dir.path() / "keep.txt";
    std::ofstream(target) << "precious";
    {
        ReplacingFileWriter w(target);
        std::error_code ec;
        ASSERT_TRUE(w.Open(ec));
        ASSERT_TRUE(w.Write("partial", 7, ec));
        EXPECT_EQ(dir.Entries(), 2u);
    } // destroyed without Commit
    EXPECT_EQ(cvtest::ReadFile(target), "precious");
    EXPECT_EQ(dir.Entries(), 1u);
}

TEST(FileReplace, MissingFolderFailsCleanly) {
    std::error_code ec;
    EXPECT_FALSE(ReplaceFileContents("/nonexistent-folder-cv/x.txt", "x", ec));
    EXPECT_TRUE(ec);
}

// The temporary name does not grow with the target's: a name of NAME_MAX bytes saves like any other.
TEST(FileReplace, LongestFileNameSaves) {
    TempDir dir("cv_replace");
    const auto target = dir.path() / std::string(255, 'n');
    std::error_code ec;
    ASSERT_TRUE(ReplaceFileContents(target, "first", ec)) << ec.message();
    ASSERT_TRUE(ReplaceFileContents(target, "second", ec)) << ec.message();
    EXPECT_EQ(cvtest::ReadFile(target), "second");
    EXPECT_EQ(dir.Entries(), 1u);
}

namespace {

// The durable steps as the observer saw them, "step path" each.
std::mutex g_stepsLock;
std::vector<std::string> g_steps;

void RecordStep(const char *step, const fs::path &path) {
    std::lock_guard hold(g_stepsLock);
    g_steps.push_back(std::string(step) + " " + path.string());
}

class ObservedReplace : public ::testing::Test {
protected:
    void SetUp() override {
        g_steps.clear();
        SetReplaceObserver(RecordStep);
    }
    void TearDown() override { SetReplaceObserver(nullptr); }

    // Where `step path` was seen; fails the test when it was not.
    static std::size_t IndexOf(const std::string &step) {
        const auto it = std::find(g_steps.begin(), g_steps.end(), step);
        EXPECT_NE(it, g_steps.end()) << step;
        return static_cast<std::size_t>(it - g_steps.begin());
    }

    TempDir dir_{"cv_replace"};
};

} // namespace

// A crash at any moment leaves the old file or the new one whole: the new data is on disk before the
// rename, and the folder is synced after it.
TEST_F(ObservedReplace, CommitSyncsTheDataBeforeTheRename) {
    const auto target = dir_.path() / "one.txt";
    ReplacingFileWriter w(target);
    std::error_code ec;
    ASSERT_TRUE(w.Open(ec) && w.Write("data", 4, ec));
    const fs::path temp = w.TemporaryPath();
    ASSERT_TRUE(w.Commit(ec)) << ec.message();
    EXPECT_EQ(g_steps, (std::vector<std::string>{"sync " + temp.string(), "rename " + target.string(),
                                                 "folder " + dir_.path().string()}));
}

TEST_F(ObservedReplace, SealAllSyncsEveryFileBeforeAnyRename) {
    std::vector<std::unique_ptr<ReplacingFileWriter>> owned;
    std::vector<ReplacingFileWriter *> writers;
    std::vector<fs::path> temps;
    for (int i = 0; i < 9; ++i) {
        owned.push_back(std::make_unique<ReplacingFileWriter>(dir_.path() / ("f" + std::to_string(i))));
        std::error_code ec;
        ASSERT_TRUE(owned.back()->Open(ec));
        const std::string text = "file " + std::to_string(i);
        ASSERT_TRUE(owned.back()->Write(text.data(), text.size(), ec));
        writers.push_back(owned.back().get());
        temps.push_back(owned.back()->TemporaryPath());
    }
    // A writer given up meanwhile is refused and leaves its target alone.
    writers[4]->Abandon();
    std::vector<std::error_code> errors(writers.size());
    SealAll(writers, errors, 4);
    for (std::size_t i = 0; i < writers.size(); ++i) {
        EXPECT_EQ(static_cast<bool>(errors[i]), i == 4) << i;
        EXPECT_EQ(writers[i]->IsSealed(), i != 4) << i;
        if (i != 4) {
            ASSERT_TRUE(writers[i]->RenameOver(errors[i])) << errors[i].message();
        }
    }
    for (std::size_t i = 0; i < writers.size(); ++i) {
        if (i == 4)
            continue;
        EXPECT_LT(IndexOf("sync " + temps[i].string()), IndexOf("rename " + writers[i]->Target().string()));
        EXPECT_EQ(cvtest::ReadFile(writers[i]->Target()), "file " + std::to_string(i));
    }
    EXPECT_FALSE(fs::exists(writers[4]->Target()));
    EXPECT_EQ(dir_.Entries(), writers.size() - 1); // no temporary file left
}
