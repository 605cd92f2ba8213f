// The tag tree control on a shown window: clicks with Ctrl and Shift, the find walk over labels, the node
// image list and the hit tests and marker the drag-over handling uses.
#include "tagtrees/tag_tree_ctrl.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/popups.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "res/resources.h"

#include "cvtest/gui.h"
#include "dialog_answer.h"

#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// A tree window over a plain top-level owner, shown, with the items of a test.
class ShownTree : public ::testing::Test {
protected:
    // The items may already exist when this runs: Selection fills the tree in SetUp, before there
    // is a window, and the kind is set before the window is created. The tree covers 300 of the
    // owner's 320 pixels each way, so a window area without tree remains to its right and below
    // it.
    void Show(int kind) {
        tree_.m_treeKind = kind;
        ASSERT_TRUE(owner_.Create(nullptr, u"owner", WS_VISIBLE, RECT{0, 0, 320, 320}, nullptr, 0));
        ASSERT_TRUE(tree_.CreateWnd(WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 300}, &owner_, 1050));
        owner_.GetWidget()->show();
        // Rectangles and grabbed pictures mean something only once the view is on screen, so the
        // helper waits for that and then lets the pending events run.
        ASSERT_TRUE(cvtest::SpinUntil([&] { return View()->isVisible(); }));
        QCoreApplication::processEvents();
    }
    QTreeView *View() { return tree_.GetWnd()->GetTreeView(); }
    // Clicks the middle of the item's label.
    void Click(HTREEITEM item, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Events still waiting, such as the layout after an expand, could move the rows, so they
        // run before the rectangle is read.
        QCoreApplication::processEvents();
        RECT label{};
        // TRUE asks for the rectangle of the label's text alone, not of the whole row, so the
        // middle falls on the text.
        ASSERT_TRUE(tree_.GetWnd()->GetItemRect(item, &label, TRUE));
        const QPoint inView((label.left + label.right) / 2, (label.top + label.bottom) / 2);
        // The rectangle counts from the tree window's corner, but mouseClick counts from the
        // viewport's. With the viewport at (1, 1), the point (50, 20) becomes (49, 19).
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, mods, inView - View()->viewport()->pos());
        QCoreApplication::processEvents();
    }
    // Walks the visible items only, so a selected item inside a collapsed branch is not reported;
    // a test that cares about one reads its state directly. The result is a set, so the order of
    // the rows plays no part in a comparison.
    std::set<std::string> Selected() {
        std::set<std::string> labels;
        for (HTREEITEM item = tree_.GetFirstVisibleItem(); item; item = tree_.GetNextVisibleItem(item))
            if (tree_.GetItemState(item, TVIS_SELECTED) & TVIS_SELECTED)
                labels.insert(cvplat::Utf16ToUtf8(tree_.GetItemText(item)));
        return labels;
    }

    // Members are destroyed in reverse order, so the tree goes before the window that is its
    // parent.
    CWnd owner_;
    CTagTreeCtrl tree_;
};

class Selection : public ShownTree {
protected:
    // Builds R with A, B, C and D below it, and one child below D. R is expanded and D is left
    // collapsed, so the visible rows are R, A, B, C, D in that order. No window is created here: a
    // test that needs clicks or pixels calls Show itself, the others work on the items alone.
    void SetUp() override {
        r_ = tree_.InsertItem(u"R");
        a_ = tree_.InsertItem(u"A", r_);
        b_ = tree_.InsertItem(u"B", r_);
        c_ = tree_.InsertItem(u"C", r_);
        d_ = tree_.InsertItem(u"D", r_);
        tree_.InsertItem(u"under D", d_);
        // Without this A to D would not be visible items, and neither the clicks nor Selected()
        // would reach them.
        tree_.Expand(r_, TVE_EXPAND);
    }
    HTREEITEM r_ = nullptr, a_ = nullptr, b_ = nullptr, c_ = nullptr, d_ = nullptr;
};

