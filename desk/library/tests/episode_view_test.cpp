// The episode view: duration labels, the labels after a title, the tree built lazily from a catalogue
// with photos on two days, showing an episode once, titles that outlive a recalculation, and the growth
// of the thumbnail list.
#include "library_fixture.h"
#include "tree_view_items.h"

#include "library/episode_tree_ctrl.h"

#include "cvmarkup/dates.h"
#include "cvstore/search_context.h"

#include <QLineEdit>

namespace fs = std::filesystem;

namespace {

using desktest::U16;

// Each case sits at or near a unit boundary. 59 seconds is the last value shown in seconds alone,
// and 3599 the last in minutes and seconds. 86399 is 23 hours and 3599 seconds, of which only the
// 59 whole minutes are shown. 90000 is one day of 86400 plus 3600.
TEST(EpisodeLabels, DurationsPickTheirUnitByLength) {
    const struct {
        uint64_t seconds;
        const char16_t *text;
    } cases[] = {
        {0, u"0 sec"},
        {59, u"59 sec"},
        {3599, u"59 min 59 sec"},
        {86399, u"23 hrs 59 minutes"},
        {90000, u"1 days 1 hrs"},
        // Beyond 32 bits the days form still holds the whole count.
        {(uint64_t{1} << 33) + 3600, u"99420 days 13 hrs"},
    };
    // The last case is 8589938192 seconds: 99420 days take 8589888000, and the remaining 50192
    // hold 13 whole hours. Cut to 32 bits, the count would be 3600, a single hour. The seconds are
    // streamed so that a failure tells which case it was.
    for (const auto &c : cases)
        EXPECT_EQ(EpisodeDurationText(c.seconds), c.text) << c.seconds;
}

// Builds one node by hand, without a catalogue, so that the label depends only on the fields set
// here.
TEST(EpisodeLabels, ATitledNodeShowsTitleFirstTimeDurationAndCount) {
    CTreeCtrl model;
    CEpisodeTreeCtrl tree{model};
    CV_EPISODE_ITEM_T item{};
    char16_t title[] = u"Beach";
    item.caption = title;
    item.first_date = CvMarkup_ParseDate("2010-06-05T10:00:00+00:00", CV_DATE_ISO_ZONE, 0, 0);
    item.last_date = item.first_date + 3600 + 61; // one hour and a minute and a second: 2 minutes rounded up
    uintptr_t keys[] = {1, 2, 3};
    // The image count supplies the "(3)" at the end of the label.
    item.images = {3, 3, 0, keys, nullptr};
    const HTREEITEM node = model.InsertItem(u"x");
    // The node's item data holds the address of the episode record; SetEpisodeLabel is given only
    // the node and reaches the record through it.
    model.SetItemData(node, reinterpret_cast<DWORD_PTR>(&item));
    tree.SetEpisodeLabel(node, 0, 0);
    char16_t first[64] = {};
    // The expected date text comes from the same formatter instead of a literal, so the comparison
    // does not depend on how the date is laid out.
    CvMarkup_MakeDateW(item.first_date, 22, first, 64, 0, 0);
    EXPECT_EQ(model.GetItemText(node), u"Beach [ " + std::u16string(first) + u" - 1hrs 2min ] (3)");
    // Guards the comparison above: if the formatter left the buffer empty, both sides could still
    // agree.
    EXPECT_NE(std::u16string(first).find(u"2010"), std::u16string::npos);
    // The record is a local declared after the tree and the model, so it is destroyed before them.
    // The node must let go of its address first.
    model.SetItemData(node, 0);
}

// The Library pane over a catalogue with twelve photos: six on 5 June 2010 and six on 8 March 2011,
// a minute apart.
class EpisodeView : public desktest::LibraryPane {
protected:
    // The pane is attached to the document before any test shows the episodes. The photos are
    // catalogued here but not yet grouped; ShowEpisodeView does that in each test.
    void SetUp() override {
        LibraryPane::SetUp();
        doc.m_pFolderView = &view;
        for (int i = 0; i < 6; ++i) {
            ASSERT_NE(desktest::CataloguePhoto(root / ("a" + std::to_string(i) + ".jpg"),
                                               "2010-06-05T10:0" + std::to_string(i) + ":00"),
                      0u);
            ASSERT_NE(desktest::CataloguePhoto(root / ("b" + std::to_string(i) + ".jpg"),
                                               "2011-03-08T15:0" + std::to_string(i) + ":00"),
                      0u);
        }
    }
    // Undoes the set-up in reverse: the document drops its pointer to the pane and the episode
    // nodes are deleted while the base fixture is still up.
    void TearDown() override {
        doc.m_pFolderView = nullptr;
        view.GetEpisodeTree().DeleteItems(TVI_ROOT);
        LibraryPane::TearDown();
    }
    CTreeCtrl &Tree() { return view.GetEpisodeTree().Tree(); }
    // Null for a placeholder child, which is how the tests tell one from a built node.
    CV_EPISODE_ITEM_T *ItemOf(HTREEITEM item) { return view.GetEpisodeTree().ItemOf(item); }
    std::vector<HTREEITEM> Children(HTREEITEM parent) {
        std::vector<HTREEITEM> out;
        for (HTREEITEM c = parent == TVI_ROOT ? Tree().GetRootItem() : Tree().GetChildItem(parent); c;
             c = Tree().GetNextSiblingItem(c))
            out.push_back(c);
        return out;
    }
    // Expands down the first child at each level to the first episode below the year.
    HTREEITEM FirstEpisode(HTREEITEM year) {
        HTREEITEM node = year;
        // Expanding has to come before reading the children, because until then a node holds only
        // its placeholder. Levels run from the year down to 4, the episode; a level without
        // children gives null.
        while (node && ItemOf(node) && ItemOf(node)->level < 4) {
            Tree().Expand(node, TVE_EXPAND);
            const std::vector<HTREEITEM> children = Children(node);
            node = children.empty() ? nullptr : children.front();
        }
        return node;
    }
    // Sends the pane the tree's click notice directly. No mouse event reaches the tree, so this
    // does not stand in for selecting the item.
    void Click(HTREEITEM item) {
        NMTVCLICK click{};
        click.hdr.code = NM_CLICK;
        click.hdr.idFrom = CFolderView::IDC_EPISODE_TREE;
        click.hItem = item;
        click.flags = TVHT_ONITEMLABEL;
        view.SendMessage(WM_NOTIFY, CFolderView::IDC_EPISODE_TREE, reinterpret_cast<LPARAM>(&click));
    }
};

TEST_F(EpisodeView, YearsComeWithPlaceholdersAndAreBuiltOnceWhenExpanded) {
    view.ShowEpisodeView();
    EXPECT_EQ(doc.m_nLibraryViewMode, CFolderView::kViewEpisodes);
    EXPECT_TRUE(doc.m_bEpisodesCalculated);
    const std::vector<HTREEITEM> years = Children(TVI_ROOT);
    ASSERT_EQ(years.size(), 2u);
    EXPECT_EQ(std::u16string(ItemOf(years[0])->path), u"2010");
    EXPECT_EQ(std::u16string(ItemOf(years[1])->path), u"2011");
    for (HTREEITEM year : years) {
        const std::vector<HTREEITEM> children = Children(year);
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(ItemOf(children[0]), nullptr) << "a placeholder";
        // The year knows its images before any child is built.
        EXPECT_EQ(ItemOf(year)->images.count, 6);
    }
    // The photos run from 10:00 to 10:05, which is 300 seconds, hence "5 min 0 sec".
    EXPECT_EQ(Tree().GetItemText(years[0]), u"2010 [5 min 0 sec] - (6)");

    ASSERT_TRUE(Tree().Expand(years[0], TVE_EXPAND));
    const std::vector<HTREEITEM> months = Children(years[0]);
    ASSERT_EQ(months.size(), 1u);
    ASSERT_NE(ItemOf(months[0]), nullptr);
    EXPECT_EQ(ItemOf(months[0])->level, 2u);
    // The flag marks children still to be built, so it must be gone after the first expansion.
    EXPECT_EQ(ItemOf(years[0])->flags & CV_EPISODE_MORE_CHILDREN, 0u);
    const std::u16string label = Tree().GetItemText(months[0]);
    EXPECT_EQ(label.substr(0, 5), u"2010 ");
    EXPECT_EQ(label.substr(label.size() - 3), u"(6)") << cvplat::Utf16ToUtf8(label);

    // Collapsed and expanded again: the same nodes, relabelled.
    Tree().SetItemText(months[0], u"stale");
    // Equal handles show that the nodes were kept, and the vanished "stale" text shows that
    // expanding still rewrites the labels.
    Tree().Expand(years[0], TVE_COLLAPSE);
    Tree().Expand(years[0], TVE_EXPAND);
    EXPECT_EQ(Children(years[0]), months) << "a built node is not built again";
    EXPECT_EQ(Tree().GetItemText(months[0]), label);
}

TEST_F(EpisodeView, AClickShowsTheEpisodeOnceAndTitlesOutliveARecalculation) {
    view.ShowEpisodeView();
    const HTREEITEM episode = FirstEpisode(Children(TVI_ROOT)[0]);
    ASSERT_NE(episode, nullptr);
    CV_EPISODE_ITEM_T *item = ItemOf(episode);
    ASSERT_EQ(item->images.count, 6);

    // Zero serves as a marker: loading an episode sets the kind to 1, so a value still at 0 after
    // a click means nothing was loaded.
    doc.m_nThumbListKind = 0;
    Click(episode);
    EXPECT_EQ(doc.m_nThumbListKind, 1) << "the episode went to the thumbstrip";
    EXPECT_EQ(view.GetCurrentEpisode(), item->id);
    ASSERT_NE(doc.m_pSearchContext, nullptr);
    EXPECT_EQ(doc.m_pSearchContext->match_count, 6);
    doc.m_nThumbListKind = 0;
    Click(episode);
    EXPECT_EQ(doc.m_nThumbListKind, 0) << "the current episode is not loaded again";

    // OK without typing keeps the title; a typed title is kept and labels the node.
    const std::u16string before = item->caption ? item->caption : u"";
    Tree().SelectItem(episode);
    // Queued before the command because the modal dialog holds up the call until it is closed; the
    // queued step runs inside it.
    cvtest::Soon([] { desktest::ClickInModal("OK"); });
    view.OnChangeEpisodeName();
    EXPECT_EQ(std::u16string(item->caption ? item->caption : u""), before);
    EXPECT_EQ(item->flags & CEpisodeTreeCtrl::kTitleGiven, 0u);
    cvtest::Soon([] {
        auto *edit = QApplication::activeModalWidget()->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, "Beach");
        desktest::ClickInModal("OK");
    });
    view.OnChangeEpisodeName();
    EXPECT_EQ(std::u16string(item->caption), u"Beach");
    EXPECT_EQ(Tree().GetItemText(episode).substr(0, 8), u"Beach [ ");

