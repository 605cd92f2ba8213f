// The packets of one picture written from its metadata tree: the four compartments, the keyword bags and
// tiff keyword strings, the rating mirrors and the backup of the own compartment. Packets are checked with
// xmllint, read by exiftool and exiv2 and by Python's XML parser, and read back through the store's reader.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/debug_log.h"
#include "cvstore/dynamic_strings.h"
#include "cvstore/images.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/metadata_parse.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"
#include "cvstore/xml_reader.h"
#include "cvtest/support.h"
#include "metadata/packet_internal.h"
#include "store_fixture.h"
#include "tables/image_state.h"
#include "tree_text.h"
#include "vocab/vocabulary_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cvtest::MakeNode;
using cvtest::MakeRoot;
using cvtest::Rec;

constexpr const char *kOwnExif = CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv";
constexpr const char *kOwnTiff = CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv";
// One bit for each rating mirror. CompartmentOptions writes with 0x800000 alone and gets
// xmp:Rating without the MicrosoftPhoto and photoshop fields, so the other two bits stand for
// those.
constexpr std::uint32_t kMirrors = 0x800000 | 0x10000000 | 0x1000000;

// The eight slots of one call, released with CvMarkup_xml_free.
struct Slots {
    // A null entry means that the call wrote no packet for that slot, which is not the same as an
    // empty text. Tests of presence therefore look at texts itself.
    std::array<char *, CV_PACKET_SLOTS> texts{};
    ~Slots() { Release(); }
    // Sets each freed pointer to null, so a second call or the destructor finds nothing left to
    // free. Tests call it between two writes, because a new write puts its pointers over the old
    // ones.
    void Release() {
        for (char *&t : texts) {
            if (t)
                CvMarkup_xml_free(t);
            t = nullptr;
        }
    }
    // Turns a null slot into an empty string, so find and starts_with can run on a packet that was
    // not written.
    std::string operator[](int code) const { return texts[code] ? texts[code] : ""; }
};

