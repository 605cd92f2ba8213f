// The new-vocabulary and change-identity dialogs in the running program over the tagging fixture: a new
// vocabulary typed and created as the All Tags tree's command opens the dialog, then the default vocabulary
// switched back to zoo. Pictures of both dialogs go to artefacts/.
#include "forum_identity.h"
#include "store_dump.h"
#include "tagging_fixture.h"

#include "cvstore/namespaces.h"
#include "cvstore/tree_presentation.h"
#include "shell/main_frame.h"
#include "tagtrees/tag_tree_view.h"
#include "vocabweb/change_cv_id_dlg.h"
#include "vocabweb/tag_prop_new_vocab.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace desktest;
using webtest::Reply;

namespace {

namespace fs = std::filesystem;
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// Joins the running program's frame with the fake forum for the single test below. Both dialogs
// rewrite entry 20 of the attractor list, which lives outside the fixture, so SetUp keeps its
// keyword and TearDown puts it back.
class VocabularyDialogsFrame : public TapRunningFrame, protected ForumTest {
protected:
    void SetUp() override {
        TapRunningFrame::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // checked here before the store is touched.
        ASSERT_FALSE(HasFatalFailure());
        fs::create_directories(kArtefacts);
        savedAttractor_ = CvDbE_GetAttractorList(20)->keyword;
    }
    void TearDown() override {
        CvDbE_GetAttractorList(20)->keyword = savedAttractor_;
        TapRunningFrame::TearDown();
    }
    // The dialog as it shows once the layout took in the latest captions.
    static bool Grab(CDialog &dlg, const char *name) {
        QCoreApplication::processEvents();
        // QPixmap::save returns false when the folder is missing, so SetUp creates it first and
        // callers expect true.
        return dlg.GetDialogWidget()->grab().save(QString::fromStdString((kArtefacts / name).string()));
    }

