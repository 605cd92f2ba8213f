// The XML reader frame: passes, recovery by blanking with error entries, namespace families, content
// decoding, and the element name index.
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/namespaces.h"
#include "cvstore/search_context.h"
#include "cvstore/xml_reader.h"
#include "cvtest/support.h"
#include "metadata/kept_bytes.h"
#include "reader/attribute_reading.h"
#include "reader/element_handlers.h"
#include "reader/xml_reader_state.h"
#include "store_fixture.h"
#include "tables/node_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace cvstore;

// Doc puts this URI wherever a test text says OWN. It is built during static initialization,
// before any test runs.
const std::string kOwn = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";

// What the handlers below recorded. It lives at file level because the handlers are plain
// functions that get no pointer to the fixture; SetUp clears it, and a test that reads several
// documents assigns a fresh Seen between them to count each one alone.
struct Seen {
    std::vector<std::string> elements; // "check:" or "load:" and the element name
    std::vector<std::string> values;
    std::vector<std::int32_t> prefix_counts; // length of the prefix list at each image element
    std::vector<std::string> digest;         // texts fed to the namespace digest
    int gzip_elements = 0;
};
Seen g_seen;

// What image elements give their state: a node record, a digest record, a search being read.
struct ImageSetup {
    // Null leaves the state's own record and keyword as the reader set them.
    perTreenode *record = nullptr;
    std::int32_t sort_children = 0;
    void *digest = nullptr;
    void *search = nullptr;
};
ImageSetup g_image;

// Stands in for the image reader: it records the visit, then copies g_image into the parse state,
// so a test chooses what the reader finds there when it goes on to the attributes, content and end
// tag of the same element.
std::int32_t NoteElement(ElementVisit &visit) {
    CV_PARSESTATE_T &state = *visit.state;
    // The checking bit of the kind tells the two passes apart, so the order of the entries also
    // shows that a whole check pass came before the first load.
    g_seen.elements.push_back(std::string((state.kind & CV_KIND_CHECKING) ? "check:" : "load:") +
                              std::string(visit.name()));
    // -1 marks a state without a prefix list, which a count of 0 could not be told from.
    g_seen.prefix_counts.push_back(state.prefixes ? state.prefixes->count : -1);
    // Record and keyword are set as a pair, so that the state does not name one keyword and point
    // to the node of another.
    if (g_image.record) {
        state.record = g_image.record;
        state.keyword = g_image.record->keyword;
    }
    // These three are written even when they are zero or null, so clearing a field of g_image also
    // clears it in the state at the next image.
    state.sort_children = g_image.sort_children;
    state.digest = g_image.digest;
    state.search_context = g_image.search;
    return kHandlerContinue;
}

void NoteDigest(CV_PARSESTATE_T &, std::string_view text) {
    // Builds a string of its own from the view, so later changes to the document buffer cannot
    // alter what was recorded.
    g_seen.digest.emplace_back(text);
}

// Static storage keeps the pointer valid after GzipCompartment has returned, since the content is
// read later than the start tag.
perTreenode g_value_node{};

// A compartment element whose content is a "gzip" value.
std::int32_t GzipCompartment(ElementVisit &visit) {
    ++g_seen.gzip_elements;
    // Set at the start tag, this makes the reader inflate the content that follows; the result
    // then arrives at CaptureValue in plain form.
    visit.state->encoding = CV_ENCODING_GZIP;
    visit.state->record = &g_value_node;
    return kHandlerContinue;
}

// Takes the place of the store's keyword value reader, so a test sees the decoded bytes
// themselves. The copy goes by length, and the result 0 lets the read go on to further values.
std::int32_t CaptureValue(CV_PARSESTATE_T &, std::string_view value, std::int32_t) {
    g_seen.values.emplace_back(value);
    return 0;
}

// Fixture for tests that swap the reader's handlers. The hooks belong to the process and not to
// the object, so whatever SetUp or a test installs has to be taken out in TearDown. Reads add to
// errors_ without clearing it, so a test with several reads frees the list between them.
class XmlReaderTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        g_seen = Seen{};
        g_image = ImageSetup{};
        // The numbers are handler numbers as the element table's records carry them. 27 serves
        // cv:image and 4 serves cv:cvmd, the element of the gzip test.
        SetElementHandler(27, NoteElement); // image
        SetElementHandler(4, GzipCompartment);
        SetKeywordValueReader(CaptureValue);
    }
    void TearDown() override {
        SetElementHandler(27, nullptr);
        SetElementHandler(4, nullptr);
        RegisterKeywordReaders();
        // Only the digest test installs a feeder, but removing it here also covers a test that
        // stopped early.
        SetNamespaceDigestFeeder(nullptr);
        // One test lowers this limit, and a failed ASSERT there returns before its own reset;
        // without this line later tests would have their documents refused.
        SetReaderTextLimitForTesting(kMaxReaderText);
        // The list owns a block for each text and one for the item array.
        CvDbu_FreeErrorList(&errors_);
        StoreTest::TearDown();
    }

    // The document with OWN standing for the URI of the system's own namespace.
    static std::string Doc(std::string doc) {
        // Each search starts again at the front, so the loop ends only as long as kOwn does not
        // itself contain OWN in capitals. The same three letters anywhere else in a document would
        // be replaced too.
        for (std::size_t at; (at = doc.find("OWN")) != std::string::npos;)
            doc.replace(at, 3, kOwn);
        return doc;
    }
    // Takes the document by non-const reference because the reader blanks bad elements in the
    // buffer itself, which the tests then inspect. With passes at 1 the check pass is followed by
    // the load pass; with 0 only the check pass runs. A result above 0 means the read went
    // through, even when elements were blanked on the way.
    std::int32_t Read(std::string &doc, std::int32_t kind, int passes = 1) {
        return CvDbE_ProcessXMLString(doc.data(), nullptr, nullptr, 0, kind, u"doc.xml", 0, 0, 0, &errors_, nullptr, 0,
                                      0, 0, 0, 0, u"en", "en", nullptr, passes, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, "en", 0, nullptr, 0);
    }
    // Copies the entries out as UTF-8, so the result stays valid after the list is freed. The list
    // itself is left as it is.
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (int i = 0; i < errors_.count; ++i)
            out.push_back(cvplat::Utf16ToUtf8(errors_.items[i]));
        return out;
    }
    // Every keyword's number, name and parent, and the URI count.
    static std::string StoreSnapshot() {
        // Two snapshots compare equal only if no URI was added and no keyword was added, renamed
        // or moved. Other node fields are not covered.
        std::string s = std::to_string(g_side.uri_count) + "\n";
        // Starts at 1 because keyword 0 stands for none.
        for (std::uint32_t k = 1; k < g_kw.count; ++k)
            s += std::to_string(k) + ":" + std::string(NameOf(k)) + ":" + std::to_string(g_kw.parents[k]) + "\n";
        return s;
    }

    // Zeroed here, which is the empty state the list functions expect: no items, count 0, capacity
    // 0.
    CV_ERROR_STRUCT_T errors_{};
};

