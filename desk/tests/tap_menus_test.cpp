// The TAP pane's menus and their commands over the shared tagging fixture: what the tab, button and paste
// menus offer, the node clipboard, bypassing, pins, removal, and dragging buttons through the tracker's
// messages; then the menu and a drag in the running program.
#include "controls/btn_rect_tracker.h"
#include "controls/tag_button.h"
#include "cvmarkup/kwlist.h"
#include "cvplatformgui/clipboard.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/param_model.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/tree_presentation.h"
#include "cvtest/gui.h"
#include "dialog_answer.h"
#include "menu_pick.h"
#include "res/tag_tree_commands.h"
#include "sound_recorder.h"
#include "tagging/tabview.h"
#include "tagging_fixture.h"
#include "tagtrees/drop_choice_dlg.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tap_layout.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using desktest::TaggingData;

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// One item of a built menu: its command (0 for a separator or popup), label, state and popup items.
struct Item {
    UINT id = 0;
    std::u16string text;
    bool enabled = true;
    bool separator = false;
    bool checked = false;
    std::vector<Item> popup;
    bool isPopup = false;
};

std::vector<Item> ItemsOf(const QMenu *menu) {
    std::vector<Item> out;
    if (!menu)
        return out;
    for (const QAction *action : menu->actions()) {
        Item item;
        item.separator = action->isSeparator();
        item.text = action->text().toStdU16String();
        item.enabled = action->isEnabled();
        item.checked = action->isChecked();
        if (action->menu()) {
            item.isPopup = true;
            item.popup = ItemsOf(action->menu());
        } else if (!item.separator) {
            item.id = cvgui::CommandIdOf(action).value_or(0);
        }
        out.push_back(item);
    }
    return out;
}

// The commands of the items and of their popups.
std::set<UINT> IdsOf(const std::vector<Item> &items) {
    std::set<UINT> ids;
    for (const Item &item : items) {
        if (item.id)
            ids.insert(item.id);
        for (UINT inner : IdsOf(item.popup))
            ids.insert(inner);
    }
    return ids;
}

// The item points into the list, so the list must outlive it: a temporary one is refused.
const Item *Find(std::vector<Item> &&items, UINT id) = delete;
const Item *Find(const std::vector<Item> &items, UINT id) {
    for (const Item &item : items) {
        if (item.id == id)
            return &item;
        if (const Item *inner = Find(item.popup, id))
            return inner;
    }
    return nullptr;
}

bool HasPasteOption(const std::set<UINT> &ids) {
    return std::any_of(ids.begin(), ids.end(), [](UINT id) {
        return id >= cvalltags::ID_PASTE_INTO_TAB_FIRST && id <= cvalltags::ID_PASTE_INTO_TAB_LAST;
    });
}

CTagButton *ButtonOf(CTabView &tap, std::uint32_t keyword) {
    for (int i = 0; i < tap.m_nButtonCount; ++i)
        if (CTagButton *b = tap.GetButton(i); b && b->m_bInUse && b->m_nodeData == TaggingData::Data(keyword))
            return b;
    return nullptr;
}

// The friendly names of the keyword's children, in order.
std::vector<std::string> Children(std::uint32_t keyword) {
    std::vector<std::string> out;
    CV_KWLIST_STRUCT_T children{0, 0, 1, nullptr, nullptr};
    CvDbE_GetListOfChildKeywords(TaggingData::Node(keyword), &children);
    for (int i = 0; i < children.count; ++i) {
        const char *name = CvDbE_GetKeywordName(static_cast<std::uint32_t>(children.keys[i]));
        out.emplace_back(name ? name : "?");
    }
    CvMarkup_FreeKwList(&children);
    return out;
}

// The TagSet tree as indented item texts.
std::vector<std::string> TreeLines(CTreeCtrl &tree, HTREEITEM first, const std::string &indent = {}) {
    std::vector<std::string> out;
    for (HTREEITEM item = first; item; item = tree.GetNextSiblingItem(item)) {
        out.push_back(indent + cvplat::Utf16ToUtf8(tree.GetItemText(item)));
        for (std::string &line : TreeLines(tree, tree.GetChildItem(item), indent + "  "))
            out.push_back(std::move(line));
    }
    return out;
}

// The live keywords below the keyword with their names and kinds, in child order: a deleted keyword that an
// undo makes again has a new number, so the dump goes by names.
void DumpBelow(std::uint32_t keyword, const std::string &indent, std::vector<std::string> &out) {
    for (std::uint32_t c = CvDbu_LookupKeywordChilds(keyword); c != 0; c = CvDbu_LookupKeywordSibling(c)) {
        const perTreenode *n = CvDbu_GetTS(c);
        if (n && !(n->node_flags & CV_NF_DEAD)) {
            out.push_back(indent + CvDbE_GetKeywordName(c) + " " + std::to_string(n->node_type) + "/" +
                          std::to_string(n->initial_node_type));
            DumpBelow(c, indent + "  ", out);
        }
        if (CvDbu_LookupKeywordSibling(c) == c)
            break;
    }
}

// The fixture's two vocabularies.
std::vector<std::string> StoreDump(const TaggingData &data) {
    std::vector<std::string> out;
    DumpBelow(data.zoo, "", out);
    DumpBelow(data.ref, "", out);
    return out;
}

