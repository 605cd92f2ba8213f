/*
 * Tests how stored command lines become argument lists and how child processes are started, waited
 * for and ended. Arguments go to the child as separate strings, and the helper program reports
 * back what it received through a file. Other checks use the exit codes of small system tools.
 */
#include "cvplatform/lasterror.h"
#include "cvplatform/process.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>

#include "cvtest/support.h"
#include <sstream>
#include <unistd.h>

using namespace cvplat;
namespace fs = std::filesystem;

namespace {

using cvtest::TempDir;

// Splits at NUL, as the helper ends its entries, so spaces, quotes and newlines inside an argument
// survive. The last NUL adds no empty entry.
std::vector<std::string> ReadEntries(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::string> out;
    std::string entry;
    while (std::getline(in, entry, '\0'))
        out.push_back(entry);
    return out;
}

} // namespace

TEST(CommandTemplate, TurnsStoredLinesIntoArgumentLists) {
    const std::vector<std::string> values = {"/photos/my file.jpg", "/tmp/out \"x\".jpg"};
    struct Case {
        const char *line;
        std::vector<std::string> expected;
    };
    // Quotes and spaces split only the template; a value goes in whole, whatever it contains. %s
    // takes the next value in turn, %1 picks by number, %% gives one percent sign, and unknown
    // forms stay. A number with no value, such as %3 here, gives an empty argument.
    const std::vector<Case> cases = {
        {"-copy all -rotate 90 -outfile \"%2\" \"%1\"",
         {"-copy", "all", "-rotate", "90", "-outfile", "/tmp/out \"x\".jpg", "/photos/my file.jpg"}},
        {"%s %s", {"/photos/my file.jpg", "/tmp/out \"x\".jpg"}},
        {"  -quality=%1  ", {"-quality=/photos/my file.jpg"}},
        {"\"two words\" \"\" 100%% %q %", {"two words", "", "100%", "%q", "%"}},
        {"%3 end", {"", "end"}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseCommandTemplate(c.line, values), c.expected) << c.line;
    // A value that looks like a placeholder stays as it is.
    EXPECT_EQ(ParseCommandTemplate("%1 %2", {"%2", "b"}), (std::vector<std::string>{"%2", "b"}));
}

TEST(Process, HostileArgumentIsOneElementAndNoDescriptorLeaks) {
    TempDir dir("cv_process");
    const auto out = dir.path() / "report";
    const std::string hostile = "a \"b\"; $(touch x)";
    // Gives four arguments: the report path, the hostile text whole, and the backtick part as two
    // plain words.
    const auto args = ParseCommandTemplate("\"%1\" %2 `touch y`", {out.string(), hostile});
    ASSERT_EQ(args.size(), 4u);

    // A descriptor opened without O_CLOEXEC must still stay with us.
    const int leaky = ::open("/dev/null", O_RDONLY);
    // Must lie above the standard descriptors, or the child would rightly have one of that number.
    ASSERT_GE(leaky, 3);
    Process p;
    SpawnOptions options;
    // A shell that ran either touch would create its file here, where the last two checks look.
    options.workingFolder = dir.path();
    options.detachInput = true;
    ASSERT_TRUE(p.Spawn(CV_PROCESS_CHILD, args, options));
    ::close(leaky);
    ASSERT_TRUE(p.Wait(10000));
    // The helper returns 7 only after writing its report; 2 and 3 are its failures.
    EXPECT_EQ(p.ExitCode(), 7u);

    const auto entries = ReadEntries(out);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], "fds: 0 1 2");
    EXPECT_EQ(entries[1], hostile);
    EXPECT_EQ(entries[2], "`touch");
    EXPECT_EQ(entries[3], "y`");
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
    EXPECT_FALSE(fs::exists(dir.path() / "y"));
}

TEST(Process, WaitTimesOutThenTerminates) {
    Process p;
    ASSERT_TRUE(p.Spawn("/bin/sleep", {"30"}));
    EXPECT_FALSE(p.Wait(50));
    EXPECT_EQ(p.ExitCode(), kStillActive);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(p.Terminate());
    EXPECT_TRUE(p.Wait(-1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A process ended by a signal reports 128 plus its number; SIGKILL is 9, so 137.
    EXPECT_EQ(p.ExitCode(), 128u + 9u);
    EXPECT_FALSE(p.Terminate());
}

TEST(Process, ExitCodesAndStartFailures) {
    Process ok, failing;
    ASSERT_TRUE(ok.Spawn("/bin/true", {}));
    ASSERT_TRUE(failing.Spawn("/bin/false", {}));
    EXPECT_TRUE(ok.Wait(10000));
    EXPECT_TRUE(failing.Wait(10000));
    EXPECT_EQ(ok.ExitCode(), 0u);
    EXPECT_EQ(failing.ExitCode(), 1u);

    TempDir dir("cv_process");
    const auto plain = (dir.path() / "not-a-program").string();
    std::ofstream(plain) << "data";
    struct Case {
        std::string program;
        DWORD error;
    };
    // A bare name is refused rather than looked up in PATH, and a file without execute permission
    // gives access denied.
    for (const Case &c : {Case{"/nonexistent/tool", ERROR_FILE_NOT_FOUND}, Case{"jpegtran", ERROR_INVALID_PARAMETER},
                          Case{plain, ERROR_ACCESS_DENIED}}) {
        Process p;
        SetLastError(0);
        EXPECT_FALSE(p.Spawn(c.program, {})) << c.program;
        EXPECT_EQ(GetLastError(), c.error) << c.program;
        EXPECT_FALSE(p.Started());
    }
}

TEST(Process, EnvironmentIsReplacedWhenGiven) {
    // printenv answers 0 when the variable is set and 1 when it is not.
    SpawnOptions options;
    options.environment = std::vector<std::string>{"ONLY=this"};
    for (const auto &[name, expected] : {std::pair{"ONLY", 0u}, std::pair{"PATH", 1u}}) {
        Process p;
        ASSERT_TRUE(p.Spawn("/usr/bin/printenv", {name}, options));
        EXPECT_TRUE(p.Wait(10000));
        EXPECT_EQ(p.ExitCode(), expected) << name;
    }
}
