// The Library pane's episode and file-system views in the running program, driven by mouse clicks and
// menus: the Episode button groups the catalogue and a clicked episode fills the thumbstrip; a folder
// added and removed through the file-system tree's menu, with the catalogue of each next start. Pictures
// of the episode view and the episode options go to artefacts/.
#include "library_fixture.h"
#include "tree_view_items.h"

#include "library/episode_dialogs.h"

#include <QMenu>
#include <QProgressBar>

namespace fs = std::filesystem;

namespace {

using desktest::U16;

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// The top-level nodes of the episode tree by their names (the years).
std::vector<std::u16string> Years(CFolderView &pane) {
    CEpisodeTreeCtrl &tree = pane.GetEpisodeTree();
    std::vector<std::u16string> years;
    for (HTREEITEM item = tree.Tree().GetRootItem(); item; item = tree.Tree().GetNextSiblingItem(item))
        if (const CV_EPISODE_ITEM_T *episode = tree.ItemOf(item))
            years.emplace_back(episode->path ? episode->path : u"");
    return years;
}

HTREEITEM YearItem(CFolderView &pane, std::u16string_view year) {
    CEpisodeTreeCtrl &tree = pane.GetEpisodeTree();
    for (HTREEITEM item = tree.Tree().GetRootItem(); item; item = tree.Tree().GetNextSiblingItem(item))
        if (const CV_EPISODE_ITEM_T *episode = tree.ItemOf(item); episode && episode->path && episode->path == year)
            return item;
    return nullptr;
}

// Right-clicks the item in the tree window and chooses the menu entry with the text.
void ChooseFromItemMenu(CTreeCtrlView &window, HTREEITEM item, const QString &entry) {
    const QPoint at = desktest::PointOf(window, item);
    cvtest::Soon([entry] { desktest::ChooseInPopup(entry); });
    QTest::mouseClick(window.GetTreeView()->viewport(), Qt::RightButton, {}, at);
}

// Twelve photos in two folders: six taken a minute apart on 5 June 2010, six on 8 March 2011, each day
// in its own colour.
class EpisodesInTheProgram : public desktest::RunningLibrary {
protected:
    void SetUp() override {
        RunningLibrary::SetUp();
        if (!desktest::HaveImageTools())
            GTEST_SKIP() << "ImageMagick missing";
        for (int i = 0; i < 6; ++i) {
            const std::string n = std::to_string(i);
            desktest::Jpeg(root_ / "Summer" / ("s" + n + ".jpg"), i % 2 ? "gold" : "orange");
            desktest::Jpeg(root_ / "Winter" / ("w" + n + ".jpg"), i % 2 ? "steelblue" : "lightblue");
        }
    }
    void Catalogue() {
        for (int i = 0; i < 6; ++i) {
            const std::string n = std::to_string(i);
            ASSERT_NE(desktest::CataloguePhoto(root_ / "Summer" / ("s" + n + ".jpg"), "2010-06-05T10:0" + n + ":00"),
                      0u);
            ASSERT_NE(desktest::CataloguePhoto(root_ / "Winter" / ("w" + n + ".jpg"), "2011-03-08T15:0" + n + ":00"),
                      0u);
        }
    }
    // Opens the node by a click on its expand button; its children are then in the view.
    void OpenByClick(HTREEITEM item) {
        CEpisodeTreeCtrl &tree = Pane()->GetEpisodeTree();
        QTest::mouseClick(tree.GetTreeView()->viewport(), Qt::LeftButton, {}, desktest::ButtonOf(tree, item));
        ASSERT_TRUE(tree.Tree().GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED);
        ASSERT_NE(tree.ItemOf(tree.Tree().GetChildItem(item)), nullptr) << "the children were built";
    }

