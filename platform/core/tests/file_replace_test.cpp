#include "cvplatform/file_replace.h"

#include <fstream>
#include <gtest/gtest.h>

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
