// The All Tags pane over the shared tagging catalogue on a bare document: the display flags it starts
// with and saves, icon and annotation modes, creating nodes in the user's own vocabulary, the delete
// checks answered as the user would, ring conversions, equivalences and the deep-keyword strip.
#include "cvmarkup/memory.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/keyword_edits.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "dialog_answer.h"
#include "document/cfg_keys.h"
#include "keyword_ops_fixture.h"
#include "res/tag_tree_commands.h"
#include "shell/corvane_app.h"
#include "tagtrees/tag_tree_view.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using desktest::DialogAnswer;
using desktest::KeywordOpsFixture;
using desktest::TaggingData;

class AllTags : public KeywordOpsFixture {
protected:
    void SetUp() override {
        KeywordOpsFixture::SetUp();
        if (HasFatalFailure())
            return;
        for (std::uint32_t k : {data_.dog, data_.cat, data_.fox, data_.birds, data_.owl, data_.places, data_.paris,
                                data_.red, data_.blue})
            places_[k] = {CvDbu_GetParentKW(k), CvDbE_GetKeywordName(k)};
        // Message boxes are answered OK and noted.
        cvgui::SetMessageBoxHook([this](std::u16string_view title, std::u16string_view text, UINT) {
            boxes.push_back(std::u16string(title) + u"|" + std::u16string(text));
            return IDOK;
        });
    }
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        KeywordOpsFixture::TearDown();
    }
    CTagTreeView &View() { return allTagsView_; }
    HTREEITEM Item(std::uint32_t keyword) { return TaggingData::Node(keyword)->all_tags_item; }
    perTreenode *Node(std::uint32_t keyword) { return TaggingData::Node(keyword); }
    // The items selected as a click and Ctrl-clicks leave them: the first is the caret and the pane's
    // current item; the selection change collects the document's list.
    void Select(std::initializer_list<std::uint32_t> keywords) {
        allTags().ClearAllSelections();
        allTags().Select(nullptr, TVGN_CARET);
        for (std::uint32_t k : keywords)
            allTags().SetItemState(Item(k), TVIS_SELECTED, TVIS_SELECTED);
        allTags().Select(Item(*keywords.begin()), TVGN_CARET);
        ASSERT_EQ(View().m_hCurrentItem, Item(*keywords.begin()));
    }
    void Command(UINT id) { View().SendMessage(WM_COMMAND, id, 0); }
    // Gone from the vocabulary as the store lists it: no live keyword of its name below its parent. Name and
    // parent are those it had at set-up, since a deleted keyword's number is soon taken by another keyword
    // (the next redraw makes catalogue-text keywords in freed numbers).
    bool Dead(std::uint32_t keyword) {
        const auto &[parent, name] = places_.at(keyword);
        return ("\n" + ZooState(parent)).find("\n" + name + " type") == std::string::npos;
    }
    bool Hidden(std::uint32_t keyword) {
        const perTreenode *n = Node(keyword);
        return n && (n->display_flags & CV_DF_HIDDEN) && (n->node_flags & CV_NF_HIDDEN);
    }
    // The last closed undo group's entry code.
    int LastEntryCode() {
        const CV_KWLIST_STRUCT_T &list = doc_.m_UndoList.list;
        for (int i = doc_.m_nUndoPosition - 1; i >= 0; --i)
            if (list.values[i] == CV_UNDO_CLOSER)
                return reinterpret_cast<const CV_UNDO_CLOSER_T *>(list.keys[i])->caller_values[0];
        return -1;
    }

    std::vector<std::u16string> boxes;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> places_;
};

