// The change-identity dialog against the fake forum, with user7 logged in and user8 known with a saved
// password: the login another identity's published list needs, Remove's logout and saved list, the URI a
// module line is downloaded from, and the default vocabulary that OK writes into the settings file.
#include "forum_identity.h"

#include "cvstore/keyword_graph.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "vocabweb/change_cv_id_dlg.h"
#include "vocabweb/tag_prop_new_vocab.h"

#include <QComboBox>
#include <QListWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace desktest;
using webtest::Reply;

namespace {

using Dlg = CChangeCvId;
// This path keys the scripted replies and is compared with the recorded requests, so the tests use
// one constant for both.
constexpr char kListPath[] = "/forum/cvxml/list.php";
constexpr char kLoadPath[] = "/forum/cvxml/load.php";

// The names go into the XML unescaped, so they must hold no markup characters. An empty vector
// gives a valid reply that publishes nothing, which the tests use when the list itself does not
// matter.
std::string Listing(const std::vector<std::string> &files) {
    std::string entries;
    for (const std::string &file : files)
        entries += "<cv:cvls_entry>" + file + "</cv:cvls_entry>";
    return "<xml_list><?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" CV_VOCABULARY_BASE
           "/c/v/in/cvinc/cv_01_001.cvtv'><cv:cvtv_listing>" +
           entries + "</cv:cvtv_listing>\n</xml>\n</xml_list>";
}

// The user's choice of the entry in a combo box of the dialog.
void Choose(Dlg &dlg, UINT id, const QString &text) {
    // The cast gives null for a missing control as well as for one that is no combo box. A failing
    // ASSERT leaves only this function, so the caller's steps still run.
    auto *box = qobject_cast<QComboBox *>(dlg.GetDlgItemWidget(static_cast<int>(id)));
    ASSERT_NE(box, nullptr);
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so it is
    // emitted by hand. Without it, a handler tied to activated would not run.
    emit box->activated(index);
}

// Notes the URIs the dialog asks the document to bring up to date, then brings them; offline on request.
class UpdatingDoc : public CCorvaneDoc {
public:
    // The keys are pointers to URI text held as integers. They are copied before the base class
    // gets the list, so the record does not depend on what the base class does with it. A null
    // list records nothing but is still passed on.
    void UpdateVocabulary(CV_KWLIST_STRUCT_T *list, int unused, const char *unused2, int flag) override {
        for (int i = 0; list && i < list->count; ++i)
            updated.emplace_back(reinterpret_cast<const char *>(list->keys[i]));
        CCorvaneDoc::UpdateVocabulary(list, unused, unused2, flag);
    }
    BOOL IsInternetConnected() override {
        // The state field is set along with the result, so that code reading the field and code
        // calling this method get the same answer.
        m_nConnectionState = online ? 1 : 0;
        return online;
    }
    std::vector<std::string> updated;
    BOOL online = TRUE;
};

// The root of the vocabulary the default attractor points into.
std::uint32_t DefaultRoot() {
    // Follows the attractor's keyword to its node and takes that node's root. It gives 0 when the
    // attractor, the keyword or the node is missing. A keyword that is itself a root gives itself:
    // with zoo set as the keyword, the result is zoo.
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(20);
    const perTreenode *node = attractor && attractor->keyword ? CvDbu_GetTS(attractor->keyword) : nullptr;
    return node ? node->root : 0;
}

// Each test starts with user7 logged in and an empty request log, then scripts its own replies
// before it opens the dialog through Run.
class ChangeIdentity : public ::testing::Test, protected ForumTest {
protected:
    void SetUp() override {
        PointAtForum();
        doc_.OnNewDocument();
        FreshUser(doc_);
        // Only the two identities of the test.
        CV_KWLIST_STRUCT_T &list = doc_.m_AdditionalUserNames;
        // The values are pointers stored as integers, so each is freed while the list's arrays
        // still exist. The list is then set back to empty before AddUser fills it.
        for (int i = 0; i < list.count; ++i) {
            void *value = reinterpret_cast<void *>(list.values[i]);
            CvMarkup_Free(&value);
        }
        CvMarkup_FreeKwAllocList(&list);
        list = CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
        AddUser(doc_, "user8", "pw-8", 1);
        AddUser(doc_, "user7", "pw-7", 1);
        Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-7"))}}});
        ASSERT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "user7"), 1);
        // Drops the login made just above, so that the tests see only the dialog's own requests.
        // The exact sequence expected in the first test depends on this.
        Forum().ClearRequests();
        // The attractor entry is not part of the fixture, and tests change it. The old keyword is
        // kept here for TearDown to put back, so that one test's default does not reach the next.
        savedAttractor_ = CvDbE_GetAttractorList(20)->keyword;
    }
    void TearDown() override { CvDbE_GetAttractorList(20)->keyword = savedAttractor_; }

    // DoModal blocks until the dialog closes, so the helper that acts on the open dialog must
    // exist before the call. The act ends by clicking OK or Cancel, and that button's id is the
    // result. The count of 1 shows that the dialog really opened.
    INT_PTR Run(std::function<void(Dlg &)> act) {
        Dlg dlg(nullptr);
        dlg.m_pDoc = &doc_;
        ModalAct<Dlg> answer([&](Dlg &open) { ActAndClose(open, act); });
        const INT_PTR result = dlg.DoModal();
        EXPECT_EQ(answer.seen, 1);
        return result;
    }
    // A vocabulary of user7's with its friendly name.
    static std::uint32_t Vocabulary(const char *name, const char *friendly) {
        // Builds the URI under user7, gets the root for that URI and gives it an English friendly
        // name. The tests pick the vocabulary in the combo box by this friendly name, not by the
        // short name.
        char uri[256] = {};
        EXPECT_EQ(CvMarkup_MakeUri("user7", name, 1, 1, uri, sizeof uri, 0), 0);
        const std::uint32_t root =
            CvDbs_FindUniverseRootForNamespace(0, name, uri, 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr, nullptr, nullptr);
        std::int32_t before = 0, after = 0;
        CvDb_ChangeFriendlyStringA(CvDbu_GetTS(root), friendly, "en", 0, 0, "friendly_name", 0, &before, &after,
                                   nullptr);
        return root;
    }
    // The value of the NamespacePrefix line of the saved settings file, as Python's pattern finds it.
    std::string SavedNamespacePrefix() const {
        const auto run = cvtest::RunPython("import re, sys\n"
                                           "m = re.search(r'^NamespacePrefix \"(.*)\"\\r?$', open(sys.argv[1]).read(), "
                                           "re.M)\n"
                                           "print(m.group(1) if m else '<none>')\n",
                                           {settings_.ini.string()});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        return run.out.substr(0, run.out.find('\n'));
    }

    // The order of these members matters: the settings are built from the sandbox, so it must come
    // first. Destruction runs in reverse, so the document goes before both.
    Sandbox sandbox_{Sandbox::kFirstRun};
    FreshSettings settings_{sandbox_};
    UpdatingDoc doc_;
    std::uint32_t savedAttractor_ = 0;
};

