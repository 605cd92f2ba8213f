// The file routines and the transfer questions: shell operations and the Trash, free file names, moving a
// catalogued picture, running an outside tool, the image record and the clipboard, and the collision,
// import-error and rename dialogs in the running program.
#include "cvmarkup/memory.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "library/clipboard_text.h"
#include "library/file_operations.h"
#include "library/import_dialogs.h"
#include "library/rename_file_dlg.h"
#include "library/shell_file_operation.h"
#include "library_fixture.h"
#include "metadata/file_compartments.h"
#include "shell/cv_utils.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using cvtest::Soon;
using cvtest::SpinUntil;
using desktest::U16;

namespace {

// Dialog pictures are written here rather than into a TempDir, so they outlast the test.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// sha1sum prints the sum, blanks and the file name; only the part before the first blank is kept,
// so that equal contents under different names compare equal.
std::string Sha1(const fs::path &file) {
    const std::string out = cvtest::Run({"sha1sum", file.string()}).out;
    return out.substr(0, out.find(' '));
}

// Pictures of different sizes differ in content, which lets a test tell by checksum which of two
// files it finds under a name.
bool MakeJpeg(const fs::path &file, const char *size = "16x8") {
    return cvtest::Run({"convert", "-size", size, "xc:teal", file.string()}).exitCode == 0;
}

// Points the user's Trash into the folder for the test's life.
class ScopedTrash {
public:
    // The Trash lies in the folder named by XDG_DATA_HOME, so redirecting that variable keeps
    // deleted test files out of the user's own Trash. The old value is copied before setenv, which
    // may invalidate the pointer that getenv returned.
    explicit ScopedTrash(const fs::path &data) {
        if (const char *old = std::getenv("XDG_DATA_HOME"))
            saved_ = old;
        // Kept apart from the saved text because an unset variable and one set to an empty string
        // both leave saved_ empty, but have to be restored differently.
        had_ = std::getenv("XDG_DATA_HOME") != nullptr;
        fs::create_directories(data);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    // Declare the object after the TempDir it points into: it is then destroyed first, and the
    // variable no longer names the folder when that goes away.
    ~ScopedTrash() {
        if (had_)
            ::setenv("XDG_DATA_HOME", saved_.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

private:
    std::string saved_;
    bool had_ = false;
};

// Gives null when the control is missing or is not a button.
QAbstractButton *ButtonOf(QWidget *modal, int id) {
    return qobject_cast<QAbstractButton *>(cvgui::FindControl(modal, static_cast<UINT>(id)));
}

// The image format follows from the extension of the name. Call it before the click or key that
// closes the dialog, while the widget still exists.
void SaveGrab(QWidget *widget, const char *name) {
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(widget->grab().save(QString::fromStdString((kArtefacts / name).string())));
}

} // namespace

TEST(ShellFileOperation, ExecuteRefusesOrRunsAsTheListsAsk) {
    cvtest::TempDir dir("cvshellop");
    ScopedTrash trash(dir / "data");
    const fs::path a = dir / "a.txt", b = dir / "b.txt";
    cvtest::WriteFile(a, "A");
    cvtest::WriteFile(b, "B");
    fs::create_directories(dir / "into");
    enum Expect { Refused, IntoFolder, EachItsOwn };
    // Two sources are added in each case. Three destinations or none cannot be matched to them and
    // are refused, as are a run without SetOperation and the operation number 7. A single
    // destination is taken as the folder for both files; two destinations are paired with the
    // sources in order, a.txt to x.txt and b.txt to y.txt.
    const struct {
        UINT operation;
        std::vector<std::string> destinations;
        bool ready;
        Expect expect;
    } cases[] = {
        {FO_COPY, {"x.txt", "y.txt", "z.txt"}, true, Refused},
        {FO_COPY, {}, true, Refused},
        {FO_COPY, {"x.txt", "y.txt"}, false, Refused},
        {7, {"x.txt", "y.txt"}, true, Refused},
        {FO_COPY, {"into"}, true, IntoFolder},
        {FO_COPY, {"x.txt", "y.txt"}, true, EachItsOwn},
    };
    for (const auto &c : cases) {
        const std::string label = std::to_string(c.operation) + "/" + std::to_string(c.destinations.size());
        // Copies left by an earlier case would satisfy or spoil the checks of this one, so the
        // possible targets are cleared first.
        fs::remove(dir / "into" / "a.txt");
        fs::remove(dir / "into" / "b.txt");
        fs::remove(dir / "x.txt");
        fs::remove(dir / "y.txt");
        CShellFileOperation op;
        op.AddSource(U16(a));
        // The second source gets 1: AddSource returns the position in the list, counted from zero.
        EXPECT_EQ(op.AddSource(U16(b)), 1);
        for (const std::string &d : c.destinations)
            op.m_destinations.push_back(U16(dir / d));
        // Skipped in the case that is not ready, to show that filled lists alone do not make an
        // operation runnable.
        if (c.ready)
            op.SetOperation(c.operation, nullptr, TRUE, FALSE, FALSE, TRUE, TRUE, FALSE, FALSE);
        // 7 is neither TRUE nor FALSE, so the comparison below also proves that Execute writes the
        // flag when it refuses. The result starts at -1 and must still read -1 after a refusal,
        // while a completed run sets it to 0.
        BOOL started = 7;
        int result = -1;
        const BOOL done = op.Execute(&started, &result);
        EXPECT_EQ(done, c.expect != Refused) << label;
        EXPECT_EQ(started, c.expect != Refused) << label;
        EXPECT_EQ(result, c.expect == Refused ? -1 : 0) << label;
        // ReadFile has to give an empty string for a file that is not there, so one comparison
        // covers both the content and the absence of a copy.
        EXPECT_EQ(cvtest::ReadFile(dir / "into" / "a.txt"), c.expect == IntoFolder ? "A" : "") << label;
        EXPECT_EQ(cvtest::ReadFile(dir / "x.txt"), c.expect == EachItsOwn ? "A" : "") << label;
        EXPECT_EQ(cvtest::ReadFile(dir / "y.txt"), c.expect == EachItsOwn ? "B" : "") << label;
        // The operation is a copy: the source stays whatever the outcome.
        EXPECT_EQ(cvtest::ReadFile(a), "A");
    }

    // A delete ignores filled destinations and puts the file into the Trash with its record.
    fs::remove(dir / "x.txt");
    CShellFileOperation del;
    del.AddSource(U16(a));
    del.m_destinations.push_back(U16(dir / "x.txt"));
    del.SetOperation(FO_DELETE, nullptr, TRUE, TRUE, FALSE, TRUE, TRUE, FALSE, FALSE);
    // Both flags start at the opposite of what is expected, so that a value Execute never wrote
    // would fail.
    BOOL started = FALSE, aborted = TRUE;
    EXPECT_TRUE(del.Execute(&started, nullptr, &aborted));
    EXPECT_TRUE(started);
    EXPECT_FALSE(aborted);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(dir / "x.txt"));
    // The Trash keeps the file itself under files and, under info, a .trashinfo record of the same
    // name whose Path entry says where it came from.
    const fs::path trashed = dir / "data" / "Trash";
    EXPECT_EQ(cvtest::ReadFile(trashed / "files" / "a.txt"), "A");
    EXPECT_NE(cvtest::ReadFile(trashed / "info" / "a.txt.trashinfo").find("Path=" + a.string()), std::string::npos)
        << cvtest::ReadFile(trashed / "info" / "a.txt.trashinfo");

    // A missing source: the shell's failure comes back as its code.
    CShellFileOperation gone;
    gone.AddSource(U16(dir / "none.txt"));
    gone.SetOperation(FO_DELETE, nullptr, TRUE, TRUE, FALSE, TRUE, TRUE, FALSE, FALSE);
    int result = 0;
    // Started and failed are separate answers: the operation was accepted and begun, so started is
    // TRUE, but the return value is FALSE and the result carries the error.
    EXPECT_FALSE(gone.Execute(&started, &result));
    EXPECT_TRUE(started);
    EXPECT_EQ(result, static_cast<int>(ERROR_FILE_NOT_FOUND));
}

TEST(MakeUniqueFileName, TakenNamesGetTheFirstFreeCounter) {
    cvtest::TempDir dir("cvunique");
    std::u16string path = U16(dir / "Holiday.cvts");
    // The second argument is how many characters at the end stay behind the counter; 5 is the
    // length of ".cvts". The return value is the counter used, and 0 means that the name was free
    // and the path is unchanged.
    EXPECT_EQ(MakeUniqueFileName(path, 5), 0);
    EXPECT_EQ(path, U16(dir / "Holiday.cvts"));

    cvtest::WriteFile(dir / "Holiday.cvts", "x");
    EXPECT_EQ(MakeUniqueFileName(path, 5), 1);
    EXPECT_EQ(path, U16(dir / "Holiday_1.cvts"));
    cvtest::WriteFile(dir / "Holiday_1.cvts", "x");
    // The call rewrites the path in place, so it is set back to the taken name; otherwise the
    // search would start from Holiday_1.cvts.
    path = U16(dir / "Holiday.cvts");
    EXPECT_EQ(MakeUniqueFileName(path, 5), 2);
    EXPECT_EQ(path, U16(dir / "Holiday_2.cvts"));

    path = U16(dir / "Holiday.cvts");
    // With nothing to keep at the end, the counter goes behind the whole name: Holiday.cvts_1.
    EXPECT_EQ(MakeUniqueFileName(path, 0), 1);
    EXPECT_EQ(path, U16(dir / "Holiday.cvts_1"));

    // A file nobody may read still holds its name.
    cvtest::WriteFile(dir / "Locked.cvts", "x");
    // Without permissions the file cannot be opened for reading, so a test for a free name that
    // tried to open it would take the name for free.
    fs::permissions(dir / "Locked.cvts", fs::perms::none);
    path = U16(dir / "Locked.cvts");
    EXPECT_EQ(MakeUniqueFileName(path, 5), 1);
    EXPECT_EQ(path, U16(dir / "Locked_1.cvts"));
}

TEST(RunToolAndReplaceFile, JpegtranRotatesTheTargetInPlace) {
    cvtest::TempDir dir("cvtool");
    const fs::path target = dir / "-it's \"x\" y.jpg";
    // Both sides are multiples of 16, so jpegtran finds no partial blocks at the edges and can
    // turn the whole picture; 32x16 must come out as 16x32.
    ASSERT_TRUE(MakeJpeg(target, "32x16"));
    ::chmod(target.c_str(), 0640);
    const fs::path out = dir / "rotated.tmp";
    // The tool writes to the output file and only then is that put in the target's place. 1 is
    // success, -1 failure.
    EXPECT_EQ(RunToolAndReplaceFile(nullptr, u"jpegtran", {"-rotate", "90", "-outfile", out.string(), target.string()},
                                    U16(target), U16(out), TRUE),
              1);
    EXPECT_EQ(cvtest::Run({"identify", "-format", "%wx%h", target.string()}).out, "16x32");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits. The output was created with permissions of its own, so
    // 0640 here shows that the target's mode was carried over to the replacement.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(fs::exists(out));
}

TEST(RunToolAndReplaceFile, AFailingToolLeavesTheTargetAndRemovesTheOutput) {
    cvtest::TempDir dir("cvtool");
    const fs::path target = dir / "t.jpg";
    ASSERT_TRUE(MakeJpeg(target));
    // The checksum is taken before the first run, so that every case is held against the untouched
    // picture.
    const std::string before = Sha1(target);
    const fs::path out = dir / "out.tmp";
    const std::string script = (dir / "tool.sh").string();
    // The tool's arguments as it got them, one per line, then what it is told to do with the output.
    cvtest::WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (dir / "args").string() +
                                  "\"\ncase \"$1\" in\n empty) : > \"$2\" ;;\n fail) echo data > \"$2\"; exit 1 ;;\n"
                                  " keep) echo data > \"$2\" ;;\nesac\n");
    fs::permissions(script, fs::perms::owner_all);
    // Exit code 0 is not enough: "empty" succeeds but writes no bytes, and counts as failed when
    // the target is to be replaced. "fail" writes data and exits with 1, so its output must not be
    // used. A program that cannot be found also gives -1. "keep" without replacement succeeds and
    // leaves the target alone.
    const struct {
        std::string program, mode;
        BOOL replace;
        int result;
    } cases[] = {
        {script, "empty", TRUE, -1}, {script, "fail", TRUE, -1},
        {script, "fail", FALSE, -1}, {(dir / "missing").string(), "keep", TRUE, -1},
        {script, "keep", FALSE, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RunToolAndReplaceFile(nullptr, cvplat::Utf8ToUtf16(c.program), {c.mode, out.string()}, U16(target),
                                        U16(out), c.replace),
                  c.result)
            << c.mode << c.replace;
        EXPECT_EQ(Sha1(target), before) << c.mode;
        // An output remains just where no replacement was asked for: the caller then owns the
        // file, even after the tool failed. When replacing, a failure removes it.
        EXPECT_EQ(fs::exists(out), !c.replace && c.mode != "empty") << c.mode << c.replace;
        // The next case must not find an output that this one left behind.
        fs::remove(out);
    }

