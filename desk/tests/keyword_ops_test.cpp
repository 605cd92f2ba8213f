// The keyword operation engine on one keyword over the shared tagging fixture: recording, undo and redo of
// string properties, renames, node fields and the version step, keywords found again by their paths after
// they were made anew, and the quick delete of a file in the running program's thumbstrip.
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/undo.h"
#include "keyword_ops_fixture.h"
#include "metadata/meta_data_view.h"
#include "running_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using desktest::KeywordOpsFixture;
using desktest::TaggingData;

class KeywordOps : public KeywordOpsFixture {
protected:
    // Whether the property has an entry for the language at all (an empty text included).
    static bool HasEntry(std::uint32_t keyword, const char *language, const char *property = "friendly_name") {
        const std::uint32_t p = CvDbE_LookUpKeyword(property, keyword, 0, 0, 2);
        return p != 0 && CvDbE_LookUpKeyword(language, p, 0, 0, 2) != 0;
    }
    static std::string Name(std::uint32_t keyword) {
        const char *name = CvDbE_GetKeywordName(keyword);
        return name ? name : "";
    }
    CV_KWLIST_STRUCT_T &List() { return doc_.m_UndoList.list; }
};

// A text set in a language that had none goes again on Undo (no entry is left, not an empty one) and comes
// back on Redo; the other languages stay as they were.
TEST_F(KeywordOps, FriendlyNameInANewLanguageIsRemovedByUndo) {
    ASSERT_EQ(Text(data_.dog, "de"), std::nullopt);
    const std::optional<std::u16string> english = Text(data_.dog, "en");
    ASSERT_EQ(english, u"Dog");
    static const char german[] = "de";
    const int item = Record(data_.dog, reinterpret_cast<uintptr_t>(u"Katze"), reinterpret_cast<uintptr_t>(german), 120);
    EXPECT_EQ(Text(data_.dog, "de"), u"Katze");
    EXPECT_TRUE(HasEntry(data_.dog, "de"));
    Undo(item);
    EXPECT_EQ(Text(data_.dog, "de"), std::nullopt);
    EXPECT_FALSE(HasEntry(data_.dog, "de"));
    EXPECT_EQ(Text(data_.dog, "en"), english);
    Redo(item);
    EXPECT_EQ(Text(data_.dog, "de"), u"Katze");
    EXPECT_EQ(Text(data_.dog, "en"), english);
}

// Undo of a changed text brings back the earlier text of that language; a removal is undone the same way.
TEST_F(KeywordOps, StringPropertiesGoBackToTheirEarlierText) {
    struct Case {
        int operation;
        const char *property;
        const char16_t *text; // null: remove
    };
    static const char english[] = "en";
    for (const Case &c : {Case{120, "friendly_name", u"Hound"}, Case{121, "help_string", u"A dog"},
                          Case{122, "tool_tip", u"Tip"}, Case{120, "friendly_name", nullptr}}) {
        SCOPED_TRACE(c.property);
        const std::optional<std::u16string> before = Text(data_.cat, "en", c.property);
        const int item =
            Record(data_.cat, reinterpret_cast<uintptr_t>(c.text), reinterpret_cast<uintptr_t>(english), c.operation);
        EXPECT_EQ(Text(data_.cat, "en", c.property),
                  c.text ? std::optional<std::u16string>(c.text) : std::optional<std::u16string>());
        Undo(item);
        EXPECT_EQ(Text(data_.cat, "en", c.property), before);
        Redo(item);
        Undo(item);
    }
}

TEST_F(KeywordOps, RenameKeepsSixtyThreeCharactersAndUndoRestoresTheOldName) {
    const std::u16string wanted(80, u'w');
    const int item = Record(data_.dog, reinterpret_cast<uintptr_t>(wanted.c_str()), 0, 130);
    EXPECT_EQ(Name(data_.dog), std::string(63, 'w'));
    Undo(item);
    EXPECT_EQ(Name(data_.dog), "Dog");
    EXPECT_EQ(CvDbE_LookUpKeyword("Dog", data_.animals, 0, 0, 1), data_.dog);
    Redo(item);
    EXPECT_EQ(Name(data_.dog), std::string(63, 'w'));
    // The friendly name is another operation's.
    EXPECT_EQ(Text(data_.dog, "en"), u"Dog");
}