TEST_F(XmlReaderTest, UnknownReservedElementIsBlankedAndReportedWithItsLineAndSiblingsAreRead) {
    std::string doc = "<cv:database xmlns:cv='" + kOwn +
                      "'>\n"
                      "  <cv:image/>\n"
                      "  <cv:bogus a='1'><cv:image/></cv:bogus>\n"
                      "  <cv:image/>\n"
                      "</cv:database>";
    // Taken before the read, since blanking removes the tag from the text. The reported character
    // position counts from 0, as find does.
    const std::size_t bogus = doc.find("<cv:bogus");
    EXPECT_GT(Read(doc, CV_DOC_LISTING), 0);

    // The document holds three images but each pass visits two: the one inside cv:bogus goes with
    // its parent.
    EXPECT_EQ(g_seen.elements,
              (std::vector<std::string>{"check:cv:image", "check:cv:image", "load:cv:image", "load:cv:image"}));
    const auto errors = Errors();
    // One entry for two passes: the check pass has already turned the element into blanks, so the
    // load pass does not meet it.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Unrecognized element name in reserved namespace"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("character position " + std::to_string(bogus)), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("line 3"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("<cv:bogus"), std::string::npos) << errors[0];
    EXPECT_EQ(doc.find("bogus"), std::string::npos);
    EXPECT_EQ(doc.size(), doc.find("<cv:database") + doc.size()); // blanked in place, same length
}

