// Queries over a metadata tree and an image's tags: leaf lists with their filters, the removable xmp
// keywords of an image, the IPTC keyword leaves and the governing parameter of a node.
#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/metadata_tree.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cvtest::MakeNode;
using cvtest::Rec;

// Images come in blocks of 115, one block for each state. Green is block 1, 11 + 115 = 126, and
// red is block 4, 11 + 460 = 471. In the cases below, filter 1 picks the green item and filter 5
// the red one.
constexpr int kIcon = 11;
constexpr int kGreen = kIcon + 115;
constexpr int kRed = kIcon + 4 * 115;

// The list keys are tree items stored as numbers, so they mean something only together with the
// tree they came from. Labels are joined by one space in list order, and an empty list gives an
// empty string.
std::string Labels(const CTreeCtrl &tree, const CV_KWLIST_STRUCT_T &list) {
    std::string out;
    for (int i = 0; i < list.count; ++i) {
        if (!out.empty())
            out += ' ';
        out += cvplat::Utf16ToUtf8(tree.GetItemText(reinterpret_cast<HTREEITEM>(list.keys[i])));
    }
    return out;
}

// picture
//   Places (green tab)
//     Paris (green button, value text "p")   note (no data)   Title (parameter)
//     Foreign (another vocabulary) { Deep }   Rome (red)
class LeafLists : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The store nodes come first, because Item puts the address of a node's record into the
        // tree item.
        ns = MakeNode("ns", 0, CV_NT_ROOT, 0);
        places = MakeNode("Places", ns, CV_NT_TAB);
        paris = MakeNode("Paris", places, CV_NT_BUTTON);
        rome = MakeNode("Rome", places, CV_NT_BUTTON);
        title = MakeNode("Title", places, CV_NT_BUTTON);
        // The parameter type is what sets Title apart from Paris and Rome, which are made the same
        // way. Neither Title nor its value child turns up in the lists below.
        Rec(title)->param_type = 4;
        other = MakeNode("other", 0, CV_NT_ROOT, 0);
        foreign = MakeNode("Foreign", other, CV_NT_BUTTON);
        deep = MakeNode("Deep", foreign, CV_NT_BUTTON);
        // The record borrows a string literal, which must not be written to or freed. TearDown
        // sets the field back to null before the base fixture clears up.
        Rec(paris)->node_name = const_cast<char *>("p");

        picture = tree.InsertItem(u"picture");
        places_item = Item(u"Places", places, kGreen, picture);
        Item(u"Paris", paris, kGreen, places_item);
        Item(u"note", 0, kGreen, places_item);
        // The inner call runs first and returns the new Title item, which becomes the parent of
        // value. The next line nests Deep below Foreign in the same way.
        Item(u"value", 0, kGreen, Item(u"Title", title, kIcon, places_item));
        Item(u"Deep", deep, kGreen, Item(u"Foreign", foreign, kIcon, places_item));
        Item(u"Rome", rome, kRed, places_item);
    }
    void TearDown() override {
        Rec(paris)->node_name = nullptr;
        StoreTest::TearDown();
    }
    // Keyword 0 stands for an item without data. The same image number is used for the normal and
    // the selected state.
    HTREEITEM Item(const char16_t *label, uint32_t keyword, int image, HTREEITEM parent) {
        const LPARAM data = keyword ? reinterpret_cast<LPARAM>(Rec(keyword)) : 0;
        // TVI_LAST keeps siblings in the order of the calls, and the expected strings rely on that
        // order.
        return tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, label, image, image, 0, 0,
                               data, parent, TVI_LAST);
    }

    CTreeCtrl tree;
    HTREEITEM picture = nullptr, places_item = nullptr;
    uint32_t ns = 0, places = 0, paris = 0, rome = 0, title = 0, other = 0, foreign = 0, deep = 0;
};

