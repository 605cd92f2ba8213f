// Dragging in the TagSet pane of the running program, with the mouse as the user moves it: the tree scrolls
// at its edge, an item's edges drop before or after it and its middle into it, the dragged item refuses the
// drop, and a drop before a sibling anchors the node there as one undo group. Pictures go to artefacts/.
#include "all_tags_items.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/undo.h"
#include "dialog_answer.h"
#include "shell/main_frame.h"
#include "tagging_fixture.h"
#include "tagtrees/find_in_tree_dlg.h"
#include "tagtrees/tag_tree_view.h"

#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using desktest::TaggingData;

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

class DropFrame : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        Window()->resize(1200, 800);
        for (UINT id : {kPanePreview, kPaneEmbeddedTagsTree, kPaneTagSetTree, kPaneAllTagsTree})
            frame_.OnShowPane(id);
        ASSERT_TRUE(cvtest::SpinUntil([&] {
            return doc_.m_pTagTreeView && doc_.m_pActiveTreeView && doc_.m_pMetadataTreeView && doc_.m_pPictureView;
        }));
        data_.Build(doc_, dir_.path());
        ASSERT_FALSE(HasFatalFailure());
        desktest::FillAllTags(doc_.m_pTagTreeView->m_tree, data_);
        Tree().Expand(data_.tagSetRoot, TVE_EXPAND);
        Tree().Expand(data_.setAnimals, TVE_EXPAND);
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        if (QWidget::mouseGrabber())
            QWidget::mouseGrabber()->releaseMouse();
        RunningFrame::TearDown();
    }
    CActiveTreeView &Pane() { return *doc_.m_pActiveTreeView; }
    CTagTreeCtrl &Tree() { return Pane().m_TreeCtrl; }
    QWidget *PaneWidget() { return Pane().GetWidget(); }
    QTreeView *View() { return Tree().GetWnd()->GetTreeView(); }
    // A point of the item's label in the pane's coordinates, dy below the label's top (negative: above).
    QPoint OnLabel(HTREEITEM item, int dy) {
        Tree().EnsureVisible(item);
        QCoreApplication::processEvents();
        RECT r{};
        EXPECT_TRUE(Tree().GetWnd()->GetItemRect(item, &r, TRUE));
        const int y = dy >= 0 ? r.top + dy : r.bottom + dy;
        return Tree().GetWnd()->GetWidget()->mapTo(PaneWidget(), QPoint((r.left + r.right) / 2, y));
    }
    // Presses on the item's label and moves far enough to start the drag, as the user does.
    void StartDrag(HTREEITEM item) {
        const QPoint at = View()->viewport()->mapFrom(PaneWidget(), OnLabel(item, 6));
        QTest::mousePress(View()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseMove(View()->viewport(), at + QPoint(0, 4));
        QTest::mouseMove(View()->viewport(), at + QPoint(0, 30));
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_bDragging == TRUE; }));
    }
    void MoveTo(QPoint inPane) {
        QTest::mouseMove(PaneWidget(), inPane);
        QCoreApplication::processEvents();
    }
    std::string TagSetDump(const char *name) {
        const fs::path file = dir_.path() / name;
        std::FILE *out = std::fopen(file.c_str(), "w");
        EXPECT_NE(out, nullptr);
        CvDbT_DumpTree({&Tree(), data_.tagSetRoot, 0, out});
        return cvtest::ReadFile(file);
    }
    // The live keywords below the keyword with their node types, in child order.
    static std::string Vocabulary(std::uint32_t keyword, const std::string &indent = {}) {
        std::string out;
        for (std::uint32_t c = CvDbu_LookupKeywordChilds(keyword); c != 0; c = CvDbu_LookupKeywordSibling(c)) {
            if (const perTreenode *n = CvDbu_GetTS(c); n && !(n->node_flags & CV_NF_DEAD))
                out += indent + CvDbE_GetKeywordName(c) + " " + std::to_string(n->node_type) + "\n" +
                       Vocabulary(c, indent + "  ");
            if (CvDbu_LookupKeywordSibling(c) == c)
                break;
        }
        return out;
    }
    int Groups() {
        int closers = 0;
        for (int i = 0; i < doc_.m_nUndoPosition; ++i)
            closers += doc_.m_UndoList.list.values[i] == CV_UNDO_CLOSER;
        return closers;
    }

    cvtest::TempDir dir_{"tree_drop_frame"};
    TaggingData data_;
};

