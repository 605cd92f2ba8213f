// The All Tags tree in the running program: its look in active-icon mode with a selection, a collapsed
// and an expanded branch and a drop marker, the space bar's and the check box's TagSet toggle, and typing
// in Search mode.
#include "all_tags_items.h"
#include "running_frame.h"
#include "tagging_fixture.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tree_view_items.h"

#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using desktest::TaggingData;

// The build passes this directory in as a macro. The grabbed picture of the tree is written there
// and stays after the test.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

class TagTreeFrame : public desktest::RunningFrame {
protected:
    // The frame and the document come from the base class, so its SetUp runs first. Then the panes
    // are opened, the vocabulary is built and the tree is filled from it, each step using the one
    // before.
    void SetUp() override {
        RunningFrame::SetUp();
        for (UINT id : {kPanePreview, kPaneEmbeddedTagsTree, kPaneTagSetTree, kPaneAllTagsTree})
            frame_.OnShowPane(id);
        // The tests go straight through these view pointers, so nothing continues until all four
        // are set.
        ASSERT_TRUE(cvtest::SpinUntil([&] {
            return doc_.m_pTagTreeView && doc_.m_pActiveTreeView && doc_.m_pMetadataTreeView && doc_.m_pPictureView;
        }));
        data_.Build(doc_, dir_.path());
        // A fatal failure inside Build returns from Build only. This stops SetUp as well, before a
        // tree is filled from half-built data.
        ASSERT_FALSE(HasFatalFailure());
        desktest::FillAllTags(Tree(), data_);
        QCoreApplication::processEvents();
    }
    CTagTreeCtrl &Tree() { return doc_.m_pTagTreeView->m_tree; }
    QTreeView *View() { return Tree().GetWnd()->GetTreeView(); }
    HTREEITEM Item(std::uint32_t keyword) { return TaggingData::Find(Tree(), keyword); }
    void Click(HTREEITEM item, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QCoreApplication::processEvents();
        // The tree may be longer than its pane, so the item is scrolled into view first. The
        // events run again afterwards so that the rectangle belongs to the final scroll position.
        Tree().EnsureVisible(item);
        QCoreApplication::processEvents();
        RECT label{};
        ASSERT_TRUE(Tree().GetWnd()->GetItemRect(item, &label, TRUE));
        const QPoint at((label.left + label.right) / 2, (label.top + label.bottom) / 2);
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, mods, at - View()->viewport()->pos());
        QCoreApplication::processEvents();
    }

    // Declared before the data built from its path, so the directory is removed only after that
    // data is gone.
    cvtest::TempDir dir_{"tagtree_frame"};
    TaggingData data_;
};

TEST_F(TagTreeFrame, TheAllTagsPaneShowsItsTreeWithActiveIconsASelectionAndADropMarker) {
    CTagTreeCtrl &tree = Tree();
    EXPECT_EQ(tree.m_treeKind, 3);
    EXPECT_EQ(doc_.m_pActiveTreeView->m_TreeCtrl.m_treeKind, 1);
    ASSERT_NE(doc_.m_pTagTreeView->m_pImageList, nullptr);
    EXPECT_EQ(doc_.m_pTagTreeView->m_pImageList->GetImageCount(), 575);

    // The mask clears bits 0 to 8, 10 and 11 and keeps the rest, then bit 0 is set: 0x280 becomes
    // 0x201.
    tree.m_displayFlags = (tree.m_displayFlags & 0xFFFFF200u) | 0x1;
    // The items already have images from the earlier flags, so they are given new ones here.
    tree.RefreshIcons(tree.GetRootItem(), tree.m_displayFlags, &doc_.m_AdditionalUserNames, nullptr, 0);
    tree.Expand(Item(data_.animals), TVE_EXPAND);
    tree.Expand(Item(data_.colour), TVE_COLLAPSE);
    // A plain click followed by a Ctrl click leaves two selected items with the unselected Cat as
    // a row to compare with.
    Click(Item(data_.dog));
    Click(Item(data_.fox), Qt::ControlModifier);
    EXPECT_EQ(tree.CountSelectedItems(), 2);
    // Cat also carries the marker, so the picture shows a selection and a drop target side by
    // side.
    EXPECT_TRUE(tree.DrawDropMarker(Item(data_.cat), FALSE, TRUE));
    QCoreApplication::processEvents();

    fs::create_directories(kArtefacts);
    const fs::path png = kArtefacts / "all_tags_tree.png";
    EXPECT_TRUE(doc_.m_pTagTreeView->GetWidget()->grab().save(QString::fromStdString(png.string())));
    // Dog and Fox, both selected, share the highlight; Cat between them does not.
    const QImage shot = View()->grab().toImage();
    // Reads a pixel 12 in from the viewport's right edge at the height of the item's label, away
    // from text and marker.
    auto rowColour = [&](std::uint32_t keyword) {
        RECT label{};
        EXPECT_TRUE(tree.GetWnd()->GetItemRect(Item(keyword), &label, TRUE));
        // Inside the rows' area: a tree long enough to scroll has its scroll bar at the right edge.
        return shot.pixelColor(View()->viewport()->geometry().right() - 12, (label.top + label.bottom) / 2);
    };
    EXPECT_NE(rowColour(data_.fox), rowColour(data_.cat));
    EXPECT_NE(rowColour(data_.dog), rowColour(data_.cat));
}

