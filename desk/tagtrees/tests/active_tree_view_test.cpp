// The TagSet Tree pane in the running program over the shared tagging fixture: the default tag set loaded
// once, selection following the TAP pane, label edits typed into the real tree, the context menu's items
// by node type and ownership, the commands with their undo groups (store state compared by tree dumps,
// the saved tag set read by xmllint), drags with the mouse, and the pane and its menu grabbed to PNGs.
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/docking.h"
#include "cvplatformgui/popups.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/store_dumps.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/undo.h"
#include "document/corvanedoc_internal.h"
#include "res/active_tree_commands.h"
#include "running_frame.h"
#include "shell/main_frame.h"
#include "tagging_fixture.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tree_items.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace cvcmd;
using desktest::TaggingData;

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

class TagSetPane : public desktest::TapRunningFrame {
protected:
    void SetUp() override {
        TapRunningFrame::SetUp();
        // The TagSet pane last: it shares its place with the All Tags pane and must be the one shown.
        for (UINT id : {kPanePreview, kPaneEmbeddedTagsTree, kPaneAllTagsTree, kPaneTagSetTree})
            frame_.OnShowPane(id);
        ASSERT_TRUE(cvtest::SpinUntil([&] {
            return doc_.m_pTagTreeView && doc_.m_pActiveTreeView && doc_.m_pMetadataTreeView && doc_.m_pPictureView;
        }));
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
        tap_ = &ShowTapPane(data_, dir_.path());
        ASSERT_FALSE(HasFatalFailure());
        DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
        Tree().Expand(data_.setAnimals, TVE_EXPAND);
        Tree().Expand(data_.setBirds, TVE_EXPAND);
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        cvgui::SetMessageBoxHook(nullptr);
        TapRunningFrame::TearDown();
    }

    CActiveTreeView &Pane() { return *doc_.m_pActiveTreeView; }
    CTagTreeCtrl &Tree() { return Pane().m_TreeCtrl; }
    QTreeView *View() { return Tree().GetWnd()->GetTreeView(); }
    HTREEITEM Item(std::uint32_t keyword) { return TaggingData::Find(Tree(), keyword); }
    perTreenode *Node(std::uint32_t keyword) { return TaggingData::Node(keyword); }

    std::string Dump(const char *name) {
        const auto file = dir_.path() / name;
        std::FILE *out = std::fopen(file.c_str(), "w");
        EXPECT_NE(out, nullptr);
        CvDbT_DumpTree({&Tree(), Tree().GetRootItem(), 0, out}); // depth 0 closes the file
        return cvtest::ReadFile(file);
    }
    std::u16string StatusText() { return frame_.GetStatusBar().GetPaneText(0); }
    // What a right click on the items leaves: they alone selected, gathered, the first one clicked.
    void RightClickOn(std::initializer_list<HTREEITEM> items) {
        Tree().ClearAllSelections();
        for (HTREEITEM item : items)
            Tree().SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
        CV_KWLIST_STRUCT_T &selection = doc_.m_SelectionList.list;
        selection.count = 0;
        doc_.m_nSelectionSource = CV_TREE_ACTIVE;
        CollectSelectedTreeItems(&selection, &Tree(), Tree().GetRootItem());
        Pane().m_hCurrentItem = *items.begin();
    }
    // The context menu's commands for the clicked item (pop-ups included), each with whether it is enabled.
    std::map<UINT, bool> MenuFor(HTREEITEM item) { return MenuFor({item}); }
    std::map<UINT, bool> MenuFor(std::initializer_list<HTREEITEM> items) {
        RightClickOn(items);
        CMenu menu;
        menu.CreatePopupMenu();
        std::map<UINT, bool> out;
        if (!Pane().BuildContextMenu(menu))
            return out;
        std::function<void(QMenu *)> walk = [&](QMenu *m) {
            for (QAction *action : m->actions()) {
                if (action->menu())
                    walk(action->menu());
                else if (const auto id = cvgui::CommandIdOf(action); id && !action->isSeparator())
                    out[*id] = action->isEnabled();
            }
        };
        walk(menu.GetQMenu());
        return out;
    }
    // The label editor the tree has open now (a closed one may linger hidden until it is deleted).
    QLineEdit *Editor() {
        for (QLineEdit *editor : View()->viewport()->findChildren<QLineEdit *>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }
    void StartEdit(HTREEITEM item) {
        Tree().SelectItem(item);
        View()->setFocus();
        QCoreApplication::processEvents();
        QTest::keyClick(View(), Qt::Key_F2);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return Editor() != nullptr; })) << "F2 opens the editor";
    }
    void Type(const QString &text, Qt::Key end) {
        QLineEdit *editor = Editor();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, end);
        QCoreApplication::processEvents();
    }
    std::u16string LastGroup() {
        const CV_KWLIST_STRUCT_T &list = doc_.m_UndoList.list;
        for (int i = doc_.m_nUndoPosition - 1; i >= 0; --i)
            if (list.values[i] == CV_UNDO_CLOSER)
                return reinterpret_cast<const CV_UNDO_CLOSER_T *>(list.keys[i])->description;
        return {};
    }
    int Groups() {
        int n = 0;
        for (int i = 0; i < doc_.m_nUndoPosition; ++i)
            n += doc_.m_UndoList.list.values[i] == CV_UNDO_CLOSER;
        return n;
    }

    cvtest::TempDir dir_{"active_tree_view"};
    TaggingData data_;
    CTabView *tap_ = nullptr;
    std::vector<std::u16string> boxes_;
};

