// The backup dialog in the running program: how it cuts the files into pieces, the titles it refuses,
// what a run leaves behind, how a piece is verified, and a whole backup to another drive started from the
// document's command; the Verify Backup dialog's buttons.
#include "dialog_answer.h"
#include "fake_volumes.h"
#include "library_fixture.h"
#include "running_frame.h"

#include "library/backup_dialogs.h"
#include "shell/corvane_app.h"
#include "shell/corvane_user_cfg.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/backup_lists.h"
#include "cvstore/catalogue.h"
#include "cvstore/catalogue_xml.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/keyword_tables.h"
#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Directory fixed at build time for pictures the tests leave behind; the planning test creates it
// before saving into it.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
// Set for the child that reads the saved catalogue back: the catalogue's path, then the files, a line each.
constexpr char kReadBackVariable[] = "CV_BACKUP_READ_BACK";

// Gives null both when the dialog has no control with this id and when the control is not a W,
// because qobject_cast passes null through. Callers that dereference the result directly rely on
// the id being of the type they ask for.
template <typename W> W *Control(CDialog &dlg, int id) {
    return qobject_cast<W *>(cvgui::FindControl(dlg.GetWidget(), static_cast<UINT>(id)));
}

// A missing or disabled button is recorded as a failure and the click is not sent. ASSERT leaves
// just this helper, so the calling test carries on and its later expectations run against the
// unchanged dialog.
void Click(CDialog &dlg, int id) {
    auto *button = Control<QAbstractButton>(dlg, id);
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isEnabled()) << id;
    // A check box or radio takes a click only on its indicator and text, which a wide one may not have at
    // its centre.
    const bool push = qobject_cast<QPushButton *>(button) != nullptr;
    QTest::mouseClick(button, Qt::LeftButton, {}, push ? button->rect().center() : QPoint(8, button->height() / 2));
}

// Next, as the user presses it, and the wait for the copy or comparison it starts on the worker.
void Next(CBackupDialog &dlg) {
    Click(dlg, CBackupDialog::IDC_NEXT);
    // Spinning keeps this thread's messages moving while the worker runs, so a question the worker
    // raises can be shown and answered. A test that must stop the dialog before that uses Click on
    // IDC_NEXT instead.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !dlg.IsStepRunning(); }, 20000));
}

// Tries a label first and then an edit field. A control that is neither, or is absent, reads as an
// empty string, so comparing with "" would not prove that the control exists.
std::string TextOf(CDialog &dlg, int id) {
    if (auto *label = Control<QLabel>(dlg, id))
        return label->text().toStdString();
    if (auto *edit = Control<QLineEdit>(dlg, id))
        return edit->text().toStdString();
    return {};
}

// Sends key events rather than setting the text, so the dialog sees input as from a user. Empty
// text still clears the field, which is how the empty title is entered.
void Type(CDialog &dlg, int id, const std::string &text) {
    auto *edit = Control<QLineEdit>(dlg, id);
    ASSERT_NE(edit, nullptr);
    edit->clear();
    QTest::keyClicks(edit, QString::fromStdString(text));
}

// Fills the file with a run of 23 characters starting at the seed, repeated. Two files with the
// same seed agree up to the shorter length; seeds 'a' and 'b' differ at every position. An
// existing file is truncated first.
void WriteBytes(const fs::path &file, std::size_t n, char seed = 'a') {
    std::ofstream out(file, std::ios::binary);
    for (std::size_t i = 0; i < n; ++i)
        out.put(static_cast<char>(seed + i % 23));
}

// A strip whose selection is the items given, by image number (-1 for an item without one).
class SelectedStrip : public desktest::FakeThumbs {
public:
    std::vector<int32_t> selected;
    // The strip keeps ownership of the items it hands out: the pointers last until the next call
    // or until the strip is destroyed. The answer is the same whatever `all` asks for.
    int CollectItems(std::vector<CThumbItemData *> &out, int all) const override {
        out.clear();
        made_.clear();
        for (int32_t image : selected) {
            made_.push_back(std::make_unique<CThumbItemData>());
            made_.back()->m_imageId = image;
            out.push_back(made_.back().get());
        }
        (void)all;
        return static_cast<int>(out.size());
    }

private:
    // Mutable because CollectItems is const yet has to keep the items it makes alive for its
    // caller.
    mutable std::vector<std::unique_ptr<CThumbItemData>> made_;
};

// Fixture for tests that drive the dialog over the running frame's document. Planning tests use
// Open with invented sizes; tests that really copy catalogue photos with LibraryPhotos and let the
// dialog collect them itself.
class BackupDialog : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        // Answers each message box at once with OK and keeps its text, so no box can block a test
        // and the wording can be checked afterwards.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.push_back(cvplat::Utf16ToUtf8(std::u16string(text)));
            return IDOK;
        });
        // The settings object is global, so both values are put back to zero here; otherwise a
        // size stored by one test would choose the radio in the next.
        g_UserCfg.SetNum(CFG_BACKUP_OPTIONS, 0);
        g_UserCfg.SetNum(CFG_BACKUP_CUSTOM_SIZE, 0);
        doc_.m_bAskBeforeIncreasingBackupSize = TRUE;
    }
    void TearDown() override {
        // The hook captures this fixture, so it has to go before the fixture does.
        cvgui::SetMessageBoxHook({});
        for (uint32_t image : images_)
            CvDbE_RemoveImage(image, nullptr);
        RunningFrame::TearDown();
    }
    // The dialog, made modeless over the document, with `files` sizes in place of the catalogue's list.
    void Open(CBackupDialog &dlg, const std::vector<uint64_t> &sizes) {
        // The document goes in before Create because the dialog takes the date style and zone of
        // its title from it.
        dlg.m_pDocument = &doc_;
        ASSERT_TRUE(dlg.Create(CBackupDialog::IDD, nullptr));
        // Whatever list the dialog gathered for itself is dropped, so the plan depends on the
        // given sizes alone.
        dlg.m_ImageList.count = 0;
        dlg.m_nTotalKb = 0;
        uint32_t key = 1;
        for (uint64_t size : sizes) {
            // The key stands for an image number and the value is the file's size in bytes. The
            // keys 1, 2, 3 and so on match no particular library photo, so a dialog filled this
            // way is for planning and not for copying.
            CvMarkup_ModifyKwList(&dlg.m_ImageList, key++, static_cast<uintptr_t>(size), CV_KW_APPEND, "tbkl");
            // Each file counts as its whole kilobytes plus 2: a 1 MB file gives 1024 + 2 = 1026,
            // and a file of one byte gives 0 + 2 = 2.
            dlg.m_nTotalKb += static_cast<int32_t>(size / 1024 + 2);
        }
        dlg.m_nFileCount = static_cast<int32_t>(sizes.size());
        // The totals were changed behind the dialog's back, so it has to be told to show them.
        dlg.ShowTotals();
    }
    // Pieces are numbered from 1, as in the folder names. A slot past the end or without a list
    // gives -1, which cannot be mistaken for the count of a real piece.
    static int PieceFiles(const CBackupDialog &dlg, int n) {
        return n < dlg.m_Parts.count && dlg.m_Parts.lists[n] ? dlg.m_Parts.lists[n]->count : -1;
    }
    // Library photos in dir_/lib/<sub>, catalogued.
    std::vector<uint32_t> LibraryPhotos(const std::vector<std::string> &names) {
        std::vector<uint32_t> made;
        for (const std::string &name : names) {
            const fs::path file = dir_ / "lib" / "Trip" / name;
            desktest::Jpeg(file);
            const uint32_t image = desktest::CataloguePhoto(file, "2024-05-01T10:00:00");
            // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a
            // value.
            EXPECT_NE(image, 0u) << name;
            made.push_back(image);
            // Remembered so that TearDown takes the photo out of the catalogue again.
            images_.push_back(image);
        }
        return made;
    }

    cvtest::TempDir dir_{"backup"};
    // Texts of the message boxes in the order shown; tests clear it before the step whose boxes
    // they count.
    std::vector<std::string> boxes_;
    std::vector<uint32_t> images_;
};

