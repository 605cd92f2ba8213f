// Adding folders to the library: the recursive folder scan over real folders (sizes, amounts, skipped
// names, sidecars, doubled extensions, a symlink loop), the counts a listed folder gets, the refresh
// after an agent pass, the folder path messages, the scan window's cancel question and the library
// tree's clicks and wheel.
#include "library_fixture.h"

#include "document/cfg_keys.h"

#include "library/library_tree_ctrl.h"
#include "library/scan_dialog.h"
#include "metadata/metadata_tree_view.h"

#include "cvplatformgui/wnd.h"
#include "cvstore/images.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QLabel>
#include <QLineEdit>
#include <QTreeView>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <sys/resource.h>

namespace fs = std::filesystem;
using cvtest::SpinUntil;
using desktest::ClickInModal;
using desktest::U16;

namespace {

// Makes missing parent folders first, so a test can name a file at any depth. The content is a run
// of the letter x and no real picture, so a test can rely only on the file's name, place and size.
void WriteBytes(const fs::path &file, size_t bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

// Cuts at each semicolon and drops empty pieces, so "a;;b" gives a and b, and an empty text gives
// an empty list.
std::vector<std::u16string> Split(std::u16string_view text) {
    std::vector<std::u16string> out;
    for (size_t start = 0; start <= text.size();) {
        // After the last semicolon find returns npos, and the minimum turns that into the end of
        // the text. The last piece is thus taken whole, and start then moves past the size, which
        // ends the loop.
        const size_t end = std::min(text.find(u';', start), text.size());
        if (end > start)
            out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

class LibraryScan : public desktest::LibraryPane {
protected:
    // The base sets up the document and the pane first. The lists are then written straight into
    // the document, so the scans here do not depend on what a settings file holds.
    void SetUp() override {
        LibraryPane::SetUp();
        // The default lists of the settings file.
        doc.m_PhotoExtensions = Split(u"jpg;cvsi;jpeg;tiff;tif;png");
        doc.m_MusicExtensions = Split(u"mp3;ogg;wma");
        doc.m_VideoExtensions = Split(u"avi;wmv;mpg");
        doc.m_CvsiExtensions = Split(u"cvsi");
        doc.m_SchematicExtensions = Split(u"svg");
        // The two combined lists are appended to below, so they must start empty. No duplicates
        // are removed: cvsi stands in both the photo list and the cvsi list and so enters each
        // combined list twice.
        doc.m_AllMediaExtensions.clear();
        doc.m_ManagedMediaExtensions.clear();
        for (auto *list : {&doc.m_PhotoExtensions, &doc.m_MusicExtensions, &doc.m_VideoExtensions,
                           &doc.m_CvsiExtensions, &doc.m_SchematicExtensions})
            doc.m_AllMediaExtensions.insert(doc.m_AllMediaExtensions.end(), list->begin(), list->end());
        for (auto *list : {&doc.m_PhotoExtensions, &doc.m_CvsiExtensions, &doc.m_SchematicExtensions})
            doc.m_ManagedMediaExtensions.insert(doc.m_ManagedMediaExtensions.end(), list->begin(), list->end());
    }
    // The listed folders, relative to the root.
    std::set<std::string> Listed() {
        // Paths are made relative to the fixture's root, so a row for the root itself reads ".".
        // The set frees the comparison from the order in which the scan met the folders.
        std::set<std::string> names;
        for (int row = 0; row < view.GetRows().Count(); ++row)
            names.insert(
                fs::relative(cvplat::Utf16ToUtf8(view.GetRows().Row(row).texts[kColFullPath]), root.path()).string());
        return names;
    }
};

// One scan: make builds the files under a fresh folder, found is the number ScanFolder must
// return, and listed holds the folders that must get a row, relative to that folder.
struct ScanCase {
    const char *name;
    std::function<void(const fs::path &)> make;
    // The first two go into the document's settings and the flags go to ScanFolder. A file of 500
    // bytes falls short of a minSize of 1, while one of 2048 bytes meets it.
    int minSize, minAmount, flags;
    std::vector<std::u16string> extensions; // empty: the managed kinds
    int found;
    std::set<std::string> listed;
};

// Counting and listing are checked apart, because a matching file adds to the returned count even
// where its folder gets no row. Four photos against an amount of 5 give a count of 4 and no row;
// seven give 7 and the row "a".
TEST_F(LibraryScan, FolderScanCountsAndListsAsTheSettingsSay) {
    // Returns a maker for n photos in the folder a. The inner lambda copies n and bytes, since it
    // runs long after the outer call has returned.
    const auto photos = [](int n, size_t bytes) {
        return [=](const fs::path &r) {
            for (int i = 0; i < n; ++i)
                WriteBytes(r / "a" / ("p" + std::to_string(i) + ".jpg"), bytes);
        };
    };
    const ScanCase cases[] = {
        {"small photos are counted, not listed", photos(3, 500), 1, 1, 1, {}, 3, {}},
        {"any size lists", photos(3, 500), 0, 1, 1, {}, 3, {"a"}},
        {"the fifth file lists, once", photos(7, 2048), 1, 5, 1, {}, 7, {"a"}},
        {"four files of five", photos(4, 2048), 1, 5, 1, {}, 4, {}},
        {"no amount counts as one", photos(1, 2048), 1, 0, 1, {}, 1, {"a"}},
        {"an upper-case list entry", photos(2, 2048), 1, 1, 1, {u"JPG"}, 2, {"a"}},
        {"skipped folder names",
         [](const fs::path &r) {
             // The skipped names are matched with their case: RECYCLER is passed over while
             // Recycler is scanned. One of the four files is therefore counted.
             for (const char *name : {"Temp", "tmp", "RECYCLER", "Recycler"})
                 WriteBytes(r / name / "x.jpg", 2048);
         },
         1,
         1,
         1,
         {},
         1,
         {"Recycler"}},
        {"everything is scanned with 0x8",
         [](const fs::path &r) {
             // The same kind of names as in the case before, but the added flag turns the skipping
             // off, so all three files count and all three folders are listed.
             for (const char *name : {"Temp", "RECYCLER", "Recycler"})
                 WriteBytes(r / name / "x.jpg", 2048);
         },
         1,
         1,
         1 | 0x8,
         {},
         3,
         {"Temp", "RECYCLER", "Recycler"}},
        {"no descent with 0x10",
         [](const fs::path &r) {
             // The picture at the top is counted and the one in sub is not. The scanned folder can
             // be listed itself, which shows as "." in the relative paths.
             WriteBytes(r / "x.jpg", 2048);
             WriteBytes(r / "sub" / "y.jpg", 2048);
         },
         1,
         1,
         1 | 0x10,
         {},
         1,
         {"."}},
        {"sidecars and dot folders never count",
         [](const fs::path &r) {
             // Both files have a wanted extension and enough bytes, so the leading dot, of the
             // file or of its folder, is all that keeps them out.
             WriteBytes(r / ".a.jpg", 2048);
             WriteBytes(r / ".thumbs" / "x.jpg", 2048);
         },
         1,
         1,
         1,
         {},
         0,
         {}},
        {"a cvsi file counts twice",
         [](const fs::path &r) { WriteBytes(r / "s" / "x.cvsi", 2048); },
         1,
         1,
         1,
         {},
         2,
         {"s"}},
        {"a name without a dot is its own extension",
         [](const fs::path &r) { WriteBytes(r / "d" / "jpg", 2048); },
         1,
         1,
         1,
         {},
         1,
         {"d"}},
        {"a symlink loop ends",
         [](const fs::path &r) {
             WriteBytes(r / "a" / "x.jpg", 2048);
             // The link's target is relative to the folder that holds it, so a/b leads back to the
             // top of the tree and a/b/a/b and so on never ends. The count of 1 shows that x.jpg
             // is not counted again through the link.
             fs::create_directory_symlink("..", r / "a" / "b");
         },
         1,
         1,
         1,
         {},
         1,
         {"a"}},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.name);
        cvtest::TempDir tree{"scan"};
        c.make(tree.path());
        // The scan takes its limits from the document, so they must be set before ScanFolder is
        // called.
        doc.m_nMinFileSize = c.minSize;
        doc.m_nMinFileAmount = c.minAmount;
        std::u16string first;
        const int found = view.ScanFolder(
            U16(tree.path()), c.extensions.empty() ? doc.m_ManagedMediaExtensions : c.extensions, c.flags, first);
        EXPECT_EQ(found, c.found);
        // The case has a temporary folder of its own, so Listed(), which measures from the
        // fixture's root, would give the wrong names here.
        std::set<std::string> listed;
        for (int row = 0; row < view.GetRows().Count(); ++row)
            listed.insert(
                fs::relative(cvplat::Utf16ToUtf8(view.GetRows().Row(row).texts[kColFullPath]), tree.path()).string());
        EXPECT_EQ(listed, c.listed);
        // Each case starts from an empty list.
        {
            // Both locks are held while rows are removed, the list's before the chain's. Remove(0)
            // takes the first row each time and ends the loop when none is left.
            std::lock_guard list(view.GetRows().ListLock());
            std::lock_guard chain(view.GetRows().ChainLock());
            while (view.GetRows().Remove(0)) {
            }
        }
        // The catalogue outlives the pane's rows and is shared by the whole program, so the
        // folders of this case are taken out of it too before the next one.
        desktest::ForgetLibraryFolders();
    }
}

// A tree 1,101 folders deep with a picture at the top and one at the bottom, scanned with only a few dozen
// descriptors to spare: the scan closes each folder before it descends, so it finds both.
TEST_F(LibraryScan, ADeepTreeIsScannedWithAFewOpenFolders) {
    cvtest::TempDir tree{"deep"};
    fs::path bottom = tree.path();
    // The append changes bottom itself, so each round makes one folder inside the last. With a
    // one-letter name, 1101 levels add 2202 characters, which leaves the path below Linux's usual
    // limit of 4096.
    for (int level = 0; level < 1101; ++level)
        fs::create_directory(bottom /= "d");
    WriteBytes(tree.path() / "top.jpg", 2048);
    WriteBytes(bottom / "bottom.jpg", 2048);
    doc.m_nMinFileSize = 1;
    doc.m_nMinFileAmount = 1;
    std::size_t open = 0;
    // Each entry is one open descriptor of this process, the one used for this listing included.
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd"))
        ++open;
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    rlimit few = was;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without special rights.
    few.rlim_cur = open + 32;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    std::u16string first;
    // No check stands between this scan and the call that restores the limit. The limit holds for
    // the whole process, so a check that returned early here would leave the later tests short of
    // descriptors.
    const int found = view.ScanFolder(U16(tree.path()), doc.m_ManagedMediaExtensions, 1, first);
    ::setrlimit(RLIMIT_NOFILE, &was);
    EXPECT_EQ(found, 2);
    std::set<std::u16string> listed;
    for (int row = 0; row < view.GetRows().Count(); ++row)
        listed.insert(view.GetRows().Row(row).texts[kColFullPath]);
    EXPECT_TRUE(listed.contains(U16(bottom))) << "the bottom folder is listed";
}

TEST_F(LibraryScan, AListedFolderCountsTheKindsOfItsFilesAndSelectsTheFirstListedFolder) {
    WriteBytes(root / "mixed" / "a.jpg", 2048);
    WriteBytes(root / "mixed" / "b.jpg", 2048);
    WriteBytes(root / "mixed" / "c.mp3", 2048);
    WriteBytes(root / "mixed" / "d.svg", 2048);
    std::u16string first;
    // Two JPEGs, one mp3 and one svg make 4. The list of all media is passed because the managed
    // kinds leave music out.
    EXPECT_EQ(view.ScanFolder(U16(root.path()), doc.m_AllMediaExtensions, 1 | 4, first), 4);
    EXPECT_EQ(first, U16(root / "mixed"));
    ShellItemData *record = view.FindFolderRecord(U16(root / "mixed"));
    ASSERT_NE(record, nullptr);
    const int32_t *counts = record->catalogue->analysis_counters;
    // The 2 is the pair of JPEGs, and the two ones are the mp3 and the svg. The five counters add
    // up to the 4 files that the scan returned.
    EXPECT_EQ(std::vector<int32_t>(counts, counts + 5), (std::vector<int32_t>{1, 2, 0, 0, 1}));
    // The excluded flag is in the mask though it is not in the expected value, so the check also
    // fails if that flag is set.
    EXPECT_EQ(record->catalogue->flags & (CV_FOLDER_STATISTICS_PENDING | CV_FOLDER_MONITORED | CV_FOLDER_EXCLUDED),
              CV_FOLDER_STATISTICS_PENDING | CV_FOLDER_MONITORED);
    // Lets the messages waiting in the queue be handled before the list's text is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(cvplat::Utf16ToUtf8(view.GetFolderList().GetItemText(0, kColFiles)), "4");
}

TEST_F(LibraryScan, FolderPathMessagesRemoveAFileImageAndRefuseAnEmptyPath) {
    WriteBytes(root / "f" / "x.jpg", 2048);
    const std::u16string file = U16(root / "f" / "x.jpg");
    ASSERT_NE(CvDbE_SpecifyImageFilenameU(file.c_str(), u'/', 0), 0u);
    // Sent without a path, the message is answered at once with -1. Sending is used here because a
    // posted message would give no result to check.
    EXPECT_EQ(view.SendMessage(CFolderView::kSelectFolder, 0, 2), -1);
    ASSERT_TRUE(CFolderView::PostSelectFolder(view.GetSafeHwnd(), file, 2));
    // The posted message is handled later by the event loop, hence the wait. With 1 as its last
    // argument the lookup gives 0 once the image is gone, so asking repeatedly does not enter the
    // file anew.
    EXPECT_TRUE(SpinUntil([&] { return CvDbE_SpecifyImageFilenameU(file.c_str(), u'/', 1) == 0; }));

    // Kind 1 adds the folder to the library.
    ASSERT_TRUE(CFolderView::PostSelectFolder(view.GetSafeHwnd(), U16(root / "f"), 1));
    EXPECT_TRUE(SpinUntil([&] {
        // All three are awaited together: the folder's flag, the end of the scan and the row do
        // not have to come at the same moment.
        return (CvDbE_GetDirectoryFlagsW(U16(root / "f").c_str()) & CV_FOLDER_MONITORED) && !view.IsScanning() &&
               Listed() == std::set<std::string>{"f"};
    }));
}

TEST_F(LibraryScan, ARefreshDropsTheRowOfAFolderExcludedMeanwhile) {
    WriteBytes(root / "keep" / "x.jpg", 2048);
    WriteBytes(root / "gone" / "x.jpg", 2048);
    std::u16string first;
    view.ScanFolder(U16(root.path()), doc.m_ManagedMediaExtensions, 1, first);
    ASSERT_EQ(Listed(), (std::set<std::string>{"keep", "gone"}));
    // The folder is removed in the catalogue alone. Its row stays in the pane, and its file stays
    // on disk, until a refresh compares the two.
    ASSERT_EQ(CvDbE_RemoveFolderFromDatabaseA((root / "gone").string().c_str()), 0);
    view.SendMessage(CFolderView::WM_SCAN_PASS_DONE, 3, 0);
    ASSERT_TRUE(SpinUntil([&] { return !view.IsScanning() && Listed() == std::set<std::string>{"keep"}; }));
    // The pane keeps its rows and a chain beside them; dropping a row must change both alike.
    EXPECT_TRUE(view.GetRows().ChainMatchesRows());
    // The worker's notice reaches the list through the pane's queue.
    EXPECT_TRUE(SpinUntil([&] { return view.GetFolderList().GetItemCount() == 1; }));
}

// A pane whose fill notes how many run at once.
class CountingFolderView : public CFolderView {
public:
    // The counter goes up before the base's fill and down after it, so two overlapping fills would
    // both be inside and maxRunning would reach 2. Only refreshes add to fills, since the test of
    // bRefresh comes first.
    void FillFolderList(BOOL bRefresh) override {
        const int now = ++running;
        maxRunning = std::max(maxRunning.load(), now);
        // The first fill holds on until the second refresh has started.
        if (bRefresh && fills++ == 0)
            while (started.load() < 2)
                std::this_thread::yield();
        CFolderView::FillFolderList(bRefresh);
        --running;
    }
    // Atomic because both refresh threads change and read them while the other runs.
    std::atomic<int> running{0}, maxRunning{0}, fills{0}, started{0};
};

// The first fill is held until both threads have set out, which gives the second every chance to
// run beside it. The expected values say that the second refresh waits its turn and is not
// dropped: two fills, at most one at a time.
TEST(LibraryRefresh, TwoPassesInQuickSuccessionNeverRefreshAtOnce) {
    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    CCorvaneDoc doc;
    CountingFolderView view;
    view.SetDocument(&doc);
    ASSERT_TRUE(view.Create(nullptr, nullptr, 0, RECT{0, 0, 400, 200}, nullptr, 0));
    std::vector<std::thread> passes;
    for (int i = 0; i < 2; ++i)
        passes.emplace_back([&] {
            // Must come before the refresh. If a thread blocked in RefreshLibraryThread had not
            // yet been counted, the first fill would wait for it for ever.
            ++view.started;
            CFolderView::RefreshLibraryThread(&view);
        });
    for (std::thread &t : passes)
        t.join();
    EXPECT_EQ(view.fills.load(), 2);
    EXPECT_EQ(view.maxRunning.load(), 1);
    view.SetDocument(nullptr);
}

// Gives an empty string when the control is missing or is no label, so a wait on the text simply
// goes on instead of crashing.
std::string LineText(CScanDialog &dlg, UINT id) {
    auto *label = qobject_cast<QLabel *>(dlg.GetDlgItemWidget(static_cast<int>(id)));
    return label ? label->text().toStdString() : std::string();
}

TEST(ScanDialog, ClosingAsksAndOnlyCancelScanSetsTheCancelEvent) {
    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    CCorvaneDoc doc;
    // No agent runs in this test. The two events are made here, both unset, so that the test can
    // see which of them the window sets.
    doc.m_ScanAgent.agentEvent = std::make_unique<cvplat::Event>(true, false);
    doc.m_ScanAgent.secondAgentEvent = std::make_unique<cvplat::Event>(true, false);
    CScanDialog dlg(&doc);
    ASSERT_TRUE(dlg.Create(CScanDialog::IDD));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_EQ(dlg.GetDlgItem(CScanDialog::IDC_HIDE) != nullptr, true);
    EXPECT_EQ(static_cast<FooButton *>(dlg.GetDlgItem(CScanDialog::IDC_HIDE))->GetButtonKind(), 11);

    // The click is arranged before the close is sent, because the send does not return until the
    // question it opens has been answered.
    cvtest::Soon([] { ClickInModal("Continue Scan"); });
    dlg.SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(dlg.GetWidget()->isVisible());
    // A wait of 0 only looks at the event: a timeout means it is not set.
    EXPECT_EQ(doc.m_ScanAgent.secondAgentEvent->Wait(0), static_cast<DWORD>(WAIT_TIMEOUT));

    cvtest::Soon([] { ClickInModal("Cancel Scan"); });
    dlg.SendMessage(WM_CLOSE, 0, 0);
    EXPECT_FALSE(dlg.GetWidget()->isVisible());
    EXPECT_EQ(doc.m_ScanAgent.secondAgentEvent->Wait(0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(doc.m_ScanAgent.agentEvent->Wait(0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the agent lives on";

    // The agent's lines arrive by message; the tip of the folder line is the folder text.
    ASSERT_TRUE(CScanDialog::PostLine(dlg.GetSafeHwnd(), CScanDialog::IDC_FOLDER_LINE, u"/pictures/2024"));
    ASSERT_TRUE(SpinUntil([&] { return LineText(dlg, CScanDialog::IDC_FOLDER_LINE) == "/pictures/2024"; }));
    ASSERT_TRUE(CScanDialog::PostLine(dlg.GetSafeHwnd(), CScanDialog::IDC_FILE_LINE, u"IMG_0042.jpg"));
    // The cancel above hid the window, so this also shows that a message can bring it back.
    ASSERT_TRUE(CScanDialog::PostShow(dlg.GetSafeHwnd(), TRUE));
    ASSERT_TRUE(SpinUntil(
        [&] { return dlg.GetWidget()->isVisible() && LineText(dlg, CScanDialog::IDC_FILE_LINE) == "IMG_0042.jpg"; }));
    fs::create_directories(CVDESK_ARTEFACT_DIR);
    EXPECT_TRUE(dlg.GetWidget()->grab().save(
        QString::fromStdString(fs::path(CVDESK_ARTEFACT_DIR).append("scan_window.png").string())));
    // The tip is taken from this member and not from the label, so the test sets it directly.
    dlg.m_strFolder = u"/pictures/2024";
    TOOLTIPTEXTW tip{};
    // The sender is named by its window handle instead of its control number, as tool tips do for
    // tools that are windows.
    tip.hdr = NMHDR{nullptr, reinterpret_cast<UINT_PTR>(dlg.GetDlgItem(CScanDialog::IDC_FOLDER_LINE)->GetSafeHwnd()),
                    TTN_NEEDTEXTW};
    dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tip));
    // Checked with an assertion that stops the test, since building a string from a null pointer
    // below would be undefined.
    ASSERT_NE(tip.lpszText, nullptr);
    EXPECT_EQ(std::u16string(tip.lpszText), u"/pictures/2024");
}

// A library tree under a host window, with two parents and a child below the first.
class LibraryTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Create(nullptr, u"host", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
        // The items go into the model, which the tree shares. They are there before the tree's
        // window is made.
        parent = model.InsertItem(u"parent");
        child = model.InsertItem(u"child", parent);
        other = model.InsertItem(u"other");
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 200}, &host, 1080));
        tree.m_pDoc = &doc;
        tree.WatchMouse();
        host.GetWidget()->show();
        // Handles the show and layout events, so that the item rectangles the clicks are aimed at
        // are real.
        QCoreApplication::processEvents();
    }
    QTreeView *View() { return tree.GetTreeView(); }
    // The top-level items' rows: the parent first, then the other.
    QRect RectOf(HTREEITEM item) { return View()->visualRect(View()->model()->index(item == parent ? 0 : 1, 0)); }

    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    CCorvaneDoc doc;
    CWnd host;
    CTreeCtrl model;
    // The tree refers to the model, so the model must stay declared before it: members are built
    // in this order and destroyed in reverse.
    CEpisodeTreeCtrl tree{model};
    // RectOf takes any handle but parent for the second top-level row, so it must not be asked
    // about child.
    HTREEITEM parent = nullptr, child = nullptr, other = nullptr;
};

TEST_F(LibraryTree, AClickOnTheExpandButtonDoesNotSelectAndOnTheLabelMarks) {
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, RectOf(other).center());
    EXPECT_EQ(tree.GetMarkedItem(), other);
    EXPECT_TRUE(model.GetItemState(other, TVIS_SELECTED) & TVIS_SELECTED);

