// Drops onto the tag trees over the shared tagging fixture: what a drop can mean (the candidates of drop
// contexts set directly), when the release asks the user, and what a carried-out drop leaves in the
// vocabularies, the undo list and the trees. Also the drop choice dialog's single code-11 question.
#include "controls/confirm_changes_dlg.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "dialog_answer.h"
#include "keyword_ops_fixture.h"
#include "tagtrees/drop_choice_dlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using desktest::DialogAnswer;
using desktest::KeywordOpsFixture;
using desktest::ModalAct;
using desktest::TaggingData;

constexpr std::uint32_t kNoPosition = 0xffffffffu;
constexpr int kConfirmDeviceArrival = 0x800000;

struct Candidate {
    int code;
    std::string text;
};

class TreeDrop : public KeywordOpsFixture {
protected:
    void SetUp() override {
        KeywordOpsFixture::SetUp();
        doc_.m_nPopUpMask = -1;
    }
    void TearDown() override {
        doc_.m_DraggedItems.Clear();
        CvMarkup_FreeKwAllocList(&doc_.m_DropCandidates);
        doc_.m_DropCandidates = CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
        KeywordOpsFixture::TearDown();
    }
    // The drop fields of a drop of the items onto the target after `previous` and before `next`.
    void SetDrop(std::initializer_list<uintptr_t> items, std::uint32_t target, std::uint32_t previous,
                 std::uint32_t next, std::uint32_t position) {
        doc_.m_DraggedItems.Clear();
        for (uintptr_t item : items)
            CvMarkup_ModifyKwList(&doc_.m_DraggedItems.items, item, 1, CV_KW_APPEND, "test");
        doc_.m_Drop.nTargetKeyword = target;
        doc_.m_Drop.pTargetNode = target ? TaggingData::Node(target) : nullptr;
        doc_.m_Drop.nPrevSiblingKeyword = previous;
        doc_.m_Drop.nNextSiblingKeyword = next;
        doc_.m_Drop.nDropPosition = position;
    }
    static uintptr_t N(std::uint32_t keyword) { return reinterpret_cast<uintptr_t>(TaggingData::Node(keyword)); }
    // The candidates ProcessDrop decides for the drop fields, from the source tree.
    std::vector<Candidate> Decide(int source, int tagSetOnly = 0) {
        doc_.m_nDragKind = source;
        doc_.ProcessDrop(nullptr, nullptr, 0, 0, 1, tagSetOnly);
        std::vector<Candidate> out;
        const CV_KWLIST_STRUCT_T &c = doc_.m_DropCandidates;
        for (int i = 0; i < c.count; ++i)
            out.push_back(
                {static_cast<int>(c.values[i]), cvplat::Utf16ToUtf8(reinterpret_cast<const char16_t *>(c.keys[i]))});
        return out;
    }
    static std::string Show(const std::vector<Candidate> &candidates) {
        std::string out;
        for (const Candidate &c : candidates)
            out += std::to_string(c.code) + " \"" + c.text + "\"\n";
        return out;
    }
    static bool Offers(const std::vector<Candidate> &candidates, int code, const std::string &text) {
        for (const Candidate &c : candidates)
            if (c.code == code && c.text == text)
                return true;
        return false;
    }
    // An attractor whose keyword must lie in one of the user's vocabularies; 0 when the catalogue has none.
    static int FlaggedAttractor() {
        for (int n = 1; n < 32; ++n)
            if (const CV_ATTRACTOR_T *a = CvDbE_GetAttractorList(n); a && (a->flags & CV_ATTRACTOR_FLAG_USER_NAMESPACE))
                return n;
        return 0;
    }
    static uintptr_t AttractorItem(int number) { return static_cast<uintptr_t>(number) * 8 + 3; }
    // The live children of the keyword, by name, in the vocabulary's order.
    static std::string Children(std::uint32_t parent) {
        std::string out;
        for (std::uint32_t c = CvDbu_LookupKeywordChilds(parent); c != 0; c = CvDbu_LookupKeywordSibling(c)) {
            if (const perTreenode *node = TaggingData::Node(c); node && !(node->node_flags & CV_NF_DEAD))
                out += std::string(CvDbE_GetKeywordName(c)) + " ";
            if (CvDbu_LookupKeywordSibling(c) == c)
                break;
        }
        return out;
    }
    // Some item from the first on (its siblings and everything below) shows the cut look.
    static bool AnyCut(CTreeCtrl &tree, HTREEITEM first) {
        for (HTREEITEM item = first; item; item = tree.GetNextSiblingItem(item))
            if (tree.GetItemState(item, TVIS_CUT) || AnyCut(tree, tree.GetChildItem(item)))
                return true;
        return false;
    }
    int Groups() const {
        int closers = 0;
        for (int i = 0; i < doc_.m_nUndoPosition; ++i)
            closers += doc_.m_UndoList.list.values[i] == CV_UNDO_CLOSER;
        return closers;
    }
    // Answers the next confirmation as the user would: the "always" box ticked or not, then Yes.
    struct Confirm {
        explicit Confirm(bool always)
            : act([always](CConfirmChangesDlg &dlg) {
                  QWidget *host = dlg.GetWidget();
                  for (QCheckBox *box : host->findChildren<QCheckBox *>())
                      if (box->isVisible() && always)
                          box->setChecked(true);
                  for (QAbstractButton *button : host->findChildren<QAbstractButton *>())
                      if (button->text() == QString::fromStdU16String(dlg.m_strYes))
                          QTest::mouseClick(button, Qt::LeftButton);
              }) {}
        ModalAct<CConfirmChangesDlg> act;
    };
};

