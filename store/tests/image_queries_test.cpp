// Image and metadata-tree queries: parameter values of an image and of a tree, ratings and own-compartment
// tag counts, sub-profiles, pointer paths, the slideshow-project list and the marking walk.
#include "cvmarkup/dates.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/image_queries.h"
#include "store_fixture.h"

#include <string>
#include <vector>

namespace {

using cvstore::Image;
using cvtest::ImageWith;
using cvtest::MakeNode;
using cvtest::MakeRoot;
using cvtest::Rec;
using cvtest::TextValue;

constexpr const char *kUri = "http://example.org/ns/queries";
// Item images that give a value its colour in the tree tests: red adds 460 to CV_NT_ICON_TEXT,
// green 115.
constexpr int kRedText = 4 * 115 + CV_NT_ICON_TEXT;
constexpr int kGreenText = 115 + CV_NT_ICON_TEXT;

uint64_t Rational(int32_t numerator, uint32_t denominator) {
    // The sign stays in the upper half, so as a plain integer Rational(-1, 2) is larger than any
    // positive fraction made here.
    return uint64_t{static_cast<uint32_t>(numerator)} << 32 | (denominator - 1);
}

// A profile whose arrays are freed when the test ends.
struct Profile : CV_PROFILE_T {
    // Starts with null arrays and a zero count, so a profile that was never filled has nothing to
    // show.
    Profile() : CV_PROFILE_T{} {}
    ~Profile() {
        CvMarkupFree(images);
        CvMarkupFree(values);
    }
    std::vector<uint32_t> Images() const { return {images, images + count}; }
    std::vector<uint64_t> Values() const { return {values, values + count}; }
};

class ImageQueriesTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        root = MakeRoot("queries", kUri);
    }
    // Makes a parameter below the given parent, or below the fixture's own root when parent is 0.
    uint32_t Param(const char *name, int type, uint32_t parent = 0) {
        const uint32_t k = MakeNode(name, parent ? parent : root, CV_NT_PARAM_NODE);
        Rec(k)->param_type = static_cast<uint8_t>(type);
        return k;
    }
    uint32_t root = 0;
};

TEST_F(ImageQueriesTest, ImageParamValueIsTheFirstTagsValueAndText) {
    const uint32_t count = Param("Count", CV_PT_US_INTEGER);
    const uint32_t title = Param("Title", CV_PT_TEXT);
    const uint32_t a = ImageWith(
        "a.jpg", {{title, 0, TextValue("alpha")}, {count, 0, 7}, {count, 0, 9}, {title, 0, TextValue("beta")}});
    char text[32] = "stale";
    // Count stands in the image twice, as 7 and 9, and the earlier slot wins. The narrow call
    // takes its buffer size in bytes, the wide one below in characters.
    EXPECT_EQ(CvDb_GetImageParamValue(a, kUri, "Count", text, sizeof text), 7u);
    EXPECT_STREQ(text, "7");
    char16_t wide[32] = u"stale";
    EXPECT_NE(CvDb_GetImageParamValueU(a, kUri, "Title", wide, 32), 0u);
    EXPECT_EQ(std::u16string(wide), u"alpha");
    // Room for four characters means three and the terminator. The return value still reports the
    // whole value as found.
    EXPECT_NE(CvDb_GetImageParamValueU(a, kUri, "Title", wide, 4), 0u);
    EXPECT_EQ(std::u16string(wide), u"alp") << "cut to the buffer";

    const uint32_t bare = ImageWith("b.jpg", {});
    for (const auto &[image, uri, name] :
         {std::tuple{bare, kUri, "Count"}, std::tuple{a, "http://nowhere", "Count"}, std::tuple{a, kUri, "Missing"}}) {
        // Refilled on each pass, because the call before has emptied the buffer. The three cases
        // miss for different reasons: no tags, an unknown namespace, an unknown name.
        std::strcpy(text, "stale");
        EXPECT_EQ(CvDb_GetImageParamValue(image, uri, name, text, sizeof text), 0u) << name;
        EXPECT_STREQ(text, "") << name;
    }
}