// Fixture that builds a small vocabulary, fills a metadata tree with Insert and Value, turns the
// tree into packets with Write and leaves them in slots_. A test that writes twice has to release
// slots_ in between.
class PacketTest : public cvtest::StoreTest {
protected:
    // The compartment numbers given here decide the packet a keyword lands in: 0 is the own
    // compartment and goes to cvmd, 2 goes to exif, 3 goes to xmp or iptc. Bit n of the mask
    // passed to Write belongs to slot n, so mask 1 asks for cvmd and mask 4 for exif.
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(dir_.ok());
        cv_ = MakeRoot("cv", CvVocabularyUri());
        // The picture's own keywords: a vocabulary of the own compartment (the cv namespace is the system's).
        tags_ = MakeRoot("tags", "http://ns.example.org/tags/1.0/");
        places_ = MakeNode("Places", tags_, CV_NT_TAB);
        paris_ = MakeNode("Paris", places_, CV_NT_BUTTON);
        people_ = MakeNode("People", tags_, CV_NT_TAB);
        friends_ = MakeNode("Friends", people_, CV_NT_BUTTON);
        const std::uint32_t ratings = MakeRoot("Ratings", CV_VOCABULARY_BASE "/c/v/in/cvinc/Ratings_01_001.cvtv");
        // The one source of the three rating mirrors. It lies in compartment 0, so its own value
        // goes into cvmd, while the mirrors go into the xmp fields set up below.
        main_rating_ = Param("Main_Rating", ratings, 0, CV_PT_FLOAT, 12);
        const std::uint32_t exif = MakeRoot("exif", kOwnExif);
        Rec(exif)->compartment = 2;
        exposure_ = Param("ExposureTime", exif, 2, CV_PT_RATIONAL, 5);
        // The code comes out as the cv:id attribute of the element, so the end-to-end test looks
        // for cv:id="33434".
        Rec(exposure_)->code = 33434;
        const std::uint32_t tiff = MakeRoot("tiff", kOwnTiff);
        Rec(tiff)->compartment = 2;
        // These two fields get no value from the tests. The writer fills them from the picture's
        // keywords when option 0x1000 (MicrosoftKeywords) or 0x2000 (Idx4747) is set.
        Param("MicrosoftKeywords", tiff, 2, CV_PT_TEXT, 14);
        Param("Idx4747", tiff, 2, CV_PT_TEXT, 14);
        // Target of the mirror 0x800000. A Main_Rating of 50 becomes 3 here, stays 50 in
        // MicrosoftPhoto:Rating and becomes 4 in photoshop:Urgency.
        Param("Rating", MakeRoot("xmp", "http://ns.adobe.com/xap/1.0/"), 3, CV_PT_S_INTEGER, 4);
        const std::uint32_t ms = MakeRoot("MicrosoftPhoto", "http://ns.microsoft.com/photo/1.0/");
        Param("Rating", ms, 3, CV_PT_S_INTEGER, 4);
        Param("LastKeywordXMP", ms, 3, CV_PT_TEXT, 2, 2);
        Param("Urgency", MakeRoot("photoshop", "http://ns.adobe.com/photoshop/1.0/"), 3, CV_PT_S_INTEGER, 4);
        // Bag type 2 marks a parameter that holds a list, written in xmp as an rdf:Bag with one
        // rdf:li for each value.
        subject_ = Param("subject", MakeRoot("dc", "http://purl.org/dc/elements/1.1/"), 3, CV_PT_TEXT, 2, 2);
        iptc_ = MakeRoot("Iptc4xmpCore", cvstore::kIptcCore);
        Rec(iptc_)->compartment = 3;
        keywords_ = Param("Keywords", iptc_, 3, CV_PT_TEXT, 2, 2);
        // Parent of the keywords taken over from files. The bag writer looks for this node by
        // name: when the vocabulary lacks it, no dc:subject is written and the debug log names it.
        found_ = MakeNode("Keywords_Found", iptc_, CV_NT_BUTTONTAB, UINT32_MAX, 3);
    }
    void TearDown() override {
        // The packets are freed before the base class tears the store down. Left to the destructor
        // of slots_, this would happen only afterwards, since the fixture is destroyed after
        // TearDown has run.
        slots_.Release();
        StoreTest::TearDown();
    }

    static std::uint32_t Param(const char *name, std::uint32_t root, std::uint8_t compartment, int param_type,
                               int data_type, int bag = 1) {
        // A parameter is an ordinary button node whose record is then given a type. The default
        // bag type 1 is a single value; tests pass 2 for a list.
        const std::uint32_t k = MakeNode(name, root, CV_NT_BUTTON, UINT32_MAX, compartment);
        Rec(k)->param_type = static_cast<std::uint8_t>(param_type);
        Rec(k)->data_type = static_cast<std::uint8_t>(data_type);
        Rec(k)->bag_type = static_cast<std::uint8_t>(bag);
        return k;
    }
    // A keyword taken over from a file: a node with a value text below parent.
    static std::uint32_t Found(const char *text, std::uint32_t parent) {
        // The text is stored as the node's own value besides its name, which sets a found keyword
        // apart from one made with MakeNode alone. Found nodes lie in compartment 3, so they feed
        // the keyword bags and not cvmd.
        const std::uint32_t k = MakeNode(text, parent, CV_NT_BUTTON, UINT32_MAX, 3);
        Rec(k)->node_text = cvstore::CopyText(text, "test");
        return k;
    }
    // Inserts the keyword with the nodes above it: inserting Paris alone also gives a Places
    // element. The mode becomes the state of the item, where 1 is written as green and 5 is
    // dropped by the state filter. The returned item is what Value needs as its parent.
    HTREEITEM Insert(std::uint32_t k, std::int32_t mode = 1) {
        return CvDb_InsertKwPathIntoMetadata(nullptr, k, &tree_, mode, 0, 0, 0, 0, 0);
    }
    // Adds the text as a child of the parameter's item, with the tree node of that item as its
    // parent node. A second call for the same item adds a further value, which is how the tests
    // fill lists. counter and result only serve the call and are dropped.
    HTREEITEM Value(HTREEITEM parameter, const char16_t *text, std::int32_t mode = 1) {
        std::int32_t counter = 0, result = 0;
        return CvDb_InsertMetadataTreeItem(nullptr, &tree_, parameter, text, 0, NodeOf(parameter), nullptr, nullptr, 0,
                                           mode, &counter, 1, nullptr, &result, nullptr, 0, 0);
    }
    // The tree control keeps the pointer to the metadata node in the item data, so the cast merely
    // undoes how it was stored.
    perTreenode *NodeOf(HTREEITEM item) const { return reinterpret_cast<perTreenode *>(tree_.GetItemData(item)); }
    // The picture of the end-to-end case: Places/Paris, ExposureTime 1/60, Main_Rating 50.
    void Picture() {
        // Only the leaf is inserted; Places comes along as part of its path.
        Insert(paris_);
        Value(Insert(exposure_), u"1/60");
        Value(Insert(main_rating_), u"50");
    }
    // Runs the writer over the tree form with the arguments the tests vary. The mask chooses the
    // slots, filter 1 leaves out red items, keep 1 leaves the slots alone when the tree is empty,
    // and no_parts 1 suppresses bags, backup and mirrors whatever the options say. Release slots_
    // before calling it again, or the earlier texts are no longer reachable.
    void Write(std::uint32_t options, std::uint32_t mask = 0xff, std::int32_t filter = 0, std::int32_t keep = 0,
               std::int32_t no_parts = 0) {
        CvDb_CreateXMLFromMetadata(nullptr, nullptr, &tree_, slots_.texts.data(), filter, keep, 0, options, 0, nullptr,
                                   "cvpk", nullptr, mask, no_parts, 0, "en", 0, 0);
    }
    // A slot without a packet gives an empty file, because operator[] returns an empty string for
    // null.
    fs::path Save(int code, const char *name) {
        const fs::path file = dir_ / name;
        cvtest::WriteFile(file, slots_[code]);
        return file;
    }
    // Returns an empty string for a well-formed packet and also where xmllint is not installed, so
    // the tests still run there. On failure the newline and the packet are added, so the result is
    // not empty even if the tool printed nothing. Call it only for slots that were written: an
    // empty file is no XML document and would count as an error.
    std::string XmllintErrors(int code) {
        if (!cvtest::HaveTool("xmllint"))
            return "";
        const auto result = cvtest::Run({"xmllint", "--noout", Save(code, "lint.xml").string()});
        return result.exitCode == 0 ? std::string() : result.out + "\n" + slots_[code];
    }

    cvtest::TempDir dir_{"packets"};
    CTreeCtrl tree_;
    Slots slots_;
    std::uint32_t cv_ = 0, tags_ = 0, places_ = 0, paris_ = 0, people_ = 0, friends_ = 0, main_rating_ = 0,
                  exposure_ = 0;
    std::uint32_t iptc_ = 0, found_ = 0, subject_ = 0, keywords_ = 0;
};

// The tiff keyword strings are UTF-16 escaped byte by byte: the text as written before that escaping.
std::string WideText(std::string escaped) {
    const auto replace = [&](const std::string &from, const std::string &to) {
        // The search goes on behind the inserted text, so a replacement is not itself searched
        // again for the same pattern.
        for (std::size_t at = escaped.find(from); at != std::string::npos; at = escaped.find(from, at + to.size()))
            escaped.replace(at, from.size(), to);
    };
    // Each ASCII character is followed by an escaped zero byte, as in R&#x00;o&#x00;. Dropping
    // those bytes leaves plain text, which holds for ASCII only. It has to come first, so that
    // neighbouring characters stand side by side for the steps below.
    replace("&#x00;", "");
    replace("&#x0d;", "\r");
    replace("&#x0a;", "\n");
    replace("&lt;", "<");
    replace("&gt;", ">");
    replace("&quot;", "\"");
    replace("&apos;", "'");
    // The ampersand comes last. Done earlier, it would turn &amp;lt; into &lt;, and the step for
    // &lt; would then make < of it, undoing two levels of escaping instead of one.
    replace("&amp;", "&");
    return escaped;
}

// The content of the first element of that name in the packet.
std::string ElementText(const std::string &packet, const std::string &name) {
    // Matches by prefix, so a longer element name that starts the same and stands earlier would be
    // taken instead.
    const std::size_t open = packet.find("<" + name);
    // Skips the attributes up to the end of the start tag. If the element is absent, open is npos,
    // the two searches that start from it find nothing either, and the result is an empty string.
    const std::size_t start = packet.find('>', open);
    const std::size_t end = packet.find("</" + name + ">", start);
    return open == std::string::npos || end == std::string::npos ? std::string()
                                                                 : packet.substr(start + 1, end - start - 1);
}