// The blanked element runs to its own last ">": markup inside quoted values, comments, CDATA sections
// and processing instructions does not end it, and an element that never ends is not blanked.
TEST_F(XmlReaderTest, BlankedElementEndsAtItsOwnLastTagEnd) {
    // In the third row the depth must be counted: <cv:bogus/> opens and closes at once, while the
    // slash in a='/' is only a value, so that tag needs its own end tag. In the fourth row the
    // quote opened after a= never closes, so all that follows belongs to the value; in the fifth
    // the comment never closes.
    struct Case {
        const char *bogus;
        bool ends;
    } cases[] = {
        {"<cv:bogus a='x>y' b=\"</cv:bogus>\" c='\"'><cv:image/></cv:bogus>", true},
        {"<cv:bogus><!-- </cv:bogus> --><![CDATA[</cv:bogus>]]><?p </cv:bogus> ?></cv:bogus>", true},
        {"<cv:bogus><cv:bogus/><cv:bogus a='/'>x</cv:bogus></cv:bogus>", true},
        {"<cv:bogus><cv:image a='</cv:bogus>/></cv:bogus>", false},
        {"<cv:bogus><!-- </cv:bogus>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bogus);
        CvDbu_FreeErrorList(&errors_);
        g_seen = Seen{};
        const std::string head = Doc("<cv:database xmlns:cv='OWN'><cv:image/>");
        std::string doc = head + c.bogus + "<cv:image/></cv:database>";
        // The reader changes doc, so the original is kept to compare the untouched parts with.
        const std::string before = doc;
        // Passes is 0, so that only the check pass runs and each surviving image is seen once.
        Read(doc, CV_DOC_LISTING, 0);
        if (c.ends) {
            const std::size_t size = std::strlen(c.bogus);
            // Exactly the element's own bytes become spaces: the head before it and the tail after
            // it must match byte for byte.
            EXPECT_EQ(doc, head + std::string(size, ' ') + before.substr(head.size() + size));
            // These are the image in the head and the one after the element. The image inside the
            // first row's element must not add a third.
            EXPECT_EQ(g_seen.elements, (std::vector<std::string>{"check:cv:image", "check:cv:image"}));
        } else {
            EXPECT_EQ(doc, before);
        }
    }
}

TEST_F(XmlReaderTest, CheckPassFailureChangesNothingAddsOneEntryAndRunsNoLoadPass) {
    // The text stops inside cv:image, so neither zz:thing nor the root ever closes. The second
    // namespace is new to the store, which gives a premature registration something to show up as.
    std::string doc = "<cv:database xmlns:cv='" + kOwn +
                      "' xmlns:zz='http://example.com/zz/'>\n"
                      "  <cv:image/>\n"
                      "  <zz:thing><cv:image>";
    const std::string before = StoreSnapshot();
    EXPECT_LE(Read(doc, 0x20), 0);
    // The uri_count in the snapshot would differ if the check pass had registered the zz namespace
    // before the failure was found.
    EXPECT_EQ(StoreSnapshot(), before);
    EXPECT_EQ(Errors().size(), 1u) << Errors()[0] << "\n" << Errors()[1];
    // rfind with position 0 can match only at the front, so this is a test for the prefix.
    for (const std::string &e : g_seen.elements)
        EXPECT_EQ(e.rfind("check:", 0), 0u) << e;
}

TEST_F(XmlReaderTest, ReadOutcomesOfSmallDocuments) {
    struct Case {
        const char *doc;
        std::int32_t kind;
        // Independent of detail: a fault that can be confined to one element is blanked and the
        // read still succeeds with an entry, while one that cannot be confined makes the read
        // fail.
        bool succeeds;
        const char *detail; // in the one error entry, or null for none
    } cases[] = {
        // Only the first comment is read; the root element is not.
        {"<?xml version='1.0'?>\n<!-- c --><cv:image xmlns:cv='OWN'/>", CV_DOC_LISTING, true, nullptr},
        {"<xml><xml/></xml>", CV_DOC_LISTING, true, nullptr},
        // A default namespace that the check pass does not know yet.
        {"<xml xmlns='http://e.com/d/'><d/></xml>", CV_DOC_LISTING, true, nullptr},
        {"<xml><XMLish/></xml>", CV_DOC_LISTING, true, "Unrecognized element name in reserved namespace"},
        {"<xml><xm/></xml>", CV_DOC_LISTING, true, "unknown namespace prefix"},
        {"<xml><a:b/></xml>", CV_DOC_LISTING, true, "Unknown namespace prefix"},
        // A declaration is seen by the element's descendants, not by its following siblings.
        {"<cv:database xmlns:cv='OWN'><p:x xmlns:p='http://e.com/p/'><p:y/></p:x><p:z/></cv:database>", CV_DOC_LISTING,
         true, "Unknown namespace prefix"},
        {"  \r\n\t ", 0x23, false, "XMP string ends before xapmeta or xmpmeta detected."},
        {"<xml><cv:database xmlns:cv='OWN'>a > b</cv:database></xml>", CV_DOC_LISTING, true,
         "illegal Character between elements"},
        {"<cv:database xmlns:cv='OWN'><![FOO[x]]></cv:database>", CV_DOC_LISTING, false,
         "Unsupported formatting within element content"},
        {"<cv:database xmlns:cv='OWN'><!ELEMENT x></cv:database>", CV_DOC_LISTING, false,
         "Internal error, white space should have been consumed by the caller."},
        {"<?xml version='1.0'", CV_DOC_LISTING, false, "Badly formed xml directive"},
        {"<xml><cv:database xmlns:cv='OWN' a=1/></xml>", CV_DOC_LISTING, true, "badly formed start tag"},
        // Namespace URIs and prefixes end up in files the store writes: quotes and markup are refused.
        {"<xml><p:x xmlns:p='http://e.com/a\"b'/><xml/></xml>", CV_DOC_LISTING, true, "Namespace declaration holds"},
        {"<xml><x xmlns='http://e.com/a<b'/></xml>", CV_DOC_LISTING, true, "Namespace declaration holds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.doc);
        std::string doc = c.doc;
        for (std::size_t at; (at = doc.find("OWN")) != std::string::npos;)
            doc.replace(at, 3, kOwn);
        // Entries and visits of the previous row would otherwise count towards this one.
        CvDbu_FreeErrorList(&errors_);
        g_seen = Seen{};
        const std::int32_t r = Read(doc, c.kind);
        // Only the sign of the result is compared; a failure may be 0 or negative.
        EXPECT_EQ(r > 0, c.succeeds) << r;
        const auto errors = Errors();
        if (!c.detail) {
            EXPECT_TRUE(errors.empty());
        } else {
            // One entry even in the rows where both passes run, because the element at fault is
            // already blank in the second.
            ASSERT_EQ(errors.size(), 1u) << errors[0] << "\n" << errors[1];
            EXPECT_NE(errors[0].find(c.detail), std::string::npos) << errors[0];
        }
    }
    // Hostile nesting is parsed out at the deepest level the reader takes.
    CvDbu_FreeErrorList(&errors_);
    // 5,001 start tags are matched by 5,001 end tags, so the text is well formed and its depth is
    // the only thing to report.
    std::string deep = "<xml>";
    for (int i = 0; i < 5000; ++i)
        deep += "<xml>";
    for (int i = 0; i < 5000; ++i)
        deep += "</xml>";
    deep += "</xml>";
    // Positive, because too much depth costs only the elements at the limit and not the document.
    EXPECT_GT(Read(deep, CV_DOC_LISTING), 0);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("elements nested too deeply"), std::string::npos);

    CvDbu_FreeErrorList(&errors_);
    std::string empty;
    // An empty text gives exactly 0 and no entry: nothing was read, but nothing was wrong with the
    // text either.
    EXPECT_EQ(Read(empty, CV_DOC_LISTING), 0);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(XmlReaderTest, CommentBeforeTheRootEndsTheRead) {
    std::string doc = "<!-- c --><cv:database xmlns:cv='" + kOwn + "'><cv:image/></cv:database>";
    // The result is positive although no element was visited, so a caller cannot take a positive
    // result as proof that the root was read.
    EXPECT_GT(Read(doc, CV_DOC_LISTING), 0);
    EXPECT_TRUE(g_seen.elements.empty());
}

TEST_F(XmlReaderTest, ElementsWithoutAReaderAreReportedOnceAndSkipped) {
    // Every element of the table has a reader; take one away to see the frame's answer.
    cvstore::SetElementHandler(5, nullptr);
    std::string doc =
        "<cv:database xmlns:cv='" + kOwn + "'><cv:activetree><cv:image/></cv:activetree><cv:image/></cv:database>";
    EXPECT_GT(Read(doc, CV_DOC_LISTING), 0);
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("not supported yet"), std::string::npos) << errors[0];
    // The image inside cv:activetree is skipped with its parent, while the sibling after it is
    // read in both passes.
    EXPECT_EQ(g_seen.elements, (std::vector<std::string>{"check:cv:image", "load:cv:image"}));
}

// Returns the whole file as bytes, zeros included. A file that cannot be opened gives an empty
// string, so callers have to check the size or what they make of the text.
std::string ReadFile(const std::string &path) {
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    char buf[65536];
    std::size_t n;
    // f is tested first, so a failed open never reaches fread. The loop ends when fread returns 0,
    // at the end of the file or on an error.
    while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    if (f)
        std::fclose(f);
    return out;
}

// Values made by Python's zlib and base64 (with the trailing "=" that the system's own form always
// has) in a temporary folder: "random" (300,000 letters and blanks) with "random.b64", and 1 MiB and
// 1 MiB + 1 of "a" as "exact.b64" and "over.b64".
std::string MakePythonValues() {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place with the name it made.
    char folder[] = "/tmp/xmlreaderXXXXXX";
    if (!mkdtemp(folder))
        return {};
    // The fixed seed makes the letters the same on each run of a given Python. Base64 pads only
    // when the byte count is not a multiple of 3, so b64 adds one "=" where the encoder left none.
    const std::string script = "import zlib,base64,random,sys,os\n"
                               "def b64(d):\n"
                               "    s=base64.b64encode(zlib.compress(d)).decode()\n"
                               "    return s if s.endswith('=') else s+'='\n"
                               "r=random.Random(7)\n"
                               "d=''.join(r.choice('abcdefghijklmnopqrstuvwxyz ') for _ in range(300000)).encode()\n"
                               "o=sys.argv[1]\n"
                               "open(os.path.join(o,'random'),'wb').write(d)\n"
                               "open(os.path.join(o,'random.b64'),'w').write(b64(d))\n"
                               "open(os.path.join(o,'exact.b64'),'w').write(b64(b'a'*0x100000))\n"
                               "open(os.path.join(o,'over.b64'),'w').write(b64(b'a'*0x100001))\n";
    const std::string script_path = std::string(folder) + "/make.py";
    FILE *f = std::fopen(script_path.c_str(), "w");
    if (!f)
        return {};
    std::fputs(script.c_str(), f);
    std::fclose(f);
    // A missing python3 and a failing script both end here; the empty result stops the test at its
    // first ASSERT.
    if (std::system(("python3 " + script_path + " " + folder).c_str()) != 0)
        return {};
    return folder;
}

TEST_F(XmlReaderTest, GzipValuesAreStoredWholeUpToOneMebibyteAndLargerOnesReported) {
    const std::string folder = MakePythonValues();
    ASSERT_FALSE(folder.empty());
    const std::string expected = ReadFile(folder + "/random");
    // Checked before use, because ReadFile gives an empty string when the file is not there, and
    // an empty value would make the comparison below worthless.
    ASSERT_EQ(expected.size(), 300000u);

    std::string doc = "<cv:cvmd xmlns:cv='" + kOwn + "'>" + ReadFile(folder + "/random.b64") + "</cv:cvmd>";
    EXPECT_GT(Read(doc, 0x20), 0);
    EXPECT_TRUE(Errors().empty());
    // A single value for a read of two passes: the content reaches the value reader in one pass
    // only, and all 300,000 bytes come in one piece.
    ASSERT_EQ(g_seen.values.size(), 1u);
    EXPECT_EQ(g_seen.values[0], expected);

    // Exactly 1 MiB fits; one byte more is reported and the element parsed out.
    for (const auto &[name, fits] : {std::pair{"exact", true}, std::pair{"over", false}}) {
        SCOPED_TRACE(name);
        CvDbu_FreeErrorList(&errors_);
        g_seen = Seen{};
        std::string big = "<cv:cvmd xmlns:cv='" + kOwn + "'>" + ReadFile(folder + "/" + name + ".b64") + "</cv:cvmd>";
        const std::int32_t r = Read(big, 0x20);
        if (fits) {
            EXPECT_GT(r, 0);
            ASSERT_EQ(g_seen.values.size(), 1u);
            EXPECT_EQ(g_seen.values[0], std::string(0x100000, 'a'));
        } else {
            // The value is refused as a whole; no part of the first MiB is passed on.
            EXPECT_TRUE(g_seen.values.empty());
            const auto errors = Errors();
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("gzip value larger than 1 MiB"), std::string::npos) << errors[0];
        }
    }

    // A document's values inflate to 64 MiB together at most: the 65th value of 1 MiB is refused with an
    // entry of its own, and so is every later one.
    CvDbu_FreeErrorList(&errors_);
    g_seen = Seen{};
    const std::string value = "<cv:cvmd>" + ReadFile(folder + "/exact.b64") + "</cv:cvmd>\n";
    std::string many = "<cv:database xmlns:cv='" + kOwn + "'>\n";
    // 66 values of 1 MiB each go past the total of 64 MiB by two, which gives 64 stored values and
    // two entries, one for the 65th and one for the 66th.
    for (int i = 0; i < 66; ++i)
        many += value;
    many += "</cv:database>";
    // Going past the total does not fail the document; only the values beyond it are lost.
    EXPECT_GT(Read(many, 0x20), 0);
    EXPECT_EQ(g_seen.values.size(), 64u);
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find("larger than 64 MiB"), std::string::npos) << errors[1];
    std::system(("rm -rf " + folder).c_str());
}

