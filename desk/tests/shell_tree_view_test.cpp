// The folder tree's window under the offscreen platform: check boxes of monitored folders, dragging an
// attractor to another folder, the missing-icons message, and a picture of the tree in artefacts/.
#include "library/shell_tree_view.h"

#include "cvplatformgui/dialogs.h"
#include "cvtest/gui.h"
#include "shell_tree_fixture.h"
#include "tree_view_items.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using desktest::IndexOfItem;
using desktest::PointOf;
using desktest::ShownIndexOf;

class ShellTreeViewTest : public desktest::ShellTreeFixture {
protected:
    // The hook holds a pointer to this fixture, which is destroyed after the test, so it has to be
    // taken out before then.
    void TearDown() override { cvgui::SetMessageBoxHook({}); }

    // The message boxes shown, and an answer for each.
    std::vector<std::u16string> AnswerBoxes() {
        // A real box would wait for a user who is not there. The hook answers OK at once and keeps
        // a copy of the text, since the view it is given need not outlive the call.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes.emplace_back(text);
            return IDOK;
        });
        return {};
    }

    std::vector<std::u16string> boxes;
    // The icons the build installs, so FillRoot succeeds here without the fake ones.
    const fs::path installIcons = fs::path(CV_INSTALL_DIR) / "filesystem";
};

} // namespace

