// The metadata tree control: the compartment build over a picture tagged by exiftool and over single
// packets, the own-compartment flag the later compartments see, the statistics refresh, the walk along a
// node path with region records and the removal below an item by data.
#include "metadata/metadata_tree_ctrl.h"

#include "cvmarkup/compartments.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/agent.h"
#include "cvstore/display_paths.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "metadata_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using metatest::Extract;
using metatest::HaveTools;
using metatest::ShippedCatalogue;
using metatest::Texts;

// The base macro is joined to the path at compile time, so it has to expand to a string literal.
// The statistics test resolves this address to a root id and recognises the statistics branch by
// that id.
constexpr const char *kStatVocabulary = CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv";

bool ShowsText(const CTreeCtrl &tree, std::u16string_view text) {
    return metatest::FindText(tree, text) != nullptr;
}

// Builds below the tree's existing root item and inserts "file" only into an empty tree, so a
// second call on the same tree rebuilds under the same root. The refresh test depends on that. The
// error list is freed without being looked at, so callers judge a build by the returned bits and
// the items alone.
std::uint32_t Build(CMetadataTreeCtrl &tree, char *const *texts, int refreshStatistics = 0) {
    HTREEITEM root = tree.GetRootItem();
    if (!root)
        root = tree.InsertItem(u"file");
    CV_ERROR_STRUCT_T errors{};
    std::int32_t counter = 0;
    const std::uint32_t bits =
        tree.BuildCompartmentTree(root, texts, &errors, 0, &counter, 0, u"en", "en", 0, 0, 0, nullptr, nullptr, nullptr,
                                  "file", 0, 0, 0, 0, refreshStatistics, 24);
    CvDbu_FreeErrorList(&errors);
    return bits;
}

class MetadataTreeCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ASSERT_EQ(catalogue_.loaded, CV_LOAD_OK);
        tree_.m_treeSlot = 3;
    }
    // The order of these members matters: the catalogue is constructed from the directory, so the
    // directory must be declared first. Destruction runs the other way round, which lets the tree
    // and the catalogue go while the directory object still exists.
    cvtest::TempDir dir_{"cvmetatree"};
    ShippedCatalogue catalogue_{dir_};
    CMetadataTreeCtrl tree_;
};

TEST_F(MetadataTreeCtrlTest, TaggedJpegGivesItsCompartmentBitsAndBothSubjects) {
    if (!HaveTools({"convert", "exiftool"}))
        GTEST_SKIP() << "ImageMagick or exiftool missing";
    const fs::path file = dir_ / "a.jpg";
    ASSERT_EQ(cvtest::Run({"convert", "-size", "32x24", "xc:gray", file.string()}).exitCode, 0);
    // Subject is written twice, first with = and then with +=, so the packet holds a list of two
    // values. A build that kept one entry of a list would fail one of the two text checks below.
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-EXIF:Artist=Ann", "-IPTC:Keywords=fern",
                           "-XMP-dc:Subject=moss", "-XMP-dc:Subject+=lichen", file.string()})
                  .exitCode,
              0);
    Texts texts;
    std::uint32_t present = 0;
    int32_t mp3 = 0;
    Extract(file, texts, present, mp3);
    // The comparison is for equality and not for a mask, so a missing bit fails and so does an
    // extra one from another compartment.
    EXPECT_EQ(Build(tree_, texts.t.data()), kBuiltIptc | kBuiltExif | kBuiltXmp);
    EXPECT_TRUE(ShowsText(tree_, u"moss"));
    EXPECT_TRUE(ShowsText(tree_, u"lichen"));
}

TEST_F(MetadataTreeCtrlTest, XmpAloneSetsItsBitOnlyWhenThePacketHeldAParameter) {
    const std::string head = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                             "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
    const std::string tail = "</rdf:RDF></x:xmpmeta>";
    struct Case {
        const char *name;
        std::string packet;
        std::uint32_t bits;
    };
    const Case cases[] = {
        {"one parameter",
         head +
             "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'><xmp:Label>kept</xmp:Label>"
             "</rdf:Description>" +
             tail,
         kBuiltXmp},
        {"empty packet", "", 0},
    };
    for (const Case &c : cases) {
        // Each case gets a tree of its own instead of the fixture's, so items from the first
        // packet cannot affect the bits reported for the empty one.
        CMetadataTreeCtrl tree;
        Texts texts;
        // The extra byte is for the terminator. For the empty packet this makes a one-byte block
        // that holds only the zero, so the build meets a compartment that is there but empty,
        // which is a different case from a null slot.
        texts.t[CV_COMPARTMENT_XMP] = CvMarkup_xml_alloc(static_cast<std::uint32_t>(c.packet.size() + 1), "test");
        std::memcpy(texts.t[CV_COMPARTMENT_XMP], c.packet.c_str(), c.packet.size() + 1);
        EXPECT_EQ(Build(tree, texts.t.data()), c.bits) << c.name;
    }
}