class TapMenus : public desktest::TapViewFixture {
protected:
    void SetUp() override {
        TapViewFixture::SetUp();
        if (HasFatalFailure())
            return;
        doc_.m_nAutoNavigationButtons = 0;
        doc_.m_bAutoFinish = 0;
        DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
        ASSERT_EQ(tap_.m_tabs.GetItemText(0), u"Animals");
        tap_.GetWidget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(tap_.GetWidget()));
    }
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        doc_.m_ClipboardNodes.list.count = 0;
        doc_.m_DraggedItems.Clear();
        TapViewFixture::TearDown();
    }

    int TabOf(const char16_t *text) {
        for (int i = 0; i < tap_.m_tabs.GetItemCount(); ++i)
            if (tap_.m_tabs.GetItemText(i) == text)
                return i;
        return -1;
    }
    void ShowTab(int tab) {
        tap_.m_tabs.SetCurSel(tab);
        tap_.m_nCurrentTab = tab;
        doc_.CollectTabButtons(tab, 1, 1, 0);
    }
    CTagButton *ButtonOf(std::uint32_t keyword) { return ::ButtonOf(tap_, keyword); }
    // Birds' own tab, which a tap on Birds would open.
    int BirdsTab() {
        BOOL created = FALSE;
        tap_.GoToTabOfNode(TaggingData::Node(data_.birds), FALSE, nullptr, TRUE, &created);
        return TabOf(u"Birds");
    }
    QWidget *Row() { return tap_.m_tabs.GetWidget(); }
    QPoint TabCentre(int tab) {
        RECT r{};
        tap_.m_tabs.GetItemRect(tab, &r);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // A right click as the user gives it; the menu it opens is closed again and what the pane built is read.
    std::vector<Item> RightClick(QWidget *w, QPoint at) {
        desktest::MenuPick close(0);
        close.trigger = false;
        desktest::Hover(w, at);
        QTest::mouseClick(w, Qt::RightButton, {}, at);
        EXPECT_TRUE(cvtest::SpinUntil([&] { return close.shown; })) << "no menu opened";
        return LastMenu();
    }
    std::vector<Item> LastMenu() {
        // The pane keeps the menu it built last; the right click tracked it.
        CMenu *menu = tap_.m_nMenuButton >= 0 ? tap_.BuildButtonMenu() : tap_.BuildTabMenu();
        return ItemsOf(menu ? menu->GetQMenu() : nullptr);
    }
    std::vector<Item> RightClickButton(std::uint32_t keyword) {
        CTagButton *button = ButtonOf(keyword);
        EXPECT_NE(button, nullptr) << "keyword " << keyword;
        if (!button)
            return {};
        std::vector<Item> items = RightClick(button->GetWidget(), button->GetWidget()->rect().center());
        EXPECT_EQ(tap_.m_nMenuButton, button->m_nIndex);
        return items;
    }
    std::vector<Item> RightClickTab(int tab) {
        std::vector<Item> items = RightClick(Row(), TabCentre(tab));
        EXPECT_EQ(tap_.m_nMenuTab, tab);
        return items;
    }
    void Command(UINT id) { tap_.SendMessage(WM_COMMAND, id, 0); }
    // An item of the TagSet tree shows the text.
    bool Listed(const std::string &text) {
        for (const std::string &line : TreeLines(*data_.tagSet, data_.tagSet->GetRootItem()))
            if (line.substr(line.find_first_not_of(' ')) == text)
                return true;
        return false;
    }
    // The button's node's paste option with the code, by the document's candidates; -1 none.
    int OptionWithCode(int code) const {
        const CV_KWLIST_STRUCT_T &options = doc_.m_DropCandidates;
        for (int i = 0; i < options.count; ++i)
            if (static_cast<int>(options.values[i]) == code)
                return i;
        return -1;
    }
};

// --- The menus -------------------------------------------------------------------------------------------

