// The tag trees in the running program: clicks gather the TagSet tree's selection where the user pressed
// (a single item, a kept multiple selection, nothing on an expand button), and drags of both trees start
// with their picture, the capture and the drag timer.
#include "running_frame.h"
#include "tagging_fixture.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tree_drag.h"
#include "tagtrees/tree_items.h"

#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using desktest::TaggingData;

// Each test starts from a running frame with four panes shown, the tagging data built and two
// branches of the TagSet tree expanded, so that child items have rows to click. The helpers pass
// points in the view's coordinates: LabelCentre yields them, Click turns them into viewport
// coordinates and Gather into screen coordinates.
class TreeSelectionFrame : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        // The TagSet pane last: it shares its place with the All Tags pane and must be the one shown.
        for (UINT id : {kPanePreview, kPaneEmbeddedTagsTree, kPaneAllTagsTree, kPaneTagSetTree})
            frame_.OnShowPane(id);
        // Build, Tree() and the tests all work through these view pointers, so nothing may go on
        // until every one of them is set.
        ASSERT_TRUE(cvtest::SpinUntil([&] {
            return doc_.m_pTagTreeView && doc_.m_pActiveTreeView && doc_.m_pMetadataTreeView && doc_.m_pPictureView;
        }));
        data_.Build(doc_, dir_.path());
        // A fatal assertion inside Build returns only from Build itself; without this check the
        // lines below would use item handles that were never set.
        ASSERT_FALSE(HasFatalFailure());
        Tree().Expand(data_.setAnimals, TVE_EXPAND);
        Tree().Expand(data_.setBirds, TVE_EXPAND);
        QCoreApplication::processEvents();
    }
    CTagTreeCtrl &Tree() { return doc_.m_pActiveTreeView->m_TreeCtrl; }
    QTreeView *View() { return Tree().GetWnd()->GetTreeView(); }
    // The middle of the item's label, in the view's coordinates.
    QPoint LabelCentre(HTREEITEM item) {
        // Scrolling the item into view can move its row, so the rectangle is read only after the
        // pending events have run.
        Tree().EnsureVisible(item);
        QCoreApplication::processEvents();
        RECT label{};
        EXPECT_TRUE(Tree().GetWnd()->GetItemRect(item, &label, TRUE));
        return QPoint((label.left + label.right) / 2, (label.top + label.bottom) / 2);
    }
    void Click(HTREEITEM item, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // QTest takes the position relative to the widget it clicks, here the viewport, so the
        // viewport's offset inside the view is taken off: with the viewport at (1, 1) a label
        // centre of (60, 30) is clicked at (59, 29).
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, mods, LabelCentre(item) - View()->viewport()->pos());
        QCoreApplication::processEvents();
    }
    // The result is a copy of the document's own selection list after the call. The list is not
    // emptied first, so a call that gathers nothing returns what the previous call left there, and
    // the expand button check below depends on that.
    std::vector<HTREEITEM> Gather(QPoint inView, HTREEITEM *clicked, int *onButton) {
        const QPoint screen = View()->mapToGlobal(inView);
        CV_KWLIST_STRUCT_T &list = doc_.m_SelectionList.list;
        GatherTreeSelection(POINT{screen.x(), screen.y()}, &Tree(), &list, &doc_, clicked, onButton);
        std::vector<HTREEITEM> out;
        for (int i = 0; i < list.count; ++i)
            out.push_back(reinterpret_cast<HTREEITEM>(list.keys[i]));
        return out;
    }

    cvtest::TempDir dir_{"tree_selection_frame"};
    TaggingData data_;
};

TEST_F(TreeSelectionFrame, AClickGathersItsItemAloneKeepsAMultipleSelectionAndSkipsExpandButtons) {
    Click(data_.setDog);
    // Ctrl adds Cat to the selection; a plain click would leave Cat selected alone.
    Click(data_.setCat, Qt::ControlModifier);
    ASSERT_EQ(Tree().CountSelectedItems(), 2);

    HTREEITEM clicked = nullptr;
    int onButton = 0;
    EXPECT_EQ(Gather(LabelCentre(data_.setCat), &clicked, &onButton),
              (std::vector<HTREEITEM>{data_.setDog, data_.setCat}))
        << "a selected item keeps the selection";
    EXPECT_EQ(clicked, data_.setCat);
    EXPECT_EQ(onButton, 0);

    // Left of Birds' icon lies its expand button.
    const QPoint birds = LabelCentre(data_.setBirds);
    // An x of -1 means not found yet. The loop walks Birds' row pixel by pixel from the left edge
    // to the label's centre and stops at the first point that hits both Birds and its button, so
    // no button width or indent is assumed.
    QPoint button(-1, birds.y());
    for (int x = 0; x < birds.x() && button.x() < 0; ++x) {
        UINT flags = 0;
        if (Tree().GetWnd()->HitTest(POINT{x, birds.y()}, &flags) == data_.setBirds && (flags & TVHT_ONITEMBUTTON))
            button.setX(x);
    }
    ASSERT_GE(button.x(), 0) << "Birds shows an expand button";
    // Cat is still part of the selection, so this refills the list with a known content to compare
    // with after the press on the button.
    const std::vector<HTREEITEM> before = Gather(LabelCentre(data_.setCat), &clicked, &onButton);
    EXPECT_EQ(Gather(button, &clicked, &onButton), before) << "nothing gathered";
    EXPECT_EQ(onButton, 1);
    EXPECT_EQ(clicked, data_.setBirds);
    EXPECT_EQ(Tree().CountSelectedItems(), 2);

    onButton = 0;
    // No click comes before this call: the gathering itself changes the tree's selection, which
    // falls from two items to Owl alone.
    EXPECT_EQ(Gather(LabelCentre(data_.setOwl), &clicked, &onButton), std::vector<HTREEITEM>{data_.setOwl})
        << "an unselected item is selected alone";
    EXPECT_EQ(clicked, data_.setOwl);
    EXPECT_EQ(Tree().CountSelectedItems(), 1);
    QCoreApplication::processEvents();

    // The picture goes to a fixed folder under the system's temp directory rather than to dir_,
    // and each run writes the same file name again.
    const fs::path dir = fs::temp_directory_path() / "tree78_png";
    fs::create_directories(dir);
    EXPECT_TRUE(
        doc_.m_pActiveTreeView->GetWidget()->grab().save(QString::fromStdString((dir / "owl_gathered.png").string())));
}