    cvtest::TempDir root_{"episodes"};
};

TEST_F(EpisodesInTheProgram, TheEpisodeButtonGroupsTheCatalogueAndAClickedEpisodeFillsTheStrip) {
    // The strip makes the nodes' thumbnails: it is shown before the episodes are.
    frame_.OnShowPane(kPaneThumbStrip);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pThumbsList != nullptr; }));
    ShowLibrary();
    Catalogue();
    FloatPaneAtSize(Pane()->GetWidget(), QSize(560, 420));

    Click(CFolderView::ID_ORGANIZE_INTO_SESSIONS);
    CEpisodeTreeCtrl &tree = Pane()->GetEpisodeTree();
    ASSERT_TRUE(tree.GetWidget()->isVisible());
    EXPECT_EQ(doc_.m_nLibraryViewMode, CFolderView::kViewEpisodes);
    EXPECT_TRUE(Bar()->FindButton(CFolderView::ID_ORGANIZE_INTO_SESSIONS)->isChecked());
    ASSERT_EQ(Years(*Pane()), (std::vector<std::u16string>{u"2010", u"2011"}));

    // Down the year 2011 to its first episode, each level opened by its button.
    HTREEITEM node = YearItem(*Pane(), u"2011");
    while (tree.ItemOf(node)->level < 4) {
        OpenByClick(node);
        node = tree.Tree().GetChildItem(node);
    }
    const CV_EPISODE_ITEM_T *episode = tree.ItemOf(node);
    ASSERT_EQ(episode->images.count, 6);
    QTest::mouseClick(tree.GetTreeView()->viewport(), Qt::LeftButton, {}, desktest::PointOf(tree, node));
    EXPECT_EQ(Pane()->GetCurrentEpisode(), episode->id);
    EXPECT_TRUE(tree.Tree().GetItemState(node, TVIS_SELECTED) & TVIS_SELECTED);
    CThumbsListCtrl *strip = doc_.m_pThumbsList;
    ASSERT_TRUE(cvtest::SpinUntil([&] { return strip->GetFileCount() == 6; })) << strip->GetFileCount();
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(strip->FindItemByPath(U16(root_ / "Winter" / ("w" + std::to_string(i) + ".jpg"))), nullptr) << i;
    EXPECT_EQ(doc_.m_nThumbListKind, 1);

    // The nodes opened down to the episode have their thumbnails (a node not yet built has a placeholder).
    for (HTREEITEM shown = YearItem(*Pane(), u"2011"); shown && tree.ItemOf(shown);
         shown = tree.Tree().GetChildItem(shown)) {
        int image = 0, selected = 0;
        tree.Tree().GetItemImage(shown, image, selected);
        EXPECT_GE(image, CEpisodeTreeCtrl::kIconCount) << cvplat::Utf16ToUtf8(tree.Tree().GetItemText(shown));
        EXPECT_FALSE(tree.GetImages().GetIcon(image).isNull());
    }
    fs::create_directories(kArtefacts);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Pane()->GetWidget()->grab().save(QString::fromStdString((kArtefacts / "episode_view.png").string())));

    // The episode's menu opens the options, which group the same catalogue.
    bool seen = false;
    desktest::WhenModal([&](QWidget *modal) {
        seen = true;
        for (QLineEdit *edit : modal->findChildren<QLineEdit *>())
            if (cvgui::GetControlId(edit) == CEpisodeOptionsDlg::IDC_NUM_EPISODES) {
                EXPECT_GT(edit->text().toInt(), 0);
            }
        EXPECT_TRUE(modal->grab().save(QString::fromStdString((kArtefacts / "episode_options.png").string())));
        desktest::ClickInModal("Cancel");
    });
    ChooseFromItemMenu(tree, node, "Episode Options");
    ASSERT_TRUE(cvtest::SpinUntil([&] { return seen && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(Years(*Pane()), (std::vector<std::u16string>{u"2010", u"2011"}));
}

// The status bar's progress rises while the episodes are relabelled and goes at the end; the quiet
// recalculation of the options dialog moves nothing.
TEST_F(EpisodesInTheProgram, ARecalculationShowsItsProgressAndAQuietOneMovesNothing) {
    ShowLibrary();
    Catalogue();
    QProgressBar *bar = frame_.GetProgressBar().GetProgressBar();
    ASSERT_NE(bar, nullptr);
    std::vector<int> values;
    bool shown = false;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        if (bar->maximum() != 100)
            return;
        values.push_back(value);
        shown = shown || bar->isVisible();
    });
    Click(CFolderView::ID_ORGANIZE_INTO_SESSIONS);
    ASSERT_EQ(Years(*Pane()), (std::vector<std::u16string>{u"2010", u"2011"}));
    ASSERT_GE(values.size(), 2u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_GT(values.back(), values.front());
    EXPECT_LE(values.back(), 100);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(bar->isVisible()) << "hidden at the end";
    values.clear();
    Pane()->RecalculateEpisodes(TRUE);
    EXPECT_TRUE(values.empty());
    EXPECT_FALSE(bar->isVisible());
}

// A folder of three photos taken in 2012, added to the library and taken out again through the file-system
// tree's menu, each time in a new run of the program on the catalogue the last one saved.
class FileTreeInTheProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktest::HaveImageTools())
            GTEST_SKIP() << "ImageMagick or exiftool missing";
        desktest::ForgetLibraryFolders();
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) {
            desktest::Jpeg(trip_ / name, "seagreen");
            ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=2012:08:20 14:00:00",
                                   (trip_ / name).string()})
                          .exitCode,
                      0);
        }
    }
    void TearDown() override { desktest::ForgetLibraryFolders(); }

    // Shows the pane's file-system tree, opened down to the trip's folder; its item.
    HTREEITEM ShowTrip(desktest::ProgramRun &run) {
        desktest::ShowLibraryPane(run.frame, run.doc);
        CFolderView *pane = run.doc.m_pFolderView;
        desktest::ClickLibraryButton(pane, CFolderView::ID_SHOW_FILE_SYSTEM_TREE);
        EXPECT_TRUE(pane->GetFileTreeView().GetWidget()->isVisible());
        return pane->m_pFolderTree->ExpandToPath(U16(trip_), nullptr, 0, TRUE, 2);
    }

    FakeClock clock_;
    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    cvtest::TempDir tmp_{"filetree"};
    const fs::path trip_ = tmp_.path() / "Trip";
};

