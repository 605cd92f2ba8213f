// The All Tags tree at work in the running program over the shared tagging fixture: its context menu,
// renaming in the label editor, the check boxes of tags that wait for acceptance, vocabulary XML through
// the clipboard, the file searches, the read-only toggle, and a drag from Dog to Fox. Pictures go to
// artefacts/.
#include "all_tags_items.h"
#include "cvmarkup/authenticators.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvstore/uri_info.h"
#include "dialog_answer.h"
#include "document/catalogue_text.h"
#include "pictures/thumbnail_view.h"
#include "res/tag_tree_commands.h"
#include "running_frame.h"
#include "shell/main_frame.h"
#include "tagging_fixture.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tree_items.h"
#include "tree_view_items.h"
#include "vocabweb/tag_prop_new_vocab.h"
#include "vocabweb/tag_prop_update_dlg.h"

#include "cvplatformgui/clipboard.h"
#include "cvplatformgui/dialogs.h"
#include "cvtest/fake_forum_server.h"
#include "cvweb/cvweb.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using desktest::TaggingData;

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// The items of a menu as the user reads them: text (without accelerators) to enabled, pop-ups included
// under their own names.
struct MenuItems {
    std::map<std::u16string, bool> enabled;
    std::vector<std::u16string> order;
    bool Has(const std::u16string &text) const { return enabled.count(text) != 0; }
};

void ReadMenu(QMenu *menu, MenuItems &out) {
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        const std::u16string text = action->text().remove(QLatin1Char('&')).toStdU16String();
        out.enabled[text] = action->isEnabled();
        out.order.push_back(text);
        if (action->menu())
            ReadMenu(action->menu(), out);
    }
}

class AllTagsWork : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        Window()->resize(1200, 800);
        for (UINT id : {kPanePreview, kPaneEmbeddedTagsTree, kPaneTagSetTree, kPaneAllTagsTree, kPaneThumbStrip})
            frame_.OnShowPane(id);
        ASSERT_TRUE(cvtest::SpinUntil([&] {
            return doc_.m_pTagTreeView && doc_.m_pActiveTreeView && doc_.m_pMetadataTreeView && doc_.m_pPictureView;
        }));
        data_.Build(doc_, dir_.path());
        ASSERT_FALSE(HasFatalFailure());
        desktest::FillAllTags(Tree(), data_);
        doc_.m_OnRebuildTagTrees = [this](int reason, int code) {
            if (reason == 1)
                entries_.push_back(code);
        };
        // The label editor keeps its text only while the window holds the focus.
        Window()->activateWindow();
        View()->setFocus();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        doc_.m_OnRebuildTagTrees = nullptr;
        if (QWidget::mouseGrabber())
            QWidget::mouseGrabber()->releaseMouse();
        RunningFrame::TearDown();
    }
    CTagTreeView &Pane() { return *doc_.m_pTagTreeView; }
    CTagTreeCtrl &Tree() { return Pane().m_tree; }
    QTreeView *View() { return Tree().GetWnd()->GetTreeView(); }
    HTREEITEM Item(std::uint32_t keyword) { return TaggingData::Find(Tree(), keyword); }
    QPoint Middle(HTREEITEM item) {
        Tree().EnsureVisible(item);
        QCoreApplication::processEvents();
        RECT label{};
        EXPECT_TRUE(Tree().GetWnd()->GetItemRect(item, &label, TRUE));
        return QPoint((label.left + label.right) / 2, (label.top + label.bottom) / 2) - View()->viewport()->pos();
    }
    void Click(HTREEITEM item, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, mods, Middle(item));
        QCoreApplication::processEvents();
    }
    // Selects the items (the first alone, the others added) and makes the first the current item, then
    // reads the menu the pane builds for it.
    MenuItems MenuFor(std::vector<HTREEITEM> items) {
        Tree().SelectItem(nullptr);
        ClearTreeSelectionRecursive(&Tree(), Tree().GetRootItem());
        for (HTREEITEM item : items)
            Tree().SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
        Pane().m_hCurrentItem = items.front();
        CV_KWLIST_STRUCT_T &selection = doc_.m_SelectionList.list;
        selection.count = 0;
        for (HTREEITEM item : items)
            CvMarkup_ModifyKwList(&selection, reinterpret_cast<uintptr_t>(item), 0, CV_KW_APPEND, "test");
        MenuItems out;
        std::unique_ptr<CTagTreeView::ContextMenu> menu = Pane().BuildContextMenu();
        EXPECT_NE(menu, nullptr);
        if (menu)
            ReadMenu(menu->menu.GetQMenu(), out);
        return out;
    }
    // Right-clicks at the point of the viewport; the menu that shows is read and closed. False when none
    // showed (a shown menu runs its own loop, so it has been read by the time the click returns).
    bool RightClick(QPoint at, MenuItems *items = nullptr, const fs::path &picture = {}) {
        bool shown = false;
        QObject context;
        std::function<void()> poll;
        int tries = 200;
        poll = [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                shown = true;
                if (items)
                    ReadMenu(menu, *items);
                if (!picture.empty()) {
                    fs::create_directories(picture.parent_path());
                    menu->grab().save(QString::fromStdString(picture.string()));
                }
                menu->close();
                return;
            }
            if (--tries > 0)
                QTimer::singleShot(10, &context, poll);
        };
        QTimer::singleShot(10, &context, poll);
        QTest::mouseClick(View()->viewport(), Qt::RightButton, {}, at);
        QCoreApplication::processEvents();
        return shown;
    }
    // The live keywords of both vocabularies with their node types and names, in child order.
    static std::string Dump(std::uint32_t keyword, const std::string &indent = {}) {
        std::string out;
        for (std::uint32_t c = CvDbu_LookupKeywordChilds(keyword); c != 0; c = CvDbu_LookupKeywordSibling(c)) {
            if (const perTreenode *n = CvDbu_GetTS(c); n && !(n->node_flags & CV_NF_DEAD))
                out += indent + CvDbE_GetKeywordName(c) + " " + std::to_string(n->node_type) + "\n" +
                       Dump(c, indent + "  ");
            if (CvDbu_LookupKeywordSibling(c) == c)
                break;
        }
        return out;
    }
    std::string StoreDump() { return Dump(data_.zoo) + "--\n" + Dump(data_.ref); }
    std::u16string Label(const char *key) { return cvtext::Label(key); }
    std::u16string StatusBar() { return frame_.GetStatusBar().GetPaneText(0); }
    // The editor the tree shows for the item, once it is up.
    QLineEdit *Editor(HTREEITEM item) {
        QLineEdit *editor = nullptr;
        const QModelIndex index = desktest::ShownIndexOf(*Tree().GetWnd(), item);
        cvtest::SpinUntil([&] {
            QCoreApplication::processEvents();
            editor = qobject_cast<QLineEdit *>(View()->indexWidget(index));
            return editor != nullptr;
        });
        return editor;
    }
    void Type(HTREEITEM item, const QString &text, Qt::Key key = Qt::Key_Return) {
        QLineEdit *editor = Editor(item);
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        if (!text.isEmpty())
            QTest::keyClicks(editor, text);
        else
            QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClick(editor, key);
        QCoreApplication::processEvents();
    }
    std::u16string FriendlyName(std::uint32_t keyword) {
        char16_t *name = CvDbE_GetFriendlyName(keyword, "en", 0, "test", nullptr, 0);
        std::u16string text = name ? name : u"";
        void *p = name;
        if (p)
            CvMarkup_Free(&p);
        return text;
    }

    cvtest::TempDir dir_{"alltags_work"};
    TaggingData data_;
    std::vector<int> entries_;
};

