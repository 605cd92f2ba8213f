// The assign-qualifier dialog over the tagging fixture with three qualifier vocabularies read here (Breeds,
// Moods shown in the TagSet tree, Sizes): the scope each tag opens on and what OK answers, the qualifiers
// offered and preselected, a new qualifier made from the dialog, and in the running program the TAP's
// command on Dog, whose has-a link the catalogue then holds.
#include "forum_identity.h"
#include "store_dump.h"
#include "tagging_fixture.h"

#include "controls/tag_button.h"
#include "cvstore/substructure.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/uri_info.h"
#include "vocabweb/assign_qualifier_dlg.h"
#include "vocabweb/tag_prop_new_vocab.h"

#include <QApplication>
#include <QComboBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace desktest;

namespace {

using Dlg = CAssignQualifierDlg;
namespace fs = std::filesystem;
// The build supplies this folder, and the picture of the dialog is saved into it.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// Reads a qualifier vocabulary of username's with one tag; its root.
perTreenode *ReadQualifier(const char *name) {
    // The URI is made first because it serves twice: it is written into the vocabulary text, and
    // the root is looked up by it after the read. The last argument, 'q', makes it a qualifier's
    // URI.
    char uri[256] = {};
    EXPECT_EQ(CvMarkup_MakeUri("username", name, 1, 1, uri, sizeof uri, 'q'), 0);
    std::string text = TaggingData::Vocabulary(name, uri, TaggingData::Element("Any", "button"));
    CV_ERROR_STRUCT_T errors{};
    CvDbE_ProcessXMLString(text.data(), nullptr, nullptr, 0, TaggingData::kVocabularyDocument, u"q.cvtvq", 0, 0, 0,
                           &errors, nullptr, 0, 0, 0, 0, 0, u"en", "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, "en", 0, nullptr, 0);
    // The error list is released without being examined; whether the read worked is judged by
    // finding the root. A null root is reported here and returned, so callers have to check it.
    CvDbu_FreeErrorList(&errors);
    perTreenode *root = CvDbu_GetTS(CvDbs_GetRoot(uri));
    EXPECT_NE(root, nullptr) << uri;
    if (root) {
        // Gives the root the plain English name that the tests later look for in the dialog's
        // list.
        std::int32_t before = 0, after = 0;
        CvDb_ChangeFriendlyStringA(root, name, "en", 0, 0, "friendly_name", 0, &before, &after, nullptr);
    }
    return root;
}

// Returns the names in the order of the list, so the first entry can be compared with the one the
// dialog preselects.
std::vector<std::string> Offered(Dlg &dlg) {
    std::vector<std::string> names;
    for (int i = 0; i < dlg.m_qualifiers.GetCount(); ++i) {
        std::u16string text;
        dlg.m_qualifiers.GetLBText(i, text);
        names.push_back(cvplat::Utf16ToUtf8(text));
    }
    return names;
}

// Which of the test's three qualifiers the list offers; the catalogue brings its own besides.
std::vector<std::string> OfferedOfOurs(Dlg &dlg) {
    // The list's order is kept, so comparing with Breeds and Sizes also checks which comes first.
    std::vector<std::string> ours;
    for (const std::string &name : Offered(dlg))
        if (name == "Breeds" || name == "Moods" || name == "Sizes")
            ours.push_back(name);
    return ours;
}

// The user's choice of the qualifier in the list.
void Choose(Dlg &dlg, const char *name) {
    auto *box = qobject_cast<QComboBox *>(dlg.GetDlgItemWidget(Dlg::IDC_QUALIFIERS));
    ASSERT_NE(box, nullptr);
    const int index = box->findText(name);
    ASSERT_GE(index, 0) << name;
    box->setCurrentIndex(index);
    // QComboBox sends activated only when a user picks an entry, not when the index is set from
    // code. Without this line the dialog would miss a choice signalled that way.
    emit box->activated(index);
}

std::string Chosen(Dlg &dlg) {
    const int selected = dlg.m_qualifiers.GetCurSel();
    if (selected < 0)
        return "<none>";
    std::u16string text;
    dlg.m_qualifiers.GetLBText(selected, text);
    return cvplat::Utf16ToUtf8(text);
}

// Breeds and Sizes stay outside the TagSet tree while Moods is put into it. The dialog should
// therefore offer the first two and leave out Moods, which the tests check through OfferedOfOurs.
class AssignQualifier : public TaggingFixture {
protected:
    void SetUp() override {
        TaggingFixture::SetUp();
        // A fatal failure inside the base SetUp returns only from that function, so it has to be
        // checked here before the fixture's data is used.
        ASSERT_FALSE(HasFatalFailure());
        breeds_ = ReadQualifier("Breeds");
        moods_ = ReadQualifier("Moods");
        sizes_ = ReadQualifier("Sizes");
        ASSERT_TRUE(breeds_ && moods_ && sizes_);
        // The TagSet tree shows a qualifier through its visible equivalent.
        ASSERT_NE(CvDbE_PutTsInActiveTree(moods_, data_.tagSetRoot, nullptr, data_.tagSet, nullptr, 1, 0, 0,
                                          &doc_.m_AdditionalUserNames, 0, nullptr, "en", 0),
                  nullptr);
        ASSERT_NE(CvDbE_GetVisibleEquivalentTS(moods_)->active_tree_item, nullptr);
    }
    // DoModal blocks, so the action is armed beforehand and runs while the dialog is open. The
    // count of one confirms that the dialog really appeared. The caller owns the dialog object and
    // can read its answer fields after this returns.
    INT_PTR Run(Dlg &dlg, std::function<void(Dlg &)> act) {
        dlg.m_pDoc = &doc_;
        ModalAct<Dlg> answer([&](Dlg &open) { ActAndClose(open, act); });
        const INT_PTR result = dlg.DoModal();
        EXPECT_EQ(answer.seen, 1);
        return result;
    }

    perTreenode *breeds_ = nullptr, *moods_ = nullptr, *sizes_ = nullptr;
};

// OK answers with a mode and a node. Mode 2 is the tag alone, mode 1 the tag with its sub tags,
// and mode 3 the guidance tag, which replaces the original node. For Dog under guidance, m_pNode
// therefore changes from dog to guidance, unless the user clicks the option for this tag only.
TEST_F(AssignQualifier, EachTagOpensOnItsScopeAndOkAnswersIt) {
    perTreenode *birds = TaggingData::Node(data_.birds);
    // The flags are kept so that the guidance bit set on Birds can be undone at the end of the
    // test.
    const std::uint64_t birdsFlags = birds->node_flags2;
    // Birds guides what is made beside it, Dog among it.
    birds->node_flags2 |= CV_NF2_CREATION_GUIDANCE;
    perTreenode *dog = TaggingData::Node(data_.dog), *paris = TaggingData::Node(data_.paris);
    // The expected node is asked of the catalogue itself, after Birds has been flagged; before
    // that Birds would not count as guidance.
    perTreenode *guidance = CvDbE_GetCreateGuidance(dog, 0, 0, dog->root, nullptr, nullptr);
    ASSERT_NE(guidance, nullptr);
    const struct {
        const char *name;
        perTreenode *tag;
        UINT click;
        bool similarOffered;
        int mode;
        perTreenode *node;
    } cases[] = {
        {"no guidance", paris, 0, false, 2, paris},
        {"with the sub tags", paris, Dlg::IDC_WITH_SUB_TAGS, false, 1, paris},
        {"guidance", dog, 0, true, 3, guidance},
        {"guidance, this tag only", dog, Dlg::IDC_THIS_TAG_ONLY, true, 2, dog},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Dlg dlg;
        dlg.m_pNode = c.tag;
        EXPECT_EQ(Run(dlg,
                      [&](Dlg &open) {
                          // The similar-nodes option is both available and preselected when
                          // guidance exists. Otherwise it is disabled and the dialog opens on the
                          // tag alone.
                          EXPECT_EQ(ButtonOf(open, Dlg::IDC_SIMILAR_NODES)->isEnabled(), c.similarOffered);
                          EXPECT_EQ(ButtonOf(open, Dlg::IDC_SIMILAR_NODES)->isChecked(), c.similarOffered);
                          EXPECT_EQ(ButtonOf(open, Dlg::IDC_THIS_TAG_ONLY)->isChecked(), !c.similarOffered);
                          EXPECT_EQ(OfferedOfOurs(open), (std::vector<std::string>{"Breeds", "Sizes"}));
                          // With no qualifier on the tag, the first entry of the whole list is
                          // preselected, which may be one of the catalogue's own.
                          EXPECT_EQ(Chosen(open), Offered(open).front()) << "the tag carries none";
                          Choose(open, "Breeds");
                          if (c.click)
                              Click(open, c.click);
                          Click(open, IDOK);
                      }),
                  IDOK);
        EXPECT_EQ(dlg.m_nMode, c.mode);
        EXPECT_EQ(dlg.m_pNode, c.node);
        EXPECT_EQ(dlg.m_pQualifier, breeds_);
    }
    birds->node_flags2 = birdsFlags;
}

// Moods, left out of the list, stands between Breeds and Sizes in the catalogue's order.
TEST_F(AssignQualifier, ATagCarryingTheFirstQualifierIsOfferedTheNextOne) {
    perTreenode *paris = TaggingData::Node(data_.paris);
    // Paris carries every qualifier before Moods: the catalogue's own and Breeds.
    CV_KWLIST_STRUCT_T potential{0, 0, 1, nullptr, nullptr};
    CvDbE_GetPotentialQualifiers(&potential);
    // The loop links each qualifier to Paris until it meets Moods, so Moods and whatever follows
    // it stay unlinked.
    for (int i = 0; i < potential.count && reinterpret_cast<perTreenode *>(potential.keys[i]) != moods_; ++i)
        ASSERT_EQ(doc_.MakeQualifierLink(paris, reinterpret_cast<perTreenode *>(potential.keys[i]), 2), 1);
    CvMarkup_FreeKwList(&potential);
    // The new links are processed before the dialog opens, and the next line makes sure that Paris
    // then has a has-a list to read.
    CvDbE_ProcessPointers("en", nullptr, nullptr);
    ASSERT_NE(paris->hasa_list, nullptr);
    Dlg dlg;
    dlg.m_pNode = paris;
    EXPECT_EQ(Run(dlg,
                  [](Dlg &open) {
                      EXPECT_EQ(Chosen(open), "Sizes");
                      Click(open, IDOK);
                  }),
              IDOK);
    EXPECT_EQ(dlg.m_pQualifier, sizes_);
}

// Cancelling the creation dialog returns to the open assign dialog with the same list and no
// qualifier chosen. Creating one ends the assign dialog with IDOK and no click on OK, and the new
// qualifier becomes the answer.
TEST_F(AssignQualifier, ANewQualifierIsTheChoiceAndACancelledOneChangesNothing) {
    perTreenode *paris = TaggingData::Node(data_.paris);
    Dlg dlg;
    dlg.m_pNode = paris;
    EXPECT_EQ(Run(dlg,
                  [&](Dlg &open) {
                      // The inner dialog's action is armed before the button is clicked, because
                      // the click returns only after that dialog has closed. It also checks that
                      // the creation dialog receives Paris as its single node.
                      ModalAct<CTagPropNewVocab> cancel([&](CTagPropNewVocab &create) {
                          EXPECT_EQ(create.m_nMode, 2);
                          ASSERT_NE(create.m_pNodes, nullptr);
                          ASSERT_EQ(create.m_pNodes->count, 1);
                          EXPECT_EQ(create.m_pNodes->keys[0], reinterpret_cast<uintptr_t>(paris));
                          Click(create, IDCANCEL);
                      });
                      Click(open, Dlg::IDC_NEW_QUALIFIER);
                      EXPECT_EQ(cancel.seen, 1);
                      EXPECT_TRUE(open.GetDialogWidget()->isVisible()) << "still open";
                      EXPECT_EQ(OfferedOfOurs(open), (std::vector<std::string>{"Breeds", "Sizes"}));
                      EXPECT_EQ(open.m_pQualifier, nullptr);

                      // The name Breed differs from the fixture's Breeds, so the result can be
                      // told apart from the vocabulary already read.
                      ModalAct<CTagPropNewVocab> create([](CTagPropNewVocab &dialog) {
                          Type(dialog, CTagPropNewVocab::IDC_FRIENDLY_NAME, "Breed");
                          Click(dialog, CTagPropNewVocab::IDC_CREATE);
                      });
                      Click(open, Dlg::IDC_NEW_QUALIFIER);
                      EXPECT_EQ(create.seen, 1);
                  }),
              IDOK);
    ASSERT_NE(dlg.m_pQualifier, nullptr);
    EXPECT_NE(dlg.m_pQualifier, breeds_);
    // The qualifier bit shows that the created vocabulary is a qualifier and not an ordinary
    // vocabulary.
    EXPECT_NE(dlg.m_pQualifier->node_flags2 & CV_NF2_IS_QUALIFIER, 0u);
    EXPECT_EQ(dlg.m_nMode, 2);
    EXPECT_EQ(dlg.m_pNode, paris);
}

// Several items selected in a tree, or the TagSet tree's command: no node to read.
TEST_F(AssignQualifier, WithoutANodeTheQualifiersAreOfferedAndANewOneStartsEmpty) {
    // m_pNode is left null. The dialog still offers its qualifiers and answers mode 2 with a null
    // node, so a caller has to supply the tags itself. The creation dialog gets a node list that
    // exists but is empty.
    Dlg dlg;
    EXPECT_EQ(Run(dlg,
                  [](Dlg &open) {
                      EXPECT_EQ(OfferedOfOurs(open), (std::vector<std::string>{"Breeds", "Sizes"}));
                      EXPECT_FALSE(ButtonOf(open, Dlg::IDC_SIMILAR_NODES)->isEnabled());
                      ModalAct<CTagPropNewVocab> create([](CTagPropNewVocab &dialog) {
                          EXPECT_EQ(dialog.m_nMode, 2);
                          EXPECT_EQ(dialog.m_pNodes->count, 0);
                          Click(dialog, IDCANCEL);
                      });
                      Click(open, Dlg::IDC_NEW_QUALIFIER);
                      EXPECT_EQ(create.seen, 1);
                      Choose(open, "Breeds");
                      Click(open, IDOK);
                  }),
              IDOK);
    EXPECT_EQ(dlg.m_nMode, 2);
    EXPECT_EQ(dlg.m_pNode, nullptr);
    EXPECT_EQ(dlg.m_pQualifier, breeds_);
}

// The has-a links of the tag as the catalogue's pointers hold them: their destination paths.
std::vector<std::string> Links(std::uint32_t keyword) {
    std::vector<std::string> paths;
    const perTreenode *node = CvDbu_GetTS(keyword);
    for (int i = 0; node && node->pointer_list && i < node->pointer_list->count; ++i)
        paths.emplace_back(reinterpret_cast<const char *>(node->pointer_list->keys[i]));
    return paths;
}

class AssignQualifierFrame : public TapRunningFrame {
protected:
    // Dog's button on the Animals tab of the TAP pane, made the focus button as a right click makes it.
    CTabView &FocusDog() {
        CTabView &tap = ShowTapPane(data_, dir_.path());
        DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
        // The focus button starts at -1, so the check after the loop notices when no button
        // belongs to Dog.
        tap.m_nFocusButton = -1;
        // The button is found by its node data and not by its position, so the layout of the tab
        // does not matter. A slot may have no button, hence the null test.
        for (int slot = 0; slot < tap.m_nButtonCount; ++slot)
            if (CTagButton *button = tap.GetButton(slot); button && button->m_nodeData == TaggingData::Data(data_.dog))
                tap.m_nFocusButton = slot;
        // The function returns a reference, and gtest's fatal assertions work only in functions
        // returning void, so this check is a non-fatal one.
        EXPECT_GE(tap.m_nFocusButton, 0);
        return tap;
    }

    TaggingData data_;
    cvtest::TempDir dir_{"qualifierframe"};
};

// The command runs twice on the same focus button, first with an existing qualifier and then with
// a new one. The links are read back from the catalogue each time, so the test covers the whole
// path from the command to the stored pointer.
TEST_F(AssignQualifierFrame, TheTapsCommandLinksDogToTheChosenAndToANewQualifier) {
    CTabView &tap = FocusDog();
    ASSERT_FALSE(HasFatalFailure());
    perTreenode *sizes = ReadQualifier("Sizes");
    ASSERT_NE(sizes, nullptr);
    fs::create_directories(kArtefacts);
    ModalAct<Dlg> choose([](Dlg &dlg) {
        ActAndClose<Dlg>(dlg, [](Dlg &open) {
            // Pending events are handled first so that the dialog is laid out and painted before
            // its picture is taken.
            QCoreApplication::processEvents();
            EXPECT_TRUE(open.GetDialogWidget()->grab().save(
                QString::fromStdString((kArtefacts / "assign_qualifier.png").string())));
            auto *box = qobject_cast<QComboBox *>(open.GetDlgItemWidget(Dlg::IDC_QUALIFIERS));
            ASSERT_NE(box, nullptr);
            const int sizes = box->findText("Sizes");
            ASSERT_GE(sizes, 0);
            box->setCurrentIndex(sizes);
            emit box->activated(sizes);
            Click(open, IDOK);
        });
    });
    // SendMessage returns only after the command has been handled, including the modal dialog it
    // opens, so the links can be read directly afterwards.
    tap.SendMessage(WM_COMMAND, CTabView::ID_ASSIGN_TAG_QUALIFIER, 0);
    EXPECT_EQ(choose.seen, 1);
    const std::string sizesUri = CvDbu_GetURI(sizes->keyword);
    std::vector<std::string> links = Links(data_.dog);
    ASSERT_EQ(links.size(), 1u) << StoreDump();
    // A link's path is longer than the qualifier's URI or equal to it, so the test searches for
    // the URI within it.
    EXPECT_NE(links[0].find(sizesUri), std::string::npos) << links[0];

    // Once more, with a new qualifier named Breed.
    ModalAct<Dlg> create([](Dlg &dlg) {
        ActAndClose<Dlg>(dlg, [](Dlg &open) {
            ModalAct<CTagPropNewVocab> naming([](CTagPropNewVocab &vocabulary) {
                Type(vocabulary, CTagPropNewVocab::IDC_FRIENDLY_NAME, "Breed");
                Click(vocabulary, CTagPropNewVocab::IDC_CREATE);
            });
            Click(open, Dlg::IDC_NEW_QUALIFIER);
        });
    });
    tap.SendMessage(WM_COMMAND, CTabView::ID_ASSIGN_TAG_QUALIFIER, 0);
    EXPECT_EQ(create.seen, 1);
    // The path is built from the user name and the typed name: "username" gives the folders u, s
    // and er followed by the full name, and Breed gives the file Breed_01_001.cvtvq.
    const std::string breedUri = std::string(CV_VOCABULARY_BASE) + "/u/s/er/username/Breed_01_001.cvtvq";
    EXPECT_NE(StoreDump().find("<" + breedUri + "> \"Breed\""), std::string::npos);
    links = Links(data_.dog);
    // The first link is kept and the new one is added behind it, so the new qualifier is expected
    // at index 1.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_NE(links[1].find(breedUri), std::string::npos) << links[1];
}

} // namespace