// Records which own-compartment flag each compartment is parsed with; the own compartment "gives
// items" when the case says so.
std::map<int, std::uint32_t> g_seenFlags;
int32_t g_ownResult = 0;
// Stands in for CvDbE_ProcessXMLString, so its parameter list must match the type of
// g_compartmentParser exactly. It parses nothing: it stores the own flag under the compartment
// code and returns an item count, g_ownResult for kind '0' and 1 for the others.
int32_t RecordingParser(char *, CTreeCtrl *, HTREEITEM, intptr_t, int32_t kind, const char16_t *, uint32_t, intptr_t,
                        intptr_t, CV_ERROR_STRUCT_T *, void *, intptr_t, int32_t, intptr_t, intptr_t, intptr_t,
                        const char16_t *, const char *, CV_KWLIST_STRUCT_T *, int32_t, intptr_t, void *,
                        intptr_t /*23*/, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                        intptr_t /*31*/, intptr_t code, uint32_t own, intptr_t, intptr_t, const char *, intptr_t,
                        void *, intptr_t) {
    g_seenFlags[static_cast<int>(code)] = own;
    return kind == '0' ? g_ownResult : 1;
}

TEST(MetadataTreeCtrl, LaterCompartmentsSeeTheOwnFlagOnlyWhenTheOwnCompartmentGaveItems) {
    char text[] = "<x/>";
    // Slots 5 and 6 are null and must not reach the parser: the expected map has no entry for
    // them, so a call for either would show up as an extra key. The other six slots share one
    // writable buffer, which the recorder never touches.
    char *texts[8] = {text, text, text, text, text, nullptr, nullptr, text};
    for (const int32_t own : {5, 0}) {
        g_seenFlags.clear();
        g_ownResult = own;
        g_compartmentParser = &RecordingParser;
        CMetadataTreeCtrl tree;
        Build(tree, texts);
        // The parser pointer is global, so the real parser goes back as soon as the build returns.
        // Otherwise later tests in this program would build their trees with the recorder.
        g_compartmentParser = &CvDbE_ProcessXMLString;
        const std::uint32_t expected = own > 0 ? kOwnCompartmentRead : 0;
        // With an own result of 5, codes 1, 2, 3, 4 and 7 must have seen kOwnCompartmentRead; with
        // 0 they must have seen 0. Code 0 sees 0 in both rounds, because its own result is not
        // known until it has been parsed.
        EXPECT_EQ(g_seenFlags, (std::map<int, std::uint32_t>{
                                   {0, 0}, {1, expected}, {2, expected}, {3, expected}, {4, expected}, {7, expected}}))
            << own;
    }
}

TEST_F(MetadataTreeCtrlTest, RefreshedStatisticsLeaveOneBranch) {
    if (!HaveTools({"convert"}))
        GTEST_SKIP() << "ImageMagick missing";
    const fs::path file = dir_ / "s.jpg";
    ASSERT_EQ(cvtest::Run({"convert", "-size", "8x8", "xc:gray", file.string()}).exitCode, 0);
    Texts texts;
    std::uint32_t present = 0;
    int32_t mp3 = 0;
    Extract(file, texts, present, mp3, 1);
    ASSERT_NE(texts.t[CV_COMPARTMENT_STAT], nullptr);
    const std::uint32_t stat = CvDbs_GetRoot(kStatVocabulary);
    ASSERT_NE(stat, 0u);
    // Counts only direct children of the file item whose node belongs to the statistics
    // vocabulary. Items without a node are skipped through the null test.
    const auto branches = [&] {
        int n = 0;
        for (HTREEITEM item = tree_.GetChildItem(tree_.GetRootItem()); item; item = tree_.GetNextSiblingItem(item))
            if (const perTreenode *node = TreeNodeOf(tree_.GetItemData(item)); node && node->root == stat)
                ++n;
        return n;
    };
    EXPECT_EQ(Build(tree_, texts.t.data()) & kBuiltStatistics, kBuiltStatistics);
    EXPECT_EQ(branches(), 1);
    // The second build lands under the same root with the refresh switched on. If it added its
    // branch without removing the old one, the count would be 2.
    Build(tree_, texts.t.data(), 1);
    EXPECT_EQ(branches(), 1);
}

