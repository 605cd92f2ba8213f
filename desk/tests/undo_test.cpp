// The document's undo list over the shared tagging fixture: the Edit menu's texts, Undo and Redo of whole
// groups, the flush question, the tag tree rebuild around a replay, the undoable deletion of keywords, tag
// types, owned modules and the summary tab's compartments. Store state is compared as the trees dump it.
#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/namespaces.h"
#include "cvstore/search_context.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "dialog_answer.h"
#include "document/undo_texts.h"
#include "keyword_ops_fixture.h"
#include "running_frame.h"

#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using desktest::KeywordOpsFixture;
using desktest::TaggingData;

// What an update handler did to its menu item.
class RecordingCmdUI : public CCmdUI {
public:
    void Enable(BOOL bOn) override { enabled = bOn; }
    void SetText(LPCWSTR text) override { this->text = text ? text : u""; }
    BOOL enabled = -1;
    std::u16string text;
};

namespace fs = std::filesystem;
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

using desktest::DialogAnswer;

class Undo : public KeywordOpsFixture {
protected:
    CV_KWLIST_STRUCT_T &List() { return doc_.m_UndoList.list; }

    // Records one group of the operations on the keyword with the redraw codes.
    void RecordGroup(const char16_t *description, std::uint32_t keyword, std::initializer_list<int> operations,
                     std::uint64_t value, int redraw = 204, int preUndo = 0) {
        ASSERT_EQ(CvDbE_Redoolet(description, &List(), &doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition), 0);
        for (int operation : operations)
            Record(keyword, value, 0, operation);
        CvDbE_UndoEntry(description, &List(), doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition, redraw, preUndo, 0, 0,
                        keyword, &doc_.m_AdditionalUserNames);
    }
    std::u16string UndoText() {
        RecordingCmdUI ui;
        doc_.OnUpdateUndo(&ui);
        return (ui.enabled ? u"+" : u"-") + ui.text;
    }
    std::u16string RedoText() {
        RecordingCmdUI ui;
        doc_.OnUpdateRedo(&ui);
        return (ui.enabled ? u"+" : u"-") + ui.text;
    }
    std::string ZooDump(const char *) { return ZooState(data_.zoo); }
    // Whether an item below the item, or after it, holds the record as its data.
    static bool Names(CTreeCtrl &tree, HTREEITEM item, const perTreenode *record) {
        for (; item; item = tree.GetNextSiblingItem(item))
            if (tree.GetItemData(item) == reinterpret_cast<std::uintptr_t>(record) ||
                Names(tree, tree.GetChildItem(item), record))
                return true;
        return false;
    }
    static std::uint32_t Child(std::uint32_t parent, const char *name) {
        const std::uint32_t k = CvDbE_LookUpKeyword(name, parent, 0, 0, 1);
        const perTreenode *node = k ? CvDbu_GetTS(k) : nullptr;
        return node && !(node->node_flags & CV_NF_DEAD) ? k : 0;
    }
};

// The item text: the verb cut to 12 characters from 32 on, the description cut to 128 from 221 on.
TEST(UndoMenuText, CutsLongVerbsAndDescriptions) {
    struct Case {
        std::size_t verb, description, shownVerb, shownDescription;
    };
    for (const Case &c : {Case{4, 10, 4, 10}, Case{31, 10, 31, 10}, Case{32, 10, 12, 10}, Case{4, 220, 4, 220},
                          Case{4, 221, 4, 128}, Case{40, 300, 12, 128}}) {
        SCOPED_TRACE(std::to_string(c.verb) + " " + std::to_string(c.description));
        const std::u16string verb(c.verb, u'v'), description(c.description, u'd');
        EXPECT_EQ(UndoMenuText(verb, description),
                  std::u16string(c.shownVerb, u'v') + u" " + std::u16string(c.shownDescription, u'd'));
    }
}

TEST_F(Undo, AnEmptyListOffersNothingAndNeedsNoQuestion) {
    EXPECT_EQ(UndoText(), u"-Nothing to Undo");
    EXPECT_EQ(RedoText(), u"-Nothing to Redo");
    DialogAnswer answer(IDCANCEL);
    EXPECT_EQ(doc_.ConfirmFlushUndo(u"x", 0), 1);
    EXPECT_EQ(answer.seen, 0);
}