TEST_F(TagSetPane, DefaultTagSetIsLoadedOnceAndTheTapFollowsTheSelection) {
    const std::string before = Dump("before.ttx");
    doc_.m_strActiveTreePath.clear();
    Pane().OnInitialUpdate();
    EXPECT_EQ(Dump("again.ttx"), before) << "a second set-up changes nothing";

    // The user's default tag set names four leaves; a pane made anew over the document, with no set
    // configured, reads it and draws the TAP pane from its first tab.
    std::string nodes;
    for (std::uint32_t k : {data_.dog, data_.cat, data_.owl, data_.red}) {
        char *path = CvDb_CreatePath(Node(k), "test", 0);
        nodes += std::string("\n<cv:active_node cv:pointer_dest='") + path + "'/>";
        CvMarkupFree(path);
    }
    const std::string own = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
    ASSERT_TRUE(cvtest::WriteFile(fs::path(cvplat::Utf16ToUtf8(UserDataPath(u"CvDesk.cvts"))),
                                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + own +
                                      "'><cv:activetree cv:tsh_title='Default'>" + nodes +
                                      "\n</cv:activetree>\n</xml>\n"));
    CActiveTreeView &framePane = Pane();
    CvDbu_ClearSubTree(&Tree(), Tree().GetRootItem(), CV_TREE_ACTIVE, 0, 1, nullptr, nullptr);
    tap_->ClearTabs();
    CActiveTreeView fresh;
    fresh.SetDocument(&doc_);
    ASSERT_TRUE(fresh.Create(nullptr, u"tagset", WS_VISIBLE, RECT{0, 0, 300, 400}, nullptr, 0));
    ASSERT_EQ(doc_.m_pActiveTreeView, &fresh);
    fresh.OnInitialUpdate();
    for (std::uint32_t k : {data_.dog, data_.cat, data_.owl, data_.red, data_.animals, data_.colour})
        EXPECT_NE(Item(k), nullptr) << k;
    EXPECT_EQ(Item(data_.paris), nullptr);
    ASSERT_GE(tap_->m_tabs.GetItemCount(), 2);
    EXPECT_EQ(tap_->m_tabs.GetCurSel(), 0);

    Tree().SelectItem(Item(data_.colour));
    EXPECT_EQ(tap_->m_tabs.GetItemText(tap_->m_tabs.GetCurSel()), u"Colour");
    Tree().SelectItem(Item(data_.animals));
    EXPECT_EQ(tap_->m_tabs.GetItemText(tap_->m_tabs.GetCurSel()), u"Animals");

    tap_->ClearTabs();
    CvDbu_ClearSubTree(&Tree(), Tree().GetRootItem(), CV_TREE_ACTIVE, 0, 1, nullptr, nullptr);
    fresh.DestroyWindow();
    doc_.m_pActiveTreeView = &framePane;
}

