/*
 * Checks how a file is shown in the desktop's file manager. ShowItemInFileManager first asks the
 * file manager over the session bus through gdbus and, if that fails, opens the containing folder
 * with xdg-open. The commands go through a ToolRunner, so a scripted runner can record the exact
 * arguments and play out failures without starting anything. One test uses the real runner with
 * harmless system programs in place of both tools.
 */
#include "cvplatform/file_manager.h"
#include "cvplatform/lasterror.h"

#include <cvtest/support.h>
#include <gtest/gtest.h>

namespace {

using namespace cvplat;

struct Call {
    std::filesystem::path program;
    std::vector<std::string> args;
};

// Records each call and answers with the next scripted exit code; a missing program does not start.
class FakeRunner : public ToolRunner {
public:
    bool Run(const std::filesystem::path &program, const std::vector<std::string> &args, int,
             DWORD &exitCode) override {
        // The call is recorded even when no exit code is left and the program counts as not
        // started, so tests also see attempts that failed.
        calls.push_back({program, args});
        if (codes.empty())
            return false;
        exitCode = codes.front();
        codes.erase(codes.begin());
        return true;
    }
    std::vector<Call> calls;
    std::vector<DWORD> codes;
};

const FileManagerTools kBoth{"/usr/bin/gdbus", "/usr/bin/xdg-open"};

TEST(FileManagerTest, ShowItemsCallIsOneExactArgumentList) {
    FakeRunner runner;
    runner.codes = {0};
    // The expected URI has the path percent-encoded, with a space as %20 and a single quote as
    // %27. The encoded quote matters because the URI stands inside a single-quoted list, which a
    // bare quote would end early.
    const std::filesystem::path item = "/home/u/My Pictures/it's $(touch x) \"a\".jpg";
    ASSERT_TRUE(ShowItemInFileManager(item, kBoth, runner));
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].program, "/usr/bin/gdbus");
    const std::vector<std::string> expected = {
        "call",
        "--session",
        "--timeout",
        "10",
        "--dest",
        "org.freedesktop.FileManager1",
        "--object-path",
        "/org/freedesktop/FileManager1",
        "--method",
        "org.freedesktop.FileManager1.ShowItems",
        "['file:///home/u/My%20Pictures/it%27s%20%24%28touch%20x%29%20%22a%22.jpg']",
        ""};
    EXPECT_EQ(runner.calls[0].args, expected);
}

TEST(FileManagerTest, FallsBackToOpeningTheFolder) {
    struct Case {
        const char *what;
        FileManagerTools tools;
        // Exit codes in the order the tools are run: {1, 0} means gdbus fails and the opener
        // succeeds. An empty list means that no tool can be started.
        std::vector<DWORD> codes;
        bool ok;
        DWORD error;
        std::vector<std::string> programs;
    };
    const Case cases[] = {
        {"no file manager on the bus", kBoth, {1, 0}, true, ERROR_SUCCESS, {"/usr/bin/gdbus", "/usr/bin/xdg-open"}},
        {"gdbus not installed", {"", "/usr/bin/xdg-open"}, {0}, true, ERROR_SUCCESS, {"/usr/bin/xdg-open"}},
        {"both fail", kBoth, {1, 4}, false, kErrorToolFailed, {"/usr/bin/gdbus", "/usr/bin/xdg-open"}},
        {"neither installed", {"", ""}, {}, false, ERROR_FILE_NOT_FOUND, {}},
        {"installed but cannot start", kBoth, {}, false, ERROR_FILE_NOT_FOUND, {"/usr/bin/gdbus", "/usr/bin/xdg-open"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeRunner runner;
        runner.codes = c.codes;
        EXPECT_EQ(ShowItemInFileManager("/media/card/DCIM/a b.jpg", c.tools, runner), c.ok);
        // On success the last error must be ERROR_SUCCESS, even if gdbus failed on the way there.
        EXPECT_EQ(GetLastError(), c.error);
        ASSERT_EQ(runner.calls.size(), c.programs.size());
        for (std::size_t i = 0; i < c.programs.size(); ++i)
            EXPECT_EQ(runner.calls[i].program, c.programs[i]);
        // The opener gets the parent folder and not the file, which would otherwise open in a
        // viewer.
        if (!runner.calls.empty() && runner.calls.back().program == "/usr/bin/xdg-open") {
            EXPECT_EQ(runner.calls.back().args, std::vector<std::string>{"/media/card/DCIM"});
        }
    }
}

TEST(FileManagerTest, SystemRunnerFallsBackOnARealFailure) {
    // A stand-in bus tool that fails and an opener that succeeds, both started for real.
    const FileManagerTools tools{FindSystemTool("false"), FindSystemTool("true")};
    ASSERT_FALSE(tools.gdbus.empty());
    ASSERT_FALSE(tools.xdgOpen.empty());
    EXPECT_TRUE(ShowItemInFileManager("/tmp/x.jpg", tools, SystemToolRunner()));
    const FileManagerTools failing{FindSystemTool("false"), FindSystemTool("false")};
    EXPECT_FALSE(ShowItemInFileManager("/tmp/x.jpg", failing, SystemToolRunner()));
    EXPECT_EQ(GetLastError(), kErrorToolFailed);
}

TEST(FileManagerTest, RelativePathsAreRefused) {
    FakeRunner runner;
    // A relative path that also looks like an option must be turned down before a tool is run, as
    // the empty call list shows.
    EXPECT_FALSE(ShowItemInFileManager("-e/../x.jpg", kBoth, runner));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(runner.calls.empty());
}

TEST(FileManagerTest, ToolsComeFromSystemFoldersOnly) {
    cvtest::TempDir dir{"cvfm"};
    const auto fake = dir / "gdbus";
    ASSERT_TRUE(cvtest::WriteFile(fake, "#!/bin/sh\n"));
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    // Copied before PATH is changed, and put back before the checks, so a failed check cannot
    // leave the temporary folder in PATH for later tests.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", dir.path().c_str(), 1);
    const auto found = FindSystemTool("gdbus");
    ::setenv("PATH", oldPath.c_str(), 1);
    // An executable gdbus lies in the only folder on PATH, so finding anything else, or nothing,
    // shows that PATH is not used for the lookup.
    EXPECT_NE(found, fake);
    EXPECT_TRUE(found.empty() || found.parent_path() == "/usr/bin" || found.parent_path() == "/bin" ||
                found.parent_path() == "/usr/local/bin");
    // A name that climbs out with ".." must find nothing, although plain "sh" is found.
    EXPECT_TRUE(FindSystemTool("../bin/sh").empty());
    EXPECT_FALSE(FindSystemTool("sh").empty());
}

TEST(FileManagerTest, ShellExtensionRegistrationIsANoOp) {
    // Both registering and unregistering report success, and the library file does not have to
    // exist.
    EXPECT_TRUE(RegisterShellExtension("/opt/corvane/CvShlExt.dll", true));
    EXPECT_TRUE(RegisterShellExtension("/opt/corvane/CvShlExt.dll", false));
}

} // namespace
