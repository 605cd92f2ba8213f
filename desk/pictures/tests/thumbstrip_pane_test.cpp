// The ThumbStrip pane: its detail columns from the saved settings, its font and tips, and in the running
// program its size slider, the back and forward history with Reload, a click that opens the item (a
// schematic in the browser pane) in either view, sorting by a heading, the focus, the preview menu's strip
// commands, the two slideshows' lists, and pictures of the docked pane in both views in artefacts/.
#include "controls/confirm_changes_dlg.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/html_view.h"
#include "cvplatformgui/media_fakes.h"
#include "cvstore/images.h"
#include "cvtest/gui.h"
#include "dialog_answer.h"
#include "document/cfg_keys.h"
#include "document/pane_font.h"
#include "first_run.h"
#include "pictures/picture_view.h"
#include "pictures/slide_show.h"
#include "pictures/thumbnail_view.h"
#include "running_frame.h"
#include "shell/child_frm.h"
#include "strip_pane_fixture.h"
#include "vocabweb/browser_view.h"

#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
// The build sets this path. QImage and QPixmap saves do not make folders, so the tests that save
// pictures here create it first.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// Strip paths, folder names and preview paths are UTF-16, while std::filesystem hands out narrow
// strings here. Comparing through this one conversion keeps both sides of an EXPECT_EQ in the same
// form.
std::u16string U(const fs::path &p) {
    return cvplat::Utf8ToUtf16(p.string());
}

// --- Columns from the settings ---------------------------------------------------------------------------

class PaneColumns : public ::testing::Test {
protected:
    // A new pane over a document of its own; its first update reads the setting.
    void Open() {
        // Open can run several times in one test, as the table-driven cases do. The previous pane
        // goes first, so each case starts from a pane that has read nothing yet.
        Close();
        view_ = std::make_unique<CThumbnailView>();
        // The document must be attached before the initial update, which takes the columns, the
        // font and the tip option from settings and document. Values a test changes after Open are
        // not covered by these checks.
        view_->SetDocument(&doc_);
        ASSERT_TRUE(view_->Create(nullptr, nullptr, WS_VISIBLE, RECT{0, 0, 600, 300}, nullptr, 0));
        view_->OnInitialUpdate();
    }
    // Works with no pane, with a pane whose window was never made, and when called twice. The
    // window is destroyed before the object that owns it, and TearDown can call this after a test
    // that closed nothing.
    void Close() {
        if (view_ && view_->GetSafeHwnd())
            view_->DestroyWindow();
        view_.reset();
    }
    void TearDown() override { Close(); }
    CThumbsListCtrl &List() { return view_->m_wndThumbsList; }
    // Reads a heading back through the list control rather than from the pane's own tables, so it
    // shows what the control really holds. The buffer takes 63 characters and a terminator.
    std::u16string Heading(int column) {
        char16_t text[64] = {};
        LVCOLUMNW info{};
        info.mask = LVCF_TEXT;
        info.pszText = text;
        info.cchTextMax = 64;
        EXPECT_TRUE(List().GetColumn(column, &info));
        return text;
    }

    // Declared first so that it is built first and destroyed last: the document and the pane then
    // live wholly inside the sandbox. For the same reason the pane stands after the document it
    // points to.
    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    CCorvaneDoc doc_;
    std::unique_ptr<CThumbnailView> view_;
};

// Each pair in the setting belongs to one column kind and gives its position, then its width. In
// "date first" the pair 1,100 puts Filename at position 1 with width 100, and 0,120 puts Digitized
// Date at position 0 with width 120.
TEST_F(PaneColumns, TheSavedOrderAndWidthsOrTheDefaultsWrittenBack) {
    const std::u16string defaults = u"0,100,1,120,2,120,3,80,4,80,5,65,6,120,7,80";
    struct Case {
        const char *name;
        std::u16string saved;
        std::u16string firstHeading;
        int firstWidth;
        std::u16string secondHeading;
        int secondWidth;
        std::u16string written;
    };
    // The rejected cases differ from the defaults in one number each. A width of 3 is refused
    // while 5 is kept, and position 0 used twice leaves position 1 unfilled. A refused or empty
    // setting ends as the default text, an accepted one comes back unchanged.
    const Case cases[] = {
        {"date first", u"1,100,0,120,2,120,3,80,4,80,5,65,6,120,7,80", u"Digitized Date", 120, u"Filename", 100,
         u"1,100,0,120,2,120,3,80,4,80,5,65,6,120,7,80"},
        {"a width of 3", u"0,3,1,120,2,120,3,80,4,80,5,65,6,120,7,80", u"Filename", 100, u"Digitized Date", 120,
         defaults},
        {"a repeated position", u"0,100,0,120,2,120,3,80,4,80,5,65,6,120,7,80", u"Filename", 100, u"Digitized Date",
         120, defaults},
        {"a width of 5", u"0,5,1,120,2,120,3,80,4,80,5,65,6,120,7,80", u"Filename", 5, u"Digitized Date", 120,
         u"0,5,1,120,2,120,3,80,4,80,5,65,6,120,7,80"},
        {"nothing saved", u"", u"Filename", 100, u"Digitized Date", 120, defaults},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The setting has to be in place before Open, because the pane reads it during its first
        // update and not again for this check.
        SetCfgText("ThumbstripChartSettings", c.saved);
        Open();
        ASSERT_EQ(List().GetColumnCount(), CThumbnailView::kColumnKinds);
        EXPECT_EQ(Heading(0), c.firstHeading);
        EXPECT_EQ(List().GetColumnWidth(0), c.firstWidth);
        EXPECT_EQ(Heading(1), c.secondHeading);
        EXPECT_EQ(List().GetColumnWidth(1), c.secondWidth);
        // Read after Open, this shows that loading the columns also stores the result, so a bad or
        // missing setting is replaced at once and not just ignored for the session.
        EXPECT_EQ(CfgText("ThumbstripChartSettings"), c.written);
    }
}

