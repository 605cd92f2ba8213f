// The new-vocabulary dialog typed into as the user types, for the identity user7: the prefix that follows
// the friendly name, the URI made for each kind, the reasons that keep Create off with their tips, and the
// root that Create makes, or does not make when the store refuses it.
#include "forum_identity.h"
#include "running_frame.h"
#include "store_dump.h"
#include "tagging_fixture.h"

#include "cvstore/namespaces.h"
#include "cvstore/node_record.h"
#include "cvstore/tree_presentation.h"
#include "vocabweb/tag_prop_new_vocab.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace desktest;

namespace {

using Dlg = CTagPropNewVocab;
const std::string kBase = CV_VOCABULARY_BASE;

class NewVocabDialog : public ::testing::Test {
protected:
    void SetUp() override {
        doc_.OnNewDocument();
        CvMarkup_MakeUriBase("user7", &doc_.m_AdditionalUserNames, 1);
        doc_.m_strLoggedInUser = "user7";
        savedAttractor_ = CvDbE_GetAttractorList(20)->keyword;
    }
    void TearDown() override { CvDbE_GetAttractorList(20)->keyword = savedAttractor_; }

    // The dialog shown modeless, as the user sees it.
    void Show(Dlg &dlg) {
        ASSERT_TRUE(dlg.Create(Dlg::IDD, nullptr));
        dlg.GetDialogWidget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.GetDialogWidget()));
    }
    // Runs the dialog modal with the user's act; its result.
    INT_PTR Run(Dlg &dlg, std::function<void(Dlg &)> act) {
        ModalAct<Dlg> answer([&](Dlg &open) { ActAndClose(open, act); });
        const INT_PTR result = dlg.DoModal();
        EXPECT_EQ(answer.seen, 1);
        return result;
    }
    // Types into the field and moves on, as the user leaves a field for the next.
    static void Enter(Dlg &dlg, UINT id, const std::string &text) {
        Type(dlg, id, text);
        dlg.GetDlgItem(static_cast<int>(id))->SendMessage(WM_KILLFOCUS);
    }
    static std::string Text(Dlg &dlg, UINT id) { return EditOf(dlg, id)->text().toStdString(); }
    static std::string Caption(Dlg &dlg, UINT id) { return ButtonOf(dlg, id)->text().toStdString(); }

    Sandbox sandbox_{Sandbox::kFirstRun};
    RecordingDoc doc_;
    std::uint32_t savedAttractor_ = 0;
};

TEST_F(NewVocabDialog, ThePrefixFollowsTheFriendlyNameUntilItLostTheFocus) {
    Dlg dlg(&doc_, 1, nullptr, {});
    Show(dlg);
    Type(dlg, Dlg::IDC_FRIENDLY_NAME, "Summer Trips");
    EXPECT_EQ(Text(dlg, Dlg::IDC_PREFIX), "Summer_Trips");
    EXPECT_EQ(Text(dlg, Dlg::IDC_URI), kBase + "/u/s/er/user7/Summer_Trips_01_001.cvtv");
    EXPECT_EQ(dlg.m_nBlockReason, Dlg::kReady);
    EXPECT_TRUE(ButtonOf(dlg, Dlg::IDC_CREATE)->isEnabled());

    dlg.GetDlgItem(Dlg::IDC_PREFIX)->SendMessage(WM_KILLFOCUS);
    Enter(dlg, Dlg::IDC_FRIENDLY_NAME, "Winter");
    EXPECT_EQ(Text(dlg, Dlg::IDC_PREFIX), "Summer_Trips");
    dlg.DestroyWindow();
}

