// A media file's metadata into the catalogue: an XMP packet written by exiftool read into an image's tags,
// the replacement of the image's tags on a second read, the caller's texts left untouched by repairs,
// and the parse time stored with the image.
#include "catalogue/vault_internal.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/catalogue.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_parse.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_values.h"
#include "store_fixture.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cvstore::Image;

// Fixture with a temporary directory per test and one image, whose index Parse and the slot
// readers below use. The error list gathers over the Parse calls of a test and is released once,
// in TearDown, so a count checked after a second Parse includes what the first one reported.
class MetadataParseTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/cv_mdparse_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Both variables are set before the base SetUp runs, so that a lookup of either during
        // start-up leads into the temporary directory.
        setenv("APPDATA", dir_.c_str(), 1);
        setenv("HOME", dir_.c_str(), 1);
        StoreTest::SetUp();
        image_ = CvDbE_SpecifyImageFilenameA("/photos", "a.jpg", '/', 0);
        // Index 0 means that no image was made. A fatal failure here keeps the test body from
        // running, while TearDown still runs.
        ASSERT_NE(image_, 0u);
    }
    void TearDown() override {
        CvDbu_FreeErrorList(&errors_);
        StoreTest::TearDown();
        // The directory goes last, after the base class has finished with the store.
        std::filesystem::remove_all(dir_);
    }

    // Hands over one text in the chosen compartment and leaves the other entries null. The two
    // time words are the low and high half of the stored parse time.
    void Parse(std::int32_t compartment, const std::string &text, std::uint32_t low = 0, std::uint32_t high = 0) {
        const char *texts[CV_COMPARTMENT_COUNT] = {};
        texts[compartment] = text.c_str();
        CvDbE_ParseXMLToDb(texts, 0, image_, u"t.xmp", &errors_, 0, 0, 0, nullptr, 0, &status_, 0, 0, low, high, 0);
    }
    std::string Errors() const {
        std::string all;
        for (int i = 0; i < errors_.count; ++i)
            all += cvplat::Utf16ToUtf8(errors_.items[i]) + "\n";
        return all;
    }
    // The texts of the image's slots that name keyword k.
    std::vector<std::string> TextsOf(std::uint32_t k) const {
        std::vector<std::string> out;
        const ImageRecord &r = Image(image_);
        // Slot 0 describes the image itself, so tags start at 1. A value of 0 is no text, and an
        // odd one is not an address (long texts moved to the vault are marked that way), so both
        // are passed over before the cast. Use this for text keywords alone: an integer such as 70
        // is even and would be read as a pointer.
        for (int s = 1; s < r.slot_count; ++s)
            if (r.slot_keywords()[s] == k && r.slot_values()[s] != 0 && (r.slot_values()[s] & 1) == 0)
                out.emplace_back(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(r.slot_values()[s])));
        return out;
    }
    // Unlike TextsOf this ignores the value, so a slot counts even when it holds none.
    int SlotsNaming(std::uint32_t k) const {
        const ImageRecord &r = Image(image_);
        int n = 0;
        for (int s = 1; s < r.slot_count; ++s)
            n += r.slot_keywords()[s] == k;
        return n;
    }

    std::string dir_;
    std::uint32_t image_ = 0;
    // Starts at -1 so that a 0 found after a parse was written by the parser.
    std::int32_t status_ = -1;
    CV_ERROR_STRUCT_T errors_{};
};