TEST_F(PaneColumns, TheStatusTextTakesThePaneFont) {
    doc_.m_strFontTypeFace = u"DejaVu Serif";
    // The size is kept in tenths of a point: 140 becomes the 14.0 points checked below.
    doc_.m_nFontPointSize = 140;
    doc_.m_strFontStyle = u"Italic";
    Open();
    CWnd *status = view_->GetDlgItem(CThumbnailView::kStatusTextId);
    ASSERT_NE(status, nullptr);
    ASSERT_NE(status->GetWidget(), nullptr);
    EXPECT_EQ(status->GetWidget()->font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(status->GetWidget()->font().pointSizeF(), 14.0);
    EXPECT_TRUE(status->GetWidget()->font().italic());
    // The three checks above pin the separate properties. This one ties the whole font to
    // PaneFont, so a change in how that function builds a font must reach the status text too.
    EXPECT_EQ(status->GetWidget()->font(), PaneFont(doc_));
}

// SplitList appends to the list it is given and leaves earlier entries alone. Empty text adds
// nothing, but a separator always ends one piece and begins another, so "a.mp3;b.mp3;" gives three
// pieces, the last one empty.
TEST(PaneLists, SplitListTakesEveryPieceAndShufflesWithTheSeededGenerator) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> pieces;
    };
    const Case cases[] = {
        {u"", {}},
        {u"a.mp3", {u"a.mp3"}},
        {u"a.mp3;b.mp3", {u"a.mp3", u"b.mp3"}},
        {u"a.mp3;b.mp3;", {u"a.mp3", u"b.mp3", u""}},
        {u"a;;b", {u"a", u"", u"b"}},
    };
    for (const Case &c : cases) {
        // The list starts with one entry so that a version that cleared it, or overwrote from the
        // front, would fail even for empty text.
        std::vector<std::u16string> list{u"kept"};
        CThumbnailView::SplitList(c.text, list);
        std::vector<std::u16string> expected{u"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(list, expected) << cvplat::Utf16ToUtf8(c.text);
    }
    const std::u16string text = u"0;1;2;3;4;5;6;7;8;9";
    std::vector<std::u16string> straight, shuffled;
    CThumbnailView::SplitList(text, straight);
    std::vector<std::u16string> expected = straight;
    // The expected order is computed, not written out, because the permutation std::shuffle makes
    // from a given seed is left to the standard library. The same seed and the same ten elements
    // give the same order on both sides.
    std::mt19937 reference(42);
    std::shuffle(expected.begin(), expected.end(), reference);
    // The generator is shared and keeps its state between calls, so it is seeded right before the
    // split. Any other draw in between would change the order.
    CThumbnailView::ShuffleGenerator().seed(42);
    CThumbnailView::SplitList(text, shuffled, TRUE);
    EXPECT_EQ(shuffled, expected);
    // Guards against a seed that happens to leave the order alone: then a split that ignored its
    // third argument would pass the check above.
    EXPECT_NE(shuffled, straight);
}

// Tips are on unless the kNoStripTips bit is set. The word 2 on its own leaves them on, and joined
// with that bit they are off, so the pane must test the bit and not compare the whole word.
TEST_F(PaneColumns, TheItemTipsFollowTheDocumentsOptionWord) {
    const struct {
        int optionWord;
        BOOL tips;
    } cases[] = {
        {0, TRUE}, {CThumbnailView::kNoStripTips, FALSE}, {2, TRUE}, {2 | CThumbnailView::kNoStripTips, FALSE}};
    for (const auto &c : cases) {
        doc_.m_nOptionWord = c.optionWord;
        // The option word is applied when the pane is set up, hence a fresh pane for each value.
        Open();
        EXPECT_EQ(List().AreToolTipsEnabled(), c.tips) << "option word " << c.optionWord;
    }
}

// --- The pane in the running program --------------------------------------------------------------------------

using striptest::StripPane;

// The cell is a square of 60 pixels plus the slider position: position 0 gives 60, and the end
// position 208 gives 60 + 208 = 268. The document stores the position, not the pixels.
TEST_F(StripPane, TheSliderSizesTheCellsFrom60To268) {
    ASSERT_NE(Slider(), nullptr);
    EXPECT_EQ(Slider()->maximum(), CThumbnailView::kSliderMax);
    Slider()->setFocus();
    // Real key presses on the widget test the whole path from slider to pane to strip. The cell
    // size is waited for, and the remaining values are read once it has arrived.
    QTest::keyClick(Slider(), Qt::Key_Home);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return strip_->m_cellWidth == 60; }));
    EXPECT_EQ(strip_->m_cellHeight, 60);
    EXPECT_EQ(doc_.m_nThumbScale, 0);
    QTest::keyClick(Slider(), Qt::Key_End);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return strip_->m_cellWidth == 268; }));
    EXPECT_EQ(strip_->m_cellHeight, 268);
    EXPECT_EQ(doc_.m_nThumbScale, 208);
}

