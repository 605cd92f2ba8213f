// Namespace description documents of vocabularies and language packs: counts, outline and well-formedness.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/namespace_description.h"
#include "graph/graph_internal.h"
#include "store_fixture.h"
#include "vocab/vocabulary_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace cvtest;

namespace {

// Takes the length from the used count, and a document that was never written to gives an empty
// string instead of reading a null pointer.
std::string Text(const CV_XML_STRUCT_T &doc) {
    return doc.text ? std::string(doc.text, doc.used) : std::string();
}

// Asks the xmllint program, which has to be installed: if it cannot be run, the exit status is not
// 0 and the text counts as malformed.
bool WellFormed(const std::string &xml) {
    char dir[] = "/tmp/nsdescXXXXXX";
    if (!mkdtemp(dir))
        return false;
    const std::string path = std::string(dir) + "/doc.xml";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before xmllint reads it.
    std::ofstream(path) << xml;
    const int rc = std::system(("xmllint --noout " + path + " 2>/dev/null").c_str());
    // The file goes first, because rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
    return rc == 0;
}

bool Has(const std::string &xml, const std::string &part) {
    return xml.find(part) != std::string::npos;
}

class NamespaceDescriptionTest : public StoreTest {
protected:
    void TearDown() override {
        if (doc_.text)
            CvMarkup_xml_free(doc_.text);
        // The vocabulary description stores its prefix in the structure, and it is released here.
        // A test that puts its own array there must set the pointer back to null first.
        CvMarkup_Free(reinterpret_cast<void **>(&doco_.preferred_prefix));
        CvMarkup_Free(reinterpret_cast<void **>(&doco_.namespace_uri));
        StoreTest::TearDown();
    }
    CV_XML_STRUCT_T doc_{};
    CV_CVNS_DOCO_STRUCT_T doco_{};
};

TEST_F(NamespaceDescriptionTest, VocabularyParticularsCountsAndOutline) {
    const uint32_t root = MakeNode("voc", 0, CV_NT_ROOT, 0);
    // The inner call runs first and makes "prefix" below the root. The keyword below that, "Q&A",
    // is the preferred prefix and is kept raw in the structure but escaped in the document.
    MakePlain("Q&A", MakePlain("prefix", root));
    const uint32_t places = MakeNode("Places", root, CV_NT_TAB);
    MakeNode("Town", places, CV_NT_BUTTON);
    // Builds the chain friendly_name, en, text below Places. The text already holds an entity and
    // must come out unchanged, not escaped a second time.
    MakePlain("Spots &amp; more", MakePlain("en", MakePlain("friendly_name", places)));
    // This parameter node and Loose get different types, and the two taker counts are expected to
    // be 1 each.
    CvDbu_GetTS(MakeNode("Size", places, CV_NT_PARAM_NODE))->param_type = 2;
    const uint32_t loose = MakeNode("Loose", root, CV_NT_PARAM_NODE);
    CvDbu_GetTS(loose)->param_type = 12;
    MakeNode("Inner", loose, CV_NT_BUTTONTAB);
    doco_.forum_id = 7;
    doco_.profanity = 1;
    doco_.publish_method = 6;

    CV_KWLIST_STRUCT_T nodes{};
    CvDbE_CreateNamespaceMetadata(nullptr, root, &doc_, 1, 2, &nodes, nullptr, &doco_, "en");
    const std::string xml = Text(doc_);
    EXPECT_TRUE(WellFormed(xml)) << xml;
    EXPECT_STREQ(doco_.preferred_prefix, "Q&A");
    // Places, Town and Inner count. The root, the plain keywords and the two parameter nodes do
    // not.
    EXPECT_EQ(doco_.total_num_nodes, 3);
    EXPECT_EQ(doco_.num_param_takers, 1);
    EXPECT_EQ(doco_.num_choice_takers, 1);
    // Places is at depth 1 and Town at depth 2.
    EXPECT_EQ(doco_.max_depth, 2u);
    EXPECT_EQ(doco_.caller_words[1], 2);
    for (const char *part :
         {"  <cvsid:preferred_prefix>Q&amp;A</cvsid:preferred_prefix>\n", "  <cvsid:forum_id>7</cvsid:forum_id>\n",
          "  <cvsid:total_num_nodes>3</cvsid:total_num_nodes>\n",
          "  <cvsid:num_param_takers>1</cvsid:num_param_takers>\n",
          "  <cvsid:num_choice_takers>1</cvsid:num_choice_takers>\n", "  <cvsid:max_depth>2</cvsid:max_depth>\n",
          "  <cvsid:license>LGPL</cvsid:license>\n",
          "  <cvsi:Places  cv:friendly_name=\"Spots &amp; more\">\n   <cvsi:Town />\n  "
          "</cvsi:Places>\n",
          "   <cvsi:Inner />\n", "</cv:cvmd>\n"})
        EXPECT_TRUE(Has(xml, part)) << part << "\n" << xml;
    // The particulars clear profanity; methods outside 1..5 write nothing.
    EXPECT_FALSE(Has(xml, "profanity"));
    EXPECT_FALSE(Has(xml, "publish_method"));
    // Loose is left out as a parameter node, yet its child Inner is still written.
    EXPECT_FALSE(Has(xml, "cvsi:Loose"));
    // Only a lower bound, so further nodes in the list do not break the test.
    EXPECT_GE(nodes.count, 5);
    CvMarkup_FreeKwList(&nodes);
}

TEST_F(NamespaceDescriptionTest, EmptyVocabularyWritesParticularsOnly) {
    const uint32_t root = MakeNode("voc", 0, CV_NT_ROOT, 0);
    // No node list is handed over, which the call has to accept. Without a prefix keyword, the
    // root's own name, voc, serves as the prefix.
    CvDbE_CreateNamespaceMetadata(nullptr, root, &doc_, 0, 0, nullptr, nullptr, &doco_, "en");
    const std::string xml = Text(doc_);
    EXPECT_TRUE(WellFormed(xml)) << xml;
    EXPECT_FALSE(Has(xml, "<cvsi:"));
    EXPECT_TRUE(Has(xml, "<cvsid:preferred_prefix>voc</cvsid:preferred_prefix>"));
}

TEST_F(NamespaceDescriptionTest, LanguagePackDescription) {
    const uint32_t root = MakeNode("voc", 0, CV_NT_ROOT, 0);
    char prefix[] = "voc";
    char contributor[] = "me<";
    char lang[] = "de";
    doco_.preferred_prefix = prefix;
    doco_.contributor_id = contributor;
    doco_.lang_published = lang;
    doco_.profanity = 1;
    doco_.num_tooltips = 4;
    CV_KWLIST_STRUCT_T stats{};
    CV_LANG_STATS_T records[2] = {};
    // One record for each language: two entries here give the num_languages of 2 checked below,
    // even though the records are all zero.
    for (auto &r : records)
        CvMarkup_ModifyKwList(&stats, reinterpret_cast<uintptr_t>(&r), 0, CV_KW_APPEND, "test");
    doco_.statistics = &stats;

    CV_XML_STRUCT_T tree{};
    CvMarkup_xml_sprintf(&tree, "<cvsi:Places/>");
    CvDbE_MakeLangDocumentation(root, &doco_, &doc_, &tree, 0);
    const std::string xml = Text(doc_);
    EXPECT_TRUE(WellFormed(xml)) << xml;
    EXPECT_TRUE(Has(xml, "<cvsid:contributor_id>me&lt;</cvsid:contributor_id>"));
    // Unlike the vocabulary description, this one keeps the profanity mark.
    EXPECT_TRUE(Has(xml, "<cvsid:profanity/>"));
    EXPECT_TRUE(Has(xml, "<cvsid:num_languages>2</cvsid:num_languages>"));
    EXPECT_TRUE(Has(xml, "<cvsi:Places/>\n</cv:cvmd>\n"));
    size_t count = 0;
    // Searching on from one character past the last hit counts each occurrence once. The tooltip
    // number must appear exactly twice.
    for (size_t at = xml.find("<cvsid:num_tooltips>4<"); at != std::string::npos;
         at = xml.find("<cvsid:num_tooltips>4<", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);

    // A tree beyond the room of the description picture is left out; the particulars stay.
    if (doc_.text)
        CvMarkup_xml_free(doc_.text);
    // Reset after freeing, so the second document starts empty and the cleanup does not free the
    // old text again.
    doc_ = CV_XML_STRUCT_T{};
    CvMarkup_xml_sprintf(&tree, "%s", std::string(64000, ' ').c_str());
    CvDbE_MakeLangDocumentation(root, &doco_, &doc_, &tree, 1);
    const std::string big = Text(doc_);
    EXPECT_FALSE(Has(big, "<cvsi:Places/>"));
    EXPECT_TRUE(Has(big, "<cvsid:num_param_takers>"));
    // The last argument is 1 this time, and the contributor is no longer written.
    EXPECT_FALSE(Has(big, "contributor_id"));
    // The prefix is a local array here, so it is detached before the cleanup would pass it to
    // CvMarkup_Free.
    doco_.preferred_prefix = nullptr;
    CvMarkup_xml_free(tree.text);
    CvMarkup_FreeKwList(&stats);
}

} // namespace
