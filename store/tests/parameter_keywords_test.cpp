/*
 * Runs the store's parameter keyword operations against small hand-made trees and reads the
 * results back from image slots and keyword lists. Nodes are made under a shared branch, ImageWith
 * stores tags on an image, a store call changes types or values, and ValueOf fetches what the slot
 * then holds. A text value is a pointer to an allocated copy, or a vault reference when its lowest
 * bit is set. The node types must therefore match what the slot holds whenever the store
 * interprets it. The vault cases add a fixture that opens real vault files in a temporary folder.
 */
#include "catalogue/thumbnail_cache.h"
#include "catalogue/vault_internal.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/images.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_values.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/vaults.h"
#include "cvtest/support.h"
#include "store_fixture.h"
#include "tables/image_state.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using cvtest::MakeNode;

// Allocates through the markup allocator because these copies are handed to node records and image
// slots, which the store manages with that allocator. The length includes the terminator, so "42"
// takes 3 bytes.
char *TaggedCopy(const char *text) {
    const size_t n = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(n), 1, "test"));
    std::memcpy(copy, text, n);
    return copy;
}

struct Tag {
    uint32_t keyword;
    uint64_t value;
};

// Builds a tag list, moves the image to it and releases the list arrays. Pointers given as tag
// values now belong to the image's slots, so callers do not free them.
uint32_t ImageWith(const char16_t *path, const std::vector<Tag> &tags) {
    const uint32_t image = CvDbE_SpecifyImageFilenameU(path, u'/', 0);
    CV_TAGS_T list{};
    // The zero entry occupies index 0, so the first real tag lands in slot 1. ValueOf and the
    // direct slot checks rely on this offset.
    CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
    for (const Tag &t : tags)
        CvMarkup_AugmentTags(&list, t.keyword, 0, t.value, 0);
    EXPECT_EQ(CvDbE_MoveImage(image, 0, &list), 0);
    CvMarkup_ReleaseTags(&list);
    return image;
}

// Returns the first match from slot 1 on. A missing keyword also returns 0, which is a valid
// stored value, so the recorded failure is what tells the two apart.
uint64_t ValueOf(uint32_t image, uint32_t keyword) {
    const ImageRecord &r = cvstore::Image(image);
    for (int32_t s = 1; s < r.slot_count; ++s)
        if (r.slot_keywords()[s] == keyword)
            return r.slot_values()[s];
    ADD_FAILURE() << "no slot for keyword " << keyword;
    return 0;
}

// Gives each test the branch Places > Rome. The base SetUp runs first because the nodes are made
// in the store it prepares.
class ParameterKeywords : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        places = MakeNode("Places", 0, CV_NT_TAB, 0);
        rome = MakeNode("Rome", places, CV_NT_BUTTON);
    }
    uint32_t places = 0, rome = 0;
};

TEST_F(ParameterKeywords, OnlyUserMadeWritableNodesBecomeParameters) {
    struct Case {
        uint32_t display_flags;
        uint32_t node_flags;
        bool changed;
    } cases[] = {{0x40, 0, true}, {0, 0, false}, {0x40, CV_NF_READONLY, false}};
    int n = 0;
    for (const Case &c : cases) {
        const uint32_t k = MakeNode(("Node" + std::to_string(n++)).c_str(), places, CV_NT_BUTTON);
        perTreenode *r = CvDbu_GetTS(k);
        r->display_flags = c.display_flags;
        r->node_flags = c.node_flags;
        CvDbE_ConvertToParamTaker(r, CV_PT_US_INTEGER, CV_DT_LONG);
        // n was already incremented when the node was named, so a failure in the first row prints
        // 1. A refused conversion must leave both the current and the initial types at none.
        EXPECT_EQ(r->param_type, c.changed ? CV_PT_US_INTEGER : CV_PT_NONE) << n;
        EXPECT_EQ(r->initial_param_type, c.changed ? CV_PT_US_INTEGER : CV_PT_NONE) << n;
        EXPECT_EQ(r->data_type, c.changed ? CV_DT_LONG : CV_DT_NONE) << n;
        EXPECT_EQ(r->initial_data_type, c.changed ? CV_DT_LONG : CV_DT_NONE) << n;
        EXPECT_EQ((r->node_flags & CV_NF_ENABLED) != 0, c.changed) << n;
    }
}

