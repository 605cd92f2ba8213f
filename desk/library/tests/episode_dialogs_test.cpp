// The episode options dialog (sliders, Restore Defaults, Apply on OK only when something moved, the
// statistics of an empty catalogue), and the auto-advance prompt's buttons by work mode, view and
// position.
#include "library_fixture.h"

#include "library/auto_advance_dlg.h"
#include "library/episode_dialogs.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <string_view>

namespace fs = std::filesystem;

namespace {

using desktest::U16;

// Finds a control of the dialog now open by its control number. The result is null when no dialog
// is modal or when no widget of type W has the number, so a wrong type looks like a missing
// control.
template <typename W> W *Control(int id) {
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return nullptr;
    for (W *w : modal->findChildren<W *>())
        if (cvgui::GetControlId(w) == static_cast<UINT>(id))
            return w;
    return nullptr;
}

// Each test queues a step, opens the modal dialog and lets the step act inside it. The view is
// linked to the document and set to episodes first. Whether the dialog recalculated is read from a
// marker node in the episode tree, which a recalculation removes.
class EpisodeOptions : public desktest::LibraryPane {
protected:
    void SetUp() override {
        LibraryPane::SetUp();
        doc.m_pFolderView = &view;
        doc.m_nLibraryViewMode = CFolderView::kViewEpisodes;
    }
    void TearDown() override {
        // The document lets go of the view before the base fixture is taken down, so it holds no
        // pointer to it during the teardown.
        doc.m_pFolderView = nullptr;
        LibraryPane::TearDown();
    }
    // Runs the dialog; the step answers it while it is open.
    void Run(std::function<void()> step) {
        // The step must be queued first, since the next call does not return until the dialog is
        // closed. The step therefore has to end by closing it.
        cvtest::Soon(std::move(step));
        view.OnEpisodeOptions();
    }
    // Recalculations are seen by the tree's emptying: a marker node goes with every recalculation.
    void PlantMarker() { marker_ = view.GetEpisodeTree().Tree().InsertItem(u"marker"); }
    // Means something only after PlantMarker has run in the same test.
    bool MarkerGone() { return !view.GetEpisodeTree().Tree().IsItem(marker_); }
    HTREEITEM marker_ = nullptr;
};

// Opens the dialog on a guard size of 1.25 and reads every value from within, then cancels.
TEST_F(EpisodeOptions, OpeningShowsTheParametersAndTheStatisticsOfAnEmptyCatalogue) {
    doc.m_EpisodeParams.guard_size = 1.25;
    Run([] {
        QSlider *size = Control<QSlider>(CEpisodeOptionsDlg::IDC_GUARD_SIZE);
        ASSERT_NE(size, nullptr);
        // The slider works in hundredths: 1.25 stands at 125, and its range of 50 to 200 means
        // 0.50 to 2.00.
        EXPECT_EQ(size->value(), 125);
        EXPECT_EQ(size->minimum(), 50);
        EXPECT_EQ(size->maximum(), 200);
        EXPECT_TRUE(Control<QGroupBox>(CEpisodeOptionsDlg::IDC_GUARD_SIZE_GROUP)->title().endsWith("(1.25)"));
        EXPECT_TRUE(Control<QGroupBox>(CEpisodeOptionsDlg::IDC_MIN_COUNT_GROUP)->title().endsWith("(5)"));
        EXPECT_EQ(Control<QLineEdit>(CEpisodeOptionsDlg::IDC_NUM_EPISODES)->text(), "0");
        EXPECT_EQ(Control<QLineEdit>(CEpisodeOptionsDlg::IDC_MAX_DEPTH)->text(), "0");
        EXPECT_EQ(Control<QLineEdit>(CEpisodeOptionsDlg::IDC_LEFTOVERS)->text(), "0");
        EXPECT_EQ(Control<QLineEdit>(CEpisodeOptionsDlg::IDC_AVERAGE_FILES)->text(), "");
        desktest::ClickInModal("Cancel");
    });
    // Compared after Cancel, to show that opening and leaving the dialog keeps the parameter.
    EXPECT_DOUBLE_EQ(doc.m_EpisodeParams.guard_size, 1.25);
}

// Two runs against the same document: the first presses OK with nothing moved and must keep the
// marker, the second restores the defaults and must lose it.
TEST_F(EpisodeOptions, OkAppliesOnlyWhatWasChanged) {
    // The leading values 1.25, 7.5 and 3 all differ from the defaults of 1.00, 5.00 and 5, so
    // restoring them is a real change.
    doc.m_EpisodeParams = {1.25, 7.5, 3, {}, 0, 0, 0, 0, 0, 0, 0, {0, 0, 1, nullptr, nullptr}};
    // OK without moving a slider: no recalculation after the one the dialog makes as it opens.
    Run([this] {
        // Planted with the dialog already open, because the recalculation made on opening would
        // remove an earlier marker.
        PlantMarker();
        desktest::ClickInModal("OK");
    });
    EXPECT_FALSE(MarkerGone());
    // The first marker has survived, so it is removed here to start the second run with an empty
    // tree.
    view.GetEpisodeTree().DeleteItems(TVI_ROOT);

    Run([this] {
        desktest::ClickInModal("Restore Defaults");
        // The file count is shown as it is, while the two guard values are in hundredths: 100 is
        // 1.00 and 500 is 5.00.
        EXPECT_EQ(Control<QSlider>(CEpisodeOptionsDlg::IDC_MIN_COUNT)->value(), 5);
        EXPECT_EQ(Control<QSlider>(CEpisodeOptionsDlg::IDC_GUARD_SIZE)->value(), 100);
        EXPECT_EQ(Control<QSlider>(CEpisodeOptionsDlg::IDC_GUARD_RATIO)->value(), 500);
        EXPECT_TRUE(Control<QGroupBox>(CEpisodeOptionsDlg::IDC_GUARD_RATIO_GROUP)->title().endsWith("(5.00)"));
        // Planted after Restore Defaults, so that a recalculation made by that button cannot be
        // taken for the one made by OK.
        PlantMarker();
        desktest::ClickInModal("OK");
    });
    EXPECT_TRUE(MarkerGone()) << "OK recalculated";
    EXPECT_EQ(doc.m_EpisodeParams.minimum_file_count, 5u);
    EXPECT_DOUBLE_EQ(doc.m_EpisodeParams.guard_size, 1.0);
    EXPECT_DOUBLE_EQ(doc.m_EpisodeParams.guard_ratio, 5.0);
}

// Covers the keyboard path: one press of the right arrow raises the count from 5 to 6.
TEST_F(EpisodeOptions, AMovedSliderRewritesItsGroupAndApplies) {
    Run([this] {
        QSlider *count = Control<QSlider>(CEpisodeOptionsDlg::IDC_MIN_COUNT);
        ASSERT_NE(count, nullptr);
        count->setFocus();
        QTest::keyClick(count, Qt::Key_Right);
        // The title is awaited before going on, so the marker is planted only once the slider's
        // change has been handled.
        ASSERT_TRUE(cvtest::SpinUntil(
            [] { return Control<QGroupBox>(CEpisodeOptionsDlg::IDC_MIN_COUNT_GROUP)->title().endsWith("(6)"); }));
        PlantMarker();
        desktest::ClickInModal("OK");
    });
    EXPECT_TRUE(MarkerGone());
    EXPECT_EQ(doc.m_EpisodeParams.minimum_file_count, 6u);
}

// Builds a small tree by hand and calls the collecting function directly, with no dialog or
// catalogue.
TEST(EpisodeStatistics, EpisodeFilesAreAveragedOverEpisodeNodesOnly) {
    CTreeCtrl tree;
    // The tree keeps only raw pointers to these records, so this list owns them until the test
    // ends. When it grows only the pointers move, and the addresses held by the tree stay valid.
    std::vector<std::unique_ptr<CV_EPISODE_ITEM_T>> items;
    const auto add = [&](HTREEITEM parent, uint32_t level, int32_t files, uint64_t flags) {
        auto item = std::make_unique<CV_EPISODE_ITEM_T>();
        item->level = level;
        item->images.count = files;
        item->flags = flags;
        const HTREEITEM node = tree.InsertItem(u"n", parent);
        tree.SetItemData(node, reinterpret_cast<DWORD_PTR>(item.get()));
        items.push_back(std::move(item));
        return node;
    };
    // The three upper levels carry 20 files each, which would show in the sums if date nodes were
    // counted as episodes.
    const HTREEITEM year = add(TVI_ROOT, 1, 20, 0);
    const HTREEITEM day = add(add(year, 2, 20, 0), 3, 20, 0);
    const HTREEITEM episode = add(day, 4, 12, 0);
    // A node below an episode counts as an episode too: 12 and 6 files make the 18 over 2 nodes
    // expected below, and its level makes the depth 5.
    add(episode, 5, 6, 0);
    // Same level as the episode but flagged as leftovers, so its 2 files go to their own sum and
    // it is not an episode node.
    add(day, 4, 2, CV_EPISODE_LEFTOVERS);
    EpisodeStats stats;
    CEpisodeOptionsDlg::CollectEpisodeStats(tree, TVI_ROOT, stats, 0);
    EXPECT_EQ(stats.nodes, 6);
    EXPECT_EQ(stats.depth, 5);
    EXPECT_EQ(stats.leftoverFiles, 2);
    EXPECT_EQ(stats.episodeFiles, 18);
    EXPECT_EQ(stats.episodeNodes, 2);
}

// --- The auto-advance prompt ------------------------------------------------------------------------

class AutoAdvance : public desktest::LibraryPane {
protected:
    // Puts two real folders in the list, so that row 0 has a next folder and row 1 is the last.
    void SetUp() override {
        LibraryPane::SetUp();
        doc.m_pFolderView = &view;
        for (const char *name : {"One", "Two"}) {
            fs::create_directories(root / name);
            view.AddFolderToList(U16(root / name), TRUE, TRUE, 0);
        }
        // Pending events are handled before the rows are counted. A wrong count ends the setup at
        // once, since the test relies on exactly two rows.
        QCoreApplication::processEvents();
        ASSERT_EQ(view.GetFolderList().GetItemCount(), 2);
    }
    void TearDown() override {
        doc.m_pFolderView = nullptr;
        LibraryPane::TearDown();
    }
};

// Runs the prompt once per table row, checks the buttons and the next-item text while it is open,
// then clicks one button and compares the choice.
TEST_F(AutoAdvance, ButtonsFollowWorkModeViewAndPosition) {
    // The three bool columns mean visible and enabled together, so false covers both a hidden and
    // a greyed button. The clicked text is only part of a caption.
    const struct {
        int mode, view, row;
        BOOL hide;
        const char *clicked;
        int choice;
        bool advance, switchMode, moreDetail;
        const char *next;
    } cases[] = {
        {1, CFolderView::kViewFolderList, 0, FALSE, "Advance to the Next Folder", CAutoAdvanceDlg::kAdvance, true, true,
         true, "Next Folder: "},
        {1, CFolderView::kViewFolderList, 1, FALSE, "in more detail", CAutoAdvanceDlg::kMoreDetail, false, false, true,
         "This is the last folder"},
        {3, CFolderView::kViewFileSystem, 0, FALSE, "Advance to Next Folder in Batch Mode",
         CAutoAdvanceDlg::kAdvanceAndSwitchMode, true, true, false, "Next Folder: "},
        {2, CFolderView::kViewFolderList, 0, TRUE, "Cancel", CAutoAdvanceDlg::kCancel, true, false, false,
         "Next Folder: "},
        {2, CFolderView::kViewEpisodes, 0, FALSE, "Cancel", CAutoAdvanceDlg::kCancel, false, false, true,
         "This is the last episode"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clicked);
        // The row is selected before the prompt is made, as the next item depends on the position
        // in the list.
        view.SelectRow(c.row);
        CAutoAdvanceDlg dlg(&view, &doc);
        dlg.m_nWorkMode = c.mode;
        dlg.m_nLibraryView = c.view;
        dlg.m_bHideModeButtons = c.hide;
        // Queued before DoModal, which blocks. Capturing by reference works because the dialog and
        // the table row live until DoModal returns.
        cvtest::Soon([&] {
            const auto shown = [](int id) {
                QPushButton *b = Control<QPushButton>(id);
                return b && b->isVisible() && b->isEnabled();
            };
            EXPECT_EQ(shown(CAutoAdvanceDlg::IDC_ADVANCE), c.advance);
            EXPECT_EQ(shown(CAutoAdvanceDlg::IDC_ADVANCE_SWITCH_MODE), c.switchMode);
            EXPECT_EQ(shown(CAutoAdvanceDlg::IDC_MORE_DETAIL), c.moreDetail);
            EXPECT_TRUE(shown(CAutoAdvanceDlg::IDC_CANCEL_BUTTON));
            // At the end both advancing buttons stay in sight, greyed.
            if (std::string_view(c.next).starts_with("This is the last"))
                for (int id : {CAutoAdvanceDlg::IDC_ADVANCE, CAutoAdvanceDlg::IDC_ADVANCE_SWITCH_MODE}) {
                    // The check above cannot tell greyed from hidden, so the last item gets this
                    // stricter one: visible but not enabled.
                    QPushButton *b = Control<QPushButton>(id);
                    EXPECT_TRUE(b && b->isVisible() && !b->isEnabled()) << id;
                }
            // Only the beginning is compared, because the name of the next folder follows it.
            EXPECT_TRUE(Control<QLabel>(CAutoAdvanceDlg::IDC_NEXT_ITEM)->text().startsWith(c.next));
            QWidget *modal = QApplication::activeModalWidget();
            // The first visible button whose caption contains the text is clicked and the step
            // ends there, so the failure below is reached only when none matched.
            for (QPushButton *b : modal->findChildren<QPushButton *>())
                if (b->text().contains(c.clicked) && b->isVisible())
                    return QTest::mouseClick(b, Qt::LeftButton);
            ADD_FAILURE() << "no button " << c.clicked;
        });
        dlg.DoModal();
        // Read after DoModal has returned, when the click has set the choice.
        EXPECT_EQ(dlg.m_nChoice, c.choice);
    }
}

} // namespace
