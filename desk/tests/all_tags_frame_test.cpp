// The All Tags pane in the running program: its two tool bars drive the display modes and show their check
// marks, an annotation shows in bold, and the strip of deep keywords leaves a tree the mouse can roam.
#include "all_tags_items.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "res/tag_tree_commands.h"
#include "running_frame.h"
#include "shell/child_frm.h"
#include "tagging_fixture.h"
#include "tagtrees/tag_tree_view.h"

#include <QAction>
#include <QTest>
#include <QTreeView>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using desktest::TaggingData;

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

class AllTagsFrame : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        Window()->resize(1400, 900);
        for (UINT id : {kPanePreview, kPaneEmbeddedTagsTree, kPaneTagSetTree, kPaneAllTagsTree})
            frame_.OnShowPane(id);
        ASSERT_TRUE(cvtest::SpinUntil([&] {
            return doc_.m_pTagTreeView && doc_.m_pActiveTreeView && doc_.m_pMetadataTreeView && doc_.m_pPictureView;
        }));
        data_.Build(doc_, dir_.path());
        ASSERT_FALSE(HasFatalFailure());
        desktest::FillAllTags(Tree(), data_);
        QCoreApplication::processEvents();
    }
    CTagTreeView &View() { return *doc_.m_pTagTreeView; }
    CTagTreeCtrl &Tree() { return View().m_tree; }
    CChildFrm *PaneFrame() { return dynamic_cast<CChildFrm *>(View().GetParent()); }
    HTREEITEM Item(std::uint32_t keyword) { return TaggingData::Node(keyword)->all_tags_item; }

    cvtest::TempDir dir_{"all_tags_frame"};
    TaggingData data_;
};

TEST_F(AllTagsFrame, TheBarsSetTheIconModeAndAnAnnotationShowsInBold) {
    CChildFrm *frame = PaneFrame();
    ASSERT_NE(frame, nullptr);
    CXTPToolBar *bar = frame->GetToolBar();
    CXTPToolBar *moderation = frame->GetModeratorToolBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(moderation, nullptr);
    QAction *ownership = bar->FindButton(cvalltags::ID_SHOW_NODE_OWNERSHIP);
    QAction *active = bar->FindButton(cvalltags::ID_DEFAULT_ICONS);
    ASSERT_NE(ownership, nullptr);
    ASSERT_NE(active, nullptr);
    EXPECT_TRUE(active->isChecked()) << "a fresh profile starts with the active icons";

    ownership->trigger();
    EXPECT_EQ(Tree().m_displayFlags & CTagTreeView::kIconModeGroup, CTagTreeView::kOwnershipIcons);
    EXPECT_TRUE(ownership->isChecked());
    EXPECT_FALSE(active->isChecked());
    QAction *advance = moderation->FindButton(cvalltags::ID_AUTO_ADVANCE_UNACCEPTED);
    ASSERT_NE(advance, nullptr);
    advance->trigger();
    EXPECT_TRUE(Tree().m_displayFlags & CTagTreeView::kAutoAdvance);
    EXPECT_TRUE(advance->isChecked());
    // Commands without a handler here are grayed, the moderation commands stay offered.
    EXPECT_FALSE(bar->FindButton(cvalltags::ID_SHOW_RESTRICTED)->isEnabled());
    EXPECT_FALSE(moderation->FindButton(cvalltags::ID_OBLITERATE_REJECTED)->isEnabled());
    EXPECT_TRUE(moderation->FindButton(cvalltags::ID_ACCEPT_TAG)->isEnabled());

    // Fox is in two files: the usage annotation shows it in bold with its count.
    TaggingData::Node(data_.fox)->image_count = 2;
    Tree().EnsureVisible(Item(data_.fox));
    QCoreApplication::processEvents();
    View().SendMessage(WM_COMMAND, cvalltags::ID_BOLD_USED_IN_FILES, 0);
    EXPECT_TRUE(Tree().GetItemState(Item(data_.fox), TVIS_BOLD) & TVIS_BOLD);
    EXPECT_FALSE(Tree().GetItemState(Item(data_.cat), TVIS_BOLD) & TVIS_BOLD);
    QCoreApplication::processEvents();

    fs::create_directories(kArtefacts);
    const fs::path png = kArtefacts / "all_tags_pane.png";
    EXPECT_TRUE(frame->GetWidget()->grab().save(QString::fromStdString(png.string())));
    TaggingData::Node(data_.fox)->image_count = 0;
}

// A shipped vocabulary opened in the running program shows its keywords, and those with keywords of their
// own show an expand button: each opening draws one more level below the children.
TEST_F(AllTagsFrame, OpeningAShippedVocabularyDrawsTheNextLevel) {
    HTREEITEM core = nullptr;
    for (HTREEITEM x = Tree().GetChildItem(Tree().GetRootItem()); x && !core; x = Tree().GetNextSiblingItem(x))
        if (Tree().GetItemText(x) == u"IPTC Core")
            core = x;
    ASSERT_NE(core, nullptr);
    Tree().Expand(core, TVE_EXPAND);
    QCoreApplication::processEvents();
    int children = 0, opening = 0;
    for (HTREEITEM x = Tree().GetChildItem(core); x; x = Tree().GetNextSiblingItem(x)) {
        ++children;
        if (Tree().GetChildItem(x))
            ++opening;
    }
    EXPECT_GT(children, 3);
    EXPECT_GT(opening, 0) << "the level below the children is drawn";
    Tree().EnsureVisible(Tree().GetChildItem(core));
    QCoreApplication::processEvents();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(View().GetWidget()->grab().save(QString::fromStdString((kArtefacts / "all_tags_opened.png").string())));
}

// Stripping Owl three levels below the zoo takes its items out of both trees before the keyword goes, so a
// mouse moving over every row afterwards reads no stale item.
TEST_F(AllTagsFrame, AfterTheStripTheMouseRoamsTheTreeSafely) {
    Tree().SelectItem(Item(data_.zoo));
    ASSERT_EQ(View().m_hCurrentItem, Item(data_.zoo));
    View().SendMessage(WM_COMMAND, cvalltags::ID_STRIP_DEEP_KEYWORDS, 0);
    EXPECT_TRUE(TaggingData::Node(data_.owl)->node_flags & CV_NF_DEAD);
    EXPECT_EQ(TaggingData::Find(Tree(), data_.owl), nullptr);
    EXPECT_EQ(TaggingData::Find(*data_.tagSet, data_.owl), nullptr);
    Tree().ExpandItemAndChildren(Item(data_.zoo));
    QCoreApplication::processEvents();
    for (CTagTreeCtrl *tree : {&Tree(), &doc_.m_pActiveTreeView->m_TreeCtrl}) {
        QTreeView *view = tree->GetWnd()->GetTreeView();
        for (int y = 2; y < view->viewport()->height(); y += 6)
            QTest::mouseMove(view->viewport(), QPoint(40, y));
        QCoreApplication::processEvents();
    }
}

} // namespace