TEST_F(TagSetPane, LabelEditsRenameOnceRefuseTakenNamesAndRecordCreations) {
    const std::string before = Dump("before.ttx");
    // A taken name: refused, told, the editor again, no group.
    StartEdit(data_.setCat);
    Type("Dog", Qt::Key_Return);
    EXPECT_EQ(StatusText(), u"Tag already exists");
    EXPECT_TRUE(cvtest::SpinUntil([&] { return Editor() != nullptr; })) << "the editor opens again";
    EXPECT_EQ(Groups(), 0);
    QTest::keyClick(Editor(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(Groups(), 0) << "Escape on an existing item records nothing";
    EXPECT_EQ(Dump("escaped.ttx"), before);

    StartEdit(data_.setCat);
    Type("Felines", Qt::Key_Return);
    EXPECT_EQ(LastGroup(), u"Changes to name of Cat->Felines");
    EXPECT_NE(Dump("renamed.ttx").find("Felines"), std::string::npos);
    doc_.OnUndo();
    // The store has the former name back; relabelling the items is the Tag Properties page's.
    char16_t *name = CvDbE_GetFriendlyName(data_.cat, "en", 1, "test", nullptr, 0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), u"Cat");
    CvMarkupFree(name);

    // A new tab under Animals: Escape keeps its default name and still records the creation.
    RightClickOn({Item(data_.animals)});
    Pane().SendMessage(WM_COMMAND, ID_CREATE_TAB_UNDER_CLICKED);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Editor() != nullptr; })) << "the new tab's label is edited";
    QTest::keyClick(Editor(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(LastGroup(), u"Create New Tab 'NewTab1'");
    EXPECT_EQ(Pane().m_nPendingCreation, 0);
}

TEST_F(TagSetPane, ContextMenuOffersWhatTheNodeTypeAndOwnershipAllow) {
    EXPECT_EQ(MenuFor(Tree().GetRootItem()), (std::map<UINT, bool>{{ID_REMOVE_NODES, true}}));

    const std::map<UINT, bool> dog = MenuFor(Item(data_.dog)); // a button
    EXPECT_FALSE(dog.count(ID_CHANGE_TO_BUTTON));
    EXPECT_TRUE(dog.count(ID_CONVERT_TO_POOL));
    EXPECT_FALSE(dog.count(ID_BYPASS) || dog.count(ID_UNBYPASS));

    const std::map<UINT, bool> animals = MenuFor(Item(data_.animals)); // a tab of the user's
    EXPECT_TRUE(animals.count(ID_BYPASS));
    EXPECT_FALSE(animals.count(ID_UNBYPASS));
    EXPECT_TRUE(animals.at(ID_CREATE_TAB_UNDER_CLICKED));
    EXPECT_TRUE(animals.at(ID_GATHER_BUTTONS)) << "Birds is a container with children below Animals";
    EXPECT_FALSE(animals.at(ID_DISPERSE_BUTTONS)) << "nothing bypassed below Animals";

    Node(data_.animals)->node_type = Node(data_.animals)->initial_node_type = CV_NT_BYPASSED_TAB;
    const std::map<UINT, bool> bypassed = MenuFor(Item(data_.animals));
    EXPECT_TRUE(bypassed.count(ID_UNBYPASS));
    EXPECT_FALSE(bypassed.count(ID_BYPASS));
    Node(data_.animals)->node_type = Node(data_.animals)->initial_node_type = CV_NT_TAB;

    const std::map<UINT, bool> colour = MenuFor(Item(data_.colour)); // mary's
    for (UINT id : {ID_CREATE_BUTTON_UNDER_CLICKED, ID_CREATE_BUTTONTAB, ID_CREATE_TAB_UNDER_CLICKED, ID_CREATE_POOL,
                    ID_CHANGE_TO_BUTTON, ID_CHANGE_TO_BUTTONTAB, ID_CONVERT_TO_POOL})
        EXPECT_FALSE(colour.at(id)) << id;
    EXPECT_TRUE(colour.at(ID_REMOVE_NODES));

    // Pruning and the properties are offered for every node; pruning wants one selected item, as its update
    // handler says.
    EXPECT_TRUE(animals.at(ID_PRUNE_BRANCHES));
    EXPECT_TRUE(animals.at(ID_SHOW_PROPERTIES));
    const std::map<UINT, bool> two = MenuFor({Item(data_.dog), Item(data_.cat)});
    EXPECT_FALSE(two.at(ID_PRUNE_BRANCHES));
    EXPECT_TRUE(two.at(ID_SHOW_PROPERTIES));
}

TEST_F(TagSetPane, ConversionsRetireAndRemoveAreUndoableGroups) {
    const std::string before = Dump("before.ttx");
    struct Case {
        std::uint32_t keyword;
        int pool;
    };
    for (const Case &c : {Case{data_.owl, 79}, Case{data_.colour, 78}}) {
        const int was = Node(c.keyword)->node_type;
        RightClickOn({Item(c.keyword)});
        Pane().SendMessage(WM_COMMAND, ID_CONVERT_TO_POOL);
        EXPECT_EQ(Node(c.keyword)->node_type, c.pool);
        doc_.OnUndo();
        EXPECT_EQ(Node(c.keyword)->node_type, was);
    }
    EXPECT_EQ(Dump("converted_and_undone.ttx"), before);

    RightClickOn({Item(data_.animals)});
    Pane().SendMessage(WM_COMMAND, ID_RETIRE_BUTTON);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], u"Only buttons can be retired");
    EXPECT_EQ(Node(data_.animals)->node_type, CV_NT_TAB);

    const int groups = Groups();
    RightClickOn({Item(data_.dog), Item(data_.cat)});
    Pane().SendMessage(WM_COMMAND, ID_REMOVE_NODES);
    EXPECT_EQ(Groups(), groups + 1) << "one group for both";
    EXPECT_EQ(Item(data_.dog), nullptr);
    EXPECT_EQ(Item(data_.cat), nullptr);
    const fs::path file = dir_.path() / "removed.cvts";
    doc_.SaveActiveTree(file.u16string().c_str());
    // The saved nodes' paths end in a quote: Dog and Cat are gone, Owl beside them stays.
    for (const auto &[path, count] : {std::pair{"/Animals/Dog\"", "0\n"}, std::pair{"/Animals/Cat\"", "0\n"},
                                      std::pair{"/Animals/Birds/Owl\"", "1\n"}}) {
        const std::string xpath = std::string("count(//*[local-name()='active_node'][contains(@*[local-name()="
                                              "'pointer_dest'], '") +
                                  path + "')])";
        EXPECT_EQ(cvtest::Run({"xmllint", "--xpath", xpath, file.string()}).out, count) << path;
    }
    doc_.OnUndo();
    EXPECT_EQ(Dump("removed_and_undone.ttx"), before);
}

