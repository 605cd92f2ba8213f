// The keywords behind new TAP buttons over the shared tagging fixture: reuse of a keyword of the same
// name, a new keyword in the user's module of another owner's vocabulary, the question when the keyword
// is linked to a visible button elsewhere, and the commit of a typed button undone and redone.
#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_edits.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvstore/uri_info.h"
#include "cvtest/gui.h"
#include "document/catalogue_text.h"
#include "keyword_ops_fixture.h"
#include "tagtrees/tags_for_buttons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using desktest::KeywordOpsFixture;
using desktest::TaggingData;

// Runs CreateTagForButton and the document's ApplyKeywordChange on the fixture's keywords, then
// reads the outcome back from two places: the parent and child links of the keyword tables, and
// the items of the TagSet tree. Both are checked because a keyword's parent and its item's parent
// can differ. The undo tests record their steps between OpenGroup and CloseGroup, which share
// opener_, and ReplayAll then walks the document's undo list backwards or forwards. The path here
// receives the picture of the dialog.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

class TagsForButtons : public KeywordOpsFixture {
protected:
    // Takes keyword numbers and looks up the nodes the call wants. It passes no anchor item, so a
    // test that needs one calls CreateTagForButton directly.
    std::uint32_t Create(const char16_t *caption, std::uint32_t parent, std::uint32_t tab, int *status) {
        return CreateTagForButton(&doc_, caption, TaggingData::Node(parent), TaggingData::Node(tab), 0, status, nullptr,
                                  TVI_LAST);
    }
    static int ChildCount(std::uint32_t parent) {
        int n = 0;
        for (std::uint32_t c = CvDbu_LookupKeywordChilds(parent); c != 0; c = CvDbu_LookupKeywordSibling(c)) {
            // A child keyword without a node is walked past but not counted.
            n += TaggingData::Node(c) != nullptr;
            // A keyword that is its own sibling ends the chain; without this check the loop would
            // never finish.
            if (CvDbu_LookupKeywordSibling(c) == c)
                break;
        }
        return n;
    }
    // Returns the English name as a copy, or an empty string when the lookup gives null. The
    // looked-up block belongs to the caller, so it is freed here once copied.
    static std::u16string FriendlyName(std::uint32_t keyword) {
        char16_t *name = CvDbE_GetFriendlyName(keyword, "en", 1, "test", nullptr, 0);
        std::u16string out = name ? name : u"";
        void *p = name;
        if (p)
            CvMarkup_Free(&p);
        return out;
    }
    // Fills opener_, which CloseGroup hands back to end the same group, so the two must be called
    // in this order around the recorded steps.
    void OpenGroup() {
        ASSERT_EQ(CvDbE_Redoolet(u"button", &doc_.m_UndoList.list, &opener_, &doc_.m_nUndoPosition), 0);
    }
    void CloseGroup() {
        CvDbE_UndoEntry(u"button", &doc_.m_UndoList.list, opener_, &doc_.m_nUndoPosition, 203, 0, 0, 0, 0,
                        &doc_.m_AdditionalUserNames);
    }
    // Replays the list's entries from the end back to the first (mode 2) or on (mode 3).
    void ReplayAll(int mode) {
        // The count is taken once, before the first replay. With 3 entries mode 2 visits 2, 1, 0
        // and mode 3 visits 0, 1, 2; an empty list replays nothing.
        const int count = doc_.m_UndoList.list.count;
        for (int i = mode == 2 ? count - 1 : 0; i >= 0 && i < count; i += mode == 2 ? -1 : 1) {
            // The call takes the position by pointer, so it gets a copy and cannot disturb the
            // loop's own counter.
            int index = i;
            doc_.ApplyKeywordChange(&index, mode, 0, 0, 0, 0, 0);
        }
    }
    int opener_ = 0;
};

TEST_F(TagsForButtons, AnExistingNameIsReused) {
    // Counted before the call, so that a second Dog made beside the first would show as one child
    // more.
    const int children = ChildCount(data_.animals);
    int status = 0;
    EXPECT_EQ(Create(u"Dog", data_.animals, data_.animals, &status), data_.dog);
    EXPECT_EQ(status, kTagReused);
    EXPECT_EQ(ChildCount(data_.animals), children);
}