// The end-to-end case: one picture with an own keyword, a rational, a rating and a found keyword
// is written, checked for well-formedness and then read by two other tools.
TEST_F(PacketTest, PicturePacketsAreWellFormedAndReadByOtherTools) {
    Picture();
    Insert(Found("Travel", Found("Places", found_)));
    // Besides the mirrors, 0x80 asks for dc:subject. Option 0x1 is left clear, so the picture's
    // own Paris stays out of the bag and the readers see just one entry, Places.Travel.
    CvDb_CreateXMLFromMetadata(nullptr, nullptr, &tree_, slots_.texts.data(), 0, 0, 0,
                               0x800000 | 0x10000000 | 0x1000000 | 0x80 | 0x10000, 0, nullptr, "cvpk", nullptr, 0xff, 0,
                               0, "en", 0, 0);
    EXPECT_TRUE(slots_[CV_PACKET_CVMD].starts_with("<cv:cvmd")) << slots_[CV_PACKET_CVMD];
    EXPECT_TRUE(slots_[CV_PACKET_EXIF].starts_with("<cv:exif")) << slots_[CV_PACKET_EXIF];
    EXPECT_NE(slots_[CV_PACKET_EXIF].find("<exif:ExposureTime cv:id=\"33434\" cv:type=\"rational\">1/60<"),
              std::string::npos)
        << slots_[CV_PACKET_EXIF];
    EXPECT_TRUE(slots_[CV_PACKET_XMP].starts_with("<x:xmpmeta")) << slots_[CV_PACKET_XMP];
    // Checked on the pointer itself, because operator[] would show a null slot and an empty packet
    // alike.
    EXPECT_EQ(slots_.texts[CV_PACKET_IPTC], nullptr) << "an iptc packet without content is no packet";
    for (int code = 0; code < CV_PACKET_SLOTS; ++code) {
        if (slots_.texts[code]) {
            EXPECT_EQ(XmllintErrors(code), "") << code;
        }
    }

    const fs::path xmp = Save(CV_PACKET_XMP, "t.xmp");
    if (cvtest::HaveTool("exiftool")) {
        const auto read = cvtest::Run({"exiftool", "-XMP:All", "-G1", "-s", "-n", xmp.string()});
        ASSERT_EQ(read.exitCode, 0);
        // Whole output lines are compared, column padding included, so the spaces must be kept as
        // exiftool prints them. RatingPercent is exiftool's name for MicrosoftPhoto:Rating.
        for (const char *line : {"[XMP-xmp]       Rating                          : 3",
                                 "[XMP-microsoft] RatingPercent                   : 50",
                                 "[XMP-photoshop] Urgency                         : 4",
                                 "[XMP-dc]        Subject                         : Places.Travel"})
            EXPECT_NE(read.out.find(line), std::string::npos) << line << "\n" << read.out;
    }
    if (cvtest::HaveTool("exiv2")) {
        const auto read = cvtest::Run({"exiv2", "-px", xmp.string()});
        // The number before the value is exiv2's count: characters for a text, so 1 for "3" and 2
        // for "50", but entries for a bag. The 1 in the dc:subject line thus also proves that
        // nothing else is in the bag.
        for (const char *line : {"Xmp.xmp.Rating                               XmpText     1  3",
                                 "Xmp.MicrosoftPhoto.Rating                    XmpText     2  50",
                                 "Xmp.photoshop.Urgency                        XmpText     1  4",
                                 "Xmp.dc.subject                               XmpBag      1  Places.Travel"})
            EXPECT_NE(read.out.find(line), std::string::npos) << line << "\n" << read.out;
    }
}

// The slot tree of an image over arrays that live as long as it.
struct SlotTree {
    // Allocates one entry more than the image's slot count, then lets CvDb_MakeDbTree fill the
    // child and sibling links. The vectors get their final size before their addresses are taken,
    // since a later resize could move the data and leave the pointers in tree dangling.
    explicit SlotTree(std::uint32_t image) {
        const std::uint32_t n = static_cast<std::uint32_t>(cvstore::Image(image).slot_count) + 1;
        spare.resize(n);
        counts.resize(n);
        first.resize(n);
        next.resize(n);
        last.resize(n);
        tree.spare = spare.data();
        tree.child_counts = counts.data();
        tree.first_child = first.data();
        tree.next_sibling = next.data();
        tree.last_child = last.data();
        CvDb_MakeDbTree(static_cast<std::int32_t>(image), &tree, static_cast<std::int32_t>(n - 1));
    }
    // Holds bare pointers into the vectors below, so the object must live until the writer has
    // returned, and a copy would still point into the original.
    CV_DBTREE_STRUCT_T tree{};
    std::vector<std::uint8_t> spare;
    std::vector<std::uint32_t> counts, first, next, last;
};

