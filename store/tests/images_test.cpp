// Image records: lookup by path, slots and the per-keyword chains, removal with number reuse, and the
// readers of slot values.
#include "catalogue/vault_internal.h"
#include "cvmarkup/kwlist.h"
#include "cvstore/images.h"
#include "cvstore/vaults.h"
#include "cvtest/support.h"
#include "store_fixture.h"
#include "tables/image_state.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using cvtest::MakeNode;

// One tag as the tests write it. Entries are numbered within their own list and the first tag is
// entry 1, so {blue, 1, 0} placed second belongs to the tag before it.
struct Tag {
    uint32_t keyword;
    uint32_t parent_entry; // entry the tag belongs to (0: top level), or a negative code
    uint64_t value;
};

// Appends the tags to the image as one tag list; entry 0 of a tag list is no tag.
void AddTags(uint32_t image, const std::vector<Tag> &tags) {
    // Entry 0 is added first to keep the numbering of the tags from 1. A second call for the same
    // image appends its whole list, empty entry included. Text and regions given as values pass to
    // the image: releasing the list leaves them in place, and removing the image frees them.
    CV_TAGS_T list{};
    CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
    for (const Tag &t : tags)
        CvMarkup_AugmentTags(&list, t.keyword, t.parent_entry, t.value, 0);
    EXPECT_EQ(CvDbE_MoveImage(image, 0, &list), 0);
    CvMarkup_ReleaseTags(&list);
}

std::vector<uintptr_t> ImagesWith(uint32_t keyword) {
    CV_KWLIST_STRUCT_T list{};
    const int32_t n = CvDbE_GetListOfImagesContaining(&list, keyword, "test");
    // The keys are copied out before the list that owns them is freed.
    std::vector<uintptr_t> images(list.keys, list.keys + n);
    CvMarkup_FreeKwList(&list);
    return images;
}

// Walks the keyword's chain both ways and checks that each link has its mirror.
size_t ChainLength(uint32_t keyword) {
    // Follows the chain from the keyword's first slot and compares each slot's back link with the
    // slot just left, which is 0, 0 at the head. At the end the slot last visited must be the one
    // the keyword names as its last. An empty chain passes only if that is zero too. The result
    // counts slots, not images.
    const perTreenode *r = CvDbu_GetTS(keyword);
    size_t forward = 0;
    uint32_t prev_image = 0, prev_slot = 0;
    for (uint32_t i = r->first_image_slot[0], s = r->first_image_slot[1]; i != 0;) {
        const ImageRecord &rec = cvstore::Image(i);
        EXPECT_EQ(cvstore::PreviousLink(rec, s).image, prev_image);
        EXPECT_EQ(cvstore::PreviousLink(rec, s).slot, prev_slot);
        prev_image = i;
        prev_slot = s;
        const cvstore::ChainLink next = cvstore::NextLink(rec, s);
        i = next.image;
        s = next.slot;
        ++forward;
    }
    EXPECT_EQ(static_cast<int32_t>(prev_image), r->last_image_slot[0]);
    EXPECT_EQ(static_cast<int32_t>(prev_slot), r->last_image_slot[1]);
    return forward;
}

// Gives each test two plain keywords, red and blue, below a common root.
class Images : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        root = MakeNode("root", 0, CV_NT_ROOT, 0);
        red = MakeNode("red", root, CV_NT_BUTTON);
        blue = MakeNode("blue", root, CV_NT_BUTTON);
    }
    uint32_t root = 0, red = 0, blue = 0;
};