// On another owner's vocabulary the keyword goes into the user's module there and still shows below the
// TagSet parent.
TEST_F(TagsForButtons, ANewTagOnAnotherOwnersVocabularyGoesIntoTheUsersModule) {
    // Looked up before the keyword is made, and required to be nonzero, so that the parent check
    // below compares with a real module.
    const std::uint32_t module = CvDbE_GetOwnedModule(data_.colour, &doc_.m_AdditionalUserNames, 1, "en");
    ASSERT_NE(module, 0u);
    int status = 0;
    const std::uint32_t sunset = Create(u"Sunset", data_.colour, data_.colour, &status);
    ASSERT_NE(sunset, 0u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(CvDbu_GetParentKW(sunset), module);
    EXPECT_EQ(FriendlyName(sunset), u"Sunset");
    perTreenode *node = TaggingData::Node(sunset);
    ASSERT_NE(node->active_tree_item, nullptr);
    // The item hangs below Colour's item although the keyword's parent in the tables is the
    // module.
    EXPECT_EQ(data_.tagSet->GetParentItem(node->active_tree_item), data_.setColour);
    EXPECT_NE(node->all_tags_item, nullptr);
}

// A keyword that a visible button elsewhere stands for: the user is asked, and OK breaks the link.
TEST_F(TagsForButtons, ALinkedKeywordAsksWhetherToBreakTheLink) {
    CV_KWLIST_STRUCT_T ring{0, 0, 1, nullptr, nullptr};
    for (std::uint32_t k : {data_.paris, data_.owl})
        CvMarkup_ModifyKwList(&ring, reinterpret_cast<uintptr_t>(TaggingData::Node(k)), 0, CV_KW_APPEND, "test");
    CvDbE_CreateEquivalences(0, &ring, &doc_.m_AdditionalUserNames);
    CvMarkup_FreeKwList(&ring);
    // The precondition of the question: Paris, not Owl itself, is the visible one of the linked
    // pair.
    ASSERT_EQ(CvDbE_GetVisibleEquivalentTS(TaggingData::Node(data_.owl)), TaggingData::Node(data_.paris));

    QString title, question;
    bool grabbed = false;
    // Queued before Create is called, because the modal dialog keeps that call from returning
    // until it is answered. The lambda runs meanwhile and writes to the locals above by reference.
    cvtest::Soon([&] {
        ASSERT_TRUE(cvtest::SpinUntil([] { return QApplication::activeModalWidget() != nullptr; }));
        QWidget *dialog = QApplication::activeModalWidget();
        title = dialog->windowTitle();
        for (auto *label : dialog->findChildren<QLabel *>())
            question += label->text();
        // Saving a picture does not make missing folders.
        fs::create_directories(kArtefacts);
        grabbed = dialog->grab().save(QString::fromStdString((kArtefacts / "tag_already_exists.png").string()));
        // The button is found by its command id, which needs the dialog object behind the Qt
        // widget.
        auto *dlg = dynamic_cast<CDialog *>(CWnd::FromWidget(dialog));
        ASSERT_NE(dlg, nullptr);
        QTest::mouseClick(qobject_cast<QAbstractButton *>(dlg->GetDlgItemWidget(IDOK)), Qt::LeftButton);
    });
    int status = 0;
    EXPECT_EQ(Create(u"Owl", data_.birds, data_.animals, &status), data_.owl);
    EXPECT_EQ(status, kTagLinkBroken);
    EXPECT_TRUE(grabbed);
    EXPECT_EQ(title, QString::fromStdU16String(
                         cvtext::Label("Messages/Errors/Cannot Create Tag/Title/The Tag Already Exists")));
    EXPECT_TRUE(question.contains("Owl")) << question.toStdString();
    EXPECT_TRUE(question.contains("Paris")) << question.toStdString();
    // With the link broken Owl stands for itself again.
    EXPECT_EQ(CvDbE_GetVisibleEquivalentTS(TaggingData::Node(data_.owl)), TaggingData::Node(data_.owl));
}

// A reuse that moved the keyword below the requested parent is taken back with its group.
TEST_F(TagsForButtons, AMoveOfAReusedKeywordIsUndoneWithItsGroup) {
    OpenGroup();
    int status = 0;
    // Paris lives below Places, so reusing it for Animals has to move it.
    EXPECT_EQ(Create(u"Paris", data_.animals, data_.zoo, &status), data_.paris);
    CloseGroup();
    EXPECT_EQ(status, kTagReused);
    EXPECT_EQ(CvDbu_GetParentKW(data_.paris), data_.animals);
    ReplayAll(2);
    EXPECT_EQ(CvDbu_GetParentKW(data_.paris), data_.places);
    ReplayAll(3);
    EXPECT_EQ(CvDbu_GetParentKW(data_.paris), data_.animals);
}

// A typed button committed, undone (the keyword goes) and redone (made again with that name at the same
// anchor).
TEST_F(TagsForButtons, ACommittedTypedButtonIsUndoneAndRedone) {
    OpenGroup();
    // Zeroed memory, so each field not set below reaches the call as 0 or null.
    auto *anchor = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    anchor->detail_type = CV_UNDO_DETAILS_FIVE_TEXTS;
    anchor->parent = data_.animals;
    // Cat is the keyword the anchor is placed after, as the sibling check below shows.
    anchor->root = data_.cat;
    doc_.ApplyKeywordChange(&doc_.m_nUndoPosition, 1, 0, reinterpret_cast<uintptr_t>(anchor), 0, 313, 9);
    HTREEITEM anchorItem = data_.tagSet->GetNextSiblingItem(data_.setCat);
    ASSERT_NE(anchorItem, nullptr);
    // An anchor item carries this marker as its data where a keyword's item carries its node, so
    // the data must not be read as a node pointer here.
    ASSERT_EQ(static_cast<LPARAM>(data_.tagSet->GetItemData(anchorItem)), static_cast<LPARAM>(CV_ANCHOR_ITEM_DATA));

    // The TAP pane made a node below the anchor while the user typed.
    const std::uint32_t pending =
        CreateTagForButton(&doc_, u"New Button", TaggingData::Node(data_.animals), TaggingData::Node(data_.animals), 0,
                           nullptr, anchorItem, TVI_LAST);
    ASSERT_NE(pending, 0u);
    auto *commit = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    commit->detail_type = CV_UNDO_DETAILS_FIVE_TEXTS;
    commit->parent = data_.animals;
    // Names the keyword made while typing, so that the commit gives that one its final name.
    commit->partner = pending;
    const char typed[] = "Sunset";
    // The typed name travels in a block of its own; sizeof counts the terminator, so "Sunset"
    // takes 7 bytes.
    commit->texts[2] = static_cast<char *>(CvMarkup_Calloc(sizeof typed, 1, "test"));
    std::memcpy(commit->texts[2], typed, sizeof typed);
    doc_.ApplyKeywordChange(&doc_.m_nUndoPosition, 1, data_.animals, reinterpret_cast<uintptr_t>(commit), 0, 311, 0);
    CloseGroup();
    // The same keyword number as before the commit: it was renamed, not replaced by a new one.
    EXPECT_EQ(CvDbE_LookUpKeyword("Sunset", data_.animals, 0, 0, 1), pending);
    EXPECT_EQ(FriendlyName(pending), u"Sunset");
    EXPECT_NE(TaggingData::Node(pending)->node_flags2 & 0x40000, 0u);

    ReplayAll(2);
    EXPECT_EQ(CvDbE_LookUpKeyword("Sunset", data_.animals, 0, 0, 1), 0u);
    // Birds follows Cat directly again, so nothing is left between them.
    EXPECT_EQ(data_.tagSet->GetNextSiblingItem(data_.setCat), data_.setBirds) << "the anchor went too";

    ReplayAll(3);
    // Looked up by name, since the redo makes the keyword again and its number need not be the old
    // one.
    const std::uint32_t again = CvDbE_LookUpKeyword("Sunset", data_.animals, 0, 0, 1);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(FriendlyName(again), u"Sunset");
    perTreenode *node = TaggingData::Node(again);
    ASSERT_NE(node->active_tree_item, nullptr);
    // The new item must sit below an anchor, and that anchor must again come right after Cat.
    HTREEITEM under = data_.tagSet->GetParentItem(node->active_tree_item);
    EXPECT_EQ(static_cast<LPARAM>(data_.tagSet->GetItemData(under)), static_cast<LPARAM>(CV_ANCHOR_ITEM_DATA));
    EXPECT_EQ(data_.tagSet->GetPrevSiblingItem(under), data_.setCat);
}

} // namespace