TEST_F(ImageQueriesTest, RatingAndOwnCompartmentTagCount) {
    const uint32_t own = Param("Own", CV_PT_US_INTEGER);
    const uint32_t foreign = Param("Foreign", CV_PT_US_INTEGER);
    Rec(foreign)->compartment = 3;
    const uint32_t plain = cvtest::MakePlain("plain", root);
    const uint32_t a = ImageWith("a.jpg", {{own, 0, 1}, {foreign, 0, 2}, {own, 0, 3}, {plain}});
    Image(a).rating = 3.5;
    // Only the two Own tags count: Foreign lies in compartment 3, and the plain keyword is no
    // parameter.
    EXPECT_EQ(CvDbE_GetNumCVMDTags(a), 2);
    EXPECT_EQ(CvDbE_GetRating(a), 3.5);
    // The count itself is the first number past the table, and gives 0 rather than a read beyond
    // it.
    EXPECT_EQ(CvDbE_GetRating(cvstore::g_side.image_count), 0.0);
}

TEST_F(ImageQueriesTest, SubProfilesSortByTheParameterTypesOrder) {
    const uint32_t ratio = Param("Ratio", CV_PT_RATIONAL);
    const uint32_t a = ImageWith("a.jpg", {{ratio, 0, Rational(1, 2)}});
    const uint32_t b = ImageWith("b.jpg", {{ratio, 0, Rational(1, 3)}});
    const uint32_t c = ImageWith("c.jpg", {{ratio, 0, Rational(2, 3)}});
    const uint32_t d = ImageWith("d.jpg", {{ratio, 0, Rational(-1, 2)}});
    Profile p;
    EXPECT_EQ(CvDb_CreateSubProfile(nullptr, 0, CV_PT_RATIONAL, ratio, 0, &p, 1, 0), 4);
    // Comparing the packed values as integers would give 1/2, 1/3, 2/3, -1/2, since the lower half
    // holds the denominator and the sign bit makes a negative number large. The order must come
    // from the fractions themselves, with the image numbers moved along with their values.
    EXPECT_EQ(p.Values(), (std::vector<uint64_t>{Rational(-1, 2), Rational(1, 3), Rational(1, 2), Rational(2, 3)}));
    EXPECT_EQ(p.Images(), (std::vector<uint32_t>{d, b, a, c}));
    EXPECT_EQ(p.capacity, 4u) << "sorted into blocks of exact size";

    // Keyword 0: the episode dates, here of a chosen list.
    Image(a).episode_date = 300;
    // Dates 300 for a and 100 for c put c first, the reverse of the list's order. Images b and d
    // are not listed and stay out.
    Image(c).episode_date = 100;
    cvtest::List listed;
    for (const uint32_t image : {a, c})
        CvMarkup_ModifyKwList(&listed, image, 1, CV_KW_APPEND, "test");
    EXPECT_EQ(CvDb_CreateSubProfile(&listed, 0, CV_PT_DATE, 0, 0, &p, 1, 1), 2);
    EXPECT_EQ(p.Images(), (std::vector<uint32_t>{c, a}));
}

TEST_F(ImageQueriesTest, TextSubProfilesLeaveOutEmptyAndVaultedValues) {
    // Image b holds the empty value 0, and c holds 81, an odd number and so a vault reference
    // instead of a pointer to text. Neither may be read as a string.
    const uint32_t title = Param("Title", CV_PT_TEXT);
    const uint32_t a = ImageWith("a.jpg", {{title, 0, TextValue("pear")}, {title, 0, TextValue("apple")}});
    ImageWith("b.jpg", {{title, 0, 0}});
    ImageWith("c.jpg", {{title, 0, 2 * 40 + 1}});
    const uint32_t d = ImageWith("d.jpg", {{title, 0, TextValue("fig")}});
    const auto text = [](uint64_t v) { return std::string(reinterpret_cast<const char *>(static_cast<uintptr_t>(v))); };
    Profile p;
    // Each of a's two titles makes an entry of its own, so three values come from two images.
    ASSERT_EQ(CvDb_CreateSubProfile(nullptr, 0, CV_PT_TEXT, title, 0, &p, 1, 0), 3);
    EXPECT_EQ(text(p.values[0]) + " " + text(p.values[1]) + " " + text(p.values[2]), "apple fig pear");
    // The last two arguments have swapped: the entries are left unsorted, in image order, and each
    // image gives only its first tag. Hence pear stands before fig, and a's apple is missing.
    ASSERT_EQ(CvDb_CreateSubProfile(nullptr, 0, CV_PT_TEXT, title, 0, &p, 0, 1), 2) << "first tag per image";
    EXPECT_EQ(text(p.values[0]), "pear");
    EXPECT_EQ(p.Images(), (std::vector<uint32_t>{a, d}));
}