std::uint64_t DoubleValue(double v) {
    // Slot values are 64-bit words, and a double is stored by its bit pattern, not converted to an
    // integer. 50.0 becomes 0x4049000000000000; a plain cast would give 50, which read as a double
    // is nearly zero.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The writer takes either a tree control or the slot arrays of a catalogue image. One image goes
// through both paths here, and the two cvmd packets have to agree element by element.
TEST_F(PacketTest, BothFormsOfTheTreeWriteTheSameCvmd) {
    const std::uint32_t caption = Param("Caption", tags_, 0, CV_PT_TEXT, 2);
    // The second number of an entry is the slot of its parent, counted from 1, with 0 for the top
    // level: Paris has 1 and so hangs below Places, the first entry. The caption is stored already
    // escaped and must not be escaped again on writing.
    const std::uint32_t image = cvtest::ImageWith("both.jpg", {{places_},
                                                               {paris_, 1},
                                                               {main_rating_, 0, DoubleValue(50)},
                                                               {caption, 0, cvtest::TextValue("Rock &amp; Roll")},
                                                               {exposure_, 0, (std::uint64_t{1} << 32) | 59}});
    std::int32_t counter = 0;
    CvDb_MetaDataFromDB(&tree_, nullptr, image, 0, &counter, 0, "en");
    Write(0, 1);
    const fs::path from_tree = Save(CV_PACKET_CVMD, "tree.xml");
    // The packet of the first path is on disk by now, so the slot can be freed and used for the
    // second.
    slots_.Release();
    SlotTree slots(image);
    // Here the slot arrays are the first argument and the tree control is null, the reverse of
    // what Write passes.
    CvDb_CreateXMLFromMetadata(&slots.tree, nullptr, nullptr, slots_.texts.data(), 0, 0, 0, 0, 0, nullptr, "cvpk",
                               nullptr, 1, 0, 0, "en", 0, 0);
    const fs::path from_array = Save(CV_PACKET_CVMD, "array.xml");
    // Compares tag, trimmed text and sorted attributes of each element in document order, so
    // indentation and the order of attributes do not matter.
    const auto read = cvtest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
def items(path):
    return [(e.tag, (e.text or '').strip(), sorted(e.attrib.items())) for e in ET.parse(path).getroot().iter()]
a, b = items(sys.argv[1]), items(sys.argv[2])
print(a == b, len(a))
for tag, text, _ in a:
    print(tag.split('}')[1], text)
)",
                                        {from_tree.string(), from_array.string()});
    ASSERT_EQ(read.exitCode, 0);
    // Five elements: the cvmd root and the four nodes of the own compartment. ExposureTime is
    // missing because mask 1 asks for cvmd alone. Main_Rating was stored before Caption but is
    // written after it.
    EXPECT_EQ(read.out, "True 5\ncvmd \nPlaces \nParis \nCaption Rock & Roll\nMain_Rating 50.000000\n")
        << cvtest::ReadFile(from_tree) << cvtest::ReadFile(from_array);
}

TEST_F(PacketTest, CompartmentOptions) {
    Picture();
    Insert(Found("Travel", Found("Places", found_)));
    // Without the own compartment the side buffers stay empty: no tiff keyword strings.
    Write(0x1000 | 0x2000 | kMirrors, 4);
    // Mask 4 is the bit of the exif slot, so the other slots must stay null although the options
    // also ask for the mirrors, which belong to xmp.
    for (int code = 0; code < CV_PACKET_SLOTS; ++code)
        EXPECT_EQ(slots_.texts[code] != nullptr, code == CV_PACKET_EXIF) << code;
    EXPECT_EQ(slots_[CV_PACKET_EXIF].find("tiff:"), std::string::npos) << slots_[CV_PACKET_EXIF];
    slots_.Release();

    // No keyword parts: no bags, no backup, no mirrors.
    Write(0xff | 0x400000 | kMirrors | 0x1000 | 0x2000, 0xff, 0, 0, 1);
    // The options ask for all of these at once, so their absence is due to the last argument of
    // Write alone.
    for (const char *absent : {"dc:subject", "xcvmd_backup", "xmp:Rating", "photoshop:Urgency", "tiff:"})
        for (int code = 0; code < CV_PACKET_SLOTS; ++code)
            EXPECT_EQ(slots_[code].find(absent), std::string::npos) << absent << " in " << code;
    // The rating itself is still written: only its mirrors count as keyword parts.
    EXPECT_NE(slots_[CV_PACKET_CVMD].find("<Ratings:Main_Rating"), std::string::npos);
    slots_.Release();

    // A mirror whose option bit is clear writes nothing, not even its description.
    Write(0x800000);
    const std::string xmp = slots_[CV_PACKET_XMP];
    EXPECT_NE(xmp.find("<xmp:Rating>3</xmp:Rating>"), std::string::npos) << xmp;
    EXPECT_EQ(xmp.find("MicrosoftPhoto"), std::string::npos) << xmp;
    EXPECT_EQ(xmp.find("photoshop"), std::string::npos) << xmp;
    EXPECT_EQ(XmllintErrors(CV_PACKET_XMP), "");
}

TEST_F(PacketTest, EmptyTreeKeepsOrClearsTheCallersSlots) {
    // Small made-up addresses that are compared but not read or freed. They need a plain local
    // array, because the destructor of Slots would hand them to CvMarkup_xml_free.
    const auto mark = [](std::uintptr_t n) { return reinterpret_cast<char *>(n); };
    std::array<char *, CV_PACKET_SLOTS> slots{};
    // Gives 8, 16, 24 and so on: distinct and not null, so a slot that was cleared or swapped is
    // noticed.
    for (int code = 0; code < CV_PACKET_SLOTS; ++code)
        slots[code] = mark(8 + 8 * static_cast<std::uintptr_t>(code));
    // The sixth argument, keep, is 1: an empty tree then leaves all slots as the caller had them,
    // even with all options and the full mask set.
    CvDb_CreateXMLFromMetadata(nullptr, nullptr, &tree_, slots.data(), 0, 1, 0, 0xffffffffu, 0, nullptr, "cvpk",
                               nullptr, 0xff, 0, 0, "en", 0, 0);
    for (int code = 0; code < CV_PACKET_SLOTS; ++code)
        EXPECT_EQ(slots[code], mark(8 + 8 * static_cast<std::uintptr_t>(code))) << code;
    // With keep 0 the slots named by the mask are set to null. Mask 0x0f covers slots 0 to 3, so
    // those from 4 on must still hold their marks. The old pointers are overwritten and not freed,
    // otherwise these marks would crash the call.
    CvDb_CreateXMLFromMetadata(nullptr, nullptr, &tree_, slots.data(), 0, 0, 0, 0xffffffffu, 0, nullptr, "cvpk",
                               nullptr, 0x0f, 0, 0, "en", 0, 0);
    for (int code = 0; code < CV_PACKET_SLOTS; ++code)
        EXPECT_EQ(slots[code], code < 4 ? nullptr : mark(8 + 8 * static_cast<std::uintptr_t>(code))) << code;
}