    TaggingData data_;
    cvtest::TempDir dir_{"vocabframe"};
    std::uint32_t savedAttractor_ = 0;
};

TEST_F(VocabularyDialogsFrame, ANewVocabularyIsCreatedAndTheDefaultSwitchedBack) {
    ShowTapPane(data_, dir_.path());
    ASSERT_FALSE(HasFatalFailure());
    frame_.OnShowPane(kPaneAllTagsTree);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pTagTreeView != nullptr; }));
    // Vocabulary addresses are this base, the typed prefix and "_01_001.cvtv": "trips" gives the
    // existing address below, "Summer_Trips" a free one.
    const std::string base = std::string(CV_VOCABULARY_BASE) + "/u/s/er/username/";
    const std::string existing = base + "trips_01_001.cvtv";
    // The fixture must already hold this vocabulary, or the kUriExists step would prove nothing.
    ASSERT_NE(CvDbs_FindUniverseRootForNamespace(0, "trips", existing.c_str(), 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr,
                                                 nullptr, nullptr),
              0u);

    // As the tree's "Create a new Tag Vocabulary" opens it with nothing selected: the default mode.
    CV_KWLIST_STRUCT_T none{0, 0, 1, nullptr, nullptr};
    CTagPropNewVocab create(&doc_, 1, &none, u"");
    // DoModal blocks until the dialog closes, so the act that types and clicks has to be set up
    // before it.
    ModalAct<CTagPropNewVocab> typing([](CTagPropNewVocab &dlg) {
        ActAndClose<CTagPropNewVocab>(dlg, [](CTagPropNewVocab &open) {
            Type(open, CTagPropNewVocab::IDC_FRIENDLY_NAME, "Summer Trips");
            EXPECT_TRUE(Grab(open, "new_vocab.png"));
            // This prefix leads to the existing address, so the dialog must report the block; the
            // next prefix typed has to lift it, or Create could not end the dialog with IDOK.
            Type(open, CTagPropNewVocab::IDC_PREFIX, "trips");
            EXPECT_EQ(open.m_nBlockReason, CTagPropNewVocab::kUriExists);
            EXPECT_TRUE(Grab(open, "new_vocab_exists.png"));
            Type(open, CTagPropNewVocab::IDC_PREFIX, "Summer_Trips");
            Click(open, CTagPropNewVocab::IDC_CREATE);
        });
    });
    ASSERT_EQ(create.DoModal(), IDOK);
    // The dialog was given this list by address, so it is freed only after DoModal has returned.
    CvMarkup_FreeKwList(&none);
    ASSERT_NE(create.m_pNewRoot, nullptr);
    const std::uint32_t root = create.m_pNewRoot->keyword;
    EXPECT_NE(StoreDump().find("<" + base + "Summer_Trips_01_001.cvtv> \"Summer Trips\""), std::string::npos);
    // Creating a vocabulary also makes it the default: entry 20 now holds the new root's keyword.
    EXPECT_EQ(CvDbE_GetAttractorList(20)->keyword, root);
    CTagTreeCtrl &tree = doc_.m_pTagTreeView->m_tree;
    // The tree item is looked up on the root's visible equivalent, which need not be the new root
    // itself.
    perTreenode *shown = CvDbE_GetVisibleEquivalentTS(create.m_pNewRoot);
    ASSERT_NE(shown->all_tags_item, nullptr);
    EXPECT_EQ(tree.CountSelectedItems(), 1);
    EXPECT_TRUE(tree.GetItemState(shown->all_tags_item, TVIS_SELECTED) & TVIS_SELECTED);

    // A second identity, and the first one's three published components.
    PointAtForum();
    FreshUser(doc_);
    AddUser(doc_, "user8", "pw-8");
    AddUser(doc_, "username", "pw-u", 1);
    FreshSettings settings(sandbox_);
    // The listing names three components, ending in .cvtv, .cvtvm and .cvtvq, which give the three
    // published lines expected below.
    Forum().SetReplies(
        {{kLoginPath, {Reply(LoginReply("S-U"))}},
         {"/forum/cvxml/list.php",
          {Reply("<xml_list><?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" CV_VOCABULARY_BASE
                 "/c/v/in/cvinc/cv_01_001.cvtv'><cv:cvtv_listing><cv:cvls_entry>birds_01_001.cvtv</"
                 "cv:cvls_entry><cv:cvls_entry>trips_01_001.cvtvm</cv:cvls_entry><cv:cvls_entry>"
                 "colours_01_001.cvtvq</cv:cvls_entry></cv:cvtv_listing>\n</xml>\n</xml_list>")}}});
    CChangeCvId change(&frame_);
    change.m_pDoc = &doc_;
    ModalAct<CChangeCvId> choosing([&](CChangeCvId &dlg) {
        ActAndClose<CChangeCvId>(dlg, [&](CChangeCvId &open) {
            EXPECT_EQ(open.m_identities.GetCount(), 2);
            EXPECT_EQ(open.m_published.GetCount(), 3);
            EXPECT_TRUE(Grab(open, "change_id.png"));
            auto *box = qobject_cast<QComboBox *>(open.GetDlgItemWidget(CChangeCvId::IDC_VOCABULARIES));
            // A failed ASSERT leaves only this lambda, not the test body.
            ASSERT_NE(box, nullptr);
            // MatchFixedString ignores case, and findText gives -1 when nothing matches.
            const int zoo = box->findText("zoo", Qt::MatchFixedString);
            ASSERT_GE(zoo, 0);
            box->setCurrentIndex(zoo);
            // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test
            // emits it itself.
            emit box->activated(zoo);
            // The first published line comes selected, and OK would download it: the user leaves it.
            EXPECT_EQ(open.m_published.GetSelCount(), 1);
            // Index -1 addresses every line of a multiple-selection list box, so this clears the
            // whole selection.
            open.m_published.SetSel(-1, FALSE);
            Click(open, IDOK);
        });
    });
    EXPECT_EQ(change.DoModal(), IDOK);
    EXPECT_EQ(settings.Line("NamespacePrefix"), "NamespacePrefix \"" + data_.zooUri + "\"");
    // No load request shows that OK downloaded nothing once the selection was cleared.
    EXPECT_TRUE(Requests("/forum/cvxml/load.php").empty());
    const perTreenode *personal = CvDbu_GetTS(CvDbE_GetAttractorList(20)->keyword);
    ASSERT_NE(personal, nullptr);
    // The comparison goes through the root of the node that entry 20 names, so that node may be a
    // tag inside zoo.
    EXPECT_EQ(personal->root, data_.zoo);
}

} // namespace