// The paste of cut nodes moves them, and the drop's end empties the clipboard: a second paste has nothing
// to put in.
TEST_F(TagSetPane, CutThenPasteMovesAndEmptiesTheClipboard) {
    RightClickOn({Item(data_.dog)});
    Pane().SendMessage(WM_COMMAND, ID_CUT_NODES);
    EXPECT_EQ(doc_.m_nClipboardMode, 2);
    ASSERT_EQ(doc_.m_ClipboardNodes.list.count, 1);
    EXPECT_EQ(doc_.m_ClipboardNodes.list.keys[0], reinterpret_cast<uintptr_t>(Node(data_.dog)));
    RightClickOn({Item(data_.places)});
    Pane().SendMessage(WM_COMMAND, ID_PASTE_NODES);
    EXPECT_EQ(doc_.m_nCopyMode, 2) << "the paste moves";
    EXPECT_EQ(doc_.m_ClipboardNodes.list.count, 0);
    const int undo = doc_.m_UndoList.list.count;
    Pane().SendMessage(WM_COMMAND, ID_PASTE_NODES);
    EXPECT_EQ(doc_.m_UndoList.list.count, undo) << "nothing left to paste";
}

TEST_F(TagSetPane, DragsTakeSiblingsOnlyAndARightButtonCancels) {
    const auto label = [&](HTREEITEM item) {
        Tree().EnsureVisible(item);
        QCoreApplication::processEvents();
        RECT r{};
        EXPECT_TRUE(Tree().GetWnd()->GetItemRect(item, &r, TRUE));
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2) - View()->viewport()->pos();
    };
    Tree().Expand(Item(data_.places), TVE_EXPAND);
    const QPoint dog = label(Item(data_.dog));
    const QPoint paris = label(Item(data_.paris));
    Tree().ClearAllSelections();
    Tree().SetItemState(Item(data_.dog), TVIS_SELECTED, TVIS_SELECTED);
    Tree().SetItemState(Item(data_.paris), TVIS_SELECTED, TVIS_SELECTED);
    QWidget *viewport = View()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, dog);
    QTest::mouseMove(viewport, dog + QPoint(0, 30));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_bDragging == TRUE; }));
    ASSERT_EQ(doc_.m_DraggedItems.items.count, 1) << "Paris has another parent";
    EXPECT_EQ(doc_.m_DraggedItems.items.keys[0], reinterpret_cast<uintptr_t>(Node(data_.dog)));

    // Released with the right button held: no drop.
    Pane().SendMessage(WM_LBUTTONUP, MK_RBUTTON, static_cast<LPARAM>((paris.y() << 16) | paris.x()));
    EXPECT_FALSE(doc_.m_bDragging);
    EXPECT_EQ(Item(data_.dog), TaggingData::Find(Tree(), data_.dog));

    // A drop into an empty TagSet tree is a drop at its root.
    QTest::mousePress(viewport, Qt::LeftButton, {}, dog);
    QTest::mouseMove(viewport, dog + QPoint(0, 30));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_bDragging == TRUE; }));
    CvDbu_ClearSubTree(&Tree(), Tree().GetRootItem(), CV_TREE_ACTIVE, 0, 1, nullptr, nullptr);
    doc_.m_Drop.pDropTree = &Tree();
    doc_.m_Drop.nDropPosition = 0;
    Pane().SendMessage(WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(doc_.m_Drop.nDropPosition, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(TVI_ROOT)));
}