TEST_F(PacketTest, KeywordBagsAndTiffKeywordStrings) {
    Insert(Found("Travel", Found("Places", found_)));
    Insert(friends_);
    Insert(MakeNode("Rock & Roll", tags_, CV_NT_BUTTON));
    // 0x1 lets the picture's own keywords into the bags, 0x80 and 0x400 ask for dc:subject and
    // LastKeywordXMP, 0x1000 and 0x2000 for the two tiff strings.
    Write(0x10000 | 0x80 | 0x400 | 0x1 | 0x1000 | 0x2000);
    const std::string xmp = slots_[CV_PACKET_XMP];
    // The found keyword comes first and carries its path joined with a dot; the own keywords
    // follow by name alone, so Friends stands without People.
    EXPECT_EQ(ElementText(xmp, "dc:subject"),
              "<rdf:Bag><rdf:li>Places.Travel</rdf:li>\n    <rdf:li>Friends</rdf:li>\n    <rdf:li>Rock &amp; "
              "Roll</rdf:li></rdf:Bag>");
    // This bag joins the path with a slash and holds just the found keyword, not the own ones.
    EXPECT_NE(xmp.find("<rdf:Bag><rdf:li>Places/Travel</rdf:li></rdf:Bag></MicrosoftPhoto:LastKeywordXMP>"),
              std::string::npos)
        << xmp;
    EXPECT_EQ(XmllintErrors(CV_PACKET_XMP), "");
    if (cvtest::HaveTool("exiftool")) {
        const auto read = cvtest::Run({"exiftool", "-XMP-dc:Subject", "-s3", Save(CV_PACKET_XMP, "k.xmp").string()});
        EXPECT_EQ(read.out, "Places.Travel, Friends, Rock & Roll\n");
    }
    const std::string exif = slots_[CV_PACKET_EXIF];
    // The comma list holds the names raw; the string is escaped once, as a whole.
    EXPECT_NE(exif.find("<tiff:MicrosoftKeywords cv:id=\"40094\" cv:type=\"unicode\">"), std::string::npos) << exif;
    // Bare names here: Travel without Places, unlike in dc:subject.
    EXPECT_EQ(WideText(ElementText(exif, "tiff:MicrosoftKeywords")), "Travel, Friends, Rock & Roll");
    // The ampersand is escaped once, as &amp; followed by its zero byte. Escaping the names before
    // joining them would give &amp;amp; instead.
    EXPECT_NE(exif.find("R&#x00;o&#x00;c&#x00;k&#x00; &#x00;&amp;&#x00;"), std::string::npos) << exif;
    // Friends lies below People and so goes under PeopleRoot, while Rock & Roll goes under
    // KeywordRoot. Travel was found in a file and is not listed.
    EXPECT_EQ(WideText(ElementText(exif, "tiff:Idx4747")),
              std::string("<Labels>\r\n<Word title=\"KeywordRoot\"><Word title=\"Rock & Roll\"></Word></Word>\r\n"
                          "<Word title=\"PeopleRoot\"><Word title=\"Friends\"></Word></Word>\r\n</Labels>\r\n"));
}

// The keyword lists the file already had keep their values: the collected keywords come first, and a
// value they already hold is not repeated.
TEST_F(PacketTest, KeywordsTheFileHadStayInItsKeywordBags) {
    Insert(friends_);
    const HTREEITEM keywords = Insert(keywords_);
    // Friends is also a collected keyword, so it must come out once; Harbour and Rock & Roll are
    // known from the file only.
    for (const char16_t *text : {u"Harbour", u"Friends", u"Rock & Roll"})
        Value(keywords, text);
    const HTREEITEM subject = Insert(subject_);
    for (const char16_t *text : {u"Harbour", u"Friends"})
        Value(subject, text);
    // 0x80 fills dc:subject in the xmp packet, 0x40 fills Iptc4xmpCore:Keywords in the iptc
    // packet, and 0x1 brings in the own keyword Friends.
    Write(0x80 | 0x40 | 0x1);
    const std::string xmp = slots_[CV_PACKET_XMP];
    EXPECT_EQ(ElementText(xmp, "dc:subject"), "<rdf:Bag><rdf:li>Friends</rdf:li><rdf:li>Harbour</rdf:li></rdf:Bag>")
        << xmp;
    const std::string iptc = slots_[CV_PACKET_IPTC];
    EXPECT_EQ(ElementText(iptc, "Iptc4xmpCore:Keywords"),
              "<rdf:Bag><rdf:li>Friends</rdf:li><rdf:li>Harbour</rdf:li><rdf:li>Rock &amp; Roll</rdf:li></rdf:Bag>")
        << iptc;
    for (const int code : {CV_PACKET_XMP, CV_PACKET_IPTC})
        EXPECT_EQ(XmllintErrors(code), "") << code;
    // Without collected keywords the file's values are all the bags hold.
    tree_.DeleteAllItems();
    // The old packets have to go before the next write, which uses the same options so that only
    // the tree differs.
    slots_.Release();
    Value(Insert(subject_), u"Harbour");
    Value(Insert(keywords_), u"Boats");
    Write(0x80 | 0x40 | 0x1);
    EXPECT_EQ(ElementText(slots_[CV_PACKET_XMP], "dc:subject"), "<rdf:Bag><rdf:li>Harbour</rdf:li></rdf:Bag>")
        << slots_[CV_PACKET_XMP];
    EXPECT_EQ(ElementText(slots_[CV_PACKET_IPTC], "Iptc4xmpCore:Keywords"), "<rdf:Bag><rdf:li>Boats</rdf:li></rdf:Bag>")
        << slots_[CV_PACKET_IPTC];
}

// pdf:Keywords is no list in its vocabulary, yet the bag writer writes it as a Bag: the file's values that
// the tree holds go into that one Bag, never beside it as repeated elements, which no XMP reader takes.
TEST_F(PacketTest, KeywordsTheFileHadInAPlainKeywordFieldShareTheCollectedBag) {
    // The default bag type 1 is what makes this a plain field; only the bag writer turns it into a
    // list.
    const std::uint32_t pdf = Param("Keywords", MakeRoot("pdf", "http://ns.adobe.com/pdf/1.3/"), 3, CV_PT_TEXT, 2);
    Insert(friends_);
    const HTREEITEM keywords = Insert(pdf);
    for (const char16_t *text : {u"Harbour", u"Friends"})
        Value(keywords, text);
    // 0x200 is the option for pdf:Keywords.
    Write(0x200 | 0x1);
    const std::string xmp = slots_[CV_PACKET_XMP];
    EXPECT_EQ(ElementText(xmp, "pdf:Keywords"), "<rdf:Bag><rdf:li>Friends</rdf:li><rdf:li>Harbour</rdf:li></rdf:Bag>")
        << xmp;
    // The inner search finds the first start tag, the outer one starts a character behind it, so
    // any hit is a second element. Closing tags begin with </ and are not matched.
    EXPECT_EQ(xmp.find("<pdf:Keywords", xmp.find("<pdf:Keywords") + 1), std::string::npos) << xmp;
    EXPECT_EQ(XmllintErrors(CV_PACKET_XMP), "");
}

