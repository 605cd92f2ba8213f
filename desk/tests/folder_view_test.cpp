// The Library pane's folder list: rows added with their texts, the row chain after every change, sorting
// by a heading (also while another thread adds rows), the saved column layout, opening and removing rows
// with the user's real clicks, and the pane in the running program with its tool bar. Pictures go to
// artefacts/.
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "library/folder_view.h"
#include "library_fixture.h"
#include "menu_pick.h"
#include "pictures/thumbnail_view.h"
#include "running_frame.h"
#include "shell/child_frm.h"

#include "cvmarkup/dates.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/docking.h"
#include "cvstore/images.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using cvtest::SpinUntil;
using desktest::ClickInModal;
using desktest::U16;

namespace {

// Two tests save a picture of the pane here and create the folder just before. They check that the
// save succeeds, not what the picture shows.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

std::string Utf8(const std::u16string &s) {
    return cvplat::Utf16ToUtf8(s);
}

bool Has(const std::vector<std::string> &calls, const std::string &call) {
    // Compares whole entries, path included. Neither the position nor the number of matching calls
    // matters; tests that care about those look at back() or size().
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The pane over a document of its own, with the thumbstrip's view standing by to be asked to load.
class FolderList : public desktest::LibraryPane {
protected:
    // A folder on disk, added to the list; its row.
    int AddFolder(const std::string &name) {
        fs::create_directories(root / name);
        // The number is the row in the model. The events served next let the list control catch up
        // before a test reads its cells.
        const int row = view.AddFolderToList(U16(root / name), TRUE, TRUE, 0);
        QCoreApplication::processEvents();
        return row;
    }
    CFolderListCtrl &List() { return view.GetFolderList(); }
    std::string Cell(int row, int column) { return Utf8(List().GetItemText(row, column)); }
    // -1 when no row is selected.
    int Selected() { return List().GetNextItem(-1, LVNI_SELECTED); }
    // Whether the list control shows the model's rows in the model's order.
    bool ListInLine() {
        // A control that lags behind the model is an ordinary false here, so this can be polled
        // until the two agree. ExpectChainWhole makes the same comparison but fails the test at
        // once.
        if (List().GetItemCount() != view.GetRows().Count())
            return false;
        // The item data is the address of the row's record, so this compares identity and order,
        // not texts.
        for (int row = 0; row < List().GetItemCount(); ++row)
            if (List().GetItemData(row) != reinterpret_cast<DWORD_PTR>(view.GetRows().RecordOf(row)))
                return false;
        return true;
    }
    void ExpectChainWhole() {
        EXPECT_TRUE(view.GetRows().ChainMatchesRows());
        // The loop below asks the model for a record per list row, so the counts must agree first.
        // A failure here leaves only this helper, and the calling test goes on.
        ASSERT_EQ(List().GetItemCount(), view.GetRows().Count());
        for (int row = 0; row < List().GetItemCount(); ++row)
            EXPECT_EQ(List().GetItemData(row), reinterpret_cast<DWORD_PTR>(view.GetRows().RecordOf(row)));
    }
    void SetStats(int row, int files, int withOwnMetadata) {
        // Writes the counts straight into the catalogue's record, so no files are needed on disk.
        // The row's texts follow only with UpdateFolderRow.
        FolderRecord *record = view.GetRows().RecordOf(row)->catalogue;
        record->analysis_counters[5] = files;
        record->catalogue_word2 = withOwnMetadata;
        view.UpdateFolderRow(view.GetRows().RecordOf(row), row);
        QCoreApplication::processEvents();
    }
    void Sort(int column) {
        view.SortList(column);
        // The end of the sort is not enough: the control may still show the old order. Names reads
        // the control and RowNames the model, so their agreement means the new order has arrived.
        ASSERT_TRUE(SpinUntil([&] { return !view.IsSorting() && Names() == RowNames(); }));
    }
    std::vector<std::string> RowNames() {
        std::vector<std::string> names;
        // Read from the model's stored texts, without going through the list control.
        for (int row = 0; row < view.GetRows().Count(); ++row)
            names.push_back(Utf8(view.GetRows().Row(row).texts[kColFolderName]));
        return names;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int row = 0; row < List().GetItemCount(); ++row)
            names.push_back(Cell(row, kColFolderName));
        return names;
    }
};

TEST_F(FolderList, AFolderIsAddedOnceWithSingleSeparatorsAndNoNewestFile) {
    EXPECT_EQ(doc.m_nLibraryViewMode, CFolderView::kViewFolderList);
    EXPECT_TRUE(List().GetWidget()->isVisible());
    fs::create_directories(root / "Photos" / "2010");
    // The doubled slash must shrink to one, as the full path cell shows below.
    const int row = view.AddFolderToList(U16(root / "Photos") + u"//2010", TRUE, TRUE, 0);
    ASSERT_EQ(row, 0);
    // The same folder spelt with a single slash gives row 0 again, not a second row.
    EXPECT_EQ(view.AddFolderToList(U16(root / "Photos" / "2010"), TRUE, FALSE, 0), 0);
    view.UpdateFolderRow(view.GetRows().RecordOf(0), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(List().GetItemCount(), 1);
    EXPECT_EQ(Cell(0, kColFullPath), (root / "Photos" / "2010").string());
    EXPECT_EQ(Cell(0, kColFolderName), "2010");
    // The folder is empty: the newest file shows as a dot, while the number of files is a plain 0.
    EXPECT_EQ(Cell(0, kColNewestFile), ".");
    EXPECT_EQ(Cell(0, kColFiles), "0");
    // The catalogue holds it as a monitored library folder.
    const uint64_t flags = CvDbE_GetDirectoryFlagsW(U16(root / "Photos" / "2010").c_str());
    // Both bits are masked and compared together, so one missing bit fails the check while other
    // flags may be set.
    EXPECT_EQ(flags & (CV_FOLDER_KNOWN | CV_FOLDER_MONITORED), CV_FOLDER_KNOWN | CV_FOLDER_MONITORED);
    ExpectChainWhole();
}

TEST_F(FolderList, RemovingARowSelectsTheRowThatMovedUpAndTheLastSelectsNothing) {
    AddFolder("a");
    AddFolder("b");
    AddFolder("c");
    ExpectChainWhole();
    // Of a, b, c the middle row goes. Row c moves up to index 1, is selected there, and the
    // thumbstrip is asked to load it.
    ASSERT_EQ(view.RemoveRow(1, TRUE), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Selected(), 1);
    EXPECT_TRUE(Has(thumbs.GetCalls(), "LoadFolder " + (root / "c").string()));
    ExpectChainWhole();
    // Now c is the last row, so nothing moves up into index 1. The selection becomes empty and
    // does not fall back to a.
    ASSERT_EQ(view.RemoveRow(1, TRUE), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Selected(), -1);
    ExpectChainWhole();
    // The folder is out of the library.
    EXPECT_EQ(CvDbE_GetDirectoryFlagsW(U16(root / "b").c_str()) & (CV_FOLDER_KNOWN | CV_FOLDER_MONITORED), 0u);
}

// The list's menu offers, after removing the row, a rescan of the whole library, which counts the files that
// came into every listed folder since it was listed.
TEST_F(FolderList, TheListMenuRescansEveryListedFolder) {
    AddFolder("Holiday");
    AddFolder("Family");
    // The files are written after their folders were listed, so the rows cannot know of them yet.
    for (const char *file : {"Holiday/a.jpg", "Holiday/b.jpg", "Family/c.jpg"})
        ASSERT_TRUE(cvtest::WriteFile(root / file, std::string(2048, 'x')));
    // Looks the row up by path and reads the cell afresh at each call, so it can be polled and
    // does not depend on the order of rows.
    const auto files = [&](const char *name) { return Cell(view.FindRowByPath(U16(root / name)), kColFiles); };
    ASSERT_NE(files("Holiday"), "2") << "not counted before the rescan";

    // This menu is built only to check its items and their order. The one the user picks from is
    // opened by the right click further down.
    std::unique_ptr<CMenu> menu = view.BuildListMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction *> items = menu->GetQMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(cvgui::CommandIdOf(items[0]), CFolderView::ID_REMOVE_SELECTED_FOLDERS);
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(cvgui::CommandIdOf(items[2]), CFolderView::ID_RESCAN_LIBRARY);
    EXPECT_EQ(items[2]->text(), QStringLiteral("Rescan Library"));

    // Has to stand ready before the right click, which is what opens the menu.
    desktest::MenuPick rescan(CFolderView::ID_RESCAN_LIBRARY);
    QTableView *table = List().GetTableView();
    // The click lands on row 1 alone, yet the counts of both folders must change, since the
    // command is for the whole library.
    QTest::mouseClick(table->viewport(), Qt::RightButton, {}, table->visualRect(table->model()->index(1, 0)).center());
    ASSERT_TRUE(SpinUntil([&] { return rescan.shown; }));
    ASSERT_TRUE(rescan.found && rescan.enabled);
    EXPECT_TRUE(SpinUntil([&] { return files("Holiday") == "2" && files("Family") == "1"; }))
        << files("Holiday") << " " << files("Family");
}

TEST_F(FolderList, AHeadingClickedTwiceSortsDescendingAndAnotherAscending) {
    AddFolder("b");
    // With a single row there is nothing to reorder. This sort makes Files the stored column,
    // ascending, so that the next sort by Files turns the direction round.
    Sort(kColFiles);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b"}));
    AddFolder("a");
    AddFolder("c");
    // The rows still stand in the order they were added, b, a, c, so the indexes 0 to 2 name them
    // in that order.
    SetStats(0, 5, 0);  // b
    SetStats(1, 40, 0); // a
    SetStats(2, 7, 0);  // c
    Sort(kColFiles);    // the stored sort column (Files, ascending) again: the other way
    // Descending by files: a has 40, c has 7, b has 5.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c", "b"}));
    Sort(kColFiles);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "c", "a"}));
    // A different column starts ascending again, whichever way the last one was sorted.
    Sort(kColFolderName);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
    Sort(kColFolderName);
    EXPECT_EQ(Names(), (std::vector<std::string>{"c", "b", "a"}));
    ExpectChainWhole();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(view.GetWidget()->grab().save(QString::fromStdString((kArtefacts / "folder_list.png").string())));
}