// Covers where a piece ends. With 1026 kB counted for a 1 MB file, 678 files make 695628 kB on a
// CD and one more would make 696654, so the other 322 go to a second piece.
TEST_F(BackupDialog, PlansPiecesThatFitTheChosenSize) {
    constexpr uint64_t kMb = 1 << 20;
    struct Case {
        const char *name;
        std::vector<uint64_t> sizes;
        int radio;
        std::vector<int> pieces; // files per piece
    };
    // The DVD case tells list order from best fit. A DVD takes 4597760 kB: 3000 MB and 2000 MB
    // together exceed it, so the second file opens a new piece, which the third joins. Putting the
    // third beside the first would also fit, but would give two and one.
    const Case cases[] = {
        {"1000 MB to CD", std::vector<uint64_t>(1000, kMb), CBackupDialog::IDC_SIZE_CD, {678, 322}},
        {"an odd byte costs a block", {695 * kMb / 2, 1}, CBackupDialog::IDC_SIZE_CD, {2}},
        {"hard disk takes all in one", std::vector<uint64_t>(3000, 4 * kMb), CBackupDialog::IDC_SIZE_HARD_DISK, {3000}},
        {"DVD keeps list order", {3000 * kMb, 2000 * kMb, 1000 * kMb}, CBackupDialog::IDC_SIZE_DVD, {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CBackupDialog dlg;
        Open(dlg, c.sizes);
        // Choosing a size is enough to make the plan; nothing else is pressed before the piece
        // count is read.
        Click(dlg, c.radio);
        EXPECT_EQ(dlg.m_nPieceCount, static_cast<int>(c.pieces.size()));
        EXPECT_EQ(TextOf(dlg, CBackupDialog::IDC_DISKS), std::to_string(c.pieces.size()));
        // Piece n of the expected list is slot n + 1 of the dialog's parts.
        for (std::size_t n = 0; n < c.pieces.size(); ++n)
            EXPECT_EQ(PieceFiles(dlg, static_cast<int>(n + 1)), c.pieces[n]);
        EXPECT_TRUE(Control<QAbstractButton>(dlg, CBackupDialog::IDC_CREATE_BACKUP)->isEnabled());
        // Just the first case has 1000 files, so one picture of the filled-in dialog is saved.
        if (c.sizes.size() == 1000) {
            fs::create_directories(kArtefacts);
            EXPECT_TRUE(
                dlg.GetWidget()->grab().save(QString::fromStdString((kArtefacts / "backup_plan.png").string())));
        }
    }
}

TEST_F(BackupDialog, PlansNothingWithoutASizeOrFiles) {
    {
        CBackupDialog dlg;
        Open(dlg, {1 << 20});
        // Clicking a radio button leaves it checked, so the state without a chosen size is set up
        // directly and the plan is then asked for by hand.
        for (int id : {CBackupDialog::IDC_SIZE_CD, CBackupDialog::IDC_SIZE_DVD, CBackupDialog::IDC_SIZE_DUAL_DVD,
                       CBackupDialog::IDC_SIZE_HARD_DISK, CBackupDialog::IDC_SIZE_CUSTOM})
            Control<QAbstractButton>(dlg, id)->setChecked(false);
        dlg.PlanPieces(TRUE);
        EXPECT_EQ(dlg.m_nPieceCount, 0);
        EXPECT_EQ(TextOf(dlg, CBackupDialog::IDC_DISKS), "0");
        EXPECT_FALSE(Control<QAbstractButton>(dlg, CBackupDialog::IDC_CREATE_BACKUP)->isEnabled());
    }
    {
        CBackupDialog dlg;
        Open(dlg, {});
        // Here a size is chosen but there is nothing to put in a piece, which must also leave the
        // count at zero and Create Backup disabled.
        Click(dlg, CBackupDialog::IDC_SIZE_CD);
        EXPECT_EQ(dlg.m_nPieceCount, 0);
        EXPECT_FALSE(Control<QAbstractButton>(dlg, CBackupDialog::IDC_CREATE_BACKUP)->isEnabled());
    }
}

// One file of 819200 kB is larger than a CD and larger than the custom size of 1000 kB. Both ask
// the user once; agreeing can raise the custom size, while the CD size stays fixed and the plan
// stays empty.
TEST_F(BackupDialog, AFileLargerThanAPieceRaisesOnlyTheCustomSize) {
    constexpr uint64_t kBig = 800ull << 20; // 819200 kB
    {
        CBackupDialog dlg;
        Open(dlg, {kBig, 1 << 20});
        // Has to exist before the click, because the question comes up while the click is being
        // handled.
        desktest::DialogAnswer yes(IDOK);
        Click(dlg, CBackupDialog::IDC_SIZE_CD);
        EXPECT_EQ(yes.seen, 1);
        // The figure in the question is the file's 819200 kB plus 2048.
        EXPECT_NE(cvplat::Utf16ToUtf8(yes.question).find("821248"), std::string::npos);
        EXPECT_EQ(dlg.m_nPieceCount, 0);
        EXPECT_FALSE(Control<QAbstractButton>(dlg, CBackupDialog::IDC_CREATE_BACKUP)->isEnabled());
    }
    {
        // Stored before the dialog is constructed, so that it comes up with the custom size of
        // 1000 kB.
        g_UserCfg.SetNum(CFG_BACKUP_OPTIONS, kBackupSizeCustom | 2);
        g_UserCfg.SetNum(CFG_BACKUP_CUSTOM_SIZE, 1000);
        CBackupDialog dlg;
        Open(dlg, {kBig, 1 << 20});
        desktest::DialogAnswer yes(IDOK);
        Click(dlg, CBackupDialog::IDC_SIZE_CUSTOM);
        EXPECT_EQ(yes.seen, 1);
        EXPECT_EQ(dlg.m_nCustomSizeKb, 819200);
        EXPECT_EQ(TextOf(dlg, CBackupDialog::IDC_CUSTOM_SIZE), "819200");
        // The size was raised just far enough for the big file, so the 1 MB file needs a piece of
        // its own.
        EXPECT_EQ(dlg.m_nPieceCount, 2);
        EXPECT_TRUE(Control<QAbstractButton>(dlg, CBackupDialog::IDC_CREATE_BACKUP)->isEnabled());
    }
}

TEST_F(BackupDialog, AStoredUnknownSizeComesUpAsDvd) {
    // The size bits hold a value that belongs to no radio. The dialog must fall back to DVD, plan
    // with 4597760 kB, and write the DVD value back, so that the unknown one does not stay in the
    // settings.
    g_UserCfg.SetNum(CFG_BACKUP_OPTIONS, 0x7c | 2);
    CBackupDialog dlg;
    Open(dlg, {});
    EXPECT_TRUE(Control<QAbstractButton>(dlg, CBackupDialog::IDC_SIZE_DVD)->isChecked());
    dlg.SetPieceSize();
    EXPECT_EQ(dlg.m_PieceSize.maxKb, 4597760);
    dlg.StoreOptions();
    EXPECT_EQ(g_UserCfg.GetNum(CFG_BACKUP_OPTIONS) & kBackupSizeMask, static_cast<int>(kBackupSizeDvd));
}

// The title becomes a folder under the root. An empty title or "." would mean the root itself,
// ".." its parent, and "a/b" two nested folders, so each must be refused before anything is
// created.
TEST_F(BackupDialog, RefusesTitlesThatNameNoSingleFolder) {
    const fs::path root = dir_ / "R";
    fs::create_directories(root);
    for (const char *title : {"", ".", "..", "a/b"}) {
        SCOPED_TRACE(title);
        boxes_.clear();
        CBackupDialog dlg;
        Open(dlg, {1 << 20});
        // A hard disk takes the file in one piece, which enables Create Backup, so the title is
        // the remaining reason for the refusal.
        Click(dlg, CBackupDialog::IDC_SIZE_HARD_DISK);
        Type(dlg, CBackupDialog::IDC_ROOT_FOLDER, root.string());
        Type(dlg, CBackupDialog::IDC_TITLE, title);
        Click(dlg, CBackupDialog::IDC_CREATE_BACKUP);
        EXPECT_FALSE(dlg.m_bBackupInProgress);
        // One box tells the user, and the root is still empty afterwards.
        EXPECT_EQ(boxes_.size(), 1u);
        EXPECT_TRUE(fs::is_empty(root));
        EXPECT_TRUE(fs::exists(dir_ / "R"));
    }
}

// The lengths cover both kinds of file end: 131072 bytes is exactly 128 KiB, while 300000 is two
// such blocks and 37856 bytes more.
TEST_F(BackupDialog, VerifiesCopiesByLengthAndBytes) {
    const fs::path library = dir_ / "library.bin";
    WriteBytes(library, 300000);
    const fs::path chunk = dir_ / "chunk.bin";
    WriteBytes(chunk, 131072);
    fs::copy_file(chunk, dir_ / "chunk-copy.bin");
    fs::copy_file(library, dir_ / "same.bin");
    fs::copy_file(library, dir_ / "half.bin");
    // The first half is still identical, so only a check of the length or of the missing end can
    // reject it.
    fs::resize_file(dir_ / "half.bin", 150000);
    // Same seed, so the first 300000 bytes equal the library file and just the extra last byte
    // differs.
    WriteBytes(dir_ / "longer.bin", 300001);
    // Same length as the library file with other bytes, so a check of the length alone would
    // accept it.
    WriteBytes(dir_ / "other.bin", 300000, 'b');
    struct Case {
        fs::path library, copy;
        bool good;
    };
    const Case cases[] = {
        {library, dir_ / "same.bin", true},
        {chunk, dir_ / "chunk-copy.bin", true},
        {library, dir_ / "half.bin", false},
        {library, dir_ / "longer.bin", false},
        {library, dir_ / "other.bin", false},
        {library, dir_ / "missing.bin", false},
        {dir_ / "missing.bin", dir_ / "same.bin", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BackupCopyMatches(c.library, c.copy), c.good) << c.copy;

    // Files compared per piece: every one on a hard disk or below 100, else at most fifty spread out.
    const int intervals[][3] = {{100, 0, 2}, {99, 0, 1}, {101, 0, 3}, {678, 0, 14}, {5000, 1, 1}};
    // The interval is the count divided by fifty, rounded up. For 101 files an interval of 2 would
    // check 51, so it becomes 3; for 678 files, 13.56 becomes 14 and 49 are checked. The flag
    // forces 1 even for 5000 files.
    for (const auto &[count, fixed, interval] : intervals)
        EXPECT_EQ(BackupCheckInterval(count, fixed != 0), interval) << count;
}

// Walks the whole way from the menu command to a saved catalogue: copy, verify, Done, then a
// second process that reads the result back.
TEST_F(BackupDialog, BacksUpToAnotherDriveFromTheCommandAndRecordsTheBackupTimes) {
    if (!desktest::HaveImageTools())
        GTEST_SKIP() << "needs convert and exiftool";
    const std::vector<uint32_t> photos = LibraryPhotos({"one.jpg", "two.jpg", "three.jpg"});
    const fs::path root = dir_ / "R";
    fs::create_directories(root);
    std::vector<DWORD_PTR> helps;
    CCorvaneApp::SetHelpHook([&](DWORD_PTR data, UINT) { helps.push_back(data); });
    std::vector<std::string> prompts;
    // The command does not return while the dialog is open, so the presses are prepared here and
    // run once the dialog is up.
    desktest::ModalAct<CBackupDialog> act([&](CBackupDialog &dlg) {
        Click(dlg, IDHELP);
        Click(dlg, CBackupDialog::IDC_ENTIRE_LIBRARY);
        Click(dlg, CBackupDialog::IDC_SIZE_HARD_DISK);
        Type(dlg, CBackupDialog::IDC_ROOT_FOLDER, root.string());
        Type(dlg, CBackupDialog::IDC_TITLE, "T");
        Click(dlg, CBackupDialog::IDC_CREATE_BACKUP);
        // The pending step is noted after Create Backup and after each Next. The expected 5, 4, 7
        // are copying, verifying and finished; the steps for writing a disc and deleting the piece
        // do not occur on a hard disk.
        prompts.push_back(std::to_string(dlg.m_nPendingStep));
        auto *done = Control<QAbstractButton>(dlg, IDOK);
        // The limit makes a dialog that stops advancing fail the test instead of looping for good.
        for (int presses = 0; presses < 5 && !done->isEnabled(); ++presses) {
            Next(dlg);
            prompts.push_back(std::to_string(dlg.m_nPendingStep));
        }
        // Closes the dialog, without which the command sent below would not return.
        Click(dlg, IDOK);
    });
    frame_.SendMessage(WM_COMMAND, 33161, 0);
    // The hook refers to a local vector, so it is removed before that goes out of scope.
    CCorvaneApp::SetHelpHook({});
    ASSERT_EQ(act.seen, 1);
    EXPECT_EQ(helps, std::vector<DWORD_PTR>{CBackupDialog::kHelpId});
    EXPECT_EQ(prompts, (std::vector<std::string>{"5", "4", "7"}));

    // The first piece is the folder "1" under the title, and copies keep their library folders
    // below it. The parent of one copy is therefore the counterpart of the whole Trip folder.
    const std::optional<fs::path> copy = BackupCopyPath(root / "T" / "1", photos[0]);
    ASSERT_TRUE(copy);
    // The recursive comparison fails on a missing file and on an extra one as well as on different
    // bytes.
    const cvtest::RunResult diff =
        cvtest::Run({"diff", "-r", (dir_ / "lib" / "Trip").string(), copy->parent_path().string()});
    EXPECT_EQ(diff.exitCode, 0) << diff.out;
    for (uint32_t image : photos)
        EXPECT_EQ(CvDb_GetIntransit(image), 0);

    // The catalogue as the program saves it, read back by a process of its own.
    const fs::path saved = dir_ / "saved.cvbd";
    ASSERT_EQ(CvDbE_SaveDataBase(0, saved.u16string().c_str(), &doc_.m_CatalogueTexts), 0);
    // Builds what the child expects: the saved catalogue's path on the first line, then the path
    // of each photo.
    std::string files = saved.string();
    for (const char *name : {"one.jpg", "two.jpg", "three.jpg"})
        files += "\n" + (dir_ / "lib" / "Trip" / name).string();
    ::setenv(kReadBackVariable, files.c_str(), 1);
    // Runs this same test program again with just the read-back test. A separate process is needed
    // because that test frees and reloads the process-wide store, which the frame here is still
    // using.
    const cvtest::RunResult child =
        cvtest::Run({"/proc/self/exe", "--gtest_filter=BackupReadBack.*"}, cvtest::Stderr::Join);
    ::unsetenv(kReadBackVariable);
    EXPECT_EQ(child.exitCode, 0) << child.out;
    // The exit code is not enough: a run in which the test was skipped or the filter matched
    // nothing also exits with 0. The line with one passed test shows that the check took place.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

// The child of the journey above: loads the catalogue it saved into this process's own store, and finds each
// backed-up file with its backup time and without an in-transit mark, and none of them in a "New or Changed"
// list.
TEST(BackupReadBack, TheSavedCatalogueKeepsTheBackupTimes) {
    // In an ordinary run the variable is not set and the test skips itself.
    const char *listed = std::getenv(kReadBackVariable);
    if (!listed)
        GTEST_SKIP() << "runs as the child of the backup journey";
    std::vector<std::string> lines;
    std::istringstream in(listed);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // One catalogue and at least one file; without a file the loop below would check nothing.
    ASSERT_GE(lines.size(), 2u);
    // Starts from an empty store, so what is found below comes from the loaded catalogue.
    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    cvtest::TempDir vault("backupvault");
    CV_KWLIST_STRUCT_T texts{};
    CV_KWLIST_STRUCT_T *lists = nullptr;
    const int32_t loaded = CvDbE_LoadDataBase(0, fs::path(lines[0]).u16string().c_str(),
                                              (vault / "vault.cvsv").u16string().c_str(), &texts, &lists, 15);
    ASSERT_TRUE(loaded == 0 || loaded == 1) << loaded;
    std::vector<uint32_t> images;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // The parent passes paths and not image numbers, so the numbers are obtained afresh from
        // this store.
        const uint32_t image = CvDbE_SpecifyImageFilenameU(fs::path(lines[i]).u16string().c_str(), u'/', 1);
        ASSERT_NE(image, 0u) << lines[i];
        // Must lie above the marker for an unknown time, so neither zero nor the marker passes for
        // a recorded backup.
        EXPECT_GT(CvDbE_GetBackupDate(image), uint64_t{CV_BACKUP_UNKNOWN_TIME}) << lines[i];
        EXPECT_EQ(CvDb_GetIntransit(image) & CV_IMAGE_IN_TRANSIT, 0) << lines[i];
        images.push_back(image);
    }
    CV_KWLIST_STRUCT_T again{0, 0, 1, nullptr, nullptr};
    int32_t total = 0, count = 0;
    CvDbE_CreateBackupImageList(&again, 0, CV_BACKUP_SINCE, &total, &count);
    // Other images may be in the list; what matters is that none of those just backed up is
    // offered again.
    for (int32_t i = 0; i < again.count; ++i)
        EXPECT_EQ(std::count(images.begin(), images.end(), static_cast<uint32_t>(again.keys[i])), 0);
    CvMarkup_FreeKwList(&again);
    CvDbE_FreeListOfLists(&lists);
    CvMarkup_FreeKwAllocList(&texts);
    CvDb_FreeAll(0, 1, 0);
}

// The strip offers three items, two of them with an image. The dialog must count 2 files, copy
// those two, and leave the unselected photo without a copy or a backup time.
TEST_F(BackupDialog, BacksUpOnlyTheSelectedFilesWithAnImage) {
    if (!desktest::HaveImageTools())
        GTEST_SKIP() << "needs convert and exiftool";
    const std::vector<uint32_t> photos = LibraryPhotos({"s1.jpg", "s2.jpg", "s3.jpg"});
    SelectedStrip strip;
    // The second photo is not selected; a selected item without an image cannot be backed up.
    strip.selected = {static_cast<int32_t>(photos[0]), -1, static_cast<int32_t>(photos[2])};
    doc_.m_pThumbsList = &strip;
    const fs::path root = dir_ / "R";
    fs::create_directories(root);
    std::string files, checked;
    desktest::ModalAct<CBackupDialog> act([&](CBackupDialog &dlg) {
        // Read before anything is clicked, since it is the command itself that must bring the
        // dialog up with the selection chosen.
        checked = Control<QAbstractButton>(dlg, CBackupDialog::IDC_SELECTED_FILES)->isChecked() ? "selected" : "";
        files = TextOf(dlg, CBackupDialog::IDC_TOTAL_FILES);
        Click(dlg, CBackupDialog::IDC_SIZE_HARD_DISK);
        Type(dlg, CBackupDialog::IDC_ROOT_FOLDER, root.string());
        Type(dlg, CBackupDialog::IDC_TITLE, "T");
        Click(dlg, CBackupDialog::IDC_CREATE_BACKUP);
        for (int presses = 0; presses < 5 && !Control<QAbstractButton>(dlg, IDOK)->isEnabled(); ++presses)
            Next(dlg);
        Click(dlg, IDOK);
    });
    frame_.SendMessage(WM_COMMAND, 33142, 0);
    // The strip is a local of this test, so the document must not keep pointing to it.
    doc_.m_pThumbsList = nullptr;
    ASSERT_EQ(act.seen, 1);
    EXPECT_EQ(checked, "selected");
    EXPECT_EQ(files, "2");
    const fs::path piece = root / "T" / "1";
    for (std::size_t i = 0; i < photos.size(); ++i) {
        SCOPED_TRACE(i);
        const bool chosen = i != 1;
        EXPECT_EQ(fs::exists(*BackupCopyPath(piece, photos[i])), chosen);
        EXPECT_EQ(CvDbE_GetBackupDate(photos[i]) != 0, chosen);
    }
}

TEST_F(BackupDialog, CancelDuringACopyStopsTheWorkerAndGivesTheMarksBack) {
    if (!desktest::HaveImageTools())
        GTEST_SKIP() << "needs convert and exiftool";
    const std::vector<uint32_t> photos = LibraryPhotos({"c1.jpg", "c2.jpg"});
    // A file that cannot be copied holds the worker at its question until the dialog answers.
    fs::remove(dir_ / "lib" / "Trip" / "c1.jpg");
    const fs::path root = dir_ / "R";
    fs::create_directories(root);
    // The question never gets its turn: the dialog is cancelled before it takes any message.
    desktest::DialogAnswer question(IDCANCEL);
    desktest::ModalAct<CBackupDialog> act([&](CBackupDialog &dlg) {
        Click(dlg, CBackupDialog::IDC_ENTIRE_LIBRARY);
        Click(dlg, CBackupDialog::IDC_SIZE_HARD_DISK);
        Type(dlg, CBackupDialog::IDC_ROOT_FOLDER, root.string());
        Type(dlg, CBackupDialog::IDC_TITLE, "T");
        Click(dlg, CBackupDialog::IDC_CREATE_BACKUP);
        // A plain click and not Next, whose waiting would let the worker's question be shown and
        // answered.
        Click(dlg, CBackupDialog::IDC_NEXT);
        EXPECT_TRUE(dlg.IsStepRunning());
        for (int id : {int(CBackupDialog::IDC_NEXT), int(IDOK), int(CBackupDialog::IDC_CREATE_BACKUP)})
            EXPECT_FALSE(Control<QAbstractButton>(dlg, id)->isEnabled()) << id;
        // Both photos are marked as soon as the step starts, including the one whose file is gone.
        for (uint32_t image : photos)
            EXPECT_NE(CvDb_GetIntransit(image) & CV_IMAGE_IN_TRANSIT, 0u);
        Click(dlg, IDCANCEL);
        // Checked straight after the click: Cancel itself has to end the worker before it returns.
        EXPECT_FALSE(dlg.IsStepRunning());
    });
    frame_.SendMessage(WM_COMMAND, 33161, 0);
    ASSERT_EQ(act.seen, 1);
    EXPECT_EQ(question.seen, 0);
    // A cancelled copy leaves no trace in the catalogue: the marks are gone and no backup time was
    // written.
    for (uint32_t image : photos) {
        EXPECT_EQ(CvDb_GetIntransit(image) & CV_IMAGE_IN_TRANSIT, 0u);
        EXPECT_EQ(CvDbE_GetBackupDate(image), 0u);
    }
}

// The first attempt fails at creating a folder and the same piece is then made again. The marks
// must be gone after the one verification that follows, however many attempts came before it.
TEST_F(BackupDialog, APieceMadeAgainAfterAFailedFolderHoldsItsMarksOnce) {
    if (!desktest::HaveImageTools())
        GTEST_SKIP() << "needs convert and exiftool";
    const std::vector<uint32_t> photos = LibraryPhotos({"r1.jpg", "r2.jpg"});
    const fs::path piece = dir_ / "R" / "T" / "1";
    const std::optional<fs::path> copy = BackupCopyPath(piece, photos[0]);
    ASSERT_TRUE(copy);
    // A file where the piece's drive-letter folder goes: the copy cannot make its folders.
    const fs::path blocker = piece / *copy->lexically_relative(piece).begin();
    fs::create_directories(piece);
    WriteBytes(blocker, 1);
    // Open is not used here, because it would replace the photos the dialog collected with
    // invented entries.
    CBackupDialog dlg;
    dlg.m_pDocument = &doc_;
    ASSERT_TRUE(dlg.Create(CBackupDialog::IDD, nullptr));
    Click(dlg, CBackupDialog::IDC_ENTIRE_LIBRARY);
    Click(dlg, CBackupDialog::IDC_SIZE_HARD_DISK);
    Type(dlg, CBackupDialog::IDC_ROOT_FOLDER, (dir_ / "R").string());
    Type(dlg, CBackupDialog::IDC_TITLE, "T");
    Click(dlg, CBackupDialog::IDC_CREATE_BACKUP);
    Next(dlg);
    // Step 9 is where the failed attempt leaves the dialog; pressing Next again repeats the copy
    // once the blocker is gone, and step 4 shows that it succeeded.
    ASSERT_EQ(dlg.m_nPendingStep, 9);
    fs::remove(blocker);
    Next(dlg);
    ASSERT_EQ(dlg.m_nPendingStep, 4);
    Next(dlg);
    EXPECT_EQ(dlg.m_nPendingStep, 7);
    for (uint32_t image : photos) {
        EXPECT_NE(CvDbE_GetBackupDate(image), 0u);
        EXPECT_EQ(CvDb_GetIntransit(image) & CV_IMAGE_IN_TRANSIT, 0u);
    }
    dlg.DestroyWindow();
}

// The zone is an index in half hours with 24 as UTC. With the clock at 19:45 UTC, index 33 adds
// 4:30 and gives 00:15 on the next day, while index -16 takes off 20 hours and gives 23:45 on the
// day before.
TEST_F(BackupDialog, TheTitleIsTodayInTheDocumentsDateStyleAndZone) {
    CvMarkup_SetOverrideNow(CvMarkup_ParseDate("2024-05-01T19:45:00+00:00", CV_DATE_ISO_ZONE, 0, 0));
    struct Case {
        int style, zone;
        const char *title;
    };
    // In the last case the date's slashes come out as dashes, because a title with a slash would
    // be refused when the backup is created.
    const Case cases[] = {
        {CV_DATE_MONTH_NAME, 24, "2024-May-01"},
        {CV_DATE_ISO_DAY, 24 + 8, "2024-05-01"},             // UTC+4: 23:45
        {CV_DATE_ISO_DAY, 24 + 9, "2024-05-02"},             // UTC+4:30: a quarter past midnight
        {CV_DATE_ISO_DAY, 24 - 2 * 20, "2024-04-30"},        // UTC-20 by the index: the day before
        {CV_DATE_SLASHED_12H, 24, "2024-05-01 07:45:00 PM"}, // a style with separators names one folder
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        doc_.m_nDateNoTimeFormat = c.style;
        doc_.m_nLocalTimeZone = c.zone;
        CBackupDialog dlg;
        Open(dlg, {});
        EXPECT_EQ(TextOf(dlg, CBackupDialog::IDC_TITLE), c.title);
    }
    // The replaced clock is shared by the whole process, so the real time is restored for the
    // tests that follow.
    CvMarkup_SetOverrideNow(0);
    doc_.m_nLocalTimeZone = 24;
}

TEST_F(BackupDialog, ToolTipsTellWhatEachControlDoes) {
    CBackupDialog dlg;
    Open(dlg, {1 << 20});
    dlg.GetWidget()->show();
    // The root folder's tip must quote the path in the field as well as its fixed text, so a path
    // is entered first.
    Type(dlg, CBackupDialog::IDC_ROOT_FOLDER, "/media/backups");
    const std::pair<int, std::vector<const char *>> cases[] = {
        {CBackupDialog::IDC_CREATE_BACKUP, {"start the backup process with the selected options"}},
        {CBackupDialog::IDC_SIZE_CD, {"fits on a writable CD"}},
        {CBackupDialog::IDC_SKIP_UNREADABLE, {"persist with the rest of the files"}},
        {CBackupDialog::IDC_ROOT_FOLDER, {"parent where all backup folder trees will be put", "/media/backups"}},
        {CBackupDialog::IDC_CUSTOM_SIZE, {"Consult the documentation"}},
    };
    for (const auto &[id, parts] : cases) {
        SCOPED_TRACE(id);
        QWidget *control = cvgui::FindControl(dlg.GetWidget(), static_cast<UINT>(id));
        ASSERT_NE(control, nullptr);
        const QPoint at = control->rect().center();
        // The tip event is sent directly to the control, so the test does not depend on a resting
        // mouse pointer or its delay.
        QHelpEvent help(QEvent::ToolTip, at, control->mapToGlobal(at));
        QApplication::sendEvent(control, &help);
        ASSERT_TRUE(QToolTip::isVisible());
        for (const char *part : parts)
            EXPECT_TRUE(QToolTip::text().contains(QString::fromUtf8(part))) << QToolTip::text().toStdString();
        QToolTip::hideText();
    }
    dlg.DestroyWindow();
}

// The three blocks share one dialog and build on each other: a stop at the first bad copy, a run
// through all of them, and a good run once the copies are repaired.
TEST_F(BackupDialog, AFailedVerificationAsksRecordsNothingAndVerifiesThePieceAgain) {
    if (!desktest::HaveImageTools())
        GTEST_SKIP() << "needs convert and exiftool";
    const std::vector<uint32_t> photos = LibraryPhotos({"p1.jpg", "p2.jpg", "p3.jpg"});
    const fs::path root = dir_ / "R";
    fs::create_directories(root);
    CBackupDialog dlg;
    dlg.m_pDocument = &doc_;
    ASSERT_TRUE(dlg.Create(CBackupDialog::IDD, nullptr));
    Click(dlg, CBackupDialog::IDC_ENTIRE_LIBRARY);
    Click(dlg, CBackupDialog::IDC_SIZE_HARD_DISK);
    Type(dlg, CBackupDialog::IDC_ROOT_FOLDER, root.string());
    Type(dlg, CBackupDialog::IDC_TITLE, "T");
    Click(dlg, CBackupDialog::IDC_CREATE_BACKUP);
    Next(dlg);
    ASSERT_EQ(dlg.m_nPendingStep, 4);
    const fs::path piece = root / "T" / "1";
    const fs::path first = *BackupCopyPath(piece, photos[0]), second = *BackupCopyPath(piece, photos[1]);
    const fs::path keptFirst = dir_ / "first.jpg";
    // Kept aside so that the third block can put the removed copy back.
    fs::copy_file(first, keptFirst);
    fs::remove(first);
    // With one copy missing, one cut in half and one intact, a full verification has to find two
    // failures.
    fs::resize_file(second, fs::file_size(second) / 2);

    {
        SCOPED_TRACE("No at the first failure");
        boxes_.clear();
        desktest::DialogAnswer no(IDCANCEL);
        Next(dlg);
        // Refusing stops the check at the first bad file, so the box reports 1 although two copies
        // are bad.
        EXPECT_EQ(no.seen, 1);
        EXPECT_NE(cvplat::Utf16ToUtf8(no.question).find(first.string()), std::string::npos);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], "1 files failed verification");
        // The piece stays at the verifying step, its photos keep their marks and no time is
        // written, not even for the intact copy.
        EXPECT_EQ(dlg.m_nPendingStep, 4);
        for (uint32_t image : photos) {
            EXPECT_EQ(CvDbE_GetBackupDate(image), 0u);
            EXPECT_NE(CvDb_GetIntransit(image), 0);
        }
    }
    {
        SCOPED_TRACE("Ignore All");
        boxes_.clear();
        desktest::DialogAnswer ignore(IDIGNORE);
        Next(dlg);
        // Asked once for two failures: Ignore All ticks the box against further questions, and the
        // check still goes on to count both.
        EXPECT_EQ(ignore.seen, 1);
        EXPECT_TRUE(Control<QAbstractButton>(dlg, CBackupDialog::IDC_DONT_POPUP)->isChecked());
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], "2 files failed verification");
        EXPECT_EQ(dlg.m_nPendingStep, 4);
    }
    {
        SCOPED_TRACE("the piece written again");
        fs::copy_file(keptFirst, first);
        // The halved copy still exists and has to be overwritten, whereas the first was removed
        // and can simply be copied back.
        fs::copy_file(dir_ / "lib" / "Trip" / "p2.jpg", second, fs::copy_options::overwrite_existing);
        boxes_.clear();
        Next(dlg);
        EXPECT_EQ(dlg.m_nPendingStep, 7);
        EXPECT_TRUE(Control<QAbstractButton>(dlg, IDOK)->isEnabled());
        for (uint32_t image : photos) {
            EXPECT_NE(CvDbE_GetBackupDate(image), 0u);
            EXPECT_EQ(CvDb_GetIntransit(image), 0);
        }
    }
    dlg.DestroyWindow();
}