TEST_F(PacketTest, FriendlyNamesWithQuotesKeepTheLabelDocumentReadable) {
    // Both quote characters: the double quotes become single ones.
    Insert(MakeNode("Say \"hi\" 'there'", people_, CV_NT_BUTTON));
    // Only double quotes occur in this name, so it can stay as it is and the attribute is put in
    // single quotes. The name above holds both kinds, so no delimiter would fit without changing
    // it.
    Insert(MakeNode("The \"Ace\"", people_, CV_NT_BUTTON));
    Write(0x2000);
    // WideText runs over the whole packet here. Once it has undone the escaping, both ways of
    // quoting can be seen side by side.
    EXPECT_NE(
        WideText(slots_[CV_PACKET_EXIF]).find("<Word title=\"Say 'hi' 'there'\"></Word><Word title='The \"Ace\"'>"),
        std::string::npos)
        << WideText(slots_[CV_PACKET_EXIF]);
}

TEST_F(PacketTest, VocabularyWithoutFoundKeywordsWritesEmptyBags) {
    // Drops the vocabulary that SetUp built, so the keys kept in the fixture's members no longer
    // fit. The test makes its own nodes and uses none of those members.
    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    const std::uint32_t tags = MakeRoot("tags", "http://ns.example.org/tags/1.0/");
    Insert(MakeNode("Paris", MakeNode("Places", tags, CV_NT_TAB), CV_NT_BUTTON));
    // The root is made without the Keywords_Found child, which is the case under test.
    MakeRoot("Iptc4xmpCore", cvstore::kIptcCore);
    Param("subject", MakeRoot("dc", "http://purl.org/dc/elements/1.1/"), 3, CV_PT_TEXT, 2, 2);
    const fs::path log = dir_ / "debug.log";
    CvDb_InitDebugLog(3, log.c_str());
    Write(0x80 | 0x1);
    CvDb_InitDebugLog(0, "");
    // The missing node stops only the bags; the own compartment is still written. dc:subject is
    // left out altogether, not written as an empty element.
    EXPECT_NE(slots_[CV_PACKET_CVMD].find("<tags:Paris"), std::string::npos);
    EXPECT_EQ(slots_[CV_PACKET_XMP].find("dc:subject"), std::string::npos) << slots_[CV_PACKET_XMP];
    EXPECT_NE(cvtest::ReadFile(log).find("Keywords_Found"), std::string::npos);
}

TEST_F(PacketTest, StateFilterLeavesOutRedSubtrees) {
    Insert(paris_, 1);
    // Mode 5 is the red state, mode 1 above the green one.
    Insert(friends_, 5);
    Write(0, 1, 1);
    const std::string cvmd = slots_[CV_PACKET_CVMD];
    EXPECT_NE(cvmd.find("<tags:Paris cv:friendly_name=\"Paris\" cv:metadata_state=\"green\"/>"), std::string::npos)
        << cvmd;
    // People has no other child than the red Friends, so the filter has to drop the parent too and
    // not leave it as an empty element.
    EXPECT_EQ(cvmd.find("Friends"), std::string::npos) << cvmd;
    EXPECT_EQ(cvmd.find("People"), std::string::npos) << cvmd;
    EXPECT_EQ(XmllintErrors(CV_PACKET_CVMD), "");
}

TEST_F(PacketTest, TopLevelBagParameterInXmpAndCvmd) {
    const std::uint32_t scene = Param("Scene", iptc_, 3, CV_PT_TEXT, 2, 2);
    const std::uint32_t tags = Param("Tags", tags_, 0, CV_PT_TEXT, 2, 2);
    // Both lists get the same two values, so the packets differ only in how each compartment
    // writes a list.
    for (const std::uint32_t k : {scene, tags}) {
        const HTREEITEM item = Insert(k);
        Value(item, u"one");
        Value(item, u"two & more");
    }
    Write(0);
    // In xmp the list is one element with a single Bag, and the ampersand is escaped in the entry.
    EXPECT_NE(slots_[CV_PACKET_XMP].find("<Iptc4xmpCore:Scene><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two &amp; "
                                         "more</rdf:li></rdf:Bag></Iptc4xmpCore:Scene>"),
              std::string::npos)
        << slots_[CV_PACKET_XMP];
    const std::string cvmd = slots_[CV_PACKET_CVMD];
    // In cvmd there is no Bag: the element is repeated once for each value.
    EXPECT_NE(
        cvmd.find("<tags:Tags cv:friendly_name=\"Tags\">one</tags:Tags>\n  <tags:Tags cv:friendly_name=\"Tags\">two "
                  "&amp; more</tags:Tags>"),
        std::string::npos)
        << cvmd;
    for (const int code : {CV_PACKET_CVMD, CV_PACKET_XMP})
        EXPECT_EQ(XmllintErrors(code), "") << code;
}