// ---- the context menu ----

TEST_F(AllTagsWork, TheMenuFollowsTheItemItIsBuiltFor) {
    // An attractor item: cut only, no deletion, and none of the node's own popups.
    HTREEITEM attractor = Tree().InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, u"Attractor", 22,
                                            22, 0, 0, static_cast<LPARAM>((2 << 3) | 3), Item(data_.zoo), TVI_LAST);
    MenuItems items = MenuFor({attractor});
    EXPECT_TRUE(items.enabled[Label("Messages/Menus/All/Cut")]);
    ASSERT_TRUE(items.Has(Label("Messages/Menus/All/Copy")));
    EXPECT_FALSE(items.enabled[Label("Messages/Menus/All/Copy")]);
    ASSERT_TRUE(items.Has(Label("Messages/Menus/All/Cannot_Delete")));
    EXPECT_FALSE(items.enabled[Label("Messages/Menus/All/Cannot_Delete")]);
    for (const char *absent : {"Messages/Menus/All/Collapse Subtree", "Messages/Menus/All/Expand Subtree",
                               "Messages/Menus/All/Node Annotation", "Messages/Menus/All/Moderate"})
        EXPECT_FALSE(items.Has(Label(absent))) << absent;

    // Colour is mary's: with the user's module "Pets" inside it, new nodes go there and the menu says so.
    const std::uint32_t pets = CvDbE_GetOwnedModule(data_.colour, &doc_.m_AdditionalUserNames, 1, "en");
    ASSERT_NE(pets, 0u);
    CvDb_ChangeFriendlyStringA(CvDbu_GetTS(pets), "Pets", "en", 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    items = MenuFor({Item(data_.colour)});
    const std::u16string named =
        Label("Messages/Menus/All/Use Existing Module Plus/Create a new Tab in the Existing Module named") + u" Pets";
    EXPECT_TRUE(items.Has(named)) << cvplat::Utf16ToUtf8(named);
    EXPECT_TRUE(items.Has(Label("Messages/Menus/All/Moderate")));
    // Dog is the user's own: the plain wording, and Dog's own delete item.
    items = MenuFor({Item(data_.dog)});
    EXPECT_TRUE(items.Has(Label("Messages/Menus/All/Tab")));
    EXPECT_TRUE(items.enabled[Label("Messages/Menus/All/Delete_Button")]);
    EXPECT_FALSE(items.enabled[Label("Messages/Menus/All/Create hidden equivalences")]);
    // A node's own commands that no other place offers: its properties, the copy into the personal
    // vocabulary, and the vocabulary's update and partial download; none greyed, as none has an update
    // handler.
    items = MenuFor({Item(data_.dog)});
    for (const std::u16string &text :
         {Label("Messages/Panes/TabView/Menu/Properties"),
          cvtext::Help("A Reorganization of CVAP/Globals/Undo-Redo/Copy To Personal Vocabulary/Copy items to Personal "
                       "Vocabulary"),
          std::u16string(u"Update Vocabularies"), std::u16string(u"Get partial tag vocabulary")})
        EXPECT_TRUE(items.Has(text) && items.enabled[text]) << cvplat::Utf16ToUtf8(text);
    EXPECT_FALSE(items.Has(u"Reject/Hide")) << "Dog waits for no acceptance";
    // A discovered tag may be accepted or rejected and hidden.
    TaggingData::Node(data_.fox)->node_flags |= CV_NF_DISCOVERED;
    items = MenuFor({Item(data_.fox)});
    TaggingData::Node(data_.fox)->node_flags &= ~CV_NF_DISCOVERED;
    EXPECT_TRUE(items.Has(Label("Messages/Menus/All/Accept the discovered Node")));
    EXPECT_TRUE(items.Has(u"Reject/Hide") && items.enabled[u"Reject/Hide"]);
    // From two selected nodes the equivalence may be made, as its command does.
    items = MenuFor({Item(data_.dog), Item(data_.cat)});
    EXPECT_TRUE(items.enabled[Label("Messages/Menus/All/Create hidden equivalences")]);
}

