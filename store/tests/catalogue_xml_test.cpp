// The catalogue document, the slot tree of an image, backup times and the dynamic-strings file. Documents
// are checked with xmllint and read back by Python's XML parser, independent of the store's own reader.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/folders.h"
#include "cvstore/catalogue_xml.h"
#include "cvstore/dynamic_strings.h"
#include "cvstore/images.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/param_values.h"
#include "cvstore/xml_reader.h"
#include "cvtest/support.h"
#include "store_fixture.h"
#include "tables/image_state.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cvtest::MakeNode;

// Exercises how the store turns its catalogue into text: the parent and child links of an image's
// slots, the XML packet of one image, the whole catalogue document, and the dynamic-strings file.
// Most tests build keywords first, then register image paths, attach tags through AddTags and only
// then call the writer under test. Dynamic strings take another route: DStrings lays out a table
// by hand to control every position, while DStringTable lets the store fill one for the round
// trip. Output is compared as text, or parsed by outside tools so that an error shared by the
// store's writer and reader cannot cancel out.
class CatalogueXmlTest : public cvtest::StoreTest {};

// The parameter type is set on the record after the node exists. Tests use this for keywords that
// carry a value, and plain MakeNode for pure structure such as Event.
uint32_t Param(const char *name, uint32_t parent, uint8_t param_type) {
    const uint32_t k = MakeNode(name, parent, 7);
    cvstore::Record(k)->param_type = param_type;
    return k;
}

// Only the characters are copied, so the terminator comes from the one extra zeroed byte of the
// allocation. The address is returned as an integer because a tag's value field holds either a
// number or a text pointer.
uint64_t ResidentText(const std::string &text) {
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(text.size() + 1), 1, "test"));
    std::memcpy(copy, text.data(), text.size());
    return reinterpret_cast<uintptr_t>(copy);
}

// Tags as (keyword, parent entry, value); entry 0 is the list's unused first entry.
struct Tag {
    uint32_t keyword;
    // Counts from 1 for the first tag in the vector, since AddTags puts the unused entry in front.
    // In {{event, 0, 0}, {place, 1, ...}} the 1 therefore places Place under Event.
    uint32_t parent;
    // Holds the number itself for an integer keyword, such as 42, the address from ResidentText
    // for a text keyword, and 0 where the tag is only structure.
    uint64_t value;
};

// Must stay a void function, because ASSERT_EQ returns without a value when it fails.
void AddTags(uint32_t image, const std::vector<Tag> &tags) {
    CV_TAGS_T list{};
    // Appends the unused entry 0 first. Without it the first real tag would take index 0, and
    // every parent number given by the tests would point one entry too far.
    CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
    for (const Tag &t : tags)
        CvMarkup_AugmentTags(&list, t.keyword, t.parent, t.value, 0);
    ASSERT_EQ(CvDbE_MoveImage(image, 0, &list), 0);
    CvMarkup_ReleaseTags(&list);
}

// Returns an empty string on success, so callers compare with "" and a failure prints the reason
// and the document. A missing xmllint also gives a text, which makes the test fail instead of
// passing unchecked.
std::string XmllintErrors(const fs::path &file) {
    if (!cvtest::HaveTool("xmllint"))
        return "xmllint missing";
    const auto result = cvtest::Run({"xmllint", "--noout", file.string()});
    return result.exitCode == 0 ? std::string() : "xmllint failed on " + cvtest::ReadFile(file);
}

TEST_F(CatalogueXmlTest, SlotTreeLinksChildrenInSlotOrder) {
    const uint32_t ns = cvtest::MakeRoot("tst", "http://example.org/tree");
    const uint32_t a = MakeNode("a", ns, 7);
    const uint32_t image = CvDbE_SpecifyImageFilenameA("/p", "x.jpg", '/', 0);
    // Slots 1 and 2 under slot 0, slot 3 under slot 1.
    AddTags(image, {{a, 0, 0}, {a, 0, 0}, {a, 1, 0}});

    CV_DBTREE_STRUCT_T tree{};
    std::vector<uint8_t> spare(7);
    // The sibling links start at 99 so that a written 0 can be told from an entry never written:
    // next[2] must become 0, while next[4] must still be 99. All arrays have seven entries
    // although only slots 0 to 3 are in use.
    std::vector<uint32_t> counts(7), first(7), next(7, 99), last(7);
    tree.spare = spare.data();
    tree.child_counts = counts.data();
    tree.first_child = first.data();
    tree.next_sibling = next.data();
    tree.last_child = last.data();
    CvDb_MakeDbTree(static_cast<int32_t>(image), &tree, 4);

    EXPECT_EQ(tree.slot_keywords, cvstore::Image(image).slot_keywords());
    EXPECT_EQ(tree.slot_values, cvstore::Image(image).slot_values());
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(first[0], 1u);
    EXPECT_EQ(last[0], 2u);
    EXPECT_EQ(next[1], 2u);
    EXPECT_EQ(next[2], 0u);
    EXPECT_EQ(counts[1], 1u);
    EXPECT_EQ(first[1], 3u);
    EXPECT_EQ(last[1], 3u);
    EXPECT_EQ(counts[2], 0u);
    // Entries beyond the slot count are not touched.
    EXPECT_EQ(next[4], 99u);
}