TEST_F(TapMenus, TheTabMenuFollowsTheSelectionReadOnlinessAndKind) {
    const int birds = BirdsTab();
    const int animals = 0, places = TabOf(u"Places"), colour = TabOf(u"Colour");
    ASSERT_GE(places, 0);
    ASSERT_GE(colour, 0);
    ASSERT_GE(birds, 0);

    // The read-only Colour, selected with dog.jpg shown: the tap item and the three add items, grayed.
    ShowTab(colour);
    std::vector<Item> items = RightClickTab(colour);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].id, CTabView::ID_TAP_TAB) << "Colour is not in dog.jpg";
    EXPECT_TRUE(items[1].separator);
    const UINT grayed[] = {CTabView::ID_ADD_NEW_BUTTON, CTabView::ID_NEW_TAB_AFTER, CTabView::ID_ADD_NEW_BUTTONTAB};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[static_cast<std::size_t>(i + 2)].id, grayed[i]);
        EXPECT_FALSE(items[static_cast<std::size_t>(i + 2)].enabled) << grayed[i];
    }

    // Animals, in dog.jpg through Dog: its untap item; a tab offers "Change to Button Tab" alone.
    ShowTab(animals);
    std::set<UINT> ids = IdsOf(RightClickTab(animals));
    EXPECT_TRUE(ids.count(CTabView::ID_UNTAP_TAB));
    EXPECT_TRUE(ids.count(CTabView::ID_TAB_CHANGE_TO_BUTTONTAB));
    EXPECT_FALSE(ids.count(CTabView::ID_TAB_CHANGE_TO_TAB));
    EXPECT_FALSE(ids.count(CTabView::ID_TAB_CHANGE_TO_BUTTON));

    // A tab not selected: only showing, removing, bypassing and properties.
    ids = IdsOf(RightClickTab(places));
    for (UINT absent :
         {CTabView::ID_TAP_TAB, CTabView::ID_UNTAP_TAB, CTabView::ID_ADD_NEW_BUTTON, CTabView::ID_NEW_TAB_INSIDE,
          CTabView::ID_NEW_TAB_AFTER, CTabView::ID_ADD_NEW_BUTTONTAB, CTabView::ID_TAB_CHANGE_TO_BUTTONTAB,
          CTabView::ID_TAB_CHANGE_TO_TAB, CTabView::ID_CUT_TAB, CTabView::ID_COPY_TAB,
          CTabView::ID_ASSIGN_TAB_QUALIFIER, CTabView::ID_GATHER_TAB, CTabView::ID_DISPERSE_TAB})
        EXPECT_FALSE(ids.count(absent)) << absent;
    EXPECT_FALSE(HasPasteOption(ids));
    for (UINT present : {CTabView::ID_SHOW_TAB_IN_TREES, CTabView::ID_REMOVE_TAB_FROM_TAGSET,
                         CTabView::ID_REMOVE_TAB_TAG_FROM_FILE, CTabView::ID_BYPASS_TAB, CTabView::ID_UNBYPASS_TAB,
                         CTabView::ID_UNBYPASS_TAB_PARENT, CTabView::ID_TAB_PROPERTIES})
        EXPECT_TRUE(ids.count(present)) << present;

    // The buttontab Birds, selected: "Change to Tab" and "Change to Button".
    ShowTab(birds);
    ids = IdsOf(RightClickTab(birds));
    EXPECT_TRUE(ids.count(CTabView::ID_TAB_CHANGE_TO_TAB));
    EXPECT_TRUE(ids.count(CTabView::ID_TAB_CHANGE_TO_BUTTON));
    EXPECT_FALSE(ids.count(CTabView::ID_TAB_CHANGE_TO_BUTTONTAB));

    // A click beside every tab shows nothing: the tab menu of the last click stays as it was built.
    EXPECT_EQ(tap_.m_nMenuTab, birds);
}

TEST_F(TapMenus, AButtonUnderAParameterOrWithAValueOffersLittle) {
    // Owl, below Birds made a text parameter: no kind changes or qualifier, an empty Advanced popup, grayed Cut
    // and Copy and no paste options even with a node on the clipboard.
    perTreenode *birdsNode = TaggingData::Node(data_.birds);
    birdsNode->param_type = 4;
    ASSERT_EQ(CvDbE_GetGoverningParamTaker(TaggingData::Node(data_.owl)), birdsNode);
    const int birds = BirdsTab();
    ASSERT_GE(birds, 0);
    ShowTab(birds);
    CvMarkup_ModifyKwList(&doc_.m_ClipboardNodes.list, reinterpret_cast<uintptr_t>(TaggingData::Node(data_.cat)), 0,
                          CV_KW_APPEND, "tstc");
    doc_.m_nClipboardMode = 1;
    const std::vector<Item> items = RightClickButton(data_.owl);
    const std::set<UINT> ids = IdsOf(items);
    for (UINT absent :
         {CTabView::ID_BUTTON_CHANGE_TO_BUTTON, CTabView::ID_BUTTON_CHANGE_TO_TAB, CTabView::ID_CHANGE_TO_BUTTONTAB,
          CTabView::ID_ASSIGN_TAG_QUALIFIER, CTabView::ID_PASTE_BUTTON, CTabView::ID_CONVERT_TO_PARAMETER_TAG})
        EXPECT_FALSE(ids.count(absent)) << absent;
    ASSERT_FALSE(items.empty());
    EXPECT_TRUE(items.back().isPopup) << "the Advanced popup comes last";
    EXPECT_TRUE(items.back().popup.empty());
    for (UINT id : {CTabView::ID_CUT_BUTTON, CTabView::ID_COPY_BUTTON}) {
        const Item *item = Find(items, id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_FALSE(item->enabled) << id;
    }
    EXPECT_FALSE(HasPasteOption(ids));

    // A value button: pin, make persistent, its tab, and the empty Advanced popup.
    CTagButton *owl = ButtonOf(data_.owl);
    ASSERT_NE(owl, nullptr);
    static const char16_t value[] = u"blue";
    owl->m_nodeData = reinterpret_cast<LPARAM>(value) | 1;
    const std::vector<Item> valueItems = RightClick(owl->GetWidget(), owl->GetWidget()->rect().center());
    owl->m_nodeData = TaggingData::Data(data_.owl);
    ASSERT_EQ(valueItems.size(), 4u);
    EXPECT_EQ(valueItems[0].id, CTabView::ID_PIN_VALUE);
    EXPECT_EQ(valueItems[1].id, CTabView::ID_MAKE_PERMANENT_CHOICE);
    EXPECT_EQ(valueItems[2].id, CTabView::ID_GO_TO_TAB_OF_NODE);
    EXPECT_TRUE(valueItems[3].isPopup && valueItems[3].popup.empty());
    birdsNode->param_type = 0;
}

TEST_F(TapMenus, TheMenusOfferPastingKeepingSelectedAndConvertingUnderTheCommandsOwnTexts) {
    // Dog's menu: keep-selected after the pin, checked while the mode is on; Paste after Copy; the
    // conversion into a parameter last in the Advanced popup.
    for (const bool keep : {false, true}) {
        doc_.m_nHoverState = keep ? cvhover::kKeepSelected : 0;
        const std::vector<Item> items = RightClickButton(data_.dog);
        const auto at = [&](UINT id) {
            return std::find_if(items.begin(), items.end(), [id](const Item &item) { return item.id == id; });
        };
        ASSERT_NE(at(CTabView::ID_KEEP_SELECTED), items.end());
        EXPECT_EQ(std::prev(at(CTabView::ID_KEEP_SELECTED))->id, CTabView::ID_PIN_BUTTON);
        EXPECT_EQ(at(CTabView::ID_KEEP_SELECTED)->text, u"Keep this button selected");
        EXPECT_EQ(at(CTabView::ID_KEEP_SELECTED)->checked, keep);
        ASSERT_NE(at(CTabView::ID_COPY_BUTTON), items.end());
        const Item &paste = *std::next(at(CTabView::ID_COPY_BUTTON));
        EXPECT_EQ(paste.id, CTabView::ID_PASTE_BUTTON);
        EXPECT_EQ(paste.text, u"Paste the button");
        EXPECT_TRUE(paste.enabled);
        ASSERT_TRUE(items.back().isPopup);
        ASSERT_FALSE(items.back().popup.empty());
        EXPECT_EQ(items.back().popup.back().id, CTabView::ID_CONVERT_TO_PARAMETER_TAG);
        EXPECT_EQ(items.back().popup.back().text, u"Convert the tag to a parameter tag");
    }
    doc_.m_nHoverState = 0;

    // The selected tab's menu: Paste after Copy.
    const std::vector<Item> tab = RightClickTab(0);
    const auto copy =
        std::find_if(tab.begin(), tab.end(), [](const Item &item) { return item.id == CTabView::ID_COPY_TAB; });
    ASSERT_NE(copy, tab.end());
    ASSERT_NE(std::next(copy), tab.end());
    EXPECT_EQ(std::next(copy)->id, CTabView::ID_PASTE_TAB);
    EXPECT_EQ(std::next(copy)->text, u"Paste tab");
}

TEST_F(TapMenus, ThePastePopupOffersWhatTheClipboardTextMakes) {
    QWidget *area = tap_.m_tabs.m_pButtonArea->GetWidget();
    const QPoint empty(area->width() - 5, area->height() - 5);
    struct Case {
        const char16_t *text;
        UINT second;
    };
    const Case cases[] = {
        {u"<cv:element/>\n<cv:element/>", CTabView::ID_PASTE_BUTTON_TREE},
        {u"Lion\n\tCub\nTiger\n", CTabView::ID_PASTE_BUTTON_TREE},
        {u"Lion\nTiger\nBear\n", CTabView::ID_PASTE_BUTTON_BUNCH},
        {u"Lion", 0},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(cvgui::ClipboardPort::SetText(c.text));
        desktest::MenuPick close(0);
        close.trigger = false;
        QTest::mouseClick(area, Qt::RightButton, {}, empty);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return close.shown; }));
        const std::vector<Item> items = ItemsOf(tap_.BuildPasteMenu()->GetQMenu());
        ASSERT_EQ(items.size(), c.second ? 2u : 1u) << cvplat::Utf16ToUtf8(c.text);
        EXPECT_EQ(items[0].id, CTabView::ID_PASTE_INTO_BUTTON);
        EXPECT_TRUE(items[0].enabled);
        if (c.second) {
            EXPECT_EQ(items[1].id, c.second) << cvplat::Utf16ToUtf8(c.text);
        }
    }
}