TEST_F(PacketTest, KeywordAcrossVocabulariesAndStructuresStayWellFormed) {
    const std::uint32_t trip = MakeNode("Trip", tags_, CV_NT_TAB);
    Insert(MakeNode("Day", trip, CV_NT_BUTTON));
    const std::uint32_t mood = MakeRoot("mood", "http://ns.example.org/mood/1.0/");
    // The fourth argument puts the node into another vocabulary than its parent's. It is therefore
    // written as mood:Calm inside tags:Trip, and the packet is well-formed only if the mood prefix
    // is declared.
    Insert(MakeNode("Calm", trip, CV_NT_BUTTON, mood));
    const std::uint32_t contact = MakeNode("Contact", iptc_, CV_NT_TAB, UINT32_MAX, 3);
    // City and Street lie below a tab node of compartment 3, which makes Contact a structure in
    // xmp. The angle brackets in the street name test the escaping inside it.
    Value(Insert(Param("City", contact, 3, CV_PT_TEXT, 2)), u"Lyon");
    Value(Insert(Param("Street", contact, 3, CV_PT_TEXT, 2)), u"Rue <A>");
    Write(0x80 | 0x1);
    const std::string cvmd = slots_[CV_PACKET_CVMD];
    // First and last hit being the same means one start tag; the closing tag starts with </ and
    // does not count. Day and Calm belong to different vocabularies, yet share this one element.
    EXPECT_EQ(cvmd.find("<tags:Trip"), cvmd.rfind("<tags:Trip")) << "one element for all of its groups\n" << cvmd;
    EXPECT_NE(cvmd.find("<mood:Calm"), std::string::npos) << cvmd;
    EXPECT_NE(slots_[CV_PACKET_XMP].find("<Iptc4xmpCore:Contact rdf:parseType=\"Resource\">"), std::string::npos)
        << slots_[CV_PACKET_XMP];
    for (int code = 0; code < CV_PACKET_SLOTS; ++code) {
        if (slots_.texts[code]) {
            EXPECT_EQ(XmllintErrors(code), "") << code;
        }
    }
    if (cvtest::HaveTool("exiv2")) {
        const auto read = cvtest::Run({"exiv2", "-px", Save(CV_PACKET_XMP, "s.xmp").string()});
        // exiv2 shows the top level under its own prefix iptc, and the field inside keeps the
        // prefix of the packet. The 4 is the length of Lyon.
        EXPECT_NE(read.out.find("Xmp.iptc.Contact/Iptc4xmpCore:City           XmpText     4  Lyon"), std::string::npos)
            << read.out;
    }
}

TEST_F(PacketTest, BackupsAreWellFormedAndTheEscapedOneReadsBack) {
    Picture();
    // Each bit chooses one form of the backup and is tried alone, so a fault in one form cannot
    // hide behind another.
    for (const std::uint32_t backup : {0x400000u, 0x200000u, 0x100000u}) {
        slots_.Release();
        Write(backup);
        EXPECT_NE(slots_[CV_PACKET_XMP].find("rdf:about=\"\""), std::string::npos) << backup;
        EXPECT_EQ(XmllintErrors(CV_PACKET_XMP), "") << backup;
    }
    slots_.Release();
    Write(0x400000);
    // 0x400000 is the escaped form: the cvmd packet stands as plain text inside one element, so an
    // XML reader sees a string and no child elements.
    EXPECT_NE(slots_[CV_PACKET_XMP].find("<cv:xcvmd_backup>&lt;cv:cvmd"), std::string::npos) << slots_[CV_PACKET_XMP];
    // The reader gives the backup text back as it was written for the own compartment.
    CV_MEDIA_RECORD_T media{};
    CV_TAGS_T tags{};
    CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
    CV_ERROR_STRUCT_T errors{};
    // The reader takes a writable buffer, so it gets a copy. The text in slots_ has to stay as
    // written, since the cvmd packet there is compared with the result below.
    std::string xmp = slots_[CV_PACKET_XMP];
    ASSERT_GT(CvDbE_ProcessXMLString(xmp.data(), nullptr, nullptr, 0, CV_PACKET_XMP, u"doc", 0, 0, 0, &errors, nullptr,
                                     0, 0, 0, 0, 0, u"en", "en", nullptr, 1, 0, nullptr,
                                     reinterpret_cast<intptr_t>(&tags), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0,
                                     &media, 0),
              0);
    EXPECT_EQ(errors.count, 0);
    std::string backup;
    // The record holds two parallel arrays, keys and values. For this key the value is a pointer
    // to a list of texts, of which the first is the backup. A null or empty list leaves backup
    // empty, and the comparison below then fails.
    for (std::int32_t i = 0; i < media.values.count; ++i)
        if (cvstore::NameOf(static_cast<std::uint32_t>(media.values.keys[i])) == "xcvmd_backup") {
            const auto *texts = reinterpret_cast<const CV_KWLIST_STRUCT_T *>(media.values.values[i]);
            if (texts && texts->count > 0)
                backup = reinterpret_cast<const char *>(texts->keys[0]);
        }
    // The text was copied into backup above, so the record that owns it can be freed before the
    // comparison.
    CvDbE_FreeMediaRecord(&media);
    CvMarkup_ReleaseTags(&tags);
    // Exact equality shows that the escaping on writing and the unescaping on reading cancel out,
    // with no level left over.
    EXPECT_EQ(backup, slots_[CV_PACKET_CVMD]);

    // Read as the own compartment, it gives the picture its keywords back.
    const std::uint32_t image = CvDbE_SpecifyImageFilenameA("/photos", "back.jpg", '/', 0);
    // Only the first entry, the own compartment, is set; the others are null. The string backup
    // must outlive the parse call, which gets just a pointer to it.
    const char *texts[CV_COMPARTMENT_COUNT] = {backup.c_str()};
    std::int32_t status = 0;
    CvDbE_ParseXMLToDb(texts, 0, image, u"back.jpg", &errors, 0, 0, 0, nullptr, 0, &status, 0, 0, 0, 0, 0);
    EXPECT_EQ(errors.count, 0);
    CvDbu_FreeErrorList(&errors);
    std::vector<std::uint32_t> keywords;
    const ImageRecord &r = cvstore::Image(image);
    // Slots count from 1, so entry 0 is passed over.
    for (int s = 1; s < r.slot_count; ++s)
        keywords.push_back(r.slot_keywords()[s]);
    // ExposureTime is not expected: it belongs to compartment 2, and the backup covers only the
    // own one.
    for (const std::uint32_t k : {places_, paris_, main_rating_})
        EXPECT_NE(std::find(keywords.begin(), keywords.end(), k), keywords.end()) << cvstore::NameOf(k);
}

} // namespace