TEST_F(StripPane, BackTwiceShowsTheFirstFolderAndReloadLoadsItAgain) {
    // The loads have 2, 3 and 1 files, so the count that Loaded waits for also tells which of them
    // is showing.
    const fs::path a = Folder("a", 2), b = Folder("b", 3), listed = Folder("l", 1);
    pane_->LoadFolder(U(a));
    ASSERT_TRUE(Loaded(2));
    pane_->LoadFolder(U(b));
    ASSERT_TRUE(Loaded(3));
    auto desc = std::make_unique<CThumbListDesc>();
    desc->m_files = {U(listed / "l00.jpg")};
    // This load goes to the strip and not through the pane, yet it must still become a history
    // entry: the first Back below has to land on folder b, not on a.
    strip_->LoadFromFileList(std::move(desc));
    ASSERT_TRUE(Loaded(1));
    EXPECT_TRUE(Enabled(CThumbnailView::ID_HISTORY_BACK));
    EXPECT_FALSE(Enabled(CThumbnailView::ID_HISTORY_FORWARD));

    // From the list at the newest entry, one step back gives b with three files and a second gives
    // a with two. The paths, the caption and the button states are then checked at the oldest
    // entry.
    pane_->SendMessage(WM_COMMAND, CThumbnailView::ID_HISTORY_BACK);
    ASSERT_TRUE(Loaded(3));
    pane_->SendMessage(WM_COMMAND, CThumbnailView::ID_HISTORY_BACK);
    ASSERT_TRUE(Loaded(2));
    EXPECT_EQ(Paths(), (std::vector<std::u16string>{U(a / "a00.jpg"), U(a / "a01.jpg")}));
    EXPECT_EQ(pane_->m_strCaption, u"Folder: a");
    EXPECT_FALSE(Enabled(CThumbnailView::ID_HISTORY_BACK));
    EXPECT_TRUE(Enabled(CThumbnailView::ID_HISTORY_FORWARD));
    // Back at the first entry does nothing.
    pane_->SendMessage(WM_COMMAND, CThumbnailView::ID_HISTORY_BACK);
    // The position must stay at 0 and not become -1, which would index outside the history on the
    // next step.
    EXPECT_EQ(pane_->m_historyPos, 0);

    // Reload reads the folder again: a file that came meanwhile shows.
    Folder("a", 3);
    // Folder a now holds a third file. The entry count is taken before the reload, so that the
    // check below can see that a reload adds an entry of its own.
    const std::size_t entries = pane_->m_history.size();
    pane_->ReloadFolder();
    ASSERT_TRUE(Loaded(3));
    // Folder b had three files as well, so the count alone would not prove that the right folder
    // was read again.
    EXPECT_EQ(strip_->m_currentFolder, U(a));
    EXPECT_EQ(strip_->m_loadKind, 1);
    EXPECT_GT(pane_->m_history.size(), entries);
    EXPECT_EQ(pane_->m_history.back().m_record.m_caption, u"Folder: a");
}

// A file that arrives on its own (the folder watcher, a drop) while a load is reading its folder shows once:
// a load that keeps the strip's items, as a refresh does, found it there already.
TEST_F(StripPane, AFileThatArrivesWhileItsFolderLoadsShowsOnce) {
    const fs::path a = Folder("a", 3);
    // The file goes in before the load starts, so the load is certain to meet an item that is
    // already there, without depending on timing.
    ASSERT_NE(strip_->AddFile(U(a / "a01.jpg"), nullptr), nullptr);
    strip_->LoadFromFolder(U(a), 1, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
    // Waiting for the count alone could stop before a late duplicate came in, so the loaders must
    // have finished too. The count is tested with >= so that a fourth item fails the path
    // comparison below and does not run into the timeout.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return strip_->GetFileCount() >= 3 && !strip_->LoadersRunning(); }));
    // Finished loader threads may have left deliveries in the event queue. They are handled here,
    // before the final list is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(Paths(), (std::vector<std::u16string>{U(a / "a00.jpg"), U(a / "a01.jpg"), U(a / "a02.jpg")}));
}

TEST_F(StripPane, ASchematicGoesToTheBrowserPaneAndAPictureToThePreview) {
    const fs::path folder = Folder("mixed", 2, {"plan.svg"});
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(3));
    const int plan = IndexOf(folder / "plan.svg");
    ASSERT_GE(plan, 0);
    // The type decides where a click leads, so it is checked first. If the type were wrong, the
    // click below would fail in a way that is harder to read.
    ASSERT_EQ(strip_->GetThumbItem(plan)->m_fileType, kThumbTypeSchematic);
    Click(plan);
    // The browser pane and its HTML control may not exist until the first schematic is opened, so
    // both pointers are tested while waiting.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pBrowserView && doc_.m_pBrowserView->GetHtml(); }));
    EXPECT_EQ(doc_.m_pBrowserView->GetHtml()->GetLocationURL(), u"file://" + U(folder / "plan.svg"));

    const int picture = IndexOf(folder / "mixed01.jpg");
    Click(picture);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView->GetFocusFile() == U(folder / "mixed01.jpg"); }));
    // The preview refers to the file by its strip index, so path and index have to agree.
    EXPECT_EQ(doc_.m_pPictureView->m_focusIndex, picture);
    // A click outside every item opens nothing.
    NMHDR outside{strip_->GetSafeHwnd(), 99, NM_CLICK};
    EXPECT_EQ(pane_->SendMessage(WM_NOTIFY, 99, reinterpret_cast<LPARAM>(&outside)), 1);
}