TEST_F(ParameterKeywords, ChoiceValuesInChildOrderDepthFirst) {
    const uint32_t colour = MakeNode("Colour", rome, CV_NT_PARAM_NODE);
    CvDbu_GetTS(colour)->param_type = CV_PT_CHOICE;
    std::vector<uint32_t> choices;
    for (const char *name : {"red", "green", "blue"}) {
        const uint32_t c = MakeNode(name, colour, CV_NT_CHOICE_NODE);
        // The list is expected to hold the nodes whose node_name is set here. The node called
        // "unnamed" below gets none.
        CvDbu_GetTS(c)->node_name = TaggedCopy(name);
        choices.push_back(c);
    }
    // Has no node_name, so it is not listed itself, but the walk still descends through it and
    // finds "teal".
    const uint32_t unnamed = MakeNode("unnamed", colour, CV_NT_CHOICE_NODE);
    CvDbu_GetTS(unnamed)->param_type = CV_PT_CHOICE;
    const uint32_t nested = MakeNode("teal", unnamed, CV_NT_CHOICE_NODE);
    CvDbu_GetTS(nested)->node_name = TaggedCopy("teal");
    cvtest::MakePlain("not a choice", colour);

    CV_KWLIST_STRUCT_T list{};
    // A stale entry is put in first. The count of 4 and "red" at index 0 later prove that the call
    // empties the list before filling it.
    CvMarkup_ModifyKwList(&list, 999, 1, CV_KW_APPEND, "test");
    CvDbE_GetPersistentChoiceList(CvDbu_GetTS(colour), &list, 1);
    // "unnamed" is the fourth child, so its descendant comes after red, green and blue.
    choices.push_back(nested);
    ASSERT_EQ(list.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.keys[i], choices[i]) << i;
        EXPECT_EQ(list.values[i], 1u) << i;
    }
    // A node that is no parameter lists nothing.
    CvDbE_GetPersistentChoiceList(CvDbu_GetTS(rome), &list, 1);
    // The four earlier entries are gone too: a node without a parameter type still clears the
    // list.
    EXPECT_EQ(list.count, 0);
    CvMarkup_FreeKwList(&list);
}

TEST_F(ParameterKeywords, IntegerSwitchedToTextKeepsItsDigits) {
    const uint32_t count = MakeNode("Count", rome, CV_NT_PARAM_NODE);
    perTreenode *r = CvDbu_GetTS(count);
    r->param_type = CV_PT_US_INTEGER;
    r->data_type = CV_DT_LONG;
    const uint32_t a = ImageWith(u"/photos/a.jpg", {{rome, 0}, {count, 42}});
    const uint32_t b = ImageWith(u"/photos/b.jpg", {{count, 0}});

    // The record gets its new types before the cleanup, which is why the old types have to be
    // passed as arguments: the record can no longer tell how the stored 42 was encoded.
    r->param_type = CV_PT_TEXT;
    r->data_type = CV_DT_TEXT;
    CvDbE_DoParamValueCleanup(count, CV_PT_US_INTEGER, CV_DT_LONG);
    const uint64_t text = ValueOf(a, count);
    ASSERT_NE(text, 0u);
    // A clear lowest bit means a resident pointer. Without this check the cast below could read
    // through a vault reference.
    ASSERT_EQ(text & 1u, 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<uintptr_t>(text)), "42");
    // The conversion must touch only slots of the given keyword, so the plain tag beside it keeps
    // its zero.
    EXPECT_EQ(ValueOf(a, rome), 0u);
    EXPECT_EQ(ValueOf(b, count), 0u) << "an empty value stays empty";
}

TEST_F(ParameterKeywords, PositionSwitchedToTextLeavesNoBlockBehind) {
    const uint32_t where = MakeNode("Where", rome, CV_NT_PARAM_NODE);
    perTreenode *r = CvDbu_GetTS(where);
    r->param_type = CV_PT_GPS;
    // Four doubles are allocated and two are set; the rest stay zero from the allocation. The
    // block passes to the image with the tag.
    auto *position = static_cast<double *>(CvMarkup_Calloc(4, sizeof(double), "test"));
    position[0] = 41.9;
    position[1] = 12.5;
    const uint32_t a = ImageWith(u"/photos/a.jpg", {{where, reinterpret_cast<uintptr_t>(position)}});
    char expected[80] = {};
    // The expected text is rendered while the slot still holds the position, since the block does
    // not survive the conversion.
    CvDbu_MakeParamToString(CV_PT_GPS, r->data_type, ValueOf(a, where), expected, sizeof expected);

    r->param_type = CV_PT_TEXT;
    r->data_type = CV_DT_TEXT;
    CvDbE_DoParamValueCleanup(where, CV_PT_GPS, 0);
    const uint64_t text = ValueOf(a, where);
    ASSERT_NE(text, 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<uintptr_t>(text)), expected);
    // The position block is freed by the conversion; the leak checker of the sanitizer build sees it.
}