TEST_F(NewVocabDialog, TheUriEndsByKindAndALongPrefixIsCut) {
    const struct {
        const char *name;
        std::optional<UINT> click;
        std::string ending;
    } cases[] = {
        {"qualifier", Dlg::IDC_MAKE_QUALIFIER, "abc_01_001.cvtvq"},
        {"module", Dlg::IDC_MAKE_MODULE, "abc_01_001.cvtvm"},
        {"vocabulary", std::nullopt, "abc_01_001.cvtv"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Dlg dlg(&doc_, 1, nullptr, {});
        Show(dlg);
        Enter(dlg, Dlg::IDC_FRIENDLY_NAME, "Anything");
        Enter(dlg, Dlg::IDC_PREFIX, "abc");
        if (c.click)
            Click(dlg, *c.click);
        EXPECT_EQ(Text(dlg, Dlg::IDC_URI), kBase + "/u/s/er/user7/" + c.ending);
        dlg.DestroyWindow();
    }

    // Only the kind clicked last stays checked.
    Dlg dlg(&doc_, 1, nullptr, {});
    Show(dlg);
    Enter(dlg, Dlg::IDC_PREFIX, "abc");
    Click(dlg, Dlg::IDC_MAKE_QUALIFIER);
    Click(dlg, Dlg::IDC_MAKE_MODULE);
    EXPECT_FALSE(ButtonOf(dlg, Dlg::IDC_MAKE_QUALIFIER)->isChecked());
    EXPECT_TRUE(ButtonOf(dlg, Dlg::IDC_MAKE_MODULE)->isChecked());

    const std::string longPrefix(65, 'p');
    Type(dlg, Dlg::IDC_PREFIX, longPrefix);
    EXPECT_EQ(Text(dlg, Dlg::IDC_PREFIX), longPrefix.substr(0, 64));
    EXPECT_EQ(Text(dlg, Dlg::IDC_URI), kBase + "/u/s/er/user7/" + longPrefix.substr(0, 64) + "_01_001.cvtvm");
    dlg.DestroyWindow();
}

TEST_F(NewVocabDialog, EachReasonKeepsCreateOffAndTheTipSaysWhy) {
    const std::string existing = kBase + "/u/s/er/user7/trips_01_001.cvtv";
    ASSERT_NE(CvDbs_FindUniverseRootForNamespace(0, "trips", existing.c_str(), 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr,
                                                 nullptr, nullptr),
              0u);
    const struct {
        const char *name;
        std::string friendly, prefix;
        std::optional<std::string> uri;
        int reason;
        std::string tip;
    } cases[] = {
        {"empty prefix", "Name", "", std::nullopt, 2, "Enter a prefix for the vocabulary"},
        {"empty friendly name", "", "abc", std::nullopt, 3, "The vocabulary Friendly name is too short"},
        {"maker's name outside the base", "Name", "abc", "http://example.org/vocab/corvane", 4,
         "The vocabulary ID cannot contain corvane"},
        {"outside the base", "Name", "abc", "http://example.org/vocab/mine", 0,
         "Click this button to create the new vocabulary"},
        {"another user's", "Name", "abc", kBase + "/m/a/ry/mary/abc_01_001.cvtv", 5,
         "The vocabulary URI does not match your current User ID"},
        {"existing", "Name", "trips", std::nullopt, 6, "The vocabulary or module with this ID already exists"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        doc_.statusTexts.clear();
        Dlg dlg(&doc_, 1, nullptr, {});
        Show(dlg);
        EXPECT_EQ(dlg.m_nBlockReason, Dlg::kChoicesPending);
        EXPECT_EQ(TipOf(dlg, Dlg::IDC_CREATE), u"Set the choices to enable this control");
        if (!c.friendly.empty())
            Type(dlg, Dlg::IDC_FRIENDLY_NAME, c.friendly);
        Type(dlg, Dlg::IDC_PREFIX, c.prefix);
        if (c.uri)
            Type(dlg, Dlg::IDC_URI, *c.uri);
        EXPECT_EQ(dlg.m_nBlockReason, c.reason);
        EXPECT_EQ(ButtonOf(dlg, Dlg::IDC_CREATE)->isEnabled(), c.reason == 0);
        EXPECT_EQ(cvplat::Utf16ToUtf8(TipOf(dlg, Dlg::IDC_CREATE)), c.tip);
        const bool exists = c.reason == Dlg::kUriExists;
        EXPECT_EQ(Caption(dlg, Dlg::IDC_CREATE) == "URI Already Exists", exists);
        EXPECT_EQ(std::count(doc_.statusTexts.begin(), doc_.statusTexts.end(),
                             u"The intended URI Already Exists in this system") > 0,
                  exists);
        dlg.DestroyWindow();
    }
}

TEST_F(NewVocabDialog, AQualifierRootIsMarkedAsMadeHere) {
    Dlg dlg(&doc_, 2, nullptr, {});
    EXPECT_EQ(Run(dlg,
                  [](Dlg &open) {
                      EXPECT_TRUE(ButtonOf(open, Dlg::IDC_MAKE_QUALIFIER)->isChecked());
                      Type(open, Dlg::IDC_FRIENDLY_NAME, "Breeds");
                      Click(open, Dlg::IDC_CREATE);
                  }),
              IDOK);
    perTreenode *root = dlg.m_pNewRoot;
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(CvDbu_GetURI(root->keyword), (kBase + "/u/s/er/user7/Breeds_01_001.cvtvq").c_str());
    EXPECT_NE(root->display_flags & CV_DF_NEW_BY_USER, 0u);
    EXPECT_NE(root->node_flags2 & CV_NF2_MADE_NODE, 0u);
    EXPECT_NE(root->node_flags2 & CV_NF2_IS_QUALIFIER, 0u);
    EXPECT_EQ(root->node_flags & CV_NF_DISCOVERED, 0u);
    EXPECT_EQ(root->node_type, CV_NT_POINTER);
    EXPECT_NE(CvDbE_GetAttractorList(20)->keyword, root->keyword) << "a qualifier is no default vocabulary";
}

TEST_F(NewVocabDialog, AVocabularyBecomesTheDefaultWithItsNames) {
    Dlg dlg(&doc_, 1, nullptr, {});
    EXPECT_EQ(Run(dlg,
                  [](Dlg &open) {
                      Type(open, Dlg::IDC_FRIENDLY_NAME, "Summer Trips");
                      Click(open, Dlg::IDC_CREATE);
                  }),
              IDOK);
    ASSERT_NE(dlg.m_pNewRoot, nullptr);
    const std::uint32_t root = dlg.m_pNewRoot->keyword;
    EXPECT_EQ(CvDbE_GetAttractorList(20)->keyword, root);
    EXPECT_EQ(dlg.m_pNewRoot->node_type, CV_NT_BYPASSED_POINTER);
    EXPECT_EQ(dlg.m_pNewRoot->node_flags2 & (CV_NF2_IS_MODULE | CV_NF2_IS_QUALIFIER), 0u);
    EXPECT_NE(StoreDump().find("<" + kBase + "/u/s/er/user7/Summer_Trips_01_001.cvtv> \"Summer Trips\""),
              std::string::npos);
}

// The URI field is the user's to edit; one the store cannot make a root of leaves everything as it was.
TEST_F(NewVocabDialog, ARootTheStoreRefusesLeavesTheDialogOpenAndTheCatalogueAlone) {
    const std::string before = StoreDump();
    Dlg dlg(&doc_, 1, nullptr, {});
    EXPECT_EQ(Run(dlg,
                  [&](Dlg &open) {
                      Type(open, Dlg::IDC_FRIENDLY_NAME, "Nowhere");
                      Type(open, Dlg::IDC_URI, "");
                      Click(open, Dlg::IDC_CREATE);
                      EXPECT_NE(QApplication::activeModalWidget(), nullptr) << "the dialog stays open";
                      EXPECT_EQ(open.m_pNewRoot, nullptr);
                      Click(open, IDCANCEL);
                  }),
              IDCANCEL);
    EXPECT_EQ(StoreDump(), before);
}

// A module inside a node is never populated from the selection, which a new vocabulary offers.
TEST_F(NewVocabDialog, OnlyANewVocabularyOffersToPopulateFromTheSelection) {
    const std::string uri = TaggingData::Uri("user7", "pets");
    std::string text = TaggingData::Vocabulary(
        "pets", uri, TaggingData::Element("Animals", "tab", TaggingData::Element("Dog", "button")));
    CV_ERROR_STRUCT_T errors{};
    ASSERT_GT(CvDbE_ProcessXMLString(text.data(), nullptr, nullptr, 0, TaggingData::kVocabularyDocument, u"pets.cvtv",
                                     0, 0, 0, &errors, nullptr, 0, 0, 0, 0, 0, u"en", "en", nullptr, 1, 0, nullptr, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0, nullptr, 0),
              0);
    CvDbu_FreeErrorList(&errors);
    const std::uint32_t animals = CvDbE_LookUpKeyword("Animals", CvDbs_GetRoot(uri.c_str()), 0, 0, 1);
    const std::uint32_t dog = CvDbE_LookUpKeyword("Dog", animals, 0, 0, 1);
    ASSERT_NE(TaggingData::Node(dog), nullptr);
    CV_KWLIST_STRUCT_T nodes{0, 0, 1, nullptr, nullptr};
    CvMarkup_ModifyKwList(&nodes, reinterpret_cast<uintptr_t>(TaggingData::Node(dog)), 0, CV_KW_APPEND, "test");
    for (const int mode : {1, 4}) {
        SCOPED_TRACE(mode);
        Dlg dlg(&doc_, mode, &nodes, u"Dog");
        Show(dlg);
        EXPECT_FALSE(Text(dlg, Dlg::IDC_PREFIX).empty()) << "named after the node";
        EXPECT_EQ(ButtonOf(dlg, Dlg::IDC_POPULATE)->isEnabled(), mode == 1);
        EXPECT_EQ(ButtonOf(dlg, Dlg::IDC_POPULATE)->text().startsWith("Populate new vocab from the node"), mode == 1);
        if (mode == 4) {
            EXPECT_EQ(dlg.GetDialogWidget()->windowTitle().toStdString(), "Create New Module Inside 'Dog'");
        }
        dlg.DestroyWindow();
    }
    CvMarkup_FreeKwList(&nodes);
}

} // namespace
