// The main program's debug log and line logs: the level gate, whole lines under concurrent writers, the
// opening line, and CLog's UTF-16 lines read back by iconv.
#include "scoped_tz.h"
#include "shell/clog.h"
#include "shell/corvane_app.h"
#include "shell/desk_debug_log.h"

#include "cvmarkup/dates.h"
#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Points APPDATA at a temporary folder with a log folder for the test's length.
class DeskLogs : public ::testing::Test {
protected:
    // Whether APPDATA was set is kept apart from its text, because an empty value and an unset
    // variable both leave an empty string and have to be restored differently.
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        const char *old = std::getenv("APPDATA");
        oldAppData_ = old ? old : "";
        hadAppData_ = old != nullptr;
        ::setenv("APPDATA", dir_.path().c_str(), 1);
        fs::create_directories(LogFolder());
    }
    // The log path, the level and the fixed time are process-wide. They are reset here, while the
    // temporary folder still exists, so that later tests do not write into a removed folder or see
    // a frozen clock.
    void TearDown() override {
        CvDb_InitDebugLog(1, "");
        DebugLevel = 0;
        CvMarkup_SetOverrideNow(0);
        if (hadAppData_)
            ::setenv("APPDATA", oldAppData_.c_str(), 1);
        else
            ::unsetenv("APPDATA");
    }
    fs::path LogFolder() const { return dir_.path() / "Corvane" / "Pixtrade" / "log"; }
    fs::path DebugLog() const { return LogFolder() / "CorvaneDebugLog.txt"; }

    cvtest::TempDir dir_{"cvdesk_log"};

private:
    std::string oldAppData_;
    bool hadAppData_ = false;
};

// A closing newline adds no empty line at the end, so the counts below equal the number of lines
// written.
std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST_F(DeskLogs, StatementsFollowTheProgramsDebugLevel) {
    CvDb_InitDebugLog(48, DebugLog().c_str());
    DebugLevel = 0;
    CVGUI_DEBUG(1) << "never at level 0\n";
    // No file at all is expected, since the log is created by the first line that passes the
    // level.
    EXPECT_FALSE(fs::exists(DebugLog()));

    DebugLevel = 3;
    // This takes the number of the very next line, which has to hold the statement; anything put
    // between the two makes the expected prefix wrong.
    const int line = __LINE__ + 1;
    CVGUI_DEBUG(3) << "shown " << 42 << u" twice\nsecond line" << std::endl;
    CVGUI_DEBUG(32) << "too detailed\n";
    const auto lines = SplitLines(cvtest::ReadFile(DebugLog()));
    std::ostringstream prefix;
    prefix << __FILE__ << '(' << line << ") : CVGUI : ";
    // One statement with a newline in its text becomes two lines, each with the full prefix, and
    // the statement at level 32 is dropped because the level is 3.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], prefix.str() + "shown 42 twice");
    EXPECT_EQ(lines[1], prefix.str() + "second line");
}

TEST_F(DeskLogs, ConcurrentLongLinesStayWhole) {
    CvDb_InitDebugLog(3, DebugLog().c_str());
    DebugLevel = 3;
    constexpr int kLines = 1000;
    constexpr std::size_t kLength = 10000;
    // Two threads of the program and one writing as the store does, with its own category, to the same
    // file through the same sink.
    auto writer = [](std::u16string_view category, char fill) {
        // A writer's text is one letter repeated, so a line holding two different letters proves
        // that two writers were mixed.
        const std::string text(kLength, fill);
        for (int i = 0; i < kLines; ++i)
            basic_debuglog_stream(category, "w", i).stream() << text << '\n';
    };
    std::thread a(writer, u"CVGUI", 'a');
    std::thread b(writer, u"CVGUI", 'b');
    std::thread store(writer, u"CVDB", 's');
    a.join();
    b.join();
    store.join();

    const auto lines = SplitLines(cvtest::ReadFile(DebugLog()));
    ASSERT_EQ(lines.size(), 3u * kLines);
    std::map<char, int> counts;
    for (const auto &l : lines) {
        // The body has no separator of its own, so the last one ends the prefix, and its three
        // characters are skipped.
        const auto colon = l.rfind(" : ");
        ASSERT_NE(colon, std::string::npos);
        const std::string body = l.substr(colon + 3);
        ASSERT_EQ(body.size(), kLength);
        ASSERT_EQ(body.find_first_not_of(body[0]), std::string::npos) << "a line was cut into by another";
        ++counts[body[0]];
    }
    EXPECT_EQ(counts['a'], kLines);
    EXPECT_EQ(counts['b'], kLines);
    EXPECT_EQ(counts['s'], kLines);
}