// One group: Undo goes to 0 and back to the state before, Redo to the count, a second Redo does nothing;
// a group recorded after an Undo leaves nothing to redo.
TEST_F(Undo, OneGroupIsUndoneAndRedoneWhole) {
    const std::string before = ZooDump("before.ttx");
    RecordGroup(u"Retype Dog", data_.dog, {131, 106}, CV_NT_TAB);
    const std::string after = ZooDump("after.ttx");
    ASSERT_NE(after, before);
    const int count = List().count;
    EXPECT_EQ(UndoText(), u"+Undo Retype Dog");
    EXPECT_EQ(RedoText(), u"-Nothing to Redo");

    doc_.OnUndo();
    EXPECT_EQ(doc_.m_nUndoPosition, 0);
    EXPECT_EQ(ZooDump("undone.ttx"), before);
    EXPECT_EQ(UndoText(), u"-Nothing to Undo");
    EXPECT_EQ(RedoText(), u"+Redo Retype Dog");
    EXPECT_EQ(doc_.m_nLastUndoUpdatePosition, 0);

    doc_.OnRedo();
    EXPECT_EQ(doc_.m_nUndoPosition, count);
    EXPECT_EQ(ZooDump("redone.ttx"), after);
    doc_.OnRedo();
    EXPECT_EQ(doc_.m_nUndoPosition, count);
    EXPECT_EQ(ZooDump("redone2.ttx"), after);

    doc_.OnUndo();
    RecordGroup(u"Retype Cat", data_.cat, {131}, CV_NT_TAB);
    EXPECT_EQ(RedoText(), u"-Nothing to Redo");
    const int position = doc_.m_nUndoPosition;
    doc_.OnRedo();
    EXPECT_EQ(doc_.m_nUndoPosition, position);
    EXPECT_EQ(TaggingData::Node(data_.dog)->node_type, CV_NT_BUTTON) << "the discarded group stays undone";
}

// With a group left open the entry before the position is an item: Ctrl+Z changes nothing, and Redo of a
// group without its end does nothing either.
TEST_F(Undo, AGroupLeftOpenIsNeitherUndoneNorRedone) {
    RecordGroup(u"Retype Dog", data_.dog, {131}, CV_NT_TAB);
    ASSERT_EQ(CvDbE_Redoolet(u"open", &List(), &doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition), 0);
    Record(data_.cat, CV_NT_TAB, 0, 131);
    const std::string open = ZooDump("open.ttx");
    const int position = doc_.m_nUndoPosition;
    doc_.OnUndo();
    EXPECT_EQ(doc_.m_nUndoPosition, position);
    EXPECT_EQ(ZooDump("after_undo.ttx"), open);
    EXPECT_EQ(UndoText(), u"-Nothing to Undo");

    doc_.m_nUndoPosition = 3; // at the open group's begin
    doc_.OnRedo();
    EXPECT_EQ(doc_.m_nUndoPosition, 3);
    EXPECT_EQ(ZooDump("after_redo.ttx"), open);
}

// Pre-undo code 205 saves and empties the TagSet tree before the replay; redraw code 203 rebuilds it after.
// Undo rebuilds twice, Redo once.
TEST_F(Undo, PreUndoCodeSavesTheTagSetTreeAndTheRedrawBringsItBack) {
    const std::string tagSet = TagSetDump("before.ttx");
    RecordGroup(u"Compartment", data_.dog, {105}, 7, 203, 205);
    std::vector<std::pair<int, int>> rebuilds;
    bool emptyDuringReplay = false;
    doc_.m_OnRebuildTagTrees = [&](int reason, int code) {
        rebuilds.emplace_back(reason, code);
        if (reason == 2)
            emptyDuringReplay = data_.tagSet->GetChildItem(data_.tagSet->GetRootItem()) == nullptr;
    };
    doc_.OnUndo();
    EXPECT_EQ(rebuilds, (std::vector<std::pair<int, int>>{{4, 205}, {2, 203}}));
    EXPECT_TRUE(emptyDuringReplay);
    EXPECT_EQ(TagSetDump("undone.ttx"), tagSet);
    EXPECT_EQ(TaggingData::Node(data_.dog)->compartment, 0);

    rebuilds.clear();
    doc_.OnRedo();
    EXPECT_EQ(rebuilds, (std::vector<std::pair<int, int>>{{3, 203}}));
    EXPECT_EQ(TagSetDump("redone.ttx"), tagSet) << "restored once, not doubled";
    EXPECT_EQ(TaggingData::Node(data_.dog)->compartment, 7);
    doc_.m_OnRebuildTagTrees = nullptr;
}