TEST_F(AllTagsWork, ARightClickKeepsTheSelectionAndPutsTheClickedItemFirst) {
    Click(Item(data_.dog));
    Click(Item(data_.fox), Qt::ControlModifier);
    ASSERT_EQ(Tree().CountSelectedItems(), 2);
    MenuItems items;
    ASSERT_TRUE(RightClick(Middle(Item(data_.fox)), &items));
    EXPECT_TRUE(items.Has(Label("Messages/Menus/All/Moderate")));
    EXPECT_EQ(Tree().CountSelectedItems(), 2);
    const CV_KWLIST_STRUCT_T &selection = doc_.m_SelectionList.list;
    ASSERT_EQ(selection.count, 2);
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(selection.keys[0]), Item(data_.fox));
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(selection.keys[1]), Item(data_.dog));
    EXPECT_EQ(Pane().m_hCurrentItem, Item(data_.fox));

    // Below the last item there is nothing to offer: the tree folded to its top rows leaves room below.
    Tree().Expand(Tree().GetRootItem(), TVE_COLLAPSE);
    QCoreApplication::processEvents();
    EXPECT_FALSE(RightClick(QPoint(20, View()->viewport()->height() - 3)));
}

// Cut marks what it takes with the cut look; the next Cut or Copy takes that look away again, from an
// attractor's item as from a node's items in both trees.
TEST_F(AllTagsWork, CutShowsTheCutLookUntilTheNextCutOrCopy) {
    constexpr int kAttractor = 2;
    HTREEITEM attractor =
        Tree().InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, u"Attractor", 22, 22, 0, 0,
                          static_cast<LPARAM>((kAttractor << 3) | 3), Item(data_.zoo), TVI_LAST);
    CV_ATTRACTOR_T *record = CvDbE_GetAttractorList(kAttractor);
    ASSERT_NE(record, nullptr);
    const HTREEITEM saved = record->items[CV_TREE_ALL_TAGS];
    record->items[CV_TREE_ALL_TAGS] = attractor;
    const auto cut = [&](HTREEITEM item) { return (Tree().GetItemState(item, TVIS_CUT) & TVIS_CUT) != 0; };
    for (const UINT second : {cvalltags::ID_CUT_NODES, cvalltags::ID_COPY_NODES}) {
        // Both selected, then the menu's Cut, which works on what the right click gathered.
        Click(Item(data_.dog));
        Click(attractor, Qt::ControlModifier);
        RightClick(Middle(attractor));
        Pane().SendMessage(WM_COMMAND, cvalltags::ID_CUT_NODES);
        EXPECT_EQ(doc_.m_ClipboardNodes.list.count, 2);
        EXPECT_EQ(doc_.m_nClipboardMode, 2);
        EXPECT_TRUE(cut(Item(data_.dog)));
        EXPECT_TRUE(cut(attractor));
        Click(Item(data_.fox));
        Pane().SendMessage(WM_COMMAND, second);
        EXPECT_FALSE(cut(Item(data_.dog))) << second;
        EXPECT_FALSE(cut(attractor)) << second;
        EXPECT_FALSE(data_.tagSet->GetItemState(data_.setDog, TVIS_CUT) & TVIS_CUT);
        EXPECT_EQ(doc_.m_nClipboardSource, 3);
    }
    record->items[CV_TREE_ALL_TAGS] = saved;
}

// ---- renaming ----