// --- The node clipboard, kinds, pins ---------------------------------------------------------------------

TEST_F(TapMenus, ACutButtonMovesOnceAndLaterPastesCopy) {
    CTagButton *dog = ButtonOf(data_.dog);
    ASSERT_NE(dog, nullptr);
    tap_.m_nFocusButton = dog->m_nIndex;
    Command(CTabView::ID_CUT_BUTTON);
    ASSERT_EQ(doc_.m_ClipboardNodes.list.count, 1);
    EXPECT_EQ(doc_.m_nClipboardMode, 2);

    // Birds' menu lists the options of a drop of Dog into Birds, moves among them; the migration is chosen.
    const auto codes = [&] {
        std::set<int> out;
        for (int i = 0; i < doc_.m_DropCandidates.count; ++i)
            out.insert(static_cast<int>(doc_.m_DropCandidates.values[i]));
        return out;
    };
    ASSERT_TRUE(HasPasteOption(IdsOf(RightClickButton(data_.birds))));
    EXPECT_TRUE(codes().count(20)) << "a cut offers to move";
    const int move = OptionWithCode(20);
    ASSERT_GE(move, 0);
    Command(cvalltags::ID_PASTE_INTO_TAB_FIRST + static_cast<UINT>(move));
    EXPECT_EQ(doc_.m_nClipboardMode, 0) << "a cut is pasted once";
    ASSERT_EQ(doc_.m_ClipboardNodes.list.count, 1) << "and stays for more pastes";
    const std::vector<std::string> afterMove = TreeLines(*data_.tagSet, data_.tagSet->GetRootItem());
    const std::vector<std::string> expected = {"Tag Set",       "  Discovered Vocabularies",
                                               "    zoo",       "      Animals",
                                               "        Cat",   "        Birds",
                                               "          Owl", "          Dog",
                                               "      Places",  "        Paris",
                                               "    ref",       "      Colour",
                                               "        Red",   "        Blue"};
    EXPECT_EQ(afterMove, expected) << "Dog moved below Birds";

    // The second paste copies: only the copy is offered, and it is carried out as an undo group of its own.
    ASSERT_TRUE(HasPasteOption(IdsOf(RightClickButton(data_.birds))));
    EXPECT_EQ(codes(), std::set<int>{2}) << "nothing but a copy";
    const int position = doc_.m_nUndoPosition;
    Command(cvalltags::ID_PASTE_INTO_TAB_FIRST + static_cast<UINT>(OptionWithCode(2)));
    EXPECT_GT(doc_.m_nUndoPosition, position);
    EXPECT_EQ(doc_.m_ClipboardNodes.list.count, 1) << "a copy stays on the clipboard";
    // The copy meets Dog's namesake below Birds, which it becomes one with.
    EXPECT_EQ(TreeLines(*data_.tagSet, data_.tagSet->GetRootItem()), expected);
}