// A group that adds keywords to the TagSet tree under the same codes: the undo's own tree stands, the saved
// one does not bring the keywords back.
TEST_F(Undo, PreUndoCodeLeavesTheTreeAnUndoPutBack) {
    CvDbu_ClearSubTree(data_.tagSet, data_.setColour, 1, 0, 1, &allTags(), nullptr);
    PutTagSetAgain();
    const std::string tagSet = TagSetDump("before.ttx");
    auto *set = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    set->detail_type = CV_UNDO_DETAILS_LISTS;
    set->text_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "cont"));
    set->text_list->owned = 1;
    CvMarkup_ModifyKwList(set->text_list, 0, data_.colour, CV_KW_APPEND, "spl1");
    set->list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "cont"));
    set->list->owned = 1;
    SaveTreeItems(data_.tagSet, data_.tagSetRoot, 0, set->list, "sea5");
    ASSERT_EQ(CvDbE_Redoolet(u"Add", &List(), &doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition), 0);
    Record(0, reinterpret_cast<uintptr_t>(set), 1, 141);
    CvDbE_UndoEntry(u"Add", &List(), doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition, 203, 205, 0, 0, 0,
                    &doc_.m_AdditionalUserNames);
    const std::string added = TagSetDump("added.ttx");
    ASSERT_NE(added, tagSet);
    doc_.OnUndo();
    EXPECT_EQ(TagSetDump("undone.ttx"), tagSet);
    doc_.OnRedo();
    EXPECT_EQ(TagSetDump("redone.ttx"), added);
}

// Code 206 sets the All Tags root's check mark to whether the TagSet tree has an entry.
TEST_F(Undo, CodeTwoHundredSixMarksTheAllTagsRootByTheTagSetTree) {
    RecordGroup(u"Check", data_.dog, {}, 0, 206);
    allTags().SetCheck(allTagsRoot_, FALSE);
    doc_.RebuildTagTrees(1, &doc_.m_AdditionalUserNames);
    EXPECT_TRUE(allTags().GetCheck(allTagsRoot_));
    CvDbu_ClearSubTree(data_.tagSet, data_.tagSetRoot, 1, 1, 1, &allTags(), nullptr);
    doc_.RebuildTagTrees(1, &doc_.m_AdditionalUserNames);
    EXPECT_FALSE(allTags().GetCheck(allTagsRoot_));
}

// The flush question: Cancel keeps the list, Proceed empties it.
TEST_F(Undo, TheFlushQuestionKeepsOrEmptiesTheList) {
    RecordGroup(u"Retype Dog", data_.dog, {131}, CV_NT_TAB);
    const int count = List().count;
    {
        DialogAnswer answer(IDCANCEL);
        EXPECT_EQ(doc_.ConfirmFlushUndo(u"Update Vocabularies", 0), 0);
        EXPECT_EQ(answer.seen, 1);
        EXPECT_EQ(answer.title, u"Operation Not Undoable Yet");
        EXPECT_NE(answer.question.find(u"\nUpdate Vocabularies?"), std::u16string::npos);
        EXPECT_EQ(List().count, count);
    }
    DialogAnswer answer(IDOK);
    EXPECT_EQ(doc_.ConfirmFlushUndo(u"Update Vocabularies", 0), 1);
    EXPECT_EQ(List().count, 0);
    EXPECT_EQ(doc_.m_nUndoPosition, 0);
    EXPECT_EQ(UndoText(), u"-Nothing to Undo");
}