TEST_F(ShellTreeViewTest, ExpandingAMonitoredFolderShowsItsChildrenCheckedAndBold) {
    const std::u16string d = Wide(volumes.D());
    fs::create_directories(volumes.D() / "watched" / "a");
    fs::create_directories(volumes.D() / "watched" / "b");
    Catalogue(d + u"/watched")->flags |= CV_FOLDER_MONITORED;
    CShellTree tree;
    tree.m_identity = 11;
    tree.m_bCheckBoxes = TRUE;
    // Built on the tree and declared after it, so the window goes first when the test ends.
    CShellTreeView view(tree);
    ASSERT_TRUE(view.Create(WS_VISIBLE, RECT{0, 0, 300, 400}, nullptr, 1078));
    AnswerBoxes();
    view.FillRoot(installIcons);
    const HTREEITEM watched = tree.FindSiblingByText(tree.GetChildItem(tree.ExpandToPath(d)), u"watched");
    ASSERT_NE(watched, nullptr);
    tree.EnsureVisible(watched);

    QTreeView *qt = view.GetTreeView();
    QAbstractItemModel *model = qt->model();
    const QModelIndex index = ShownIndexOf(view, watched);
    EXPECT_EQ(model->data(index, Qt::CheckStateRole).toInt(), Qt::Checked);
    // Opening the item goes through the tree, as the view's own expanding does.
    ASSERT_TRUE(tree.Expand(watched, TVE_EXPAND));
    // The window may follow the tree with a delay, so the test waits until both rows are there.
    // The index is looked up anew on each turn, because a QModelIndex is not meant to be kept
    // while the model changes.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return model->rowCount(ShownIndexOf(view, watched)) == 2; }))
        << model->rowCount(ShownIndexOf(view, watched));
    const QModelIndex shown = ShownIndexOf(view, watched);
    for (int row = 0; row < 2; ++row) {
        const QModelIndex child = model->index(row, 0, shown);
        EXPECT_EQ(model->data(child, Qt::CheckStateRole).toInt(), Qt::Checked) << row;
        EXPECT_TRUE(model->data(child, Qt::FontRole).value<QFont>().bold()) << row;
        EXPECT_TRUE(model->flags(child) & Qt::ItemIsUserCheckable);
    }
    // Unticking a box goes to the tree.
    const QModelIndex first = model->index(0, 0, shown);
    // Takes the way a click on the box takes through the model. Row 0 is the first child, which is
    // the item GetChildItem returns below.
    model->setData(first, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(tree.GetCheck(tree.GetChildItem(watched)));
}

TEST_F(ShellTreeViewTest, DraggingAnAttractorMakesTheDropFolderItsParent) {
    const std::u16string d = Wide(volumes.D());
    fs::create_directories(volumes.D() / "Inbox");
    fs::create_directories(volumes.D() / "Archive");
    Attractor attractor(5, d + u"/Inbox", u"Import tray");
    CShellTree tree;
    tree.m_identity = 10;
    CShellTreeView view(tree);
    ASSERT_TRUE(view.Create(WS_VISIBLE, RECT{0, 0, 300, 500}, nullptr, 1078));
    AnswerBoxes();
    view.FillRoot(installIcons);
    const HTREEITEM drive = tree.ExpandToPath(d);
    tree.Expand(drive, TVE_EXPAND);
    const HTREEITEM archive = tree.FindSiblingByText(tree.GetChildItem(drive), u"Archive");
    HTREEITEM inbox = tree.FindSiblingByText(tree.GetChildItem(drive), u"Import tray");
    ASSERT_TRUE(archive && inbox);
    QTreeView *qt = view.GetTreeView();
    // Plays a whole drag: press, a move that starts it, a move onto the target, release. It also
    // checks that highlight and mouse grab are gone afterwards, since a grab left behind would
    // take the mouse input of whatever follows.
    const auto drag = [&](HTREEITEM from, HTREEITEM onto) {
        const QPoint start = PointOf(view, from);
        QTest::mousePress(qt->viewport(), Qt::LeftButton, Qt::NoModifier, start);
        // 20 pixels are enough to count as a drag and not a click. A move event names no button as
        // its cause; the held one goes into the set of pressed buttons.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, 20)),
                         qt->viewport()->mapToGlobal(QPointF(start + QPoint(0, 20))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(qt->viewport(), &move);
        // The tree holds the mouse now: moves and the release come to the tree window itself.
        const QPoint end = qt->viewport()->mapTo(qt, PointOf(view, onto));
        // x goes into the low word and y into the high one: the point (40, 100) becomes
        // 0x00640028.
        const LPARAM at = MAKELPARAM(static_cast<WORD>(end.x()), static_cast<WORD>(end.y()));
        view.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at);
        EXPECT_EQ(tree.GetDropHilightItem(), onto);
        view.SendMessage(WM_LBUTTONUP, 0, at);
        EXPECT_EQ(tree.GetDropHilightItem(), nullptr);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    };

    // Onto an item below itself: nothing changes.
    const HTREEITEM below = tree.InsertItem(u"below", inbox);
    // The item has to be on screen for PointOf to give a place to drop on.
    tree.Expand(inbox, TVE_EXPAND);
    drag(inbox, below);
    EXPECT_EQ(std::u16string(attractor->folder_path), d + u"/Inbox");
    EXPECT_TRUE(tree.IsItem(inbox));
    tree.DeleteItem(below);

    drag(inbox, archive);
    EXPECT_EQ(std::u16string(attractor->folder_path), d + u"/Archive/Inbox");
    EXPECT_NE(tree.FindSiblingByText(tree.GetChildItem(archive), u"Import tray"), nullptr);
    EXPECT_EQ(tree.FindSiblingByText(tree.GetChildItem(drive), u"Import tray"), nullptr);
    // Neither the refused drop nor the move reported anything to the user.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ShellTreeViewTest, ClearedSelectionMarksTakeTheHighlightAway) {
    fs::create_directories(volumes.D() / "chosen");
    CShellTree tree;
    tree.m_identity = 9;
    CShellTreeView view(tree);
    ASSERT_TRUE(view.Create(WS_VISIBLE, RECT{0, 0, 300, 400}, nullptr, 1078));
    AnswerBoxes();
    view.FillRoot(installIcons);
    const HTREEITEM chosen = tree.ExpandToPath(Wide(volumes.D() / "chosen"));
    ASSERT_NE(chosen, nullptr);
    tree.SelectItem(chosen);
    QItemSelectionModel *selection = view.GetTreeView()->selectionModel();
    // Waits for the window to show the selection first; otherwise an empty selection after the
    // clearing would prove nothing.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return selection->isSelected(IndexOfItem(view, chosen)); }));
    tree.ClearSelectionMarks();
    EXPECT_TRUE(cvtest::SpinUntil([&] { return selection->selectedIndexes().isEmpty(); }));
    EXPECT_EQ(tree.GetSelectedItem(), chosen) << "the caret stays where it was";
    // The caret is already on this item, yet choosing it again has to bring the highlight back.
    tree.SelectItem(chosen);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return selection->isSelected(IndexOfItem(view, chosen)); }));
}