// The flags a saved mask starts the pane with: an icon mode of the start group keeps the mask, anything
// else starts in active-icon mode alone.
TEST_F(AllTags, TheSavedMaskStartsThePaneInAnIconMode) {
    struct Case {
        int saved;
        DWORD flags;
    };
    for (const Case c : {Case{2, 1}, Case{0x40, 1}, Case{0x200, 1}, Case{0x281, 0x281}, Case{0x10, 0x10}}) {
        SetCfgNum("TagTreeToolbarMask", c.saved);
        View().m_bInitialized = 0;
        View().OnInitialUpdate();
        EXPECT_EQ(View().m_tree.m_displayFlags.load(), c.flags) << c.saved;
    }
    // A settings save writes the flags back where a standard INI reader finds them.
    const auto ini = std::filesystem::path(cvplat::UserDataFolder()) / "cvdesk.ini";
    ASSERT_EQ(g_UserCfg.Open(ini), 0);
    View().OnShowNodeCompartment();
    View().OnToggleAutoAdvance();
    doc_.SaveSettings();
    // The file writes each key, a blank and its values.
    const cvtest::RunResult read = cvtest::Run(
        {"python3", "-c",
         "import configparser,sys\nc=configparser.ConfigParser(delimiters=(' ',),interpolation=None,strict=False)\n"
         "c.read(sys.argv[1])\n"
         "print([c[s]['tagtreetoolbarmask'] for s in c.sections() if 'tagtreetoolbarmask' in c[s]][0])",
         ini.string()});
    ASSERT_EQ(read.exitCode, 0) << cvtest::ReadFile(ini).substr(0, 300);
    EXPECT_EQ(std::stoi(read.out), 0x210);
    SetCfgNum("TagTreeToolbarMask", 0x200);
}

// An icon mode already shown is not derived again by its toggle command, but the chart-bar commands always
// derive the images; every mode command leaves auto-advance and the bits above the group as they were.
TEST_F(AllTags, IconModesRefreshTheImagesAsTheirCommandsSay) {
    const HTREEITEM dog = Item(data_.dog);
    const auto mark = [&] { allTags().SetItemImage(dog, 500, 500); };
    const auto refreshed = [&] {
        int image = 0, selected = 0;
        allTags().GetItemImage(dog, image, selected);
        return image != 500;
    };
    View().m_tree.m_displayFlags = 0x1 | 0x200 | 0x10000;
    Command(cvalltags::ID_MODERATION_ICONS);
    EXPECT_EQ(View().m_tree.m_displayFlags.load(), 0x2u | 0x200 | 0x10000);
    mark();
    Command(cvalltags::ID_MODERATION_ICONS);
    EXPECT_FALSE(refreshed()) << "the second press changes nothing";
    Command(cvalltags::ID_SHOW_NODE_DATA_TYPE);
    EXPECT_TRUE(refreshed());
    mark();
    Command(cvalltags::ID_SHOW_NODE_DATA_TYPE);
    EXPECT_TRUE(refreshed()) << "the data type is derived again each time";
    EXPECT_EQ(View().m_tree.m_displayFlags.load(), 0x80u | 0x200 | 0x10000);
    Command(cvalltags::ID_AUTO_ADVANCE_UNACCEPTED);
    EXPECT_EQ(View().m_tree.m_displayFlags.load(), 0x80u | 0x10000);
}

// The annotation commands set their bits; 187's bit 23 lies outside the group that 182 clears. 152 and
// 153 leave the drawing as it is, the others redraw the visible items.
TEST_F(AllTags, AnnotationCommandsSetTheirBitsAndRedrawAsTold) {
    const HTREEITEM dog = Item(data_.dog);
    allTags().EnsureVisible(dog);
    const auto relabelled = [&] { return allTags().GetItemText(dog) != u"stale"; };
    View().m_tree.m_displayFlags = 0x1;
    Command(cvalltags::ID_BOLD_TRANSLATIONS);
    Command(cvalltags::ID_BOLD_ATTRACTOR_PARENTS);
    EXPECT_EQ(View().m_tree.m_displayFlags.load(), 0x1u | (1u << 22) | (1u << 23));
    for (UINT id : {cvalltags::ID_ANNOTATE_MODULES, cvalltags::ID_ANNOTATE_ATTRACTORS}) {
        allTags().SetItemText(dog, u"stale");
        Command(id);
        EXPECT_FALSE(relabelled()) << id;
    }
    EXPECT_EQ(View().m_tree.m_displayFlags.load(), 0x1u | (1u << 22) | (1u << 23));
    allTags().SetItemText(dog, u"stale");
    Command(cvalltags::ID_BOLD_USED_IN_FILES);
    EXPECT_TRUE(relabelled());
    EXPECT_EQ(View().m_tree.m_displayFlags.load(), 0x1u | (1u << 16) | (1u << 23));
}

