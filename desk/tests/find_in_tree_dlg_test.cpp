// The tag trees' find dialog as the user runs it over the shared tagging fixture: the options it opens
// with, the refusal of an empty text, the flags and the history it keeps, and the node the find selects.
#include "controls/history_combo.h"
#include "cvplatform/registry.h"
#include "dialog_answer.h"
#include "keyword_ops_fixture.h"
#include "tagtrees/find_in_tree_dlg.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using desktest::KeywordOpsFixture;
using desktest::ModalAct;
using desktest::TaggingData;

// Each test passes Find a lambda that plays the user: it works the controls while the dialog is up
// and has to close it, because FindTag returns only after that. The outcome is then read in three
// places: the item returned, the tree's selection, and the dialog state the document keeps in
// m_FindInTreeDlg.
class FindInTree : public KeywordOpsFixture {
protected:
    void TearDown() override {
        // The hook set by a test captures that test's local variables by reference, so it has to
        // be gone before another message box can come up.
        cvgui::SetMessageBoxHook({});
        KeywordOpsFixture::TearDown();
    }
    static QAbstractButton *Button(CFindInTreeDlg &dlg, int id) {
        // Null when the id is not a button's. The callers use the result unchecked, so they may
        // pass button ids only.
        return qobject_cast<QAbstractButton *>(dlg.GetDlgItemWidget(id));
    }
    static void Type(CFindInTreeDlg &dlg, const QString &text) {
        QComboBox *combo = dlg.History()->GetComboWidget();
        // Key clicks add to what the edit already holds, so a text left there would end up in the
        // search.
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), text);
    }
    static std::vector<std::u16string> Entries(CFindInTreeDlg &dlg) {
        std::vector<std::u16string> out;
        CComboBox &combo = dlg.History()->Combo();
        for (int i = 0; i < combo.GetCount(); ++i) {
            std::u16string text;
            combo.GetLBText(i, text);
            out.push_back(text);
        }
        return out;
    }
    // Runs the find from Animals with the dialog, which `act` answers.
    HTREEITEM Find(std::function<void(CFindInTreeDlg &)> act, int *seen) {
        // Has to exist before FindTag is called, since that call does not return while the dialog
        // is up. The count in seen lets a test tell a find that opened no dialog.
        ModalAct<CFindInTreeDlg> user(std::move(act));
        HTREEITEM found = allTags().FindTag(TaggingData::Node(data_.animals)->all_tags_item, TRUE, 0);
        *seen = user.seen;
        return found;
    }
};

TEST_F(FindInTree, EmptyTextIsRefusedThenTheMatchIsSelectedAndRemembered) {
    std::vector<std::u16string> messages;
    // Answers in place of the box, so the refusal is recorded and no second modal window waits for
    // a click.
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        messages.emplace_back(text);
        return IDOK;
    });
    // Each starts as the opposite of what is expected, so the checks fail if the lambda does not
    // run.
    bool down = false, up = true, stayedOpen = false;
    int seen = 0;
    HTREEITEM found = Find(
        [&](CFindInTreeDlg &dlg) {
            down = Button(dlg, CFindInTreeDlg::IDC_DOWN)->isChecked();
            up = Button(dlg, CFindInTreeDlg::IDC_UP)->isChecked();
            // OK with nothing typed: the message is recorded and the dialog must still be the
            // active modal window. The second OK, after typing, closes it.
            QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
            stayedOpen = QApplication::activeModalWidget() == dlg.GetWidget();
            Type(dlg, QStringLiteral("Cat"));
            Button(dlg, CFindInTreeDlg::IDC_MATCH_CASE)->setChecked(true);
            QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
        },
        &seen);
    ASSERT_EQ(seen, 1);
    EXPECT_TRUE(down) << "Down on first use";
    EXPECT_FALSE(up);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], u"Please enter the name of the tag to search for.");
    EXPECT_TRUE(stayedOpen);
    // Down and match case are both on, which makes 5.
    EXPECT_EQ(doc_.m_FindInTreeDlg.m_nFlags, 1 | 4);
    EXPECT_EQ(doc_.m_FindInTreeDlg.m_strSearchText, u"Cat");
    EXPECT_EQ(found, TaggingData::Node(data_.cat)->all_tags_item) << cvplat::Utf16ToUtf8(allTags().GetItemText(found));
    EXPECT_EQ(allTags().GetSelectedItem(), found);
    EXPECT_EQ(cvplat::GetProfileString(u"Settings", u"FindInTreeHistory0000"), u"Cat");

    // Opened again: the last options and the searched text in the list.
    std::vector<std::u16string> entries;
    bool matchCase = false;
    Find(
        [&](CFindInTreeDlg &dlg) {
            entries = Entries(dlg);
            matchCase = Button(dlg, CFindInTreeDlg::IDC_MATCH_CASE)->isChecked();
            down = Button(dlg, CFindInTreeDlg::IDC_DOWN)->isChecked();
            // Cancelled once the controls are read, so the result of this second find does not
            // matter.
            dlg.EndDialog(IDCANCEL);
        },
        &seen);
    EXPECT_EQ(seen, 1);
    // One entry only: the refused empty text was not remembered.
    EXPECT_EQ(entries, std::vector<std::u16string>{u"Cat"});
    EXPECT_TRUE(matchCase);
    EXPECT_TRUE(down);
}

// A hidden node met by the search (here through a tree item that carries it) is shown through the visible
// member of its ring, whose item is selected.
TEST_F(FindInTree, AHiddenNodeSelectsItsVisibleMember) {
    perTreenode *fox = TaggingData::Node(data_.fox);
    perTreenode *cat = TaggingData::Node(data_.cat);
    // Each node links to the other, a ring of two in which Cat is the visible one.
    fox->equivalence_link = data_.cat;
    cat->equivalence_link = data_.fox;
    fox->display_flags |= CV_DF_HIDDEN;
    if (fox->all_tags_item)
        CvDbu_ClearSubTree(&allTags(), fox->all_tags_item, 3, 0, 1, &allTags(), nullptr);
    HTREEITEM animals = TaggingData::Node(data_.animals)->all_tags_item;
    // Stands right after Animals with Fox's text and data, while Fox's own all_tags_item stays
    // null. The search can therefore meet Fox only through this item, and must answer with Cat's.
    HTREEITEM carrier = allTags().InsertItem(u"Fox", allTags().GetParentItem(animals), animals);
    allTags().SetItemData(carrier, static_cast<DWORD_PTR>(TaggingData::Data(data_.fox)));
    ASSERT_EQ(fox->all_tags_item, nullptr);
    int seen = 0;
    HTREEITEM found = Find(
        [&](CFindInTreeDlg &dlg) {
            Type(dlg, QStringLiteral("Fox"));
            QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
        },
        &seen);
    EXPECT_EQ(seen, 1);
    // Without this, a find that returned null would equal a missing Cat item and pass.
    ASSERT_NE(cat->all_tags_item, nullptr);
    EXPECT_EQ(found, cat->all_tags_item);
    EXPECT_EQ(allTags().GetSelectedItem(), cat->all_tags_item);
    // Takes back the hidden flag and both links, so nothing after the test body meets the ring.
    fox->display_flags &= ~CV_DF_HIDDEN;
    fox->equivalence_link = 0;
    cat->equivalence_link = 0;
}

} // namespace