TEST_F(ChangeIdentity, ChoosingAnotherIdentityLogsInBeforeItsListIsAsked) {
    // One login reply is enough, since user7 is already logged in. The single listing has to serve
    // both list requests, the one at opening and the one after the choice.
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-8"))}},
                        {kListPath, {Reply(Listing({"trips_01_001.cvtvm", "birds_01_002.cvtv"}))}}});
    EXPECT_EQ(Run([](Dlg &dlg) {
                  EXPECT_EQ(dlg.m_identities.GetCount(), 2);
                  Choose(dlg, Dlg::IDC_IDENTITIES, "user8");
                  EXPECT_EQ(dlg.m_published.GetCount(), 2);
                  Click(dlg, IDCANCEL);
              }),
              IDCANCEL);
    const std::vector<webtest::RecordedRequest> requests = Forum().Requests();
    std::vector<std::string> seen;
    // Login requests are noted by their username and the others by their publisher. A missing
    // field becomes a question mark, so it shows up in the comparison.
    for (const webtest::RecordedRequest &r : requests)
        seen.push_back(r.path + (r.path == kLoginPath ? " " + r.Field("username").value_or("?")
                                                      : " " + r.Field("publisher").value_or("?")));
    EXPECT_EQ(seen, (std::vector<std::string>{std::string(kListPath) + " user7", std::string(kLoginPath) + " user8",
                                              std::string(kListPath) + " user8"}));
    EXPECT_EQ(doc_.m_strLoggedInUser, "user8");
}