TEST_F(DeskLogs, OpeningTheDebugLogWritesItsFirstLineFromLevelThree) {
    // The set-up has already made the folder, so it is removed to show that opening the log
    // creates it.
    fs::remove_all(LogFolder());
    CCorvaneApp app;
    app.OpenDebugLog(2);
    EXPECT_TRUE(app.m_bDebugLogOpen);
    EXPECT_TRUE(fs::is_directory(LogFolder())) << "the log folder is made";
    EXPECT_FALSE(fs::exists(DebugLog()));
    // The opening line states the local offset, so the zone is fixed to make it +00:00 on any
    // machine.
    const desktest::ScopedTz utc("UTC0");
    CvMarkup_SetOverrideNow(CvMarkup_ParseDate("2011-07-04T15:30:00+00:00", CV_DATE_ISO_ZONE, 0, 0));
    app.OpenDebugLog(3);
    const auto lines = SplitLines(cvtest::ReadFile(DebugLog()));
    ASSERT_EQ(lines.size(), 1u);
    // Just the end of the line is compared, because the prefix carries the source path and line
    // number of the program's own statement.
    const std::string tail = " : CVGUI : Initializing Log File at 2011-07-04T15:30:00+00:00";
    ASSERT_GE(lines[0].size(), tail.size()) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail) << lines[0];
}

TEST_F(DeskLogs, LogLinesAreUtf16WithDateTextAndNumber) {
    const std::uint64_t now = CvMarkup_ParseDate("2011-07-04T15:30:00+00:00", CV_DATE_ISO_ZONE, 0, 0);
    CvMarkup_SetOverrideNow(now);
    char date[64];
    // The log dates its lines five hours behind UTC, so the expected text is made with -5: 15:30
    // becomes 10:30, as the last check confirms.
    CvMarkup_MakeDateA(now, CV_DATE_SLASHED_12H, date, sizeof date, -5, 0);

    CLog log;
    EXPECT_TRUE(log.Write(u"x.log", u"hi", nullptr, 7));
    EXPECT_TRUE(log.Write(u"x.log", u"größer", u"CHTTPServer::Reply", -2));
    // Empty text, an empty file name and a folder that does not exist each give false, and none of
    // them adds to the two lines checked below.
    EXPECT_FALSE(log.Write(u"x.log", u"", nullptr, 1));
    EXPECT_FALSE(log.Write(u"", u"text", nullptr, 1));
    EXPECT_FALSE(log.Write(u"missing/x.log", u"text", nullptr, 1));

    const fs::path file = LogFolder() / "x.log";
    // The mark is looked for in the raw bytes, since iconv told to read UTF-16LE would treat it as
    // an ordinary character.
    const std::string bytes = cvtest::ReadFile(file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_NE(bytes.substr(0, 2), std::string("\xFF\xFE")) << "no byte-order mark";
    const auto text = cvtest::Run({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", file.string()});
    ASSERT_EQ(text.exitCode, 0);
    // A line is the date, the text with a full stop, the function in brackets if one was given,
    // and the number, separated by tabs.
    EXPECT_EQ(text.out, std::string(date) + " - hi.\t[7]\n" + date + " - größer.\t[CHTTPServer::Reply]\t[-2]\n");
    EXPECT_EQ(std::string(date).substr(0, 19), "2011/07/04 10:30:00");
}
