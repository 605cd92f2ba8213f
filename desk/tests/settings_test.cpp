// The settings file: a new file lists every key, hand-written lines survive saves, values read back as
// they were set, and a save that cannot happen keeps the old file.
#include "shell/corvane_user_cfg.h"

#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const fs::path &file) {
    const std::string text = cvtest::ReadFile(file);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool Has(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(Settings, OpenOnAnEmptyFolderWritesEveryKeyFirstKeyLast) {
    cvtest::TempDir dir("cvdesk_cfg");
    const fs::path file = dir / "cvdesk.ini";
    {
        CCorvaneUserCfg cfg;
        ASSERT_EQ(cfg.Open(file), 0);
    }
    // Every line ends in CR LF; after the section line come 215 key lines of a key, one blank and values
    // joined by commas without blanks or '=' signs.
    const auto check = cvtest::RunPython(R"PY(
import re, sys
data = open(sys.argv[1], 'rb').read()
assert data.endswith(b'\r\n') and b'\n' not in data.replace(b'\r\n', b''), 'line ends'
lines = data.decode('utf-8').split('\r\n')[:-1]
assert lines[0] == '[Settings]', lines[0]
value = r'(-?\d+|"[^"\\]*(\\.[^"\\]*)*")'
shape = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*( [A-Za-z0-9_]+)* ' + value + '(,' + value + ')*$')
keys = [l for l in lines[1:] if shape.match(l)]
assert len(keys) == len(lines) - 1, [l for l in lines[1:] if not shape.match(l)]
assert '=' not in ''.join(l.split('"')[0] for l in keys)
print(len(keys))
print(lines[-1])
print(sum(1 for l in lines if l == 'Theme "XP"'))
)PY",
                                         {file.string()});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_EQ(check.out, "215\nMainWindowPos 100,100,1024,768,0\n1\n");
}

TEST(Settings, DefaultsAndAttractorPathsBeforeAnyFile) {
    CCorvaneUserCfg cfg;
    EXPECT_EQ(cfg.GetNum(CFG_DEBUG_LEVEL), 3);
    EXPECT_EQ(cfg.GetString(CFG_THEME), u"XP");
    EXPECT_EQ(
        cfg.GetString(0x020),
        u"/&quot;http://www.corvane.example/xml/c/v/in/cvinc/discoveredqualifiers_01_001.cvtv&quot;:&quot;/&quot;");
    EXPECT_EQ(cfg.GetString(0x0ec), u"jpg;cvsi;jpeg;tiff;tif;png");
    EXPECT_EQ(cfg.GetNum(0x0c6), 0x133F8023);
    EXPECT_EQ(cfg.GetNum(0x0ac), -1);
    // The web client's time limits: under 1 byte a second for 30 s, and 600 s in all.
    EXPECT_EQ(cfg.GetNum(CFG_WEB_LOW_SPEED_BYTES), 1);
    EXPECT_EQ(cfg.GetNum(CFG_WEB_LOW_SPEED_SECONDS), 30);
    EXPECT_EQ(cfg.GetNum(CFG_WEB_TOTAL_SECONDS), 600);
    // A value id that is no number answers 0 and changes nothing.
    EXPECT_EQ(cfg.GetNum(CFG_THEME), 0);
    cfg.SetNum(CFG_THEME, 5);
    EXPECT_EQ(cfg.GetString(CFG_THEME), u"XP");
    EXPECT_FALSE(cfg.IsModified());
}

TEST(Settings, ForeignLinesStayInPlaceAcrossASave) {
    cvtest::TempDir dir("cvdesk_cfg");
    const fs::path file = dir / "cvdesk.ini";
    cvtest::WriteFile(file, "; note\n[Settings] ;c\nUnknown 5\nDebugLevel 48,7 ;c\nDebugLevel 9\n\n[Other]\n"
                            "Theme \"Other\"\n");
    CCorvaneUserCfg cfg;
    ASSERT_EQ(cfg.Open(file), 0);
    EXPECT_EQ(cfg.GetNum(CFG_DEBUG_LEVEL), 48) << "the first of two lines wins";
    EXPECT_EQ(cfg.GetString(CFG_THEME), u"XP") << "another section's key is not ours";
    cfg.SetNum(CFG_DEBUG_LEVEL, 2);
    ASSERT_EQ(cfg.Save(), 0);

    const auto lines = Lines(file);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "; note");
    EXPECT_EQ(lines[1], "[Settings] ;c");
    for (const char *kept : {"Unknown 5", "DebugLevel 2,7 ;c", "DebugLevel 9", "[Other]", "Theme \"Other\""})
        EXPECT_TRUE(Has(lines, kept)) << kept;
    EXPECT_FALSE(Has(lines, "DebugLevel 48,7 ;c"));
    // The keys the file lacked went into the section, before the lines it had.
    const auto at = [&](const std::string &l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    EXPECT_LT(at("MainWindowPos 100,100,1024,768,0"), at("Unknown 5"));
    EXPECT_LT(at("Unknown 5"), at("[Other]"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Theme \"XP\""), 1);
}