TEST_F(FolderList, RowsAddedOnAnotherThreadWhileSortingEndInStep) {
    // All folders are made before the thread starts, so the thread does nothing but add rows while
    // this one sorts.
    for (int i = 0; i < 500; ++i)
        fs::create_directories(root / ("f" + std::to_string(i)));
    std::thread adder([&] {
        for (int i = 0; i < 500; ++i)
            view.AddFolderToList(U16(root / ("f" + std::to_string(i))), TRUE, FALSE, 0);
    });
    int clicks = 0;
    // The second condition guarantees four sorts even when the thread has added all 500 rows
    // before the first click.
    while (view.GetRows().Count() < 500 || clicks < 4) {
        // Clicks 0, 2, 4 sort by full path and 1, 3, 5 by name. The column changes each time, so
        // the stored direction is not simply turned round.
        view.SortList(clicks++ % 2 ? kColFolderName : kColFullPath);
        // Serves what the sorts and the other thread have queued for this thread; the list control
        // is brought in line here.
        QCoreApplication::processEvents();
    }
    // The thread uses view and root by reference, so it must have ended before the test does.
    adder.join();
    // The last sort's notice brings the list in line once it is served.
    ASSERT_TRUE(SpinUntil([&] { return !view.IsSorting() && view.GetRows().Count() == 500 && ListInLine(); }));
    ExpectChainWhole();
}