using Labels = std::set<std::string>;

TEST_F(Selection, CtrlTogglesShiftRangesAndAPlainClickOnASelectedItemKeepsTheRest) {
    Show(1);
    Click(b_);
    EXPECT_EQ(Selected(), (Labels{"B"}));
    EXPECT_EQ(tree_.GetSelectedItem(), b_);

    // Ctrl separates the two marks the tree keeps: the anchor moves to D while the caret stays on
    // B. The Shift click that follows starts from the anchor.
    Click(d_, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Labels{"B", "D"}));
    EXPECT_EQ(tree_.GetSelectedItem(), b_) << "Ctrl leaves the caret where it was";
    EXPECT_EQ(tree_.m_hAnchorItem, d_);

    // The range runs upwards from the anchor D to the clicked A, so it takes in C, which was not
    // selected before. The caret ends on the clicked item, not on the anchor.
    Click(a_, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (Labels{"A", "B", "C", "D"}));
    EXPECT_EQ(tree_.m_nSelected, 4);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return tree_.m_nSelected == 4; }));
    EXPECT_EQ(tree_.GetSelectedItem(), a_);

    // The caret moves to B, and the caret it leaves goes unselected as the tree's caret always does.
    Click(b_);
    // B was already selected, so the click does not reduce the selection to B. Only A, the caret
    // until now, drops out: four selected items become three.
    EXPECT_EQ(Selected(), (Labels{"B", "C", "D"}));
    EXPECT_EQ(tree_.GetSelectedItem(), b_);
    // The count is awaited rather than read once, so a count that is brought up to date by a later
    // event also passes.
    EXPECT_TRUE(cvtest::SpinUntil([&] { return tree_.m_nSelected == 3; }));

    // A plain click on an unselected item leaves it alone selected.
    Click(a_);
    // The click before took A out of the selection, so A now counts as an unselected item and
    // replaces B, C and D.
    EXPECT_EQ(Selected(), (Labels{"A"}));
    EXPECT_TRUE(cvtest::SpinUntil([&] { return tree_.m_nSelected == 1; }));
}

TEST_F(Selection, CtrlClickOnTheCaretDeselectsItWithoutMovingTheCaretElsewhere) {
    Show(1);
    Click(b_);
    // The first Ctrl click on C adds it and the second takes it out again, with the caret on B
    // throughout.
    Click(c_, Qt::ControlModifier);
    Click(c_, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Labels{"B"}));
    EXPECT_EQ(tree_.GetSelectedItem(), b_);
    // This one hits the caret itself, which is also the last selected item, so the selection
    // becomes empty and the count falls to 0. Holding the caret does not keep an item selected.
    Click(b_, Qt::ControlModifier);
    EXPECT_EQ(Selected(), Labels{});
    EXPECT_EQ(tree_.m_nSelected, 0);
}

// Works without a window: SelectItemRange is called directly with both ends, so no click and no
// anchor is involved.
TEST_F(Selection, AShiftRangeOutsideCollapsedBranchesLeavesTheirChildrenAlone) {
    HTREEITEM hidden = tree_.GetChildItem(d_);
    // The child of the collapsed D has no row to click, so its state is set directly. It must keep
    // that state although D, its parent, is the end of the range.
    tree_.SetItemState(hidden, TVIS_SELECTED, TVIS_SELECTED);
    tree_.SetItemState(r_, TVIS_SELECTED, TVIS_SELECTED);
    EXPECT_TRUE(tree_.SelectItemRange(b_, d_));
    EXPECT_EQ(Selected(), (Labels{"B", "C", "D"})) << "R, before the range, loses its selection";
    // Read from the item itself, because Selected() passes over items in collapsed branches.
    EXPECT_TRUE(tree_.GetItemState(hidden, TVIS_SELECTED) & TVIS_SELECTED);
    EXPECT_EQ(tree_.GetSelectedItem(), d_);
}