TEST_F(TagTreeFrame, TheSpaceBarPutsTheClickedTagInTheTagSetAndTakesItOutAgain) {
    // The work mode is set before the key is pressed; the typing test below shows that keys are
    // handled differently in mode 0.
    doc_.m_nWorkMode = 1;
    CTreeCtrl &tagSet = *data_.tagSet;
    HTREEITEM fox = Item(data_.fox);
    ASSERT_NE(fox, nullptr);
    // The click makes Fox the current item, and that is the item the space bar works on.
    Click(fox);
    EXPECT_EQ(doc_.m_pTagTreeView->m_hCurrentItem, fox);
    QTest::keyClick(View(), Qt::Key_Space);

    HTREEITEM setFox = TaggingData::Find(tagSet, data_.fox);
    ASSERT_NE(setFox, nullptr);
    // Fox is placed below the TagSet's own Animals item, not directly below the root.
    EXPECT_EQ(tagSet.GetParentItem(setFox), data_.setAnimals);
    EXPECT_TRUE(Tree().GetCheck(fox));
    const fs::path saved = dir_.path() / "with_fox.cvts";
    // Saves into the test's temporary directory, so the file goes away with it.
    doc_.SaveActiveTree(cvplat::Utf8ToUtf16(saved.string()).c_str());
    // The saved tag set is well-formed and names Fox.
    const cvtest::RunResult lint = cvtest::Run({"xmllint", "--format", saved.string()});
    // xmllint exits with 0 only if it could parse the file. With --format it also prints the
    // document, so the same output can be searched for the name.
    EXPECT_EQ(lint.exitCode, 0) << lint.out;
    EXPECT_NE(lint.out.find("Fox"), std::string::npos) << lint.out;

    QTest::keyClick(View(), Qt::Key_Space);
    // The second press undoes the first in both trees: the item leaves the TagSet and the box is
    // cleared.
    EXPECT_EQ(TaggingData::Find(tagSet, data_.fox), nullptr);
    EXPECT_FALSE(Tree().GetCheck(fox));
    EXPECT_NE(TaggingData::Find(tagSet, data_.dog), nullptr) << "the rest of the tag set stays";
}