    // The expand button opens the item and leaves the selection as it was.
    const QRect rect = RectOf(parent);
    // An item's rectangle starts to the right of its indentation, and the expand button lies
    // within that. With an indentation of 20 and a left edge at 20, the click lands at x = 10.
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, {},
                      QPoint(rect.left() - View()->indentation() / 2, rect.center().y()));
    EXPECT_TRUE(View()->isExpanded(View()->model()->index(0, 0)));
    EXPECT_EQ(tree.GetMarkedItem(), other);
    EXPECT_FALSE(model.GetItemState(parent, TVIS_SELECTED) & TVIS_SELECTED);

    // Another item's label clears the first one's mark.
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, RectOf(parent).center());
    EXPECT_EQ(tree.GetMarkedItem(), parent);
    EXPECT_FALSE(model.GetItemState(other, TVIS_SELECTED) & TVIS_SELECTED);

    // The search goes down through the children; an item without children is its own first leaf.
    EXPECT_EQ(tree.FindFirstLeaf(parent), child);
    EXPECT_EQ(tree.FindFirstLeaf(other), other);
    // Clears the mark and the selected state of the item that carried it.
    tree.ClearMark();
    EXPECT_EQ(tree.GetMarkedItem(), nullptr);
    EXPECT_FALSE(model.GetItemState(parent, TVIS_SELECTED) & TVIS_SELECTED);
}

