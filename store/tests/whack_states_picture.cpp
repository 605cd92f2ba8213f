// A tagging sequence on one picture's metadata tree, drawn by the tree view with the program's icons: a tag
// in each of the five states, a parameter with its old and new value, and a region. The picture is left in
// artefacts/ as whack_states.png.
#include "cvplatform/tree_ctrl.h"
#include "cvplatformgui/controls.h"
#include "cvplatformgui/popups.h"
#include "cvstore/param_values.h"
#include "cvstore/whack_state.h"
#include "store_fixture.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using cvtest::List;
using cvtest::MakeNode;
using cvtest::Rec;

// Dividing an image by this gives the state: 0 black, 1 green, 2 blue, 3 yellow, 4 red.
constexpr int kBlock = 115;

class WhackStatesPicture : public cvtest::StoreTest {};

TEST_F(WhackStatesPicture, OnePictureInEveryState) {
    const uint32_t ns = MakeNode("Places", 0, CV_NT_ROOT, 0);
    const uint32_t cities = MakeNode("Cities", ns, CV_NT_TAB);
    Rec(cities)->node_flags |= CV_NF_UNIQUE;
    const uint32_t paris = MakeNode("Paris", cities, CV_NT_BUTTON);
    const uint32_t rimini = MakeNode("Rimini", cities, CV_NT_BUTTON);
    Rec(paris)->node_name = cvstore::CopyText("Paris", "test");
    Rec(rimini)->node_name = cvstore::CopyText("Rimini", "test");
    const uint32_t sights = MakeNode("Sights", ns, CV_NT_TAB);
    const uint32_t harbour = MakeNode("Harbour", sights, CV_NT_BUTTON);
    const uint32_t bridge = MakeNode("Bridge", sights, CV_NT_BUTTON);
    const uint32_t market = MakeNode("Market", sights, CV_NT_BUTTON);
    const uint32_t rating = MakeNode("Rating", ns, CV_NT_PARAM_NODE);
    Rec(rating)->param_type = CV_PT_S_INTEGER;
    Rec(rating)->data_type = CV_DT_SLONG;
    Rec(rating)->bag_type = 1;

    CTreeCtrl tree;
    tree.m_treeSlot = 3;
    const HTREEITEM picture = tree.InsertItem(u"harbour.jpg");
    // Puts a path in for one picture or, with remove 1, takes it out. The closing null is not
    // counted, and a null value means that no value is set.
    const auto whack = [&](std::initializer_list<uint32_t> keywords, int remove, const char16_t *value = nullptr,
                           int32_t region = -1, CV_KWLIST_STRUCT_T *regions = nullptr) {
        std::vector<perTreenode *> path;
        for (uint32_t k : keywords)
            path.push_back(Rec(k));
        path.push_back(nullptr);
        return CvDb_NoteWhackedPath(path.data(), static_cast<int32_t>(keywords.size()), nullptr, &tree,
                                    value != nullptr, value, remove, nullptr, 0, nullptr, nullptr, nullptr, 0, 1, "en",
                                    picture, region, regions, 1);
    };
    // Stored before: Harbour and Bridge (black); Market is carried by other selected pictures (blue).
    const HTREEITEM harbour_item = whack({sights, harbour}, 0);
    const HTREEITEM bridge_item = whack({sights, bridge}, 0);
    const HTREEITEM market_item = whack({sights, market}, 0);
    // New tags come in green, so the stored ones are repainted black by hand, Harbour with its
    // parents up to the picture. Bridge and Market share those parents and need just their own
    // image changed.
    for (HTREEITEM h = harbour_item; h && h != picture; h = tree.GetParentItem(h))
        tree.SetItemImage(h, 82, 82);
    tree.SetItemImage(bridge_item, 82, 82);
    // 82 + 2 * 115 = 312, the same picture in blue.
    tree.SetItemImage(market_item, 82 + 2 * kBlock, 82 + 2 * kBlock);
    // Bridge taken out (red); Paris then Rimini of the unique Cities (yellow, green).
    whack({sights, bridge}, 1);
    // Comes in green and falls to yellow with the next line, because Cities is unique and the
    // change is for one picture.
    const HTREEITEM paris_item = whack({cities, paris}, 0);
    const HTREEITEM rimini_item = whack({cities, rimini}, 0);
    // Rating 3, then 4; a region with its own Harbour.
    whack({ns, rating}, 0, u"3");
    const HTREEITEM rating_item = whack({ns, rating}, 0, u"4");
    double region_record[4] = {0, 0, 0, 1};
    List regions;
    // An entry with key 0 takes index 0, so the region's record lands at index 1, the index handed
    // to whack below.
    CvMarkup_ModifyKwList(&regions, 0, 0, CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(&regions, reinterpret_cast<uintptr_t>(region_record), 0, CV_KW_APPEND, "test");
    // A second item for the same node: it hangs below the region and is green, while the first
    // Harbour stays black.
    const HTREEITEM region_harbour = whack({sights, harbour}, 0, nullptr, 1, &regions);

    ASSERT_NE(region_harbour, nullptr);
    ASSERT_NE(rating_item, nullptr);
    const auto state = [&](HTREEITEM h) {
        int image = 0, selected = 0;
        tree.GetItemImage(h, image, selected);
        return image / kBlock;
    };
    EXPECT_EQ(state(harbour_item), 0);
    EXPECT_EQ(state(rimini_item), 1);
    EXPECT_EQ(state(market_item), 2);
    EXPECT_EQ(state(paris_item), 3);
    EXPECT_EQ(state(bridge_item), 4);
    EXPECT_EQ(state(region_harbour), 1);

    CImageList icons;
    ASSERT_TRUE(cvgui::LoadIconTable(icons));
    CTreeCtrlView view(tree);
    ASSERT_TRUE(view.Create(WS_VISIBLE, RECT{0, 0, 360, 420}, nullptr, 1300));
    view.SetImageList(&icons);
    QTreeView *qview = view.GetTreeView();
    // Lets Qt work through its pending events, so that the view has taken in the tree before it is
    // expanded.
    QTest::qWait(20);
    qview->expandAll();
    QTest::qWait(20);
    // grab draws the view as it stands, so collapsed items would be missing from the picture;
    // hence the expansion and the second wait before it.
    const QPixmap shot = view.GetWidget()->grab();
    ASSERT_FALSE(shot.isNull());
    // Saving does not create missing directories, so the folder has to exist first.
    QDir().mkpath(QStringLiteral(CVSTORE_ARTEFACT_DIR));
    const QString file = QStringLiteral(CVSTORE_ARTEFACT_DIR "/whack_states.png");
    ASSERT_TRUE(shot.save(file, "PNG"));
    // Loading the file again shows that what was written can be read as an image.
    EXPECT_FALSE(QImage(file).isNull());
}

} // namespace