TEST_F(StripPane, InDetailViewARowClickOpensTheFileAndAHeadingClickSortsKeepingTheFocusFile) {
    // By name the order is a, b, c, d. The image sides are 300, 16, 120 and 60 pixels, so by size
    // it is b, d, c, a. No two of the orders checked below are the same, and c changes places
    // between the two size sorts.
    const fs::path folder = dir_.path() / "rows";
    fs::create_directories(folder);
    // Names and sizes in different orders.
    Picture(folder / "a.jpg", 300, 300);
    Picture(folder / "b.jpg", 16, 16);
    Picture(folder / "c.jpg", 120, 120);
    Picture(folder / "d.jpg", 60, 60);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(4));
    pane_->SendMessage(WM_COMMAND, CThumbnailView::ID_TOGGLE_DETAILS);
    ASSERT_TRUE(pane_->IsDetailView());
    QTableView *table = strip_->GetTableView();
    ASSERT_NE(table, nullptr);
    // The table has only just been shown. Its layout has to be done before visualRect can give the
    // place where the row is really drawn.
    QCoreApplication::processEvents();

    // A click on c's row opens c in the preview and selects its row.
    const int c = IndexOf(folder / "c.jpg");
    // ColumnOf turns a column kind into its current place in the table, which depends on the saved
    // order. The rectangle is in viewport coordinates, so the click goes to the viewport and not
    // to the table widget.
    const QRect cell = table->visualRect(table->model()->index(c, ColumnOf(0)));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView->GetFocusFile() == U(folder / "c.jpg"); }));
    EXPECT_EQ(doc_.m_pPictureView->m_focusIndex, c);
    EXPECT_EQ(strip_->m_focusIndex, c);
    EXPECT_TRUE(table->selectionModel()->isRowSelected(c, QModelIndex()));
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);

    // The Size heading sorts by size, smallest first; again, largest first. The focus file keeps the focus
    // at its new place, in the strip, the preview and the table.
    const auto focusFollows = [&] {
        const int at = doc_.m_pPictureView->m_focusIndex;
        ASSERT_GE(at, 0);
        EXPECT_EQ(strip_->GetThumbItem(at)->m_path, U(folder / "c.jpg"));
        EXPECT_EQ(strip_->m_focusIndex, at);
        EXPECT_EQ(strip_->m_hotIndex, at);
        EXPECT_TRUE(table->selectionModel()->isRowSelected(at, QModelIndex()));
        EXPECT_EQ(doc_.m_pPictureView->FocusSlotState().stripIndex, at);
    };
    ClickHeading(table, 3);
    EXPECT_EQ(strip_->m_sortColumn, 3);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"b.jpg", u"d.jpg", u"c.jpg", u"a.jpg"}));
    focusFollows();
    // Each item also stores its own index, which must be renumbered after a sort or lookups
    // through the item would reach a neighbour.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(strip_->GetThumbItem(i)->m_index, i);
    // The table reads through its model. This shows that the model follows the new order and not
    // just the strip's own list.
    EXPECT_EQ(table->model()->data(table->model()->index(0, ColumnOf(0))).toString(), QStringLiteral("b.jpg"));
    fs::create_directories(kArtefacts);
    QDockWidget *dock = nullptr;
    // The pane's widget sits some levels below its dock, so the parents are climbed until one is a
    // QDockWidget. The loop ends with null if the pane is not docked.
    for (QWidget *up = pane_->GetWidget(); up && !dock; up = up->parentWidget())
        dock = qobject_cast<QDockWidget *>(up);
    ASSERT_NE(dock, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dock->grab().save(QString::fromStdString((kArtefacts / "thumbstrip_details_by_size.png").string())));

    ClickHeading(table, 3);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"a.jpg", u"c.jpg", u"d.jpg", u"b.jpg"}));
    focusFollows();
    // Another heading sorts ascending.
    ClickHeading(table, 0);
    EXPECT_EQ(strip_->m_sortColumn, 0);
    // The previous click left the sort descending. A new heading must start ascending and not
    // inherit that direction.
    EXPECT_EQ(strip_->m_sortAscending, 1);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"a.jpg", u"b.jpg", u"c.jpg", u"d.jpg"}));
    focusFollows();
    pane_->SendMessage(WM_COMMAND, CThumbnailView::ID_TOGGLE_DETAILS);
}

TEST_F(StripPane, NextAndPreviousStepThePreviewThroughTheStrip) {
    const fs::path folder = Folder("step", 3);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(3));
    // The order is taken from the loaded strip, so the test holds whatever the strip's sorting is.
    std::vector<std::u16string> order;
    for (int i = 0; i < 3; ++i)
        order.push_back(strip_->GetThumbItem(i)->m_path);
    const auto shows = [&](int index) {
        return cvtest::SpinUntil([&] { return doc_.m_pPictureView->GetFocusFile() == order[index]; });
    };
    Click(0);
    ASSERT_TRUE(shows(0));

    // The commands as the navigation bar's buttons and the menu send them to the main frame.
    constexpr UINT kPrevious = 33122, kNext = 33123;
    // Forward 0 to 1 to 2, then back 2 to 1 to 0, which leaves the strip at its first item for the
    // edge check below.
    const std::pair<UINT, int> steps[] = {{kNext, 1}, {kNext, 2}, {kPrevious, 1}, {kPrevious, 0}};
    for (const auto &[command, index] : steps) {
        frame_.SendMessage(WM_COMMAND, command);
        EXPECT_TRUE(shows(index)) << command << " to " << index;
        // Each step must move the selection and not extend it, so the count stays at 1.
        EXPECT_TRUE(strip_->IsItemSelected(index));
        EXPECT_EQ(strip_->GetSelectedCount(), 1);
    }
    // Earlier messages are dropped so that the comparison proves exactly one message came from the
    // step past the start.
    messages_.clear();
    frame_.SendMessage(WM_COMMAND, kPrevious);
    EXPECT_EQ(messages_, std::vector<std::u16string>{u"Cannot navigate back any further."});
    EXPECT_EQ(doc_.m_pPictureView->GetFocusFile(), order[0]);
}