// Opening an item draws every child of it one level deeper over the items there: a keyword not drawn yet
// (Cat, Paris) appears below a child that already shows others, and a drawn item stays, selected.
TEST_F(AllTags, OpeningAnItemDrawsItsChildrenAgainKeepingTheirItems) {
    for (std::uint32_t k : {data_.cat, data_.paris})
        CvDbu_ClearSubTree(&allTags(), Item(k), CV_TREE_ALL_TAGS, 0, 1, nullptr, nullptr);
    ASSERT_EQ(Item(data_.cat), nullptr);
    const HTREEITEM zoo = Item(data_.zoo), dog = Item(data_.dog);
    allTags().SetItemState(dog, TVIS_SELECTED, TVIS_SELECTED);
    allTags().Expand(zoo, TVE_COLLAPSE);
    allTags().Expand(zoo, TVE_EXPAND);
    ASSERT_NE(Item(data_.cat), nullptr);
    EXPECT_EQ(allTags().GetParentItem(Item(data_.cat)), Item(data_.animals));
    ASSERT_NE(Item(data_.paris), nullptr);
    EXPECT_EQ(allTags().GetParentItem(Item(data_.paris)), Item(data_.places));
    EXPECT_EQ(Item(data_.dog), dog);
    EXPECT_TRUE(allTags().GetItemState(dog, TVIS_SELECTED) & TVIS_SELECTED);
    int below = 0;
    for (HTREEITEM x = allTags().GetChildItem(Item(data_.animals)); x; x = allTags().GetNextSiblingItem(x))
        ++below;
    EXPECT_EQ(below, 4) << "Dog, Cat, Fox and Birds, each once";
}

// A tab asked for on another owner's node goes into the user's own module of that vocabulary; the group
// closes at once with 0xCF and the pane's current item is the module's.
TEST_F(AllTags, ATabOnAnotherOwnersNodeGoesIntoTheUsersModule) {
    Select({data_.colour});
    Command(cvalltags::ID_CREATE_TAB);
    ASSERT_NE(View().m_hNewItem, nullptr);
    perTreenode *made = TreeNodeOf(allTags().GetItemData(View().m_hNewItem));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->node_type, CV_NT_TAB);
    EXPECT_EQ(View().m_pendingCreateKind, 1);
    const std::uint32_t module = CvDbu_GetParentKW(made->keyword);
    ASSERT_NE(module, data_.colour) << "not in mary's vocabulary";
    EXPECT_GE(CvMarkup_IsUserOwned(CvDbu_GetURI(made->keyword), &doc_.m_AdditionalUserNames), 0);
    ASSERT_NE(Node(module), nullptr);
    EXPECT_EQ(View().m_hCurrentItem, Node(module)->all_tags_item);
    EXPECT_EQ(LastEntryCode(), 0xCF);
}

// A pool's kind: 79 below a tab (Dog sits in Animals), 78 below a plain keyword.
TEST_F(AllTags, APoolsKindFollowsTheItemsAbove) {
    struct Case {
        std::uint32_t under;
        int kind;
    };
    for (const Case c : {Case{data_.dog, 79}, Case{data_.zoo, 78}}) {
        Select({c.under});
        Command(cvalltags::ID_CREATE_POOL);
        ASSERT_NE(View().m_hNewItem, nullptr) << c.under;
        const perTreenode *made = TreeNodeOf(allTags().GetItemData(View().m_hNewItem));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->node_type, c.kind);
        EXPECT_EQ(View().m_pendingCreateKind, c.kind);
    }
}

// Owned nodes in no file go without a question, each as the undoable delete records it; Undo takes them
// back one by one, the last deleted (the first selected) first.
TEST_F(AllTags, OwnedUnusedNodesGoAsUndoableDeletions) {
    // Marked as made in this session.
    for (std::uint32_t k : {data_.cat, data_.fox, data_.paris})
        Node(k)->display_flags |= CV_DF_NEW_BY_USER;
    const std::string before = ZooState(data_.zoo);
    Select({data_.cat, data_.fox, data_.paris});
    DialogAnswer answer(IDCANCEL);
    Command(cvalltags::ID_DELETE_NODES);
    EXPECT_EQ(answer.seen, 0);
    for (std::uint32_t k : {data_.cat, data_.fox, data_.paris})
        EXPECT_TRUE(Dead(k)) << k;
    EXPECT_FALSE(Dead(data_.dog));
    EXPECT_TRUE(boxes.empty());
    doc_.OnUndo();
    EXPECT_FALSE(Dead(data_.cat));
    EXPECT_TRUE(Dead(data_.fox));
    EXPECT_TRUE(Dead(data_.paris));
    for (int i = 0; i < 2; ++i)
        doc_.OnUndo();
    EXPECT_EQ(ZooState(data_.zoo), before);
    EXPECT_EQ(doc_.m_nUndoPosition, 0);
}