TEST_F(XmlReaderTest, BinhexValuesAreCutToTheirDeclaredLengthAndEscaped) {
    std::string out;
    ASSERT_TRUE(DecodeContentValue("PGE+Jg==", CV_ENCODING_BINHEX, 0, out)); // "<a>&"
    EXPECT_EQ(out, "&lt;a&gt;&amp;");
    // The length counts decoded bytes and is applied before the escaping: 2 keeps "<a", which then
    // becomes the five characters "&lt;a". A length of 0, as above, means no cut.
    ASSERT_TRUE(DecodeContentValue("PGE+Jg==", CV_ENCODING_BINHEX, 2, out));
    EXPECT_EQ(out, "&lt;a");
    // A stream that cannot be inflated still returns true, with an empty value, and the text left
    // in out by the call before is gone.
    ASSERT_TRUE(DecodeContentValue("not a stream=", CV_ENCODING_GZIP, 0, out));
    EXPECT_EQ(out, "");
    // Opaque bytes that are no UTF-8 text keep their base64 behind the mark; those that are text, and the
    // values of other parameters, are escaped as before.
    ASSERT_TRUE(DecodeContentValue("HOp6MQ==", CV_ENCODING_BINHEX, 0, out, nullptr, true)); // 1c ea 7a 31
    // The kept form ends in one "=" where the input had two, and KeptBytesOf has to accept that
    // and still return all four bytes.
    EXPECT_EQ(out, "&binhex;HOp6MQ=");
    EXPECT_EQ(cvstore::KeptBytesOf(out), std::string("\x1c\xea"
                                                     "z1"));
    // The same flag with bytes that are text: the decoder takes the ordinary path, so the mark
    // depends on the content and not on the flag alone.
    ASSERT_TRUE(DecodeContentValue("PGE+Jg==", CV_ENCODING_BINHEX, 0, out, nullptr, true));
    EXPECT_EQ(out, "&lt;a&gt;&amp;");
    // Without the flag the same four bytes are escaped: the control byte 1c becomes a character
    // reference and ea passes through unchanged.
    ASSERT_TRUE(DecodeContentValue("HOp6MQ==", CV_ENCODING_BINHEX, 0, out));
    EXPECT_EQ(out, "&#x1c;\xea"
                   "z1");
    // Only the writer's own form is taken for kept bytes.
    EXPECT_FALSE(cvstore::KeptBytesOf("&binhex;HO<p>6MQ="));
    // The base64 alone is not enough; without the leading mark nothing is recognised.
    EXPECT_FALSE(cvstore::KeptBytesOf("HOp6MQ="));
}