TEST_F(TapMenus, BypassingTabsAndButtonsAndPinningComeAndGo) {
    perTreenode *animals = TaggingData::Node(data_.animals);
    // From the tab menu: written directly, and the tabs are drawn again with the first tab selected.
    tap_.m_nMenuTab = 0;
    Command(CTabView::ID_BYPASS_TAB);
    EXPECT_EQ(animals->initial_node_type, CV_NT_BYPASSED_TAB);
    EXPECT_EQ(animals->node_type, CV_NT_BYPASSED_TAB);
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 0);
    EXPECT_LT(TabOf(u"Animals"), 0) << "a bypassed tab heads no tab";
    // Birds' tab, now the first, un-bypasses its parent: a tab again, as it is under no tab.
    const int position = doc_.m_nUndoPosition;
    tap_.m_nMenuTab = TabOf(u"Birds");
    ASSERT_EQ(tap_.m_nMenuTab, 0);
    const std::vector<Item> birdsMenu = RightClickTab(0);
    const Item *parentItem = Find(birdsMenu, CTabView::ID_UNBYPASS_TAB_PARENT);
    ASSERT_NE(parentItem, nullptr);
    EXPECT_TRUE(parentItem->enabled);
    Command(CTabView::ID_UNBYPASS_TAB_PARENT);
    EXPECT_EQ(animals->initial_node_type, CV_NT_TAB);
    EXPECT_EQ(animals->node_type, CV_NT_TAB);
    EXPECT_GT(doc_.m_nUndoPosition, position) << "un-bypassing is undoable";

    // From the button menu, a tab node becomes a bypassed buttontab.
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    CTagButton *cat = ButtonOf(data_.cat);
    ASSERT_NE(cat, nullptr);
    perTreenode *catNode = TaggingData::Node(data_.cat);
    catNode->node_type = catNode->initial_node_type = CV_NT_TAB;
    tap_.m_nFocusButton = cat->m_nIndex;
    Command(CTabView::ID_BYPASS_BUTTON);
    EXPECT_EQ(catNode->initial_node_type, CV_NT_BYPASSED_BUTTONTAB);

    // Pin, then unpin: the pinned paths are as they were.
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    CTagButton *dog = ButtonOf(data_.dog);
    ASSERT_NE(dog, nullptr);
    tap_.m_nFocusButton = dog->m_nIndex;
    const int pinned = doc_.m_pinnedPaths.count;
    Command(CTabView::ID_PIN_BUTTON);
    EXPECT_EQ(doc_.m_pinnedPaths.count, pinned + 1);
    dog = ButtonOf(data_.dog);
    ASSERT_NE(dog, nullptr);
    tap_.m_nFocusButton = dog->m_nIndex;
    EXPECT_TRUE(IdsOf(RightClickButton(data_.dog)).count(CTabView::ID_UNPIN_BUTTON)) << "Dog shows as pinned";
    Command(CTabView::ID_UNPIN_BUTTON);
    EXPECT_EQ(doc_.m_pinnedPaths.count, pinned);

    // Keep-selected toggles the hover bit, which checks its item.
    Command(CTabView::ID_KEEP_SELECTED);
    EXPECT_TRUE(doc_.m_nHoverState & cvhover::kKeepSelected);
    Command(CTabView::ID_KEEP_SELECTED);
    EXPECT_FALSE(doc_.m_nHoverState & cvhover::kKeepSelected);
}

// --- Dragging buttons ---------------------------------------------------------------------------------------

class TapDrag : public TapMenus {
protected:
    // The tracker's report of the pointer at a point of the widget.
    void DragOver(QWidget *w, QPoint at) {
        const QPoint screen = w->mapToGlobal(at);
        tap_.SendMessage(WM_BUTTON_TRACKING, static_cast<WPARAM>(screen.x()), screen.y());
    }
    // The drag of the button as its base starts it: its node alone in the move list.
    void StartDrag(CTagButton &button) {
        doc_.m_DraggedItems.Clear();
        CvMarkup_ModifyKwList(&doc_.m_DraggedItems.items, static_cast<uintptr_t>(button.m_nodeData), 1, CV_KW_APPEND,
                              "tstd");
    }
    LRESULT Drop(CTagButton &button, QWidget *w, QPoint at) {
        const QPoint screen = w->mapToGlobal(at);
        return tap_.SendMessage(WM_BUTTON_DROPPED, static_cast<WPARAM>(button.m_nIndex),
                                CXButtonXP::PointParam(POINT{screen.x(), screen.y()}));
    }
    std::vector<int> Marks() {
        std::vector<int> out;
        for (int i = 0; i < tap_.m_nButtonCount; ++i)
            if (CTagButton *b = tap_.GetButton(i); b && b->m_bInUse)
                out.push_back(b->GetDropMark());
        return out;
    }
};