TEST_F(BackupDialog, ADiscPieceIsVerifiedWhereTheChosenDeviceIsMounted) {
    if (!desktest::HaveImageTools())
        GTEST_SKIP() << "needs convert and exiftool";
    // Made before the dialog, whose device list is filled from the volumes present when it is
    // created.
    desktest::FakeVolumes volumes;
    const std::vector<uint32_t> photos = LibraryPhotos({"d1.jpg", "d2.jpg", "d3.jpg"});
    const fs::path root = dir_ / "R";
    fs::create_directories(root);
    CBackupDialog dlg;
    dlg.m_pDocument = &doc_;
    ASSERT_TRUE(dlg.Create(CBackupDialog::IDD, nullptr));
    auto *device = Control<QComboBox>(dlg, CBackupDialog::IDC_DEVICE);
    const int disc = device->findText(QString::fromStdString(volumes.E().string()));
    ASSERT_GE(disc, 0);
    EXPECT_GE(device->findText(QString::fromStdString(volumes.H().string())), 0);
    // D is not offered as a device, while E and H are.
    EXPECT_EQ(device->findText(QString::fromStdString(volumes.D().string())), -1);
    Click(dlg, CBackupDialog::IDC_ENTIRE_LIBRARY);
    Click(dlg, CBackupDialog::IDC_SIZE_CD);
    Type(dlg, CBackupDialog::IDC_ROOT_FOLDER, root.string());
    Type(dlg, CBackupDialog::IDC_TITLE, "T");
    Click(dlg, CBackupDialog::IDC_CREATE_BACKUP);
    Next(dlg);
    ASSERT_EQ(dlg.m_nPendingStep, 3);
    // The user writes the piece to the disc; the piece folder no longer holds the copies.
    const fs::path piece = root / "T" / "1";
    fs::copy(piece, volumes.E(), fs::copy_options::recursive);
    // With the copies gone from the piece folder, verification can succeed only by reading the
    // chosen device.
    for (uint32_t image : photos)
        fs::remove(*BackupCopyPath(piece, image));
    device->setCurrentIndex(disc);
    boxes_.clear();
    desktest::DialogAnswer no(IDCANCEL);
    // The first press confirms that the disc has been written, and the second compares its files
    // with the library.
    Next(dlg);
    Next(dlg);
    EXPECT_EQ(no.seen, 0);
    EXPECT_EQ(dlg.m_nPendingStep, 6);
    // Below 100 files the interval is 1, so the spot check covers all three.
    EXPECT_EQ(boxes_, std::vector<std::string>{"3 files spot checked and verified OK"});
    for (uint32_t image : photos)
        EXPECT_NE(CvDbE_GetBackupDate(image), 0u);
    dlg.DestroyWindow();
}