TEST_F(CatalogueXmlTest, BackupTimeIsKeptPerImageAndOutsideNumbersReadZero) {
    const uint32_t image = CvDbE_SpecifyImageFilenameA("/p", "x.jpg", '/', 0);
    EXPECT_EQ(CvDbE_GetBackupDate(image), 0u);
    CvDbE_AckBackup(image, 0x89abcdefu, 0x12u);
    // The second argument is the low half and the third the high half: 0x12 shifted up 32 bits
    // plus 0x89abcdef gives 0x1289abcdef. The low half has its top bit set, so a sign extension
    // while joining the halves would show up here.
    EXPECT_EQ(CvDbE_GetBackupDate(image), 0x1289abcdefull);
    // No image has this number, so the acknowledgement must be dropped without storing anything,
    // and the read that follows gives 0.
    CvDbE_AckBackup(image + 100, 5, 0);
    EXPECT_EQ(CvDbE_GetBackupDate(image + 100), 0u);
    EXPECT_EQ(CvDbE_GetBackupDate(0), 0u);
}

TEST_F(CatalogueXmlTest, PacketEscapesValuesAndDeclaresTheirNamespaces) {
    const uint32_t ns = cvtest::MakeRoot("tst", "http://example.org/t?a=1&b=2");
    const uint32_t caption = Param("Caption", ns, CV_PT_TEXT);
    const uint32_t count = Param("Count", ns, CV_PT_S_INTEGER);
    const uint32_t image = CvDbE_SpecifyImageFilenameA("/p", "x.jpg", '/', 0);
    AddTags(image, {{caption, 0, ResidentText("a & b < \"c\"")}, {count, 0, 42}});

    char *texts[CV_PACKET_SLOTS] = {};
    // The 8 is a marker and not an address of real memory. It is only compared later, to show that
    // a compartment without content leaves its slot alone, and must not be dereferenced or freed.
    texts[CV_PACKET_XMP] = reinterpret_cast<char *>(uintptr_t{8});
    {
        // The packet is built while the store mutex is held by the caller. The inner block
        // releases it before the checks run.
        cvstore::StoreGuard lock(cvstore::StoreMutex());
        CvDb_CreateXMLFromDB(static_cast<int32_t>(image), texts, 0, 0, 0, 0, "en", 0, 0);
    }
    ASSERT_NE(texts[CV_PACKET_CVMD], nullptr);
    const std::string packet = texts[CV_PACKET_CVMD];
    EXPECT_NE(packet.find("<tst:Caption cv:friendly_name=\"Caption\">a &amp; b &lt; &quot;c&quot;</tst:Caption>"),
              std::string::npos)
        << packet;
    EXPECT_NE(packet.find("<tst:Count cv:friendly_name=\"Count\">42</tst:Count>"), std::string::npos) << packet;
    EXPECT_NE(packet.find("xmlns:tst=\"http://example.org/t?a=1&amp;b=2\""), std::string::npos) << packet;
    // Empty compartments keep what the caller put into their slots.
    EXPECT_EQ(texts[CV_PACKET_XMP], reinterpret_cast<char *>(uintptr_t{8}));
    EXPECT_EQ(texts[CV_PACKET_EXIF], nullptr);
    // Only this slot is released: the XMP slot still holds the marker and the EXIF slot is null.
    // The checks above work on the std::string copy.
    CvMarkup_xml_free(texts[CV_PACKET_CVMD]);
}