TEST_F(TapDrag, MarksShowBeforeAfterAndIntoTheButtonUnderThePointer) {
    ASSERT_GE(tap_.m_nButtonCount, 3);
    CTagButton &dragged = *tap_.GetButton(0);
    StartDrag(dragged);
    CTagButton &third = *tap_.GetButton(2);
    QWidget *w = third.GetWidget();
    DragOver(w, QPoint(2, w->height() / 2));
    std::vector<int> marks = Marks();
    EXPECT_EQ(marks[2], 2) << "before the third button";
    EXPECT_EQ(marks[1], 3) << "after the second";
    EXPECT_EQ(doc_.m_nHoverState & cvhover::kTabDrag, cvhover::kTabDrag);

    DragOver(w, QPoint(w->width() / 2, w->height() / 2));
    marks = Marks();
    EXPECT_EQ(marks[2], 1) << "into the third button";
    EXPECT_EQ(marks[1], 0) << "the old mark went";

    // Right of the last button of its row.
    const int last = static_cast<int>(Marks().size()) - 1;
    QWidget *lastWidget = tap_.GetButton(last)->GetWidget();
    DragOver(lastWidget, QPoint(lastWidget->width() + 4, lastWidget->height() / 2));
    marks = Marks();
    EXPECT_EQ(marks[static_cast<std::size_t>(last)], 3);
    EXPECT_EQ(std::count(marks.begin(), marks.end(), 0), static_cast<long>(marks.size()) - 1) << "one mark";
    EXPECT_FALSE(doc_.m_DropCandidates.count == 0 && doc_.m_Drop.pTargetNode == nullptr)
        << "the document evaluated the drop";
}

TEST_F(TapDrag, DropsGoIntoATabBetweenButtonsOrBackToTheirPlace) {
    // Dog dropped on the label of Birds' tab: the options of a drop into Birds; the chosen one puts Dog's button
    // on the Birds tab.
    const int birds = BirdsTab();
    ASSERT_GE(birds, 0);
    CTagButton *dog = ButtonOf(data_.dog);
    ASSERT_NE(dog, nullptr);
    StartDrag(*dog);
    int offered = 0;
    desktest::ModalAct<CDropChoiceDlg> choose([&](CDropChoiceDlg &dlg) {
        offered = doc_.m_DropCandidates.count;
        doc_.m_Drop.nChosenOption = OptionWithCode(20);
        dlg.EndDialog(IDOK);
    });
    desktest::DialogAnswer confirm(IDOK);
    EXPECT_EQ(Drop(*dog, Row(), TabCentre(birds)), 0);
    EXPECT_EQ(doc_.m_Drop.nTargetKeyword, data_.birds);
    EXPECT_GT(offered + confirm.seen, 0) << "the drop into Birds was offered";
    EXPECT_EQ(Children(data_.birds), (std::vector<std::string>{"Owl", "Dog"}));
    EXPECT_EQ(TreeLines(*data_.tagSet, data_.tagSet->GetRootItem())[7], "          Dog") << "Dog is below Birds";
    // Birds' tab, opened again, shows a Dog button.
    const int birdsNow = tap_.InsertTab(-1, 0, 0, TaggingData::Data(data_.birds), FALSE, nullptr, FALSE);
    ASSERT_GE(birdsNow, 0);
    ShowTab(birdsNow);
    bool shown = false;
    for (int i = 0; i < tap_.m_nButtonCount; ++i)
        if (CTagButton *b = tap_.GetButton(i); b && b->m_bInUse && b->GetWindowText() == u"Dog")
            shown = true;
    EXPECT_TRUE(shown) << "Dog's button is on the Birds tab";
}

TEST_F(TapDrag, ABirdDroppedBeforeCatLandsAfterDog) {
    CTagButton *birds = ButtonOf(data_.birds);
    CTagButton *cat = ButtonOf(data_.cat);
    ASSERT_NE(birds, nullptr);
    ASSERT_NE(cat, nullptr);
    StartDrag(*birds);
    QWidget *w = cat->GetWidget();
    DragOver(w, QPoint(2, w->height() / 2));
    // Asked whether to stop sorting, then to confirm the drop: yes to both.
    desktest::DialogAnswer sorting(IDOK);
    // A drop that offered a choice would have missed its place: the choice is declined.
    desktest::ModalAct<CDropChoiceDlg> decline([](CDropChoiceDlg &dlg) { dlg.EndDialog(IDCANCEL); });
    EXPECT_EQ(Drop(*birds, w, QPoint(2, w->height() / 2)), 0);
    EXPECT_EQ(doc_.m_bSortButtons, 0) << "the sorting question was answered OK";
    EXPECT_EQ(Children(data_.animals), (std::vector<std::string>{"Dog", "Birds", "Cat", "Fox"}));
}

TEST_F(TapDrag, ADropOutsideThePaneMovesNothing) {
    CTagButton *dog = ButtonOf(data_.dog);
    ASSERT_NE(dog, nullptr);
    const std::vector<std::string> before = StoreDump(data_);
    StartDrag(*dog);
    // A drop that went on would ask; the questions are declined.
    desktest::DialogAnswer no(IDCANCEL);
    desktest::ModalAct<CDropChoiceDlg> decline([](CDropChoiceDlg &dlg) { dlg.EndDialog(IDCANCEL); });
    dog->MoveWindow(5000, 5000, 40, 20, FALSE);
    EXPECT_EQ(Drop(*dog, tap_.GetWidget(), QPoint(5020, 5010)), -1);
    EXPECT_EQ(no.seen + decline.seen, 0) << "nothing was asked";
    EXPECT_EQ(StoreDump(data_), before);
    dog = ButtonOf(data_.dog);
    ASSERT_NE(dog, nullptr) << "Dog's button is back";
    RECT r{}, tabs{};
    dog->GetWindowRect(&r);
    tap_.m_tabs.GetWindowRect(&tabs);
    EXPECT_TRUE(r.left < tabs.right && r.top < tabs.bottom && r.right > tabs.left && r.bottom > tabs.top)
        << "in the pane again";
}