TEST_F(StripPane, TheFocusGoesToTheStripAndMarksItsFirstSelectedItem) {
    const fs::path folder = Folder("focus", 4);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(4));
    // Selecting this way sets just the selected bit, so two items are selected while neither has
    // the focus mark. That is the state in which the pane has to choose one.
    strip_->SetItemSelection(2, 0, LVIS_SELECTED, 0);
    strip_->SetItemSelection(3, 0, LVIS_SELECTED, 0);
    ASSERT_EQ(strip_->GetThumbState(2, LVIS_FOCUSED), 0u);
    pane_->SendMessage(WM_SETFOCUS);
    // Of the selected items 2 and 3 the lower index takes the mark, and just one item may carry
    // it.
    EXPECT_EQ(strip_->GetThumbState(2, LVIS_FOCUSED), static_cast<UINT>(LVIS_FOCUSED));
    EXPECT_EQ(strip_->GetThumbState(3, LVIS_FOCUSED), 0u);
    // Only the mark: nothing was opened.
    EXPECT_EQ(doc_.m_pPictureView->m_focusIndex, -1);
}

TEST_F(StripPane, ThePreviewMenusStripCommandsReachTheStripForTheFocusFile) {
    const fs::path folder = Folder("menu", 2);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(2));
    Click(1);
    const std::u16string path = strip_->GetThumbItem(1)->m_path;
    // The menu works on the preview's focus file, so the picture must have arrived there before a
    // command is chosen.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView->GetFocusFile() == path; }));
    CPictureCtrl *ctrl = doc_.m_pPictureView->GetFocusCtrl();
    ASSERT_NE(ctrl, nullptr);
    ASSERT_TRUE(ctrl->IsWindowVisible());
    CThumbItemData *focus = strip_->GetThumbItem(1);
    CThumbItemData *other = strip_->GetThumbItem(0);
    // The catalogue is asked by image id below, so the item needs a real one, or the lock checks
    // would prove nothing.
    ASSERT_GT(focus->m_imageId, 0);

    // Lock and Unlock mark the focus file, here and in the catalogue; the other item stays as it was.
    ChooseFromMenu(ctrl, 32846);
    // The flag on the item and the lock in the catalogue are separate records. The flag is waited
    // for, then both are compared for the focus item and its neighbour.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return (focus->m_flags & kThumbLocked) != 0; }));
    EXPECT_TRUE(CThumbsListCtrl::IsImageLocked(focus->m_imageId));
    EXPECT_EQ(other->m_flags & kThumbLocked, 0u);
    EXPECT_FALSE(CThumbsListCtrl::IsImageLocked(other->m_imageId));
    // The command is handed to the strip as if its item had been right-clicked: the menu index now
    // names the focus item.
    EXPECT_EQ(strip_->m_menuIndex, 1);
    ChooseFromMenu(ctrl, 32848);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return (focus->m_flags & kThumbLocked) == 0; }));
    EXPECT_FALSE(CThumbsListCtrl::IsImageLocked(focus->m_imageId));

    // Copy Tags reads the focus file, which has no tags of its own: the copied tags are dropped.
    doc_.m_strCopiedTags = "<stale/>";
    // Stale tags and a set flag are put in first, since dropping them could not be told from never
    // having had any.
    doc_.m_bTagsCopied = 1;
    ChooseFromMenu(ctrl, 32842);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_bTagsCopied == 0; }));
    EXPECT_TRUE(doc_.m_strCopiedTags.empty());
}

// The trashed copy of a file deleted through the shell, found under the sandbox's trash folders.
fs::path TrashedCopy(const std::string &name) {
    // XDG_DATA_HOME is searched before HOME, and a variable that is not set is skipped. The
    // desktop trash keeps the files in a folder called "files" and their records beside it, hence
    // the test of the parent's name.
    for (const char *variable : {"XDG_DATA_HOME", "HOME"}) {
        const char *root = std::getenv(variable);
        if (!root)
            continue;
        // With an error code the walk does not throw: a missing or failing folder ends this root
        // and the search goes on to the next.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().filename() == name && it->path().parent_path().filename() == "files")
                return it->path();
    }
    // An empty path means no match. The search goes by name, so call it after the original has
    // left its folder.
    return {};
}