// Dog with texts in three languages, a TagSet item and a parameter type without data type: Undo gives back
// all of it.
TEST_F(Undo, DeletingAKeywordIsUndoneWithItsTextsTagSetPlaceAndFields) {
    static const char de[] = "de", fr[] = "fr";
    for (const auto &[language, text] : {std::pair{de, u"Hund"}, std::pair{fr, u"Chien"}})
        Record(data_.dog, reinterpret_cast<uintptr_t>(text), reinterpret_cast<uintptr_t>(language), 120);
    perTreenode *dog = TaggingData::Node(data_.dog);
    dog->param_type = 4;
    dog->data_type = 0;
    // The store deletes only buttons that the user made.
    dog->display_flags |= CV_DF_NEW_BY_USER;
    CvDbE_FreeUndoSwathe(0, &List());
    doc_.m_nUndoPosition = 0;
    const std::string zoo = ZooDump("before.ttx");
    const std::string tagSet = TagSetDump("tagset_before.ttx");

    ASSERT_TRUE(Names(*data_.fileTree, data_.fileTree->GetRootItem(), dog));
    doc_.DeleteKeywordUndoable(dog, 1, 1);
    EXPECT_EQ(Child(data_.animals, "Dog"), 0u);
    // Its record is freed: the focus file's metadata tree no longer points at it.
    EXPECT_FALSE(Names(*data_.fileTree, data_.fileTree->GetRootItem(), dog));
    EXPECT_EQ(TagSetDump("tagset_deleted.ttx").find("Dog"), std::string::npos);
    EXPECT_EQ(UndoText(), u"+Undo Delete the keyword 'Dog'");

    doc_.OnUndo();
    const std::uint32_t again = Child(data_.animals, "Dog");
    ASSERT_NE(again, 0u);
    EXPECT_EQ(Text(again, "en"), u"Dog");
    EXPECT_EQ(Text(again, "de"), u"Hund");
    EXPECT_EQ(Text(again, "fr"), u"Chien");
    EXPECT_EQ(TaggingData::Node(again)->param_type, 4);
    EXPECT_EQ(TagSetDump("tagset_undone.ttx"), tagSet);
    EXPECT_EQ(ZooDump("undone.ttx"), zoo);

    doc_.OnRedo();
    EXPECT_EQ(Child(data_.animals, "Dog"), 0u);
}

// Two deletions make two groups; the last is undone first.
TEST_F(Undo, EachDeletionIsAGroupOfItsOwn) {
    for (std::uint32_t k : {data_.dog, data_.cat})
        TaggingData::Node(k)->display_flags |= CV_DF_NEW_BY_USER;
    doc_.DeleteKeywordUndoable(TaggingData::Node(data_.dog), 1, 1);
    const int first = doc_.m_nUndoPosition;
    doc_.DeleteKeywordUndoable(TaggingData::Node(data_.cat), 1, 1);
    EXPECT_EQ(UndoText(), u"+Undo Delete the keyword 'Cat'");
    doc_.OnUndo();
    EXPECT_EQ(doc_.m_nUndoPosition, first);
    EXPECT_NE(Child(data_.animals, "Cat"), 0u);
    EXPECT_EQ(Child(data_.animals, "Dog"), 0u);
    doc_.OnUndo();
    EXPECT_NE(Child(data_.animals, "Dog"), 0u);
    EXPECT_EQ(doc_.m_nUndoPosition, 0);
}

// A keyword below which a vocabulary hangs (a child that is its own namespace root) is hidden as well.
TEST_F(Undo, AKeywordAboveANamespaceRootRecordsAHideItem) {
    perTreenode *owl = TaggingData::Node(data_.owl);
    const std::uint32_t root = owl->root;
    owl->root = data_.owl;
    doc_.DeleteKeywordUndoable(TaggingData::Node(data_.birds), 1, 1);
    int hides = 0;
    for (int i = 0; i < List().count; ++i)
        if (List().values[i] == CV_UNDO_ITEM &&
            reinterpret_cast<const CV_UNDO_ITEM_T *>(List().keys[i])->item_kind == CV_UNDO_HIDE_KEYWORD)
            ++hides;
    EXPECT_EQ(hides, 1);
    if (perTreenode *still = TaggingData::Node(data_.owl))
        still->root = root;
}