TEST_F(ParameterKeywords, TextValuesOfAnOldTextParameterStay) {
    const uint32_t note = MakeNode("Note", rome, CV_NT_PARAM_NODE);
    perTreenode *r = CvDbu_GetTS(note);
    r->param_type = CV_PT_TEXT;
    r->data_type = CV_DT_TEXT;
    char *held = TaggedCopy("17");
    const uint32_t a = ImageWith(u"/photos/a.jpg", {{note, reinterpret_cast<uintptr_t>(held)}});
    // The raw slot value is remembered, so the comparison after the cleanup proves that the very
    // same pointer is kept, not merely an equal text.
    const uint64_t before = ValueOf(a, note);
    r->param_type = CV_PT_US_INTEGER;
    r->data_type = CV_DT_LONG;
    CvDbE_DoParamValueCleanup(note, CV_PT_TEXT, CV_DT_TEXT);
    EXPECT_EQ(ValueOf(a, note), before);
    // The slot still holds a text pointer, so the record is set back to text before teardown and
    // type and value agree again.
    r->param_type = CV_PT_TEXT;
    r->data_type = CV_DT_TEXT;
}

TEST_F(ParameterKeywords, StoredValueReplacedInFirstParameterSlot) {
    const uint32_t count = MakeNode("Count", rome, CV_NT_PARAM_NODE);
    const uint32_t other = MakeNode("Other", rome, CV_NT_PARAM_NODE);
    const uint32_t a = ImageWith(u"/photos/a.jpg", {{other, 5}, {count, 7}, {count, 8}});
    // The result is the index of the slot changed. Slot 1 holds the other keyword, so the first
    // match for count is slot 2.
    EXPECT_EQ(CvDbE_UpdateStoredMetadataDatabase(a, count, 0x2A, 0x1), 2);
    const ImageRecord &r = cvstore::Image(a);
    // The last two arguments are the low and high halves of the value: 0x1 shifted up 32 bits plus
    // 0x2A gives 0x10000002A.
    EXPECT_EQ(r.slot_values()[2], 0x10000002Aull);
    // The second slot with the same keyword is left alone; only the first match is replaced.
    EXPECT_EQ(r.slot_values()[3], 8u);
    EXPECT_EQ(r.slot_values()[1], 5u);

    const uint32_t b = ImageWith(u"/photos/b.jpg", {{other, 5}});
    // An image without the keyword gives -1 and gains no slot. Image 0 and an index that was never
    // made give -1 as well.
    EXPECT_EQ(CvDbE_UpdateStoredMetadataDatabase(b, count, 1, 0), -1);
    EXPECT_EQ(cvstore::Image(b).slot_values()[1], 5u);
    EXPECT_EQ(CvDbE_UpdateStoredMetadataDatabase(0, count, 1, 0), -1);
    EXPECT_EQ(CvDbE_UpdateStoredMetadataDatabase(12345, count, 1, 0), -1);
}

// Wraps a fresh copy as a tag value; the image it is stored on takes it over.
uint64_t Text(const char *text) {
    return reinterpret_cast<uintptr_t>(TaggedCopy(text));
}