// The user's own keywords read from the vocabulary's file go as keywords made here do: Undo brings them
// back with their texts in every language, Redo takes them again.
TEST_F(AllTags, TheUsersOwnKeywordsFromItsFileGoAndComeBackWithTheirTexts) {
    for (std::uint32_t k : {data_.fox, data_.places})
        ASSERT_EQ(Node(k)->display_flags & CV_DF_NEW_BY_USER, 0u) << k;
    CvDb_ChangeFriendlyStringA(Node(data_.fox), "Fuchs", "de", 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    CvDb_ChangeFriendlyStringA(Node(data_.fox), "A red fox", "en", 0, 0, "help_string", 0, nullptr, nullptr, nullptr);
    const std::string before = ZooState(data_.zoo);
    Select({data_.fox, data_.places});
    DialogAnswer answer(IDOK);
    Command(cvalltags::ID_DELETE_NODES);
    EXPECT_EQ(answer.seen, 1) << "Places has a sub tag";
    for (std::uint32_t k : {data_.fox, data_.places, data_.paris})
        EXPECT_TRUE(Dead(k)) << k;
    for (int i = 0; i < 2; ++i)
        doc_.OnUndo();
    EXPECT_EQ(ZooState(data_.zoo), before);
    const std::uint32_t fox = CvDbE_LookUpKeyword("Fox", data_.animals, 0, 0, 1);
    ASSERT_NE(fox, 0u);
    EXPECT_EQ(Text(fox, "en", "help_string"), u"A red fox");
    for (int i = 0; i < 2; ++i)
        doc_.OnRedo();
    for (std::uint32_t k : {data_.fox, data_.places, data_.paris})
        EXPECT_TRUE(Dead(k)) << k;
}

// A keyword the store will not delete, here Fox in an equivalence ring with Red of mary's vocabulary, keeps
// its texts, its fields and its item, and the undo list stays empty.
TEST_F(AllTags, AKeywordTheStoreKeepsKeepsItsTexts) {
    CV_KWLIST_STRUCT_T ring{0, 0, 1, nullptr, nullptr};
    for (std::uint32_t k : {data_.fox, data_.red})
        CvMarkup_ModifyKwList(&ring, reinterpret_cast<uintptr_t>(Node(k)), 0, CV_KW_APPEND, "test");
    CvDbE_CreateEquivalences(0, &ring, &doc_.m_AdditionalUserNames);
    CvMarkup_FreeKwList(&ring);
    ASSERT_NE(Node(data_.fox)->equivalence_link, 0u);
    ASSERT_NE(CvDbE_CheckUndoableDelete(data_.fox, &doc_.m_AdditionalUserNames), 0);
    const std::string before = ZooState(data_.zoo);
    Select({data_.fox});
    DialogAnswer answer(IDCANCEL);
    Command(cvalltags::ID_DELETE_NODES);
    EXPECT_EQ(answer.seen, 0);
    EXPECT_EQ(ZooState(data_.zoo), before);
    EXPECT_EQ(Text(data_.fox, "en"), u"Fox");
    ASSERT_NE(Item(data_.fox), nullptr);
    EXPECT_EQ(allTags().GetItemText(Item(data_.fox)), u"Fox");
    EXPECT_EQ(doc_.m_nUndoPosition, 0);
}

// Adding without sub-nodes puts Birds alone into the TagSet tree, below Animals, in one group (0xCE) whose
// undo puts back the tree as it was.
TEST_F(AllTags, AddingWithoutSubNodesPutsTheNodeAloneIntoTheTagSet) {
    CTreeCtrl &tagSet = *data_.tagSet;
    CvDbu_ClearSubTree(&tagSet, data_.setBirds, CV_TREE_ACTIVE, 0, 1, &allTags(), nullptr);
    ASSERT_EQ(TaggingData::Find(tagSet, data_.birds), nullptr);
    Select({data_.birds});
    Command(cvalltags::ID_ADD_NODES_NON_RECURSIVE);
    const HTREEITEM birds = TaggingData::Find(tagSet, data_.birds);
    ASSERT_NE(birds, nullptr);
    EXPECT_EQ(tagSet.GetParentItem(birds), TaggingData::Find(tagSet, data_.animals));
    EXPECT_EQ(TaggingData::Find(tagSet, data_.owl), nullptr) << "its sub-nodes stay out";
    EXPECT_EQ(LastEntryCode(), 0xCE);
    doc_.OnUndo();
    EXPECT_EQ(TaggingData::Find(tagSet, data_.birds), nullptr);
    EXPECT_NE(TaggingData::Find(tagSet, data_.dog), nullptr);
}

// One of three in a file: "Delete tags from Files" purges that keyword and hides all three; none goes.
TEST_F(AllTags, ANodeInUseIsPurgedAndTheSelectionHidden) {
    Node(data_.fox)->image_count = 1;
    Node(data_.fox)->display_flags &= ~CV_DF_NEW_BY_USER;
    Select({data_.cat, data_.fox, data_.paris});
    DialogAnswer answer(IDOK);
    Command(cvalltags::ID_DELETE_NODES);
    EXPECT_EQ(answer.seen, 1);
    EXPECT_NE(answer.question.find(u"still present in files"), std::u16string::npos);
    EXPECT_NE(Node(data_.fox)->display_flags & CV_DF_NEW_BY_USER, 0u) << "the purge let Fox be deleted";
    for (std::uint32_t k : {data_.cat, data_.fox, data_.paris}) {
        EXPECT_FALSE(Dead(k)) << k;
        EXPECT_TRUE(Hidden(k)) << k;
    }
    EXPECT_EQ(doc_.m_nUndoPosition, 0) << "nothing was recorded";
    Node(data_.fox)->image_count = 0;
}

// Another owner's nodes are only hidden, whatever the answer allows; Cancel changes nothing.
TEST_F(AllTags, AnotherOwnersNodesAreHiddenNeverDeleted) {
    {
        Select({data_.red, data_.blue});
        DialogAnswer answer(IDCANCEL);
        Command(cvalltags::ID_DELETE_NODES);
        EXPECT_EQ(answer.seen, 1);
        EXPECT_FALSE(Hidden(data_.red));
    }
    Select({data_.red, data_.blue});
    DialogAnswer answer(IDIGNORE);
    Command(cvalltags::ID_DELETE_NODES);
    EXPECT_EQ(answer.seen, 1);
    EXPECT_NE(answer.question.find(u"not the designated moderator"), std::u16string::npos);
    for (std::uint32_t k : {data_.red, data_.blue}) {
        EXPECT_TRUE(Hidden(k)) << k;
        EXPECT_FALSE(Dead(k)) << k;
    }
}

// A pointer in use stops the deletion of the whole selection, and the message names the node it is on,
// the second listed here.
TEST_F(AllTags, APointerInUseNamesTheNodeThatStoppedTheDeletion) {
    perTreenode *cat = Node(data_.cat);
    const std::uint32_t flags = cat->node_flags, link = cat->equivalence_link;
    cat->node_flags |= CV_NF_GRABSA;
    cat->equivalence_link = data_.owl;
    Select({data_.dog, data_.cat, data_.fox});
    Command(cvalltags::ID_DELETE_NODES);
    cat->node_flags = flags;
    cat->equivalence_link = link;
    for (std::uint32_t k : {data_.dog, data_.cat, data_.fox})
        EXPECT_FALSE(Dead(k)) << k;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"'Cat'"), std::u16string::npos) << cvplat::Utf16ToUtf8(boxes[0]);
    EXPECT_NE(boxes[0].find(u"using a pointer to it"), std::u16string::npos);
}