// A tag changed to the type it has records a group without items that the menu still offers.
TEST_F(Undo, ChangingATagToItsOwnTypeRecordsAnEmptyGroup) {
    perTreenode *dog = TaggingData::Node(data_.dog);
    dog->initial_node_type = 0;
    doc_.ChangeTagType(dog, dog->node_type, 0);
    ASSERT_EQ(List().count, 2);
    EXPECT_EQ(UndoText(), u"+Undo Change Type of Tag 'Dog'");
    doc_.ChangeTagType(dog, CV_NT_TAB, 0);
    EXPECT_EQ(List().count, 6);
    EXPECT_EQ(dog->node_type, CV_NT_TAB);
    doc_.OnUndo();
    EXPECT_NE(TaggingData::Node(data_.dog)->node_type, CV_NT_TAB);
}

// A new node under another's vocabulary goes into the user's module, made as an item of the open group;
// undoing the group takes the module away. The user's own keyword stays as it is.
TEST_F(Undo, ANewNodeUnderAnothersVocabularyGoesIntoAnOwnedModule) {
    ASSERT_EQ(CvDbE_Redoolet(u"New", &List(), &doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition), 0);
    EXPECT_EQ(doc_.EnsureOwnedModule(static_cast<int>(data_.dog), 0), static_cast<int>(data_.dog));
    const int module = doc_.EnsureOwnedModule(static_cast<int>(data_.colour), 0);
    ASSERT_NE(module, 0);
    ASSERT_NE(module, static_cast<int>(data_.colour));
    const std::string uri = CvDbu_GetURI(static_cast<std::uint32_t>(module));
    EXPECT_EQ(CvDbs_GetRoot(uri.c_str()), static_cast<std::uint32_t>(module));
    EXPECT_EQ(doc_.EnsureOwnedModule(static_cast<int>(data_.colour), 0), module) << "made once";
    CvDbE_UndoEntry(u"New", &List(), doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition, 204, 0, 0, 0, 0,
                    &doc_.m_AdditionalUserNames);
    doc_.OnUndo();
    EXPECT_EQ(CvDbs_GetRoot(uri.c_str()), 0u);
}