// The title folder already exists with a user's file in it, and another folder stands beside it.
// Deleting the finished piece must take away folder "1" and leave both of these alone.
TEST_F(BackupDialog, ADiscRunDeletesOnlyWhatItMade) {
    if (!desktest::HaveImageTools())
        GTEST_SKIP() << "needs convert and exiftool";
    const std::vector<uint32_t> photos = LibraryPhotos({"a.jpg", "b.jpg"});
    const fs::path root = dir_ / "R";
    fs::create_directories(root / "T");
    fs::create_directories(root / "other");
    WriteBytes(root / "T" / "mine.txt", 10);
    WriteBytes(root / "other" / "keep.txt", 10);
    CBackupDialog dlg;
    dlg.m_pDocument = &doc_;
    ASSERT_TRUE(dlg.Create(CBackupDialog::IDD, nullptr));
    Click(dlg, CBackupDialog::IDC_ENTIRE_LIBRARY);
    Click(dlg, CBackupDialog::IDC_SIZE_CD);
    Click(dlg, CBackupDialog::IDC_HARD_LINKS);
    Type(dlg, CBackupDialog::IDC_ROOT_FOLDER, root.string());
    Type(dlg, CBackupDialog::IDC_TITLE, "T");
    Click(dlg, CBackupDialog::IDC_CREATE_BACKUP);
    std::vector<int> steps;
    for (int presses = 0; presses < 8 && !Control<QAbstractButton>(dlg, IDOK)->isEnabled(); ++presses) {
        // Step 6 is the last moment at which the verified copies exist, since the next press
        // deletes them.
        if (dlg.m_nPendingStep == 6) {
            EXPECT_TRUE(BackupCopyPath(root / "T" / "1", photos[0]).has_value());
            // Library and piece share the file system here, so the copy is a link to the library file.
            EXPECT_EQ(fs::hard_link_count(*BackupCopyPath(root / "T" / "1", photos[0])), 2u);
        }
        Next(dlg);
        steps.push_back(dlg.m_nPendingStep);
    }
    // A disc run passes through writing (3), verifying (4) and deleting the piece (6) before it is
    // finished (7).
    EXPECT_EQ(steps, (std::vector<int>{3, 4, 6, 7}));
    EXPECT_FALSE(fs::exists(root / "T" / "1"));
    EXPECT_TRUE(fs::exists(root / "T" / "mine.txt"));
    EXPECT_TRUE(fs::exists(root / "other" / "keep.txt"));
    // Back to one link: the piece's name for the file was removed and the library's own file is
    // still there.
    EXPECT_EQ(fs::hard_link_count(dir_ / "lib" / "Trip" / "a.jpg"), 1u);
    dlg.DestroyWindow();
}

