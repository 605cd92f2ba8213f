// Dynamic strings: entries made for keywords of a vocabulary read into the store, merged when equal, and
// read back from a dynamic-strings document into the caller's tables.
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/dynamic_strings.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/namespaces.h"
#include "cvstore/xml_reader.h"
#include "graph/graph_internal.h"
#include "store_fixture.h"
#include "reader/xml_reader_state.h"

#include <cstdio>
#include <string>

namespace {

// Bound to the prefix cv in both document builders below, as kNcs is to cvncs. Elements and
// attributes in the test documents carry these prefixes, so a document without the declarations
// would not be namespace-well-formed.
const std::string kOwn = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
const std::string kNcs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";

std::string TripsUri() {
    // Zero-filled, so the conversion to std::string finds a terminator even if nothing is written.
    char out[300] = {};
    CvMarkup_MakeUri("john", "trips", 1, 0, out, sizeof out, 0);
    return out;
}

// A vocabulary with a tab "places" and under it a button "alps".
std::string TripsVocabulary(const std::string &uri) {
    // The uri goes in unescaped between single quotes, so it must hold no apostrophe, ampersand or
    // less-than sign.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + kOwn + "' xmlns:cvncs='" + kNcs +
           "'>\n<cv:namespace cv:prefix='trips' cv:uri='" + uri +
           "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'>"
           "<cv:element cv:element_name='places' cvncs:buttontype='tab'>"
           "<cv:element cv:element_name='alps' cvncs:buttontype='button'/></cv:element>"
           "</cv:namespace>\n</xml>\n";
}

// One dstring element with the given parts, and the document around a list of them.
std::string DString(const std::string &parts) {
    // The parts are kept in the order given, which lets the ordering test build misplaced,
    // repeated and absent ones.
    return "<cv:dstring>" + parts + "</cv:dstring>\n";
}
// The text is not escaped here. A caller that needs a literal ampersand passes the entity, as in
// "Fish &amp; chips: 2"; plain double quotes are legal in element content and may stay.
std::string Part(const char *name, const std::string &text) {
    return std::string("<cv:") + name + ">" + text + "</cv:" + name + ">";
}
std::string DStringsDocument(const std::string &strings) {
    // Line ends are mixed on purpose or not, but the reader must cope: CR LF around the wrapper
    // elements, a bare LF after each dstring.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + kOwn + "'\r\n xmlns:cvncs='" + kNcs +
           "'>\r\n <cv:dstrings>\r\n" + strings + "</cv:dstrings>\r\n</xml>\r\n";
}

// Each test starts with the trips vocabulary in the store and empty tables. Strings then arrive by
// three routes: Create from text and a data field, Add from a finished line, ReadFile from a whole
// document. The three fill table_ and support_, which are parallel: one entry number indexes the
// items and each support array. Entry 0 is reserved, so count is one more than the number of
// strings.
class DynamicStringsTest : public cvtest::StoreTest {
protected:
    // The base fixture comes first because the vocabulary is read into its store. A fatal failure
    // here makes the test framework skip the test body but still run TearDown, so TearDown must
    // cope with empty tables.
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        uri_ = TripsUri();
        ASSERT_GT(ReadFile(TripsVocabulary(uri_), CV_DOC_VOCABULARY), 0) << Errors();
        // The lookups are chained so that a missing root or tab gives 0, which the assertion
        // reports, instead of a search below record 0.
        const std::uint32_t root = CvDbs_GetRoot(uri_.c_str());
        places_ = root ? cvstore::LiveChildNamed(root, "places") : 0;
        alps_ = places_ ? cvstore::LiveChildNamed(places_, "alps") : 0;
        ASSERT_NE(alps_, 0u);
        // The caller owns the returned path: it is copied into alps_path_ and then freed.
        char *path = CvDb_CreatePath(cvstore::Record(alps_), "test", 0);
        ASSERT_NE(path, nullptr);
        alps_path_ = path;
        CvMarkupFree(path);
    }
    void TearDown() override {
        ResetTable();
        CvDbu_FreeErrorList(&errors_);
        cvtest::StoreTest::TearDown();
    }
    // Frees the strings one by one, then the arrays that index them. Empty tables pass through
    // unharmed, since the loop does not run and null arrays are skipped, so a test may call this
    // between cases and TearDown may call it again.
    void ResetTable() {
        for (std::int32_t i = 1; i < table_.count; ++i)
            if (table_.items[i])
                CvMarkupFree(table_.items[i]);
        // CvMarkup_Free takes the address of a pointer, and here that is the loop's own copy. The
        // struct members keep their old addresses until the two assignments below clear them.
        for (void *array : {static_cast<void *>(table_.items), static_cast<void *>(support_.flags),
                            static_cast<void *>(support_.rank), static_cast<void *>(support_.votes),
                            static_cast<void *>(support_.signature), static_cast<void *>(support_.signature_number),
                            static_cast<void *>(support_.file_word), static_cast<void *>(support_.payload_position),
                            static_cast<void *>(support_.records)})
            if (array)
                CvMarkup_Free(&array);
        // Also sets count back to 0, so the next string added is entry 1 again.
        table_ = {};
        support_ = {};
    }