// Copying the framework makes two groups each time; undoing the latest takes the categories out of the
// TagSet tree, the next one takes the copy away.
TEST_F(Undo, CopyingTheFrameworkIsUndoneGroupByGroup) {
    // The user's vocabulary of the fixture serves as the personal vocabulary.
    CvDbE_PlaceAttractor(20, data_.animals);
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(20);
    const perTreenode *personalNode = attractor && attractor->keyword ? CvDbu_GetTS(attractor->keyword) : nullptr;
    ASSERT_NE(personalNode, nullptr) << "the catalogue has the personal vocabulary's attractor";
    ASSERT_NE(CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvinc_sf_01_001.cvtv"), 0u);
    const std::uint32_t personal = personalNode->root;
    const std::string tagSet = TagSetDump("before.ttx");
    const std::string before = ZooState(personal);
    doc_.CopyToPersonalVocabulary();
    ASSERT_EQ(List().count > 0, true);
    const std::string copied = ZooState(personal);
    EXPECT_NE(copied, before);
    EXPECT_NE(Child(personal, "People"), 0u);
    const std::string firstTagSet = TagSetDump("first.ttx");
    EXPECT_NE(firstTagSet.find("People"), std::string::npos);
    doc_.CopyToPersonalVocabulary();
    int groups = 0;
    for (int i = 0; i < List().count; ++i)
        groups += List().values[i] == CV_UNDO_CLOSER ? 1 : 0;
    EXPECT_EQ(groups, 4);

    doc_.OnUndo();
    doc_.OnUndo();
    doc_.OnUndo();
    EXPECT_EQ(TagSetDump("categories_undone.ttx"), tagSet);
    EXPECT_EQ(ZooState(personal), copied);
    doc_.OnUndo();
    EXPECT_EQ(ZooState(personal), before);
    EXPECT_EQ(doc_.m_nUndoPosition, 0);
}

// The selected items become parameter tags when the context item is among them; otherwise only the context
// item does.
TEST_F(Undo, ParameterTagsAreMadeOfTheSelectionOrOfTheContextItem) {
    // Only tags that the user made become parameters.
    for (std::uint32_t k : {data_.dog, data_.cat, data_.owl})
        TaggingData::Node(k)->display_flags |= CV_DF_NEW_BY_USER;
    data_.tagSet->SetItemState(data_.setDog, TVIS_SELECTED, TVIS_SELECTED);
    data_.tagSet->SetItemState(data_.setOwl, TVIS_SELECTED, TVIS_SELECTED);
    doc_.ConvertToParameterTags(data_.tagSet, data_.setCat, 4, 2);
    EXPECT_EQ(TaggingData::Node(data_.cat)->param_type, 4);
    EXPECT_EQ(TaggingData::Node(data_.cat)->data_type, 2);
    EXPECT_EQ(TaggingData::Node(data_.dog)->param_type, 0);
    doc_.ConvertToParameterTags(data_.tagSet, data_.setDog, 4, 2);
    for (std::uint32_t k : {data_.dog, data_.owl}) {
        EXPECT_EQ(TaggingData::Node(k)->param_type, 4);
        EXPECT_EQ(TaggingData::Node(k)->data_type, 2);
    }
}

// The summary tab's compartments: EXIF or TIFF sets 0x4, IPTC 0x2, PDF nothing; bit 0 stays.
TEST_F(Undo, SummaryCompartmentMaskFollowsTheShowFlags) {
    enum { kIptc, kExif, kXmp, kId3, kMp3, kStat, kTiff, kPdf, kPhotoShop };
    struct Case {
        std::vector<int> on;
        int mask;
    };
    for (const Case &c : {Case{{}, 0}, Case{{kExif}, 0x4}, Case{{kTiff}, 0x4}, Case{{kExif, kTiff}, 0x4},
                          Case{{kIptc}, 0x2}, Case{{kPdf}, 0}, Case{{kXmp, kId3, kStat, kPhotoShop, kMp3}, 0xf8}}) {
        doc_.m_bShowMetaData = {};
        for (int flag : c.on)
            doc_.m_bShowMetaData[static_cast<std::size_t>(flag)] = 1;
        doc_.m_nSummaryCompartmentMask = 0x1 | 0xfe;
        doc_.UpdateSummaryCompartmentMask();
        EXPECT_EQ(doc_.m_nSummaryCompartmentMask, 0x1 | c.mask) << c.mask;
    }
}

// Purging keywords that no file holds asks nothing and lets them be deleted.
TEST_F(Undo, PurgingKeywordsNoFileHoldsAsksNothing) {
    CV_KWLIST_STRUCT_T keywords{0, 0, 1, nullptr, nullptr};
    CvMarkup_ModifyKwList(&keywords, data_.fox, 1, CV_KW_APPEND, "test");
    perTreenode *fox = TaggingData::Node(data_.fox);
    fox->display_flags &= ~CV_DF_NEW_BY_USER;
    DialogAnswer answer(IDOK);
    EXPECT_EQ(doc_.PurgeKeywordsFromFiles(&keywords, 0), 1);
    EXPECT_EQ(answer.seen, 0);
    EXPECT_NE(fox->display_flags & CV_DF_NEW_BY_USER, 0u) << "the keyword may be deleted now";
    CvMarkup_FreeKwList(&keywords);
}

// Two files tagged Fox by exiftool and entered in the catalogue with Fox: the purge shows them and asks;
// Cancel leaves both files as they were and the strip's kind as it was.
TEST_F(Undo, CancellingThePurgeQuestionLeavesTheFilesUntouched) {
    if (!cvtest::HaveTool("exiftool") || !cvtest::HaveTool("sha1sum"))
        GTEST_SKIP() << "exiftool tags the files, sha1sum reads them back";
    const fs::path folder = data_.dogJpg.parent_path();
    std::vector<std::string> digests;
    for (const fs::path &file : {data_.dogJpg, data_.catJpg}) {
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=Fox", file.string()}).exitCode,
                  0);
        const std::uint32_t image = CvDbE_SpecifyImageFilenameU(cvplat::Utf8ToUtf16(file.string()).c_str(), u'/', 0);
        ASSERT_NE(image, 0u);
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        CvMarkup_AugmentTags(&tags, data_.fox, 0, 0, 0);
        EXPECT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
        digests.push_back(cvtest::Run({"sha1sum", file.string()}).out);
    }
    CvDb_CreateSearchContext(&doc_.m_pSearchContext);
    ASSERT_NE(doc_.m_pSearchContext, nullptr);
    doc_.m_nThumbListKind = 1;

    CV_KWLIST_STRUCT_T keywords{0, 0, 1, nullptr, nullptr};
    CvMarkup_ModifyKwList(&keywords, data_.fox, 1, CV_KW_APPEND, "test");
    DialogAnswer answer(IDCANCEL);
    EXPECT_EQ(doc_.PurgeKeywordsFromFiles(&keywords, 0), 1);
    EXPECT_EQ(answer.seen, 1);
    EXPECT_EQ(doc_.m_pSearchContext->match_count, 2) << "both files hold Fox";
    EXPECT_EQ(doc_.m_nThumbListKind, 1);
    EXPECT_EQ(cvtest::Run({"sha1sum", data_.dogJpg.string()}).out, digests[0]);
    EXPECT_EQ(cvtest::Run({"sha1sum", data_.catJpg.string()}).out, digests[1]);
    CvMarkup_FreeKwList(&keywords);
    CvDb_DestroySearchContext(doc_.m_pSearchContext);
    doc_.m_pSearchContext = nullptr;
}