TEST_F(ChangeIdentity, RemovingTheCurrentIdentityLogsOutAndSavesTheListWithoutIt) {
    // Logout goes to the same path as login, so the replies are in order of use: the first answers
    // the logout, the second the login of user8, who is left.
    Forum().SetReplies(
        {{kLoginPath, {Reply("<logout>ok</logout>"), Reply(LoginReply("S-8"))}}, {kListPath, {Reply(Listing({}))}}});
    EXPECT_EQ(Run([](Dlg &dlg) {
                  Click(dlg, Dlg::IDC_REMOVE);
                  EXPECT_EQ(dlg.m_identities.GetCount(), 1);
                  Click(dlg, IDCANCEL);
              }),
              IDCANCEL);
    bool loggedOut = false;
    for (const webtest::RecordedRequest &r : Logins())
        loggedOut |= r.Field("logout") == "true";
    EXPECT_TRUE(loggedOut);
    EXPECT_EQ(UserNames(doc_.m_AdditionalUserNames), std::vector<std::string>{"user8"});
    const std::string line = settings_.Line("AdditionalUserName");
    // Searching backwards from position 0 makes this a test of the line's start. The comma after
    // the name makes sure that the whole name matches, so user81 would fail.
    EXPECT_EQ(line.rfind("AdditionalUserName \"user8,", 0), 0u) << line;
    EXPECT_EQ(line.find("user7"), std::string::npos) << line;
}

TEST_F(ChangeIdentity, DownloadingAModuleLineAsksForItsModuleUri) {
    Forum().SetReplies({{kListPath, {Reply(Listing({"trips_01_001.cvtvm", "birds_01_002.cvtv"}))}},
                        {kLoadPath, {Reply("<payload></payload>")}}});
    EXPECT_EQ(Run([](Dlg &dlg) {
                  const int trips = dlg.m_published.FindStringExact(-1, u"trips");
                  ASSERT_GE(trips, 0);
                  // An index of -1 addresses every line, so this clears the selection first. Only
                  // trips is then selected, which the single updated URI below confirms.
                  dlg.m_published.SetSel(-1, FALSE);
                  dlg.m_published.SetSel(trips, TRUE);
                  Click(dlg, Dlg::IDC_DOWNLOAD);
                  EXPECT_EQ(dlg.m_published.GetSelCount(), 0);
                  Click(dlg, IDCANCEL);
              }),
              IDCANCEL);
    ASSERT_EQ(doc_.updated.size(), 1u);
    // The folders come from the publisher's name: user7 gives u, s and er, then the full name. The
    // file name follows with its version and its cvtvm ending, although the list line reads only
    // trips.
    EXPECT_TRUE(doc_.updated[0].ends_with("/u/s/er/user7/trips_01_001.cvtvm")) << doc_.updated[0];
    const std::vector<webtest::RecordedRequest> loads = Requests(kLoadPath);
    ASSERT_FALSE(loads.empty());
    EXPECT_EQ(loads.front().Field("prefix"), "trips");
    EXPECT_EQ(loads.front().Field("publisher"), "user7");
    // The type goes with the cvtvm ending, and the major version 1 is the 01 in trips_01_001.
    EXPECT_EQ(loads.front().Field("type"), "tag vocabulary module");
    EXPECT_EQ(loads.front().Field("major"), "1");
}