// Each field keeps its old value for Undo and takes the new one again on Redo; 8-bit codes are read
// sign-extended.
TEST_F(KeywordOps, NodeFieldsAreSetUndoneAndRedone) {
    perTreenode *owl = TaggingData::Node(data_.owl);
    struct Case {
        int operation;
        std::uint64_t value;
        std::function<std::uint64_t()> read;
    };
    const Case cases[] = {
        {101, 0x85, [&] { return owl->data_type; }},
        {102, 7, [&] { return owl->initial_data_type; }},
        {104, 9, [&] { return owl->initial_param_type; }},
        {105, 4, [&] { return owl->compartment; }},
        {106, 2, [&] { return owl->bag_type; }},
        {107, 0xdeadbeef, [&] { return static_cast<std::uint32_t>(owl->code2); }},
        {108, 1234, [&] { return static_cast<std::uint32_t>(owl->code); }},
        {110, 0x40000401u, [&] { return owl->node_flags; }},
        {111, 0x123456789abcdefull, [&] { return owl->node_flags2; }},
        {112, 0x10, [&] { return owl->display_flags; }},
        {113, 0x40, [&] { return owl->change_flags; }},
        {131, CV_NT_BYPASSED_BUTTON, [&] { return owl->node_type; }},
        {132, CV_NT_BUTTONTAB, [&] { return owl->initial_node_type; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        const std::uint64_t before = c.read();
        const int item = Record(data_.owl, c.value, 0, c.operation);
        EXPECT_EQ(c.read(), c.value);
        Undo(item);
        EXPECT_EQ(c.read(), before);
        Redo(item);
        EXPECT_EQ(c.read(), c.value);
        Undo(item);
    }
    owl->data_type = 0xfe;
    const int item = Record(data_.owl, 1, 0, 101);
    const auto *recorded = reinterpret_cast<const CV_UNDO_ITEM_T *>(List().keys[item]);
    EXPECT_EQ(recorded->text, ~std::uint64_t{1});
}

// The item keeps copies of its own: the caller's text may go at once.
TEST_F(KeywordOps, ParamStringKeepsItsOwnCopies) {
    perTreenode *owl = TaggingData::Node(data_.owl);
    ASSERT_EQ(owl->node_name, nullptr);
    std::string caller = "x=1";
    const int item = Record(data_.owl, reinterpret_cast<uintptr_t>(caller.data()), 0, 109);
    caller.assign("zzz");
    ASSERT_NE(owl->node_name, nullptr);
    EXPECT_STREQ(owl->node_name, "x=1");
    Undo(item);
    EXPECT_EQ(owl->node_name, nullptr);
    Redo(item);
    ASSERT_NE(owl->node_name, nullptr);
    EXPECT_STREQ(owl->node_name, "x=1");
    const int second = Record(data_.owl, 0, 0, 109);
    EXPECT_EQ(owl->node_name, nullptr);
    Undo(second);
    EXPECT_STREQ(owl->node_name, "x=1");
}

// Recording below the count drops the redo part; group entries and codes without meaning do nothing.
TEST_F(KeywordOps, RecordingBelowTheCountDropsTheRedoPart) {
    int opener = 0;
    ASSERT_EQ(CvDbE_Redoolet(u"group", &List(), &opener, &doc_.m_nUndoPosition), 0);
    for (std::uint64_t type : {CV_NT_BUTTONTAB, CV_NT_BYPASSED_BUTTON, CV_NT_TAB})
        Record(data_.dog, type, 0, 131);
    CvDbE_UndoEntry(u"group", &List(), opener, &doc_.m_nUndoPosition, 204, 0, 0, 0, data_.dog,
                    &doc_.m_AdditionalUserNames);
    ASSERT_EQ(List().count, 5);
    const std::uint8_t type = TaggingData::Node(data_.dog)->node_type;
    Undo(0); // the group begin
    Redo(4); // the group end
    EXPECT_EQ(TaggingData::Node(data_.dog)->node_type, type);

    doc_.m_nUndoPosition = 2;
    Record(data_.cat, 0, 0, 200); // no such operation: an item without effect
    EXPECT_EQ(List().count, 3);
    EXPECT_EQ(doc_.m_nUndoPosition, 3);
    Undo(2);
    Redo(2);
    EXPECT_EQ(TaggingData::Node(data_.cat)->node_type, CV_NT_BUTTON);
}

// With no keyword to act on, the item takes nothing of the caller's: freeing the list leaves the caller's
// texts alone.
TEST_F(KeywordOps, NoKeywordNoTexts) {
    static const char language[] = "en";
    std::u16string name = u"Name";
    for (int operation : {109, 120, 125, 130})
        Record(0, reinterpret_cast<uintptr_t>(name.data()), reinterpret_cast<uintptr_t>(language), operation);
    for (int i = 0; i < List().count; ++i) {
        const auto *item = reinterpret_cast<const CV_UNDO_ITEM_T *>(List().keys[i]);
        EXPECT_EQ(item->details, 0u);
        EXPECT_EQ(item->text, 0u);
        // The language of a string property would be the item's own copy.
        if (item->item_kind >= 120 && item->item_kind <= 125) {
            EXPECT_EQ(item->caller_values[0] | item->caller_values[1], 0);
        }
    }
    CvDbE_FreeUndoSwathe(0, &List());
    EXPECT_EQ(name, u"Name");
}

// The item finds its keyword by path after the keyword was deleted and made again under a new number;
// a path that no longer resolves leaves everything as it is.
TEST_F(KeywordOps, ItemsFindTheirKeywordAgainByPath) {
    const int item = Record(data_.dog, CV_NT_BYPASSED_BUTTON, 0, 131);
    ASSERT_EQ(TaggingData::Node(data_.dog)->node_type, CV_NT_BYPASSED_BUTTON);

    const std::uint32_t dog = MakeAnew(data_.dog, data_.animals, u"Dog");
    ASSERT_NE(dog, 0u);
    ASSERT_NE(dog, data_.dog);

    Undo(item);
    EXPECT_EQ(TaggingData::Node(dog)->node_type, CV_NT_BUTTON);
    Redo(item);
    EXPECT_EQ(TaggingData::Node(dog)->node_type, CV_NT_BYPASSED_BUTTON);

    // Gone again: the item is skipped, and neither keyword named Dog before is touched.
    perTreenode *first = TaggingData::Node(data_.dog);
    first->node_type = CV_NT_BUTTONTAB;
    perTreenode *second = TaggingData::Node(dog);
    CvDbu_ClearSubTree(&allTags(), second->all_tags_item, 3, 0, 1, &allTags(), nullptr);
    ASSERT_EQ(CvDbE_DestroyKeyword(dog, 1, 0), 0);
    const std::string before = AllTagsDump("before.ttx");
    Undo(item);
    EXPECT_EQ(AllTagsDump("after.ttx"), before);
    EXPECT_EQ(first->node_type, CV_NT_BUTTONTAB);
    EXPECT_EQ(second->node_type, CV_NT_BYPASSED_BUTTON);
}

// Chart membership: the keyword leaves the chart list given as the new value; list 0 changes nothing.
TEST_F(KeywordOps, ChartMembershipLeavesTheListGiven) {
    CMetaDataView chart;
    chart.SetDocument(&doc_);
    ASSERT_TRUE(chart.Create(nullptr, u"chart", 0, RECT{0, 0, 100, 100}, nullptr, 0));
    ASSERT_EQ(doc_.m_pMetaDataView, &chart);
    CV_KWLIST_STRUCT_T inner[2] = {{0, 0, 1, nullptr, nullptr}, {0, 0, 1, nullptr, nullptr}};
    CV_KWLIST_STRUCT_T outer{0, 0, 1, nullptr, nullptr};
    for (CV_KWLIST_STRUCT_T &list : inner)
        CvMarkup_ModifyKwList(&outer, reinterpret_cast<uintptr_t>(&list), 0, CV_KW_APPEND, "test");
    for (CV_KWLIST_STRUCT_T &list : inner)
        for (std::uint32_t k : {data_.dog, data_.cat})
            CvMarkup_ModifyKwList(&list, k, 0, CV_KW_APPEND, "test");
    CV_KWLIST_STRUCT_T *own = doc_.m_pChartLists;
    doc_.m_pChartLists = &outer;
    const auto keys = [](const CV_KWLIST_STRUCT_T &list) {
        std::vector<std::uint32_t> out;
        for (int i = 0; i < list.count; ++i)
            out.push_back(static_cast<std::uint32_t>(list.keys[i]));
        return out;
    };
    const std::vector<std::uint32_t> both{data_.dog, data_.cat}, cat{data_.cat};

    const int item = Record(data_.dog, 1, 0, 115);
    EXPECT_EQ(keys(inner[1]), cat);
    EXPECT_EQ(keys(inner[0]), both);
    Redo(item);
    EXPECT_EQ(keys(inner[1]), cat);
    Record(data_.cat, 0, 0, 115);
    EXPECT_EQ(keys(inner[0]), both);
    EXPECT_EQ(keys(inner[1]), cat);

    doc_.m_pChartLists = own;
    for (CV_KWLIST_STRUCT_T &list : inner)
        CvMarkup_FreeKwList(&list);
    CvMarkup_FreeKwList(&outer);
    chart.DestroyWindow();
}

// The version step: Redo leaves the version as Undo left it.
TEST_F(KeywordOps, VersionStepIsUndoneAndNotRedone) {
    auto minor = [&] {
        const std::string uri = CvDbu_GetURI(data_.zoo) ? CvDbu_GetURI(data_.zoo) : "";
        return uri.substr(uri.rfind('_') + 1);
    };
    perTreenode *zoo = TaggingData::Node(data_.zoo);
    zoo->node_flags |= 0x800000; // a new version is due
    const std::string first = minor();
    const int item = Record(data_.dog, 0, 0, 99);
    const std::string stepped = minor();
    EXPECT_NE(stepped, first);
    Undo(item);
    EXPECT_EQ(minor(), first);
    EXPECT_NE(zoo->node_flags & 0x800000, 0u);
    Redo(item);
    EXPECT_EQ(minor(), first);
}

// --- Quick delete, in the running program with its thumbstrip ---------------------------------------------

class QuickDelete : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(strip_.CreateStrip(&frame_, 4250, &doc_));
        doc_.m_pThumbsList = &strip_;
        folder_ = dir_.path() / "pics";
        fs::create_directories(folder_);
        file_ = folder_ / "a.jpg";
        ASSERT_EQ(cvtest::Run({"convert", "-size", "16x16", "xc:teal", file_.string()}).exitCode, 0);
        ASSERT_NE(strip_.AddFile(Path(), nullptr), nullptr);
        if (Image() == 0)
            CvDbE_SpecifyImageFilenameU(Path().c_str(), u'/', 0);
        ASSERT_NE(Image(), 0u);
    }
    void TearDown() override {
        if (immutable_)
            cvtest::Run({"chattr", "-i", folder_.string()});
        doc_.m_pThumbsList = nullptr;
        strip_.DestroyWindow();
        RunningFrame::TearDown();
    }
    std::u16string Path() const { return cvplat::Utf8ToUtf16(file_.string()); }
    std::uint32_t Image() const { return CvDbE_SpecifyImageFilenameU(Path().c_str(), u'/', 1); }
    std::string Listing() { return cvtest::Run({"ls", "-a", folder_.string()}).out; }
    int Record() {
        const int index = doc_.m_nUndoPosition;
        doc_.ApplyKeywordChange(&doc_.m_nUndoPosition, 1, 0, CCorvaneDoc::MakeQuickDeleteRecord(Path()), 0, 98, 0);
        return index;
    }

    cvtest::TempDir dir_{"quickdelete"};
    fs::path folder_, file_;
    CThumbsListCtrl strip_;
    bool immutable_ = false;
};