// The All Tags tree is drawn again with the framework's root open and its two Discovered branches in it;
// the TagSet tree loses its selection.
TEST_F(Undo, TheDiscoveredTagsRootIsDrawnAndOpened) {
    const std::uint32_t framework = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvinc_sf_01_001.cvtv");
    ASSERT_NE(framework, 0u);
    const std::uint32_t unstructured = CvDbE_LookUpKeyword("Discovered_Unstructured_Keywords", framework, 0, 0, 1);
    const std::uint32_t structured = CvDbE_LookUpKeyword("Discovered_Structured_Tags", framework, 0, 0, 1);
    ASSERT_NE(unstructured, 0u);
    ASSERT_NE(structured, 0u);
    // The personal vocabulary's attractor names where the framework is; here in the framework itself.
    CvDbE_PlaceAttractor(20, unstructured);
    desktest::PutAllTagsItem(allTags(), allTagsRoot_, framework, u"framework");
    data_.tagSet->SetItemState(data_.setCat, TVIS_SELECTED, TVIS_SELECTED);

    doc_.GetDiscoveredTagsRoot();
    const HTREEITEM frameworkItem = TaggingData::Node(framework)->all_tags_item;
    ASSERT_NE(frameworkItem, nullptr);
    EXPECT_TRUE(allTags().GetItemState(frameworkItem, TVIS_EXPANDED) & TVIS_EXPANDED);
    const HTREEITEM unstructuredItem = TaggingData::Node(unstructured)->all_tags_item;
    const HTREEITEM structuredItem = TaggingData::Node(structured)->all_tags_item;
    ASSERT_NE(unstructuredItem, nullptr);
    ASSERT_NE(structuredItem, nullptr);
    EXPECT_EQ(allTags().GetParentItem(unstructuredItem), frameworkItem);
    EXPECT_EQ(allTags().GetParentItem(structuredItem), frameworkItem);
    EXPECT_EQ(data_.tagSet->GetItemState(data_.setCat, TVIS_SELECTED), 0u);
}

// The Edit menu of the running program after one recorded group, Ctrl+Z on the main window, Redo from the
// menu and the flush question, grabbed to a PNG.
class UndoInTheRunningFrame : public desktest::RunningFrame {
protected:
    QMenu *EditMenu() {
        for (QAction *item : Window()->menuBar()->actions())
            if (item->text() == "&Edit")
                return item->menu();
        return nullptr;
    }
    // The Edit menu's undo and clipboard entries as it is about to show: text, with "-" before a greyed one.
    std::vector<std::string> EditEntries() {
        QMenu *edit = EditMenu();
        std::vector<std::string> out;
        if (!edit)
            return out;
        emit edit->aboutToShow();
        int groups = 0;
        for (QAction *action : edit->actions())
            if (action->isSeparator() && ++groups == 2)
                break;
            else if (!action->isSeparator())
                out.push_back((action->isEnabled() ? "" : "-") + action->text().toStdString());
        return out;
    }
};