TEST_F(Selection, TheFileOrganisingTreeTakesCtrlAndShiftClicksAsPlainClicks) {
    // Kind 5 is what makes the difference here: the same Ctrl click on D gives B and D with kind
    // 1. The anchor is still null at the end, so there is no item a Shift range could start from.
    Show(5);
    Click(b_);
    Click(d_, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Labels{"D"}));
    Click(a_, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (Labels{"A"}));
    EXPECT_EQ(tree_.m_hAnchorItem, nullptr);
}

TEST_F(Selection, EveryItemInTheSelectedStateShowsSelected) {
    Show(1);
    Click(b_);
    Click(d_, Qt::ControlModifier);
    QCoreApplication::processEvents();
    // One picture serves all four rows, taken after the events have run so that it shows the
    // selection of the last click.
    const QImage shot = View()->grab().toImage();
    // The row's background right of the label: the highlight on selected rows, the base elsewhere.
    auto background = [&](HTREEITEM item) {
        RECT row{};
        EXPECT_TRUE(tree_.GetWnd()->GetItemRect(item, &row, TRUE));
        // Column 250 lies inside the 300 pixels of the tree and well to the right of the
        // one-letter labels, so the pixel shows the row's background and no text.
        return shot.pixelColor(250, (row.top + row.bottom) / 2);
    };
    // C is unselected and lies between the selected B and D, which makes it the reference for a
    // plain row.
    const QColor base = background(c_);
    EXPECT_NE(background(b_), base);
    EXPECT_NE(background(d_), base) << "D is no caret but is selected";
    // A second unselected row has the same colour as C, so the differences above come from the
    // selection and not from the row's position.
    EXPECT_EQ(background(a_), base);
}

TEST_F(Selection, HitTestsTellLabelButtonAndNowhere) {
    Show(1);
    RECT label{};
    ASSERT_TRUE(tree_.GetWnd()->GetItemRect(r_, &label, TRUE));
    UINT flags = 0;
    // Two pixels in from the label's corner is enough to be on the label; the item comes back as
    // the result and the part that was hit in the flags.
    EXPECT_EQ(tree_.GetWnd()->HitTest(POINT{label.left + 2, label.top + 2}, &flags), r_);
    EXPECT_EQ(flags, TVHT_ONITEMLABEL);
    // Left of a row: the expand button of an item with children, the indent of the others.
    const int half = View()->indentation() / 2 + View()->viewport()->pos().x();
    // Half an indentation is the middle of the first column. The viewport's offset is added
    // because HitTest takes points of the tree window: an indentation of 20 and an offset of 1
    // give x = 11.
    EXPECT_EQ(tree_.GetWnd()->HitTest(POINT{half, label.top + 2}, &flags), r_);
    EXPECT_EQ(flags, TVHT_ONITEMBUTTON);
    RECT aLabel{};
    ASSERT_TRUE(tree_.GetWnd()->GetItemRect(a_, &aLabel, TRUE));
    EXPECT_EQ(tree_.GetWnd()->HitTest(POINT{half, aLabel.top + 2}, &flags), a_);
    EXPECT_EQ(flags, TVHT_ONITEMINDENT);
    // To the right of the label the row's item is still returned, so a caller that means the label
    // alone has to look at the flags and not just for a null result.
    EXPECT_EQ(tree_.GetWnd()->HitTest(POINT{label.right + 30, label.top + 2}, &flags), r_);
    EXPECT_EQ(flags, TVHT_ONITEMRIGHT);
    // The five visible rows end well above y = 290, so this point is below the last item.
    EXPECT_EQ(tree_.GetWnd()->HitTest(POINT{20, 290}, &flags), nullptr);
    EXPECT_EQ(flags, TVHT_NOWHERE);

    // The tool of a label is its item, with the label's rectangle and its text.
    TOOLINFOW info;
    EXPECT_EQ(tree_.GetWnd()->OnToolHitTest(POINT{label.left + 2, label.top + 2}, &info),
              reinterpret_cast<INT_PTR>(r_));
    // The item handle serves both as the result and as the tool's id, so each label is a tool of
    // its own.
    EXPECT_EQ(info.uId, reinterpret_cast<UINT_PTR>(r_));
    EXPECT_EQ(info.rect.left, label.left);
    ASSERT_NE(info.lpszText, nullptr);
    EXPECT_EQ(std::u16string(info.lpszText), u"R");
    // The text is a heap copy that belongs to the caller, and it must be released with free, not
    // delete.
    std::free(info.lpszText);
    // The same point gives R in the hit test above, but a tool exists on the label only, so the
    // result here is -1.
    EXPECT_EQ(tree_.GetWnd()->OnToolHitTest(POINT{label.right + 30, label.top + 2}, &info), -1);
}