TEST_F(ShellTreeViewTest, WithoutItsIconFolderTheTreeSaysSoAndStillFills) {
    CShellTree tree;
    tree.m_identity = 9;
    CShellTreeView view(tree);
    ASSERT_TRUE(view.Create(WS_VISIBLE, RECT{0, 0, 300, 400}, nullptr, 1078));
    AnswerBoxes();
    EXPECT_FALSE(view.FillRoot(volumes.D() / "filesystem"));
    // One box for the whole folder, not one for each icon. Fatal on failure, as boxes[0] is read
    // next.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"install folder"), std::u16string::npos);
    int volumeItems = 0;
    for (HTREEITEM item = tree.GetChildItem(tree.GetComputerItem()); item; item = tree.GetNextSiblingItem(item))
        ++volumeItems;
    EXPECT_EQ(volumeItems, 6);
    EXPECT_NE(tree.ExpandToPath(Wide(volumes.D())), nullptr);
}

TEST_F(ShellTreeViewTest, PictureOfALibraryFolderAnAttractorAndCheckBoxes) {
    const std::u16string d = Wide(volumes.D());
    for (const char *folder : {"Pictures/2010", "Pictures/Music", "Pictures/Mixed", "Pictures/Plain", "Inbox"})
        fs::create_directories(volumes.D() / folder);
    Catalogue(d + u"/Pictures/Music")->flags |= CV_FOLDER_MONITORED;
    Catalogue(d + u"/Pictures/Mixed");
    // The tray is placed by its path: its item is expected under Pictures although the test itself
    // makes no Inbox folder there.
    Attractor attractor(5, d + u"/Pictures/Inbox", u"Import tray");
    CShellTree tree;
    tree.m_identity = 11;
    tree.m_bCheckBoxes = TRUE;
    // Contents are faked while the icons are the installed ones, so the picture shows the real
    // artwork.
    UseFakeSummary(tree);
    CShellTreeView view(tree);
    ASSERT_TRUE(view.Create(WS_VISIBLE, RECT{0, 0, 320, 300}, nullptr, 1078));
    AnswerBoxes();
    EXPECT_TRUE(view.FillRoot(installIcons)) << "the built install folder has its icons";
    const HTREEITEM pictures = tree.ExpandToPath(d + u"/Pictures");
    ASSERT_NE(pictures, nullptr);
    tree.Expand(tree.GetParentItem(pictures), TVE_EXPAND);
    tree.Expand(pictures, TVE_EXPAND);
    tree.EnsureVisible(pictures);
    const HTREEITEM music = tree.FindSiblingByText(tree.GetChildItem(pictures), u"Music");
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(tree.GetItemState(music, TVIS_BOLD) & TVIS_BOLD);
    EXPECT_TRUE(tree.GetCheck(music));
    EXPECT_TRUE(tree.GetItemState(pictures, TVIS_BOLD) & TVIS_BOLD) << "holds library folders";
    EXPECT_NE(tree.FindSiblingByText(tree.GetChildItem(pictures), u"Import tray"), nullptr);
    // Events are handled before the scroll, so that the rows are laid out by then, and once more
    // after it, so that the picture shows the new position.
    QApplication::processEvents();
    view.GetTreeView()->scrollTo(IndexOfItem(view, pictures), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    const QImage picture = view.GetWidget()->grab().toImage();
    fs::create_directories(CVDESK_ARTEFACT_DIR);
    // The picture is for people to look at; the test checks that it was written, not what it
    // shows.
    EXPECT_TRUE(picture.save(QStringLiteral(CVDESK_ARTEFACT_DIR "/shell_tree.png")));
}