// A second file opened by the same settings object takes its own values, and the defaults for the keys it
// lacks, never the first file's.
TEST(Settings, AKeyTheNextFileLacksTakesItsDefault) {
    cvtest::TempDir dir("cvdesk_cfg");
    const fs::path first = dir / "first.ini", second = dir / "second.ini";
    cvtest::WriteFile(first, "[Settings]\nTheme \"Plain\"\nButtonWidth 90\nCompatibilityExportOptions 7\n");
    cvtest::WriteFile(second, "[Settings]\nButtonWidth 80\n");
    CCorvaneUserCfg cfg;
    ASSERT_EQ(cfg.Open(first), 0);
    ASSERT_EQ(cfg.GetNum(0x0c8), 7);
    ASSERT_EQ(cfg.GetString(0x00e), u"Plain");
    ASSERT_EQ(cfg.Open(second), 0);
    EXPECT_EQ(cfg.GetNum(0x014), 80);
    EXPECT_EQ(cfg.GetNum(0x0c8), 1065760716);
    EXPECT_EQ(cfg.GetString(0x00e), u"XP");
    EXPECT_NE(cvtest::ReadFile(second).find("CompatibilityExportOptions 1065760716\r\n"), std::string::npos);
}

TEST(Settings, BooleansAcceptNumbersAndWords) {
    const struct {
        const char *token;
        int whenDefault0;
        int whenDefault1;
    } cases[] = {
        {"0", 0, 0},    {"1", 1, 1}, {"7", 1, 1},     {"T", 1, 1},    {"TRUE", 1, 1},
        {"true", 1, 1}, {"f", 0, 0}, {"FALSE", 0, 0}, {"junk", 0, 1}, {"\"\"", 0, 1},
    };
    for (const auto &c : cases) {
        cvtest::TempDir dir("cvdesk_cfg");
        const fs::path file = dir / "cvdesk.ini";
        cvtest::WriteFile(file, std::string("[Settings]\nShowUnbypassButtons ") + c.token + "\nDockablePanes " +
                                    c.token + "\n");
        CCorvaneUserCfg cfg;
        ASSERT_EQ(cfg.Open(file), 0) << c.token;
        EXPECT_EQ(cfg.GetBool(0x08e), c.whenDefault0) << c.token;
        EXPECT_EQ(cfg.GetBool(0x0a0), c.whenDefault1) << c.token;
    }
}

TEST(Settings, TextsWithQuotesAndLineBreaksReloadIdentical) {
    cvtest::TempDir dir("cvdesk_cfg");
    const fs::path file = dir / "cvdesk.ini";
    const std::u16string tricky = u"a\"b\r\nPhotoAppCmdLine \"x\"\\n";
    {
        CCorvaneUserCfg cfg;
        ASSERT_EQ(cfg.Open(file), 0);
        cfg.SetString(CFG_LAST_FOLDER_SELECTED, tricky);
        cfg.SetString(CFG_PHOTO_APP_CMD_LINE, u"C:\\Program Files\\x.exe \"%1\"");
        cfg.SetBool(CFG_USE_MP3_FOLDER, 0);
        ASSERT_EQ(cfg.Save(), 0);
    }
    const auto lines = Lines(file);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.starts_with("PhotoApp"); }),
              1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.starts_with("Use Mp3"); }),
              1);
    EXPECT_TRUE(Has(lines, "Use Mp3 Folder 0"));

    CCorvaneUserCfg again;
    ASSERT_EQ(again.Open(file), 0);
    EXPECT_EQ(again.GetString(CFG_LAST_FOLDER_SELECTED), tricky);
    EXPECT_EQ(again.GetString(CFG_PHOTO_APP_CMD_LINE), u"C:\\Program Files\\x.exe \"%1\"");
    EXPECT_EQ(again.GetBool(CFG_USE_MP3_FOLDER), 0);
    // A later save of another value leaves those lines as they were.
    again.SetNum(CFG_DEBUG_LEVEL, 1);
    ASSERT_EQ(again.Save(), 0);
    const auto after = Lines(file);
    EXPECT_TRUE(Has(after, "Use Mp3 Folder 0"));
    EXPECT_EQ(after.size(), lines.size());
}