TEST_F(Selection, TheDropMarkerFollowsTheLabelAndShowsInTheHotLightColour) {
    Show(1);
    RECT label{};
    ASSERT_TRUE(tree_.GetWnd()->GetItemRect(c_, &label, TRUE));
    // With only the last argument set the marker takes the full height of the label.
    ASSERT_TRUE(tree_.DrawDropMarker(c_, FALSE, TRUE));
    EXPECT_EQ(tree_.m_rcDropMark.top, label.top);
    EXPECT_EQ(tree_.m_rcDropMark.bottom, label.bottom);
    ASSERT_TRUE(tree_.DrawDropMarker(c_, TRUE, FALSE));
    // The insertion line lies on the label's last pixel row: for a label from 40 to 58 both top
    // and bottom are 57.
    EXPECT_EQ(tree_.m_rcDropMark.top, label.bottom - 1);
    EXPECT_EQ(tree_.m_rcDropMark.bottom, tree_.m_rcDropMark.top) << "the insertion line has no height";
    ASSERT_TRUE(tree_.DrawDropMarker(c_, FALSE, FALSE));
    // With neither argument set the marker starts one pixel below the label's top, at 41 for a
    // label that starts at 40.
    EXPECT_EQ(tree_.m_rcDropMark.top, label.top + 1);
    QCoreApplication::processEvents();
    // The tree window's widget is grabbed, not the inner view, because the label rectangle counts
    // from that window's corner. The pixel read is in the middle of the marker's top edge.
    const QImage shot = tree_.GetWnd()->GetWidget()->grab().toImage();
    const COLORREF hot = GetSysColor(COLOR_HOTLIGHT);
    EXPECT_EQ(shot.pixelColor((label.left + label.right) / 2, label.top + 1),
              QColor(GetRValue(hot), GetGValue(hot), GetBValue(hot)));
    // Without an item there is nothing to mark, and the call reports that with FALSE.
    EXPECT_FALSE(tree_.DrawDropMarker(nullptr, FALSE, FALSE));

    // Zones around the tree, relative to the owner's outer rectangle.
    RECT outer{}, inner{};
    owner_.GetWindowRect(&outer);
    tree_.GetWnd()->GetWindowRect(&inner);
    // Both rectangles are in screen coordinates, so the difference is the tree's place inside the
    // owner. A tree at 108 in an owner at 100 has left = 8.
    const int left = inner.left - outer.left, top = inner.top - outer.top;
    const int right = inner.right - outer.left, bottom = inner.bottom - outer.top;
    // Zone 0 is the tree itself. The other points lie just past an edge: above gives 2, below 4,
    // right 6 and the lower right corner 7.
    EXPECT_EQ(tree_.GetDragZone(left + 5, top + 5), 0);
    EXPECT_EQ(tree_.GetDragZone(left + 5, top - 1), 2);
    EXPECT_EQ(tree_.GetDragZone(left + 5, bottom + 1), 4);
    EXPECT_EQ(tree_.GetDragZone(right + 1, top + 5), 6);
    EXPECT_EQ(tree_.GetDragZone(right + 1, bottom + 1), 7);
    UINT flags = 0;
    // The point is given relative to the owner, so the tree's offset is added to the label's own
    // position; the answer is the one HitTest gives for the label.
    EXPECT_EQ(tree_.HitTestFromParent(left + label.left + 2, top + label.top + 2, &flags), c_);
    EXPECT_EQ(flags, TVHT_ONITEMLABEL);
}