TEST_F(TagSetPane, PaneAndContextMenuArePictured) {
    Pane().SendMessage(WM_COMMAND, ID_OWNERSHIP_ICONS);
    for (HTREEITEM item : {Tree().GetRootItem(), Tree().GetChildItem(Tree().GetRootItem()), Item(data_.animals),
                           Item(data_.birds), Item(data_.places), Item(data_.colour)})
        Tree().Expand(item, TVE_EXPAND);
    Tree().EnsureVisible(Item(data_.blue));
    QCoreApplication::processEvents();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(Pane().GetWidget()->grab().save(QString::fromStdString((kArtefacts / "tagset_pane.png").string())));

    // The menu on Animals, grabbed while it is open, then closed.
    bool grabbed = false;
    QTimer::singleShot(50, qApp, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            grabbed = menu->grab().save(QString::fromStdString((kArtefacts / "tagset_menu.png").string()));
            menu->close();
        }
    });
    Tree().EnsureVisible(Item(data_.animals));
    QCoreApplication::processEvents();
    RECT r{};
    ASSERT_TRUE(Tree().GetWnd()->GetItemRect(Item(data_.animals), &r, TRUE));
    const QPoint at = QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2) - View()->viewport()->pos();
    QTest::mouseClick(View()->viewport(), Qt::RightButton, {}, at);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return grabbed; }));
    EXPECT_EQ(Pane().m_hCurrentItem, Item(data_.animals));
}

// The user's tag set saved by the document reads back whole into an empty TagSet tree: the file declares
// the system's own namespaces, not ones under the user's base.
TEST_F(TagSetPane, ASavedTagSetReadsBackWhole) {
    const fs::path file = dir_.path() / "saved.cvts";
    doc_.SaveActiveTree(file.u16string().c_str());
    EXPECT_EQ(cvtest::Run({"xmllint", "--xpath", "namespace-uri(//*[local-name()='activetree'])", file.string()}).out,
              CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv\n");
    tap_->ClearTabs();
    CvDbu_ClearSubTree(&Tree(), Tree().GetRootItem(), CV_TREE_ACTIVE, 1, 1, nullptr, nullptr);
    ASSERT_EQ(Item(data_.dog), nullptr);
    CV_ERROR_STRUCT_T errors{};
    CV_TAGSET_HEADER_T header{};
    EXPECT_EQ(doc_.LoadTagSetFile(file.u16string().c_str(), 1, &header, &errors), 1);
    EXPECT_EQ(errors.count, 0);
    for (std::uint32_t k : {data_.animals, data_.dog, data_.cat, data_.birds, data_.owl, data_.places, data_.paris,
                            data_.colour, data_.red, data_.blue})
        EXPECT_NE(Item(k), nullptr) << CvDbE_GetKeywordName(k);
    CvDbu_FreeErrorList(&errors);
}

} // namespace