TEST_F(UndoInTheRunningFrame, EditMenuCtrlZRedoAndTheFlushQuestion) {
    cvtest::TempDir dir("undo_running");
    TaggingData data;
    data.Build(doc_, dir.path());
    ASSERT_FALSE(HasFatalFailure());
    CV_KWLIST_STRUCT_T &list = doc_.m_UndoList.list;
    perTreenode *dog = TaggingData::Node(data.dog);
    const std::uint8_t type = dog->node_type;
    ASSERT_EQ(CvDbE_Redoolet(u"Retype Dog", &list, &doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition), 0);
    doc_.ApplyKeywordChange(&doc_.m_nUndoPosition, 1, data.dog, CV_NT_TAB, 0, 131, 0);
    CvDbE_UndoEntry(u"Retype Dog", &list, doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition, 204, 0, 0, 0, data.dog,
                    &doc_.m_AdditionalUserNames);
    const int count = list.count;
    EXPECT_EQ(EditEntries(), (std::vector<std::string>{"Undo Retype Dog", "-Nothing to Redo", "&Copy", "&Paste"}));

    Window()->activateWindow();
    QTest::keyClick(Window(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return doc_.m_nUndoPosition == 0; }));
    EXPECT_EQ(TaggingData::Node(data.dog)->node_type, type);
    EXPECT_EQ(EditEntries(), (std::vector<std::string>{"-Nothing to Undo", "Redo Retype Dog", "&Copy", "&Paste"}));

    QMenu *edit = EditMenu();
    ASSERT_NE(edit, nullptr);
    edit->actions()[1]->trigger();
    EXPECT_EQ(doc_.m_nUndoPosition, count);
    EXPECT_EQ(TaggingData::Node(data.dog)->node_type, CV_NT_TAB);

    fs::create_directories(kArtefacts);
    DialogAnswer answer(IDCANCEL, kArtefacts / "undo_flush_question.png");
    EXPECT_EQ(doc_.ConfirmFlushUndo(u"Delete Keyword Node Dog", 0), 0);
    EXPECT_EQ(answer.seen, 1);
    EXPECT_TRUE(answer.grabbed);
    EXPECT_EQ(list.count, count);
    CvDbE_FreeUndoSwathe(0, &list);
    doc_.m_nUndoPosition = 0;
}

// In the thumbstrip Ctrl+Z undoes one group, the last, even where the frame's own Ctrl+Z could take the key
// too, and Ctrl+Y redoes it.
TEST_F(UndoInTheRunningFrame, CtrlZAndCtrlYInTheThumbstrip) {
    cvtest::TempDir dir("undo_strip");
    TaggingData data;
    data.Build(doc_, dir.path());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(doc_.m_pThumbsList, nullptr);
    CV_KWLIST_STRUCT_T &list = doc_.m_UndoList.list;
    std::vector<int> ends;
    for (std::uint32_t k : {data.dog, data.cat}) {
        ASSERT_EQ(CvDbE_Redoolet(u"Retype", &list, &doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition), 0);
        doc_.ApplyKeywordChange(&doc_.m_nUndoPosition, 1, k, CV_NT_TAB, 0, 131, 0);
        CvDbE_UndoEntry(u"Retype", &list, doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition, 204, 0, 0, 0, k,
                        &doc_.m_AdditionalUserNames);
        ends.push_back(doc_.m_nUndoPosition);
    }
    QWidget *strip = doc_.m_pThumbsList->GetWidget();
    ASSERT_NE(strip, nullptr);
    Window()->activateWindow();
    strip->setFocus();
    QTest::keyClick(strip, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return doc_.m_nUndoPosition != ends[1]; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(doc_.m_nUndoPosition, ends[0]) << "one group undone";
    EXPECT_EQ(TaggingData::Node(data.cat)->node_type, CV_NT_BUTTON);
    EXPECT_EQ(TaggingData::Node(data.dog)->node_type, CV_NT_TAB);
    QTest::keyClick(strip, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return doc_.m_nUndoPosition == ends[1]; }));
    EXPECT_EQ(TaggingData::Node(data.cat)->node_type, CV_NT_TAB);
    CvDbE_FreeUndoSwathe(0, &list);
    doc_.m_nUndoPosition = 0;
}

} // namespace