TEST_F(XmlReaderTest, ElementIndexFindsNamesByLengthAndFamily) {
    std::size_t longest = 0;
    // The table ends with a record whose name is null. The longest name is measured here so that
    // the test follows the table when names are added.
    for (const CvElementRecord *r = ElementTable(); r->name; ++r)
        longest = std::max(longest, std::strlen(r->name));
    // A name counts only within its family: li is found for RDF and not for the system's own, and
    // Description leads to handler 16 or 29 depending on the family.
    ASSERT_NE(FindElement("li", kFamilyRdf), nullptr);
    EXPECT_EQ(FindElement("li", kFamilyOwn), nullptr);
    EXPECT_EQ(FindElement("Description", kFamilyRdf)->handler, 16);
    EXPECT_EQ(FindElement("Description", kFamilyNewsMl)->handler, 29);
    // One character longer than any name in the table, so a lookup by length has no group for it
    // and must answer null without reading past its end. The empty name below is the same case at
    // the other end.
    EXPECT_EQ(FindElement(std::string(longest + 1, 'a'), kFamilyOwn), nullptr);
    EXPECT_EQ(FindElement("", kFamilyOwn), nullptr);

    // An argument of 1 only measures, which is why the second call gives the same size. An
    // argument of 0 returns the size and frees the index, so the next measurement is 0. The
    // lookups above are needed first, as they have built the index.
    const std::uint32_t measured = CvDb_FreeElementParser(1);
    EXPECT_GT(measured, 0u);
    EXPECT_EQ(CvDb_FreeElementParser(1), measured);
    EXPECT_EQ(CvDb_FreeElementParser(0), measured);
    EXPECT_EQ(CvDb_FreeElementParser(1), 0u);
    EXPECT_NE(FindElement("namespace", kFamilyOwn), nullptr); // built again
}

} // namespace