    view.OnRefreshEpisodes();
    // The episode is looked up afresh after the refresh; the earlier handle and record pointer are
    // not used again.
    const HTREEITEM again = FirstEpisode(Children(TVI_ROOT)[0]);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(ItemOf(again)->caption, nullptr);
    EXPECT_EQ(std::u16string(ItemOf(again)->caption), u"Beach");
    EXPECT_EQ(Tree().GetItemText(again).substr(0, 8), u"Beach [ ");
    // Only the episode's own node: the year and day of the same times keep theirs.
    EXPECT_EQ(Tree().GetItemText(Children(TVI_ROOT)[0]).substr(0, 5), u"2010 ");
}

// The tree's own key and double-click notices reach the pane: Enter shows the selected episode, a double
// click opens the title dialog for it.
TEST_F(EpisodeView, EnterShowsTheSelectedEpisodeAndADoubleClickRenamesIt) {
    view.ShowEpisodeView();
    const HTREEITEM episode = FirstEpisode(Children(TVI_ROOT)[1]);
    ASSERT_NE(episode, nullptr);
    CEpisodeTreeCtrl &window = view.GetEpisodeTree();
    QTreeView *qt = window.GetTreeView();
    Tree().SelectItem(episode);
    doc.m_nThumbListKind = 0;
    qt->setFocus();
    QTest::keyClick(qt, Qt::Key_Return);
    EXPECT_EQ(doc.m_nThumbListKind, 1) << "the episode went to the thumbstrip";
    EXPECT_EQ(view.GetCurrentEpisode(), ItemOf(episode)->id);

    // As from a mouse, the double click follows a click.
    const QPoint at = desktest::PointOf(window, episode);
    // A failed ASSERT inside the queued step only leaves that step, so the flag lets the test
    // itself confirm that the dialog appeared.
    bool asked = false;
    cvtest::Soon([&] {
        QWidget *modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        asked = true;
        auto *edit = modal->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, "Harbour");
        desktest::ClickInModal("OK");
    });
    QTest::mouseClick(qt->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(qt->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(asked);
    ASSERT_NE(ItemOf(episode)->caption, nullptr);
    EXPECT_EQ(std::u16string(ItemOf(episode)->caption), u"Harbour");
    EXPECT_EQ(Tree().GetItemText(episode).substr(0, 10), u"Harbour [ ");
}

TEST_F(EpisodeView, TheThumbnailListGrowsAHundredSlotsAtATime) {
    CEpisodeTreeCtrl &tree = view.GetEpisodeTree();
    int made = 0;
    // Replaces the thumbnail source before the view is shown, since showing it already makes
    // thumbnails.
    tree.m_makeThumbnail = [&](const std::u16string &, uint32_t) {
        ++made;
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    };
    view.ShowEpisodeView();
    ASSERT_GE(made, 1);
    EXPECT_EQ(tree.GetImages().GetImageCount(), 100);
    const HTREEITEM year = Children(TVI_ROOT)[0];
    int image = 0, selected = 0;
    Tree().GetItemImage(year, image, selected);
    // The fixed icons take the first kIconCount places in the list, so a thumbnail's index is
    // never below that.
    EXPECT_GE(image, CEpisodeTreeCtrl::kIconCount);
    EXPECT_EQ(image, tree.ThumbnailSlot(ItemOf(year)->id));
    EXPECT_NE(ItemOf(year)->flags & CEpisodeTreeCtrl::kThumbnailMade, 0u);
    EXPECT_FALSE(tree.GetImages().GetIcon(image).isNull());

    // Slot 99 is the hundredth slot: taking it makes room for two hundred.
    tree.DeleteItems(TVI_ROOT);
    view.RecalculateEpisodes(TRUE);
    // Set after the recalculation, so that the next thumbnail made takes the last of the slots 0
    // to 99.
    tree.m_nNextSlot = 99;
    tree.MakeThumbnails(Children(TVI_ROOT)[0]);
    EXPECT_EQ(tree.ThumbnailSlot(ItemOf(Children(TVI_ROOT)[0])->id), 99);
    EXPECT_EQ(tree.GetImages().GetImageCount(), 200);
}

} // namespace