TEST_F(MetadataTreeCtrlTest, PathsEndAtTheRootAtMissingItemsAndAtRegionsOutsideTheList) {
    EXPECT_EQ(tree_.FindItemByPath(nullptr, 0), nullptr) << "empty tree";
    const HTREEITEM root = tree_.InsertItem(u"file");
    const std::uint32_t dc = CvDbs_GetRoot("http://purl.org/dc/elements/1.1/");
    const std::uint32_t subject = CvDbE_LookUpKeyword("subject", dc, 0, 0, 1);
    ASSERT_NE(subject, 0u);
    const HTREEITEM item = tree_.InsertItem(u"subject", root);
    tree_.SetItemData(item, reinterpret_cast<DWORD_PTR>(CvDbu_GetTS(subject)));

    // Two regions, each with its item; a record numbered 5 is foreign to this list.
    for (int i = 0; i < 2; ++i) {
        double *record = CvMarkup_CraftRectangleSubregion(100, 10, 10, 50, 50, "test");
        // Element 3 holds the region's number, which here equals its position in the list. Records
        // 0 and 1 therefore sit at keys[0] and keys[1], and making the node fills the matching
        // values entry with the tree item.
        record[3] = i;
        CvMarkup_ModifyKwList(&tree_.m_regionList, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "test");
        ASSERT_NE(CvDbE_MakeSubregionNode(&tree_, i, &tree_.m_regionList), nullptr);
    }
    double foreign[8] = {8, 1, 100, 5, 0, 0, 1, 1};
    double farOff[8] = {8, 1, 100, 1e6, 0, 0, 1, 1};
    // A path element for a region is the record's address plus kRegionItemTag, while a parameter
    // is given by the plain address of its node. The added tag is what lets the walk tell the two
    // apart.
    const auto region = [](const void *record) { return reinterpret_cast<std::uintptr_t>(record) + kRegionItemTag; };

    const std::uintptr_t toSubject[] = {reinterpret_cast<std::uintptr_t>(CvDbu_GetTS(subject))};
    const std::uintptr_t missing[] = {reinterpret_cast<std::uintptr_t>(CvDbu_GetTS(dc))};
    const std::uintptr_t toRegion[] = {region(reinterpret_cast<void *>(tree_.m_regionList.keys[1]))};
    const std::uintptr_t outside[] = {region(foreign)};
    const std::uintptr_t farOutside[] = {region(farOff)};
    // The foreign region after the 2 proves that the walk really stops there. Had it gone on, the
    // result would be null, as in the outside case, and not the subject item.
    const std::uintptr_t stopped[] = {reinterpret_cast<std::uintptr_t>(CvDbu_GetTS(subject)), 2, region(foreign)};
    // A length of 0 yields the root item even though the array has an element, so the length alone
    // decides how far the walk goes.
    EXPECT_EQ(tree_.FindItemByPath(toSubject, 0), root);
    EXPECT_EQ(tree_.FindItemByPath(toSubject, 1), item);
    EXPECT_EQ(tree_.FindItemByPath(missing, 1), nullptr);
    EXPECT_EQ(tree_.FindItemByPath(toRegion, 1), reinterpret_cast<HTREEITEM>(tree_.m_regionList.values[1]));
    EXPECT_EQ(tree_.FindItemByPath(outside, 1), nullptr);
    EXPECT_EQ(tree_.FindItemByPath(farOutside, 1), nullptr);
    EXPECT_EQ(tree_.FindItemByPath(stopped, 3), item) << "a small tagged element ends the walk";
}

TEST_F(MetadataTreeCtrlTest, DeletingByDataKeepsTheMatchingItemAndTakesItsChildren) {
    const std::uint32_t dc = CvDbs_GetRoot("http://purl.org/dc/elements/1.1/");
    const auto subject = reinterpret_cast<DWORD_PTR>(CvDbu_GetTS(CvDbE_LookUpKeyword("subject", dc, 0, 0, 1)));
    ASSERT_NE(subject, 0u);
    const HTREEITEM root = tree_.InsertItem(u"file");
    const HTREEITEM a = tree_.InsertItem(u"a", root);
    const HTREEITEM b = tree_.InsertItem(u"b", a);
    tree_.SetItemData(b, subject);
    tree_.InsertItem(u"b1", tree_.InsertItem(u"b0", b));
    const HTREEITEM c = tree_.InsertItem(u"c", root);
    // The root's children are searched in order and the result is that of the last one. The match
    // lies under a, but c comes last and has none, so 0 is returned although items were deleted.
    // The return value therefore cannot be read as "nothing was removed".
    EXPECT_EQ(tree_.DeleteItemByData(root, subject), 0) << "the last child's search found nothing";
    EXPECT_TRUE(tree_.IsItem(b));
    EXPECT_EQ(tree_.GetChildItem(b), nullptr);
    EXPECT_TRUE(tree_.IsItem(c));
    // Six items were inserted: file, a, b, b0, b1 and c. Removing b0 takes b1 with it, which
    // leaves four.
    EXPECT_EQ(tree_.GetCount(), 4u);
    EXPECT_EQ(tree_.DeleteItemByData(a, subject), 0) << "nothing left below the match";
}

} // namespace