TEST_F(CatalogueXmlTest, CatalogueDocumentIsWellFormedWithBackupStatesAndEscapedValues) {
    cvtest::TempDir dir("catxml");
    ASSERT_TRUE(dir.ok());
    const uint32_t ns = cvtest::MakeRoot("tst", "http://example.org/tst");
    const uint32_t old = cvtest::MakeRoot("old", "http://example.org/old");
    cvstore::Record(old)->node_flags2 |= CV_NF2_OBSOLETE_NAMESPACE;
    const uint32_t caption = Param("Caption", ns, CV_PT_TEXT);
    const uint32_t event = MakeNode("Event", ns, 7);
    const uint32_t place = Param("Place", event, CV_PT_TEXT);

    // The three images cover the three backup states. This one is never acknowledged and gets
    // neither attribute, the second is acknowledged with time 1 and gets backed_up alone, and the
    // third has a larger time and gets backup_time alone. The & and < in the first two paths also
    // test escaping inside attributes.
    const uint32_t never = CvDbE_SpecifyImageFilenameA("/photos/a&b", "one.jpg", '/', 0);
    const uint32_t unknown = CvDbE_SpecifyImageFilenameA("/photos", "two<.jpg", '/', 0);
    const uint32_t timed = CvDbE_SpecifyImageFilenameA("/photos", "three.jpg", '/', 0);
    AddTags(never, {{caption, 0, ResidentText("Tom & Jerry <\"best\"> 'ever'")}});
    AddTags(timed, {{event, 0, 0}, {place, 1, ResidentText("Caf\xc3\xa9")}});
    CvDbE_AckBackup(unknown, 1, 0);
    CvDbE_AckBackup(timed, 2678400u + 86400u, 0);

    const fs::path file = dir / "catalogue.xml";
    CvDb_SaveXML(file.u16string().c_str(), 0, 0, 0, 0, "en", 0, 0);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(XmllintErrors(file), "");
    EXPECT_EQ(dir.Entries(), 1u) << "no temporary file is left beside the document";

    // ElementTree undoes the escaping, so the expected output below holds the raw characters. For
    // backup_time only its presence is printed, which keeps the test independent of how the time
    // is formatted.
    const auto read = cvtest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
CV = '{http://www.corvane.example/xml/c/v/in/cvinc/cv_01_001.cvtv}'
root = ET.parse(sys.argv[1]).getroot()
print(root.tag == CV + 'database')
for image in root.findall(CV + 'image'):
    a = image.attrib
    print(a.get(CV + 'filename'), '|', a.get(CV + 'backed_up'), '|', a.get(CV + 'backup_time') is not None)
for e in root.iter('{http://example.org/tst}Caption'):
    print('caption', e.text)
for e in root.iter('{http://example.org/tst}Place'):
    print('place', e.text)
)",
                                        {file.string()});
    ASSERT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.out, "True\n"
                        "/photos/a&b/one.jpg | None | False\n"
                        "/photos/two<.jpg | backed_up | False\n"
                        "/photos/three.jpg | None | True\n"
                        "caption Tom & Jerry <\"best\"> 'ever'\n"
                        "place Caf\xc3\xa9\n");

    const std::string text = cvtest::ReadFile(file);
    EXPECT_NE(text.find("xmlns:tst=\"http://example.org/tst\""), std::string::npos);
    EXPECT_EQ(text.find("xmlns:old="), std::string::npos) << "an obsolete namespace is not declared";
}

TEST_F(CatalogueXmlTest, CatalogueThatCannotBeWrittenLeavesNothing) {
    cvtest::TempDir dir("catxml");
    ASSERT_TRUE(dir.ok());
    CvDbE_SpecifyImageFilenameA("/p", "x.jpg", '/', 0);
    const fs::path missing = dir / "no" / "such" / "catalogue.xml";
    CvDb_SaveXML(missing.u16string().c_str(), 0, 0, 0, 0, "en", 0, 0);
    // The save must not create the missing folders on its way to the target.
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    EXPECT_EQ(dir.Entries(), 0u);
}