TEST_F(StripPane, TheStripsFileCommandsCopyRemoveAndDeleteTheRightFiles) {
    const fs::path folder = Folder("files", 4);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(4));
    // The indexes are looked up by path, because the strip's order is not assumed. Where the order
    // matters below, the expected list is swapped to suit.
    const int a = IndexOf(folder / "files00.jpg"), b = IndexOf(folder / "files01.jpg"),
              c = IndexOf(folder / "files02.jpg");
    strip_->SetItemSelection(a, 0, LVIS_SELECTED, 0);
    strip_->SetItemSelection(c, 0, LVIS_SELECTED, 0);
    ASSERT_EQ(strip_->GetSelectedCount(), 2);

    // Copy Files: the selected files in strip order.
    strip_->m_menuItemWasSelected = 1;
    // With the flag at 1 the command takes the whole selection. With 0, as in the metadata step,
    // it takes just the item at m_menuIndex and leaves the selected files out.
    strip_->SendMessage(WM_COMMAND, 188);
    cvgui::FileList files;
    ASSERT_TRUE(cvgui::ClipboardPort::GetFiles(files));
    cvgui::FileList expected{folder / "files00.jpg", folder / "files02.jpg"};
    if (a > c)
        std::swap(expected[0], expected[1]);
    EXPECT_EQ(files, expected);

    // Copy Metadata of the right-clicked, unselected item: its one record between the xml lines.
    strip_->m_menuIndex = b;
    strip_->m_menuItemWasSelected = 0;
    strip_->SendMessage(WM_COMMAND, 32941);
    std::u16string text;
    ASSERT_TRUE(cvgui::ClipboardPort::GetText(text));
    const std::string xml = cvplat::Utf16ToUtf8(text);
    EXPECT_EQ(xml.rfind("<xml>\r\n", 0), 0u) << xml.substr(0, 80);
    // "</xml>\r\n" is 8 characters long. The size is tested first, because size() - 8 on a shorter
    // text would wrap round to a huge offset.
    EXPECT_TRUE(xml.size() > 8 && xml.compare(xml.size() - 8, 8, "</xml>\r\n") == 0);
    EXPECT_NE(xml.find("files01.jpg"), std::string::npos);
    EXPECT_EQ(xml.find("files00.jpg"), std::string::npos);

    // Remove from the strip asks about the two selected files; Cancel keeps them, the ticked box's OK
    // takes them out of the strip and off the question's list; the files stay on the disk.
    doc_.m_bConfirmRemoval = 1;
    strip_->m_menuItemWasSelected = 1;
    {
        // The answer must be waiting before the command is sent, since SendMessage does not return
        // until the modal question is closed. The block ends its life before the next command.
        desktest::DialogAnswer cancel(IDCANCEL);
        strip_->SendMessage(WM_COMMAND, 32795);
        EXPECT_EQ(cancel.seen, 1);
        EXPECT_EQ(cancel.title, u"Remove from Thumbstrip");
        EXPECT_EQ(cancel.question, u"Are you sure you want to remove the selected 2 files from the Thumbstrip?");
    }
    EXPECT_EQ(strip_->GetFileCount(), 4);
    // With the confirmation switched off the same command removes at once, and no answer is
    // prepared. The selection outlived the Cancel, so it is still the same two files.
    doc_.m_bConfirmRemoval = 0;
    strip_->SendMessage(WM_COMMAND, 32795);
    ASSERT_EQ(strip_->GetFileCount(), 2);
    EXPECT_EQ(IndexOf(folder / "files00.jpg"), -1);
    EXPECT_EQ(IndexOf(folder / "files02.jpg"), -1);
    EXPECT_TRUE(fs::exists(folder / "files00.jpg"));
    EXPECT_TRUE(fs::exists(folder / "files02.jpg"));

    // Delete from Disk on the right-clicked item: the file leaves the disk for the trash unchanged, and the
    // catalogue and the strip; the other item stays.
    const int victim = IndexOf(folder / "files01.jpg");
    // Removing two items shifted the others, so the index is looked up again and the earlier b is
    // no longer used.
    ASSERT_GE(victim, 0);
    const std::int32_t image = strip_->GetThumbItem(victim)->m_imageId;
    ASSERT_GT(image, 0);
    // The image id and the file's bytes are taken now, because after the delete neither the item
    // nor the file is there to ask.
    const std::string original = cvtest::ReadFile(folder / "files01.jpg");
    strip_->m_menuIndex = victim;
    strip_->m_menuItemWasSelected = 0;
    strip_->SendMessage(WM_COMMAND, 32889);
    EXPECT_FALSE(fs::exists(folder / "files01.jpg"));
    EXPECT_EQ(strip_->GetFileCount(), 1);
    EXPECT_EQ(IndexOf(folder / "files01.jpg"), -1);
    EXPECT_GE(IndexOf(folder / "files03.jpg"), 0);
    EXPECT_EQ(CvDbE_LookupImageFilename(static_cast<std::uint32_t>(image)), nullptr);
    const fs::path trashed = TrashedCopy("files01.jpg");
    ASSERT_FALSE(trashed.empty()) << "the file went to the trash";
    EXPECT_EQ(cvtest::ReadFile(trashed), original) << "the trashed copy is the file as it was";

    // "." hides the selected file unasked, as one undoable step; Undo brings file and item back.
    doc_.m_bConfirmRemoval = 1;
    // The confirmation is on again and no answer is prepared, so a question here would show up as
    // a failure.
    const int last = IndexOf(folder / "files03.jpg");
    strip_->ClearSelection(FALSE);
    strip_->SetItemSelection(last, 0, LVIS_SELECTED, 0);
    strip_->SendMessage(WM_CHAR, '.');
    EXPECT_EQ(IndexOf(folder / "files03.jpg"), -1);
    EXPECT_FALSE(fs::exists(folder / "files03.jpg"));
    // Hiding is a rename within the folder: a leading dot and ".hid" at the end. That is why Undo
    // can bring the same file back.
    EXPECT_TRUE(fs::exists(folder / ".files03.jpg.hid"));
    doc_.OnUndo();
    EXPECT_TRUE(fs::exists(folder / "files03.jpg"));
    // The file is back as soon as OnUndo returns. Its item is given time to return to the strip.
    EXPECT_TRUE(cvtest::SpinUntil([&] { return IndexOf(folder / "files03.jpg") >= 0; }));
}