// A click on a tag's check box, quick or slow, toggles the tag in the TagSet as the space bar does, and
// leaves the selection where it was.
TEST_F(TagTreeFrame, AClickOnATagsBoxPutsItInTheTagSetAndTakesItOutAgain) {
    doc_.m_nWorkMode = 1;
    CTreeCtrl &tagSet = *data_.tagSet;
    HTREEITEM fox = Item(data_.fox);
    ASSERT_NE(fox, nullptr);
    // Selects another item first, so that a box click that moved the selection would show.
    Click(Item(data_.cat));
    ASSERT_EQ(Tree().GetSelectedItem(), Item(data_.cat));
    CTreeCtrlView &view = *Tree().GetWnd();

    QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, desktest::CheckBoxOf(view, fox));
    QCoreApplication::processEvents();
    HTREEITEM setFox = TaggingData::Find(tagSet, data_.fox);
    ASSERT_NE(setFox, nullptr);
    EXPECT_EQ(tagSet.GetParentItem(setFox), data_.setAnimals);
    EXPECT_TRUE(Tree().GetCheck(fox));
    // Asks the view's model as well as the control, since the model's value is the one that gets
    // painted.
    EXPECT_EQ(View()->model()->data(desktest::ShownIndexOf(view, fox), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(Tree().GetSelectedItem(), Item(data_.cat)) << "the box's click selects nothing";
    EXPECT_EQ(Tree().CountSelectedItems(), 1);

    // The position is worked out again rather than reused, as the first click may have changed the
    // layout.
    const QPoint box = desktest::CheckBoxOf(view, fox);
    QTest::mousePress(View()->viewport(), Qt::LeftButton, {}, box);
    // Waits 400 ms before the release, which makes this the slow click; press and release are at
    // the same point.
    QTest::mouseRelease(View()->viewport(), Qt::LeftButton, {}, box, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(TaggingData::Find(tagSet, data_.fox), nullptr);
    EXPECT_FALSE(Tree().GetCheck(fox));
    EXPECT_NE(TaggingData::Find(tagSet, data_.dog), nullptr) << "the rest of the tag set stays";
    EXPECT_EQ(Tree().GetSelectedItem(), Item(data_.cat));
}

TEST_F(TagTreeFrame, LettersReachTheTreesOwnSearchOnlyInSearchMode) {
    // Dog and Fox are both children of Animals, so their rows must be open for the click and for
    // the search.
    Tree().Expand(Item(data_.animals), TVE_EXPAND);
    Click(Item(data_.dog));
    doc_.m_nWorkMode = 1;
    // In mode 1 the letters must not move the selection. The same two letters are typed again in
    // mode 0, so the mode is the only difference.
    QTest::keyClicks(View(), "Fo");
    EXPECT_EQ(Tree().GetSelectedItem(), Item(data_.dog));
    doc_.m_nWorkMode = 0;
    QTest::keyClicks(View(), "Fo");
    // Both letters together form the prefix that leads from Dog to Fox; the move is awaited
    // because it need not be finished when the last key returns.
    EXPECT_TRUE(cvtest::SpinUntil([&] { return Tree().GetSelectedItem() == Item(data_.fox); }));
}

TEST_F(TagTreeFrame, AWheelOverATreeScrollsThePaneTheMouseIsRecordedOver) {
    CTagTreeCtrl &tagSet = doc_.m_pActiveTreeView->m_TreeCtrl;
    // 200 extra rows make each tree taller than its pane. Without a scroll range neither bar could
    // leave 0 and the checks would say nothing.
    for (int i = 0; i < 200; ++i)
        tagSet.InsertItem(u"filler", data_.tagSetRoot);
    tagSet.Expand(data_.tagSetRoot, TVE_EXPAND);
    for (int i = 0; i < 200; ++i)
        Tree().InsertItem(u"filler", Tree().GetRootItem());
    QCoreApplication::processEvents();
    QTreeView *setView = tagSet.GetWnd()->GetTreeView();
    // Sends a wheel turn of -240, two notches of 120 downwards, directly to a viewport. The mouse
    // itself does not move, so the recorded pane stays as it was.
    auto wheel = [&](QTreeView *view) {
        const QPoint at = view->viewport()->rect().center();
        QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &event);
        QCoreApplication::processEvents();
    };

    // Moving over the All Tags tree records its pane; its own wheel then scrolls it.
    QTest::mouseMove(View()->viewport(), View()->viewport()->rect().center());
    EXPECT_EQ(doc_.m_nPaneUnderMouse, 680);
    wheel(View());
    EXPECT_GT(View()->verticalScrollBar()->value(), 0);

    // The document says the TagSet tree is under the mouse: the wheel goes there through the main frame.
    View()->verticalScrollBar()->setValue(0);
    // Written by hand, while the wheel event is still sent to the All Tags tree. The bar set back
    // to 0 must stay there and the TagSet's bar must move, which shows that the record decides and
    // not the receiver.
    doc_.m_nPaneUnderMouse = 679;
    wheel(View());
    EXPECT_EQ(View()->verticalScrollBar()->value(), 0);
    EXPECT_GT(setView->verticalScrollBar()->value(), 0);
}

} // namespace