// What a drop can mean, case by case; the texts are the catalogue's.
TEST_F(TreeDrop, CandidatesOfDropContexts) {
    const TaggingData &d = data_;
    SetDrop({N(d.dog)}, d.dog, 0, 0, kNoPosition);
    EXPECT_EQ(Show(Decide(CV_TREE_ALL_TAGS)), "0 \"Cannot drop item on itself.\"\n") << "onto itself";
    doc_.m_nClipboardMode = 1;
    EXPECT_EQ(Show(Decide(CV_TREE_ALL_TAGS)), "0 \"Cannot paste item on itself.\"\n") << "a paste after Copy";
    doc_.m_nClipboardMode = 0;
    SetDrop({N(d.owl)}, d.birds, 0, 0, kNoPosition);
    SetDrop({N(d.birds)}, d.owl, 0, 0, kNoPosition);
    EXPECT_EQ(Show(Decide(CV_TREE_ALL_TAGS)), "0 \"Cannot drop item on itself.\"\n") << "onto its own child";
    SetDrop({N(d.dog), N(d.cat)}, d.cat, 0, 0, kNoPosition);
    EXPECT_EQ(Show(Decide(CV_TREE_ALL_TAGS)), "0 \"Cannot drop multiple items on one of them.\"\n");

    // A node that stays among its siblings stays within the target's pointer structure: code 18.
    SetDrop({N(d.dog)}, d.animals, d.birds, 0, kNoPosition);
    EXPECT_EQ(Show(Decide(CV_TREE_ALL_TAGS)), "18 \"Rearrange Dog to be last under the parent Animals.\"\n");

    SetDrop({N(d.birds)}, d.animals, d.dog, d.cat, 1);
    std::vector<Candidate> after = Decide(CV_TREE_ALL_TAGS);
    EXPECT_TRUE(Offers(after, 1, "Rearrange Birds to be after Dog")) << Show(after);
    SetDrop({N(d.dog)}, d.animals, d.dog, d.cat, 1);
    for (const Candidate &c : Decide(CV_TREE_ALL_TAGS))
        EXPECT_EQ(c.text.find("to be after"), std::string::npos) << "Dog right after itself: " << c.text;
}

// Attractors: flagged ones only into a vocabulary of the user's; never together with nodes.
TEST_F(TreeDrop, AttractorDrops) {
    const int flagged = FlaggedAttractor();
    ASSERT_NE(flagged, 0) << "the default catalogue declares an attractor of the user's own namespace";
    SetDrop({AttractorItem(flagged)}, data_.colour, 0, 0, kNoPosition);
    EXPECT_EQ(Show(Decide(CV_TREE_ALL_TAGS)),
              "0 \"Can only drop this attractor into a vocabulary owned by one of your identities.\"\n");
    SetDrop({AttractorItem(flagged), N(data_.dog)}, data_.animals, 0, 0, kNoPosition);
    EXPECT_EQ(Show(Decide(CV_TREE_ALL_TAGS)), "");
    SetDrop({AttractorItem(flagged)}, 0, 0, 0, kNoPosition);
    EXPECT_EQ(Show(Decide(CV_TREE_ALL_TAGS)), "") << "onto the empty area";
}