TEST_F(FolderList, StoredColumnLayoutsAreTakenOnlyWhenWhole) {
    // One pair of column number and width for each position from left to right, the same pairs
    // that the stored text lists one after another.
    const std::array<int, 2> defaults[] = {{0, 200}, {1, 45}, {2, 65}, {3, 80}, {4, 65},
                                           {5, 65},  {6, 80}, {7, 80}, {8, 200}};
    const struct {
        const char16_t *text;
        bool taken;
    } cases[] = {
        {u"8,100,1,50,2,60,3,70,4,60,5,60,6,70,7,70,0,150", true},
        {u"0,100,0,50,2,60,3,70,4,60,5,60,6,70,7,70,8,150", false}, // column 0 twice
        {u"9,100,1,50,2,60,3,70,4,60,5,60,6,70,7,70,8,150", false}, // column above 8
        {u"0,4,1,50,2,60,3,70,4,60,5,60,6,70,7,70,8,150", false},   // width 4
        {u"", false},
        {u"0,100,1,50", false},
    };
    for (const auto &c : cases) {
        // The layout that is taken comes first, so each refused text after it must lead to the
        // defaults and not leave the earlier layout in place.
        EXPECT_EQ(view.LoadColumnState(c.text), c.taken ? TRUE : FALSE) << Utf8(c.text);
        if (c.taken)
            continue;
        for (int k = 0; k < kFolderColumns; ++k)
            EXPECT_EQ(view.GetColumnLayout()[static_cast<size_t>(k)], defaults[k]) << Utf8(c.text) << " " << k;
    }
    // The last refused text left the defaults, so the good layout is loaded again. Its first pair
    // is 8,100 and its last 0,150.
    view.LoadColumnState(cases[0].text);
    EXPECT_EQ(view.GetColumnLayout()[0], (std::array<int, 2>{8, 100}));
    EXPECT_EQ(view.GetColumnLayout()[8], (std::array<int, 2>{0, 150}));

    // Saving writes the list's own order and widths, which read back as they were.
    List().SetColumnWidth(kColAverage, 90);
    view.SaveColumnState();
    // A copy, so that loading the saved text below cannot change what it is compared with.
    const auto layout = view.GetColumnLayout();
    const std::u16string saved = CfgText("LibraryChartSettings");
    EXPECT_TRUE(view.LoadColumnState(saved)) << Utf8(saved);
    EXPECT_EQ(view.GetColumnLayout(), layout);
    // The loaded layout exchanges only columns 0 and 8. A column between them stands at the
    // position of its own number, which is why the column constant can serve as the index.
    EXPECT_EQ(view.GetColumnLayout()[kColAverage][1], 90);
}