TEST_F(Images, PathLookupFindsAddsAndNeverAddsOnLookupOnly) {
    const uint32_t a = CvDbE_SpecifyImageFilenameU(u"/photos/2026/a.jpg", u'/', 0);
    ASSERT_NE(a, 0u);
    // With 1 as the last argument the call only looks up. The path may come whole, or as folder
    // and file separately; both forms must reach the same record.
    EXPECT_EQ(CvDbE_SpecifyImageFilenameU(u"/photos/2026/a.jpg", u'/', 1), a);
    EXPECT_EQ(CvDbE_SpecifyImageFilenameA("/photos/2026", "a.jpg", '/', 0), a);
    EXPECT_STREQ(CvDbE_LookupImageFilename(a), "a.jpg");
    EXPECT_STREQ(CvDbE_GetFolderName(a), "/photos/2026");

    // Taken before the two failing lookups. The first misses only the file, the second the folder
    // too, and neither may leave a new record of either kind behind.
    const uint32_t folders = cvstore::g_side.folder_count;
    const uint32_t images = CvDbE_GetNumImages();
    EXPECT_EQ(CvDbE_SpecifyImageFilenameU(u"/photos/2026/b.jpg", u'/', 1), 0u);
    EXPECT_EQ(CvDbE_SpecifyImageFilenameU(u"/elsewhere/a.jpg", u'/', 1), 0u);
    EXPECT_EQ(cvstore::g_side.folder_count, folders);
    EXPECT_EQ(CvDbE_GetNumImages(), images);
    EXPECT_EQ(CvDbE_GetDirectoryIndexA("/elsewhere"), 0u);
}

TEST_F(Images, NamesAreMatchedExactly) {
    // Paths go in as UTF-16 and the names come back as UTF-8: U+00C9 becomes C3 89 and U+00E9
    // becomes C3 A9. Names that differ only in letter case, in the folder or in the file, must get
    // separate images.
    struct Case {
        const char16_t *path;
        const char *folder;
        const char *file;
    } cases[] = {
        {u"/p/IMG.jpg", "/p", "IMG.jpg"},
        {u"/p/img.JPG", "/p", "img.JPG"},
        {u"/P/IMG.jpg", "/P", "IMG.jpg"},
        {u"/p/\u00c9t\u00e9.jpg", "/p", "\xc3\x89t\xc3\xa9.jpg"},
        {u"/p/\u00e9t\u00e9.jpg", "/p", "\xc3\xa9t\xc3\xa9.jpg"},
        {u"plain.jpg", "", "plain.jpg"}, // no separator: the folder with the empty key
        {u"/root.jpg", "", "/root.jpg"}, // a separator at position 0 does not split
    };
    std::vector<uint32_t> numbers;
    for (const Case &c : cases) {
        const uint32_t i = CvDbE_SpecifyImageFilenameU(c.path, u'/', 0);
        ASSERT_NE(i, 0u);
        EXPECT_STREQ(CvDbE_GetFolderName(i), c.folder);
        EXPECT_STREQ(CvDbE_LookupImageFilename(i), c.file);
        for (uint32_t earlier : numbers)
            EXPECT_NE(i, earlier) << "two names found one image";
        numbers.push_back(i);
    }
    // Also shows that no path made more than one record.
    EXPECT_EQ(CvDbE_GetNumRealImages(), numbers.size());
}