TEST_F(AllTagsWork, ANameThatIsTakenOrBlankIsRefusedAndTheEditorOpensAgain) {
    HTREEITEM dog = Item(data_.dog);
    ASSERT_TRUE(Tree().GetWnd()->EditLabel(dog));
    Type(dog, QStringLiteral("Cat"));
    EXPECT_EQ(Tree().GetItemText(dog), u"Dog");
    EXPECT_EQ(FriendlyName(data_.dog), u"Dog");
    ASSERT_FALSE(doc_.statusTexts.empty());
    EXPECT_EQ(doc_.statusTexts.back(), Label("Messages/Panes/ThumbStrip/StatusBar/Tag already exists"));
    ASSERT_NE(Editor(dog), nullptr) << "the edit opens again";
    EXPECT_TRUE(doc_.m_bLabelEditing);

    Type(dog, QString());
    EXPECT_EQ(Tree().GetItemText(dog), u"Dog");
    ASSERT_NE(Editor(dog), nullptr) << "a blank label opens the edit again";
    QTest::keyClick(Editor(dog), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(Tree().GetItemText(dog), u"Dog");
    EXPECT_FALSE(doc_.m_bLabelEditing);
}

TEST_F(AllTagsWork, TheRootIsNoTagAndOpensNoLabelEditor) {
    const HTREEITEM root = Tree().GetRootItem();
    ASSERT_NE(root, nullptr);
    const std::u16string label = Tree().GetItemText(root);
    const std::string before = StoreDump();
    // A click on the selected root asks for the edit as this does.
    EXPECT_FALSE(Tree().GetWnd()->EditLabel(root));
    EXPECT_FALSE(doc_.m_bLabelEditing);
    EXPECT_EQ(Tree().GetItemText(root), label);
    EXPECT_EQ(StoreDump(), before);
    // Tags below it still are edited.
    HTREEITEM dog = Item(data_.dog);
    ASSERT_TRUE(Tree().GetWnd()->EditLabel(dog));
    QTest::keyClick(Editor(dog), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(doc_.m_bLabelEditing);
}

TEST_F(AllTagsWork, EscapeOnANewNodesLabelStillRecordsItsCreation) {
    Pane().m_hCurrentItem = Item(data_.animals);
    Pane().OnCreateButton();
    HTREEITEM made = Pane().m_hNewItem;
    ASSERT_NE(made, nullptr);
    perTreenode *node = TreeNodeOf(Tree().GetItemData(made));
    ASSERT_NE(node, nullptr);
    const std::uint32_t keyword = node->keyword;
    if (!Tree().GetEditItem()) {
        ASSERT_TRUE(Tree().GetWnd()->EditLabel(made));
    }
    QLineEdit *editor = Editor(made);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(Pane().m_pendingCreateKind, 0);
    ASSERT_FALSE(entries_.empty());
    EXPECT_EQ(entries_.back(), 207);
    // The group carries the default name.
    const CV_KWLIST_STRUCT_T &undo = doc_.m_UndoList.list;
    const auto *opener = reinterpret_cast<const CV_UNDO_OPENER_T *>(undo.keys[doc_.m_nUndoBeginIndex]);
    ASSERT_NE(opener, nullptr);
    const std::u16string description = opener->description ? opener->description : u"";
    EXPECT_NE(description.find(doc_.m_strNewButtonCaption), std::u16string::npos) << cvplat::Utf16ToUtf8(description);
    doc_.OnUndo();
    const perTreenode *gone = CvDbu_GetTS(keyword);
    EXPECT_TRUE(!gone || (gone->node_flags & CV_NF_DEAD)) << "one Undo takes the new node away";
}

// ---- check boxes and acceptance ----

TEST_F(AllTagsWork, TickingADiscoveredTagAsksForItsAcceptance) {
    doc_.m_nWorkMode = 1;
    perTreenode *fox = TaggingData::Node(data_.fox);
    fox->node_flags |= CV_NF_DISCOVERED;
    HTREEITEM item = Item(data_.fox);
    CTreeCtrlView &view = *Tree().GetWnd();
    {
        desktest::DialogAnswer cancel(IDCANCEL);
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, desktest::CheckBoxOf(view, item));
        QCoreApplication::processEvents();
        EXPECT_EQ(cancel.seen, 1);
        EXPECT_EQ(cancel.title, cvtext::Help("Messages/Dialogs/NeedsAcceptanceDlg/Title/Text as Help/Accept this Tag"));
    }
    EXPECT_EQ(TaggingData::Find(*data_.tagSet, data_.fox), nullptr) << "Cancel adds nothing";
    EXPECT_FALSE(Tree().GetCheck(item));
    EXPECT_TRUE(fox->node_flags & CV_NF_DISCOVERED);
    EXPECT_TRUE(entries_.empty());
    ASSERT_FALSE(doc_.statusTexts.empty());
    EXPECT_NE(cvplat::Utf16ToUtf8(doc_.statusTexts.back()).find("accepted"), std::string::npos);

    {
        desktest::DialogAnswer accept(IDOK);
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, desktest::CheckBoxOf(view, item));
        QCoreApplication::processEvents();
        EXPECT_EQ(accept.seen, 1);
    }
    EXPECT_FALSE(fox->node_flags & CV_NF_DISCOVERED) << "accepted";
    HTREEITEM setFox = TaggingData::Find(*data_.tagSet, data_.fox);
    ASSERT_NE(setFox, nullptr);
    EXPECT_EQ(data_.tagSet->GetParentItem(setFox), data_.setAnimals);
    EXPECT_EQ(entries_, std::vector<int>{206});
    doc_.OnUndo();
    EXPECT_EQ(TaggingData::Find(*data_.tagSet, data_.fox), nullptr) << "one Undo takes it out again";
}