// A window that counts the wheel messages it gets, standing in for the main frame.
class WheelCounter : public CWnd {
public:
    int wheels = 0;
    // TRUE reports the message as handled, so it goes no further. The method is reached through
    // the message map below, not as a virtual override.
    BOOL OnMouseWheel(UINT, short, POINT) {
        ++wheels;
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(WheelCounter, CWnd)
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

TEST(LibraryTreeWheel, TheWheelGoesToTheFrameUnlessTheMouseIsOverThisTree) {
    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    CCorvaneDoc doc;
    WheelCounter frame;
    ASSERT_TRUE(frame.Create(nullptr, u"frame", 0, RECT{0, 0, 100, 100}, nullptr, 0));
    // The main window is global to the program. It is put back at the end, or later tests would
    // find a pointer to the frame that dies with this one.
    CWnd *savedMain = AfxGetMainWnd();
    AfxSetMainWnd(&frame);
    CWnd plainParent;
    ASSERT_TRUE(plainParent.Create(nullptr, u"plain", 0, RECT{0, 0, 100, 100}, nullptr, 0));
    CMetadataTreeView metadataParent;
    ASSERT_TRUE(metadataParent.Create(nullptr, nullptr, 0, RECT{0, 0, 100, 100}, nullptr, 0));

    struct Case {
        bool episodes, metadataParent;
        int over;
        bool toFrame;
    };
    // Under the plain parent the library tree keeps the wheel for 1078 alone, the episode tree for
    // 1080 and 1078. Under the metadata parent both keep it for 681, and there even the episode
    // tree passes 1080 on. So both the kind of tree and its parent decide.
    const Case cases[] = {
        {false, false, 1078, false}, {false, false, 1080, true}, {false, false, 675, true},
        {true, false, 1080, false},  {true, false, 1078, false}, {true, false, 679, true},
        {true, true, 681, false},    {false, true, 681, false},  {true, true, 1080, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "episodes " << c.episodes << " metadata parent " << c.metadataParent
                                        << " over " << c.over);
        // Declared before the tree that refers to it, so it is destroyed after it.
        CTreeCtrl model;
        std::unique_ptr<CLibraryTreeCtrl> tree =
            c.episodes ? std::make_unique<CEpisodeTreeCtrl>(model) : std::make_unique<CLibraryTreeCtrl>(model);
        CWnd *parent = c.metadataParent ? static_cast<CWnd *>(&metadataParent) : &plainParent;
        ASSERT_TRUE(tree->Create(WS_CHILD, RECT{0, 0, 100, 100}, parent, 1));
        tree->m_pDoc = &doc;
        // The pane under the mouse is read from the document, so the test sets the number and
        // needs no real pointer movement.
        doc.m_nPaneUnderMouse = c.over;
        frame.wheels = 0;
        // The high word carries the turn, here one notch towards the user. The cast keeps the bits
        // of -120, which the receiver reads as a signed short.
        tree->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), MAKELPARAM(10, 10));
        EXPECT_EQ(frame.wheels, c.toFrame ? 1 : 0);
    }
    AfxSetMainWnd(savedMain);
}