TEST_F(ImageQueriesTest, PointerPathsEndAtTheClosingQuote) {
    const uint32_t places = MakeNode("Places", root, CV_NT_BUTTON);
    const uint32_t paris = MakeNode("Paris", places, CV_NT_BUTTON);
    // The opening quote is optional, a closing quote ends the path with or without one, and a lone
    // slash names the root the search starts from.
    const struct {
        const char *path;
        uint32_t expected;
    } cases[] = {
        {"\"/Places/Paris\"/x", paris},
        {"\"/Places/Paris\"", paris},
        {"/Places/Paris", paris},
        {"/Places/Paris\"", paris},
        {"/", root},
        {"\"/\"", root},
    };
    for (const auto &c : cases) {
        cvtest::List found;
        EXPECT_EQ(CvDb_FindPointerDest(c.path, &found, root, 0, 0, "test", 1), 1) << c.path;
        ASSERT_EQ(found.count, 1) << c.path;
        EXPECT_EQ(found.keys[0], c.expected) << c.path;
    }
    cvtest::List none;
    // The text behind the closing quote names a node that exists, so a search reading past the
    // quote would find Places. Paris exists too, but not below Nowhere.
    EXPECT_EQ(CvDb_FindPointerDest("\"/Nowhere/Paris\"/Places", &none, root, 0, 0, "test", 1), 0);
    EXPECT_EQ(none.count, 0);
}