    // The file entry, with the dynamic-strings records in their parameter positions.
    std::int32_t ReadFile(std::string doc, std::int32_t kind) {
        // The stream reads straight from doc's buffer, without a copy. The by-value parameter
        // supplies writable memory that outlives the stream, which is closed before returning.
        FILE *file = fmemopen(doc.data(), doc.size(), "r");
        // The entry point takes the two structs as integers, in its eighteenth and nineteenth
        // arguments, so their addresses are cast. The compiler cannot notice if they are swapped.
        const auto table = reinterpret_cast<std::intptr_t>(&table_);
        const auto support = reinterpret_cast<std::intptr_t>(&support_);
        const std::int32_t r =
            CvDbE_ProcessXMLFile(kind, file, nullptr, nullptr, 0, 0, u"doc", 0, 0, &errors_, nullptr, 0, 0, 0, 0, 0, 0,
                                 table, support, 1, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0);
        std::fclose(file);
        return r;
    }
    // One message per line in UTF-8, empty when there are none. Serves as failure text and as the
    // text searched for an expected message.
    std::string Errors() const {
        std::string all;
        for (int i = 0; i < errors_.count; ++i)
            all += cvplat::Utf16ToUtf8(errors_.items[i]) + "\n";
        return all;
    }
    std::int32_t Create(const char16_t *text, const char *data) {
        return CvDbE_CreateDString(text, cvstore::Record(alps_), &table_, &support_, data);
    }
    std::int32_t Add(const std::string &line) {
        // One byte more than the line, because std::string::copy writes no terminator; the zero
        // fill provides it. The block is handed to CvDbE_AddToDStrings and not freed here.
        auto *block = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(line.size() + 1), 1, "test"));
        line.copy(block, line.size());
        return CvDbE_AddToDStrings(block, &table_, &support_);
    }

    std::string uri_;
    std::uint32_t places_ = 0;
    std::uint32_t alps_ = 0;
    std::string alps_path_;
    CV_PSTRING_STRUCT_T table_{};
    CV_DSTRING_SUPPORT_STRUCT_T support_{};
    CV_ERROR_STRUCT_T errors_{};
};

TEST_F(DynamicStringsTest, EqualStringsMergeAndTheDataFieldSplits) {
    EXPECT_EQ(alps_path_, "/\"" + uri_ + "\":\"/places/alps\"");
    EXPECT_EQ(Create(u"Matterhorn", "1a-3"), 1) << "the first entry of an empty table is 1";
    EXPECT_EQ(Create(u"Matterhorn", "1a-3"), 1) << "the same string again";
    EXPECT_EQ(table_.count, 2);
    // Without "-3" the signature number is 0, so this differs from entry 1 although signature and
    // text agree.
    EXPECT_EQ(Create(u"Matterhorn", "1a"), 2) << "another signature number";
    EXPECT_EQ(Create(u"Eiger: north face", "1a-3"), 3) << "another payload";
    // Three distinct strings plus the reserved entry 0; the repeated Matterhorn added nothing.
    EXPECT_EQ(table_.count, 4);
    EXPECT_EQ(table_.capacity, 256);

    // A line is path, data field, rank, votes and payload, joined by colons.
    EXPECT_EQ(std::string(table_.items[1]), alps_path_ + ":1a-3:1:1:Matterhorn");
    // The signature is read as hexadecimal: 1a is 1 * 16 + 10 = 26. The number after the hyphen
    // goes to signature_number.
    EXPECT_EQ(support_.signature[1], 26u);
    EXPECT_EQ(support_.signature_number[1], 3);
    EXPECT_EQ(support_.signature_number[2], 0);
    EXPECT_EQ(support_.rank[1], 1);
    // Still 1 after the second equal Create: merging does not count as a vote.
    EXPECT_EQ(support_.votes[1], 1);
    EXPECT_EQ(support_.records[3], cvstore::Record(alps_));
    EXPECT_EQ(std::string(table_.items[3] + support_.payload_position[3]), "Eiger: north face")
        << "colons in the payload stay in it";
}

TEST_F(DynamicStringsTest, LinesThatNameNoKeywordAreRefused) {
    // One good entry first, so that a refused line can be seen to leave count at 2.
    Create(u"Matterhorn", "1");
    const std::string unknown = "/\"" + uri_ + "\":\"/places/nowhere\"";
    const std::string other_vocabulary = "/\"http://example.com/none\":\"/places/alps\"";
    // Four ways to fail: an unknown keyword in a known vocabulary, a known path in an unknown
    // vocabulary, text with no path, and an empty line.
    for (const std::string &line :
         {unknown + ":1-0:1:1:x", other_vocabulary + ":1-0:1:1:x", std::string("garbage"), std::string()}) {
        EXPECT_EQ(Add(line), 0) << line;
        EXPECT_EQ(table_.count, 2) << line;
    }
    // The refused lines used up no entry number, so this becomes 2. Its rank and votes are taken
    // from the line, not started at 1.
    EXPECT_EQ(Add(alps_path_ + ":ff-2:7:9:kept"), 2);
    EXPECT_EQ(support_.rank[2], 7);
    EXPECT_EQ(support_.votes[2], 9);
    EXPECT_EQ(support_.signature[2], 0xffu);
}