// An image path whose escaped room the allocator refuses (bound lowered in place of a 512 MiB name)
// fails the save whole: the previous document stays as it was, no temporary file is left.
TEST_F(CatalogueXmlTest, PathPastTheAllocatorBoundFailsTheSave) {
    cvtest::TempDir dir("catxml");
    ASSERT_TRUE(dir.ok());
    const fs::path file = dir / "catalogue.xml";
    cvtest::WriteFile(file, "previous");
    CvDbE_SpecifyImageFilenameA("/p", "short.jpg", '/', 0);
    // Each & becomes &amp;amp; in the document, five characters for one, so 200 of them need 1000
    // characters before "/p/" and ".jpg" are added. The raw path has just 207, so it is the
    // escaped form that passes the bound of 1000 set below.
    const std::string name = std::string(200, '&') + ".jpg";
    CvDbE_SpecifyImageFilenameA("/p", name.c_str(), '/', 0);

    // The call returns the bound it replaces. That bound is put back straight after the save,
    // before any check, so that later allocations are not refused.
    const size_t previous = CvMarkup_SetBlockLimit(1000);
    CvDb_SaveXML(file.u16string().c_str(), 0, 0, 0, 0, "en", 0, 0);
    CvMarkup_SetBlockLimit(previous);
    EXPECT_EQ(cvtest::ReadFile(file), "previous");
    EXPECT_EQ(dir.Entries(), 1u);

    // The same save under the restored bound succeeds, which shows that the bound alone caused the
    // failure above.
    CvDb_SaveXML(file.u16string().c_str(), 0, 0, 0, 0, "en", 0, 0);
    EXPECT_EQ(XmllintErrors(file), "");
    EXPECT_NE(cvtest::ReadFile(file).find("/p/&amp;&amp;"), std::string::npos);
}

// Dynamic strings built by hand: the lines and their support arrays as the table keeps them.
struct DStrings {
    // Owns the characters that items points to. Adding a line after Finish could move the strings
    // and leave those pointers dangling, so all Add calls come first and Finish is called once.
    std::vector<std::string> lines;
    std::vector<char *> items;
    std::vector<int32_t> flags, rank, votes, number, file_word, payload;
    std::vector<uint32_t> signature;
    std::vector<perTreenode *> records;
    CV_PSTRING_STRUCT_T strings{};
    CV_DSTRING_SUPPORT_STRUCT_T support{};

    // Appends one value to each parallel array, so index i means the same line in all of them. The
    // numbers are taken as given and not parsed from the line, which lets a test make the two
    // disagree.
    void Add(std::string line, uint32_t sig, int32_t num, int32_t r, int32_t v, int32_t position) {
        lines.push_back(std::move(line));
        signature.push_back(sig);
        number.push_back(num);
        rank.push_back(r);
        votes.push_back(v);
        payload.push_back(position);
    }
    // Entry 0 is never used.
    void Finish() {
        // Inserting at the front shifts the lines by one, so the first one added is entry 1. The
        // support arrays are shifted the same way below to stay aligned.
        lines.insert(lines.begin(), "");
        for (auto *v : {&number, &rank, &votes, &payload})
            v->insert(v->begin(), 0);
        signature.insert(signature.begin(), 0);
        flags.assign(lines.size(), 0);
        file_word.assign(lines.size(), 0);
        records.assign(lines.size(), nullptr);
        for (auto &l : lines)
            items.push_back(l.data());
        strings = {static_cast<int32_t>(lines.size()), static_cast<int32_t>(lines.size()), 0, items.data()};
        // Filled by position, so the order must match the struct. Several members have the same
        // pointer type, and swapping two of them would still compile.
        support = {flags.data(),  rank.data(),      votes.data(),   signature.data(),
                   number.data(), file_word.data(), payload.data(), records.data()};
    }
};

std::string SaveOne(long index, const char *text, CV_DSTRING_SUPPORT_STRUCT_T *support) {
    // The filler is not zero, so the text ends properly only if the call writes its own
    // terminator.
    std::vector<char> buffer(4096, 'x');
    char *start = buffer.data();
    CvDbU_SaveDString(start, static_cast<int32_t>(buffer.size()), index, 0, 0, text, support);
    EXPECT_EQ(start, buffer.data());
    return start;
}