// A file that cannot be opened gives an empty string; the caller notices it by searching for a
// text it expects.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(MetadataParseTest, ExiftoolXmpSubjectsBecomeTheImagesTags) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    const std::string path = dir_ + "/t.xmp";
    // Each += adds one list entry, and -o makes exiftool write a new packet without any source
    // image.
    const std::string command = "exiftool -q -XMP-dc:Subject+=Rome -XMP-dc:Subject+=Paris -o '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string xmp = ReadFile(path);
    // Shows that the packet really carries the subjects, so that a later mismatch lies with the
    // reader.
    ASSERT_NE(xmp.find("Paris"), std::string::npos);

    Parse(3, xmp, 0x1234, 0x5678);
    EXPECT_EQ(errors_.count, 0) << Errors();
    const std::uint32_t dc = CvDbs_GetRoot("http://purl.org/dc/elements/1.1/");
    ASSERT_NE(dc, 0u);
    const std::uint32_t subject = CvDbE_LookUpKeyword("subject", dc, CV_LOOKUP_UNDER, 3, 1);
    ASSERT_NE(subject, 0u);
    std::vector<std::string> values = TextsOf(subject);
    // Sorted because the order of a Bag carries no meaning.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::string>{"Paris", "Rome"}));
    // One marker slot for each of the two rdf:li elements.
    EXPECT_EQ(SlotsNaming(static_cast<std::uint32_t>(CV_LIST_ITEM_MARKER)), 2);
    // The second word is shifted up by 32 bits: 0x5678 above 0x1234.
    EXPECT_EQ(Image(image_).thumbstrip_date, 0x0000567800001234ull);
    EXPECT_EQ(status_, 0);

    // Reading again replaces the image's tags instead of adding to them.
    Parse(3, xmp);
    // Taken after the second read, so the comparison is between two reads that both found tags to
    // replace. Adding instead would leave four subjects here and six after the third read.
    const int slots = Image(image_).slot_count;
    Parse(3, xmp);
    EXPECT_EQ(TextsOf(subject).size(), 2u);
    EXPECT_EQ(Image(image_).slot_count, slots);
}

// Properties written as attributes of rdf:Description, in a namespace the packet itself declares, and a
// value with an escaped character.
TEST_F(MetadataParseTest, AttributePropertiesOfANamespaceDeclaredInThePacket) {
    // The description has no child elements, so the property can come only from the attribute.
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                            "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                            "<rdf:Description rdf:about='' xmlns:pdfx='http://ns.example.org/pdfx/1.0/'"
                            " pdfx:Owner='Smith &amp; Sons'/>"
                            "</rdf:RDF></x:xmpmeta>";
    Parse(3, xmp);
    EXPECT_EQ(errors_.count, 0) << Errors();
    const std::uint32_t root = CvDbs_GetRoot("http://ns.example.org/pdfx/1.0/");
    ASSERT_NE(root, 0u);
    // An attribute's parameter keyword takes its namespace root's compartment.
    const std::uint32_t owner =
        CvDbE_LookUpKeyword("Owner", root, CV_LOOKUP_UNDER, cvstore::Record(root)->compartment, 1);
    ASSERT_NE(owner, 0u);
    // The text is stored as it stands in the packet, with the entity still escaped and not turned
    // into a plain ampersand.
    EXPECT_EQ(TextsOf(owner), (std::vector<std::string>{"Smith &amp; Sons"}));
}

TEST_F(MetadataParseTest, RepairsWorkOnACopyOfTheCallersText) {
    const std::string exif = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
                             "xmlns:exif='http://ns.example.org/exif/1.0/'>"
                             "<exif:Model>no type</exif:Model>"
                             "<exif:Make type='ascii' id='271'>Cam</exif:Make></rdf:RDF>";
    // The copy has a buffer of its own, so a write through the pointer that Parse passes on would
    // show as a difference.
    const std::string before = exif;
    Parse(2, exif);
    EXPECT_EQ(exif, before);
    // Only Model lacks its type attribute; Make has both type and id and adds no error.
    ASSERT_EQ(errors_.count, 1) << Errors();
    EXPECT_NE(Errors().find("bad type attribute"), std::string::npos) << Errors();
}

TEST_F(MetadataParseTest, OwnCompartmentReadMakesTheLaterOnesSecondary) {
    // The element is empty on purpose: having read the own compartment is enough to set the
    // status, even when it yields no tag.
    const std::string own = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>";
    Parse(0, own);
    EXPECT_EQ(status_, CV_PARSE_STATUS_OWN_READ) << Errors();
}