TEST_F(DynamicStringsTest, TablesGrowTogetherBy256) {
    // Signature and payload differ in each line, so none merge and line i becomes entry i + 1.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(Add(alps_path_ + ":" + std::to_string(i) + "-0:1:1:s" + std::to_string(i)), i + 1);
    EXPECT_EQ(table_.count, 301);
    // 300 strings and the reserved entry make 301, which exceeds the first 256 and needs one more
    // step, to 512.
    EXPECT_EQ(table_.capacity, 512);
    EXPECT_EQ(std::string(table_.items[300] + support_.payload_position[300]), "s299");
    // Entry 300 came from i = 299, whose decimal digits are read back as hexadecimal: 0x299 is
    // 665.
    EXPECT_EQ(support_.signature[300], 0x299u);
    // An entry made before the tables grew must still be intact afterwards.
    EXPECT_EQ(support_.records[1], cvstore::Record(alps_));
}

TEST_F(DynamicStringsTest, DocumentReadsBackTheSameStrings) {
    // As the dynamic-strings writer lays them out, with escapes in the path and the payload.
    const std::string escaped_path = "/&quot;" + uri_ + "&quot;:&quot;/places/alps&quot;";
    // The first string has its quotes and ampersand escaped. The second has plain quotes, an extra
    // ds_keywords part that must be passed over without an error, and an empty payload.
    const std::string doc = DStringsDocument(
        DString(Part("ds_path", escaped_path) + Part("ds_signature", "0000001a-3") + Part("ds_rank", "4") +
                Part("ds_votes", "5") + Part("ds_payload", "Fish &amp; chips: 2")) +
        DString(Part("ds_path", alps_path_) + Part("ds_keywords", "ignored") + Part("ds_signature", "00000002-0") +
                Part("ds_rank", "1") + Part("ds_votes", "1") + Part("ds_payload", "")));
    ASSERT_GT(ReadFile(doc, CV_DOC_LISTING), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    ASSERT_EQ(table_.count, 3);
    // Entities are decoded, while the signature keeps its leading zeros in the line. Only the
    // number in support_ drops them.
    EXPECT_EQ(std::string(table_.items[1]), alps_path_ + ":0000001a-3:4:5:Fish & chips: 2");
    EXPECT_EQ(support_.signature[1], 0x1au);
    EXPECT_EQ(support_.signature_number[1], 3);
    EXPECT_EQ(support_.rank[1], 4);
    EXPECT_EQ(support_.votes[1], 5);
    EXPECT_EQ(support_.records[1], cvstore::Record(alps_));
    // An empty payload still leaves the colon after the votes.
    EXPECT_EQ(std::string(table_.items[2]), alps_path_ + ":00000002-0:1:1:");
}

TEST_F(DynamicStringsTest, BadlyOrderedPartsAreReportedAndNothingIsAdded) {
    const std::string path = Part("ds_path", alps_path_);
    const std::string signature = Part("ds_signature", "00000001-0");
    const std::string counters = Part("ds_rank", "1") + Part("ds_votes", "1");
    const std::string payload = Part("ds_payload", "x");
    // The reader blanks the offending part and reads on: a string whose remaining parts are complete is
    // repaired, any other is dropped at its end. The string after it is read in every case.
    struct Case {
        std::string parts;
        // Text that must occur somewhere in the collected errors.
        const char *message;
        // Strings expected in the table, counting the good one that follows but not the reserved
        // entry.
        std::int32_t strings;
    };
    // In the second case only the repeated path is blanked, and path, signature, counters and
    // payload remain, so the string survives and the table holds 2. In the fourth the early
    // signature is blanked and no other follows, so the string is dropped and only the good one is
    // left.
    const Case cases[] = {
        {path + signature + counters, "badly formatted dstring contents", 1},
        {path + path + signature + counters + payload, "dstring nesting not permitted", 2},
        {path + counters + signature + payload, "scrambled element order in dstring", 1},
        {signature + path + counters + payload, "scrambled element order in dstring", 1},
        {path + signature + Part("ds_votes", "1") + payload, "scrambled element order in dstring", 1},
    };
    for (const Case &c : cases) {
        // Without clearing both, a message or string from the previous case could satisfy the
        // checks of this one.
        CvDbu_FreeErrorList(&errors_);
        ResetTable();
        const std::string good = DString(path + signature + counters + Part("ds_payload", "good"));
        ReadFile(DStringsDocument(DString(c.parts) + good), CV_DOC_LISTING);
        EXPECT_NE(Errors().find(c.message), std::string::npos) << c.parts << "\n" << Errors();
        // Fatal, because the next line indexes the last entry, number c.strings. For the repaired
        // case count is 3 and "good" is entry 2.
        ASSERT_EQ(table_.count, c.strings + 1) << c.parts;
        EXPECT_EQ(std::string(table_.items[c.strings] + support_.payload_position[c.strings]), "good") << c.parts;
    }
}

} // namespace