TEST_F(TreeSelectionFrame, DragsOfBothTreesStartWithTheirPictureCaptureAndTimer) {
    CActiveTreeView &tagSetPane = *doc_.m_pActiveTreeView;
    // Only the dragged item and the drag point are filled in; the other fields stay zero.
    NMTREEVIEWDRAGW drag{};
    drag.nm.itemNew.hItem = data_.setDog;
    const QPoint dog = LabelCentre(data_.setDog);
    drag.ptDrag = POINT{dog.x(), dog.y()};
    // A leftover value from an earlier drag: the 0 expected below then proves that the start
    // resets the position, not that it was 0 all along.
    doc_.m_Drop.nDropPosition = 5;
    ASSERT_TRUE(StartActiveTreeDrag(&tagSetPane, &drag));
    EXPECT_TRUE(doc_.m_bDragging);
    EXPECT_EQ(doc_.m_hDragSourceItem, data_.setDog);
    EXPECT_EQ(doc_.m_Drop.nDropPosition, 0u);
    EXPECT_EQ(doc_.m_Drop.nDropKind, 1);
    EXPECT_EQ(doc_.m_nDragKind, 1);
    EXPECT_EQ(doc_.m_Drop.pDropTree, &Tree());
    EXPECT_EQ(doc_.m_hDropRootItem, Tree().GetRootItem());
    EXPECT_EQ(CWnd::GetCapture(), &tagSetPane);
    EXPECT_EQ(tagSetPane.m_nDragTimer, 1u);
    ASSERT_NE(tagSetPane.m_pDragImage, nullptr);
    ASSERT_NE(CImageList::GetDragWindow(), nullptr);
    EXPECT_TRUE(CImageList::GetDragWindow()->isVisible());
    // No mouse release ends this drag, so the test undoes by hand what the start set up: picture,
    // capture, timer and flag. Left in place, they would make the checks of the next drag pass or
    // fail for the wrong reason.
    CImageList::DragLeave(nullptr);
    CImageList::EndDrag();
    CWnd::ReleaseCapture();
    tagSetPane.KillTimer(tagSetPane.m_nDragTimer);
    doc_.m_bDragging = FALSE;

    // The All Tags tree's drag leaves the drop tree for the moves to set.
    CTagTreeView &allTagsPane = *doc_.m_pTagTreeView;
    CTagTreeCtrl &allTags = allTagsPane.m_tree;
    // The two panes share one place, so the All Tags pane must be brought to the front before its
    // rows are measured.
    frame_.OnShowPane(kPaneAllTagsTree);
    // The tree may be empty at this point; an existing root is used if there is one, otherwise one
    // is inserted.
    const HTREEITEM root = allTags.GetRootItem() ? allTags.GetRootItem() : allTags.InsertItem(u"All Tags");
    const HTREEITEM item = allTags.InsertItem(u"Dog", root);
    allTags.Expand(root, TVE_EXPAND);
    QCoreApplication::processEvents();
    RECT label{};
    ASSERT_TRUE(allTags.GetWnd()->GetItemRect(item, &label, TRUE));
    drag.nm.itemNew.hItem = item;
    // Two pixels inside the label's top left corner, so the point lies on the text and not on its
    // border.
    drag.ptDrag = POINT{label.left + 2, label.top + 2};
    ASSERT_TRUE(StartAllTagsTreeDrag(&allTagsPane, &drag));
    EXPECT_EQ(doc_.m_nDragKind, 3);
    // The first drag had set this to the TagSet tree.
    EXPECT_EQ(doc_.m_Drop.pDropTree, nullptr);
    EXPECT_EQ(doc_.m_hDragSourceItem, item);
    EXPECT_EQ(CWnd::GetCapture(), &allTagsPane);
    EXPECT_EQ(allTagsPane.m_nDragTimer, 1u);
    CImageList::DragLeave(nullptr);
    CImageList::EndDrag();
    CWnd::ReleaseCapture();
    allTagsPane.KillTimer(allTagsPane.m_nDragTimer);
    doc_.m_bDragging = FALSE;

    // An item the tree does not show gives no picture: nothing starts.
    drag.nm.itemNew.hItem = nullptr;
    EXPECT_FALSE(StartActiveTreeDrag(&tagSetPane, &drag));
    // The flag and the capture were both cleared by hand above, so these checks catch a refused
    // start that sets either of them before it gives up.
    EXPECT_FALSE(doc_.m_bDragging);
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

} // namespace