// The user's road: Add Folder on the Library pane's tool bar, the folder typed into the chooser.
class AddFolderInTheProgram : public desktest::RunningLibrary {};

TEST_F(AddFolderInTheProgram, TheChosenFolderIsListedWithItsPhotos) {
    ShowLibrary();
    cvtest::TempDir tmp{"addfolder"};
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.mp3"})
        WriteBytes(tmp.path() / "Photos" / name, 2048);
    const std::string photos = (tmp.path() / "Photos").string();
    // The chooser opens at the folder added last; Return takes it.
    SetCfgText("LastFolderAdded", cvplat::Utf8ToUtf16(photos));
    // Arranged before the click, because the chooser is modal and the click does not return while
    // it is open.
    cvtest::Soon([] { desktest::ChooseFolderByKeys({}); });
    Click(CFolderView::ID_ADD_LIBRARY_FOLDER);
    CFolderListCtrl &list = Pane()->GetFolderList();
    // Waits for the scan's end, the row and its count together, as the row may appear before its
    // number. The count is 3 and not 4 because the mp3 is not a managed kind.
    ASSERT_TRUE(SpinUntil([&] {
        return !Pane()->IsScanning() && list.GetItemCount() == 1 &&
               cvplat::Utf16ToUtf8(list.GetItemText(0, kColFiles)) == "3";
    })) << list.GetItemCount()
        << " rows, files " << cvplat::Utf16ToUtf8(list.GetItemText(0, kColFiles)) << ", chosen "
        << cvplat::Utf16ToUtf8(CfgText("LastFolderAdded"));
    EXPECT_EQ(cvplat::Utf16ToUtf8(list.GetItemText(0, kColFullPath)), photos);
    EXPECT_EQ(CvDbE_GetDirectoryFlagsA(photos.c_str()) & (CV_FOLDER_MONITORED | CV_FOLDER_EXCLUDED),
              CV_FOLDER_MONITORED);
    // Taking the folder leaves its path in the setting, from which the next chooser will start.
    EXPECT_EQ(cvplat::Utf16ToUtf8(CfgText("LastFolderAdded")), photos);
}

} // namespace