// The bands of an item while Colour is dragged, the scroll above the tree and the dragged item refused.
TEST_F(DropFrame, TheMouseOverItemsSetsWhereTheDropLands) {
    StartDrag(data_.setColour);
    const CCorvaneDoc::CvDropFields &drop = doc_.m_Drop;

    MoveTo(OnLabel(data_.setCat, 1));
    EXPECT_EQ(drop.hDropItem, data_.setCat);
    EXPECT_EQ(drop.nTargetKeyword, data_.animals) << "before Cat";
    EXPECT_EQ(drop.nPrevSiblingKeyword, data_.dog);
    EXPECT_EQ(drop.nNextSiblingKeyword, data_.cat);
    EXPECT_EQ(GetCursor(), doc_.m_hDropCursor);

    MoveTo(OnLabel(data_.setCat, -1));
    EXPECT_EQ(drop.nTargetKeyword, data_.animals) << "after Cat";
    EXPECT_EQ(drop.nPrevSiblingKeyword, data_.cat);
    EXPECT_EQ(drop.nNextSiblingKeyword, data_.birds) << "Fox is not in the TagSet tree";

    RECT animals{};
    ASSERT_TRUE(Tree().GetWnd()->GetItemRect(data_.setAnimals, &animals, TRUE));
    MoveTo(OnLabel(data_.setAnimals, (animals.bottom - animals.top) / 2));
    EXPECT_EQ(drop.nTargetKeyword, data_.animals) << "into Animals";
    EXPECT_EQ(drop.nPrevSiblingKeyword, data_.birds) << "after the last child";
    EXPECT_EQ(drop.nNextSiblingKeyword, 0u);
    EXPECT_EQ(drop.nDropPosition, 0xffffffffu);

    MoveTo(OnLabel(data_.setColour, 6));
    EXPECT_EQ(drop.hDropItem, nullptr);
    EXPECT_EQ(GetCursor(), doc_.m_hNoDropCursor) << "the dragged item itself";

    // Above the tree it scrolls a row up (the tree is made taller than the pane first).
    for (int i = 0; i < 120; ++i)
        Tree().InsertItem((u"Row " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26))).c_str(),
                          data_.tagSetRoot);
    QCoreApplication::processEvents();
    QScrollBar *bar = View()->verticalScrollBar();
    const int step = bar->singleStep();
    ASSERT_TRUE(cvtest::SpinUntil([&] { return bar->maximum() > 2 * step; })) << bar->maximum();
    bar->setValue(2 * step);
    const QPoint top = Tree().GetWnd()->GetWidget()->mapTo(PaneWidget(), QPoint(20, 0));
    MoveTo(top - QPoint(0, 5));
    EXPECT_EQ(bar->value(), step);
    EXPECT_EQ(drop.pDropTree, nullptr) << "a release there does nothing";
    QTest::mouseRelease(PaneWidget(), Qt::LeftButton, {}, top - QPoint(0, 5));
    EXPECT_FALSE(doc_.m_bDragging);
}

// Colour dragged into the before band of Animals: the insert mark, the single anchor candidate in the status
// bar, one undo group, the tag set written with Colour first, the vocabularies untouched, and Undo.
TEST_F(DropFrame, ColourDroppedBeforeAnimalsIsAnchoredThere) {
    const std::string vocabularies = Vocabulary(data_.zoo) + Vocabulary(data_.ref);
    const std::string before = TagSetDump("before.ttx");
    const int groups = Groups();
    StartDrag(data_.setColour);
    const QPoint at = OnLabel(data_.setAnimals, 1);
    MoveTo(at);
    ASSERT_EQ(doc_.m_DropCandidates.count, 1) << "one meaning only";
    EXPECT_EQ(doc_.m_DropCandidates.values[0], 23u);
    const std::u16string candidate = reinterpret_cast<const char16_t *>(doc_.m_DropCandidates.keys[0]);
    EXPECT_EQ(frame_.GetStatusBar().GetPaneText(0), candidate);
    EXPECT_EQ(Tree().m_rcDropMark.top, Tree().m_rcDropMark.bottom) << "a line, not a box";
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(PaneWidget()->grab().save(QString::fromStdString((kArtefacts / "tree_drop_mid_drag.png").string())));

    QTest::mouseRelease(PaneWidget(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(Groups(), groups + 1);
    EXPECT_EQ(Vocabulary(data_.zoo) + Vocabulary(data_.ref), vocabularies);

    const fs::path set = dir_.path() / "set.cvts";
    ASSERT_EQ(doc_.SaveActiveTree(cvplat::Utf8ToUtf16(set.string()).c_str()), 0);
    // The written nodes in file order, as an outside reader lists them.
    const std::string nodes =
        cvtest::Run({"xmllint", "--xpath", "//@*[local-name()='pointer_dest']", set.string()}).out;
    const std::size_t colour = nodes.find("/Colour&quot;"), animals = nodes.find("/Animals&quot;");
    ASSERT_NE(colour, std::string::npos) << nodes;
    ASSERT_NE(animals, std::string::npos) << nodes;
    EXPECT_LT(colour, animals) << nodes;

    doc_.OnUndo();
    EXPECT_EQ(TagSetDump("undone.ttx"), before);
}

// The find dialog as it shows, for the developer to look at.
TEST_F(DropFrame, FindDialogPicture) {
    fs::create_directories(kArtefacts);
    bool grabbed = false;
    desktest::ModalAct<CFindInTreeDlg> look([&](CFindInTreeDlg &dlg) {
        grabbed = dlg.GetWidget()->grab().save(QString::fromStdString((kArtefacts / "find_in_tree.png").string()));
        dlg.EndDialog(IDCANCEL);
    });
    doc_.m_FindInTreeDlg.DoModal();
    EXPECT_TRUE(grabbed);
}

} // namespace