TEST_F(QuickDelete, HidesTheFileAndUndoBringsItBack) {
    const int item = Record();
    EXPECT_EQ(Listing(), ".\n..\n.a.jpg.hid\n");
    EXPECT_EQ(Image(), 0u);
    EXPECT_EQ(strip_.FindItemByPath(Path()), nullptr);

    int index = item;
    doc_.ApplyKeywordChange(&index, 2, 0, 0, 0, 0, 0);
    EXPECT_EQ(Listing(), ".\n..\na.jpg\n");
    EXPECT_TRUE(cvtest::SpinUntil([&] { return strip_.FindItemByPath(Path()) != nullptr; }));
}

TEST_F(QuickDelete, AFolderThatCannotBeWrittenKeepsEverything) {
    immutable_ = cvtest::Run({"chattr", "+i", folder_.string()}).exitCode == 0;
    if (!immutable_)
        GTEST_SKIP() << "chattr +i is not available here";
    const int item = Record();
    EXPECT_EQ(Listing(), ".\n..\na.jpg\n");
    EXPECT_NE(Image(), 0u);
    EXPECT_NE(strip_.FindItemByPath(Path()), nullptr);
    int index = item;
    doc_.ApplyKeywordChange(&index, 2, 0, 0, 0, 0, 0);
    EXPECT_EQ(Listing(), ".\n..\na.jpg\n");
    EXPECT_NE(strip_.FindItemByPath(Path()), nullptr);
}

} // namespace