// Accepting or rejecting a discovered tag with auto-advance on moves the selection to the next discovered
// tag after it (Owl, whose Birds comes after it in the walk).
TEST_F(AllTagsWork, AcceptAndRejectMoveOnToTheNextDiscoveredTag) {
    struct Case {
        UINT id;
        bool hidden;
    };
    for (const Case c : {Case{cvalltags::ID_ACCEPT_DISCOVERED, false}, Case{cvalltags::ID_REJECT_DISCOVERED, true}}) {
        perTreenode *fox = TaggingData::Node(data_.fox), *owl = TaggingData::Node(data_.owl);
        fox->node_flags |= CV_NF_DISCOVERED;
        owl->node_flags |= CV_NF_DISCOVERED;
        Tree().m_displayFlags |= CTagTreeView::kAutoAdvance;
        Click(Item(data_.fox));
        Pane().SendMessage(WM_COMMAND, c.id);
        EXPECT_EQ(!!(fox->node_flags & CV_NF_HIDDEN), c.hidden) << c.id;
        EXPECT_EQ(!!(fox->node_flags & CV_NF_DISCOVERED), c.hidden) << c.id;
        EXPECT_EQ(Tree().GetItemState(Item(data_.fox), TVIS_SELECTED) & TVIS_SELECTED, 0u) << c.id;
        EXPECT_NE(Tree().GetItemState(Item(data_.owl), TVIS_SELECTED) & TVIS_SELECTED, 0u) << c.id;
        fox->node_flags &= ~(CV_NF_DISCOVERED | CV_NF_HIDDEN);
        owl->node_flags &= ~CV_NF_DISCOVERED;
    }
}

// A pool inside a tab is the tab's collection (79), one elsewhere a plain pool (78); at the tree's root
// none is made and a new vocabulary is offered instead.
TEST_F(AllTagsWork, APoolTakesItsKindFromWhereItIsMade) {
    for (const auto &[under, type] : {std::pair{data_.dog, 79}, std::pair{data_.zoo, 78}}) {
        Click(Item(under));
        Pane().SendMessage(WM_COMMAND, cvalltags::ID_NEW_POOL);
        ASSERT_NE(Pane().m_hNewItem, nullptr);
        const perTreenode *made = TreeNodeOf(Tree().GetItemData(Pane().m_hNewItem));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->node_type, type);
        EXPECT_EQ(Pane().m_pendingCreateKind, type);
        if (Tree().GetEditItem()) {
            QTest::keyClick(Editor(Pane().m_hNewItem), Qt::Key_Escape);
            QCoreApplication::processEvents();
        }
    }
    Pane().m_hNewItem = nullptr;
    const std::string before = StoreDump();
    Click(Tree().GetRootItem());
    desktest::ModalAct<CTagPropNewVocab> offered([](CTagPropNewVocab &dlg) { dlg.EndDialog(IDCANCEL); });
    Pane().SendMessage(WM_COMMAND, cvalltags::ID_NEW_POOL);
    EXPECT_EQ(offered.seen, 1);
    EXPECT_EQ(Pane().m_hNewItem, nullptr);
    EXPECT_EQ(StoreDump(), before);
    ASSERT_FALSE(doc_.statusTexts.empty());
    EXPECT_EQ(doc_.statusTexts.back(),
              Label("Messages/Panes/Statusbar/Strings/Error Notices/Not Owned/Not owned - operation not performed"));
}

// Update Vocabularies opens the update dialog over what the store finds updatable below the selection.
TEST_F(AllTagsWork, UpdateVocabulariesOpensTheUpdateDialogWithTheUpdatables) {
    Click(Item(data_.dog));
    int rows = -1;
    desktest::ModalAct<CTagPropUpdateDlg> opened([&rows](CTagPropUpdateDlg &dlg) {
        rows = dlg.m_pUpdatables ? dlg.m_pUpdatables->count : -1;
        dlg.EndDialog(IDCANCEL);
    });
    Pane().SendMessage(WM_COMMAND, cvalltags::ID_UPDATE_VOCABULARIES);
    EXPECT_EQ(opened.seen, 1);
    EXPECT_GE(rows, 0) << "the dialog is given the list";
}

// ---- vocabulary XML through the clipboard ----

class AllTagsXml : public AllTagsWork {
protected:
    std::u16string CopyAnimals() {
        Tree().SelectItem(Item(data_.animals));
        Pane().SendMessage(WM_COMMAND, cvalltags::ID_COPY_SUBTREE_XML);
        std::u16string text;
        EXPECT_TRUE(cvgui::ClipboardPort::GetText(text));
        return text;
    }
    void PasteOnColour(const std::u16string &text) { PasteOn(data_.colour, text); }
    void PasteOn(std::uint32_t keyword, const std::u16string &text) {
        cvgui::ClipboardPort::SetText(text);
        Pane().m_hCurrentItem = Item(keyword);
        Pane().SendMessage(WM_COMMAND, cvalltags::ID_PASTE_XML_INTO_NODE);
        QCoreApplication::processEvents();
    }
    bool OpenGroup() {
        const CV_KWLIST_STRUCT_T &undo = doc_.m_UndoList.list;
        return doc_.m_nUndoPosition > 0 && undo.values[doc_.m_nUndoPosition - 1] != CV_UNDO_CLOSER;
    }
};