    // A name full of quotes, blanks and a leading dash reaches the tool as one argument.
    const fs::path odd = dir / "-it's \"x\" y.jpg";
    EXPECT_EQ(RunToolAndReplaceFile(nullptr, cvplat::Utf8ToUtf16(script), {"keep", out.string(), odd.string()},
                                    U16(target), U16(out), FALSE),
              1);
    // The script prints each argument on a line of its own, so an argument split at a blank or
    // changed by quoting would show as different lines.
    EXPECT_EQ(cvtest::ReadFile(dir / "args"), "keep\n" + out.string() + "\n" + odd.string() + "\n");
}

// The environment given reaches the tool over the one inherited, and a tool that outlives its time limit
// is ended and leaves the target as it was.
TEST(RunToolAndReplaceFile, ToolsGetTheirEnvironmentAndATimeLimit) {
    cvtest::TempDir dir("cvtool");
    const fs::path target = dir / "t.txt";
    cvtest::WriteFile(target, "before");
    const fs::path out = dir / "out.tmp";
    const std::string script = (dir / "tool.sh").string();
    // The word is written without a line feed, so the target's content can be compared with it
    // exactly. In "slow" mode the script sleeps 30 seconds before it writes anything.
    cvtest::WriteFile(script, "#!/bin/sh\n[ \"$1\" = slow ] && sleep 30\nprintf '%s' \"$CV_TOOL_WORD\" > \"$2\"\n");
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("CV_TOOL_WORD", "inherited", 1);
    // The same variable is set to "inherited" in the test's own environment, so the target tells
    // which of the two entries the tool saw.
    EXPECT_EQ(RunToolAndReplaceFile(nullptr, cvplat::Utf8ToUtf16(script), {"quick", out.string()}, U16(target),
                                    U16(out), TRUE, ToolRunOptions{{"CV_TOOL_WORD=ours"}, -1}),
              1);
    EXPECT_EQ(cvtest::ReadFile(target), "ours") << "the inherited entry gave way";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(RunToolAndReplaceFile(nullptr, cvplat::Utf8ToUtf16(script), {"slow", out.string()}, U16(target), U16(out),
                                    TRUE, ToolRunOptions{{}, 300}),
              -1);
    // The bound lies below the script's 30 second sleep, so waiting for the tool to finish would
    // fail, and far enough above the limit given for a slow machine to pass.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // This run was given no entry of its own, so a tool that had finished would have written
    // "inherited" here.
    EXPECT_EQ(cvtest::ReadFile(target), "ours");
    EXPECT_FALSE(fs::exists(out));
    ::unsetenv("CV_TOOL_WORD");
}

TEST(MakeImageXmlRecord, WellFormedForEveryBackupStateAndLineEnding) {
    cvtest::TempDir dir("cvxmlrecord");
    // Null entries stand between the filled ones and must be skipped. The pieces come with no line
    // feed, with feeds of their own and with a CR LF inside, so the record has to bring mixed
    // endings into one form.
    const char *parts[8] = {"<cv:own>a</cv:own>",        nullptr, "\n<cv:exif>b</cv:exif>\n", nullptr, nullptr, nullptr,
                            "<cv:last>c\r\nd</cv:last>", nullptr};
    // Three kinds of backup state: 0 writes no backed_up mark, 1 writes the mark without a time,
    // and a larger value is written as a time in UTC, ending in +00:00.
    const std::uint64_t times[] = {0, 1, 0x01DA2B3C4D5E6F70ull};
    int n = 0;
    for (const std::uint64_t time : times) {
        for (const BOOL crlf : {FALSE, TRUE}) {
            char *record = MakeImageXmlRecord(parts, u"it's & <x>.jpg", time, crlf);
            ASSERT_NE(record, nullptr);
            const std::string text = record;
            // The record belongs to the caller and is freed here; the text was copied first
            // because the checks below still need it.
            CvMarkup_Free(reinterpret_cast<void **>(&record));
            const fs::path file = dir / ("r" + std::to_string(n++) + ".xml");
            cvtest::WriteFile(file, text);
            EXPECT_EQ(cvtest::Run({"xmllint", "--noout", file.string()}).exitCode, 0) << text;
            // The attribute is enclosed in single quotes, so an apostrophe in the file name has to
            // be escaped along with the ampersand and the angle brackets.
            EXPECT_NE(text.find("cv:filename='it&apos;s &amp; &lt;x&gt;.jpg'"), std::string::npos) << text;
            EXPECT_EQ(text.find("backed_up='backed_up'") != std::string::npos, time == 1) << text;
            if (time > 1) {
                EXPECT_NE(text.find("cv:backup_time='"), std::string::npos) << text;
                EXPECT_NE(text.find("+00:00'"), std::string::npos) << text;
            }
            bool everyFeedAfterReturn = true;
            for (std::size_t i = 0; i < text.size(); ++i)
                if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
                    everyFeedAfterReturn = false;
            // With CR LF endings no bare line feed may be left. Without them at least one must be
            // found, which shows that the flag makes a difference.
            EXPECT_EQ(everyFeedAfterReturn, crlf == TRUE) << text;
            // A piece that already holds CR LF must not gain a second return when the endings are
            // converted.
            EXPECT_EQ(text.find("\r\r"), std::string::npos) << text;
        }
    }
}

TEST(CopyTextToClipboard, TextReadsBackAndEmptyTextEmpties) {
    EXPECT_TRUE(CopyTextToClipboard(nullptr, "Zürich ✓"));
    // The text has characters outside ASCII, so reading it back unchanged also checks the
    // conversion from UTF-8.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(u"Zürich ✓"));
    EXPECT_TRUE(CopyTextToClipboard(nullptr, ""));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    // Empty text leaves no text format on the clipboard at all, which differs from offering an
    // empty string.
    EXPECT_FALSE(cvgui::ClipboardPort::IsFormatAvailable(CF_UNICODETEXT));
}

namespace {

class FileOperationsInTheProgram : public desktest::RunningLibrary {
protected:
    // A running scan still uses the library's folders, so its end is awaited before they are
    // forgotten; the base class takes the program down last.
    void TearDown() override {
        if (Pane()) {
            ASSERT_TRUE(SpinUntil([&] { return !Pane()->IsScanning(); }));
        }
        desktest::ForgetLibraryFolders();
        RunningLibrary::TearDown();
    }
};

// Looks up the "subject" keyword under the Dublin Core root and reads its values for the image. A
// missing root or keyword gives id 0 and so the answer false.
bool HasSubject(std::uint32_t image, const std::string &text) {
    const std::uint32_t dc = CvDbs_GetRoot("http://purl.org/dc/elements/1.1/");
    const std::uint32_t subject = dc ? CvDbE_LookUpKeyword("subject", dc, CV_LOOKUP_UNDER, 3, 1) : 0;
    CV_KWLIST_STRUCT_TP values{};
    CvDbE_GetParamFromDatabase(subject, image, &values, nullptr, 1, -1, -1);
    bool found = false;
    // An entry of keys that is even and not zero is the address of a text; zero and odd entries
    // are not, and must not be dereferenced.
    for (int i = 0; i < values.count; ++i)
        if (values.keys[i] != 0 && (values.keys[i] & 1) == 0)
            found = found || text == reinterpret_cast<const char *>(static_cast<uintptr_t>(values.keys[i]));
    // Freed only after the comparison, which reads the texts through the addresses in this list.
    CvMarkup_FreeKwList(&values);
    return subject && found;
}

} // namespace

TEST_F(FileOperationsInTheProgram, MoveImageFileCarriesThePictureAndItsTags) {
    ShowLibrary();
    cvtest::TempDir dir("cvmove");
    const fs::path from = dir / "sea.jpg";
    ASSERT_TRUE(MakeJpeg(from));
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=sea", from.string()}).exitCode, 0);
    const std::u16string oldPath = U16(from);
    // The last argument decides what happens to an unknown path: 0 enters it in the catalogue, 1
    // only looks it up and gives 0 if it is not there. The later checks use 1 so that asking does
    // not create the record.
    const std::uint32_t image = CvDbE_SpecifyImageFilenameU(oldPath.c_str(), u'/', 0);
    ASSERT_NE(image, 0u);
    // Reads the tag that exiftool wrote into the catalogue, so there is a keyword for the move to
    // carry along.
    ASSERT_EQ(ParseFileMetadataToDb(image, oldPath.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_TRUE(HasSubject(image, "sea"));

    // A bare name without a folder is refused with -3 before the file is touched.
    EXPECT_EQ(MoveImageFile(&doc_, image, u"sea.jpg", TRUE), -3);
    EXPECT_TRUE(fs::exists(from));

    // Onto a taken name: nothing changes.
    const fs::path taken = dir / "taken.jpg";
    ASSERT_TRUE(MakeJpeg(taken, "8x8"));
    const std::string fromSum = Sha1(from), takenSum = Sha1(taken);
    // System errors come back negated, which keeps them apart from the 0 of success.
    EXPECT_EQ(MoveImageFile(&doc_, image, U16(taken), TRUE), -static_cast<int>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Sha1(from), fromSum);
    EXPECT_EQ(Sha1(taken), takenSum);
    EXPECT_EQ(CvDbE_SpecifyImageFilenameU(oldPath.c_str(), u'/', 1), image);

    const fs::path to = dir / "Moved" / "sea.jpg";
    fs::create_directories(to.parent_path());
    // Counted before the move, because the target folder gets its own row in the list. The row may
    // appear only once messages have been handled, hence the wait below.
    const int rowsBefore = Pane()->GetFolderList().GetItemCount();
    EXPECT_EQ(MoveImageFile(&doc_, image, U16(to), TRUE), 0);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(Sha1(to), fromSum);
    const std::uint32_t moved = CvDbE_SpecifyImageFilenameU(U16(to).c_str(), u'/', 1);
    ASSERT_NE(moved, 0u);
    // The new path has a record of its own, to which the keyword must have come over; the old path
    // must no longer be found.
    EXPECT_TRUE(HasSubject(moved, "sea"));
    EXPECT_EQ(CvDbE_SpecifyImageFilenameU(oldPath.c_str(), u'/', 1), 0u);
    EXPECT_TRUE(SpinUntil([&] { return Pane()->GetFolderList().GetItemCount() == rowsBefore + 1; }));
    EXPECT_GE(Pane()->GetRows().FindByPath(U16(to.parent_path())), 0);
    // Queued for the agent, yet counted as read: a Cancel Scan keeps the folder and the tagged picture.
    EXPECT_EQ(desktest::FolderFlags(to.parent_path()) &
                  (CV_FOLDER_SCANNED | CV_FOLDER_SCAN_REQUESTED | CV_FOLDER_MONITORED | CV_FOLDER_EXCLUDED),
              CV_FOLDER_SCANNED | CV_FOLDER_SCAN_REQUESTED | CV_FOLDER_MONITORED);

    // A rename the caller made itself is recorded the same way.
    const fs::path renamed = dir / "Moved" / "shore.jpg";
    fs::rename(to, renamed);
    // FALSE says that the file already lies at the new path, so only the catalogue changes. The
    // picture is named by the id it got from the first move.
    EXPECT_EQ(MoveImageFile(&doc_, moved, U16(renamed), FALSE), 0);
    const std::uint32_t shore = CvDbE_SpecifyImageFilenameU(U16(renamed).c_str(), u'/', 1);
    ASSERT_NE(shore, 0u);
    EXPECT_TRUE(HasSubject(shore, "sea"));
    EXPECT_EQ(CvDbE_SpecifyImageFilenameU(U16(to).c_str(), u'/', 1), 0u);
}

TEST_F(FileOperationsInTheProgram, TransferQuestionsAnswerTheirCodes) {
    // Long enough to show in the saved pictures how the dialogs lay out a path that does not fit
    // on one line.
    const std::u16string longPath = u"/media/card/DCIM/100_HOLIDAY/an/unusually/deep/folder/of/last/summer/with/a/long/"
                                    u"name/IMG_20240812_154455.jpg";
    // Queued before the call because the dialog runs its own event loop and returns only when
    // closed; the checks and clicks have to run from inside that loop.
    Soon([&] {
        QWidget *modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        EXPECT_EQ(modal->parentWidget() ? modal->parentWidget()->window() : nullptr, frame_.GetWidget()->window());
        EXPECT_EQ(modal->windowTitle(), QString::fromStdU16String(u"Error transfering " + longPath));
        auto *check = modal->findChild<QCheckBox *>();
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), QStringLiteral("Do the same thing for all conflicts"));
        SaveGrab(modal, "file_collision_dlg.png");
        // The box is ticked first, as the click on Rename closes the dialog. The pair gives the
        // answer 5.
        QTest::mouseClick(check, Qt::LeftButton);
        QTest::mouseClick(ButtonOf(modal, CFileCollisionDlg::IDC_RENAME), Qt::LeftButton);
    });
    // The error code selects the dialog: a file that already exists asks the collision question,
    // while the access error further down gets the general error dialog.
    EXPECT_EQ(ReportImportError(longPath.c_str(), ERROR_FILE_EXISTS, nullptr), 5);

    Soon([&] {
        QWidget *modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("Corvane File Transfer Error"));
        auto *text = qobject_cast<QLabel *>(cvgui::FindControl(modal, CImportErrorDlg::IDC_ERROR_TEXT));
        ASSERT_NE(text, nullptr);
        // The number in the message is the value of ERROR_ACCESS_DENIED, followed by the system's
        // text for it.
        EXPECT_EQ(text->text().toStdU16String(),
                  u"Import file " + longPath + u" failed with error 5: Access is denied.");
        SaveGrab(modal, "import_error_dlg.png");
        QTest::mouseClick(ButtonOf(modal, CImportErrorDlg::IDC_RETRY), Qt::LeftButton);
    });
    EXPECT_EQ(ReportImportError(longPath.c_str(), ERROR_ACCESS_DENIED, nullptr), 8);

