// Saved searches: the text written for a search context, and the same search read back through the
// vocabulary reader into a fresh context or one that already holds terms.
#include "cvmarkup/xmltext.h"
#include "cvstore/active_tree.h"
#include "cvstore/search_context.h"
#include "cvstore/xml_reader.h"
#include "reader_fixture.h"
#include "search_fixture.h"

#include "cvtest/support.h"

#include <cstdio>
#include <string>

namespace {

using namespace cvtest;

const std::string kOwn = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
const std::string kNcs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";

// One namespace "trips" with the tab "places" (buttons alps, rome, oslo) and pictures that carry them:
// p1 alps, p2 alps+rome, p3 rome, p4 oslo+rome, p5 alps+oslo.
class SavedSearchTest : public SearchContextTest {
protected:
    void SetUp() override {
        SearchContextTest::SetUp();
        // Made as loading its vocabulary makes it, so that paths into it resolve.
        root_ = CvDbs_FindUniverseRootForNamespace(0, nullptr, "http://example.com/ns/trips", 0, 0, CV_NS_VOCABULARY, 0,
                                                   0, nullptr, nullptr, nullptr);
        ASSERT_NE(root_, 0u);
        places_ = MakeNode("places", root_, CV_NT_TAB);
        alps_ = Button("alps", places_);
        rome_ = Button("rome", places_);
        oslo_ = Button("oslo", places_);
        ImageWith("p1.jpg", {{alps_}});
        ImageWith("p2.jpg", {{alps_}, {rome_}});
        ImageWith("p3.jpg", {{rome_}});
        ImageWith("p4.jpg", {{oslo_}, {rome_}});
        ImageWith("p5.jpg", {{alps_}, {oslo_}});
        Refresh();
    }
    void TearDown() override {
        CvDbu_FreeErrorList(&errors_);
        for (char16_t *&text : read_header_.texts)
            CvMarkupFree(text);
        SearchContextTest::TearDown();
    }

    std::string Save(SearchContext *c, const CV_TAGSET_HEADER_T &header) {
        CV_XML_STRUCT_T doc{};
        doc.tag = "test";
        CvDb_SaveSearch(c, &doc, &header);
        std::string text = doc.text ? std::string(doc.text, doc.used) : std::string();
        if (doc.text)
            CvMarkup_xml_free(doc.text);
        return text;
    }
    // Reads the saved search into the context as the main program reads a search file.
    int32_t Read(std::string text, SearchContext *into) {
        FILE *file = fmemopen(text.data(), text.size(), "r");
        const auto header = reinterpret_cast<intptr_t>(&read_header_);
        const int32_t r = CvDbE_ProcessXMLFile(CV_DOC_SEARCH, file, nullptr, nullptr, 0, 0, u"search", 0, 0, &errors_,
                                               into, 0, 0, 0, 0, 0, header, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0);
        std::fclose(file);
        return r;
    }
    std::string Errors() const { return ErrorLines(errors_); }
    std::vector<int32_t> SearchOf(SearchContext *&c) {
        CvDbE_DoSearch(&c);
        return Chain(c);
    }