// --- Removal -------------------------------------------------------------------------------------------------

// The removals change the TagSet tree through the All Tags pane: both panes are shown in the running program.
class TapRemoval : public desktest::TapRunningFrame {
protected:
    void SetUp() override {
        TapRunningFrame::SetUp();
        for (UINT id : {kPanePreview, kPaneEmbeddedTagsTree, kPaneAllTagsTree, kPaneTagSetTree})
            frame_.OnShowPane(id);
        ASSERT_TRUE(cvtest::SpinUntil([&] {
            return doc_.m_pTagTreeView && doc_.m_pActiveTreeView && doc_.m_pMetadataTreeView && doc_.m_pPictureView;
        }));
        ASSERT_TRUE(dir_.ok());
        tap_ = &ShowTapPane(data_, dir_.path());
        ASSERT_FALSE(HasFatalFailure());
        DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    }
    int TabOf(const char16_t *text) {
        for (int i = 0; i < tap_->m_tabs.GetItemCount(); ++i)
            if (tap_->m_tabs.GetItemText(i) == text)
                return i;
        return -1;
    }
    bool Listed(const std::string &text) {
        for (const std::string &line : TreeLines(*data_.tagSet, data_.tagSet->GetRootItem()))
            if (line.substr(line.find_first_not_of(' ')) == text)
                return true;
        return false;
    }

    cvtest::TempDir dir_{"tap_removal"};
    TaggingData data_;
    CTabView *tap_ = nullptr;
};

TEST_F(TapRemoval, TappedAndOthersNodesLeaveTheTagSetOwnUntappedOnesTheVocabularyAndOneUndoBringsThemBack) {
    struct Case {
        const char *what;
        std::uint32_t TaggingData::*keyword;
        const char16_t *tab;
        bool tapped;
        bool keywordStays;
        // The tab menu's "Remove from Tag Set" on the tab itself, else the button menu's delete.
        bool onTab;
    };
    const Case cases[] = {
        {"tapped Dog", &TaggingData::dog, u"Animals", true, true, false},
        {"own untapped Cat", &TaggingData::cat, u"Animals", false, false, false},
        {"ref's untapped Red", &TaggingData::red, u"Colour", false, true, false},
        {"own untapped Places' tab", &TaggingData::places, u"Places", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t keyword = data_.*c.keyword;
        perTreenode *node = TaggingData::Node(keyword);
        ASSERT_NE(node, nullptr);
        node->display_flags = c.tapped ? (node->display_flags | 0x20) : (node->display_flags & ~0x20u);
        const int tab = TabOf(c.tab);
        ASSERT_GE(tab, 0);
        tap_->m_tabs.SetCurSel(tab);
        tap_->m_nCurrentTab = tab;
        doc_.CollectTabButtons(tab, 1, 1, 0);
        CTagButton *button = c.onTab ? nullptr : ButtonOf(*tap_, keyword);
        ASSERT_TRUE(c.onTab || button != nullptr);
        const std::string name = CvDbE_GetKeywordName(keyword);
        ASSERT_TRUE(Listed(name));
        const std::vector<std::string> dumpBefore = StoreDump(data_);
        const std::vector<std::string> treeBefore = TreeLines(*data_.tagSet, data_.tagSet->GetRootItem());
        const int position = doc_.m_nUndoPosition;
        if (c.onTab) {
            tap_->m_nMenuTab = tab;
            tap_->SendMessage(WM_COMMAND, CTabView::ID_REMOVE_TAB_FROM_TAGSET, 0);
        } else {
            tap_->m_nFocusButton = button->m_nIndex;
            tap_->SendMessage(WM_COMMAND, CTabView::ID_DELETE_BUTTON, 0);
        }
        EXPECT_EQ(TaggingData::Node(keyword) != nullptr, c.keywordStays);
        EXPECT_FALSE(Listed(name)) << "out of the tag set";
        EXPECT_GT(doc_.m_nUndoPosition, position);
        doc_.Undo();
        EXPECT_EQ(doc_.m_nUndoPosition, position) << "one undo group";
        EXPECT_EQ(StoreDump(data_), dumpBefore);
        EXPECT_TRUE(Listed(name)) << "back in the tag set";
        EXPECT_EQ(TreeLines(*data_.tagSet, data_.tagSet->GetRootItem()), treeBefore);
        DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    }
}

// --- In the running program ----------------------------------------------------------------------------------

class TapMenusInTheRunningFrame : public desktest::TapRunningFrame {
protected:
    void SetUp() override {
        TapRunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        tap_ = &ShowTapPane(data_, dir_.path());
        doc_.m_nAutoNavigationButtons = 0;
        doc_.m_bAutoFinish = 0;
        DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
        ASSERT_EQ(tap_->m_tabs.GetItemText(0), u"Animals");
        fs::create_directories(kArtefacts);
    }
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        doc_.m_DraggedItems.Clear();
        TapRunningFrame::TearDown();
    }
    bool Grab(QWidget *w, const char *name) {
        QCoreApplication::processEvents();
        return w->grab().save(QString::fromStdString((kArtefacts / name).string()));
    }

    cvtest::TempDir dir_{"tap_menus"};
    TaggingData data_;
    CTabView *tap_ = nullptr;
};