TEST_F(LeafLists, LeafListFollowsFiltersAndStopsAtAnotherVocabulary) {
    struct Case {
        const char *what;
        HTREEITEM start;
        int32_t filter, stop, top, keep_other, skip_textless;
        const char *want;
    } cases[] = {
        // Foreign comes from another vocabulary: it and Rome after it are taken whole.
        {"plain", places_item, 0, 0, 0, 0, 0, "Paris Foreign Rome"},
        {"from the picture", picture, 0, 0, 1, 0, 0, "Paris Foreign Rome"},
        {"other leaves kept", places_item, 0, 0, 0, 1, 0, "Paris note Foreign Rome"},
        // The top item's own children may come from any vocabulary.
        {"top start", places_item, 0, 0, 1, 1, 0, "Paris note Deep Rome"},
        // Green Places has children: it is no leaf; Deep is never reached.
        {"green only", places_item, 1, 0, 0, 0, 0, "Paris"},
        {"red only", places_item, 5, 0, 0, 0, 0, "Rome"},
        {"with value text", places_item, 0, 0, 0, 0, 1, "Paris"},
        {"stopped at the start", places_item, 0, 1, 0, 0, 0, "Places"},
    };
    // Each case starts with a fresh list, so its result cannot contain leaves from the case
    // before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cvtest::List list;
        CvDb_MakeLeafList(&tree, c.start, &list, c.filter, nullptr, c.stop, c.top, c.keep_other, c.skip_textless,
                          "test");
        EXPECT_EQ(Labels(tree, list), c.want);
        for (int i = 0; i < list.count; ++i)
            EXPECT_EQ(list.values[i], 0u);
    }
    cvtest::List list;
    // A null start item or a null tree adds nothing, so one list can serve both calls.
    CvDb_MakeLeafList(&tree, nullptr, &list, 0, nullptr, 0, 0, 0, 0, "test");
    CvDb_MakeLeafList(nullptr, places_item, &list, 0, nullptr, 0, 0, 0, 0, "test");
    EXPECT_EQ(list.count, 0);
}

TEST_F(LeafLists, IptcListTakesUntaggedRingAndChildlessLeaves) {
    // Lutetia and Paris form a ring of two. The tree item below carries Lutetia's record and is
    // listed like a plain leaf.
    const uint32_t alias = MakeNode("Lutetia", places, CV_NT_BUTTON);
    Rec(alias)->equivalence_link = paris;
    Rec(paris)->equivalence_link = alias;
    CTreeCtrl iptc;
    const HTREEITEM top = iptc.InsertItem(u"top");
    // The data goes in as a raw number, so a leaf can carry a record's address, a marked address
    // or a bare marker.
    const auto leaf = [&](const char16_t *label, uintptr_t data, HTREEITEM parent) {
        return iptc.InsertItem(TVIF_TEXT | TVIF_PARAM, label, 0, 0, 0, 0, static_cast<LPARAM>(data), parent, TVI_LAST);
    };
    leaf(u"bare", 0, top);
    leaf(u"ring", reinterpret_cast<uintptr_t>(Rec(alias)), top);
    // The tree item has no children of its own. It is left out because its keyword has one in the
    // store, whereas Rome, with none there, is listed.
    leaf(u"parent", reinterpret_cast<uintptr_t>(Rec(foreign)), top); // Deep lies below Foreign
    leaf(u"childless", reinterpret_cast<uintptr_t>(Rec(rome)), top);
    // Setting low bits in the address marks the item as something other than a plain keyword, so
    // it is skipped although Rome itself would qualify. The value -1 on the next line is no
    // record's address and is skipped too.
    leaf(u"region", reinterpret_cast<uintptr_t>(Rec(rome)) | 5, top);
    leaf(u"minus one", static_cast<uintptr_t>(-1), top);
    // This item is a sibling of top and not its child. It is still expected, so the walk goes on
    // past the end of top's subtree.
    leaf(u"next", 0, nullptr);

    cvtest::List list;
    CvDbE_GetIptcKeywordList(&iptc, top, &list);
    EXPECT_EQ(Labels(iptc, list), "bare ring childless next");
}