// Chain links keep their slot numbers whole at every width the slot block gives them (8, 16 and 32
// bits): through such an image, on from another, after its slot arrays grew across a width, and after
// a slot in the middle leaves.
TEST_F(Images, ChainsThroughSlotNumbersOfEveryWidth) {
    // After both lists the image has first + then + 3 slots: two empty entries, one blue tag and
    // the rest. That gives 203 slots in the first case, growth from 201 to 303 in the second, past
    // 256, and from 60001 to 70003 in the third, past 65536.
    struct Case {
        const char *name;
        uint32_t first, then; // the image's tags naming the keyword, in two lists
    } cases[] = {
        {"8-bit", 100, 100},
        {"8-bit grown to 16-bit", 200, 100},
        {"16-bit grown to 32-bit", 60000, 10000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t k = MakeNode(c.name, root, CV_NT_BUTTON);
        const std::string folder = std::string("/") + c.name;
        const uint32_t a = CvDbE_SpecifyImageFilenameA(folder.c_str(), "a.jpg", '/', 0);
        const uint32_t b = CvDbE_SpecifyImageFilenameA(folder.c_str(), "b.jpg", '/', 0);
        // Tagged before a, so the chain begins in b and has to cross into a.
        AddTags(b, {{k, 0, 1}});
        AddTags(a, std::vector<Tag>(c.first, Tag{k, 0, 5}));
        // Blue goes first, so that a slot of another keyword lies between the two runs of k;
        // resize then fills up with copies of the k tag.
        AddTags(a, [&] {
            std::vector<Tag> tags{{blue, 0, 0}};
            tags.resize(1 + c.then, Tag{k, 0, 7});
            return tags;
        }());
        // One slot in b and all those in a that name k; the empty entries and blue are in other
        // chains or none.
        EXPECT_EQ(ChainLength(k), 1 + c.first + c.then);
        const perTreenode *r = CvDbu_GetTS(k);
        EXPECT_EQ(r->last_image_slot[0], static_cast<int32_t>(a));
        // each tag list brings its empty entry 0 along
        EXPECT_EQ(r->last_image_slot[1], static_cast<int32_t>(c.first + c.then + 2));
        // The second list starts at slot first + 1 with its empty entry, then comes blue, so first
        // + 3 is the first k slot of that list. In the 8-bit case this is slot 103, and its
        // neighbours 100 and 104 must be joined across the gap.
        CvDb_UnlinkImageSlot(a, c.first + 3);
        EXPECT_EQ(ChainLength(k), c.first + c.then);
        EXPECT_EQ(ImagesWith(k), (std::vector<uintptr_t>{b, a}));
    }
}

TEST_F(Images, KeywordInTwoSlotsCountsOneImage) {
    const uint32_t a = CvDbE_SpecifyImageFilenameA("/p", "a.jpg", '/', 0);
    const uint32_t b = CvDbE_SpecifyImageFilenameA("/p", "b.jpg", '/', 0);
    AddTags(a, {{red, 0, 1}, {blue, 0, 0}, {red, 0, 2}});
    AddTags(b, {{red, 0, 3}});
    const perTreenode *r = CvDbu_GetTS(red);
    // image_count counts slots and image_count2 counts images: red has slots 1 and 3 of a and slot
    // 1 of b, so 3 and 2.
    EXPECT_EQ(r->image_count, 3);
    EXPECT_EQ(r->image_count2, 2);
    EXPECT_EQ(ImagesWith(red), (std::vector<uintptr_t>{a, b}));
    EXPECT_EQ(ChainLength(red), 3u);

    // Unlinking one of a's two slots keeps a among the images of red.
    CvDb_UnlinkImageSlot(a, 1);
    EXPECT_EQ(r->image_count, 2);
    EXPECT_EQ(r->image_count2, 2);
    EXPECT_EQ(ChainLength(red), 2u);
    // Unlinking slot 1 did not renumber the others, so a's second red tag is still slot 3. With it
    // the last red slot of a goes, and now the image count drops as well.
    CvDb_UnlinkImageSlot(a, 3);
    EXPECT_EQ(r->image_count, 1);
    EXPECT_EQ(r->image_count2, 1);
    EXPECT_EQ(ImagesWith(red), (std::vector<uintptr_t>{b}));
}

TEST_F(Images, TagAddedLaterJoinsTheImagesEarlierSlots) {
    const uint32_t a = CvDbE_SpecifyImageFilenameA("/p", "a.jpg", '/', 0);
    const uint32_t b = CvDbE_SpecifyImageFilenameA("/p", "b.jpg", '/', 0);
    AddTags(a, {{red, 0, 0}});
    AddTags(b, {{red, 0, 0}});
    // The red slots arrive in the order a, b, a. The late one must raise the slot count to 3, yet
    // a may be counted and listed only once although b came in between.
    AddTags(a, {{red, 0, 0}});
    const perTreenode *r = CvDbu_GetTS(red);
    EXPECT_EQ(r->image_count, 3);
    EXPECT_EQ(r->image_count2, 2);
    EXPECT_EQ(ImagesWith(red), (std::vector<uintptr_t>{a, b}));
    EXPECT_EQ(ChainLength(red), 3u);
}

TEST_F(Images, TagsAppendedLaterKeepTheirOwnParents) {
    const uint32_t a = CvDbE_SpecifyImageFilenameA("/p", "a.jpg", '/', 0);
    AddTags(a, {{red, 0, 0}, {blue, 1, 0}});
    AddTags(a, {{red, 0, 0}, {blue, 1, 0}});
    // Slots 1 and 2 are the first list's tags, slot 3 the second list's empty entry.
    ASSERT_EQ(cvstore::Image(a).slot_count, 6);
    // Three slots were there when the second list came, so its parent entry 1 becomes slot 1 + 3 =
    // 4 for the blue tag in slot 5. Kept as 1, that tag would hang below the first list's red.
    const std::vector<int32_t> expected{0, 0, 1, 0, 0, 4};
    for (uint32_t slot = 1; slot < expected.size(); ++slot)
        EXPECT_EQ(CvDbE_GetParentIndex(a, static_cast<int32_t>(slot)), expected[slot]) << "slot " << slot;
}

TEST_F(Images, RemovedNumberIsReusedAndCountsMatch) {
    std::vector<uint32_t> images;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        images.push_back(CvDbE_SpecifyImageFilenameA("/p", name, '/', 0));
    AddTags(images[1], {{red, 0, 0}, {blue, 0, 0}});
    AddTags(images[2], {{red, 0, 0}});
    EXPECT_EQ(CvDbE_GetNumRealImages(), 3u);

    uint32_t in_use = 0;
    EXPECT_GT(CvDbE_RemoveImage(images[1], &in_use), 0u);
    // The number handed back does not fall with a removal: it still covers the freed record, as
    // numbers of the images after it must stay valid.
    EXPECT_EQ(in_use, CvDbE_GetNumImages() - 1);
    EXPECT_EQ(CvDbE_GetNumRealImages(), 2u);
    // One is taken off for record 0, which is no image. Here three images and record 0 make 4, and
    // with one record free 4 - 1 - 1 gives 2.
    EXPECT_EQ(CvDbE_GetNumRealImages(), CvDbE_GetNumImages() - cvstore::g_images.free_count - 1);
    EXPECT_EQ(CvDbE_LookupImageFilename(images[1]), nullptr);
    EXPECT_EQ(CvDbE_RemoveImage(images[1], &in_use), 0u) << "a free record is left alone";
    // Removal has to take the image out of the chains of its keywords; blue had no other carrier,
    // so its chain is now empty.
    EXPECT_EQ(ImagesWith(red), (std::vector<uintptr_t>{images[2]}));
    EXPECT_EQ(CvDbu_GetTS(blue)->first_image_slot[0], 0);
    EXPECT_EQ(CvDbu_GetTS(blue)->image_count2, 0);

    // The folder chain skips the removed image and the new one joins at its end.
    const uint32_t d = CvDbE_SpecifyImageFilenameA("/p", "d.jpg", '/', 0);
    // The new image takes the freed number, but its place in the folder follows the time it was
    // added: it comes last in the list below although its number is lower than that of images[2].
    EXPECT_EQ(d, images[1]);
    EXPECT_EQ(CvDbE_GetNumRealImages(), 3u);
    FolderRecord *folder = nullptr;
    CvDbE_GetFolderLpid(CvDbE_GetDirectoryIndexA("/p"), &folder);
    ASSERT_NE(folder, nullptr);
    CV_KWLIST_STRUCT_T list{};
    CvDbE_GetFolderImageList(folder, &list);
    EXPECT_EQ(std::vector<uintptr_t>(list.keys, list.keys + list.count),
              (std::vector<uintptr_t>{images[0], images[2], d}));
    CvMarkup_FreeKwList(&list);
}

TEST_F(Images, RemovalFreesResidentValuesAndRegions) {
    const uint32_t caption = MakeNode("caption", root, CV_NT_PARAM_NODE);
    CvDbu_GetTS(caption)->param_type = 4;
    const uint32_t a = CvDbE_SpecifyImageFilenameA("/p", "a.jpg", '/', 0);
    // Six bytes for five letters; the zeroed block supplies the terminator.
    char *text = static_cast<char *>(CvMarkup_Calloc(6, 1, "test"));
    std::memcpy(text, "hello", 5);
    auto *region = static_cast<double *>(CvMarkup_Calloc(5, sizeof(double), "test"));
    region[0] = 5;
    // The image owns both blocks from here on, and the test frees neither itself. The middle value
    // 7 is odd, which marks it as a vault reference.
    AddTags(a, {{caption, 0, reinterpret_cast<uintptr_t>(text)},
                {caption, 0, 7}, // a vault reference is not a block
                {CV_SLOT_REGION, 0, reinterpret_cast<uintptr_t>(region)}});
    uint64_t value = 0;
    EXPECT_EQ(CvDbE_GetParamFromDatabase(caption, a, nullptr, &value, 0, -1, -1), 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(value), "hello");
    // Under the address sanitizer a block left behind shows as a leak.
    EXPECT_GE(CvDbE_RemoveImage(a, nullptr), 6u + 5 * sizeof(double));
    EXPECT_EQ(CvDbu_GetTS(caption)->image_count, 0);
}

TEST_F(Images, VaultedTextBecomesResidentOnRequest) {
    cvtest::TempDir dir{"images"};
    std::uint32_t flags = 0;
    ASSERT_TRUE(cvstore::OpenVaults((dir / "Corvane.cvsv").u16string(), flags));
    const uint32_t caption = MakeNode("caption", root, CV_NT_PARAM_NODE);
    CvDbu_GetTS(caption)->param_type = 4;
    char *text = static_cast<char *>(CvMarkup_Calloc(16, 1, "test"));
    std::memcpy(text, "a long caption", 14);
    uint64_t reference = reinterpret_cast<uintptr_t>(text);
    {
        // CvDbE_Vaultize is called with the store mutex held, and the braces give it back before
        // the calls that follow.
        cvstore::StoreGuard lock(cvstore::StoreMutex());
        ASSERT_EQ(CvDbE_Vaultize(&reference), 0);
    }
    // The variable held the address of the text and now holds an odd number. That low bit is how a
    // reference is told from the address of a resident block.
    ASSERT_EQ(reference & 1, 1u);
    const uint32_t a = CvDbE_SpecifyImageFilenameA("/p", "a.jpg", '/', 0);
    // The second value adds an even amount, so it still reads as a reference, but points far
    // beyond the little that was stored.
    AddTags(a, {{caption, 0, reference}, {caption, 0, reference + 0x100000}});

    uint64_t v = 0;
    EXPECT_EQ(CvDbE_GetParamFromDatabase(caption, a, nullptr, &v, 0, -1, -1), 1);
    EXPECT_EQ(v, reference) << "without the request the reference is handed out as it is";
    // The fifth argument asks for resident text. The reference is replaced by a pointer, both in v
    // and in the slot, so later readers find the text already loaded.
    EXPECT_EQ(CvDbE_GetParamFromDatabase(caption, a, nullptr, &v, 1, -1, -1), 1);
    ASSERT_EQ(v & 1, 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(v), "a long caption");
    EXPECT_EQ(cvstore::Image(a).slot_values()[1], v) << "the slot keeps the resident text";

    // A reference past the vault's end stays a reference; nothing is read or freed for it.
    EXPECT_EQ(CvDbE_GetParamFromDatabase(caption, a, nullptr, &v, 1, -1, 2), 2);
    EXPECT_EQ(v, reference + 0x100000);
    EXPECT_EQ(cvstore::Image(a).slot_values()[2], reference + 0x100000);
    CV_KWLIST_STRUCT_TP all{};
    EXPECT_EQ(CvDbE_GetParamFromDatabase(caption, a, &all, &v, 1, -1, -1), 2);
    ASSERT_EQ(all.count, 2);
    EXPECT_EQ(all.keys[1], reference + 0x100000);
    CvMarkup_FreeKwList(&all);
    // Fourteen characters and the terminator: the text loaded from the vault now belongs to the
    // image and is freed with it.
    EXPECT_GE(CvDbE_RemoveImage(a, nullptr), 15u);
    // Closed here because the temporary directory holding the vault goes when dir leaves scope.
    cvstore::CloseVaults();
}

TEST_F(Images, ValueReadersFollowStructureAndEquivalents) {
    const uint32_t subject = MakeNode("subject", root, CV_NT_PARAM_NODE);
    // The bag type makes a search for subject go on to the items below it instead of ending at its
    // own slot.
    CvDbu_GetTS(subject)->bag_type = 2;
    const uint32_t item = MakeNode("item", root, CV_NT_PARAM_NODE);
    const uint32_t size = MakeNode("size", root, CV_NT_PARAM_NODE);
    const uint32_t alias = MakeNode("alias", root, CV_NT_PARAM_NODE);
    CvDbu_GetTS(size)->equivalence_link = alias;
    CvDbu_GetTS(alias)->equivalence_link = size;

    const uint32_t a = CvDbE_SpecifyImageFilenameA("/p", "a.jpg", '/', 0);
    // slot 1 subject (a bag); 2 a list item below it; 3 and 4 its items; 5 size; 6 a description;
    // 7 size below it; 8 alias.
    AddTags(a, {{subject, 0, 0},
                {CV_SLOT_LIST_ITEM, 1, 0},
                {item, 2, 11},
                {item, 2, 12},
                {size, 0, 100},
                {CV_SLOT_DESCRIPTION, 0, 0},
                {size, 6, 200},
                {alias, 0, 300}});
    uint64_t v = 0;
    // Without a list the first item answers: slot 3 with value 11, reached from slot 1 through the
    // list item in slot 2.
    EXPECT_EQ(CvDbE_GetParamFromDatabase(subject, a, nullptr, &v, 0, -1, -1), 3);
    EXPECT_EQ(v, 11u);
    CV_KWLIST_STRUCT_TP items{};
    // With a list, the items' values go into keys and their slot numbers into values. The call
    // then returns 0, and v holds 0xFFFFFFFF in place of a single value.
    EXPECT_EQ(CvDbE_GetParamFromDatabase(subject, a, &items, &v, 0, -1, -1), 0);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    ASSERT_EQ(items.count, 2);
    EXPECT_EQ(items.keys[0], 11u);
    EXPECT_EQ(items.values[1], 4u);
    CvMarkup_FreeKwList(&items);

    // The ring is searched from the keyword's link on, the keyword itself last.
    EXPECT_EQ(CvDbE_GetParamFromDatabase(size, a, nullptr, &v, 0, -1, -1), 8);
    EXPECT_EQ(v, 300u);
    // Below an ancestor slot only its descendants count.
    EXPECT_EQ(CvDbE_GetParamFromDatabase(size, a, nullptr, &v, 0, -1, 6), 7);
    EXPECT_EQ(v, 200u);
    EXPECT_EQ(CvDbE_GetParentIndex(a, 7), 6);
    EXPECT_EQ(CvDbE_GetParentIndex(a, 0), 0);
    // Stops one level above the items and answers with the list item's slot.
    EXPECT_EQ(CvDbE_GetUncleParamFromDatabase(subject, a, nullptr, &v, 0, -1), 2);
    EXPECT_EQ(CvDbE_GetParamFromDatabase(0, a, nullptr, &v, 0, -1, -1), 0);
    EXPECT_EQ(v, 0u);
}

TEST_F(Images, CarryingTestNeverAddsTheImage) {
    const uint32_t twin = MakeNode("twin", root, CV_NT_BUTTON);
    CvDbu_GetTS(red)->equivalence_link = twin;
    CvDbu_GetTS(twin)->equivalence_link = red;
    const uint32_t a = CvDbE_SpecifyImageFilenameA("/p", "a.jpg", '/', 0);
    AddTags(a, {{blue, 0, 0}, {twin, 0, 0}});

    uint32_t image = 0;
    int32_t slots = 0;
    // Positive answers mean that the image carries the keyword, -1 that it is known but does not,
    // and 0 that there is no such image. The slot count of 3 includes the empty entry.
    EXPECT_EQ(CvDbE_HasCVMD("/p/a.jpg", '/', blue, &image, &slots), 1);
    EXPECT_EQ(image, a);
    EXPECT_EQ(slots, 3);
    // With a null path the image is taken from the variable, which still holds a from the call
    // before. Twin stands in slot 2, hence 3.
    EXPECT_EQ(CvDbE_HasCVMD(nullptr, '/', red, &image, &slots), 3) << "an equivalent answers with slot + 1";
    EXPECT_EQ(CvDbE_HasCVMD(nullptr, '/', root, &image, &slots), -1);

    const uint32_t images = CvDbE_GetNumImages();
    image = 0;
    // The first path misses in a known folder, the second in an unknown one; neither the image nor
    // the folder may be created by asking.
    EXPECT_EQ(CvDbE_HasCVMD("/p/none.jpg", '/', blue, &image, &slots), 0);
    EXPECT_EQ(CvDbE_HasCVMD("/q/none.jpg", '/', blue, &image, &slots), 0);
    EXPECT_EQ(CvDbE_GetNumImages(), images);
    EXPECT_EQ(CvDbE_GetDirectoryIndexA("/q"), 0u);
}

TEST_F(Images, UntaggedCountCountsCarriersOfTheStatisticsKeyword) {
    const uint32_t stat = MakeNode("stat", 0, CV_NT_ROOT, 0);
    const uint32_t has_cvmd = MakeNode("hasCVMD", stat, CV_NT_PARAM_NODE);
    const uint32_t a = CvDbE_SpecifyImageFilenameA("/p", "a.jpg", '/', 0);
    CvDbE_SpecifyImageFilenameA("/p", "b.jpg", '/', 0);
    AddTags(a, {{has_cvmd, 0, 1}});
    const uint32_t folder = CvDbE_GetDirectoryIndexA("/p");

    // Starting at -1 shows that both results are written even when nothing is counted.
    int32_t total = -1, carrying = -1;
    CvDbE_GetUntaggedCount(folder, &total, &carrying);
    EXPECT_EQ(total, 0) << "without the statistics vocabulary nothing is counted";
    {
        cvstore::StoreGuard lock(cvstore::StoreMutex());
        const char *uri = "http://www.corvane.example/xml/c/v/in/cvinc/stat_01_001.cvtv";
        uint32_t *slot = CvDb_FindUriSlot(uri, 0);
        // The nodes already exist, but they are found by way of the URI table, so only this entry
        // makes the keyword known to the count. The table is changed with the store mutex held.
        cvstore::g_uris.roots[CvDb_AddUri(uri, slot)] = stat;
    }
    CvDbE_GetUntaggedCount(folder, &total, &carrying);
    // Two images in the folder, one of them with the keyword; b has no tags at all.
    EXPECT_EQ(total, 2);
    EXPECT_EQ(carrying, 1);
}

TEST_F(Images, RenegadeImageIsReportedAndTakenOutOfTheChainHoldingIt) {
    cvtest::TempDir dir{"images"};
    const std::string log = (dir / "debug.log").string();
    CvDb_InitDebugLog(3, log.c_str());
    const uint32_t a = CvDbE_SpecifyImageFilenameA("/a", "x.jpg", '/', 0);
    CvDbE_LookupDirectory("/b", nullptr, 1);
    FolderRecord *home = nullptr, *other = nullptr;
    CvDbE_GetFolderLpid(CvDbE_GetDirectoryIndexA("/a"), &home);
    CvDbE_GetFolderLpid(CvDbE_GetDirectoryIndexA("/b"), &other);
    // An inconsistent catalogue: the image heads the chain of a folder that is not its own.
    home->first_image = home->last_image = 0;
    // The image still names /a as its folder while only the chain of /b holds it. Removal by way
    // of its own folder would miss it there and leave /b pointing at a freed record.
    other->first_image = other->last_image = a;

    CvDbE_RemoveImage(a, nullptr);
    EXPECT_EQ(other->first_image, 0u);
    EXPECT_EQ(other->last_image, 0u);
    EXPECT_NE(cvtest::ReadFile(log).find("Found renegade image x.jpg in database."), std::string::npos);
    CvDb_InitDebugLog(1, "");
    // The freed number is used again in the very folder that wrongly held it. Had a trace of it
    // stayed in the chain, the new image could have been linked to itself; next_image must be 0.
    EXPECT_EQ(CvDbE_SpecifyImageFilenameA("/b", "y.jpg", '/', 0), a);
    EXPECT_EQ(other->first_image, a);
    EXPECT_EQ(cvstore::Image(a).next_image, 0u);
}

TEST_F(Images, MeasuringTeardownFreesNothing) {
    const uint32_t a = CvDbE_SpecifyImageFilenameA("/p", "a.jpg", '/', 0);
    AddTags(a, {{red, 0, 0}});
    const uint32_t measured = CvDb_FreeAll(0, 1, 1);
    EXPECT_GT(measured, 0u);
    // The same total a second time shows that the first call took nothing away; the lookups after
    // it check that names, paths and keyword chains still work.
    EXPECT_EQ(CvDb_FreeAll(0, 1, 1), measured);
    EXPECT_STREQ(CvDbE_LookupImageFilename(a), "a.jpg");
    EXPECT_EQ(CvDbE_SpecifyImageFilenameA("/p", "a.jpg", '/', 1), a);
    EXPECT_EQ(ImagesWith(red), (std::vector<uintptr_t>{a}));
}

TEST_F(Images, TablesGrowKeepingImages) {
    const uint32_t first_capacity = cvstore::g_images.capacity;
    // Numbers taken modulo 5000 spread the images over up to 5000 folders, enough to pass the 4096
    // checked below.
    const auto folder = [](uint32_t n) { return "/p" + std::to_string(n % 5000); };
    const auto file = [](uint32_t n) { return std::to_string(n) + ".jpg"; };
    std::vector<uint32_t> numbers;
    // Record 0 is taken from the start, so adding as many images as the table has places must make
    // it grow.
    for (uint32_t n = 0; n < first_capacity; ++n)
        numbers.push_back(CvDbE_SpecifyImageFilenameA(folder(n).c_str(), file(n).c_str(), '/', 0));
    EXPECT_GT(cvstore::g_images.capacity, first_capacity);
    EXPECT_GT(cvstore::g_folders.capacity, 4096u);
    EXPECT_EQ(CvDbE_GetNumRealImages(), first_capacity);
    // Looks up a sample, every 997th image, without adding. Each must still be found under the
    // number it got, whether that was before the growth or after it.
    for (uint32_t n = 0; n < first_capacity; n += 997)
        EXPECT_EQ(CvDbE_SpecifyImageFilenameA(folder(n).c_str(), file(n).c_str(), '/', 1), numbers[n]);
}

} // namespace