TEST_F(CatalogueXmlTest, DStringElementsTakePathUpToTheFourthQuoteAndPayloadOnlyAfterColon) {
    DStrings d;
    const std::string full = "/\"http://example.org/tst\":\"/A&B\":1a2b-3:4:5:pay<load>";
    // "pay<load>" has nine characters, so this position is its first one and follows a colon. The
    // third entry's size minus 4 lands on the 'o' of "load", after an 'l', and the fourth entry's
    // 100000 lies past the end.
    d.Add(full, 0x1a2b, 3, 4, 5, static_cast<int32_t>(full.size() - 9));
    const std::string three = "/\"http://example.org/tst\":\"/A";
    d.Add(three, 0xff, 0, 1, 1, 5);
    d.Add(full, 0x1a2b, 3, 4, 5, static_cast<int32_t>(full.size() - 4));
    d.Add(full, 0x1a2b, 3, 4, 5, 100000);
    d.Finish();

    // The signature is printed as eight hex digits from the support array, 0x1a2b becoming
    // 00001a2b, although the line itself has the short form.
    EXPECT_EQ(SaveOne(1, d.items[1], &d.support),
              "  <cv:dstring>\n   <cv:ds_path>/&quot;http://example.org/tst&quot;:&quot;/A&amp;B&quot;</cv:ds_path>\n"
              "   <cv:ds_signature>00001a2b-3</cv:ds_signature>\n   <cv:ds_rank>4</cv:ds_rank>\n"
              "   <cv:ds_votes>5</cv:ds_votes>\n\n   <cv:ds_payload>pay&lt;load&gt;</cv:ds_payload></cv:dstring>\n");
    // Three quotes: the whole text is the path.
    EXPECT_NE(SaveOne(2, d.items[2], &d.support).find("<cv:ds_path>/&quot;http://example.org/tst&quot;:&quot;/A<"),
              std::string::npos);
    // The payload position follows 'l', not ':'; a position beyond the text is not read.
    EXPECT_EQ(SaveOne(3, d.items[3], &d.support).find("ds_payload"), std::string::npos);
    EXPECT_EQ(SaveOne(4, d.items[4], &d.support).find("ds_payload"), std::string::npos);
    // Too small a buffer gets an empty text rather than a cut element.
    std::vector<char> small(40, 'x');
    char *start = small.data();
    CvDbU_SaveDString(start, 40, 1, 0, 0, d.items[1], &d.support);
    EXPECT_EQ(std::string(start), "");
}

TEST_F(CatalogueXmlTest, DStringsFileGoesToTheUserDataFolderAndIsReplacedWhole) {
    cvtest::TempDir dir("catxml");
    ASSERT_TRUE(dir.ok());
    ::setenv("APPDATA", dir.path().c_str(), 1);
    ::setenv("HOME", dir.path().c_str(), 1);

    DStrings d;
    const std::string line = "/\"http://example.org/tst\":\"/A\":00000abc:2:3:hello & <you>";
    d.Add(line, 0xabc, 0, 2, 3, static_cast<int32_t>(line.find("hello")));
    d.Finish();

    CvDb_SaveDStringsW(u"", &d.support, &d.strings);
    // The folder is asked for only after APPDATA and HOME point into the temporary directory, so
    // the test keeps away from the real user's data.
    const fs::path target = cvplat::UserDataFolder() / "CVLIB.cvds";
    ASSERT_TRUE(fs::exists(target));
    const std::string first = cvtest::ReadFile(target);
    EXPECT_EQ(XmllintErrors(target), "");
    CvDb_SaveDStringsA(nullptr, &d.support, &d.strings);
    EXPECT_EQ(cvtest::ReadFile(target), first) << "saving again replaces the file rather than appending";
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);

    const auto read = cvtest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
CV = '{http://www.corvane.example/xml/c/v/in/cvinc/cv_01_001.cvtv}'
for d in ET.parse(sys.argv[1]).getroot().iter(CV + 'dstring'):
    print(d.find(CV + 'ds_path').text, d.find(CV + 'ds_signature').text, d.find(CV + 'ds_payload').text)
)",
                                        {target.string()});
    EXPECT_EQ(read.out, "/\"http://example.org/tst\":\"/A\" 00000abc-0 hello & <you>\n");

    // A target that cannot be written leaves the old file as it was.
    const fs::path blocked = dir / "blocked.cvds";
    ASSERT_TRUE(cvtest::WriteFile(blocked, "old"));
    // Without write permission on the directory no new file can be created beside the target, so a
    // save that replaces the file whole has to fail.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const bool can_still_write = ::access(dir.path().c_str(), W_OK) == 0; // root ignores the mode
    CvDb_SaveDStringsA(blocked.c_str(), &d.support, &d.strings);
    // Restored before the checks, so that the next save and the removal of the directory work
    // whatever the outcome.
    fs::permissions(dir.path(), fs::perms::owner_all);
    if (!can_still_write) {
        EXPECT_EQ(cvtest::ReadFile(blocked), "old");
    }
    const fs::path missing = dir / "none" / "x.cvds";
    CvDb_SaveDStringsA(missing.c_str(), &d.support, &d.strings);
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