TEST_F(StripPane, FullScreenTakesEveryPictureFromTheHotItemAndTheTimedShowTheSelection) {
    const fs::path folder = Folder("show", 4, {"plan.svg"});
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(5));
    const int third = IndexOf(folder / "show02.jpg");
    Click(third);
    // The show starts at the hot item, so the click has to have settled before the command is
    // sent.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return strip_->m_hotIndex == third; }));
    ASSERT_EQ(strip_->GetSelectedCount(), 1);
    // An unusual number, so that finding 7 in the show proves it came from the document.
    doc_.m_nSlideShowGap = 7;
    doc_.m_bSlideShowRunning = 0;
    frame_.SendMessage(WM_COMMAND, 1700);
    std::shared_ptr<const CSlideShow> show = CSlideShow::LastShow();
    ASSERT_NE(show, nullptr);
    // The expected list is the strip without plan.svg: five items, four pictures. A picture's
    // place in the show can therefore differ from its strip index, and the start is compared by
    // path.
    std::vector<std::u16string> pictures;
    for (int i = 0; i < strip_->GetFileCount(); ++i)
        if (strip_->GetThumbItem(i)->m_fileType == kThumbTypePicture)
            pictures.push_back(strip_->GetThumbItem(i)->m_path);
    ASSERT_EQ(pictures.size(), 4u);
    EXPECT_EQ(show->m_pictures, pictures);
    // Checked before the cast, because -1 would turn into a huge std::size_t and the access would
    // leave the vector.
    ASSERT_GE(show->m_startIndex, 0);
    EXPECT_EQ(show->m_pictures[static_cast<std::size_t>(show->m_startIndex)], U(folder / "show02.jpg"));
    EXPECT_EQ(show->m_autoAdvance, 0);
    EXPECT_EQ(show->m_gap, 7);
    // A show stepped by keys runs until a key ends it.
    ASSERT_NE(show->GetWidget(), nullptr);
    QTest::keyClick(show->GetWidget(), Qt::Key_Escape);
    EXPECT_EQ(doc_.m_bSlideShowRunning, 0);

    // Two selected: the timed show has the selected pictures and starts at the focus item.
    const int first = IndexOf(folder / "show00.jpg");
    // This adds to the selection while the focus stays on show02.jpg, so the start item is not
    // simply the first one selected.
    strip_->SetItemSelection(first, 0, LVIS_SELECTED, 0);
    ASSERT_EQ(strip_->GetSelectedCount(), 2);
    pane_->CreateSlideShow();
    show = CSlideShow::LastShow();
    std::vector<std::u16string> selected{U(folder / "show00.jpg"), U(folder / "show02.jpg")};
    if (first > third)
        std::swap(selected[0], selected[1]);
    EXPECT_EQ(show->m_pictures, selected);
    EXPECT_EQ(show->m_pictures[static_cast<std::size_t>(show->m_startIndex)], U(folder / "show02.jpg"));
    EXPECT_EQ(show->m_autoAdvance, 1);

    // While a show runs, another does not start.
    EXPECT_EQ(doc_.m_bSlideShowRunning, 1);
    pane_->CreateSlideShow();
    // The same object shows that the second call made no new show, not even one that was closed
    // again at once.
    EXPECT_EQ(CSlideShow::LastShow(), show);
    QTest::keyClick(show->GetWidget(), Qt::Key_Escape);
    EXPECT_EQ(doc_.m_bSlideShowRunning, 0);
}

