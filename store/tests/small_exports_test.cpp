// The small exports: line numbers of text positions, namespaces under a URI base, the file-naming scheme
// list and the node summary bits.
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/combo_box.h"
#include "cvstore/catalogue_xml.h"
#include "cvstore/images.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/param_values.h"
#include "cvstore/small_exports.h"
#include "store_fixture.h"
#include "tables/image_state.h"

#include <cstring>
#include <string>

namespace {

using cvtest::MakeNode;

class SmallExportsTest : public cvtest::StoreTest {};

std::u16string TextAt(const CComboBox &box, int index) {
    std::u16string text;
    box.GetLBText(index, text);
    return text;
}

// Counts the records whose root field names themselves. Index 0 is passed over, and so are indexes
// without a record.
int RootCount() {
    int roots = 0;
    for (uint32_t k = 1; k < cvstore::g_kw.count; ++k)
        if (cvstore::Record(k) && cvstore::Record(k)->root == k)
            ++roots;
    return roots;
}

TEST(CountLines, CountsLineFeedsAndLoneCarriageReturnsUpToThePosition) {
    struct Case {
        const char *text;
        int32_t position;
        int32_t line;
    };
    const Case cases[] = {
        {"a\r\nb\rc", 5, 3}, {"a\r\nb\rc", 1, 1}, {"a\r\nb\rc", 2, 2}, {"a\r\nb\rc", 4, 3}, {"abc", 1000, 1},
        {"a\n\n\nb", 0, 1},  {"a\n\n\nb", 3, 4},  {"x\r", 1, 2},       {"", 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CvDb_CountLines(c.text, c.position), c.line) << c.text << " at " << c.position;
    EXPECT_EQ(CvDb_CountLines(nullptr, 4), 1);
}

TEST_F(SmallExportsTest, UserNamespacesAreTheRootsUnderTheUriStart) {
    const uint32_t mine = cvtest::MakeRoot("mine", "http://example.org/users/me/mine_01_001.cvtv");
    const uint32_t also = cvtest::MakeRoot("also", "http://example.org/users/me/also_01_001.cvtv");
    cvtest::MakeRoot("other", "http://example.org/other_01_001.cvtv");

    CComboBox box;
    // The result is the number of roots whose URI begins with the given text; "other" shares only
    // the host and is left out. Each entry shows the root's name and carries its keyword index as
    // item data.
    EXPECT_EQ(CvDb_GetUserNamespaces("http://example.org/users/me/", &box, 0), 2);
    ASSERT_EQ(box.GetCount(), 2);
    EXPECT_EQ(TextAt(box, 0), u"mine");
    EXPECT_EQ(box.GetItemData(0), mine);
    EXPECT_EQ(TextAt(box, 1), u"also");
    EXPECT_EQ(box.GetItemData(1), also);

    CComboBox all;
    // An empty start fits every root, so the number is compared with a count over the whole
    // keyword table and not with the three roots made here.
    EXPECT_EQ(CvDb_GetUserNamespaces("", &all, 0), RootCount());
    EXPECT_GE(all.GetCount(), 3);
}

class SchemeComboTest : public SmallExportsTest {
protected:
    // Builds the path from the cvap root through Settings to file_naming_schemes, which the loader
    // needs to find any schemes.
    uint32_t SchemesKeyword() {
        const uint32_t app = cvtest::MakeRoot("cvap", CV_VOCABULARY_BASE "/c/v/ap/cvap/cvap_01_001.cvtv");
        const uint32_t tab = MakeNode("Settings", app, 1);
        return MakeNode("file_naming_schemes", tab, 7);
    }
    // Both kinds of entry get the child "other", so an entry made without a scheme still has a
    // child, and only the missing file_naming_scheme keeps it off the list. The result is the
    // index of that child, not of the entry, because the child is what the box stores as item
    // data; it is 0 when there is none.
    uint32_t Scheme(uint32_t schemes, const char *name, bool with_scheme) {
        const uint32_t k = MakeNode(name, schemes, 7);
        MakeNode("other", k, 7);
        return with_scheme ? MakeNode("file_naming_scheme", k, 7) : 0;
    }
};

TEST_F(SchemeComboTest, NoSchemesKeywordLeavesTheBoxEmpty) {
    cvtest::MakeRoot("cvap", CV_VOCABULARY_BASE "/c/v/ap/cvap/cvap_01_001.cvtv");
    CComboBox box;
    // The old entry shows that the box is emptied even when the call ends with -1.
    box.AddString(u"stale");
    EXPECT_EQ(CvDbE_LoadSchemeCombo(&box, "x", "en"), -1);
    EXPECT_EQ(box.GetCount(), 0);
}

TEST_F(SchemeComboTest, ListsSchemesWithASchemeChildAndSelectsTheCurrentOne) {
    const uint32_t schemes = SchemesKeyword();
    const uint32_t by_date = Scheme(schemes, "ByDate", true);
    Scheme(schemes, "Broken", false);
    const uint32_t by_place = Scheme(schemes, "ByPlace", true);

    CComboBox box;
    // Broken was made between the other two but takes up no place in the box, so ByPlace is entry
    // 1 and the selection by name lands there.
    EXPECT_EQ(CvDbE_LoadSchemeCombo(&box, "ByPlace", "en"), 0);
    ASSERT_EQ(box.GetCount(), 2);
    EXPECT_EQ(TextAt(box, 0), u"ByDate");
    EXPECT_EQ(box.GetItemData(0), by_date);
    EXPECT_EQ(TextAt(box, 1), u"ByPlace");
    EXPECT_EQ(box.GetItemData(1), by_place);
    EXPECT_EQ(box.GetCurSel(), 1);

    CComboBox none;
    // A name that fits neither of the two entries is no error: the result is still 0, and nothing
    // is selected.
    EXPECT_EQ(CvDbE_LoadSchemeCombo(&none, "Unknown", "en"), 0);
    EXPECT_EQ(none.GetCurSel(), -1);
}

TEST_F(SchemeComboTest, ASingleSchemeIsSelectedWhateverItsName) {
    const uint32_t schemes = SchemesKeyword();
    Scheme(schemes, "Only", true);
    CComboBox box;
    // The name does not match here either, but with a single entry the box selects index 0 instead
    // of leaving the selection at -1.
    EXPECT_EQ(CvDbE_LoadSchemeCombo(&box, "Something else", "en"), 0);
    ASSERT_EQ(box.GetCount(), 1);
    EXPECT_EQ(box.GetCurSel(), 0);
}

TEST_F(SmallExportsTest, NodeFlagsOfARoot) {
    const uint32_t root = cvtest::MakeRoot("plain", "http://example.org/plain_01_001.cvtv");
    perTreenode *r = cvstore::Record(root);
    // Setting CV_NF2_NO_REEMBED swaps bit 0x1000 for 0x800 and leaves the 0x18 of a root as it
    // was.
    EXPECT_EQ(CvDbE_GetNodeFlags(0, r, nullptr), 0x18u | 0x1000u);
    r->node_flags2 |= CV_NF2_NO_REEMBED;
    EXPECT_EQ(CvDbE_GetNodeFlags(0, r, nullptr), 0x18u | 0x800u);

    EXPECT_EQ(CvDbE_GetNodeFlags(0, nullptr, nullptr), 1u);
    // The address 0x1005 is odd, so no record can start there. The call must answer 1, as for
    // null, without reading through it.
    EXPECT_EQ(CvDbE_GetNodeFlags(0, reinterpret_cast<perTreenode *>(uintptr_t{0x1005}), nullptr), 1u);
}

TEST_F(SmallExportsTest, NodeFlagsOfPointersParametersAndEquivalents) {
    const uint32_t root = cvtest::MakeRoot("plain", "http://example.org/plain_01_001.cvtv");
    const uint32_t other = cvtest::MakeRoot("other", "http://example.org/other_01_001.cvtv");
    const uint32_t node = MakeNode("n", root, 7);
    perTreenode *r = cvstore::Record(node);
    r->param_type = 4;
    r->node_flags |= CV_NF_DISCOVERED;
    r->change_flags |= 0x40000 | 0x1000 | 0x100000;
    r->node_flags2 |= 0x8000;
    // The list lives on the stack and the record only borrows it. Its two entries carry different
    // flag bits, and the expected value combines what comes from them with what comes from the
    // record's own fields.
    CV_KWLIST_STRUCT_T pointers{};
    CvMarkup_ModifyKwList(&pointers, reinterpret_cast<uintptr_t>(const_cast<char *>("/a")), 0x100 | 2, CV_KW_APPEND,
                          "test");
    CvMarkup_ModifyKwList(&pointers, reinterpret_cast<uintptr_t>(const_cast<char *>("/b")), 0x20, CV_KW_APPEND, "test");
    r->pointer_list = &pointers;
    EXPECT_EQ(CvDbE_GetNodeFlags(0, r, nullptr),
              0x2000u | 0x8000u | 0x2u | 0x4u | 0x20u | 0x40u | 0x40000u | 0x80000u | 0x1000u);
    // The record lets go of the list before it is freed; otherwise it would keep the address of a
    // local variable into the teardown of the store.
    r->pointer_list = nullptr;
    CvMarkup_FreeKwList(&pointers);

    // A ring member whose root is the root: bit 0x10 on the root, and with request bit 4 its summary.
    const uint32_t member = MakeNode("m", other, 7);
    perTreenode *root_record = cvstore::Record(root);
    // The two links point at each other and so close a ring of two. The member's root field is
    // then set by hand, since MakeNode put it below the other root.
    root_record->equivalence_link = member;
    cvstore::Record(member)->equivalence_link = root;
    cvstore::Record(member)->root = root;
    EXPECT_EQ(CvDbE_GetNodeFlags(0, root_record, nullptr), 0x18u | 0x1000u);
    // The record is no longer its own root, so of 0x18 the bit 0x08 goes, while 0x10 stays because
    // of the ring member.
    root_record->root = other;
    EXPECT_EQ(CvDbE_GetNodeFlags(0, root_record, nullptr), 0x10u | 0x1000u);
    cvstore::Record(member)->node_flags |= CV_NF_DISCOVERED;
    // Request bit 4 adds 0x100 and 0x400 for the member. Once the member has CV_NF2_NO_REEMBED,
    // 0x100 turns into 0x80, while the record's own 0x1000 does not change.
    EXPECT_EQ(CvDbE_GetNodeFlags(4, root_record, nullptr), 0x10u | 0x100u | 0x400u | 0x1000u);
    cvstore::Record(member)->node_flags2 |= CV_NF2_NO_REEMBED;
    EXPECT_EQ(CvDbE_GetNodeFlags(4, root_record, nullptr), 0x10u | 0x80u | 0x400u | 0x1000u);
}

TEST_F(SmallExportsTest, InfoHelpNeedsTheExifVocabulary) {
    CV_INFO_HELP_T info{};
    // The 77 is a marker: it is still there afterwards only if the call leaves the structure alone
    // when the exif root is missing.
    info.total = 77;
    const char16_t *texts[] = {u"jpg"};
    const CV_TEXT_LIST_W_T list{texts, 1};
    CvDb_MakeInfoHelp(&info, &list, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(info.total, 77);
    EXPECT_EQ(info.texts, nullptr);
}

TEST_F(SmallExportsTest, InfoHelpFindsTheKeywordsAndCopiesTheListsInOrder) {
    const uint32_t exif = cvtest::MakeRoot("exif", CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv");
    const uint32_t tiff = cvtest::MakeRoot("tiff", CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv");
    const uint32_t stat = cvtest::MakeRoot("stat", CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    // DateTimeOriginal sits one level deeper, below Photo, while the other four keywords hang
    // directly below their roots.
    const uint32_t original = MakeNode("DateTimeOriginal", MakeNode("Photo", exif, 1), 7);
    const uint32_t date = MakeNode("DateTime", tiff, 7);
    const uint32_t mtime = MakeNode("mtime", stat, 7);
    const uint32_t has = MakeNode("hasCVMD", stat, 7);
    const uint32_t ext = MakeNode("ext", stat, 7);

    const char16_t *first[] = {u"jpg", u"t\u00e9x"};
    const char16_t *third[] = {u"wav"};
    const CV_TEXT_LIST_W_T one{first, 2}, three{third, 1};
    CV_INFO_HELP_T info{};
    // The null second list counts as empty: its size is 0 and it leaves no gap, so the sizes 2, 0
    // and 1 give a total of 3 and "wav" follows at index 2.
    CvDb_MakeInfoHelp(&info, &one, nullptr, &three, nullptr, nullptr);
    EXPECT_EQ(info.date_time_original, original);
    EXPECT_EQ(info.date_time, date);
    EXPECT_EQ(info.mtime, mtime);
    EXPECT_EQ(info.has_cvmd, has);
    EXPECT_EQ(info.extension, ext);
    EXPECT_EQ(info.total, 3);
    EXPECT_EQ(info.sizes[0], 2);
    EXPECT_EQ(info.sizes[1], 0);
    EXPECT_EQ(info.sizes[2], 1);
    ASSERT_NE(info.texts, nullptr);
    EXPECT_STREQ(info.texts[0], "jpg");
    // The texts go in as UTF-16 and come out as UTF-8, so the one unit 00e9 becomes the two bytes
    // c3 a9.
    EXPECT_STREQ(info.texts[1], "t\xc3\xa9x");
    EXPECT_STREQ(info.texts[2], "wav");
    // The caller owns the texts and the array. The texts go first, as the array holds the only
    // pointers to them.
    for (int i = 0; i < info.total; ++i)
        CvMarkup_Free(reinterpret_cast<void **>(&info.texts[i]));
    CvMarkup_Free(reinterpret_cast<void **>(&info.texts));
}

// The own-compartment packet of an image read back into display lines: the packet writer and the list
// check each other through the store's reader.
TEST_F(SmallExportsTest, OwnCompartmentPacketReadsBackIntoDisplayLines) {
    const uint32_t ns = cvtest::MakeRoot("tst", "http://example.org/tst_01_001.cvtv");
    const uint32_t caption = MakeNode("Caption", ns, 7);
    cvstore::Record(caption)->param_type = CV_PT_TEXT;
    // The leading white space, the entity and the second sentence are each there to be changed by
    // the reader, which is checked at the end.
    const std::string note = "  \n Says what &amp; where. More words.";
    // One byte more than the text is allocated, because memcpy copies no terminator.
    auto *node_text = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(note.size() + 1), 1, "test"));
    std::memcpy(node_text, note.c_str(), note.size());
    cvstore::Record(caption)->node_text = node_text;
    cvstore::g_kw.status[caption] |= CV_KS_ENABLED;
    const uint32_t image = CvDbE_SpecifyImageFilenameA("/p", "x.jpg", '/', 0);
    // Texts are stored as escaped XML, as the reader keeps them.
    const std::string stored = "Tom &amp; &lt;Jerry&gt; &quot;x&quot;";
    auto *value = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(stored.size() + 1), 1, "test"));
    std::memcpy(value, stored.c_str(), stored.size());
    CV_TAGS_T list{};
    // The entry with keyword 0 takes slot 0, as the tags of a picture start at slot 1, where the
    // caption then goes.
    CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
    CvMarkup_AugmentTags(&list, caption, 0, reinterpret_cast<uintptr_t>(value), 0);
    ASSERT_EQ(CvDbE_MoveImage(image, 0, &list), 0);
    CvMarkup_ReleaseTags(&list);

    // All slots start as null, so the check below can tell a packet that was written from one that
    // was not.
    char *texts[CV_PACKET_SLOTS] = {};
    {
        // The store mutex is held while the packet is written, and the block ends the hold before
        // the reader is called.
        cvstore::StoreGuard lock(cvstore::StoreMutex());
        CvDb_CreateXMLFromDB(static_cast<int32_t>(image), texts, 0, 0, 0, 0, "en", 0, 0);
    }
    ASSERT_NE(texts[CV_PACKET_CVMD], nullptr);
    // The packet is copied into a string first, so its block can be freed before the text is read
    // back.
    const std::string packet = texts[CV_PACKET_CVMD];
    CvMarkup_xml_free(texts[CV_PACKET_CVMD]);

    CV_XML_LIST_ENTRY_T **records = nullptr;
    uint32_t count = 0, capacity = 0;
    CV_ERROR_STRUCT_T errors{};
    // The result 2 is not the number of records, which comes back in count and is 1.
    EXPECT_EQ(CvDb_XMLtoList(&records, &count, &capacity, 0, packet.c_str(), &errors, u"packet", 1, "en"), 2) << packet;
    EXPECT_EQ(errors.count, 0);
    ASSERT_EQ(count, 1u);
    EXPECT_GE(capacity, 10u);
    EXPECT_STREQ(records[0]->namespace_name, "tst");
    EXPECT_STREQ(records[0]->friendly_name, "Caption");
    // The value comes back still escaped, exactly as it was stored, unlike the node text below.
    EXPECT_EQ(std::string(records[0]->value), stored);
    // The white space in front is gone, the entity has become a plain ampersand, and the text
    // stops after its first sentence.
    EXPECT_STREQ(records[0]->node_text, "Says what & where.");
    // Frees the records together with their array and gives a number above 0; a null list is
    // accepted and gives 0.
    EXPECT_GT(CvDbu_FreeList(records), 0u);
    EXPECT_EQ(CvDbu_FreeList(nullptr), 0u);
    CvDbu_FreeErrorList(&errors);

    // A null text reads nothing but still gives the caller an array.
    CV_XML_LIST_ENTRY_T **fresh = nullptr;
    uint32_t fresh_count = 0, fresh_capacity = 0;
    EXPECT_EQ(CvDb_XMLtoList(&fresh, &fresh_count, &fresh_capacity, 0, nullptr, nullptr, u"x", 0, "en"), 0);
    EXPECT_NE(fresh, nullptr);
    // The first allocation has room for 10 entries even when nothing is read.
    EXPECT_EQ(fresh_capacity, 10u);
    // No record was read, so the array is all there is to free.
    CvMarkup_Free(reinterpret_cast<void **>(&fresh));
}

} // namespace