namespace {

// An EXIF packet with one field of undefined bytes, sent binhex as CvTagIo sends them.
std::string OpaqueFieldPacket(const char *name, const char *id, const std::string &base64) {
    // The count is fixed at 4, so the base64 text passed in must stand for exactly four bytes. It
    // is set on a line of its own behind tabs, so the reader also has to cope with white space
    // around it.
    return std::string("<cv:exif xmlns:cv=\"") + CvVocabularyUri() +
           "\" xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n<rdf:Description rdf:about=\"\" "
           "xmlns:exif=\"" +
           kOwnExif + "\">\n\t<exif:" + name + " cv:id=\"" + id +
           "\" cv:type=\"undefined\" cv:count=\"4\" cv:encoding=\"binhex\" >\n\t\t" + base64 + "</exif:" + name +
           ">\n</rdf:Description>\n</cv:exif>";
}

// The bytes of the named element of a packet: its base64 content decoded, else its text unescaped.
std::string ElementBytes(const std::string &packet, const std::string &name) {
    // Gives the bytes as hex whether the packet holds base64 or plain text, so a test case needs
    // one expected value for both. White space and old padding are removed and the padding is
    // worked out anew: HOp6MQ has 6 characters, -6 % 4 is 2, so two equals signs are added.
    const auto read = cvtest::RunPython(R"(
import base64, re, sys, xml.etree.ElementTree as ET
for e in ET.fromstring(sys.argv[1]).iter():
    if e.tag.endswith('}' + sys.argv[2]):
        text = e.text or ''
        if e.get('{%s}encoding' % sys.argv[3]) == 'binhex':
            text = re.sub(r'\s', '', text).split('=')[0]
            sys.stdout.write(base64.b64decode(text + '=' * (-len(text) % 4)).hex())
        else:
            sys.stdout.write(text.encode('utf-8').hex())
)",
                                        {packet, name, CvVocabularyUri()});
    EXPECT_EQ(read.exitCode, 0) << read.out;
    return read.out;
}

} // namespace

// Undefined bytes that are no UTF-8 text (a control byte, bytes of 0x80 and above, a NUL) come back from the
// file's tree and from the catalogue as the file had them, for a field found in the file and for one of the
// vocabulary; bytes that are text still show and go as text.
TEST_F(PacketTest, OpaqueBytesComeBackAsTheFileHadThem) {
    const std::uint32_t exif = CvDbs_GetRoot(kOwnExif);
    ASSERT_NE(exif, 0u);
    // This makes the field one of the vocabulary, with 41995 being the 0xa40b of its test case.
    // Padding gets no such node here and stands for the field found only in the file.
    Rec(Param("DeviceSettingDescription", exif, 2, CV_PT_OPAQUE, 7))->code = 41995;
    struct Case {
        const char *name, *id, *base64, *hex;
        bool shown_as_text;
        bool stored; // the catalogue keeps no value of an opaque parameter
    };
    // base64 and hex give the same four bytes. In the first case 0x1c is a control byte and 0xea
    // lacks the bytes that UTF-8 needs after it; the second holds a NUL between bytes above 0x7f;
    // the third is the text xyz1.
    const Case cases[] = {
        {"Padding", "0xea1c", "HOp6MQ==", "1cea7a31", false, true},
        {"DeviceSettingDescription", "0xa40b", "/wB6gA==", "ff007a80", false, false},
        {"Padding", "0xea1c", "eHl6MQ==", "78797a31", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.hex);
        tree_.DeleteAllItems();
        slots_.Release();
        const std::string packet = OpaqueFieldPacket(c.name, c.id, c.base64);
        CV_ERROR_STRUCT_T errors{};
        CvDb_XMLtoTree(packet.c_str(), &tree_, 0x22, &errors, u"Image");
        EXPECT_EQ(errors.count, 0) << (errors.count ? cvplat::Utf16ToUtf8(errors.items[0]) : "");
        CvDbu_FreeErrorList(&errors);
        const std::string labels = cvtest::TreeText(tree_, nullptr);
        // These three bytes are U+FFFD, the replacement character. Its presence would mean that
        // the bytes had been forced through a text conversion and could not be restored.
        EXPECT_EQ(labels.find("\xEF\xBF\xBD"), std::string::npos) << labels;
        // Both sides are truth values: the label must lack the &binhex; mark exactly when the
        // bytes are shown as text.
        EXPECT_EQ(labels.find("&binhex;") == std::string::npos, c.shown_as_text) << labels;
        // This call starts at the tree's root item, while Write passes null there, so it is
        // spelled out.
        CvDb_CreateXMLFromMetadata(nullptr, tree_.GetRootItem(), &tree_, slots_.texts.data(), 0, 0, 0, 0, 0, nullptr,
                                   "cvpk", nullptr, 1u << CV_PACKET_EXIF, 0, 0, "en", 0, 0);
        EXPECT_EQ(ElementBytes(slots_[CV_PACKET_EXIF], c.name), c.hex) << slots_[CV_PACKET_EXIF];
        slots_.Release();
        if (!c.stored)
            continue;

        // Through the catalogue: the stored value, drawn into a tree and written as a slot tree.
        const std::uint32_t image = CvDbE_SpecifyImageFilenameA("/pics", (std::string(c.hex) + ".jpg").c_str(), '/', 0);
        ASSERT_NE(image, 0u);
        const char *texts[CV_COMPARTMENT_COUNT] = {};
        // Only the exif entry is set, so the parser has nothing else to store for this image.
        texts[CV_PACKET_EXIF] = packet.c_str();
        std::int32_t status = -1;
        CvDbE_ParseXMLToDb(texts, 0, image, u"t.jpg", &errors, 0, 0, 0, nullptr, 0, &status, 0, 0, 0, 0, 0);
        EXPECT_EQ(errors.count, 0);
        CvDbu_FreeErrorList(&errors);
        tree_.DeleteAllItems();
        slots_.Release();
        std::int32_t counter = 0;
        // First way out of the catalogue: the stored value is drawn into the emptied tree and
        // written from there.
        CvDb_MetaDataFromDB(&tree_, nullptr, image, 0, &counter, 0, "en");
        Write(0, 1u << CV_PACKET_EXIF);
        EXPECT_EQ(ElementBytes(slots_[CV_PACKET_EXIF], c.name), c.hex) << slots_[CV_PACKET_EXIF];
        slots_.Release();
        // Second way: the same image is written from its slot arrays without a tree control, and
        // must give the same bytes.
        SlotTree stored(image);
        CvDb_CreateXMLFromMetadata(&stored.tree, nullptr, nullptr, slots_.texts.data(), 0, 0, 0, 0, 0, nullptr, "cvpk",
                                   nullptr, 1u << CV_PACKET_EXIF, 0, 0, "en", 0, 0);
        EXPECT_EQ(ElementBytes(slots_[CV_PACKET_EXIF], c.name), c.hex) << slots_[CV_PACKET_EXIF];
    }
}