    CImportErrorDlg dlg(&frame_);
    dlg.m_strErrorText = u"Disk full";
    Soon([&] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    // Escape ends this dialog with IDOK too, so DoModal's result does not tell a caller what was
    // chosen; m_nAnswer does, and it is 3 here.
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_nAnswer, 3);
}

TEST_F(FileOperationsInTheProgram, RenameDialogTitleFollowsTheFileCount) {
    for (const int count : {1, 2}) {
        CRenameFileDlg dlg(&frame_);
        // The count has to be set before DoModal, as the title is chosen from it: one file gives
        // "Rename File", two give "Batch File Renaming".
        dlg.m_nFileCount = count;
        dlg.m_strNewName = u"harbour.jpg";
        Soon([&] {
            QWidget *modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            EXPECT_EQ(modal->windowTitle(),
                      count == 1 ? QStringLiteral("Rename File") : QStringLiteral("Batch File Renaming"));
            auto *edit = qobject_cast<QLineEdit *>(cvgui::FindControl(modal, CRenameFileDlg::IDC_NEW_NAME));
            ASSERT_NE(edit, nullptr);
            // The member fills the field when the dialog opens, and the field is written back to
            // it on accepting, which the check after DoModal confirms with the new name.
            EXPECT_EQ(edit->text(), QStringLiteral("harbour.jpg"));
            auto *help = qobject_cast<QLabel *>(cvgui::FindControl(modal, CRenameFileDlg::IDC_HELP_TEXT));
            ASSERT_NE(help, nullptr);
            EXPECT_TRUE(help->text().startsWith(QStringLiteral("If more than one file is selected")));
            if (count == 2)
                SaveGrab(modal, "rename_file_dlg.png");
            edit->setText(QStringLiteral("quay.jpg"));
            // Enter in the field accepts the dialog as its OK button would, so DoModal returns
            // IDOK.
            QTest::keyClick(edit, Qt::Key_Return);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.m_strNewName, u"quay.jpg");
    }
}