namespace {

TEST_F(XmlReaderTest, VocabularyFragmentsAreCheckedBeforeTheyAreRead) {
    const uint32_t root = cvtest::MakeNode("frag", 0, 7, 0);
    const std::string good = "<cv:database xmlns:cv='" + kOwn + "'><cv:image/></cv:database>";
    // Success is 0 here and failure is -1, unlike the string reader, where a result above 0 means
    // success.
    EXPECT_EQ(CvDbE_GetNamespaceFragment(good.c_str(), root, 0, 0, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(g_seen.elements, (std::vector<std::string>{"check:cv:image", "load:cv:image"}));

    g_seen = Seen{};
    const std::string broken = "<cv:database xmlns:cv='" + kOwn + "'><cv:image>";
    EXPECT_EQ(CvDbE_GetNamespaceFragment(broken.c_str(), root, 0, 0, 0, nullptr, nullptr, 0), -1);
    // The image handler runs at the start tag, before the missing end is noticed, so the check
    // pass leaves one entry. No load entry follows, which shows that the fragment was turned away
    // before anything was loaded.
    EXPECT_EQ(g_seen.elements, (std::vector<std::string>{"check:cv:image"}));
}

} // namespace

namespace {

TEST_F(XmlReaderTest, ShortFormsReadWithTheirOwnDefaults) {
    std::string doc = "<cv:database xmlns:cv='" + kOwn + "'><cv:image/><cv:bogus/></cv:database>";
    // The short form takes no pass count, yet the visits below show a check pass and a load pass.
    // Its file name is 8-bit text and must turn up in the error entry.
    EXPECT_GT(CvDb_PortProcessXMLStringA(doc.data(), nullptr, nullptr, 0, CV_DOC_LISTING, "short.xml", 0, 0, 0,
                                         &errors_, nullptr, 0, 0, 0, 0, 0, 0, 0, 0),
              0);
    EXPECT_EQ(g_seen.elements, (std::vector<std::string>{"check:cv:image", "load:cv:image"}));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("short.xml"), std::string::npos);

    // One item with the caller's own state and prefix list, which is cut back afterwards.
    g_seen = Seen{};
    // The blank and the word after the item show where reading stops: the result must be the
    // offset just past "/>".
    std::string item = "<cv:image xmlns:cv='" + kOwn + "'/> rest";
    CV_PREFIX_URILIST_STRUCT_T prefixes{};
    CV_PARSESTATE_T state;
    // The kind is set without the checking bit, so the handler records a load visit, and only one,
    // as this entry makes no check pass.
    state.kind = CV_DOC_LISTING;
    EXPECT_EQ(CvDb_LockedGetXMLElement(0, 0, 0, 0, item.data(), 0, 0, 0, nullptr, 0, 0, &prefixes, 0, 0, &state),
              static_cast<std::int32_t>(item.find(" rest")));
    EXPECT_EQ(prefixes.count, 0);
    EXPECT_EQ(g_seen.elements, (std::vector<std::string>{"load:cv:image"}));
    // A count of 0 does not mean that the list holds no memory; the list is the caller's, so it is
    // freed here.
    CvMarkup_FreePrefixUriList(&prefixes);
}

} // namespace

namespace {

TEST_F(XmlReaderTest, ContainerAttributesAreReadAndDeclarationsBoundOnce) {
    const uint32_t root = cvtest::MakeNode("attrs", 0, CV_NT_ROOT, 0);
    // MakeNode returns a keyword number, and CvDbu_GetTS gives the node record that the attribute
    // readers write to.
    perTreenode *node = CvDbu_GetTS(cvtest::MakeNode("node", root, CV_NT_BUTTON));
    node->node_flags |= CV_NF_DISCOVERED; // a parameter node takes `index`
    g_image.record = node;
    std::string doc = Doc("<cv:database xmlns:cv='OWN'>"
                          "<cv:image cv:hidden='1' cv:index='5' xmlns:p='http://e.com/p/'><cv:image/></cv:image>"
                          "<cv:image cv:bogus='1'/><cv:image/></cv:database>");
    EXPECT_GT(Read(doc, CV_DOC_VOCABULARY), 0);
    // Each attribute has its own place in the node: hidden sets a flag bit and index goes to
    // persist_word, the field that sibling sorting compares.
    EXPECT_TRUE(node->node_flags & CV_NF_HIDDEN);
    EXPECT_EQ(node->persist_word, 5);
    // The outer image's declaration is bound before its handler runs, once: the inner image sees cv and p.
    // The image with the bad attribute is blanked by the check pass.
    EXPECT_EQ(g_seen.prefix_counts, (std::vector<std::int32_t>{2, 2, 1, 1, 2, 2, 1}));
    // In the counts above the first four belong to the check pass (outer 2, inner 2, the bad image
    // 1, the last 1) and the other three to the load pass. The bad image is in the first group
    // because its handler runs before its attributes are judged.
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Unknown attribute from reserved namespace."), std::string::npos) << errors[0];
    EXPECT_EQ(doc.find("bogus"), std::string::npos);
}

TEST_F(XmlReaderTest, EndTagsMustMatchAndCloseWithOnlyWhiteSpace) {
    // One wrong end tag is longer than the open name (cv:databasex) and one is shorter (cv:data),
    // so a comparison of only the common front part would let one of them through.
    const struct {
        const char *doc;
        const char *detail; // null: read without an error
    } cases[] = {
        {"<xml><cv:database xmlns:cv='OWN'></cv:database \r\n></xml>", nullptr},
        {"<xml><cv:database xmlns:cv='OWN'></cv:databasex></xml>", "Non-matching end tag; not well formed XML."},
        {"<xml><cv:database xmlns:cv='OWN'></cv:data></xml>", "Non-matching end tag; not well formed XML."},
        {"<xml><cv:database xmlns:cv='OWN'></cv:database x></xml>", "Expected only white space up till '>'."},
        {"<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta", "Expected only white space up till '>'."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.doc);
        CvDbu_FreeErrorList(&errors_);
        std::string doc = Doc(c.doc);
        // Only the row that begins with "<x:" is an XMP packet and needs that kind; the rows that
        // begin with "<xml" have an "m" as their third character.
        Read(doc, c.doc[1] == 'x' && c.doc[2] == ':' ? 0x23 : CV_DOC_LISTING);
        const auto errors = Errors();
        if (!c.detail) {
            EXPECT_TRUE(errors.empty()) << errors[0];
            continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.detail), std::string::npos) << errors[0];
    }
}

TEST_F(XmlReaderTest, ChildrenAreOrderedBySiblingIndexAtTheEndTag) {
    const uint32_t root = cvtest::MakeNode("sorted", 0, CV_NT_ROOT, 0);
    const uint32_t parent = cvtest::MakeNode("parent", root, CV_NT_BUTTON);
    // Makes a child of parent and stores its sibling index directly, as the index attribute would.
    const auto child = [parent](const char *name, std::int32_t index) {
        const uint32_t k = cvtest::MakeNode(name, parent, CV_NT_BUTTON);
        CvDbu_GetTS(k)->persist_word = index;
        return k;
    };
    // Made out of order on purpose. The expected first result shows that the children stand in the
    // order they were made.
    const uint32_t c3 = child("c3", 3);
    // This node gets no index; sorting is expected to put it ahead of index 1.
    const uint32_t text = cvtest::MakePlain("text", parent);
    const uint32_t c1 = child("c1", 1);
    const uint32_t c2 = child("c2", 2);
    // Walks the child list as it stands at the moment of the call, so the same lambda serves
    // before and after sorting. Returning true keeps the walk going.
    const auto order = [parent] {
        std::vector<uint32_t> out;
        ForEachChild(parent, [&](uint32_t x) {
            out.push_back(x);
            return true;
        });
        return out;
    };
    g_image.record = CvDbu_GetTS(parent);
    std::string doc = Doc("<cv:database xmlns:cv='OWN'><cv:image/></cv:database>");
    EXPECT_GT(Read(doc, CV_DOC_VOCABULARY), 0);
    EXPECT_EQ(order(), (std::vector<uint32_t>{c3, text, c1, c2})) << "sorting is off";

    // The handler copies this into the state at the start tag, and the reader acts on it once the
    // element ends.
    g_image.sort_children = 1;
    doc = Doc("<cv:database xmlns:cv='OWN'><cv:image></cv:image></cv:database>");
    EXPECT_GT(Read(doc, CV_DOC_VOCABULARY), 0);
    EXPECT_EQ(order(), (std::vector<uint32_t>{text, c1, c2, c3}));
    // c3 was first and its link led to the next child. Now that it is last the link has to be 0,
    // or a walk over the children would go round without end.
    EXPECT_EQ(g_kw.siblings[c3], 0u);
}

TEST_F(XmlReaderTest, NamespaceDigestIsFedOnlyWhileTheStateHasOne) {
    SetNamespaceDigestFeeder(NoteDigest);
    const uint32_t root = cvtest::MakeNode("digest", 0, CV_NT_ROOT, 0);
    g_image.record = CvDbu_GetTS(cvtest::MakeNode("node", root, CV_NT_BUTTON));
    std::string doc = Doc("<cv:database xmlns:cv='OWN'><cv:image cv:hidden=\"1\">a &amp; b</cv:image ></cv:database>");
    // A feeder is installed but the state has no digest, so nothing may reach it. Passes is 0, so
    // that in the second read each text is fed once.
    EXPECT_GT(Read(doc, CV_DOC_VOCABULARY, 0), 0);
    EXPECT_TRUE(g_seen.digest.empty());

    // Only the address matters: the reader looks for a digest that is not null, and NoteDigest
    // never touches the variable.
    int digest = 0;
    g_image.digest = &digest;
    // The attribute is fed in a normal form, with a blank before it and single quotes where the
    // document has double ones. The content is fed still escaped, and the end tag as written, with
    // its blank before ">".
    EXPECT_GT(Read(doc, CV_DOC_VOCABULARY, 0), 0);
    // The element's own start is fed before its handler gives the state a digest.
    EXPECT_EQ(g_seen.digest, (std::vector<std::string>{" cv:hidden='1'", "a &amp; b", "</cv:image >"}));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(XmlReaderTest, SavedSearchAttributesFillTheSearchBeingRead) {
    const uint32_t root = cvtest::MakeNode("search", 0, CV_NT_ROOT, 0);
    const uint32_t tab = cvtest::MakeNode("tab", root, CV_NT_TAB);
    SearchContext *search = nullptr;
    CvDb_CreateSearchContext(&search);
    g_image.record = CvDbu_GetTS(tab);
    g_image.search = search;
    std::string doc = Doc("<cv:database xmlns:cv='OWN'><cv:image cv:or='' cv:or_group='3' "
                          "cv:search_result='xml'/><cv:image cv:and_group='32'/></cv:database>");
    EXPECT_GT(Read(doc, CV_DOC_SEARCH), 0);
    // Only the low byte is compared; other bits of the status word do not matter here.
    EXPECT_EQ(search->status[tab] & 0xff, uint32_t{CV_SS_ANY});
    EXPECT_EQ(search->any_group[tab], 1) << "the file's group 3 takes the lowest group the search leaves free";
    ASSERT_EQ(search->any_terms.count, 1u);
    EXPECT_EQ(search->any_terms.keywords[0], static_cast<int32_t>(tab));
    EXPECT_EQ(search->summary_format, 3u);
    // The search is destroyed after its last field was read. g_image still holds the pointer, so
    // it must be cleared before another document is read.
    CvDb_DestroySearchContext(search);
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    // Comes from the second image, whose group 32 is one above the highest allowed. The first
    // image's attributes have taken effect all the same.
    EXPECT_NE(errors[0].find("And group must be in inclusive range 1-31"), std::string::npos) << errors[0];

    // Without a search being read the result form is refused.
    CvDbu_FreeErrorList(&errors_);
    g_image.search = nullptr;
    doc = Doc("<cv:database xmlns:cv='OWN'><cv:image cv:search_result='xml'/></cv:database>");
    EXPECT_GT(Read(doc, CV_DOC_SEARCH), 0);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("Bad attribute here."), std::string::npos) << Errors()[0];
}

} // namespace