// --- Find ---------------------------------------------------------------------------------------------

class FindInTree : public ::testing::Test {
protected:
    // The labels are picked to tell the flags apart for the search text dog: one differs in case,
    // two contain it as part of a longer word, one is equal to it and cat does not match at all.
    // The root R does not match either, so it can serve as the start.
    void SetUp() override {
        tree_.m_treeKind = 1;
        tree_.m_pDoc = &doc_;
        root_ = tree_.InsertItem(u"R");
        for (const char16_t *label : {u"Dog", u"Hotdog", u"dogs", u"dog", u"cat"})
            tree_.InsertItem(label, root_);
        // Ends on cat, the last child. A search upwards from there has all four matches ahead of
        // it.
        last_ = tree_.GetChildItem(root_);
        while (tree_.GetNextSiblingItem(last_))
            last_ = tree_.GetNextSiblingItem(last_);
        // Takes the place of the message box, which would wait for a user. Each text is kept and
        // the box is answered with OK.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
    }
    // The hook holds a pointer to this fixture, so it must be gone before the fixture is
    // destroyed.
    void TearDown() override { cvgui::SetMessageBoxHook({}); }

    // Declared first so that it is set up before the document and outlives it.
    desktest::Sandbox sandbox_;
    CCorvaneDoc doc_;
    CTagTreeCtrl tree_;
    HTREEITEM root_ = nullptr, last_ = nullptr;
    std::vector<std::u16string> boxes_;
};

TEST_F(FindInTree, TheFlagsChooseWhichLabelsMatchAndInWhichOrder) {
    struct Case {
        UINT flags;
        bool fromLast;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {kFindDown, false, {"Dog", "Hotdog", "dogs", "dog"}},
        {kFindDown | kFindWholeWord, false, {"Dog", "dog"}},
        {kFindDown | kFindMatchCase | kFindWholeWord, false, {"dog"}},
        {kFindDown | kFindMatchCase, false, {"Hotdog", "dogs", "dog"}},
        {kFindUp, true, {"dog", "dogs", "Hotdog", "Dog"}},
    };
    doc_.m_FindInTreeDlg.m_strSearchText = u"dog";
    for (const Case &c : cases) {
        // A box ends the walk below, so one left from the previous case would end this one at its
        // first step.
        boxes_.clear();
        std::vector<std::string> found;
        HTREEITEM at = c.fromLast ? last_ : root_;
        // Ten steps are more than the four matches and the miss of the longest case, so a search
        // that started over at the end would fail the comparison instead of running forever. With
        // kFindDown and kFindWholeWord the steps are Dog, dog and then the miss.
        for (int step = 0; step < 10; ++step) {
            // FALSE searches without opening the dialog. The search starts after the item it is
            // given, so passing in the last match leads to the next one.
            HTREEITEM next = tree_.FindTag(at, FALSE, c.flags);
            // A miss cannot be told from the result, which is a valid item; the message box is the
            // sign.
            if (!boxes_.empty()) {
                EXPECT_EQ(next, at) << "a miss gives the start item back";
                break;
            }
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(tree_.GetSelectedItem(), next);
            found.push_back(cvplat::Utf16ToUtf8(tree_.GetItemText(next)));
            at = next;
        }
        EXPECT_EQ(found, c.found) << "flags " << c.flags;
        ASSERT_EQ(boxes_.size(), 1u) << "flags " << c.flags;
        EXPECT_EQ(boxes_[0], u"No match was found.");
        EXPECT_EQ(static_cast<UINT>(doc_.m_FindInTreeDlg.m_nFlags), c.flags) << "given flags replace the stored ones";
    }
}