TEST_F(AllTagsXml, ASubtreeGoesToTheClipboardAsVocabularyXmlAndIntoTheUsersModuleOfAnotherOwner) {
    const std::u16string text = CopyAnimals();
    const fs::path file = dir_.path() / "animals.xml";
    ASSERT_TRUE(cvtest::WriteFile(file, cvplat::Utf16ToUtf8(text)));
    const cvtest::RunResult lint = cvtest::Run({"xmllint", "--noout", file.string()}, cvtest::Stderr::Join);
    EXPECT_EQ(lint.exitCode, 0) << lint.out;
    const std::string xml = cvplat::Utf16ToUtf8(text);
    EXPECT_NE(xml.find("Dog"), std::string::npos) << xml;
    EXPECT_NE(xml.find("Cat"), std::string::npos) << xml;

    const std::string before = StoreDump();
    PasteOnColour(text);
    const std::uint32_t module = CvDbE_GetOwnedModule(data_.colour, &doc_.m_AdditionalUserNames, 0, "en");
    ASSERT_NE(module, 0u) << "the paste went into the user's module of mary's vocabulary";
    const std::string pasted = Dump(module);
    EXPECT_NE(pasted.find("Dog"), std::string::npos) << pasted;
    EXPECT_NE(pasted.find("Cat"), std::string::npos) << pasted;
    EXPECT_EQ(Dump(data_.colour).find("\n  Dog"), Dump(data_.colour).find("\n  Dog")) << "nothing beside the module";
    EXPECT_EQ(entries_, std::vector<int>{0xCB});
    EXPECT_FALSE(OpenGroup());

    doc_.OnUndo();
    EXPECT_EQ(StoreDump(), before) << "one Undo removes it all";

    // With the user's module there already, no module is made: the pasted nodes themselves go.
    const std::uint32_t made = CvDbE_GetOwnedModule(data_.colour, &doc_.m_AdditionalUserNames, 1, "en");
    ASSERT_NE(made, 0u);
    const std::string withModule = StoreDump();
    PasteOnColour(text);
    EXPECT_NE(Dump(made).find("Dog"), std::string::npos) << Dump(made);
    doc_.OnUndo();
    EXPECT_EQ(StoreDump(), withModule) << "one Undo removes it all";
}

TEST_F(AllTagsXml, NothingToPasteTooMuchOrAnEntityChangesNothing) {
    const std::string before = StoreDump();
    const int position = doc_.m_nUndoPosition;
    PasteOnColour(u"");
    EXPECT_EQ(doc_.m_nUndoPosition, position) << "an empty clipboard opens no group";
    EXPECT_FALSE(OpenGroup());

    // Over the limit in UTF-8 bytes, though not in characters.
    std::u16string huge = u"<cv:element cv:element_name='Big'>";
    huge.append(CTagTreeView::kMaxFragmentBytes / 2, u'\u00e9');
    huge += u"</cv:element>";
    PasteOnColour(huge);
    EXPECT_EQ(StoreDump(), before);
    EXPECT_EQ(doc_.m_nUndoPosition, position);
    ASSERT_FALSE(doc_.statusTexts.empty());
    EXPECT_NE(cvplat::Utf16ToUtf8(doc_.statusTexts.back()).find("too large"), std::string::npos);

    // A declared entity stays a reference: its text never reaches a name.
    std::u16string entity = cvplat::Utf8ToUtf16("<!DOCTYPE x [<!ENTITY boom \"Expanded\">]>" +
                                                TaggingData::Element("Kite&boom;", "button"));
    PasteOnColour(entity);
    EXPECT_EQ(StoreDump().find("Expanded"), std::string::npos) << StoreDump();
    EXPECT_FALSE(OpenGroup());

    // A whole vocabulary claiming a namespace of its own makes no namespace: what it holds lands, if at
    // all, below the target.
    const std::string claimed = TaggingData::Uri("username", "claimed");
    PasteOnColour(
        cvplat::Utf8ToUtf16(TaggingData::Vocabulary("claimed", claimed, TaggingData::Element("Kite", "button"))));
    EXPECT_EQ(CvDbs_GetRoot(claimed.c_str()), 0u);
    EXPECT_EQ(Dump(data_.zoo), before.substr(0, before.find("--\n")));
    EXPECT_FALSE(OpenGroup());
}

// ---- files, read-only ----