TEST_F(ImageQueriesTest, PhotoStoryRecordsNeedBothDimensions) {
    const uint32_t exif = MakeRoot("exif", CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv");
    const uint32_t x = Param("PixelXDimension", CV_PT_US_INTEGER, exif);
    const uint32_t y = Param("PixelYDimension", CV_PT_US_INTEGER, exif);
    const uint32_t a = ImageWith("a.jpg", {{x, 0, 640}, {y, 0, 480}});
    const uint32_t b = ImageWith("b.jpg", {{x, 0, 800}});
    const uint32_t c = ImageWith("c.jpg", {{y, 0, 600}, {x, 0, 900}, {x, 0, 1024}});
    // The text is written in the store's time zone, as the date is read here.
    Image(a).episode_date = CvMarkup_ParseDate("2020/05/17 10:20:30 PM", CV_DATE_SLASHED_12H, cvstore::g_zone_hours,
                                               cvstore::g_zone_minutes);
    ASSERT_NE(Image(a).episode_date, 0u);
    cvtest::List listed;
    for (const uint32_t image : {a, b, c})
        CvMarkup_ModifyKwList(&listed, image, 1, CV_KW_APPEND, "test");
    // Zeroed so that the unused third record can be told by its null path. Records are filled
    // without gaps: b has no height, so c follows a directly.
    CV_PHOTOSTORY_T records[3] = {};
    ASSERT_EQ(CvDb_DoPhotoStoryOutput(&listed, records), 2);
    EXPECT_STREQ(records[0].path, "/pics/a.jpg");
    EXPECT_EQ(records[0].width, 640);
    EXPECT_EQ(records[0].height, 480);
    EXPECT_STREQ(records[0].date_text, "2020/05/17 10:20:30 PM");
    EXPECT_STREQ(records[1].path, "/pics/c.jpg") << "b left its record to c";
    EXPECT_EQ(records[1].width, 1024) << "the last tag of a dimension counts";
    EXPECT_EQ(records[1].height, 600);
    EXPECT_EQ(records[2].path, nullptr);
    // The path and date text in the records belong to the caller, who frees them.
    for (CV_PHOTOSTORY_T &r : records) {
        CvMarkupFree(r.path);
        CvMarkupFree(r.date_text);
    }
}

class MetadataTreeQueries : public ImageQueriesTest {
protected:
    HTREEITEM Item(const char16_t *label, int image, HTREEITEM parent, uint32_t keyword) {
        const HTREEITEM item = tree.InsertItem(label, image, image, parent, TVI_LAST);
        // The item data points to the keyword's record. Items showing a value have 0 there, and
        // the colour of their image tells their state.
        tree.SetItemData(item, keyword ? reinterpret_cast<DWORD_PTR>(Rec(keyword)) : 0);
        return item;
    }
    CTreeCtrl tree;
};

TEST_F(MetadataTreeQueries, ShownValueIsTheFirstBlackOrGreenChild) {
    const uint32_t city = Param("City", CV_PT_TEXT);
    const HTREEITEM top = Item(u"queries", 0, TVI_ROOT, root);
    const HTREEITEM param = Item(u"City", CV_NT_PARAM_NODE, top, city);
    Item(u"Paris", kRedText, param, 0);
    char16_t text[16] = u"stale";
    // Only a red child is present, so nothing is found, and the buffer must still lose its old
    // text.
    EXPECT_EQ(CvDb_GetMetadataParamValue(&tree, top, kUri, "City", text, 16), 0);
    EXPECT_EQ(std::u16string(text), u"") << "a red value is on its way out";
    Item(u"Rome", kGreenText, param, 0);
    CvDb_GetMetadataParamValue(&tree, top, kUri, "City", text, 16);
    EXPECT_EQ(std::u16string(text), u"Rome");
    // Rome needs five characters with its terminator. The label is dropped whole here, whereas
    // CvDb_GetImageParamValueU cuts its text to fit.
    CvDb_GetMetadataParamValue(&tree, top, kUri, "City", text, 4);
    EXPECT_EQ(std::u16string(text), u"") << "a label that does not fit";
}

// The tree is A with children B and Raw, and C below B. The strings compared below give one digit
// each for A, B, C and Raw, in that order.
TEST_F(MetadataTreeQueries, MarkingSetsOwnCompartmentAndChangedBitsUpTheTree) {
    const uint32_t other_root = MakeRoot("other", "http://example.org/ns/other");
    const uint32_t a = Param("A", CV_PT_NONE);
    const uint32_t b = Param("B", CV_PT_TEXT, a);
    const uint32_t c = Param("C", CV_PT_NONE, other_root);
    const uint32_t raw = Param("Raw", CV_PT_TEXT, a);
    Rec(raw)->data_type = CV_DT_UNDEFINED;
    const HTREEITEM ia = Item(u"A", 0, TVI_ROOT, a);
    const HTREEITEM ib = Item(u"B", kGreenText, ia, b);
    Item(u"C", kRedText, ib, c);
    Item(u"Raw", 0, ia, raw);
    const auto bits = [&](uint32_t mask) {
        std::string s;
        for (const uint32_t k : {a, b, c, raw})
            s += Rec(k)->display_flags & mask ? '1' : '0';
        return s;
    };

    // Set by hand, so that the result shows the walk leaving this bit alone; Raw is told apart by
    // its undefined data type.
    Rec(raw)->display_flags |= 0x800;
    EXPECT_EQ(CvDb_MarkMetadataForCVMD(&tree, ia, 0, 0, 0, 0, root, 1), 1);
    EXPECT_EQ(bits(0x800), "1101") << "C lies in another namespace; raw text keeps its bit";
    // An equivalent of C in the namespace and compartment asked for marks it.
    const uint32_t twin = Param("CTwin", CV_PT_NONE);
    Rec(twin)->compartment = 3;
    // The links form a ring of two. C still lies under the other root, and is reached through its
    // twin, which has the right root and compartment 3.
    Rec(twin)->equivalence_link = c;
    Rec(c)->equivalence_link = twin;
    CvDb_MarkMetadataForCVMD(&tree, ia, 0, 0, 0, 3, root, 1);
    EXPECT_EQ(bits(0x800), "1111");

    // This call clears: both bits go from all four keywords, Raw included, which gives the next
    // calls a clean start.
    EXPECT_EQ(CvDb_MarkMetadataForCVMD(&tree, ia, 0, 1, 0, 0, root, 0), 0);
    EXPECT_EQ(bits(0x800 | 0x200), "0000");
    EXPECT_EQ(CvDb_MarkMetadataForCVMD(&tree, ia, 0, 0, 1, 0, 0, 0), 1);
    EXPECT_EQ(bits(0x200), "1100") << "green B and its ancestor";
    // With 5 in place of 1, red values count as well as green. Nothing was cleared since the last
    // call, so A and B already had the bit and C is what this call adds.
    EXPECT_EQ(CvDb_MarkMetadataForCVMD(&tree, ia, 0, 0, 5, 0, 0, 0), 1);
    EXPECT_EQ(bits(0x200), "1110") << "red C and its ancestors";
}

} // namespace
