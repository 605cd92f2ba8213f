/*
 * Converts label files, trees of nested Word elements, into an XML packet and checks the keyword
 * items in it. Helpers build the label text, run the conversion and read the packet back with
 * xmllint and Python, so the expected lists hold plain, unescaped paths. Later tests feed damaged,
 * truncated and very deep input, then call the path walker directly to check its return value, its
 * path buffer and the list it fills. The walker's path buffer must come back unchanged whether the
 * call succeeds or fails.
 */
#include "cvmarkup/compartments.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"

#include <gtest/gtest.h>

#include "cvtest/support.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Titles go in raw, without escaping, so tests can place quotes, ampersands and angle brackets in
// them.
std::string Word(const std::string &title, const std::string &children = "") {
    return "<Word title=\"" + title + "\">" + children + "</Word>";
}

// Takes the labels by value because the converter wants a writable buffer. The result is built
// from text and used, and a document left alone comes back as an empty string.
std::string Convert(std::string labels) {
    CV_XML_STRUCT_T doc{};
    doc.tag = "LBLT";
    CvMarkup_MakeMsdisXml(labels.data(), &doc);
    std::string text = doc.text ? std::string(doc.text, doc.used) : std::string();
    CvMarkup_xml_free(doc.text);
    return text;
}

// The items as independent XML parsers read them: xmllint checks that the packet is well-formed and
// Python's ElementTree prints each rdf:li's text, entities resolved, one per line.
std::vector<std::string> ItemsByXmlTools(const std::string &xml, bool *wellFormed) {
    cvtest::TempDir dir("cvlabels");
    const fs::path file = dir / "packet.xml";
    cvtest::WriteFile(file, xml);
    // The marker is written only if xmllint exits with 0. Items carry their own prefix, so an
    // item's text cannot be mistaken for the marker, and an item without text still yields a line.
    std::string out;
    if (cvtest::Run({"xmllint", "--noout", file.string()}).exitCode == 0)
        out = "WELL-FORMED\n";
    out +=
        cvtest::RunPython("import sys, xml.etree.ElementTree as ET\n"
                          "for li in ET.parse(sys.argv[1]).iter('{http://www.w3.org/1999/02/22-rdf-syntax-ns#}li'):\n"
                          "    print('ITEM ' + (li.text or ''))\n",
                          {file.string()})
            .out;
    std::vector<std::string> items;
    *wellFormed = false;
    size_t start = 0;
    // Splits the output into lines, treating the end of the output as a line end. Lines of neither
    // form are skipped.
    while (start < out.size()) {
        size_t nl = out.find('\n', start);
        if (nl == std::string::npos)
            nl = out.size();
        const std::string line = out.substr(start, nl - start);
        if (line == "WELL-FORMED")
            *wellFormed = true;
        else if (line.rfind("ITEM ", 0) == 0)
            items.push_back(line.substr(5));
        start = nl + 1;
    }
    return items;
}

// Only words without children become items, so Travel and Family appear just as parts of a path.
// KeywordRoot adds nothing in front, while the other roots are mapped, PeopleRoot to "People/" and
// LocationRoot to "Places/". One line break sits inside Travel, to test breaks between nested
// words as well.
std::string SampleFile(const std::string &lineBreak) {
    return "<Labels>" + lineBreak + Word("KeywordRoot", Word("Travel", lineBreak + Word("Rome") + Word("Oslo"))) +
           lineBreak + Word("PeopleRoot", Word("Family", Word("Anna"))) + Word("LocationRoot", Word("Home")) +
           Word("EventRoot", Word("Party")) + Word("SyncRoot", Word("Phone")) + lineBreak + "</Labels>";
}