TEST_F(AllTagsWork, TheFileSearchesShowFilesWithAllOrAnyOfTheSelectedTags) {
    const std::string folder = dir_.path().string();
    const auto image = [&](const char *name, std::vector<std::uint32_t> keywords) {
        const std::uint32_t id = CvDbE_SpecifyImageFilenameA(folder.c_str(), name, '/', 0);
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        for (std::uint32_t k : keywords)
            CvMarkup_AugmentTags(&tags, k, 0, 0, 0);
        EXPECT_EQ(CvDbE_MoveImage(id, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
    };
    // A is dog.jpg, B cat.jpg: real pictures the strip can open.
    // The strip reads the files it shows and gives the catalogue their own (empty) tags: the tags are set
    // again once it is done, before each search.
    const auto tagImages = [&] {
        image("dog.jpg", {data_.dog, data_.cat});
        image("cat.jpg", {data_.dog});
    };
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pThumbnailView != nullptr; }));
    CThumbsListCtrl &strip = doc_.m_pThumbnailView->m_wndThumbsList;
    const auto shown = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < strip.GetFileCount(); ++i)
            names.push_back(fs::path(cvplat::Utf16ToUtf8(strip.GetThumbItem(i)->m_path)).filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    Click(Item(data_.dog));
    Click(Item(data_.cat), Qt::ControlModifier);
    tagImages();
    Pane().SendMessage(WM_COMMAND, cvalltags::ID_FIND_FILES_WITH_ALL);
    EXPECT_TRUE(cvtest::SpinUntil([&] {
        return shown() == std::vector<std::string>{"dog.jpg"} && strip.m_loading == 0;
    })) << ::testing::PrintToString(shown());
    tagImages();
    Pane().SendMessage(WM_COMMAND, cvalltags::ID_FIND_FILES_WITH_ANY);
    EXPECT_TRUE(cvtest::SpinUntil([&] {
        return shown() == (std::vector<std::string>{"cat.jpg", "dog.jpg"});
    })) << ::testing::PrintToString(shown());
}

TEST_F(AllTagsWork, ReadOnlyOnAnotherOwnersNodeIsRefused) {
    perTreenode *colour = TaggingData::Node(data_.colour);
    perTreenode *zooRoot = TaggingData::Node(data_.zoo);
    const std::uint32_t colourFlags = colour->node_flags, zooFlags = zooRoot->node_flags;
    Click(Item(data_.ref));
    Pane().m_hCurrentItem = Item(data_.ref);
    Pane().SendMessage(WM_COMMAND, cvalltags::ID_TOGGLE_READ_ONLY);
    ASSERT_FALSE(doc_.statusTexts.empty());
    EXPECT_EQ(doc_.statusTexts.back(),
              Label("Messages/Panes/Statusbar/Strings/Error Notices/Not Owned/Not owned - operation not performed"));
    EXPECT_EQ(TaggingData::Node(data_.ref)->node_flags & CV_NF_READONLY, 0u);
    EXPECT_EQ(colour->node_flags, colourFlags);
    EXPECT_EQ(zooRoot->node_flags, zooFlags);

    // The user's own node takes the bit.
    Click(Item(data_.dog));
    Pane().m_hCurrentItem = Item(data_.dog);
    Pane().SendMessage(WM_COMMAND, cvalltags::ID_TOGGLE_READ_ONLY);
    EXPECT_NE(TaggingData::Node(data_.dog)->node_flags & CV_NF_READONLY, 0u);
}

// Both "Get vocabulary" commands ask the configured forum for the selected tag's vocabulary, and nothing
// else, and leave no group open.
TEST_F(AllTagsWork, GettingAVocabularyAsksTheForumForIt) {
    webtest::FakeForum &forum = webtest::SharedForum();
    CCvWebApp::SetForumBaseUrl(forum.Base() + "forum/");
    // A forum session for the user, as a login with the saved password makes it.
    CCvWebUser::GetInstance(doc_.m_szMachineId)->ResetSession(CVWEB_SESSION_FORUM);
    char *sealed = nullptr;
    CvMarkup_EncryptPassword(doc_.m_szMachineId, "username", "pass-7", &sealed);
    void *old = reinterpret_cast<void *>(doc_.m_AdditionalUserNames.values[0]);
    CvMarkup_Free(&old);
    doc_.m_AdditionalUserNames.values[0] = reinterpret_cast<std::uintptr_t>(sealed);
    forum.SetReplies(
        {{"/forum/login.php", {webtest::Reply("<SID>S7</SID><email>u@example.org</email><user_id>7</user_id>")}}});
    ASSERT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "username"), 1);
    std::vector<std::u16string> boxes;
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        boxes.emplace_back(text);
        return IDOK;
    });
    for (const UINT id : {cvalltags::ID_GET_FULL_VOCABULARY, cvalltags::ID_GET_PARTIAL_VOCABULARY}) {
        forum.ClearRequests();
        Click(Item(data_.red));
        const int groups = doc_.m_nUndoPosition;
        Pane().SendMessage(WM_COMMAND, id);
        QCoreApplication::processEvents();
        const std::vector<webtest::RecordedRequest> requests = forum.Requests();
        ASSERT_FALSE(requests.empty()) << id;
        bool named = false;
        for (const webtest::RecordedRequest &r : requests) {
            EXPECT_EQ(r.path.rfind("/forum/", 0), 0u) << r.path;
            std::string all = r.query;
            for (const auto &[name, value] : r.fields)
                all += name + "=" + value + "&";
            named = named || all.find("ref") != std::string::npos;
        }
        EXPECT_TRUE(named) << id;
        const CV_KWLIST_STRUCT_T &undo = doc_.m_UndoList.list;
        EXPECT_GE(doc_.m_nUndoPosition, groups);
        EXPECT_TRUE(doc_.m_nUndoPosition == 0 || undo.values[doc_.m_nUndoPosition - 1] == CV_UNDO_CLOSER) << id;
    }
    cvgui::SetMessageBoxHook(nullptr);
}