TEST_F(LeafLists, RemovablesAreXmpKeywordsWithReacquiredEquivalents) {
    const uint32_t xmp = MakeNode("xmp", 0, CV_NT_ROOT, 0, 3);
    const uint32_t keyword = MakeNode("City", xmp, CV_NT_BUTTON, UINT32_MAX, 3);
    const uint32_t plain = MakeNode("Town", xmp, CV_NT_BUTTON, UINT32_MAX, 3);
    const uint32_t self = MakeNode("Country", xmp, CV_NT_BUTTON, UINT32_MAX, 3);
    // Country has no equivalents; its own flag is enough to make it removable. Town has neither
    // flag nor equivalents and serves as the counterexample.
    Rec(self)->node_flags2 |= CV_NF2_REACQUIRE;
    const uint32_t iptc_root = MakeNode("iptc", 0, CV_NT_ROOT, 0, 1);
    const uint32_t iptc_city = MakeNode("City", iptc_root, CV_NT_BUTTON, UINT32_MAX, 1);
    const uint32_t exif_root = MakeNode("exif", 0, CV_NT_ROOT, 0, 2);
    const uint32_t exif_city = MakeNode("City", exif_root, CV_NT_BUTTON, UINT32_MAX, 2);
    // A ring of three: the xmp City leads to the iptc one, that to the exif one, and that back to
    // the start. Only the two equivalents carry the flag, so City qualifies through them, and
    // although both match it must be listed once.
    Rec(keyword)->equivalence_link = iptc_city;
    Rec(iptc_city)->equivalence_link = exif_city;
    Rec(exif_city)->equivalence_link = keyword;
    Rec(iptc_city)->node_flags2 |= CV_NF2_REACQUIRE;
    Rec(exif_city)->node_flags2 |= CV_NF2_REACQUIRE;
    // A reacquired own-compartment keyword is no xmp keyword.
    Rec(paris)->node_flags2 |= CV_NF2_REACQUIRE;

    const uint32_t image = CvDbE_SpecifyImageFilenameA("/pics", "a.jpg", '/', 0);
    ASSERT_NE(image, 0u);
    CV_TAGS_T tags{};
    // The first entry has node 0 and the real tags follow it. Among them is a list item marker,
    // which is no keyword and must be passed over.
    CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
    for (uint32_t k : {keyword, static_cast<uint32_t>(CV_SLOT_LIST_ITEM), plain, paris, self})
        CvMarkup_AugmentTags(&tags, k, 0, 0, 0);
    ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
    // The caller's list is released before the query, so the query has to work from the tags the
    // store holds for the image.
    CvMarkup_ReleaseTags(&tags);

    cvtest::List list;
    CvDbE_GetAllRemovables(image, &list, "test");
    // Of the five tags only City and Country remain, in tag order: the marker, the unflagged Town
    // and Paris from the user's own vocabulary drop out.
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.keys[0], keyword);
    EXPECT_EQ(list.values[0], 1u);
    EXPECT_EQ(list.keys[1], self);
    // A number 50 past the image made here adds nothing, and the two entries already in the list
    // stay as they are.
    CvDbE_GetAllRemovables(image + 50, &list, "test");
    EXPECT_EQ(list.count, 2);
}

TEST_F(LeafLists, GoverningParameterIsTheNearestParameterAbove) {
    // The chain is Rating, high, detail, and only Rating has a parameter type. From detail the
    // climb has to pass over the choice node to reach it.
    const uint32_t rating = MakeNode("Rating", ns, CV_NT_PARAM_NODE);
    Rec(rating)->param_type = 12;
    const uint32_t high = MakeNode("high", rating, CV_NT_CHOICE_NODE);
    const uint32_t detail = MakeNode("detail", high, 0);
    EXPECT_EQ(CvDbE_GetGoverningParamTaker(Rec(detail)), Rec(rating));
    EXPECT_EQ(CvDbE_GetGoverningParamTaker(Rec(high)), Rec(rating));
    // The search begins at the node itself, so a parameter governs itself.
    EXPECT_EQ(CvDbE_GetGoverningParamTaker(Rec(rating)), Rec(rating));
    // Neither Paris nor the nodes above it are parameters, so the climb ends at the root with
    // null.
    EXPECT_EQ(CvDbE_GetGoverningParamTaker(Rec(paris)), nullptr);
    EXPECT_EQ(CvDbE_GetGoverningParamTaker(Rec(ns)), nullptr);
    EXPECT_EQ(CvDbE_GetGoverningParamTaker(nullptr), nullptr);
    // An address with low bits set gives null, even though the record it was made from is a
    // parameter; the bits are not stripped off.
    EXPECT_EQ(
        CvDbE_GetGoverningParamTaker(reinterpret_cast<perTreenode *>(reinterpret_cast<uintptr_t>(Rec(rating)) | 5)),
        nullptr);
    EXPECT_EQ(CvDbu_GetParentTS(high), Rec(rating));
}

} // namespace