// A table as the store keeps it, freed with its lines.
struct DStringTable {
    CV_PSTRING_STRUCT_T strings{};
    CV_DSTRING_SUPPORT_STRUCT_T support{};
    // Walks the capacity and not the count, so each entry must be null or a block of the store's
    // allocator. The lines go before the array that holds their pointers. Copying this struct
    // would free everything twice.
    ~DStringTable() {
        for (int32_t i = 0; i < strings.capacity; ++i)
            CvMarkup_Free(reinterpret_cast<void **>(&strings.items[i]));
        CvMarkup_Free(reinterpret_cast<void **>(&strings.items));
        for (void **array :
             {reinterpret_cast<void **>(&support.flags), reinterpret_cast<void **>(&support.rank),
              reinterpret_cast<void **>(&support.votes), reinterpret_cast<void **>(&support.signature),
              reinterpret_cast<void **>(&support.signature_number), reinterpret_cast<void **>(&support.file_word),
              reinterpret_cast<void **>(&support.payload_position), reinterpret_cast<void **>(&support.records)})
            CvMarkup_Free(array);
    }
    void Add(const std::string &line) {
        // The line comes from the store's allocator because the destructor hands the table's lines
        // to CvMarkup_Free.
        auto *block = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(line.size() + 1), 1, "test"));
        std::memcpy(block, line.data(), line.size());
        ASSERT_GT(CvDbE_AddToDStrings(block, &strings, &support), 0) << line;
    }
};

TEST_F(CatalogueXmlTest, DStringsSavedAndReadBackAreTheSame) {
    cvtest::TempDir dir("catxml");
    ASSERT_TRUE(dir.ok());
    const uint32_t ns = cvtest::MakeRoot("tst", "http://example.org/tst_01_001.cvtv");
    const uint32_t place = MakeNode("Place", ns, 7);
    // The path is taken from the store, so that both lines name a keyword that exists and can be
    // resolved to its record.
    char *path_text = CvDb_CreatePath(cvstore::Record(place), "test", 0);
    ASSERT_NE(path_text, nullptr);
    const std::string path = path_text;
    CvMarkup_Free(reinterpret_cast<void **>(&path_text));

    DStringTable saved;
    saved.Add(path + ":00001a2b-3:4:5:Tom & <Jerry> \"x\"");
    // The payload itself contains a colon, so only the colons ahead of it may separate fields.
    // Number 0 must survive the round trip as well.
    saved.Add(path + ":000000ff-0:1:1:second: with colon");
    const fs::path file = dir / "round.cvds";
    CvDb_SaveDStringsA(file.c_str(), &saved.support, &saved.strings);
    ASSERT_TRUE(fs::exists(file));

    DStringTable read;
    CV_ERROR_STRUCT_T errors{};
    std::string text = cvtest::ReadFile(file);
    // The stream reads directly from text, which must stay alive and unchanged until fclose.
    FILE *stream = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(stream, nullptr);
    const int32_t result =
        CvDbE_ProcessXMLFile(1, stream, nullptr, nullptr, 0, 0, u"round.cvds", 0, 0, &errors, nullptr, 0, 0, 0, 0, 0, 0,
                             reinterpret_cast<intptr_t>(&read.strings), reinterpret_cast<intptr_t>(&read.support), 1, 0,
                             0, 0, 0, 0, 0, 0, 0, "en", 0);
    std::fclose(stream);
    EXPECT_GT(result, 0);
    EXPECT_EQ(errors.count, 0);
    CvDbu_FreeErrorList(&errors);

    // Asserted and not just expected, because the loop below indexes both tables up to the saved
    // count.
    ASSERT_EQ(read.strings.count, saved.strings.count);
    for (int32_t i = 1; i < saved.strings.count; ++i) {
        EXPECT_STREQ(read.strings.items[i], saved.strings.items[i]) << i;
        EXPECT_EQ(read.support.signature[i], saved.support.signature[i]);
        EXPECT_EQ(read.support.signature_number[i], saved.support.signature_number[i]);
        EXPECT_EQ(read.support.rank[i], saved.support.rank[i]);
        EXPECT_EQ(read.support.votes[i], saved.support.votes[i]);
        EXPECT_EQ(read.support.payload_position[i], saved.support.payload_position[i]);
        // The same pointers are expected since both tables resolve their paths against one store.
        EXPECT_EQ(read.support.records[i], saved.support.records[i]);
    }
}

} // namespace