TEST_F(MetadataParseTest, StatisticsCompartmentReplacesEarlierStatisticsEntries) {
    const std::string stat = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/stat_01_001.cvtv";
    // A list keyword, so that a value read again is added rather than replaced.
    const auto doc = [&](const char *value) {
        // Both packets hold the same two lists, one in the statistics namespace and one in dc, and
        // differ only in the text of their items.
        return "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:stat='" + stat +
               "' xmlns:dc='http://purl.org/dc/elements/1.1/'><stat:labels><rdf:Bag><rdf:li>" + value +
               "</rdf:li></rdf:Bag></stat:labels><dc:type><rdf:Bag><rdf:li>" + value +
               "</rdf:li></rdf:Bag></dc:type></rdf:RDF>";
    };
    const std::string own = doc("first");
    const std::string statistics = doc("second");
    const char *texts[CV_COMPARTMENT_COUNT] = {};
    texts[0] = own.c_str();
    // Both texts go into a single call, so the statistics in compartment 5 meet the entries that
    // compartment 0 has just delivered.
    texts[5] = statistics.c_str();
    CvDbE_ParseXMLToDb(texts, 0, image_, u"a.jpg", &errors_, 0, 0, 0, nullptr, 0, &status_, 0, 0, 0, 0, 0);
    EXPECT_EQ(errors_.count, 0) << Errors();
    const std::uint32_t labels = CvDbE_LookUpKeyword("labels", CvDbs_GetRoot(stat.c_str()), CV_LOOKUP_UNDER, 0, 1);
    const std::uint32_t type =
        CvDbE_LookUpKeyword("type", CvDbs_GetRoot("http://purl.org/dc/elements/1.1/"), CV_LOOKUP_UNDER, 0, 1);
    ASSERT_NE(labels, 0u);
    ASSERT_NE(type, 0u);
    // The replacement is limited to the statistics namespace: labels goes from first to second,
    // while type collects first and then second. No sorting is needed, since the values stand in
    // the order they were read.
    EXPECT_EQ(TextsOf(labels), std::vector<std::string>{"second"});
    EXPECT_EQ(TextsOf(type), (std::vector<std::string>{"first", "second"}));
}

TEST_F(MetadataParseTest, WithoutTextsOrImage) {
    // A null array is accepted: nothing is read and the status still becomes 0.
    CvDbE_ParseXMLToDb(nullptr, 0, image_, u"x", &errors_, 0, 0, 0, nullptr, 0, &status_, 0, 0, 0, 0, 0);
    EXPECT_EQ(status_, 0);
    // Without an image the values read are released with the list.
    const char *texts[CV_COMPARTMENT_COUNT] = {};
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                            "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
                            "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag><rdf:li>Rome</rdf:li>"
                            "</rdf:Bag></dc:subject></rdf:RDF></x:xmpmeta>";
    texts[3] = xmp.c_str();
    // Image 0 means there is nowhere to store the tags or the time words 1 and 1, yet the text is
    // read without an error.
    CvDbE_ParseXMLToDb(texts, 0, 0, u"x", &errors_, 0, 0, 0, nullptr, 0, &status_, 0, 0, 1, 1, 0);
    EXPECT_EQ(errors_.count, 0) << Errors();
}

// Tag lists handed to CvDbE_TidyImageKeywords directly, over keywords made for the test.
class TidyTest : public MetadataParseTest {
protected:
    // One row of a tag list. The parent is the position of another row, not a keyword index, and
    // the image takes position 0, so the first row given to Tidy is 1.
    struct Entry {
        std::uint32_t node;
        std::uint32_t parent;
        // The default lets rows without a value be written with two members.
        std::uint64_t value = 0;
    };
    void SetUp() override {
        MetadataParseTest::SetUp();
        root_ = cvtest::MakeRoot("tidy", "http://ns.example.org/tidy/1.0/");
    }
    void TearDown() override {
        // Closed before the base TearDown deletes the directory that holds the vault file. It runs
        // for each tidy test, also for those that opened no vault.
        cvstore::CloseVaults();
        MetadataParseTest::TearDown();
    }
    std::uint32_t Param(const char *name, std::uint32_t parent, std::uint8_t type) {
        const std::uint32_t k = cvtest::MakeNode(name, parent, CV_NT_PARAM_NODE);
        // The type is written straight into the record, since MakeNode is given only the kind of
        // node.
        cvtest::Rec(k)->param_type = type;
        return k;
    }
    // Returns the address of a new block as a tag value. The extra byte stays zero and ends the
    // string. The block comes from CvMarkup_Calloc because the store releases it with its own
    // allocator; after Tidy without keep it belongs to the image.
    static std::uint64_t Text(const std::string &text) {
        auto *block = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, "tst1"));
        std::memcpy(block, text.data(), text.size());
        return reinterpret_cast<std::uintptr_t>(block);
    }
    // Asks the allocator for the size of a block that stays allocated: the callers hand the same
    // value to Tidy afterwards. The call gets a local pointer, so the caller's value cannot
    // change.
    static std::uint32_t BlockSize(std::uint64_t value) {
        void *block = reinterpret_cast<void *>(static_cast<std::uintptr_t>(value));
        return CvMarkup_FreeC(&block, 1);
    }
    // Entry 0 stands for the image, as the reader's lists have it.
    void Tidy(const std::vector<Entry> &entries, std::int32_t keep = 0) {
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        for (const Entry &e : entries)
            CvMarkup_AugmentTags(&tags, e.node, e.parent, e.value, 0);
        // The values pass to the image here, so releasing the list afterwards must leave them
        // alone; the tests go on reading them through the slots.
        CvDbE_TidyImageKeywords(image_, &tags, keep);
        CvMarkup_ReleaseTags(&tags);
    }
    // The image's slots from 1 as keyword/parent pairs.
    std::vector<std::pair<std::uint32_t, std::int32_t>> Slots() const {
        std::vector<std::pair<std::uint32_t, std::int32_t>> out;
        const ImageRecord &r = Image(image_);
        for (int s = 1; s < r.slot_count; ++s)
            out.emplace_back(r.slot_keywords()[s], r.slot_parents()[s]);
        return out;
    }

    std::uint32_t root_ = 0;
};