TEST_F(ChangeIdentity, OkWritesAnotherDefaultVocabularyIntoTheSettingsFile) {
    const std::uint32_t zoo = Vocabulary("zoo", "Zoo");
    const std::uint32_t pets = Vocabulary("pets", "Pets");
    ASSERT_NE(zoo, 0u);
    ASSERT_NE(pets, 0u);
    CvDbE_GetAttractorList(20)->keyword = zoo;
    // This text is no vocabulary URI, so it works as a marker: if OK wrote the setting without
    // need, the marker would be gone. It must be saved first because the check reads the file.
    SetCfgText("NamespacePrefix", u"as-before");
    ASSERT_EQ(g_UserCfg.Save(), 0);
    Forum().SetReplies({{kListPath, {Reply(Listing({}))}}});

    // The current default chosen again changes nothing.
    EXPECT_EQ(Run([](Dlg &dlg) {
                  EXPECT_EQ(dlg.m_vocabularies.GetCount(), 2);
                  Choose(dlg, Dlg::IDC_VOCABULARIES, "Zoo");
                  Click(dlg, IDOK);
              }),
              IDOK);
    EXPECT_EQ(SavedNamespacePrefix(), "as-before");
    EXPECT_EQ(DefaultRoot(), zoo);

    EXPECT_EQ(Run([](Dlg &dlg) {
                  Choose(dlg, Dlg::IDC_VOCABULARIES, "Pets");
                  Click(dlg, IDOK);
              }),
              IDOK);
    EXPECT_EQ(SavedNamespacePrefix(), CvDbu_GetURI(pets));
    EXPECT_EQ(DefaultRoot(), pets);
}

TEST_F(ChangeIdentity, ANewVocabularyBecomesTheChosenDefault) {
    Forum().SetReplies({{kListPath, {Reply(Listing({}))}}});
    EXPECT_EQ(Run([](Dlg &dlg) {
                  // The answer for the inner dialog must be in place before the New button is
                  // clicked, because that click returns only once the inner dialog has closed. The
                  // new entry can then be read from the combo box straight away.
                  ModalAct<CTagPropNewVocab> create([](CTagPropNewVocab &vocabulary) {
                      EXPECT_EQ(vocabulary.m_nMode, 1);
                      ASSERT_NE(vocabulary.m_pNodes, nullptr);
                      EXPECT_EQ(vocabulary.m_pNodes->count, 1) << "one entry without a node";
                      Type(vocabulary, CTagPropNewVocab::IDC_FRIENDLY_NAME, "Garden Birds");
                      Click(vocabulary, CTagPropNewVocab::IDC_CREATE);
                  });
                  Click(dlg, Dlg::IDC_NEW_VOCABULARY);
                  EXPECT_EQ(create.seen, 1);
                  std::u16string chosen;
                  dlg.m_vocabularies.GetLBText(dlg.m_vocabularies.GetCurSel(), chosen);
                  EXPECT_EQ(chosen, u"Garden Birds");
                  Click(dlg, IDCANCEL);
              }),
              IDCANCEL);
}

// Offline no login heads the chosen identity: OK does, with its saved password.
TEST_F(ChangeIdentity, OkMakesTheChosenIdentityTheCurrentOne) {
    // Must be set before the dialog opens, since SetUp has left the document online.
    doc_.online = FALSE;
    EXPECT_EQ(Run([](Dlg &dlg) {
                  Choose(dlg, Dlg::IDC_IDENTITIES, "user8");
                  Click(dlg, IDOK);
              }),
              IDOK);
    EXPECT_TRUE(Logins().empty());
    EXPECT_EQ(UserNames(doc_.m_AdditionalUserNames), (std::vector<std::string>{"user8", "user7"}));
    // Each value belongs to the key at the same index. Checking both passwords catches a reorder
    // that moves the names but leaves the values behind.
    EXPECT_EQ(Unsealed(doc_, "user8", doc_.m_AdditionalUserNames.values[0]), "pw-8") << "its password goes with it";
    EXPECT_EQ(Unsealed(doc_, "user7", doc_.m_AdditionalUserNames.values[1]), "pw-7");
}

} // namespace