TEST_F(StripPane, FullScreenFromThePreviewBarCrossFadesRatesAndEndsOnEscape) {
    // Five of six pictures: the first and the fifth of the screen's shape, the others of their own.
    const fs::path folder = dir_.path() / "full";
    fs::create_directories(folder);
    // Plain red and plain blue are both 4:3 and share no colour channel, which makes the mix in
    // the cross-fade easy to measure. The sixth picture stays outside the selection.
    const std::vector<std::vector<std::string>> drawings = {{"-size", "400x300", "xc:red"},
                                                            {"-size", "200x400", "gradient:yellow-green"},
                                                            {"-size", "600x200", "gradient:white-navy"},
                                                            {"-size", "300x300", "radial-gradient:orange-purple"},
                                                            {"-size", "400x300", "xc:blue"},
                                                            {"-size", "100x100", "xc:gray"}};
    for (std::size_t i = 0; i < drawings.size(); ++i) {
        std::vector<std::string> argv{"convert"};
        argv.insert(argv.end(), drawings[i].begin(), drawings[i].end());
        argv.push_back((folder / ("full" + std::to_string(i) + ".png")).string());
        ASSERT_EQ(cvtest::Run(argv).exitCode, 0);
    }
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(6));
    Click(IndexOf(folder / "full0.png"));
    // A click on the first and a Shift-click on the fifth select the range between them. More than
    // one item is selected, so the full-screen command takes these five and not the whole strip of
    // six.
    Click(IndexOf(folder / "full4.png"), Qt::ShiftModifier);
    ASSERT_EQ(strip_->GetSelectedCount(), 5);

    auto *host = dynamic_cast<CChildFrm *>(frame_.GetPaneHost(kPanePreview));
    ASSERT_NE(host, nullptr);
    QToolButton *fullScreen = nullptr;
    // The button is found by its command id, so neither its place on the bar nor its text matters.
    for (QToolButton *button : host->GetToolBar()->GetToolBar()->findChildren<QToolButton *>())
        if (button->defaultAction() && cvgui::CommandIdOf(button->defaultAction()) == 1700u)
            fullScreen = button;
    ASSERT_NE(fullScreen, nullptr);
    // The bar updates its buttons from the event loop, and a disabled button would ignore the
    // mouse click.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return fullScreen->isEnabled(); }));
    doc_.m_bSlideShowRunning = 0;
    QTest::mouseClick(fullScreen, Qt::LeftButton);
    ASSERT_TRUE(cvtest::SpinUntil([] {
        const std::shared_ptr<const CSlideShow> last = CSlideShow::LastShow();
        return last && last->GetWidget();
    }));
    const std::shared_ptr<const CSlideShow> show = CSlideShow::LastShow();
    // The QPointer turns null when Qt deletes the window, so the checks after Escape can look at
    // it without touching a dead widget.
    QPointer<QWidget> widget = show->GetWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(doc_.m_bSlideShowRunning, 1);
    EXPECT_EQ(show->m_pictures.size(), 5u);
    EXPECT_EQ(widget->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(widget->geometry(), QGuiApplication::primaryScreen()->geometry());

    // It starts at the focus item, the fifth; Right goes round to the first, halfway through the fade here.
    EXPECT_EQ(show->m_strTo, U(folder / "full4.png"));
    QTest::keyClick(widget, Qt::Key_Right);
    EXPECT_EQ(show->m_strTo, U(folder / "full0.png"));
    // The test clock moves one fade step at a time, so each timer tick falls due in turn and none
    // is jumped over.
    for (int step = 0; step < 5; ++step)
        clock_.Advance(CSlideShow::kFadeStepMs);
    const QImage frame = widget->grab().toImage();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(frame.save(QString::fromStdString((kArtefacts / "slideshow_crossfade.png").string())));
    // Both pictures have the same shape, so the centre lies in both. Halfway, each colour is at
    // about 255 / 2, near 128, and the tolerance of 8 allows for rounding. Neither picture has any
    // green.
    const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    EXPECT_NEAR(middle.red(), 128, 8) << "red fading in";
    EXPECT_NEAR(middle.blue(), 128, 8) << "blue fading out";
    EXPECT_EQ(middle.green(), 0);
    // Six more steps, one more than it took to get halfway, let the fade run out before the next
    // key.
    for (int step = 0; step < 6; ++step)
        clock_.Advance(CSlideShow::kFadeStepMs);

    QTest::keyClick(widget, Qt::Key_Right);
    // The second key comes without waiting for the first fade, and still counts: full0 to full1 to
    // full2.
    QTest::keyClick(widget, Qt::Key_Right);
    ASSERT_EQ(show->m_strTo, U(folder / "full2.png"));
    QTest::keyClick(widget, Qt::Key_3);
    // The digit key puts the rating in the strip's list and the show goes on. full2.png has index
    // 2 in the show, so its key is 1, and the value is the digit pressed.
    const CV_KWLIST_STRUCT_T *ratings = strip_->m_slideRatingList;
    ASSERT_EQ(ratings->count, 1);
    EXPECT_EQ(ratings->keys[0], 1u) << "the picture's index less one";
    EXPECT_EQ(ratings->values[0], 3u);
    EXPECT_EQ(doc_.m_bSlideShowRunning, 1);

    QTest::keyClick(widget, Qt::Key_Escape);
    EXPECT_EQ(doc_.m_bSlideShowRunning, 0);
    EXPECT_TRUE(!widget || widget->cursor().shape() != Qt::BlankCursor) << "the pointer shows again";
    // The shared pointer keeps the show object alive after its window has gone, which is why its
    // state can still be read here.
    EXPECT_EQ(show->GetWidget(), nullptr);
}

TEST_F(StripPane, PicturesOfTheDockedPaneWithThumbnailsAndDetails) {
    const fs::path trip = Folder("trip", 20);
    // Cells of 100 pixels: the whole strip shows.
    pane_->SetSliderPos(40);
    // The slider and the cell size are set by separate calls with the same position: 60 + 40 gives
    // the 100 pixels.
    pane_->SetThumbnailSize(40);
    pane_->LoadFolder(U(trip), 0, 0, -1);
    ASSERT_TRUE(Loaded(20));
    // Loaded counts items, and their thumbnails come later. Without this wait the saved picture
    // could show cells that are still empty.
    ASSERT_TRUE(cvtest::SpinUntil([&] {
        for (int i = 0; i < 20; ++i)
            if (!(strip_->GetThumbItem(i)->m_flags & kThumbDelivered))
                return false;
        return true;
    }));
    QDockWidget *dock = nullptr;
    for (QWidget *up = pane_->GetWidget(); up && !dock; up = up->parentWidget())
        dock = qobject_cast<QDockWidget *>(up);
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("ThumbStrip - Folder: trip"));
    ASSERT_NE(Slider(), nullptr);
    EXPECT_TRUE(Slider()->isVisible());
    fs::create_directories(kArtefacts);
    // Pending layout and paint work is done first, so the grab shows the finished window.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Window()->grab().save(QString::fromStdString((kArtefacts / "thumbstrip_pane.png").string())));

    pane_->SendMessage(WM_COMMAND, CThumbnailView::ID_TOGGLE_DETAILS);
    EXPECT_TRUE(pane_->IsDetailView());
    QTableView *table = strip_->GetTableView();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isVisible());
    ASSERT_EQ(table->model()->rowCount(), 20);
    // Row 0 and the strip's first item must be the same file, so the detail view shows the same
    // list in the same order as the thumbnails.
    EXPECT_EQ(table->model()->data(table->model()->index(0, 0), Qt::DisplayRole).toString(),
              QString::fromStdU16String(strip_->GetThumbItem(0)->m_name));
    QCoreApplication::processEvents();
    EXPECT_TRUE(dock->grab().save(QString::fromStdString((kArtefacts / "thumbstrip_pane_details.png").string())));
    pane_->SendMessage(WM_COMMAND, CThumbnailView::ID_TOGGLE_DETAILS);
    EXPECT_FALSE(pane_->IsDetailView());
}

} // namespace