// Inside the TagSet tree only the anchor before a place, or a refusal, can be offered.
TEST_F(TreeDrop, TagSetOnlyOffersAnchorsOrRefusals) {
    const TaggingData &d = data_;
    struct Case {
        std::initializer_list<uintptr_t> items;
        std::uint32_t target, previous, next, position;
    };
    const Case cases[] = {
        {{N(d.colour)}, d.zoo, 0, d.animals, 0},    {{N(d.dog)}, d.animals, d.birds, 0, kNoPosition},
        {{N(d.birds)}, d.animals, d.dog, d.cat, 1}, {{N(d.red)}, d.places, 0, 0, kNoPosition},
        {{N(d.dog)}, d.dog, 0, 0, kNoPosition},
    };
    bool anchor = false;
    for (const Case &c : cases) {
        SetDrop(c.items, c.target, c.previous, c.next, c.position);
        const std::vector<Candidate> all = Decide(CV_TREE_ACTIVE, 0);
        const std::vector<Candidate> only = Decide(CV_TREE_ACTIVE, 1);
        for (const Candidate &candidate : only) {
            EXPECT_TRUE(candidate.code == 0 || candidate.code == 23) << Show(only);
            anchor = anchor || candidate.code == 23;
        }
        EXPECT_LE(only.size(), all.size());
    }
    EXPECT_TRUE(anchor) << "Colour before Animals is an anchor drop";
}

// From the TagSet tree the first candidate runs without a question.
TEST_F(TreeDrop, TheTagSetTreeNeverAsks) {
    DialogAnswer confirm(IDCANCEL);
    ModalAct<CDropChoiceDlg> choice([](CDropChoiceDlg &dlg) { dlg.EndDialog(IDCANCEL); });
    SetDrop({N(data_.colour)}, data_.zoo, 0, data_.animals, 0);
    const int groups = Groups();
    perTreenode *placed = nullptr;
    doc_.ConfirmDrop(CV_TREE_ACTIVE, &placed);
    EXPECT_EQ(confirm.seen + choice.seen, 0);
    EXPECT_EQ(Groups(), groups + 1);
    EXPECT_EQ(placed, TaggingData::Node(data_.colour));
}

// A single candidate whose bit is set asks; ticking "always" clears the bit and the next such drop runs
// silently. The rearrangement is one undo group, which Undo takes back.
TEST_F(TreeDrop, ASingleCandidateAsksUntilToldNotTo) {
    ASSERT_EQ(Children(data_.animals), "Dog Cat Fox Birds ");
    SetDrop({N(data_.birds)}, data_.animals, data_.dog, data_.cat, 1);
    const int groups = Groups();
    {
        Confirm yes(true);
        doc_.ConfirmDrop(CV_TREE_ALL_TAGS, nullptr);
        EXPECT_EQ(yes.act.seen, 1);
    }
    EXPECT_EQ(doc_.m_nPopUpMask & (1 << 13), 0) << "the box cleared the bit of code 1";
    EXPECT_EQ(Groups(), groups + 1);
    EXPECT_EQ(Children(data_.animals), "Dog Birds Cat Fox ");

    SetDrop({N(data_.fox)}, data_.animals, data_.dog, data_.birds, 1);
    DialogAnswer silent(IDCANCEL);
    doc_.ConfirmDrop(CV_TREE_ALL_TAGS, nullptr);
    EXPECT_EQ(silent.seen, 0);
    EXPECT_EQ(Children(data_.animals), "Dog Fox Birds Cat ");

    doc_.OnUndo();
    EXPECT_EQ(Children(data_.animals), "Dog Birds Cat Fox ");
    doc_.OnUndo();
    EXPECT_EQ(Children(data_.animals), "Dog Cat Fox Birds ");
}

// A rearrangement within the target's pointer structure (code 18) never asks, whatever the mask says.
TEST_F(TreeDrop, Code18NeverAsks) {
    SetDrop({N(data_.dog)}, data_.animals, data_.birds, 0, kNoPosition);
    DialogAnswer none(IDCANCEL);
    doc_.ConfirmDrop(CV_TREE_ALL_TAGS, nullptr);
    EXPECT_EQ(none.seen, 0);
    EXPECT_EQ(Children(data_.animals), "Cat Fox Birds Dog ");
    EXPECT_EQ(doc_.m_nPopUpMask, -1);
}

// Cancelling the question leaves everything as it was.
TEST_F(TreeDrop, CancellingTheQuestionChangesNothing) {
    SetDrop({N(data_.birds)}, data_.animals, data_.dog, data_.cat, 1);
    const int position = doc_.m_nUndoPosition;
    DialogAnswer no(IDCANCEL);
    doc_.ConfirmDrop(CV_TREE_ALL_TAGS, nullptr);
    EXPECT_EQ(no.seen, 1);
    EXPECT_EQ(doc_.m_nUndoPosition, position);
    EXPECT_EQ(Children(data_.animals), "Dog Cat Fox Birds ");
    EXPECT_NE(doc_.m_nPopUpMask & (1 << 13), 0);
}