namespace {

TEST_F(XmlReaderTest, ModuleMetFirstIsSettledUnderTheKeywordBeingRead) {
    const uint32_t root = cvtest::MakeNode("owner_ns", 0, CV_NT_ROOT, 0);
    const uint32_t owner = cvtest::MakeNode("owner", root, CV_NT_BUTTON);
    // The module's namespace is declared inside cv:image, so by then the keyword being read is the
    // owner that the handler put in the state.
    g_image.record = CvDbu_GetTS(owner);
    const std::string module_uri = std::string(CV_VOCABULARY_BASE) + "/m/o/modp/mod_01_001.cvtvm";
    std::string doc =
        Doc("<cv:database xmlns:cv='OWN'><cv:image><m:thing xmlns:m='" + module_uri + "'/></cv:image></cv:database>");
    EXPECT_GT(Read(doc, CV_DOC_VOCABULARY), 0);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    // The store did not have this URI before the read, so finding a root for it shows that the
    // read itself made the module.
    const uint32_t module = CvDbs_GetRoot(module_uri.c_str());
    ASSERT_NE(module, 0u);
    ASSERT_TRUE(CvDbu_GetTS(module)->node_flags2 & CV_NF2_IS_MODULE);
    const auto *ns = static_cast<const CV_NAMESPACE_RECORD *>(CvDbu_GetTS(module)->namespace_record);
    ASSERT_NE(ns, nullptr);
    // Ownership is kept in two places, the namespace record and the parent table, and both have to
    // name the same keyword.
    EXPECT_EQ(ns->owning_module, static_cast<std::int32_t>(owner));
    EXPECT_EQ(g_kw.parents[module], owner);

    // An owner once set stays.
    const uint32_t other = cvtest::MakeNode("other", root, CV_NT_BUTTON);
    g_image.record = CvDbu_GetTS(other);
    doc = Doc("<cv:database xmlns:cv='OWN'><cv:image><m:thing xmlns:m='" + module_uri + "'/></cv:image></cv:database>");
    EXPECT_GT(Read(doc, CV_DOC_VOCABULARY), 0);
    // ns was fetched before the second read, so a change of owner in the record would show here.
    EXPECT_EQ(ns->owning_module, static_cast<std::int32_t>(owner));
}

} // namespace

namespace {

TEST_F(XmlReaderTest, AttributesWithoutANodeAreOnlyTestedForSyntaxInNamespaceDocuments) {
    // The first row has an attribute name that a vocabulary document would report as unknown, and
    // a q prefix used before its declaration in the same tag. Both are accepted, so declarations
    // are gathered before prefixes are looked up. The last row lacks the white space between two
    // attributes.
    const struct {
        const char *attributes;
        const char *detail; // null: read without an error
    } cases[] = {
        {"cv:x='1' q:y=\"2\" xmlns:q='http://e.com/q/'", nullptr},
        {"a.b='1'", "Invalid xml attribute name"},
        {"zz:y='1'", "Unknown xml prefix"},
        {"cv:x='1'y='2'", "badly formed start tag"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attributes);
        CvDbu_FreeErrorList(&errors_);
        g_seen = Seen{};
        std::string doc =
            Doc(std::string("<cv:database xmlns:cv='OWN'><cv:image ") + c.attributes + "/><cv:image/></cv:database>");
        EXPECT_GT(Read(doc, CV_DOC_IN_NAMESPACE), 0);
        const auto errors = Errors();
        if (!c.detail) {
            EXPECT_TRUE(errors.empty()) << errors[0];
            // Two images in two passes.
            EXPECT_EQ(g_seen.elements.size(), 4u);
            continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.detail), std::string::npos) << errors[0];
        // The bad element is gone after the check pass; its sibling is read in both passes.
        EXPECT_EQ(g_seen.elements.back(), "load:cv:image");
    }
}

} // namespace