// Converting a node converts its whole equivalence ring, but a namespace root shown in the tree keeps its
// kind, and a read-only node of another owner is refused.
TEST_F(AllTags, ConversionsFollowTheRingAndSpareShownRoots) {
    CV_KWLIST_STRUCT_T ring{0, 0, 1, nullptr, nullptr};
    for (std::uint32_t k : {data_.birds, data_.places, data_.ref})
        CvMarkup_ModifyKwList(&ring, reinterpret_cast<uintptr_t>(Node(k)), 0, CV_KW_APPEND, "test");
    CvDbE_CreateEquivalences(0, &ring, &doc_.m_AdditionalUserNames);
    CvMarkup_FreeKwList(&ring);
    ASSERT_NE(Node(data_.birds)->equivalence_link, 0u);
    const int refType = Node(data_.ref)->node_type;

    Select({data_.birds});
    Command(cvalltags::ID_CONVERT_TO_BUTTON);
    EXPECT_EQ(Node(data_.birds)->node_type, CV_NT_BUTTON);
    EXPECT_EQ(Node(data_.places)->node_type, CV_NT_BUTTON);
    EXPECT_EQ(Node(data_.ref)->node_type, refType) << "a shown root keeps its kind";
    int image = 0, selected = 0;
    allTags().GetItemImage(Item(data_.places), image, selected);
    EXPECT_EQ(image % kTreeIconsPerState, CV_NT_BUTTON) << "the image follows";

    Node(data_.colour)->node_flags |= CV_NF_READONLY;
    Select({data_.colour});
    Command(cvalltags::ID_CONVERT_TO_BUTTON);
    EXPECT_EQ(Node(data_.colour)->node_type, CV_NT_TAB);
}