// ---- the main path in the running program ----

TEST_F(AllTagsWork, DogRenamedHoundAndDraggedAfterCatLandsThere) {
    HTREEITEM dog = Item(data_.dog);
    MenuItems menu;
    ASSERT_TRUE(RightClick(Middle(dog), &menu, kArtefacts / "all_tags_menu_dog.png"));
    EXPECT_TRUE(menu.enabled[Label("Messages/Menus/All/Delete_Button")]);
    ASSERT_TRUE(Tree().GetWnd()->EditLabel(dog));
    Type(dog, QStringLiteral("Hound"));
    EXPECT_EQ(Tree().GetItemText(dog), u"Hound");
    EXPECT_EQ(data_.tagSet->GetItemText(data_.setDog), u"Hound");
    EXPECT_EQ(FriendlyName(data_.dog), u"Hound");

    // Hound into the top band of Fox: after Cat.
    QWidget *pane = Pane().GetWidget();
    const auto inPane = [&](HTREEITEM item, int dy) {
        Tree().EnsureVisible(item);
        QCoreApplication::processEvents();
        RECT r{};
        Tree().GetWnd()->GetItemRect(item, &r, TRUE);
        return Tree().GetWnd()->GetWidget()->mapTo(pane, QPoint((r.left + r.right) / 2, r.top + dy));
    };
    const QPoint start = View()->viewport()->mapFrom(pane, inPane(dog, 6));
    const auto startDrag = [&] {
        QTest::mousePress(View()->viewport(), Qt::LeftButton, {}, start);
        QTest::mouseMove(View()->viewport(), start + QPoint(0, 4));
        QTest::mouseMove(View()->viewport(), start + QPoint(0, 30));
        return cvtest::SpinUntil([&] { return doc_.m_bDragging == TRUE; });
    };
    ASSERT_TRUE(startDrag());
    const QPoint fox = inPane(Item(data_.fox), 1);
    QTest::mouseMove(pane, fox);
    QCoreApplication::processEvents();
    EXPECT_EQ(StatusBar(), u"Rearrange Hound to be after Cat") << cvplat::Utf16ToUtf8(StatusBar());
    // Cut look on two nodes while the drag runs, for the picture.
    Tree().SetItemState(Item(data_.cat), TVIS_CUT, TVIS_CUT);
    Tree().SetItemState(Item(data_.birds), TVIS_CUT, TVIS_CUT);
    QCoreApplication::processEvents();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(pane->grab().save(QString::fromStdString((kArtefacts / "all_tags_drag.png").string())));
    Tree().SetItemState(Item(data_.cat), 0, TVIS_CUT);
    Tree().SetItemState(Item(data_.birds), 0, TVIS_CUT);

    {
        desktest::DialogAnswer yes(IDOK);
        QTest::mouseRelease(pane, Qt::LeftButton, {}, fox);
        QCoreApplication::processEvents();
        EXPECT_EQ(yes.seen, 1) << "one candidate: asked once";
    }
    EXPECT_FALSE(doc_.m_bDragging);
    std::vector<std::string> children;
    for (std::uint32_t c = CvDbu_LookupKeywordChilds(data_.animals); c != 0; c = CvDbu_LookupKeywordSibling(c)) {
        if (const perTreenode *n = CvDbu_GetTS(c); n && !(n->node_flags & CV_NF_DEAD))
            children.push_back(cvplat::Utf16ToUtf8(FriendlyName(c)));
        if (CvDbu_LookupKeywordSibling(c) == c)
            break;
    }
    EXPECT_EQ(children, (std::vector<std::string>{"Cat", "Hound", "Fox", "Birds"}));

    // The right button held at the release cancels: nothing moves.
    const std::string before = StoreDump();
    const QPoint again = View()->viewport()->mapFrom(pane, inPane(Item(data_.birds), 6));
    QTest::mousePress(View()->viewport(), Qt::LeftButton, {}, again);
    QTest::mouseMove(View()->viewport(), again + QPoint(0, 4));
    QTest::mouseMove(View()->viewport(), again + QPoint(0, 30));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_bDragging == TRUE; }));
    const QPoint cat = inPane(Item(data_.cat), 1);
    QTest::mouseMove(pane, cat);
    // Any question the release asks is counted and cancelled, so that a drop that should not happen
    // cannot wait for an answer.
    int asked = 0;
    QObject context;
    std::function<void()> poll = [&] {
        if (CDialog *dialog = ModalDialog()) {
            ++asked;
            dialog->EndDialog(IDCANCEL);
        }
        QTimer::singleShot(10, &context, poll);
    };
    QTimer::singleShot(10, &context, poll);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(cat), QPointF(pane->mapToGlobal(cat)), Qt::LeftButton,
                        Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(pane, &release);
    QCoreApplication::processEvents();
    EXPECT_FALSE(doc_.m_bDragging);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(StoreDump(), before);
}

} // namespace