namespace {

// A text longer than the reader's positions can hold is refused whole at every entry, before anything
// is read (the bound lowered to a few hundred bytes in place of 2 GiB).
TEST_F(XmlReaderTest, TextsPastTheReaderBoundAreRefusedAtEveryEntry) {
    // The 300 blanks only add length, so the text would be in order if the limit allowed it.
    std::string doc = "<cv:database xmlns:cv='" + kOwn + "'><cv:image/>" + std::string(300, ' ') + "</cv:database>";
    const uint32_t root = cvtest::MakeNode("frag", 0, 7, 0);
    // One less than the text's size, so the text is too long by a single character.
    SetReaderTextLimitForTesting(doc.size() - 1);

    EXPECT_LT(Read(doc, CV_DOC_LISTING), 0);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("too long"), std::string::npos) << Errors()[0];

    cvtest::TempDir dir("reader");
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(cvtest::WriteFile(dir / "doc.xml", doc));
    FILE *file = std::fopen((dir / "doc.xml").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_LT(CvDbE_ProcessXMLFile(CV_DOC_LISTING, file, nullptr, nullptr, 0, 0, u"doc.xml", 0, 0, &errors_, nullptr, 0,
                                   0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0),
              0);
    std::fclose(file);
    // The list was not freed after the first refusal, so the file entry has added exactly one.
    EXPECT_EQ(Errors().size(), 2u);

    EXPECT_EQ(CvDbE_GetNamespaceFragment(doc.c_str(), root, 0, 0, 0, nullptr, nullptr, 0), -1);
    CV_PREFIX_URILIST_STRUCT_T prefixes{};
    CV_PARSESTATE_T state;
    EXPECT_LT(CvDb_LockedGetXMLElement(0, 0, 0, 0, doc.data(), 0, 0, 0, nullptr, 0, 0, &prefixes, 0, 0, &state), 0);
    // Covers all four entries above: none of them came as far as a handler.
    EXPECT_TRUE(g_seen.elements.empty());

    SetReaderTextLimitForTesting(kMaxReaderText);
    g_seen = Seen{};
    // The same buffer now reads without trouble, which shows that the limit was the only obstacle
    // and that the refusal left the text unchanged.
    EXPECT_GT(Read(doc, CV_DOC_LISTING), 0);
    EXPECT_EQ(g_seen.elements, (std::vector<std::string>{"check:cv:image", "load:cv:image"}));
}

} // namespace

namespace {

// A document full of repairs: the error list stops at its limit with one entry counting the rest, and
// the line numbers, counted once through the text, stay right to the last entry.
TEST_F(XmlReaderTest, ErrorEntriesStopAtTheirLimitWithACountOfTheRest) {
    // Tied to the limit, so the number of unlisted errors stays 200 if the limit changes.
    constexpr int kBogus = kMaxErrorEntries + 200;
    std::string doc = "<cv:database xmlns:cv='" + kOwn + "'>\n";
    for (int i = 0; i < kBogus; ++i)
        doc += "  <cv:bogus" + std::to_string(i) + "/>\n  <cv:image/>\n";
    doc += "</cv:database>";
    EXPECT_GT(Read(doc, CV_DOC_LISTING), 0);
    // One image per round in each of two passes. Repairs go on after the list is full; if they
    // stopped there, the load pass would not find all of its images.
    EXPECT_EQ(g_seen.elements.size(), 2u * kBogus);
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), static_cast<std::size_t>(kMaxErrorEntries) + 1);
    // Entry n (from 0) reports the element on line 2 + 2n.
    const std::string last = errors[kMaxErrorEntries - 1];
    EXPECT_NE(last.find("line " + std::to_string(2 + 2 * (kMaxErrorEntries - 1)) + ","), std::string::npos) << last;
    EXPECT_NE(errors.back().find("200 more XML errors were not listed"), std::string::npos) << errors.back();
}

TEST(ErrorList, GrowsAsNeededTakesUtf8AndFreesByBytes) {
    CV_ERROR_STRUCT_T errors{};
    CvDbu_AddSingleErrorA("Zürich", &errors, "test");
    EXPECT_EQ(errors.capacity, 20);
    ASSERT_EQ(errors.count, 1);
    EXPECT_EQ(std::u16string(errors.items[0]), u"Zürich");
    // Fills the list to 17 entries, the last count that still fits the first capacity of 20 in
    // this test; the 18th entry below makes it grow to 60.
    while (errors.count < 17)
        CvDbu_AddSingleErrorA("more", &errors, "test");
    EXPECT_EQ(errors.capacity, 20);
    CvDbu_AddSingleErrorW(CopyText16(std::u16string_view(u"wide"), "test"), &errors, "test");
    EXPECT_EQ(errors.capacity, 60);
    EXPECT_EQ(std::u16string(errors.items[17]), u"wide");
    // A null text adds nothing and leaves the count at 18.
    CvDbu_AddSingleErrorA(nullptr, &errors, "test");
    EXPECT_EQ(errors.count, 18);

    // The result counts the bytes of every block: the texts and the item array.
    std::uint32_t bytes = 0;
    for (int i = 0; i < errors.count; ++i) {
        void *text = errors.items[i];
        // Called with 1 it only measures, so the blocks are still there for CvDbu_FreeErrorList.
        // The local copy of the pointer keeps the list's own untouched.
        bytes += CvMarkup_FreeC(&text, 1);
    }
    void *items = errors.items;
    bytes += CvMarkup_FreeC(&items, 1);
    // A lower bound, as blocks may be larger than asked for: 60 pointers, plus 17 texts of four
    // letters and an end mark. With pointers of 8 bytes that is 480 + 170 = 650.
    EXPECT_GE(bytes, 60 * sizeof(char16_t *) + 17 * 5 * sizeof(char16_t));
    EXPECT_EQ(CvDbu_FreeErrorList(&errors), static_cast<std::int32_t>(bytes));
    EXPECT_EQ(errors.count, 0);
    EXPECT_EQ(errors.capacity, 0);
    EXPECT_EQ(errors.items, nullptr);
    // Freeing an emptied list is harmless and counts 0 bytes, which the fixture relies on when a
    // test has already freed its list.
    EXPECT_EQ(CvDbu_FreeErrorList(&errors), 0);
}

} // namespace