// Breaking equivalences needs exactly one selected item.
TEST_F(AllTags, BreakingEquivalencesWantsOneSelectedItem) {
    CV_KWLIST_STRUCT_T ring{0, 0, 1, nullptr, nullptr};
    for (std::uint32_t k : {data_.dog, data_.cat})
        CvMarkup_ModifyKwList(&ring, reinterpret_cast<uintptr_t>(Node(k)), 0, CV_KW_APPEND, "test");
    CvDbE_CreateEquivalences(0, &ring, &doc_.m_AdditionalUserNames);
    CvMarkup_FreeKwList(&ring);
    ASSERT_NE(Node(data_.dog)->equivalence_link, 0u);
    Select({data_.dog, data_.fox});
    Command(cvalltags::ID_BREAK_EQUIVALENCES);
    EXPECT_NE(Node(data_.dog)->equivalence_link, 0u);
    Select({data_.dog});
    Command(cvalltags::ID_BREAK_EQUIVALENCES);
    EXPECT_EQ(Node(data_.dog)->equivalence_link, 0u);
    EXPECT_EQ(Node(data_.cat)->equivalence_link, 0u);
}

// Stripping the keywords three levels down asks first to flush the undo list, naming how many go: No keeps
// them, Proceed removes Owl (zoo > Animals > Birds > Owl) and leaves no tree item on it.
TEST_F(AllTags, StrippingDeepKeywordsAsksAndLeavesNoItemBehind) {
    ASSERT_EQ(CvDbE_Redoolet(u"earlier", &doc_.m_UndoList.list, &doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition), 0);
    CvDbE_UndoEntry(u"earlier", &doc_.m_UndoList.list, doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition, 204, 0, 0, 0, 0,
                    &doc_.m_AdditionalUserNames);
    ASSERT_GT(doc_.m_nUndoPosition, 0) << "the undo list holds a group to flush";
    Select({data_.zoo});
    {
        DialogAnswer answer(IDCANCEL);
        Command(cvalltags::ID_STRIP_DEEP_KEYWORDS);
        EXPECT_EQ(answer.seen, 1);
        EXPECT_NE(answer.question.find(u"Remove 1 keywords"), std::u16string::npos);
        EXPECT_FALSE(Dead(data_.owl));
    }
    DialogAnswer answer(IDOK);
    Command(cvalltags::ID_STRIP_DEEP_KEYWORDS);
    EXPECT_EQ(answer.seen, 1);
    EXPECT_TRUE(Dead(data_.owl));
    EXPECT_FALSE(Dead(data_.birds));
    EXPECT_EQ(TaggingData::Find(allTags(), data_.owl), nullptr);
    EXPECT_EQ(TaggingData::Find(*data_.tagSet, data_.owl), nullptr);
    EXPECT_EQ(doc_.m_nUndoPosition, 0);
}