// The characters &, | and % have a meaning in a batch file, so a name containing them shows
// whether leftovers are written as plain text.
TEST_F(BackupDialog, LeftoverFilesAreListedAsDataNotAsAScript) {
    if (!desktest::HaveImageTools())
        GTEST_SKIP() << "needs convert and exiftool";
    const std::vector<uint32_t> photos = LibraryPhotos({"ok.jpg", "a&b|c%d.jpg"});
    // Removed after it was catalogued, so the file is still in the plan but cannot be copied.
    fs::remove(dir_ / "lib" / "Trip" / "a&b|c%d.jpg");
    g_UserCfg.SetNum(CFG_BACKUP_OPTIONS, kBackupPutBackList | kBackupSkipUnreadable | kBackupSizeHardDisk | 2);
    const fs::path root = dir_ / "R";
    fs::create_directories(root);
    CBackupDialog dlg;
    dlg.m_pDocument = &doc_;
    ASSERT_TRUE(dlg.Create(CBackupDialog::IDD, nullptr));
    // Set directly because the stored options may have ticked the box already, and a click would
    // then clear it.
    Control<QAbstractButton>(dlg, CBackupDialog::IDC_SKIP_UNREADABLE)->setChecked(true);
    Type(dlg, CBackupDialog::IDC_ROOT_FOLDER, root.string());
    Type(dlg, CBackupDialog::IDC_TITLE, "T");
    Click(dlg, CBackupDialog::IDC_CREATE_BACKUP);
    Next(dlg);
    const fs::path piece = root / "T" / "1";
    EXPECT_FALSE(fs::exists(piece / "putback.bat"));
    std::ifstream list(piece / "putback.txt");
    std::string line;
    ASSERT_TRUE(std::getline(list, line));
    // One line per leftover: its path within the piece, a tab, and the library path it belongs to.
    // The photo that was copied does not appear.
    EXPECT_EQ(line, "bat/a&b|c%d.jpg\t" + (dir_ / "lib" / "Trip" / "a&b|c%d.jpg").string());
    EXPECT_FALSE(std::getline(list, line));
    dlg.DestroyWindow();
}