TEST_F(TidyTest, ReacquiredOrderedListsAreDroppedWithTheirValues) {
    const std::uint32_t a = cvtest::MakeNode("A", root_, CV_NT_BUTTON);
    const std::uint32_t b = Param("B", a, CV_PT_TEXT);
    // The flag and the Seq type together are what makes the list go; neither A nor C has them.
    cvtest::Rec(b)->node_flags2 |= CV_NF2_REACQUIRE;
    cvtest::Rec(b)->bag_type = 3; // Seq
    const std::uint32_t item = Param("item", b, CV_PT_TEXT);
    const std::uint32_t c = cvtest::MakeNode("C", a, CV_NT_BUTTON);
    const std::uint32_t d = Param("D", c, CV_PT_TEXT);
    // The dropped text value is freed with its tag: the leak checker sees it otherwise.
    Tidy({{a, 0}, {b, 1}, {item, 2, Text("gone")}, {item, 2}, {c, 1}, {d, 5, Text("kept")}});
    using Slot = std::pair<std::uint32_t, std::int32_t>;
    // The list positions were 1 A, 2 B, 3 and 4 its items, 5 C and 6 D. With 2 to 4 gone, C moves
    // to 2 and D to 3, so D's parent has to be renumbered from 5 to 2, while C's parent 1 stays.
    EXPECT_EQ(Slots(), (std::vector<Slot>{{a, 0}, {c, 1}, {d, 2}}));
    EXPECT_EQ(TextsOf(d), std::vector<std::string>{"kept"});
    EXPECT_EQ(Image(image_).slot_keywords()[0], CV_SLOT_DESCRIPTION);
    EXPECT_NE(cvtest::Rec(d)->node_flags2 & CV_NF2_INUSE, 0u);

    // A second tidy replaces the tags: each keyword stays linked once.
    Tidy({{a, 0}, {d, 1, Text("again")}});
    // The parent follows the tag list and not the keyword tree, where D lies below C.
    EXPECT_EQ(Slots(), (std::vector<Slot>{{a, 0}, {d, 1}}));
    EXPECT_EQ(cvtest::Rec(d)->image_count, 1);
    EXPECT_EQ(cvtest::Rec(c)->image_count, 0);
    // The list still has the image's entry, but with no tag beside it the image ends with no slots
    // at all, not with one.
    Tidy({});
    EXPECT_EQ(Image(image_).slot_count, 0);
    EXPECT_EQ(cvtest::Rec(d)->image_count, 0);
}