TEST_F(TapMenusInTheRunningFrame, TheButtonMenuAndADragBetweenButtonsAsTheUserSeesThem) {
    // The button menu of Dog, grabbed while it is up.
    CTagButton *dog = ButtonOf(*tap_, data_.dog);
    ASSERT_NE(dog, nullptr);
    bool grabbed = false;
    QObject context;
    std::function<void(int)> poll = [&](int tries) {
        QTimer::singleShot(10, &context, [&, tries] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                grabbed = Grab(menu, "tap_button_menu.png");
                menu->close();
            } else if (tries > 0) {
                poll(tries - 1);
            }
        });
    };
    poll(300);
    QWidget *w = dog->GetWidget();
    desktest::Hover(w, w->rect().center());
    QTest::mouseClick(w, Qt::RightButton, {}, w->rect().center());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return grabbed; }));

    // Birds dragged over the left quarter of Cat: Cat shows the before-mark, the button before it the
    // after-mark, and the status bar what the drop would do.
    CTagButton *birds = ButtonOf(*tap_, data_.birds);
    CTagButton *cat = ButtonOf(*tap_, data_.cat);
    ASSERT_NE(birds, nullptr);
    ASSERT_NE(cat, nullptr);
    doc_.m_DraggedItems.Clear();
    CvMarkup_ModifyKwList(&doc_.m_DraggedItems.items, static_cast<uintptr_t>(birds->m_nodeData), 1, CV_KW_APPEND,
                          "tstd");
    QWidget *catWidget = cat->GetWidget();
    const QPoint before = catWidget->mapToGlobal(QPoint(2, catWidget->height() / 2));
    const std::size_t statuses = doc_.statusTexts.size();
    tap_->SendMessage(WM_BUTTON_TRACKING, static_cast<WPARAM>(before.x()), before.y());
    EXPECT_EQ(cat->GetDropMark(), 2);
    ASSERT_GT(cat->m_nIndex, 0);
    EXPECT_EQ(tap_->GetButton(cat->m_nIndex - 1)->GetDropMark(), 3);
    ASSERT_GT(doc_.statusTexts.size(), statuses);
    const std::string verdict = cvplat::Utf16ToUtf8(doc_.statusTexts.back());
    EXPECT_NE(verdict.find("Birds"), std::string::npos) << verdict;
    EXPECT_TRUE(Grab(tap_->GetWidget(), "tap_button_drag.png"));
    EXPECT_TRUE(Grab(Window(), "tap_button_drag_status.png")) << "the frame with its status bar";

    // The drop there by the mouse: Birds pressed, carried out of itself onto the left quarter of Cat and let
    // go (the moves and the release come while the button's tracker holds the mouse). Asked to stop sorting
    // and to confirm, the user agrees; Birds follows Dog.
    doc_.m_DraggedItems.Clear();
    desktest::DialogAnswer yes(IDOK);
    desktest::ModalAct<CDropChoiceDlg> decline([](CDropChoiceDlg &dlg) { dlg.EndDialog(IDCANCEL); });
    QWidget *birdsWidget = birds->GetWidget();
    const QPoint onCat(2, catWidget->height() / 2);
    QObject gesture;
    QTimer::singleShot(50, &gesture, [&] { QTest::mouseMove(catWidget, onCat); });
    QTimer::singleShot(150, &gesture, [&] { QTest::mouseRelease(catWidget, Qt::LeftButton, {}, onCat); });
    const QPoint held = birdsWidget->rect().center();
    desktest::Hover(birdsWidget, held);
    QTest::mousePress(birdsWidget, Qt::LeftButton, {}, held);
    QTest::mouseMove(birdsWidget, QPoint(birdsWidget->width() + 6, held.y()));
    const auto birdsAfterDog = [&] {
        const std::vector<std::string> children = Children(data_.animals);
        const auto at = std::find(children.begin(), children.end(), "Dog");
        return at != children.end() && at + 1 != children.end() && at[1] == "Birds";
    };
    EXPECT_TRUE(cvtest::SpinUntil(birdsAfterDog)) << "Birds is not right after Dog among Animals' children";

    // On the summary tab no button takes a drop: a beep, the status text, the summary tab's message.
    desktest::SoundRecorder sound;
    std::vector<std::u16string> messages;
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        messages.emplace_back(text);
        return IDOK;
    });
    const int summary = tap_->m_tabs.GetItemCount() - 1;
    tap_->m_tabs.SetCurSel(summary);
    tap_->m_nCurrentTab = summary;
    doc_.CollectTabButtons(summary, 1, 1, 0);
    CTagButton *first = tap_->GetButton(0);
    ASSERT_NE(first, nullptr);
    first->ShowWindow(SW_SHOW);
    first->m_nodeData = TaggingData::Data(data_.dog);
    QWidget *area = tap_->m_tabs.m_pButtonArea->GetWidget();
    const QPoint empty = area->mapToGlobal(QPoint(area->width() - 3, area->height() - 3));
    tap_->SendMessage(WM_BUTTON_DROPPED, 0, CXButtonXP::PointParam(POINT{empty.x(), empty.y()}));
    EXPECT_TRUE(cvtest::SpinUntil([&] {
        const auto what = sound.What();
        return std::find(what.begin(), what.end(), "default") != what.end();
    }));
    EXPECT_EQ(doc_.statusTexts.back(), u"Buttons cannot be dropped here");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], u"Buttons cannot be dropped into the Summary tab.");
}

} // namespace