// Opens the dialog twice, once for each way of closing it, and checks that its other controls are
// disabled and that Help asks for the same page both times.
TEST_F(BackupDialog, VerifyBackupClosesWithDoneAndCancelAndOffersNothingElse) {
    std::vector<DWORD_PTR> helps;
    CCorvaneApp::SetHelpHook([&](DWORD_PTR data, UINT) { helps.push_back(data); });
    for (int button : {IDOK, IDCANCEL}) {
        CVerifyBackupDlg dlg;
        desktest::ModalAct<CVerifyBackupDlg> act([&](CVerifyBackupDlg &shown) {
            for (int id :
                 {CVerifyBackupDlg::IDC_VERIFY_NOW, CVerifyBackupDlg::IDC_NEXT, CVerifyBackupDlg::IDC_FULL_VERIFY,
                  CVerifyBackupDlg::IDC_SPOT_CHECK, CVerifyBackupDlg::IDC_FOLDER, CVerifyBackupDlg::IDC_DEVICE})
                EXPECT_FALSE(cvgui::FindControl(shown.GetWidget(), static_cast<UINT>(id))->isEnabled()) << id;
            Click(shown, IDHELP);
            Click(shown, button);
        });
        // The prepared presses run inside DoModal, which returns the id of the button that closed
        // the dialog.
        EXPECT_EQ(dlg.DoModal(), button);
        EXPECT_EQ(act.seen, 1);
    }
    CCorvaneApp::SetHelpHook({});
    EXPECT_EQ(helps, (std::vector<DWORD_PTR>{CVerifyBackupDlg::kHelpId, CVerifyBackupDlg::kHelpId}));
    // Both help pages must be accepted by the HTML parser; its exit code is the whole test.
    for (const char *page : {"98697.html", "98699.html"})
        EXPECT_EQ(
            cvtest::Run({"xmllint", "--html", "--noout", (fs::path(CV_INSTALL_DIR) / "help" / page).string()}).exitCode,
            0)
            << page;
}

} // namespace