TEST_F(FolderList, ArrowKeysLoadTheNewlySelectedFolderAndTheCurrentOneOnlyWhenForced) {
    AddFolder("a");
    AddFolder("b");
    view.SelectRow(0);
    // Row -1 stands for the selected row, here a. The return value is -1 although the request
    // reached the strip, so the tests look at the recorded calls.
    ASSERT_EQ(view.LoadFolderOfRow(-1, FALSE), -1); // the stand-in strip loads nothing but the request
    EXPECT_TRUE(Has(thumbs.GetCalls(), "LoadFolder " + (root / "a").string()));
    const size_t before = thumbs.GetCalls().size();
    // The folder asked for is the one requested last, so without force no new request goes out.
    // With TRUE the next call adds exactly one.
    view.LoadFolderOfRow(-1, FALSE);
    EXPECT_EQ(thumbs.GetCalls().size(), before);
    view.LoadFolderOfRow(-1, TRUE);
    EXPECT_EQ(thumbs.GetCalls().size(), before + 1);

    QTableView *table = List().GetTableView();
    table->setFocus();
    // A real click puts the table's current cell on row 0, from which the arrow keys then move.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(Selected(), 1);
    // The newest call is compared, because a request for the same folder may already stand earlier
    // in the record.
    EXPECT_EQ(thumbs.GetCalls().back(), "LoadFolder " + (root / "b").string());
    QTest::keyClick(table, Qt::Key_Up);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(thumbs.GetCalls().back(), "LoadFolder " + (root / "a").string());
}

TEST_F(FolderList, AFolderGoneFromDiskIsOfferedForDeletion) {
    AddFolder("gone");
    AddFolder("kept");
    // The folder disappears from the disk only; its row stays in the list until the user answers.
    fs::remove_all(root / "gone");
    const struct {
        const char *button;
        // Keep It has to come first: it leaves both rows, so the second round meets the missing
        // folder in row 0 again.
        int rowsAfter;
    } answers[] = {{"Keep It", 2}, {"Delete It", 1}};
    for (const auto &a : answers) {
        view.SelectRow(0);
        // Queued before the click, because the click does not return while the question is open.
        cvtest::Soon([&] { ClickInModal(a.button); });
        const QRect cell = List().GetTableView()->visualRect(List().GetTableView()->model()->index(0, 0));
        QTest::mouseClick(List().GetTableView()->viewport(), Qt::LeftButton, {}, cell.center());
        QCoreApplication::processEvents();
        EXPECT_EQ(List().GetItemCount(), a.rowsAfter) << a.button;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"kept"}));
}