TEST_F(FileTreeInTheProgram, AFolderAddedAndRemovedByTheTreesMenuLeavesTheCatalogueSo) {
    {
        desktest::ProgramRun run;
        run.doc.StartScanAgent();
        const HTREEITEM trip = ShowTrip(run);
        ASSERT_NE(trip, nullptr);
        CFolderView &pane = *run.doc.m_pFolderView;
        ASSERT_EQ(pane.m_pFolderTree->GetData(trip)->folderIndex, 0u) << "not in the catalogue yet";
        ChooseFromItemMenu(pane.GetFileTreeView(), trip, "Add folder to Corvane library");
        // The agent's pass reads the photos into the catalogue.
        const auto passDone = [&] {
            return desktest::ImagesOf(trip_) == 3 && !pane.IsScanning() &&
                   !(desktest::FolderFlags(trip_) & CV_FOLDER_SCAN_REQUESTED);
        };
        for (int i = 0; i < 6 && !passDone(); ++i)
            cvtest::SpinUntil(passDone);
        ASSERT_TRUE(passDone()) << desktest::FolderFlags(trip_) << " " << desktest::ImagesOf(trip_);
        run.Close();
    }
    {
        desktest::ProgramRun run;
        EXPECT_EQ(desktest::FolderFlags(trip_) & (CV_FOLDER_KNOWN | CV_FOLDER_MONITORED | CV_FOLDER_EXCLUDED),
                  uint64_t{CV_FOLDER_KNOWN | CV_FOLDER_MONITORED});
        EXPECT_EQ(desktest::ImagesOf(trip_), 3);
        // The episode view groups the trip's photos; it is left before the folder goes.
        desktest::ShowLibraryPane(run.frame, run.doc);
        CFolderView &pane = *run.doc.m_pFolderView;
        desktest::ClickLibraryButton(&pane, CFolderView::ID_ORGANIZE_INTO_SESSIONS);
        EXPECT_EQ(Years(pane), (std::vector<std::u16string>{u"2012"}));

        const HTREEITEM trip = ShowTrip(run);
        ASSERT_NE(trip, nullptr);
        ChooseFromItemMenu(pane.GetFileTreeView(), trip, "Remove folder from Corvane library");
        ASSERT_TRUE(cvtest::SpinUntil([&] { return desktest::ImagesOf(trip_) == 0; }));
        EXPECT_EQ(pane.GetFolderList().GetItemCount(), 0);
        EXPECT_EQ(desktest::FolderFlags(trip_) & CV_FOLDER_MONITORED, 0u);
        // The episodes were marked stale: showing them again groups what is left, which is nothing.
        desktest::ClickLibraryButton(&pane, CFolderView::ID_ORGANIZE_INTO_SESSIONS);
        EXPECT_EQ(Years(pane), std::vector<std::u16string>{});
        run.Close();
    }
    // The catalogue drops the removed folder's record with its images: it is neither watched nor known.
    desktest::ProgramRun run;
    EXPECT_EQ(desktest::FolderFlags(trip_) & (CV_FOLDER_KNOWN | CV_FOLDER_MONITORED), 0u);
    EXPECT_EQ(desktest::ImagesOf(trip_), 0);
    run.Close();
}

} // namespace