TEST_F(FindInTree, WithNothingToLookForOrACancelledDialogTheStartItemComesBack) {
    // No search text has been set yet; this returns without a box as well, since the last line of
    // the test finds none.
    EXPECT_EQ(tree_.FindTag(root_, FALSE, 0), root_);
    doc_.m_FindInTreeDlg.m_strSearchText = u"dog";
    // Answers the dialog with Cancel as soon as it opens; the count checked below shows that it
    // opened exactly once. The search text is set first, so the cancel is the only reason not to
    // search.
    desktest::ModalAct<CFindInTreeDlg> cancel([](CFindInTreeDlg &dlg) { dlg.EndDialog(IDCANCEL); });
    EXPECT_EQ(tree_.FindTag(root_, TRUE, kFindDown), root_) << "the user cancels the dialog";
    EXPECT_EQ(cancel.seen, 1);
    EXPECT_TRUE(boxes_.empty());
}

// --- Images -------------------------------------------------------------------------------------------

QImage Picture(const CImageList &images, int index) {
    // Pictures are compared as QImage, which also compares the format, so both sides are brought
    // to the same one first.
    return images.GetIcon(index).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(TreeImages, TheListHoldsFiveBlocksOfTheTablesPictures) {
    CTagTreeCtrl tree;
    CImageList images;
    images.Create(16, 16);
    tree.BuildIconImageList(&images);
    // Five blocks of 115 images each. The index of a picture is its block times 115 plus the
    // icon's place in the block, so 2 * 115 + 6 = 236 is icon 6 in the third block.
    ASSERT_EQ(images.GetImageCount(), 575);
    const auto bitmap = [](UINT id) { return cvres::LoadBitmap(id).convertToFormat(QImage::Format_ARGB32); };
    EXPECT_EQ(Picture(images, 2 * 115 + 6), bitmap(193)) << "the blue root";
    EXPECT_EQ(Picture(images, 22), bitmap(421)) << "the magnet";
    EXPECT_EQ(Picture(images, 6), bitmap(140)) << "the black root";
    EXPECT_EQ(Picture(images, 4 * 115 + 110), bitmap(1016)) << "the red picture frame";
    EXPECT_EQ(Picture(images, 3 * 115 + 22), bitmap(421)) << "icons without variants repeat in every block";
    EXPECT_NE(Picture(images, 6), Picture(images, 2 * 115 + 6));
    // Two null images compare equal, so this shows that the comparison with bitmap 193 was made
    // with a real picture.
    EXPECT_FALSE(bitmap(193).isNull());
}

TEST(TreeImages, EveryBitmapIdOfTheTableIsItsOwnPicture) {
    CTagTreeCtrl tree;
    CImageList images;
    images.Create(16, 16);
    tree.BuildIconImageList(&images);
    // Two images show the same picture only when the table gives them the same bitmap: the images of the
    // same icon in blocks without a variant, and the icons that share a bitmap.
    std::vector<std::pair<QImage, int>> distinct;
    // Compares each picture with the distinct ones found so far and keeps the new ones. If two
    // bitmap ids of the table showed the same picture, the total would fall below 99 + 63 = 162.
    for (int i = 0; i < images.GetImageCount(); ++i) {
        const QImage picture = Picture(images, i);
        EXPECT_FALSE(picture.isNull()) << i;
        bool seen = false;
        for (const auto &known : distinct)
            seen = seen || known.first == picture;
        if (!seen)
            distinct.emplace_back(picture, i);
    }
    // The table names 99 bitmaps in the black block and 63 more in the variants of the other blocks.
    EXPECT_EQ(distinct.size(), 162u);
}

} // namespace