TEST_F(ParameterKeywords, FilterKeepsForeignNamespacesWithListedPrefixes) {
    char known[512] = {};
    ASSERT_EQ(CvMarkup_MakeUri(CV_CORE_PREFIX, "places", 1, 1, known, sizeof known, 0), 0);
    // A root made by a look-up stays discovered until its vocabulary is loaded.
    const uint32_t known_root =
        CvDbs_FindUniverseRootForNamespace(0, nullptr, known, 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(known_root, 0u);
    // With the flag cleared this root counts as a known vocabulary, so image b, which names it, is
    // dropped from the list.
    CvDbu_GetTS(known_root)->node_flags &= ~CV_NF_DISCOVERED;
    char found[512] = {};
    ASSERT_EQ(CvMarkup_MakeUri(CV_CORE_PREFIX, "found", 1, 1, found, sizeof found, 0), 0);
    const uint32_t found_root =
        CvDbs_FindUniverseRootForNamespace(0, nullptr, found, 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(found_root, 0u);
    // A root that is merely discovered still counts as foreign, which is what keeps image e.
    CvDbu_GetTS(found_root)->node_flags |= CV_NF_DISCOVERED;

    const uint32_t prefix = MakeNode("Prefix", rome, CV_NT_PARAM_NODE);
    const uint32_t space = MakeNode("Namespace", rome, CV_NT_PARAM_NODE);
    for (uint32_t k : {prefix, space}) {
        CvDbu_GetTS(k)->param_type = CV_PT_TEXT;
        CvDbu_GetTS(k)->data_type = CV_DT_TEXT;
    }
    const char *foreign = "http://elsewhere.example/birds_01_001";
    // Six images, two of which stay: a has a foreign namespace and a listed prefix. Dropped are b
    // for its known namespace, c because "abz" differs from "abc" in the third letter, d for
    // having no namespace and f for its empty prefix.
    const uint32_t a = ImageWith(u"/p/a.jpg", {{space, Text(foreign)}, {prefix, Text("b:abcdef")}});
    const uint32_t b = ImageWith(u"/p/b.jpg", {{space, Text(known)}, {prefix, Text("b:abcdef")}});
    const uint32_t c = ImageWith(u"/p/c.jpg", {{space, Text(foreign)}, {prefix, Text("b:abzdef")}});
    const uint32_t d = ImageWith(u"/p/d.jpg", {{prefix, Text("b:abcdef")}});
    const uint32_t e = ImageWith(u"/p/e.jpg", {{space, Text(found)}, {prefix, Text("q:xyz")}});
    const uint32_t f = ImageWith(u"/p/f.jpg", {{space, Text(foreign)}, {prefix, Text("")}});

    CV_KWLIST_STRUCT_T prefixes{};
    // The key points to the prefix text and the value is the number of characters compared, so
    // "xyzzy" with 2 matches on "xy" and accepts "q:xyz". The comparison applies to the text after
    // the colon.
    CvMarkup_ModifyKwList(&prefixes, reinterpret_cast<uintptr_t>("abc"), 3, CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(&prefixes, reinterpret_cast<uintptr_t>("xyzzy"), 2, CV_KW_APPEND, "test");
    CV_KWLIST_STRUCT_T images{};
    for (uint32_t i : {a, b, c, d, e, f})
        CvMarkup_ModifyKwList(&images, i, 1, CV_KW_APPEND, "test");
    CvDbE_FilterImageList(prefix, space, &prefixes, &images);
    // The list is filtered in place and the survivors keep their order.
    EXPECT_EQ(std::vector<uintptr_t>(images.keys, images.keys + images.count), (std::vector<uintptr_t>{a, e}));
    CvMarkup_FreeKwList(&images);
    CvMarkup_FreeKwList(&prefixes);
}

// Opens vaults of its own on top of the keyword fixture. Vaults left open by earlier code are
// closed and the thumbnail cache reset first; TearDown does the same before the base fixture takes
// the store down.
class StoredParameterVaults : public ParameterKeywords {
protected:
    void SetUp() override {
        ParameterKeywords::SetUp();
        ASSERT_TRUE(dir.ok());
        cvstore::CloseVaults();
        cvstore::CvDb_ResetThumbnailCache();
        std::uint32_t flags = 0;
        ASSERT_TRUE(cvstore::OpenVaults(StringPath().u16string(), flags));
    }
    void TearDown() override {
        cvstore::CloseVaults();
        cvstore::CvDb_ResetThumbnailCache();
        ParameterKeywords::TearDown();
    }
    std::filesystem::path StringPath() const { return dir / "Corvane.cvsv"; }
    std::filesystem::path ThumbPath() const { return dir / "Corvanf.cvsv"; }
    cvtest::TempDir dir{"params"};
};

TEST_F(StoredParameterVaults, VaultedTextsBecomeResident) {
    const uint32_t note = MakeNode("Note", rome, CV_NT_PARAM_NODE);
    CvDbu_GetTS(note)->param_type = CV_PT_TEXT;
    uint64_t reference = reinterpret_cast<uintptr_t>(TaggedCopy("a long caption"));
    // Vaultize replaces the pointer in place with a reference whose lowest bit is 1, so the
    // variable must not be read as a text afterwards.
    ASSERT_EQ(CvDbE_Vaultize(&reference), 0);
    ASSERT_EQ(reference & 1u, 1u);
    const uint32_t a = ImageWith(u"/photos/a.jpg", {{rome, 0}, {note, reference}});
    // Loads the texts of this one keyword back: the slot changes from an odd reference to a
    // pointer, while the zero under rome stays.
    CvDbE_RetrieveParamValues(note);
    const uint64_t resident = ValueOf(a, note);
    ASSERT_EQ(resident & 1u, 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<uintptr_t>(resident)), "a long caption");
    EXPECT_EQ(ValueOf(a, rome), 0u);
}

TEST_F(StoredParameterVaults, FlushListsLibraryFoldersShortestFirst) {
    // Library folders of path lengths 12, 5 and 12, and one folder that is no library folder.
    const char16_t *paths[] = {u"/photos/2026/a.jpg", u"/abcd/b.jpg", u"/photos/2025/c.jpg", u"/other/d.jpg"};
    std::vector<uint32_t> folders;
    for (const char16_t *path : paths) {
        const uint32_t image = ImageWith(path, {{rome, 0}});
        folders.push_back(cvstore::Image(image).folder);
    }
    for (int i = 0; i < 3; ++i)
        cvstore::g_folders.records[folders[static_cast<size_t>(i)]]->flags |= CV_FOLDER_MONITORED;
    // The flag is cleared explicitly so that the outcome does not hang on how a new folder starts
    // out.
    cvstore::g_folders.records[folders[3]]->flags &= ~static_cast<uint64_t>(CV_FOLDER_MONITORED);

    CV_KWLIST_STRUCT_T list{};
    CvDbE_FlushVaults(&list, StringPath().u16string().c_str(), ThumbPath().u16string().c_str());
    EXPECT_EQ(CvDbE_GetNumRealImages(), 0u);
    ASSERT_EQ(list.count, 3);
    // Folders of equal length keep the order in which they were made, so 2026 stays ahead of 2025;
    // an alphabetical sort would swap them.
    const std::u16string expected[] = {u"/abcd", u"/photos/2026", u"/photos/2025"};
    const uint32_t expected_folders[] = {folders[1], folders[0], folders[2]};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(list.keys[i])), expected[i]) << i;
        // The value points to the store's own folder record and is not freed here. The key is an
        // allocated UTF-16 path owned by the caller, so each one is freed before the list itself.
        const auto *folder = reinterpret_cast<const FolderRecord *>(list.values[i]);
        EXPECT_EQ(folder, cvstore::g_folders.records[expected_folders[i]]) << i;
        EXPECT_EQ(folder->flags & (CV_FOLDER_EXCLUDED | CV_FOLDER_FLUSHED), CV_FOLDER_EXCLUDED | CV_FOLDER_FLUSHED);
        CvMarkup_Free(reinterpret_cast<void **>(&list.keys[i]));
    }
    const FolderRecord *other = cvstore::g_folders.records[folders[3]];
    // A folder outside the library is flushed as well, but it is neither listed nor marked
    // excluded.
    EXPECT_EQ(other->flags & (CV_FOLDER_EXCLUDED | CV_FOLDER_FLUSHED), static_cast<uint64_t>(CV_FOLDER_FLUSHED));
    CvMarkup_FreeKwList(&list);
    EXPECT_EQ(cvstore::VaultedTextCount(), 0u);
}

TEST_F(ParameterKeywords, OptionReferencesOfEveryFolderAreForgotten) {
    const uint32_t image = ImageWith(u"/photos/a.jpg", {{rome, 0}});
    FolderRecord *folder = cvstore::g_folders.records[cvstore::Image(image).folder];
    // Made-up handles that are compared and never followed. Only entry 2 and its value are to be
    // forgotten; entry 1 shows that the neighbouring reference survives.
    folder->tree_items[2] = reinterpret_cast<HTREEITEM>(uintptr_t{0x40});
    folder->tree_items[1] = reinterpret_cast<HTREEITEM>(uintptr_t{0x80});
    folder->tree_values[2] = 7;
    CvDbE_FlushFolderOptionsReferences();
    EXPECT_EQ(folder->tree_items[2], nullptr);
    EXPECT_EQ(folder->tree_values[2], 0);
    EXPECT_EQ(folder->tree_items[1], reinterpret_cast<HTREEITEM>(uintptr_t{0x80}));
    // The made-up handle is taken out so that teardown does not meet it.
    folder->tree_items[1] = nullptr;
}

} // namespace