TEST(LabelFiles, LeafLabelsBecomeKeywordItems) {
    const std::vector<std::string> expected = {"Travel/Rome", "Travel/Oslo",  "People/Family/Anna",
                                               "Places/Home", "Events/Party", "Sync/Phone"};
    // CR LF pairs as the other program writes them, and bare line breaks: none loses a character.
    for (const std::string lineBreak : {"\r\n", "\n", "\r", ""}) {
        const std::string xml = Convert(SampleFile(lineBreak));
        bool wellFormed = false;
        EXPECT_EQ(ItemsByXmlTools(xml, &wellFormed), expected);
        EXPECT_TRUE(wellFormed) << xml;
    }
    char core[200];
    CvMarkup_MakeUri(CV_CORE_PREFIX, CV_CORE_NAME, 1, 1, core, sizeof core, 0);
    const std::string xml = Convert(SampleFile("\r\n"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The namespace address comes from the library itself, not from a literal.
    EXPECT_EQ(xml.rfind("<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n<rdf:RDF xmlns:cv='" + std::string(core) + "'", 0), 0u);
    EXPECT_NE(xml.find("<rdf:li>Travel/Rome</rdf:li>\n"), std::string::npos);
    EXPECT_NE(xml.find("</rdf:Bag></Iptc4xmpCore:Keywords>\n</rdf:Description>\n</rdf:RDF></x:xmpmeta>\n"),
              std::string::npos);
}

TEST(LabelFiles, TitlesAreEscaped) {
    const std::string labels =
        "<Labels>" + Word("KeywordRoot", Word("Tom & Jerry", Word("<b>")) + Word("say \"hi\"") + Word("it's")) +
        "</Labels>";
    const std::string xml = Convert(labels);
    bool wellFormed = false;
    // The parser has resolved the entities, so these equal the raw titles; a bare ampersand or "<"
    // in the packet would have made the parse fail.
    EXPECT_EQ(ItemsByXmlTools(xml, &wellFormed), (std::vector<std::string>{"Tom & Jerry/<b>", "say \"hi\"", "it's"}));
    EXPECT_TRUE(wellFormed) << xml;
}

TEST(LabelFiles, DamagedFilesGiveFewerItemsAndNoFault) {
    // Texts that are not label files leave the document alone.
    EXPECT_EQ(Convert("<Label>" + Word("KeywordRoot", Word("A")) + "</Labels>"), "");
    // Text after the closing tag is enough to reject the whole file.
    EXPECT_EQ(Convert("<Labels>" + Word("KeywordRoot", Word("A")) + "</Labels>trailing"), "");
    EXPECT_EQ(Convert(""), "");

    // Damage costs the words from that point on in the same root, not those already read. In the
    // fourth case the space between A and B, unlike a line break, ends KeywordRoot's list, yet
    // PeopleRoot still gives "People/C".
    struct Case {
        std::string labels;
        std::vector<std::string> items;
    } cases[] = {
        {"<Labels></Labels>", {}},
        {"<Labels>" + Word("KeywordRoot", Word("A") + "<Word name=\"B\"></Word>") + "</Labels>", {"A"}},
        {"<Labels>" + Word("KeywordRoot", Word("A") + "<Word title=\"B") + "</Labels>", {"A"}},
        {"<Labels>" + Word("KeywordRoot", Word("A") + " " + Word("B")) + Word("PeopleRoot", Word("C")) + "</Labels>",
         {"A", "People/C"}},
        {"<Labels><Word title=\"KeywordRoot\"><Word title=\"A\"></Word></Labels>", {"A"}},
    };
    for (const Case &c : cases) {
        bool wellFormed = false;
        EXPECT_EQ(ItemsByXmlTools(Convert(c.labels), &wellFormed), c.items) << c.labels;
        EXPECT_TRUE(wellFormed) << c.labels;
    }

    // Nesting far deeper than any label tree, and a path longer than the caller's room.
    std::string deep = Word("Leaf");
    // The leaf's path would run to about 10,000 characters, 5000 times "n/" and then "Leaf". No
    // item comes out, but the packet must still be complete.
    for (int i = 0; i < 5000; ++i)
        deep = Word("n", deep);
    bool wellFormed = false;
    EXPECT_TRUE(ItemsByXmlTools(Convert("<Labels>" + Word("KeywordRoot", deep) + "</Labels>"), &wellFormed).empty());
    EXPECT_TRUE(wellFormed);

    std::string text = Word("Outer", Word(std::string(40, 'x')));
    CV_KWLIST_STRUCT_T paths{};
    char path[32] = "";
    // "/Outer/" and 40 letters exceed the 32 bytes of path. The call fails as a whole, adds no
    // entry and puts the buffer back.
    EXPECT_EQ(CvMarkup_ProcessExtractablePaths(text.data(), &paths, 1, path, sizeof path, 0), -1);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(paths.count, 0);
    CvMarkup_FreeKwAllocList(&paths);
}

TEST(LabelFiles, CutFilesAreReadWithinTheirBounds) {
    // Every cut of a label file, in a block of exactly its size: fewer items at most, no read past it.
    const std::string whole = SampleFile("\r\n");
    // Steps of 3 land exactly on the sample's 399 bytes, so the uncut file is tried too; a sample
    // of another length could miss that last case.
    for (size_t n = 0; n <= whole.size(); n += 3) {
        // The heap block ends right after the terminator, so a memory checker can catch a read
        // beyond it.
        std::unique_ptr<char[]> cut(new char[n + 1]);
        std::memcpy(cut.get(), whole.data(), n);
        cut[n] = '\0';
        CV_XML_STRUCT_T doc{};
        doc.tag = "LBLT";
        CvMarkup_MakeMsdisXml(cut.get(), &doc);
        // Any cut lacks the full closing tag, which leaves the document unused; the whole file
        // alone fills it.
        EXPECT_EQ(doc.used == 0, n < whole.size()) << n;
        CvMarkup_xml_free(doc.text);
    }
    std::string text = Word("A", Word("B", Word("C")));
    for (size_t n = 0; n < text.size(); ++n) {
        std::unique_ptr<char[]> cut(new char[n + 1]);
        std::memcpy(cut.get(), text.data(), n);
        cut[n] = '\0';
        CV_KWLIST_STRUCT_T paths{};
        char path[64] = "";
        EXPECT_EQ(CvMarkup_ProcessExtractablePaths(cut.get(), &paths, 1, path, sizeof path, 0), -1) << n;
        EXPECT_STREQ(path, "");
        // Needed although the call failed, since a leaf completed before the cut may already be in
        // the list.
        CvMarkup_FreeKwAllocList(&paths);
    }
}

TEST(LabelFiles, ProcessesOneWordAtATime) {
    std::string text = Word("Root", Word("A", Word("B")) + Word("C")) + "rest";
    CV_KWLIST_STRUCT_T paths{};
    char path[64] = "/pre";
    const int32_t used = CvMarkup_ProcessExtractablePaths(text.data(), &paths, 4, path, sizeof path, 0);
    // The return value is the length consumed, so a caller can step on to the next word; the four
    // bytes of "rest" stay unread.
    EXPECT_EQ(used, static_cast<int32_t>(text.size() - 4));
    EXPECT_STREQ(path, "/pre");
    ASSERT_EQ(paths.count, 2);
    EXPECT_STREQ(reinterpret_cast<const char *>(paths.keys[0]), "/pre/Root/A/B");
    EXPECT_STREQ(reinterpret_cast<const char *>(paths.keys[1]), "/pre/Root/C");
    // The third argument, 4, is stored as the value of the paths added.
    EXPECT_EQ(paths.values[0], 4u);
    CvMarkup_FreeKwAllocList(&paths);

    std::string close = "</Word>";
    // A closing tag on its own is consumed, 7 bytes, without adding a path.
    EXPECT_EQ(CvMarkup_ProcessExtractablePaths(close.data(), &paths, 1, path, sizeof path, 0), 7);
    std::string junk = "Word";
    EXPECT_EQ(CvMarkup_ProcessExtractablePaths(junk.data(), &paths, 1, path, sizeof path, 0), -1);
    // A root word adds neither its own title nor itself as a leaf.
    std::string leafRoot = Word("Root");
    EXPECT_EQ(CvMarkup_ProcessExtractablePaths(leafRoot.data(), &paths, 1, path, sizeof path, 1),
              static_cast<int32_t>(leafRoot.size()));
    EXPECT_EQ(paths.count, 0);
    CvMarkup_FreeKwAllocList(&paths);
}

} // namespace