    uint32_t root_ = 0, places_ = 0, alps_ = 0, rome_ = 0, oslo_ = 0;
    CV_ERROR_STRUCT_T errors_{};
    CV_TAGSET_HEADER_T read_header_{};
};

TEST_F(SavedSearchTest, EmptyContextWritesTheBareEnvelope) {
    const CV_TAGSET_HEADER_T header{};
    EXPECT_EQ(Save(ctx, header),
              "<xml>\n<cv:search\nxmlns:cv='" + kOwn + "' xmlns:cvncs='" + kNcs + "'>\n</cv:search>\n</xml>\n");
}

TEST_F(SavedSearchTest, TermsHeaderAndNamespacesAreWritten) {
    const uint32_t quoted = MakeRoot("odd", "http://example.com/it's");
    const uint32_t odd = Button("thing", quoted);
    const uint32_t param = MakeNode("level", root_, CV_NT_PARAM_NODE);
    Refresh();
    EXPECT_EQ(Augment(alps_, 2, 1), 1);
    EXPECT_EQ(Augment(alps_, 1, 2), 2);
    EXPECT_EQ(Augment(odd, 3, 1), 1);
    ctx->status[rome_] |= CV_SS_NONE;
    ctx->status[param] |= CV_SS_ANY; // not a term node type: not written

    CV_TAGSET_HEADER_T header{};
    std::u16string title = u"Cat's", category = u"Zoo";
    header.texts[0] = title.data();
    header.texts[7] = category.data();
    const std::string text = Save(ctx, header);

    EXPECT_NE(text.find("xmlns:cvncs='" + kNcs +
                        "' cv:tsh_title='Cat&apos;s'\n cv:tsh_category='Zoo'\n\n "
                        "xmlns:trips='http://example.com/ns/trips'\n xmlns:odd='http://example.com/it&apos;s'>\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("/thing&quot;' cv:nand='nand' cv:nand_group='1'></cv:searchterm>\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("/alps&quot;' cv:or='or' cv:or_group='1' cv:and='and' cv:and_group='2'></cv:searchterm>\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("/rome&quot;' cv:nor='nor'></cv:searchterm>\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("level"), std::string::npos) << text;

    // A none term that is an any term too keeps the any group on its none pair.
    ctx->status[alps_] |= CV_SS_NONE;
    EXPECT_NE(Save(ctx, header).find("cv:and_group='2' cv:nor='nor' cv:or_group='1'>"), std::string::npos);

    cvtest::TempDir dir;
    const std::filesystem::path path = dir.path() / "saved.cvsq";
    ASSERT_TRUE(cvtest::WriteFile(path, text));
    const cvtest::RunResult lint = cvtest::Run({"xmllint", "--noout", path.string()}, cvtest::Stderr::Join);
    EXPECT_EQ(lint.exitCode, 0) << lint.out;
}

TEST_F(SavedSearchTest, ReloadedSearchFindsWhatTheSavedOneFound) {
    Augment(alps_, 2, 1);
    Augment(rome_, 2, 1);
    Augment(oslo_, 1, 2);
    ctx->status[places_] |= CV_SS_NONE;
    const std::vector<int32_t> before = SearchOf(ctx);
    ASSERT_EQ(before.size(), 2u) << "oslo with alps or rome: p4 and p5";

    const std::string text = Save(ctx, CV_TAGSET_HEADER_T{});
    SearchContext *fresh = nullptr;
    CvDb_RefreshSearchContext(&fresh);
    ASSERT_GT(Read(text, fresh), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    EXPECT_EQ(SearchOf(fresh), before);
    EXPECT_EQ(fresh->status[places_] & 0xF, uint32_t{CV_SS_NONE}) << "a none term stays a none term";
    EXPECT_EQ(fresh->all_terms.count, 1u);
    EXPECT_EQ(fresh->any_terms.count, 2u);
    CvDb_DestroySearchContext(fresh);
}

TEST_F(SavedSearchTest, UnsearchedContextSavesTermsThatReadBack) {
    // Terms chosen into a context that no search has run over yet.
    Renew();
    Augment(alps_, 2, 1);
    Augment(oslo_, 1, 1);
    const std::string text = Save(ctx, CV_TAGSET_HEADER_T{});

    SearchContext *fresh = nullptr;
    CvDb_RefreshSearchContext(&fresh);
    ASSERT_GT(Read(text, fresh), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    EXPECT_EQ(fresh->status[alps_] & 0xF, uint32_t{CV_SS_ANY}) << text;
    EXPECT_EQ(fresh->status[oslo_] & 0xF, uint32_t{CV_SS_ALL}) << text;
    EXPECT_EQ(fresh->any_terms.count, 1u);
    EXPECT_EQ(fresh->all_terms.count, 1u);
    EXPECT_EQ(SearchOf(fresh), SearchOf(ctx));
    CvDb_DestroySearchContext(fresh);
}

TEST_F(SavedSearchTest, FileGroupsTakeGroupsTheReceivingSearchLeavesFree) {
    // Saved: alps in any group 1; alps in all group 1 and rome in all group 2.
    Augment(alps_, 2, 1);
    Augment(alps_, 1, 1);
    Augment(rome_, 1, 2);
    const std::string text = Save(ctx, CV_TAGSET_HEADER_T{});

    // The receiving search already uses any group 1 and all group 1 for oslo.
    Renew();
    Augment(oslo_, 2, 1);
    Augment(oslo_, 1, 1);
    ASSERT_GT(Read(text, ctx), 0) << Errors();
    EXPECT_EQ(ctx->any_group[oslo_], 1);
    EXPECT_EQ(ctx->any_group[alps_], 2);
    EXPECT_EQ(ctx->all_group[oslo_], 1);
    EXPECT_EQ(ctx->all_group[alps_], 2);
    EXPECT_EQ(ctx->all_group[rome_], 3);
    // Three all groups apart: a picture needs oslo, alps and rome at once.
    EXPECT_TRUE(SearchOf(ctx).empty());
    const uint32_t p2 = ImageWith("p2.jpg", {{oslo_}});
    Refresh();
    EXPECT_EQ(SearchOf(ctx), std::vector<int32_t>{static_cast<int32_t>(p2)});

    // A search whose any groups are all in use has none left for the file's.
    std::vector<uint32_t> others;
    for (int32_t g = 1; g <= 31; ++g)
        others.push_back(Button(("b" + std::to_string(g)).c_str(), places_));
    Renew();
    for (int32_t g = 1; g <= 31; ++g)
        Augment(others[static_cast<size_t>(g - 1)], 2, g);
    CvDbu_FreeErrorList(&errors_);
    Read(text, ctx);
    EXPECT_NE(Errors().find("Too many independent OR groups"), std::string::npos) << Errors();
    EXPECT_EQ(ctx->any_group[alps_], 0);
}

} // namespace
