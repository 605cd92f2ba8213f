// The debug log (prefixed lines, level filter, a log that cannot be opened) and the dated system log.
#include "cvmarkup/dates.h"
#include "cvstore/debug_log.h"
#include "cvstore/system_log.h"
#include "cvtest/support.h"
#include "tables/store_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace cvstore {
// Declared here so the date test can use the store's own zone. The types must match the
// definitions, since the linker does not check them for variables.
extern std::int32_t g_zone_hours;
extern std::int32_t g_zone_minutes;
} // namespace cvstore

namespace {

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        path = (dir / "debug.log").string();
        CvDb_InitDebugLog(1, path.c_str());
    }
    // Takes the log off the file before the temporary folder goes away; members are destroyed only
    // after TearDown.
    void TearDown() override { CvDb_InitDebugLog(1, ""); }

    std::string Log() const { return cvtest::ReadFile(path); }

    cvtest::TempDir dir{"cvlogs"};
    std::string path;
};

TEST_F(DebugLogTest, EachLineFeedEndsOnePrefixedLine) {
    {
        // The inner block controls when the stream is destroyed. The line ending in a line feed is
        // in the file at once, while b is held back and written by the destructor, with its own
        // prefix but no line feed added.
        basic_debuglog_stream message(u"CVGUI", "hash", 12);
        message << "a\nb";
        EXPECT_EQ(Log(), "hash(12) : CVGUI : a\n");
    }
    EXPECT_EQ(Log(), "hash(12) : CVGUI : a\nhash(12) : CVGUI : b");
}

TEST_F(DebugLogTest, PrefixLeavesOutWhatIsNotGiven) {
    // A line of -1 means that none is given, while 0 is a real value and prints as (0). An empty
    // category or a null file leaves out its part together with the separator.
    struct Case {
        const char16_t *category;
        const char *file;
        int line;
        const char *expected;
    };
    for (const Case &c : std::vector<Case>{
             {u"CVGUI", nullptr, -1, "CVGUI : x\n"},
             {u"", "kwg", -1, "kwg : x\n"},
             {u"", nullptr, 0, "(0) : x\n"},
             {u"", nullptr, -1, "x\n"},
             {u"CVDB", "kwg", 7, "kwg(7) : CVDB : x\n"},
         }) {
        // The log appends, so the file is removed to let each case see only its own line.
        std::filesystem::remove(path);
        // The stream is a temporary and ends with this statement, so its output is complete before
        // the file is read.
        basic_debuglog_stream(c.category, c.file, c.line).stream() << "x\n";
        EXPECT_EQ(Log(), c.expected) << c.expected;
    }
}

TEST_F(DebugLogTest, NumbersAndUtf16TextsChain) {
    {
        basic_debuglog_stream message(u"", nullptr, -1);
        // UTF-16 pieces arrive in the file as UTF-8, no spaces are added between the pieces, and
        // std::endl counts as a line feed.
        message << 42 << u"\u00e9" << ' ' << 1.5 << std::u16string(u"\u20ac") << std::endl << "next";
    }
    EXPECT_EQ(Log(), "42\u00e9 1.5\u20ac\nnext");
}

TEST_F(DebugLogTest, StoreMessagesFollowTheLevel) {
    struct Case {
        uint32_t level;
        uint32_t threshold;
        bool written;
    };
    // A message is written when the level is at least its threshold: 2 against 2 passes, 15
    // against 16 does not.
    for (const Case &c :
         std::vector<Case>{{1, 2, false}, {2, 2, true}, {3, 2, true}, {15, 16, false}, {16, 16, true}}) {
        std::filesystem::remove(path);
        CvDb_InitDebugLog(c.level, path.c_str());
        cvstore::DebugLog(c.threshold, "hash", "Loading the database\n");
        EXPECT_EQ(Log(), c.written ? "hash : CVDB : Loading the database\n" : "")
            << "level " << c.level << " threshold " << c.threshold;
    }
}

TEST_F(DebugLogTest, UnopenableLogIsSkippedWithoutThrowing) {
    // Three ways to have no log: a folder that does not exist, a path that is itself a folder, and
    // an empty name.
    for (const std::string &bad : {(dir / "missing" / "debug.log").string(), dir.path().string(), std::string()}) {
        // Level 16 lets the message with threshold 1 through the filter, so it is the opening that
        // fails and not the level that stops it.
        CvDb_InitDebugLog(16, bad.c_str());
        EXPECT_NO_THROW({
            basic_debuglog_stream message(u"CVGUI", "hash", 1);
            message << "lost\nlost too";
        });
        EXPECT_NO_THROW(cvstore::DebugLog(1, "kwg", "lost\n"));
    }
    // Logging must not create the missing folder either.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

class SystemLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.ok());
        // Both variables point to the temporary folder, so the log path ends up there whichever of
        // the two is used to build it.
        setenv("HOME", home.path().c_str(), 1);
        setenv("APPDATA", home.path().c_str(), 1);
        logFolder = home / "Corvane" / "Pixtrade" / "log";
    }
    // Ends the fixed time set by the date test, so that it does not reach later tests.
    void TearDown() override { CvMarkup_SetOverrideNow(0); }

    std::string Log() const { return cvtest::ReadFile(logFolder / "corvanelog.txt"); }

    cvtest::TempDir home{"cvsyslog"};
    std::filesystem::path logFolder;
};

// "YYYY-MM-DDThh:mm:ss -- ": digits where the pattern has 9, the other characters as they stand.
bool StartsWithDatePrefix(const std::string &line) {
    const std::string pattern = "9999-99-99T99:99:99 -- ";
    if (line.size() < pattern.size())
        return false;
    // The cast is needed because isdigit is undefined for negative values, which a plain char can
    // hold.
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] == '9' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != pattern[i])
            return false;
    return true;
}

TEST_F(SystemLogTest, LineStartsWithTheDateInStyle24) {
    // The folder has to exist beforehand; without it the line is dropped, as the last test shows.
    std::filesystem::create_directories(logFolder);
    // This call supplies the date and the separator; the next one adds the text behind them on the
    // same line.
    CvDbE_LogDate();
    CvDbu_AddToSystemLogFile(u'\\', u"Loading the database %s (%d keywords)\r\n", "main.cvbd", 12);
    const std::string log = Log();
    EXPECT_TRUE(StartsWithDatePrefix(log)) << log;
    // The prefix is 23 characters long, 19 for the date and 4 for the separator. The min keeps
    // substr from throwing when the log is shorter than that.
    EXPECT_EQ(log.substr(std::min<std::size_t>(log.size(), 23)), "Loading the database main.cvbd (12 keywords)\r\n");
}

TEST_F(SystemLogTest, DateIsTheStoreTimeZonesLocalTime) {
    std::filesystem::create_directories(logFolder);
    // The time is parsed with the store's own zone, so the same clock time must come back in the
    // log whatever that zone is.
    CvMarkup_SetOverrideNow(
        CvMarkup_ParseDate("2010-03-15T10:20:30", CV_DATE_ISO, cvstore::g_zone_hours, cvstore::g_zone_minutes));
    CvDbE_LogDate();
    CvDbu_AddToSystemLogFile(u'/', u"Saving\r\n");
    EXPECT_EQ(Log(), "2010-03-15T10:20:30 -- Saving\r\n");
}

TEST_F(SystemLogTest, MissingFolderDropsTheLine) {
    CvDbE_LogDate();
    CvDbu_AddToSystemLogFile(u'\\', u"dropped\r\n");
    EXPECT_FALSE(std::filesystem::exists(logFolder / "corvanelog.txt"));
}

} // namespace
