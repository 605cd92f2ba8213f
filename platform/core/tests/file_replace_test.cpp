#include "cvplatform/file_beneath.h"
#include "cvplatform/file_replace.h"

#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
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

// An unnamed temporary file shows nowhere until its commit names it and renames it over the target at once:
// a process killed while writing leaves nothing beside the target.
TEST(FileReplace, UnnamedWriteShowsOnlyAsTheReplacedTarget) {
    TempDir dir("cv_replace");
    const auto target = dir.path() / "photo.jpg";
    std::ofstream(target) << "old";
    for (const bool commit : {false, true}) {
        ReplacingFileWriter w(target);
        std::error_code ec;
        ASSERT_TRUE(w.OpenUnnamed(ec)) << ec.message();
        ASSERT_TRUE(w.Write("new", 3, ec));
        EXPECT_EQ(dir.Entries(), 1u);
        EXPECT_TRUE(w.TemporaryPath().empty());
        if (commit) {
            ASSERT_TRUE(w.Commit(ec)) << ec.message();
        }
    }
    EXPECT_EQ(cvtest::ReadFile(target), "new");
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

// Files on two file systems (the temporary folder's and a tmpfs) saved together: each file system is synced
// once, before the files on it are taken as synced, and every file is then renamed into place.
TEST_F(ObservedReplace, SealAllSyncsEachFileSystemOnceBeforeItsFiles) {
    TempDir shm("cv_replace", "/dev/shm");
    struct stat a {
    }, b{};
    if (shm.path().empty() || ::stat(dir_.path().c_str(), &a) != 0 || ::stat(shm.path().c_str(), &b) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    std::vector<std::unique_ptr<ReplacingFileWriter>> owned;
    std::vector<ReplacingFileWriter *> writers;
    std::vector<fs::path> temps;
    for (int i = 0; i < 6; ++i) {
        const fs::path &folder = i % 2 ? shm.path() : dir_.path();
        owned.push_back(std::make_unique<ReplacingFileWriter>(folder / ("f" + std::to_string(i))));
        std::error_code ec;
        ASSERT_TRUE(owned.back()->Open(ec) && owned.back()->Write("data", 4, ec)) << ec.message();
        writers.push_back(owned.back().get());
        temps.push_back(owned.back()->TemporaryPath());
    }
    std::vector<std::error_code> errors(writers.size());
    SealAll(writers, errors, 4);
    // Where each folder's file system was synced.
    std::map<fs::path, std::vector<std::size_t>> synced;
    for (std::size_t k = 0; k < g_steps.size(); ++k)
        if (g_steps[k].rfind("filesystem ", 0) == 0)
            synced[fs::path(g_steps[k].substr(11)).parent_path()].push_back(k);
    ASSERT_EQ(synced.size(), 2u);
    for (std::size_t i = 0; i < writers.size(); ++i) {
        const std::vector<std::size_t> &once = synced[writers[i]->Target().parent_path()];
        ASSERT_EQ(once.size(), 1u) << i;
        EXPECT_LT(once[0], IndexOf("sync " + temps[i].string())) << i;
        ASSERT_FALSE(errors[i]) << errors[i].message();
        ASSERT_TRUE(writers[i]->RenameOver(errors[i])) << errors[i].message();
        EXPECT_EQ(cvtest::ReadFile(writers[i]->Target()), "data");
    }
}

// Names from a card resolve below its root with no link followed, by openat2 and by the component walk
// alike; nothing outside the root is read, made or renamed.
TEST(RootFolder, NamesResolveBelowTheRootWithoutLinks) {
    TempDir dir("cv_below");
    const fs::path root = dir.path() / "card", outside = dir.path() / "home";
    fs::create_directories(root / "DCIM");
    fs::create_directories(outside);
    std::ofstream(root / "DCIM" / "a.jpg") << "card";
    std::ofstream(outside / "secret") << "secret";
    fs::create_directory_symlink(outside, root / "linked");
    fs::create_symlink(outside / "secret", root / "DCIM" / "b.jpg");
    fs::create_symlink(outside / "planted", root / "DCIM" / "dangling.jpg");

    struct Case {
        const char *name;
        int flags;
        int error; // 0: opens
    } cases[] = {
        {"DCIM/a.jpg", O_RDONLY, 0},
        {"", O_PATH | O_DIRECTORY, 0},
        {"DCIM/./a.jpg", O_RDONLY, 0},
        {"DCIM/b.jpg", O_RDONLY, ELOOP},
        {"DCIM/b.jpg", O_PATH, ELOOP},
        {"linked/secret", O_RDONLY, ELOOP},
        {"linked/new", O_WRONLY | O_CREAT, ELOOP},
        {"DCIM/dangling.jpg", O_WRONLY | O_CREAT | O_EXCL, EEXIST},
        {"../home/secret", O_RDONLY, EXDEV},
        {"DCIM/../DCIM/a.jpg", O_RDONLY, EXDEV},
        {"/etc/hostname", O_RDONLY, EXDEV},
        {"DCIM/missing.jpg", O_RDONLY, ENOENT},
    };
    for (const bool walk : {false, true}) {
        RootFolder::UseComponentWalk(walk);
        RootFolder below;
        ASSERT_TRUE(below.Open(root));
        for (const Case &c : cases) {
            const UniqueFd fd(below.OpenBelow(c.name, c.flags, 0600));
            const int error = fd.IsOpen() ? 0 : errno;
            EXPECT_EQ(error, c.error) << c.name << (walk ? " (walk)" : " (openat2)");
        }
        const UniqueFd made(below.OpenBelow("DCIM/new.jpg", O_WRONLY | O_CREAT | O_EXCL, 0600));
        EXPECT_TRUE(made.IsOpen());
        EXPECT_TRUE(fs::exists(root / "DCIM" / "new.jpg"));

        EXPECT_EQ(below.RenameBelow("DCIM/new.jpg", "DCIM/c.jpg"), 0);
        EXPECT_EQ(below.RenameBelow("DCIM/c.jpg", "DCIM/a.jpg"), EEXIST) << "never replaces";
        EXPECT_EQ(below.RenameBelow("DCIM/c.jpg", "DCIM/dangling.jpg"), EEXIST) << "not even a dangling link";
        EXPECT_EQ(below.RenameBelow("DCIM/c.jpg", "linked/c.jpg"), ELOOP);
        EXPECT_EQ(below.RenameBelow("DCIM/c.jpg", "../c.jpg"), EXDEV);
        EXPECT_EQ(cvtest::ReadFile(root / "DCIM" / "a.jpg"), "card");
        fs::remove(root / "DCIM" / "c.jpg");
    }
    RootFolder::UseComponentWalk(false);
    EXPECT_EQ(cvtest::ReadFile(outside / "secret"), "secret");
    EXPECT_FALSE(fs::exists(outside / "new"));
    EXPECT_FALSE(fs::exists(outside / "planted"));
    EXPECT_FALSE(fs::exists(outside / "c.jpg"));
    EXPECT_FALSE(fs::exists(dir.path() / "c.jpg"));
}