TEST_F(TidyTest, LongTextsGoToTheVaultAndTheValueMemoryCountFollows) {
    std::uint32_t flags = 0;
    ASSERT_TRUE(cvstore::OpenVaults(cvplat::Utf8ToUtf16(dir_ + "/Corvane.cvsv"), flags));
    const std::uint32_t text = Param("caption", root_, CV_PT_TEXT);
    const std::uint32_t resident = Param("note", root_, CV_PT_TEXT);
    // Keeps this keyword's texts in memory whatever their length.
    cvtest::Rec(resident)->node_flags2 |= CV_NF2_KEEP_RESIDENT;
    // The two lengths sit on either side of the limit: 127 characters stay in memory and 128 go to
    // the vault.
    const std::uint64_t short_text = Text(std::string(127, 's'));
    const std::uint64_t long_kept = Text(std::string(128, 'k'));
    // Measured before Tidy, while the blocks are still the test's own. The allocator's size can
    // differ from the text length, so it is asked for and not computed.
    const std::uint32_t short_size = BlockSize(short_text), kept_size = BlockSize(long_kept);
    Tidy({{text, 0, short_text}, {text, 0, Text(std::string(128, 'l'))}, {resident, 0, long_kept}});
    const ImageRecord &r = Image(image_);
    ASSERT_EQ(r.slot_count, 4);
    EXPECT_EQ(r.slot_values()[1], short_text);
    // Bit 0 marks a reference into the vault; the addresses in the slots beside it are compared as
    // they were.
    EXPECT_EQ(r.slot_values()[2] & 1, 1u);
    EXPECT_EQ(r.slot_values()[3], long_kept);
    // Set for the keyword with a vaulted text and not for the one whose texts all stayed in
    // memory.
    EXPECT_NE(cvstore::g_kw.status[text] & CV_KS_USED_BY_IMAGE, 0u);
    EXPECT_EQ(cvstore::g_kw.status[resident] & CV_KS_USED_BY_IMAGE, 0u);
    // A text in memory counts with its block size, the vaulted one with its 128 characters.
    EXPECT_EQ(cvtest::Rec(text)->param_word, static_cast<std::int32_t>(short_size) + 128);
    EXPECT_EQ(cvtest::Rec(resident)->param_word, static_cast<std::int32_t>(kept_size));
    // Releasing them takes each freed text's size, and 128 for the vaulted one, off the count again.
    Tidy({});
    EXPECT_EQ(cvtest::Rec(text)->param_word, 0);
    EXPECT_EQ(cvtest::Rec(resident)->param_word, 0);
}

TEST_F(TidyTest, TaggedImagesCountAndRatingFollowTheNewTags) {
    const std::uint32_t stat = cvtest::MakeRoot("stat", CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    const std::uint32_t has_cvmd = cvtest::MakeNode("hasCVMD", stat, CV_NT_BUTTON);
    const std::uint32_t ratings = cvtest::MakeRoot("Ratings", CV_VOCABULARY_BASE "/c/v/in/cvinc/Ratings_01_001.cvtv");
    const std::uint32_t main_rating = Param("Main_Rating", ratings, CV_PT_S_INTEGER);
    const std::uint32_t caption = Param("caption", root_, CV_PT_TEXT);
    // Later counts are compared with this one, so the test does not depend on what the store
    // already holds.
    const std::int32_t before = CvDbE_GetNumTaggedImages();

    Tidy({{has_cvmd, 0}, {main_rating, 0, 70}});
    EXPECT_EQ(CvDbE_GetNumTaggedImages(), before + 1);
    EXPECT_EQ(Image(image_).rating, 70.0);
    // The old tags leave the count and the new ones enter it, so a tagged image that stays tagged
    // counts once. Without a rating tag the rating falls back to 0.
    Tidy({{has_cvmd, 0}});
    EXPECT_EQ(CvDbE_GetNumTaggedImages(), before + 1);
    EXPECT_EQ(Image(image_).rating, 0.0);
    // All 64 bits are set, so the rating must be read as a signed number. Bit 0 is set too, but it
    // marks nothing here because the parameter holds an integer.
    Tidy({{main_rating, 0, static_cast<std::uint64_t>(-1)}});
    EXPECT_EQ(CvDbE_GetNumTaggedImages(), before);
    EXPECT_EQ(Image(image_).rating, -1.0);

    // With keep the old values and links stay the caller's and the count is not lowered.
    const std::uint64_t old_text = Text("old");
    Tidy({{has_cvmd, 0}, {caption, 0, old_text}});
    EXPECT_EQ(CvDbE_GetNumTaggedImages(), before + 1);
    // An ordinary tidy would free the text and unlink the caption. With keep set, the link count
    // stays at 1 and the text can still be read.
    Tidy({}, 1);
    EXPECT_EQ(CvDbE_GetNumTaggedImages(), before + 1);
    EXPECT_EQ(cvtest::Rec(caption)->image_count, 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(old_text)), "old");
    // Since the tidy left the text to the caller, the test has to free it.
    void *block = reinterpret_cast<void *>(static_cast<std::uintptr_t>(old_text));
    CvMarkup_Free(&block);
}

} // namespace