TEST(Settings, TokenisingQuotesCommasAndBlanks) {
    const struct {
        const char *line;
        std::vector<std::string> tokens;
    } cases[] = {
        {"Key 1,2 , 3", {"Key", "1", "2", "3"}},    {"Key 1,,3", {"Key", "1", "", "3"}},
        {"Theme \"X P\"", {"Theme", "X P"}},        {"Key \"a,b\" ;c d", {"Key", "a,b", ";c", "d"}},
        {"  Key\t\"unclosed", {"Key", "unclosed"}}, {"Key \"C:\\dir\\file\"", {"Key", "C:\\dir\\file"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CTxtVar::Tokenise(c.line), c.tokens) << c.line;
    std::string_view name;
    EXPECT_TRUE(CTxtVar::SectionName(" [Settings] ;c", name));
    EXPECT_EQ(name, "Settings");
    EXPECT_FALSE(CTxtVar::SectionName("[Set;tings]", name));
    EXPECT_FALSE(CTxtVar::SectionName("x [Settings]", name));
}

// Lookups go through an index of the key lines: every kind of edit must leave it finding what a
// fresh read of the lines would find.
TEST(Settings, LookupsFollowEveryEdit) {
    cvtest::TempDir dir("cvdesk_cfg");
    const fs::path file = dir / "cvdesk.ini";
    cvtest::WriteFile(file, "[A]\nOne 1\nTwo words 2\n[B]\nOne b1\n[A]\nThree 3\n");
    CTxtVar txt;
    ASSERT_EQ(txt.Load(file), 0);
    // The value a key reads as, or "-" when it is missing.
    const auto value = [&txt](std::string_view section, std::string_view key) -> std::string {
        if (txt.Lookup(section, key) != 0)
            return "-";
        return txt.Tokens().size() > 1 ? txt.Tokens()[1] : "";
    };
    EXPECT_EQ(value("A", "Two words"), "2");
    EXPECT_EQ(value("A", "Three"), "-"); // only the first section of a name is searched
    EXPECT_EQ(value("B", "One"), "b1");

    ASSERT_EQ(txt.SetValue("A", "Four 4", 1), 0); // inserted at the section's top: the lines below move
    EXPECT_EQ(value("B", "One"), "b1");
    EXPECT_EQ(value("A", "Four"), "4");
    ASSERT_EQ(txt.SetValue("A", "One uno", 0), 0);
    EXPECT_EQ(value("A", "One"), "uno");
    ASSERT_EQ(txt.SetKeyLine("A", "Two words", "Renamed 5", 0), 0);
    EXPECT_EQ(value("A", "Two words"), "-");
    EXPECT_EQ(value("A", "Renamed"), "5");
    ASSERT_EQ(txt.SetKeyLine("A", "Four", "Five 6", 0), 0);
    EXPECT_EQ(value("A", "Four"), "-");
    EXPECT_EQ(value("A", "Five"), "6");
    ASSERT_EQ(txt.SetValue("C", "New c", 0), 0);
    EXPECT_EQ(value("C", "New"), "c");
    ASSERT_EQ(txt.SetValue("x]y", "Odd o", 0), 0); // a name that reads back as "x"
    EXPECT_EQ(value("x", "Odd"), "o");
    EXPECT_EQ(value("x]y", "Odd"), "-");
    // A key line that reads as a section line opens that section where it stands.
    ASSERT_EQ(txt.SetKeyLine("B", "One", "[C] z", 0), 0);
    EXPECT_EQ(value("B", "One"), "-");
    EXPECT_EQ(value("C", "New"), "-");
    ASSERT_EQ(txt.SetValue("C", "Later l", 0), 0);
    EXPECT_EQ(value("C", "Later"), "l");

    ASSERT_EQ(txt.Save(), 0);
    CTxtVar again;
    ASSERT_EQ(again.Load(file), 0);
    EXPECT_EQ(again.Lines(), txt.Lines());
}

TEST(Settings, LongLinesAndManyLinesAreKeptWhole) {
    cvtest::TempDir dir("cvdesk_cfg");
    const fs::path file = dir / "cvdesk.ini";
    std::string text = "[Settings]\r\n";
    for (int i = 0; i < 6000; ++i)
        text += "; comment " + std::to_string(i) + "\r\n";
    const std::string longLine = "Foreign " + std::string(70000, 'x');
    text += longLine + "\r\n";
    cvtest::WriteFile(file, text);
    CCorvaneUserCfg cfg;
    ASSERT_EQ(cfg.Open(file), 0);
    const auto lines = Lines(file);
    EXPECT_EQ(lines.size(), 1u + 215u + 6000u + 1u);
    EXPECT_EQ(lines.back(), longLine);
}

TEST(Settings, AFailedSaveKeepsTheOldFile) {
    cvtest::TempDir dir("cvdesk_cfg");
    const fs::path folder = dir / "locked";
    fs::create_directory(folder);
    const fs::path file = folder / "cvdesk.ini";
    CCorvaneUserCfg cfg;
    ASSERT_EQ(cfg.Open(file), 0);
    const std::string before = cvtest::ReadFile(file);
    ::chmod(folder.c_str(), 0555);
    // The superuser writes into read-only folders; an immutable folder stops even it.
    if (::geteuid() == 0)
        cvtest::Run({"chattr", "+i", folder.string()});
    const bool writable = cvtest::WriteFile(folder / "probe", "x");
    if (!writable) {
        cfg.SetNum(CFG_DEBUG_LEVEL, 1);
        EXPECT_EQ(cfg.Save(), -1);
        EXPECT_EQ(cvtest::ReadFile(file), before);
        EXPECT_TRUE(cfg.IsModified());
    }
    if (::geteuid() == 0)
        cvtest::Run({"chattr", "-i", folder.string()});
    ::chmod(folder.c_str(), 0755);
    if (writable)
        GTEST_SKIP() << "the folder cannot be made read-only here";

    // A folder that is gone: the save fails as well.
    fs::remove_all(folder);
    EXPECT_EQ(cfg.Save(), -1);
}