TEST_F(FolderList, DatesFollowTheDocumentsZoneHalfAnHourWestOfUtc) {
    AddFolder("zoned");
    // A quarter past midnight in UTC. Half an hour further west it is 23:45 on the day before, so
    // the date alone shows whether the zone was applied.
    const std::time_t when = 1262304000 + 15 * 60; // 2010-01-01T00:15:00Z
    // Access and modification time both get the same moment, with no nanoseconds.
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / "zoned").c_str(), times, 0), 0);
    doc.m_nDateNoTimeFormat = CV_DATE_ISO_DAY;
    doc.m_nLocalTimeZone = 23; // -00:30
    // Adding a folder that is already listed renews its row, which brings in the new time and
    // zone; it stays row 0.
    view.AddFolderToList(U16(root / "zoned"), TRUE, TRUE, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(Cell(0, kColModified), "2009-12-31");
    // One step on from 23, and the same moment falls on 1 January again.
    doc.m_nLocalTimeZone = 24;
    view.AddFolderToList(U16(root / "zoned"), TRUE, TRUE, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(Cell(0, kColModified), "2010-01-01");
}

// --- In the running program ----------------------------------------------------------------------------------

class LibraryPane : public desktest::RunningLibrary {};

TEST_F(LibraryPane, TheToolBarSwitchesBetweenTheListAndTheFileSystemTree) {
    ShowLibrary();
    for (UINT id :
         {CFolderView::ID_ADD_LIBRARY_FOLDER, CFolderView::ID_SHOW_FOLDER_LIST, CFolderView::ID_ORGANIZE_INTO_SESSIONS,
          CFolderView::ID_SHOW_FILE_SYSTEM_TREE, CFolderView::ID_REFRESH_EPISODES})
        EXPECT_NE(Bar()->FindButton(id), nullptr) << id;
    // The tree control already exists while the list is showing; the buttons only change which of
    // the two is visible.
    CWnd *tree = Pane()->GetDlgItem(CFolderView::IDC_FILE_SYSTEM_TREE);
    ASSERT_NE(tree, nullptr);
    Click(CFolderView::ID_SHOW_FILE_SYSTEM_TREE);
    EXPECT_FALSE(Pane()->GetFolderList().GetWidget()->isVisible());
    EXPECT_TRUE(tree->GetWidget()->isVisible());
    // The choice is kept in the document as well, not just in the pane's controls.
    EXPECT_EQ(doc_.m_nLibraryViewMode, CFolderView::kViewFileSystem);
    EXPECT_TRUE(Bar()->FindButton(CFolderView::ID_SHOW_FILE_SYSTEM_TREE)->isChecked());
    // The two view buttons exclude each other: checking one must release the other.
    EXPECT_FALSE(Bar()->FindButton(CFolderView::ID_SHOW_FOLDER_LIST)->isChecked());
    Click(CFolderView::ID_SHOW_FOLDER_LIST);
    EXPECT_TRUE(Pane()->GetFolderList().GetWidget()->isVisible());
    EXPECT_FALSE(tree->GetWidget()->isVisible());
    EXPECT_TRUE(Bar()->FindButton(CFolderView::ID_SHOW_FOLDER_LIST)->isChecked());
}

TEST_F(LibraryPane, RemovingAFolderByItsMenuTakesItOutOfTheLibrary) {
    ShowLibrary();
    cvtest::TempDir root{"library"};
    const std::string names[] = {"Holiday", "Family", "Music"};
    for (const std::string &name : names) {
        fs::create_directories(root / name);
        Pane()->AddFolderToList(U16(root / name), TRUE, TRUE, 0);
    }
    // Enters a picture in the catalogue by name alone; no such file is written to disk. A number
    // other than 0 means that it is held.
    ASSERT_NE(CvDbE_SpecifyImageFilenameU(U16(root / "Family" / "one.jpg").c_str(), u'/', 0), 0u);
    QCoreApplication::processEvents();
    CFolderListCtrl &list = Pane()->GetFolderList();
    ASSERT_EQ(list.GetItemCount(), 3);
    // Row 1 is Family, as the rows stand in the order they were added. Music then moves up into
    // its place and is selected.
    desktest::RemoveRowByItsMenu(*Pane(), 1);
    EXPECT_EQ(Utf8(list.GetItemText(1, kColFolderName)), "Music");
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_TRUE(Pane()->GetRows().ChainMatchesRows());

    // The folder has left the library, and its picture the catalogue.
    const std::u16string family = U16(root / "Family");
    EXPECT_EQ(CvDbE_GetDirectoryFlagsW(family.c_str()) & (CV_FOLDER_KNOWN | CV_FOLDER_MONITORED), 0u);
    // The last argument is 1 here where it was 0 for entering the picture, and an answer of 0
    // means that the catalogue has none of that name.
    EXPECT_EQ(CvDbE_SpecifyImageFilenameU(U16(root / "Family" / "one.jpg").c_str(), u'/', 1), 0u);
}

// The same removal outlives the program: after a clean close and a new start the catalogue holds neither
// the folder in the library nor its picture.
TEST(LibraryRemoval, ARemovedFolderStaysOutAfterTheCatalogueIsSavedAndLoaded) {
    // Both runs of the program use this one sandbox, so the second start finds the settings and
    // the catalogue that the first one left.
    desktest::Sandbox sandbox(desktest::Sandbox::kFirstRun);
    // Outlives both runs, so the folders are still on disk at the second start and a row can be
    // absent only because it was removed.
    cvtest::TempDir root{"library"};
    const std::u16string family = U16(root / "Family");
    const std::u16string picture = U16(root / "Family" / "one.jpg");
    {
        desktest::ProgramRun run;
        desktest::ShowLibraryPane(run.frame, run.doc);
        CFolderView &pane = *run.doc.m_pFolderView;
        for (const char *name : {"Holiday", "Family", "Music"}) {
            fs::create_directories(root / name);
            pane.AddFolderToList(U16(root / name), TRUE, TRUE, 0);
        }
        ASSERT_NE(CvDbE_SpecifyImageFilenameU(picture.c_str(), u'/', 0), 0u);
        QCoreApplication::processEvents();
        // The removal goes by row number, so this makes sure that row 1 really is Family.
        ASSERT_EQ(Utf8(pane.GetFolderList().GetItemText(1, kColFolderName)), "Family");
        desktest::RemoveRowByItsMenu(pane, 1);
        // Closed explicitly while the run still exists. The block then ends it completely before
        // the second run is made.
        run.Close();
    }
    desktest::ProgramRun again;
    desktest::ShowLibraryPane(again.frame, again.doc);
    CFolderListCtrl &list = again.doc.m_pFolderView->GetFolderList();
    std::vector<std::string> rows;
    for (int row = 0; row < list.GetItemCount(); ++row)
        rows.push_back(Utf8(list.GetItemText(row, kColFolderName)));
    // Only which folders are listed matters here, so the order after loading is left out of the
    // comparison.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"Holiday", "Music"}));
    EXPECT_EQ(CvDbE_GetDirectoryFlagsW(family.c_str()) & (CV_FOLDER_KNOWN | CV_FOLDER_MONITORED), 0u);
    EXPECT_EQ(CvDbE_SpecifyImageFilenameU(picture.c_str(), u'/', 1), 0u);
}

TEST_F(LibraryPane, FiveFoldersSortedByFilesDescending) {
    ShowLibrary();
    cvtest::TempDir root{"library"};
    const struct {
        const char *name;
        int files, tagged;
    } folders[] = {
        {"Beach", 120, 80}, {"Birthday", 35, 35}, {"Concerts", 60, 2}, {"Garden", 8, 0}, {"Travel", 250, 10}};
    CFolderView &pane = *Pane();
    for (const auto &f : folders) {
        fs::create_directories(root / f.name);
        const int row = pane.AddFolderToList(U16(root / f.name), TRUE, TRUE, 0);
        ShellItemData *record = pane.GetRows().RecordOf(row);
        // The figures go straight into the catalogue's records, as no pictures exist on disk.
        // Beach with 80 tagged gets a scaled value of 8.0.
        record->catalogue->analysis_counters[5] = f.files;
        record->catalogue->catalogue_word2 = f.tagged;
        record->catalogue->scaled_value = static_cast<float>(f.tagged) / 10.0f;
        pane.UpdateFolderRow(record, row);
    }
    // The first sort may go either way, depending on the column stored before. A positive sort
    // column is taken as ascending, and a second sort then turns it round.
    pane.SortList(kColFiles);
    if (pane.GetFolderList().GetSortColumn() > 0)
        pane.SortList(kColFiles);
    // Waits for the list control as well as the sort: Travel, with 250 files, must have reached
    // the top row.
    ASSERT_TRUE(SpinUntil(
        [&] { return !pane.IsSorting() && Utf8(pane.GetFolderList().GetItemText(0, kColFolderName)) == "Travel"; }));
    QCoreApplication::processEvents();
    // Garden has the fewest files, 8, so it ends in the last of the five rows.
    EXPECT_EQ(Utf8(pane.GetFolderList().GetItemText(4, kColFolderName)), "Garden");
    fs::create_directories(kArtefacts);
    // Takes the whole window round the pane, not the pane alone as the folder list's picture does.
    EXPECT_TRUE(
        pane.GetWidget()->window()->grab().save(QString::fromStdString((kArtefacts / "library_pane.png").string())));
}

} // namespace