// Revealing a node draws the levels of its path that have no item, from the nearest drawn one down (the
// tree's root item when none is drawn), each new item expanded when asked; the drawn items stay. A hidden
// member of a ring is revealed as the visible member, which the caller gets back; a drawn node and anything
// that is no node record change nothing.
TEST_F(AllTags, RevealingANodeDrawsTheMissingLevelsOfItsPath) {
    const auto expanded = [&](HTREEITEM item) {
        return (allTags().GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    };
    CvDbu_ClearSubTree(&allTags(), Item(data_.birds), CV_TREE_ALL_TAGS, 0, 1, nullptr, nullptr);
    ASSERT_EQ(Item(data_.birds), nullptr);
    ASSERT_EQ(Item(data_.owl), nullptr);
    // Birds does not remember being open: only the reveal opens it.
    Node(data_.birds)->display_flags &= ~CvExpandedBitOfKind(CV_TREE_ALL_TAGS);
    const HTREEITEM animals = Item(data_.animals), dog = Item(data_.dog);
    perTreenode *owl = Node(data_.owl);
    View().RevealNode(&owl, TRUE);
    EXPECT_EQ(owl, Node(data_.owl));
    ASSERT_NE(Item(data_.owl), nullptr);
    EXPECT_EQ(allTags().GetParentItem(Item(data_.owl)), Item(data_.birds));
    EXPECT_EQ(allTags().GetParentItem(Item(data_.birds)), animals);
    EXPECT_TRUE(expanded(Item(data_.birds)));
    EXPECT_EQ(Item(data_.dog), dog) << "a drawn item stays";
    int below = 0;
    for (HTREEITEM x = allTags().GetChildItem(animals); x; x = allTags().GetNextSiblingItem(x))
        ++below;
    EXPECT_EQ(below, 4) << "Dog, Cat, Fox and Birds, each once";

    // A vocabulary not drawn at all comes in below the tree's root item; without expanding here.
    const std::uint32_t root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/q/u/al/quality/S_and_Q_01_001.cvtvq");
    perTreenode *quality = CvDbu_GetTS(CvDbE_LookUpKeyword("Quality", root, 0, 0, 1));
    ASSERT_NE(quality, nullptr);
    ASSERT_EQ(quality->all_tags_item, nullptr);
    const HTREEITEM zoo = Item(data_.zoo);
    View().RevealNode(&quality, FALSE);
    ASSERT_NE(quality->all_tags_item, nullptr);
    const HTREEITEM top = allTags().GetParentItem(quality->all_tags_item);
    EXPECT_EQ(top, CvDbu_GetTS(root)->all_tags_item);
    EXPECT_EQ(allTags().GetParentItem(top), allTagsRoot_);
    EXPECT_FALSE(expanded(top));
    EXPECT_EQ(Item(data_.zoo), zoo);

    // A hidden member of a ring is shown by its visible member.
    CV_KWLIST_STRUCT_T ring{0, 0, 1, nullptr, nullptr};
    for (std::uint32_t k : {data_.paris, data_.fox})
        CvMarkup_ModifyKwList(&ring, reinterpret_cast<uintptr_t>(Node(k)), 0, CV_KW_APPEND, "test");
    CvDbE_CreateEquivalences(0, &ring, &doc_.m_AdditionalUserNames);
    CvMarkup_FreeKwList(&ring);
    ASSERT_NE(Node(data_.paris)->equivalence_link, 0u);
    // Paris is the member hidden, Fox the one shown.
    Node(data_.fox)->display_flags &= ~CV_DF_HIDDEN;
    Node(data_.paris)->display_flags |= CV_DF_HIDDEN;
    perTreenode *paris = Node(data_.paris);
    const HTREEITEM fox = Item(data_.fox);
    View().RevealNode(&paris, TRUE);
    EXPECT_EQ(paris, Node(data_.fox));
    EXPECT_EQ(Item(data_.fox), fox);

    perTreenode *none = nullptr;
    View().RevealNode(&none, TRUE);
    View().RevealNode(nullptr, TRUE);
    EXPECT_EQ(none, nullptr);
}

} // namespace