// A cut node that a drop used loses its cut look, and the clipboard is empty.
TEST_F(TreeDrop, APastedCutNodeLosesItsCutLook) {
    perTreenode *dog = TaggingData::Node(data_.dog);
    CvMarkup_ModifyKwList(&doc_.m_ClipboardNodes.list, N(data_.dog), 0, CV_KW_APPEND, "test");
    doc_.m_nClipboardMode = 2;
    doc_.m_nCopyMode = 2;
    allTags().SetItemState(dog->all_tags_item, TVIS_CUT, TVIS_CUT);
    data_.tagSet->SetItemState(dog->active_tree_item, TVIS_CUT, TVIS_CUT);
    SetDrop({N(data_.dog)}, data_.animals, data_.birds, 0, kNoPosition);
    // A paste may also copy: the first choice, the rearrangement, is taken.
    ModalAct<CDropChoiceDlg> first([](CDropChoiceDlg &dlg) { dlg.EndDialog(IDOK); });
    doc_.ConfirmDrop(CV_TREE_ALL_TAGS, nullptr);
    doc_.m_nCopyMode = 0;
    EXPECT_EQ(first.seen, 1);
    EXPECT_EQ(Children(data_.animals), "Cat Fox Birds Dog ");
    EXPECT_FALSE(AnyCut(allTags(), allTags().GetRootItem()));
    EXPECT_FALSE(AnyCut(*data_.tagSet, data_.tagSet->GetRootItem()));
    EXPECT_EQ(doc_.m_ClipboardNodes.list.count, 0);
}

// Code 11 shares its bit with the device-arrival question: a single such candidate asks each time without
// the "always" box, in either dialog, and the bit stays.
TEST_F(TreeDrop, ASingleDisplayHereCandidateAlwaysAsks) {
    doc_.AddDropCandidate(u"Display Dog here instead.", 11);
    doc_.m_Drop.nChosenOption = 0;
    for (const int mask : {-1, 0}) {
        doc_.m_nPopUpMask = mask;
        bool boxShown = true;
        ModalAct<CDropChoiceDlg> choice([&](CDropChoiceDlg &dlg) {
            boxShown = dlg.GetDlgItemWidget(CDropChoiceDlg::IDC_ALWAYS)->isVisible();
            dlg.EndDialog(IDOK);
        });
        CDropChoiceDlg dialog(&doc_);
        dialog.m_pDoc = &doc_;
        EXPECT_EQ(dialog.DoModal(), IDOK) << "mask " << mask;
        EXPECT_EQ(choice.seen, 1) << "mask " << mask;
        EXPECT_FALSE(boxShown);
    }
}

// A node equated with a namespace root, dropped on the empty area, may be shown there instead (the
// root itself may not); from the All Tags tree that single candidate asks each time without the box and
// leaves the device-arrival bit set.
TEST_F(TreeDrop, ANodeEquatedWithARootAsksEachTimeToBeShownHere) {
    perTreenode *red = TaggingData::Node(data_.red);
    perTreenode *root = TaggingData::Node(data_.ref);
    red->equivalence_link = data_.ref;
    root->equivalence_link = data_.red;
    SetDrop({N(data_.red)}, 0, 0, 0, kNoPosition);
    EXPECT_EQ(Show(Decide(CV_TREE_ALL_TAGS)), "11 \"Display Colour/Red here instead.\"\n");
    SetDrop({N(data_.ref)}, 0, 0, 0, kNoPosition);
    for (const Candidate &c : Decide(CV_TREE_ALL_TAGS))
        EXPECT_NE(c.code, 11) << "a root is shown where it is";

    for (const int mask : {-1, ~kConfirmDeviceArrival}) {
        doc_.m_nPopUpMask = mask;
        SetDrop({N(data_.red)}, 0, 0, 0, kNoPosition);
        // The release goes on only with a target record; the empty area has none of its own.
        doc_.m_Drop.pTargetNode = root;
        bool boxShown = true;
        ModalAct<CConfirmChangesDlg> question([&](CConfirmChangesDlg &dlg) {
            boxShown = dlg.GetDlgItemWidget(CConfirmChangesDlg::IDC_DONT_ASK)->isVisible();
            dlg.EndDialog(IDCANCEL);
        });
        doc_.ConfirmDrop(CV_TREE_ALL_TAGS, nullptr);
        EXPECT_EQ(question.seen, 1) << "mask " << mask;
        EXPECT_FALSE(boxShown);
        EXPECT_EQ(doc_.m_nPopUpMask, mask);
    }
    red->equivalence_link = 0;
    root->equivalence_link = 0;
}

} // namespace
