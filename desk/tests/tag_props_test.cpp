// The Tag Properties pane in the running program on the shared tagging fixture: which node it shows and
// the question about edits not applied, the Statistics page and the item heights, the General page's
// Apply and the refresh of every place that shows the node, the Data page's storage codes and pointers,
// the Help pages' languages and undo groups; the pane at 460 pixels is grabbed to a PNG.
#include "all_tags_items.h"
#include "controls/confirm_changes_dlg.h"
#include "controls/tag_button.h"
#include "cvmarkup/compartments.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/popups.h"
#include "cvstore/catalogue.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/undo.h"
#include "dialog_answer.h"
#include "keyword_ops_fixture.h"
#include "metadata/meta_data_view.h"
#include "metadata/whack_search_view.h"
#include "running_frame.h"
#include "tagging/tabview.h"
#include "tagging_fixture.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using desktest::DialogAnswer;
using desktest::TaggingData;

// The build supplies this directory through a macro. It need not exist beforehand, because the
// picture test at the end creates it before saving.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// The zoo's keywords with their types, codes, flags and names, as the undo tests dump them.
struct StoreDump : desktest::KeywordOpsFixture {
    using KeywordOpsFixture::ZooState;
};

// The text is copied into a string before CvMarkup_Free releases it through the address of the
// pointer. A null result comes back as "-", so a missing name can be told from an empty one.
std::u16string Exact(std::uint32_t keyword, const char *language) {
    char16_t *text = CvDbE_GetFriendlyName(keyword, language, 1, "test", nullptr, 0);
    std::u16string result = text ? text : u"-";
    CvMarkup_Free(reinterpret_cast<void **>(&text));
    return result;
}

// Selecting the old text first makes the first key replace it. The keys go to the Qt line edit
// itself, so the page sees an edit as it does from a user and marks itself as changed. An empty
// text sends no key and leaves the old text standing.
void Type(CEdit &edit, const char *text) {
    QLineEdit *line = edit.GetEdit();
    line->selectAll();
    QTest::keyClicks(line, text);
}

// The event loop runs once after the click, so that work the handler has posted is done before the
// caller checks the result.
void Click(CButton &button) {
    QTest::mouseClick(button.GetButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
}

// The entry of the box whose item data is the value, selected as the user would.
void Choose(CComboBoxView &view, DWORD_PTR data) {
    CComboBox &box = view.Combo();
    for (int i = 0; i < box.GetCount(); ++i) {
        if (box.GetItemData(i) == data) {
            view.Flush();
            view.GetComboWidget()->setCurrentIndex(i);
            // Qt emits activated for a choice made by the user but not for setCurrentIndex, so the
            // signal is emitted by hand for handlers that listen to it.
            emit view.GetComboWidget()->activated(i);
            QCoreApplication::processEvents();
            return;
        }
    }
    // This failure does not end the test: the caller goes on with the box's old selection, so the
    // expectations after it may fail as well.
    ADD_FAILURE() << "no entry with data " << data;
}

// Each test runs on a frame of its own, with the tagging data loaded and the properties pane
// floated. The views belong to the document and are reached through its pointers, so the accessors
// below hold from the moment SetUp has seen the pane's pointer set.
class TagProps : public desktest::TapRunningFrame {
protected:
    void SetUp() override {
        TapRunningFrame::SetUp();
        Window()->resize(1400, 900);
        for (UINT id : {kPanePreview, kPaneEmbeddedTagsTree, kPaneTagSetTree, kPaneAllTagsTree})
            frame_.OnShowPane(id);
        // The views come into being while the event loop runs, so their pointers are polled. The
        // wait must come before FillAllTags, which is handed the tree inside m_pTagTreeView.
        ASSERT_TRUE(cvtest::SpinUntil([&] {
            return doc_.m_pTagTreeView && doc_.m_pActiveTreeView && doc_.m_pMetadataTreeView && doc_.m_pPictureView;
        }));
        ShowTapPane(data_, dir_.path());
        // A fatal assertion inside a called function leaves just that function. This check carries
        // such a failure up, so that SetUp stops here and the test body does not run on a
        // half-built window.
        ASSERT_FALSE(HasFatalFailure());
        desktest::FillAllTags(doc_.m_pTagTreeView->m_tree, data_);
        frame_.OnShowPane(kPaneTagProperties);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pTagPropView != nullptr; }));
        // The pane is floated to get a known width, which docking would leave to the window's
        // layout. The picture test checks the 460 pixels again before it grabs the pane.
        FloatPaneAtSize(View().GetWidget(), QSize(460, 860));
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // Tests may end with an edit that was not applied, such as "Owlet" in the closed pane
        // test. The flag is cleared before the base class tears the window down, so that no edit
        // counts as pending by then.
        doc_.m_bTagPropertiesEdited = FALSE;
        TapRunningFrame::TearDown();
    }
    CTagPropView &View() { return *doc_.m_pTagPropView; }
    CTagPropMain &General() { return View().m_pageMain; }
    // Mode 1 opens the pane and loads the node, while mode 0 on a closed pane just notes it.
    // Without force, a node that is already shown is not loaded again, so tests that have changed
    // its fields directly pass force 1.
    void Show(std::uint32_t keyword, int mode = 1, int force = 0) {
        View().ShowNodeProperties(TaggingData::Data(keyword), mode, force);
        QCoreApplication::processEvents();
    }
    CXTPTaskPanelGroup *Group(int id) { return View().GetTaskPanel().FindGroup(id); }
    // The item kinds of each group of the undo list, oldest first.
    std::vector<std::vector<int>> Groups() {
        std::vector<std::vector<int>> groups;
        const CV_KWLIST_STRUCT_T &list = doc_.m_UndoList.list;
        for (int i = 0; i < list.count; ++i) {
            // A value of 2 opens a new group, and a value of 1 marks a key that points to an undo
            // item. Values 2, 1, 1, 2, 1 thus give two groups, with two items and one. Items ahead
            // of the first group mark are skipped, since there is no group to put them in.
            if (list.values[i] == 2)
                groups.emplace_back();
            else if (list.values[i] == 1 && !groups.empty())
                groups.back().push_back(reinterpret_cast<const CV_UNDO_ITEM_T *>(list.keys[i])->item_kind);
        }
        return groups;
    }

    cvtest::TempDir dir_{"tag_props"};
    TaggingData data_;
};

// The same edit on Dog meets three answers in turn: Cancel keeps node and edit, Ignore drops the
// edit and moves on, and OK applies it before moving on. After Ignore the name is "Dog" again,
// which gives the last round a fresh start.
TEST_F(TagProps, UnsavedEditsAreAskedAboutBeforeAnotherNodeShows) {
    Show(data_.dog);
    ASSERT_EQ(General().GetNode(), TaggingData::Node(data_.dog));
    Type(General().GetFriendlyNameEdit(), "Doggy");
    EXPECT_TRUE(doc_.m_bTagPropertiesEdited);
    EXPECT_TRUE(General().GetApply().IsWindowEnabled());
    {
        // Each answer lives in a block of its own, so its count covers the single Show inside that
        // block.
        DialogAnswer cancel(IDCANCEL);
        Show(data_.cat);
        EXPECT_EQ(cancel.seen, 1);
        // The question names the node by its stored name, "Dog", and not by the "Doggy" that
        // stands in the edit box.
        EXPECT_NE(cancel.question.find(u"\"Dog\""), std::u16string::npos) << cvplat::Utf16ToUtf8(cancel.question);
        EXPECT_EQ(cancel.title, u"Unsaved Tag Changes");
    }
    EXPECT_EQ(View().GetCurrentNode(), TaggingData::Data(data_.dog)) << "Cancel stays on Dog";
    EXPECT_EQ(General().GetFriendlyNameEdit().GetWindowText(), u"Doggy") << "with the edit";
    {
        DialogAnswer ignore(IDIGNORE);
        Show(data_.cat);
        EXPECT_EQ(ignore.seen, 1);
    }
    EXPECT_EQ(General().GetNode(), TaggingData::Node(data_.cat));
    EXPECT_EQ(Exact(data_.dog, "en"), u"Dog") << "Ignore drops the edit";
    EXPECT_FALSE(doc_.m_bTagPropertiesEdited);

    Show(data_.dog);
    Type(General().GetFriendlyNameEdit(), "Doggy");
    // The groups are counted after the typing and before the answer, so the one extra group
    // expected below can come from nothing but the save.
    const std::size_t groupsBefore = Groups().size();
    {
        DialogAnswer save(IDOK);
        Show(data_.cat);
        EXPECT_EQ(save.seen, 1);
    }
    EXPECT_EQ(Exact(data_.dog, "en"), u"Doggy") << "Save applies the edit first";
    ASSERT_EQ(Groups().size(), groupsBefore + 1);
    ASSERT_FALSE(Groups().back().empty());
    // A friendly name change records kind 120 first and kind 99 last. The bypassed owl's Apply in
    // a later test shows the same pair as a whole group.
    EXPECT_EQ(Groups().back().front(), 120);
    EXPECT_EQ(Groups().back().back(), 99);
    EXPECT_EQ(General().GetNode(), TaggingData::Node(data_.cat));
    doc_.OnUndo();
    EXPECT_EQ(Exact(data_.dog, "en"), u"Dog") << "one Undo restores the old name";
}

TEST_F(TagProps, AClosedPaneRemembersTheNodeUntilAShowOpensIt) {
    Show(data_.dog);
    frame_.GetPaneManager().ClosePane(CTagPropView::kPaneId);
    // With the pane closed, the view's current node and the General page's node part: the view
    // moves on to Cat while the page still holds Dog. Code that needs the node on display must
    // therefore ask the page.
    Show(data_.cat, 0);
    EXPECT_EQ(View().GetCurrentNode(), TaggingData::Data(data_.cat));
    EXPECT_EQ(General().GetNode(), TaggingData::Node(data_.dog)) << "show mode 0 loads nothing";
    Show(data_.owl, 1);
    const CXTPDockingPane *pane = frame_.GetPaneManager().FindPane(CTagPropView::kPaneId);
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->IsClosed());
    EXPECT_EQ(General().GetNode(), TaggingData::Node(data_.owl));

    // The shown node again, not forced: no question and no reload, so the edit stays.
    Type(General().GetFriendlyNameEdit(), "Owlet");
    // No question is expected here. The answer stands ready so that an unexpected one would be
    // counted in seen instead of leaving the test waiting at an open dialog.
    DialogAnswer ask(IDOK);
    Show(data_.owl);
    EXPECT_EQ(ask.seen, 0);
    EXPECT_EQ(General().GetFriendlyNameEdit().GetWindowText(), u"Owlet");
}

TEST_F(TagProps, StatisticsFillOnlyWhileTheirGroupIsOpenAndTheItemsFollowTheWidth) {
    // The numbers are written straight into the node, because the page reads them from there.
    // Counts 3 and 2 give the text "3 2", and zero in the two time fields selects the fixed
    // sentences instead of a date.
    perTreenode *dog = TaggingData::Node(data_.dog);
    dog->image_count = 3;
    dog->image_count2 = 2;
    dog->time_stamp2 = 0;
    dog->creation_time = 0;
    CTagPropStats &stats = View().m_pageStats;
    ASSERT_FALSE(Group(CTagPropView::kGroupStats)->IsExpanded());
    Show(data_.dog);
    EXPECT_EQ(stats.GetNode(), nullptr) << "a closed group fills nothing";
    // The caption button is clicked, instead of calling SetExpanded, so that the page is filled by
    // the user's way of opening a group. Dog was shown while the group was closed, and the opening
    // has to catch up on that.
    Group(CTagPropView::kGroupStats)->GetCaptionButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(stats.GetNode(), dog) << "opening the group loads it";
    EXPECT_EQ(stats.GetDlgItem(CTagPropStats::IDC_USAGE)->GetWindowText(), u"3 2");
    EXPECT_EQ(stats.GetDlgItem(CTagPropStats::IDC_LAST_USED)->GetWindowText(), u"Tag has never been used");
    EXPECT_EQ(stats.GetDlgItem(CTagPropStats::IDC_CREATED)->GetWindowText(), u"Provided with corvane");
    dog->time_stamp2 = 1000000000ull * 10000000ull;
    // The page is loaded directly because Dog is already the shown node, and an unforced Show
    // would leave the old text in place.
    stats.LoadNode(TaggingData::Data(data_.dog), 1);
    EXPECT_NE(stats.GetDlgItem(CTagPropStats::IDC_LAST_USED)->GetWindowText(), u"Tag has never been used");
    dog->image_count = dog->image_count2 = 0;
    dog->time_stamp2 = 0;

    // The two widths lie on either side of the switch between layouts. At 448 the items take their
    // tall form, for example 190 for General, and one pixel more brings the low form with 120.
    const struct { int width, general, help, stats; } widths[] = {{448, 190, 600, 84}, {449, 120, 510, 50}};
    for (const auto &w : widths) {
        // The size message carries the width in its low word and 700 as the height. The items
        // follow the message, so the floated widget itself can stay at 460 pixels throughout.
        View().SendMessage(WM_SIZE, 0, MAKELPARAM(w.width, 700));
        EXPECT_EQ(General().m_pItem->GetSize().cy, w.general) << w.width;
        EXPECT_EQ(View().m_pageHelp.m_pItem->GetSize().cy, w.help) << w.width;
        EXPECT_EQ(stats.m_pItem->GetSize().cy, w.stats) << w.width;
    }
}

TEST_F(TagProps, GeneralAppliesTypeBypassAndRenamesAndKeepsOtherEditsOnARefusedName) {
    // A tab with Bypass ticked becomes a bypassed tab.
    Show(data_.animals);
    EXPECT_EQ(General().GetTypes().GetItemData(General().GetTypes().GetCurSel()), 1u);
    EXPECT_TRUE(General().GetBypass().IsWindowEnabled());
    // Bypass is a tick on the page and no entry of the type box: the box still says 1 for the tab,
    // and Apply joins the two into node type 14. The initial type must change along with it.
    Click(General().GetBypass());
    Click(General().GetApply());
    EXPECT_EQ(TaggingData::Node(data_.animals)->node_type, 14);
    EXPECT_EQ(TaggingData::Node(data_.animals)->initial_node_type, 14);
    // Loaded again it keeps its bypass, and an unchanged Apply writes no type.
    Show(data_.animals, 1, 1);
    EXPECT_EQ(General().GetBypass().GetCheck(), 1);

    // A rename to a sibling's name is refused; the friendly name goes through.
    TaggingData::Node(data_.fox)->display_flags |= CV_DF_NEW_BY_USER;
    // The flag has to be on the node before this Show, since the page decides while loading
    // whether the keyword box is enabled.
    Show(data_.fox);
    ASSERT_TRUE(General().GetKeywordEdit().IsWindowEnabled()) << "a user-made node may be renamed";
    Type(General().GetKeywordEdit(), "Cat");
    Type(General().GetFriendlyNameEdit(), "Vixen");
    {
        // One Apply carries both edits. The count of one shows that the refused keyword raises a
        // message and the friendly name raises none, and the checks below show that the refusal
        // does not hold the friendly name back.
        DialogAnswer refused(IDOK);
        Click(General().GetApply());
        EXPECT_EQ(refused.seen, 1);
        EXPECT_EQ(refused.question, u"Cannot rename the keyword");
    }
    // The refused text is taken out of the box again, so box and store agree on "Fox".
    EXPECT_EQ(General().GetKeywordEdit().GetWindowText(), u"Fox");
    EXPECT_STREQ(CvDbE_GetKeywordName(data_.fox), "Fox");
    EXPECT_EQ(Exact(data_.fox, "en"), u"Vixen");

    // The chart box is ticked exactly for a node that the chart's shown list holds (through its visible
    // equivalent).
    frame_.OnShowPane(kPaneEmbeddedTagsChart);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pMetaDataView != nullptr; }));
    if (!doc_.m_pChartLists)
        CvDbE_SetListOfLists(&doc_.m_pChartLists, CV_DOC_CHART_LISTS);
    // The lists are built above if the document has none yet. The index is checked before it is
    // used on keys, as an index equal to the count would read past the end.
    ASSERT_GT(doc_.m_pChartLists->count, doc_.m_pMetaDataView->m_nCurrentList);
    auto *shown =
        reinterpret_cast<CV_KWLIST_STRUCT_T *>(doc_.m_pChartLists->keys[doc_.m_pMetaDataView->m_nCurrentList]);
    CvMarkup_ModifyKwList(shown, data_.dog, 1, CV_KW_APPEND, "test");
    // Both nodes get the same compartment, so the list alone decides between a ticked box for Dog
    // and an unticked one for Owl. With compartment 0, as for Cat below, the box is disabled
    // altogether.
    for (std::uint32_t keyword : {data_.dog, data_.owl})
        TaggingData::Node(keyword)->compartment = CV_COMPARTMENT_XMP;
    Show(data_.dog);
    EXPECT_TRUE(General().GetChart().IsWindowEnabled());
    EXPECT_EQ(General().GetChart().GetCheck(), 1);
    Show(data_.owl);
    EXPECT_EQ(General().GetChart().GetCheck(), 0);
    // Dog was appended at the end, so the last entry is the one to take out: if the list grew from
    // 4 entries to 5, that is index 4.
    CvMarkup_DelFromKwList(shown, shown->count - 1, 1);

    // A node of compartment 0 keeps the chart lists as they are.
    TaggingData::Node(data_.cat)->compartment = 0;
    Show(data_.cat);
    EXPECT_FALSE(General().GetChart().IsWindowEnabled());
    Type(General().GetFriendlyNameEdit(), "Kitty");
    Click(General().GetApply());
    // Groups() builds a new list on each call, so the last group is copied out once and then
    // examined several times.
    const std::vector<int> applied = Groups().back();
    EXPECT_EQ(applied.front(), 120);
    EXPECT_EQ(std::count(applied.begin(), applied.end(), 114) + std::count(applied.begin(), applied.end(), 115), 0)
        << "no chart operation";

    // A bypassed button shows its bypass and keeps it through an Apply of another edit.
    perTreenode *owl = TaggingData::Node(data_.owl);
    // Both type fields are set before the Show, so the page loads a button that is bypassed from
    // the start and does not see a change made by the user.
    owl->node_type = owl->initial_node_type = CV_NT_BYPASSED_BUTTON;
    Show(data_.owl);
    EXPECT_EQ(General().GetBypass().GetCheck(), 1);
    EXPECT_TRUE(General().GetBypass().IsWindowEnabled());
    Type(General().GetFriendlyNameEdit(), "Barn owl");
    Click(General().GetApply());
    EXPECT_EQ(owl->node_type, CV_NT_BYPASSED_BUTTON);
    // The whole group is compared, because a type change written along with the name would appear
    // as an additional item.
    EXPECT_EQ(Groups().back(), (std::vector<int>{120, 99})) << "no type operation";
}

TEST_F(TagProps, HoundTypedAndAppliedShowsEverywhereAndOneUndoGivesDogBack) {
    CTagTreeCtrl &allTags = doc_.m_pTagTreeView->m_tree;
    CTabView &tap = *doc_.m_pTabView;
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    // Drawing and waiting come before the rename, so that a button for Dog is there to be updated.
    // A slot may give null or a button not in use, and both are ruled out before the node is
    // compared.
    ASSERT_TRUE(cvtest::SpinUntil([&] {
        for (int i = 0; i < tap.m_nButtonCount; ++i)
            if (CTagButton *b = tap.GetButton(i); b && b->m_bInUse && b->m_nodeData == TaggingData::Data(data_.dog))
                return true;
        return false;
    }));
    // Dog's item in the file's tree with a value.
    data_.fileTree->SetItemText(data_.fileDog, u"Dog = \"x\"");

    // The state is dumped before any edit. Comparing it after the Undo covers types, codes and
    // flags as well, which a look at the name alone would miss.
    const std::string before = StoreDump::ZooState(data_.zoo);

    // The click in the All Tags tree selects Dog, and the tree pane hands its node to the properties pane.
    QTreeView *tree = allTags.GetWnd()->GetTreeView();
    HTREEITEM dogItem = TaggingData::Node(data_.dog)->all_tags_item;
    // The item is scrolled into view first, because the click below needs its rectangle on the
    // screen.
    allTags.EnsureVisible(dogItem);
    QCoreApplication::processEvents();
    RECT label{};
    ASSERT_TRUE(allTags.GetWnd()->GetItemRect(dogItem, &label, TRUE));
    // The click goes to the middle of the label. The rectangle is relative to the tree widget and
    // the event to its viewport, so the viewport's offset is taken off: a label of 40 to 80 by 100
    // to 120 with the viewport at (1, 25) gives (59, 85).
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      QPoint((label.left + label.right) / 2, (label.top + label.bottom) / 2) - tree->viewport()->pos());
    QCoreApplication::processEvents();
    EXPECT_EQ(allTags.GetSelectedItem(), dogItem);
    Show(data_.dog);
    ASSERT_EQ(General().GetNode(), TaggingData::Node(data_.dog));

    Type(General().GetFriendlyNameEdit(), "Hound");
    Click(General().GetApply());
    EXPECT_EQ(Exact(data_.dog, "en"), u"Hound");
    EXPECT_EQ(allTags.GetItemText(TaggingData::Node(data_.dog)->all_tags_item), u"Hound");
    EXPECT_EQ(data_.tagSet->GetItemText(data_.setDog), u"Hound");
    // Everything ahead of the equals sign is replaced and the value after it stays, so the blank
    // that stood before the sign goes with the old name.
    EXPECT_EQ(data_.fileTree->GetItemText(data_.fileDog), u"Hound= \"x\"");
    // The caption stays empty when no button in use carries Dog, so a button lost in the redraw
    // fails the comparison too.
    std::u16string caption;
    for (int i = 0; i < tap.m_nButtonCount; ++i)
        if (CTagButton *b = tap.GetButton(i); b && b->m_bInUse && b->m_nodeData == TaggingData::Data(data_.dog))
            caption = b->GetWindowText();
    EXPECT_EQ(caption, u"Hound");

    // A single Undo must take back the name and bring the tree's text along with it.
    doc_.OnUndo();
    EXPECT_EQ(Exact(data_.dog, "en"), u"Dog");
    EXPECT_EQ(allTags.GetItemText(TaggingData::Node(data_.dog)->all_tags_item), u"Dog");
    EXPECT_EQ(StoreDump::ZooState(data_.zoo), before);
}

TEST_F(TagProps, ARenamedNodesSearchButtonsOfTheCurrentModeKeepTheirCounts) {
    frame_.OnShowPane(kPaneSearch);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pWhackSearchView != nullptr; }));
    CWhackSearchView &search = *doc_.m_pWhackSearchView;
    // The mode is switched before the buttons are added, so that they land in the list of the mode
    // being shown. The structured mode's list is expected to stay empty to the end.
    search.SwitchMode(CWhackSearchView::kModeTagButtons);
    CSearchWhack &whack = search.GetSearchWhack();
    whack.AddSearchButton(TaggingData::Data(data_.dog), u"Dog (12)", 1, 0, 1, 0, 0, 0, 0, nullptr);
    whack.AddSearchButton(TaggingData::Data(data_.cat), u"Cat (3)", 1, 0, 1, 0, 0, 0, 0, nullptr);
    // A node without a button gives an empty string. The assertion on "Dog (12)" ahead of the
    // rename makes sure that the button was really there.
    const auto caption = [&](std::uint32_t keyword) {
        for (CExpButton *button : search.GetButtonList(CWhackSearchView::kModeTagButtons))
            if (button->m_nodeData == TaggingData::Data(keyword))
                return button->GetWindowText();
        return std::u16string();
    };
    ASSERT_EQ(caption(data_.dog), u"Dog (12)");
    Show(data_.dog);
    Type(General().GetFriendlyNameEdit(), "Hound");
    Click(General().GetApply());
    // Just the name part of the caption is exchanged and the count in brackets is kept. Cat's
    // button is there to show that a rename leaves other nodes' captions alone.
    EXPECT_EQ(caption(data_.dog), u"Hound (12)");
    EXPECT_EQ(caption(data_.cat), u"Cat (3)");
    EXPECT_TRUE(search.GetButtonList(CWhackSearchView::kModeStructured).empty()) << "the structured mode has none";
}

TEST_F(TagProps, DataPageReadsParameterStringsAndKeepsPointersInStep) {
    // Blanks, a comma or both may part the numbers, a leading blank is skipped, and a missing
    // number reads as 0, so "7" gives 7 and 0.
    const struct {
        const char *text;
        std::int32_t first, second;
    } numbers[] = {{"2 25", 2, 25}, {"2, 25", 2, 25}, {" 2,25", 2, 25}, {"7", 7, 0}, {"-3 4", -3, 4}, {"", 0, 0}};
    for (const auto &n : numbers) {
        // Both results start at -1, a value that no row expects, so a number the function failed
        // to write would show up even for the empty string.
        std::int32_t first = -1, second = -1;
        CTagPropData::ReadTwoNumbers(n.text, first, second);
        EXPECT_EQ(first, n.first) << n.text;
        EXPECT_EQ(second, n.second) << n.text;
    }

    CTagPropData &page = View().m_pageData;
    Group(CTagPropView::kGroupData)->SetExpanded(TRUE);
    QCoreApplication::processEvents();
    // A node of data type 7 is loaded without a write.
    TaggingData::Node(data_.cat)->data_type = 7;
    // The dump is taken after data type 7 has been set, so that a difference below can come from
    // nothing but a write during loading.
    const std::string before = StoreDump::ZooState(data_.zoo);
    Show(data_.cat);
    EXPECT_EQ(page.GetNode(), TaggingData::Node(data_.cat));
    EXPECT_EQ(StoreDump::ZooState(data_.zoo), before);

    // Without a taker the parameter string gives the two data code numbers.
    Show(data_.dog);
    QLineEdit *paramString = page.GetParamStringBox().GetComboWidget()->lineEdit();
    // Qt gives a null line edit for a combo box that cannot be typed into, so this is checked
    // before the keys are sent.
    ASSERT_NE(paramString, nullptr);
    paramString->selectAll();
    QTest::keyClicks(paramString, "2 25");
    Click(page.GetApply());
    EXPECT_EQ(TaggingData::Node(data_.dog)->code, 2);
    EXPECT_EQ(TaggingData::Node(data_.dog)->code2, 25);

    // Two pointers: the first deleted, the other's kind changed: the right entry changes.
    perTreenode *fox = TaggingData::Node(data_.fox);
    fox->pointer_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "test"));
    for (const char *path : {"/zoo/Animals/Cat", "/zoo/Places/Paris"}) {
        // The buffer is zeroed and one byte longer than the text, so copying without the
        // terminator still leaves a terminated string. "/zoo/Animals/Cat" has 16 characters and
        // gets 17 bytes.
        char *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(std::strlen(path) + 1), 1, "test"));
        std::memcpy(copy, path, std::strlen(path));
        CvMarkup_ModifyKwList(fox->pointer_list, reinterpret_cast<std::intptr_t>(copy), 0x20, 5, "test");
    }
    Show(data_.fox);
    ASSERT_EQ(page.GetPointers().GetCount(), 2);
    page.GetPointers().SetCurSel(0);
    // Deleting entry 0 moves the Paris entry from place 1 to place 0, and its item data has to
    // follow. With a 1 left there, the next Apply would aim at a second entry that the list no
    // longer has.
    Click(page.GetDelete());
    ASSERT_EQ(fox->pointer_list->count, 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(fox->pointer_list->keys[0]), "/zoo/Places/Paris");
    ASSERT_EQ(page.GetPointers().GetCurSel(), 0);
    EXPECT_EQ(page.GetPointers().GetItemData(0), 0u) << "the entry is renumbered to its place";
    Choose(page.GetPointerTypeBox(), 0x40);
    Click(page.GetApply());
    EXPECT_EQ(fox->pointer_list->count, 1) << "nothing is written past the list";
    // The pointer's kind is kept in the list's values, so 0x20 turns into 0x40 while the path in
    // keys stays the same.
    EXPECT_EQ(fox->pointer_list->values[0], 0x40);
}

TEST_F(TagProps, DataPageFollowsTheGoverningTakerAndLeavesOthersTypesAlone) {
    CTagPropData &page = View().m_pageData;
    Group(CTagPropView::kGroupData)->SetExpanded(TRUE);
    // Animals is the node above Dog, so the types set on it decide how Dog's parameter string is
    // read when Dog is applied.
    perTreenode *animals = TaggingData::Node(data_.animals);
    perTreenode *dog = TaggingData::Node(data_.dog);
    const auto typeParamString = [&](const char *text) {
        QLineEdit *line = page.GetParamStringBox().GetComboWidget()->lineEdit();
        line->selectAll();
        QTest::keyClicks(line, text);
    };
    // Under a short taker the two numbers are read across a comma and blanks alike.
    animals->param_type = 4;
    animals->data_type = 3;
    for (const char *text : {"2, 25", "2 25"}) {
        // The codes are cleared before each round, so that the second text cannot pass on numbers
        // left by the first. Force is needed because Dog stays the shown node.
        dog->code = dog->code2 = 0;
        Show(data_.dog, 1, 1);
        typeParamString(text);
        Click(page.GetApply());
        EXPECT_EQ(dog->code, 2) << text;
        EXPECT_EQ(dog->code2, 25) << text;
    }

    // A node not made by the user keeps its compartment.
    Show(data_.dog, 1, 1);
    const int compartment = dog->compartment;
    CComboBox &compartments = page.GetCompartments();
    ASSERT_GT(compartments.GetCount(), 1);
    compartments.SetCurSel(compartments.GetCurSel() == 1 ? 2 : 1);
    // The parameter string is changed together with the compartment. Code 3 then proves that the
    // Apply went through, so the unchanged compartment is not just a click without effect.
    typeParamString("3 4");
    Click(page.GetApply());
    EXPECT_EQ(dog->compartment, compartment);
    EXPECT_EQ(dog->code, 3);

    // Under a choice taker the node becomes a choice value with no types of its own.
    animals->param_type = 12;
    animals->data_type = 0;
    // Dog starts with types other than 0, so that the zeros expected after the Apply show that
    // they were cleared.
    dog->data_type = dog->initial_data_type = 5;
    dog->initial_param_type = 3;
    Show(data_.dog, 1, 1);
    typeParamString("spaniel");
    Click(page.GetApply());
    EXPECT_EQ(dog->param_type, 0);
    EXPECT_EQ(dog->data_type, 0);
    EXPECT_EQ(dog->initial_param_type, 0);
    EXPECT_EQ(dog->initial_data_type, 0);
    EXPECT_TRUE(dog->node_flags & CV_NF_CHOICE_ITEM);
    EXPECT_STREQ(dog->node_name, "spaniel");
    // The taker's types are put back to 0, so Animals does not stay a choice taker.
    animals->param_type = animals->data_type = 0;
}

TEST_F(TagProps, HelpFollowsTheGeneralLanguageAndAppliesTextsAndTranslatorAsTwoGroups) {
    perTreenode *dog = TaggingData::Node(data_.dog);
    // The German texts are stored before the node is shown, so that changing the language has
    // something to load on both pages.
    CvDb_ChangeFriendlyStringA(dog, "Hund", "de", 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    CvDb_ChangeHelpStringA(dog, "Ein Hund", "de", 0, 0);
    CTagPropHelp &help = View().m_pageHelp;
    Group(CTagPropView::kGroupHelp)->SetExpanded(TRUE);
    Show(data_.dog);
    // Choosing German on the General page shows the German texts on the Help page, its Apply off.
    CComboBox &languages = General().GetLanguages();
    int german = -1;
    for (int i = 0; i < languages.GetCount(); ++i) {
        std::u16string text;
        languages.GetLBText(i, text);
        // The language's keyword sits above the lowest three bits of the item data, hence the
        // shift by 3. Making one side a std::string compares the texts and not the addresses.
        if (CvDbE_GetKeywordName(static_cast<std::uint32_t>(languages.GetItemData(i) >> 3)) == std::string("de"))
            german = i;
    }
    ASSERT_GE(german, 0);
    languages.SetCurSel(german);
    // SetCurSel sends no notification, so the message that a user's choice would cause is sent by
    // hand. The General page passes the language on to the Help page.
    General().SendMessage(WM_COMMAND, MAKEWPARAM(CTagPropMain::IDC_LANGUAGE, CBN_SELCHANGE), 0);
    EXPECT_EQ(help.GetLanguage(), "de");
    EXPECT_EQ(help.GetEdit(CTagPropHelp::kHelp).GetWindowText(), u"Ein Hund");
    EXPECT_EQ(General().GetFriendlyNameEdit().GetWindowText(), u"Hund");
    EXPECT_FALSE(help.GetApply().IsWindowEnabled());

    // Help and tool tip in one group, the translator in another on the namespace root.
    Show(data_.cat);
    Type(help.GetEdit(CTagPropHelp::kHelp), "A cat");
    Type(help.GetEdit(CTagPropHelp::kToolTip), "Meow");
    Type(help.GetEdit(CTagPropHelp::kTranslator), "mary");
    // The tips tell what is pending: a box's own state, and Apply lists only the pending sections.
    const auto tipOf = [&](CWnd &control) {
        // This asks the page for a tip as a tool tip control would, with the control's handle as
        // the id. The text is copied before info goes away, as the pointer may lead into that very
        // structure, and a null text reads as empty.
        NMTTDISPINFOW info{};
        info.hdr = NMHDR{control.GetSafeHwnd(), reinterpret_cast<UINT_PTR>(control.GetSafeHwnd()), TTN_NEEDTEXTW};
        help.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        return std::u16string(info.lpszText ? info.lpszText : u"");
    };
    EXPECT_NE(tipOf(help.GetEdit(CTagPropHelp::kHelp)).find(u"\nPress the 'Apply' button to apply changes"),
              std::u16string::npos);
    EXPECT_NE(tipOf(help.GetEdit(CTagPropHelp::kPrompt)).find(u"This text matches that in the reference vocabulary"),
              std::u16string::npos);
    const std::u16string applyTip = tipOf(help.GetApply());
    EXPECT_NE(applyTip.find(u"Description, Tool Tip"), std::u16string::npos) << cvplat::Utf16ToUtf8(applyTip);
    EXPECT_EQ(applyTip.find(u"TAP Prompt"), std::u16string::npos) << cvplat::Utf16ToUtf8(applyTip);
    const std::size_t groupsBefore = Groups().size();
    Click(help.GetApply());
    const auto groups = Groups();
    ASSERT_EQ(groups.size(), groupsBefore + 2);
    // The order inside the group is help text first, then tool tip. The translator comes in a
    // later group of its own, so one Undo does not take back all three.
    EXPECT_EQ(groups[groups.size() - 2], (std::vector<int>{121, 122}));
    EXPECT_EQ(groups.back(), std::vector<int>{125});
    const CV_UNDO_ITEM_T *translator = nullptr;
    const CV_KWLIST_STRUCT_T &list = doc_.m_UndoList.list;
    // The search runs to the end of the list and keeps the last match, which is the item just
    // recorded. The texts belong to Cat, but the translator's item must name Cat's root.
    for (int i = 0; i < list.count; ++i)
        if (list.values[i] == 1 && reinterpret_cast<const CV_UNDO_ITEM_T *>(list.keys[i])->item_kind == 125)
            translator = reinterpret_cast<const CV_UNDO_ITEM_T *>(list.keys[i]);
    ASSERT_NE(translator, nullptr);
    EXPECT_EQ(translator->keyword, TaggingData::Node(data_.cat)->root);
}

TEST_F(TagProps, TranslationHelpOfAHoldingBufferIsReadOnlyAndAllCopiesItsTexts) {
    perTreenode *dog = TaggingData::Node(data_.dog);
    for (const auto &[property, text] : std::vector<std::pair<const char *, const char *>>{{"friendly_name", "Chien"},
                                                                                           {"tool_tip", "Aboie"},
                                                                                           {"help_string", "Un chien"},
                                                                                           {"TAP_prompt", "Quel?"},
                                                                                           {"synonym_list", "Toutou"}})
        CvDb_ChangeFriendlyStringA(dog, text, "temp1", 0, 0, property, 0, nullptr, nullptr, nullptr);
    CTagPropHelp &translation = View().m_pageTranslation;
    CTagPropHelp &help = View().m_pageHelp;
    // Both groups are opened before the Show, so that both pages are loaded with Dog; "Use" and
    // "All" copy from one page to the other.
    Group(CTagPropView::kGroupTranslation)->SetExpanded(TRUE);
    Group(CTagPropView::kGroupHelp)->SetExpanded(TRUE);
    Show(data_.dog);
    CComboBox &languages = translation.GetLanguages();
    int buffer = -1;
    // The lowest three bits of an entry's item data are 0 for the holding buffer, which tells it
    // from the other languages. If no entry matches, -1 stops the test before it is used as a
    // selection.
    for (int i = 0; i < languages.GetCount(); ++i)
        if ((languages.GetItemData(i) & 7) == 0)
            buffer = i;
    ASSERT_GE(buffer, 0) << "the holding buffer is offered";
    languages.SetCurSel(buffer);
    // Setting the selection raises no notification, so the page's handler is called directly.
    translation.OnLanguageChange();
    EXPECT_EQ(translation.GetLanguage(), "temp1");
    EXPECT_TRUE(translation.GetEdit(CTagPropHelp::kHelp).GetEdit()->isReadOnly());
    EXPECT_FALSE(translation.GetApply().IsWindowVisible());
    EXPECT_FALSE(translation.GetCancel().IsWindowVisible());
    EXPECT_EQ(translation.GetEdit(CTagPropHelp::kHelp).GetWindowText(), u"Un chien");

    // The synonym list's "Use" takes nothing over, as "All" leaves the list out.
    auto *useSynonyms = dynamic_cast<CButton *>(translation.GetDlgItem(CTagPropHelp::IDC_USE_SYNONYMS));
    ASSERT_NE(useSynonyms, nullptr);
    ASSERT_TRUE(useSynonyms->IsWindowVisible());
    ASSERT_EQ(translation.GetEdit(CTagPropHelp::kSynonyms).GetWindowText(), u"Toutou");
    const std::u16string synonyms = help.GetEdit(CTagPropHelp::kSynonyms).GetWindowText();
    Click(*useSynonyms);
    EXPECT_EQ(help.GetEdit(CTagPropHelp::kSynonyms).GetWindowText(), synonyms);
    EXPECT_FALSE(help.IsModified());

    // The texts are only put into the boxes: the friendly name on the General page, the others on
    // the Help page. Nothing is stored until each page's own Apply, which is why both are marked
    // as modified and both are clicked.
    translation.OnUseAll();
    EXPECT_EQ(General().GetFriendlyNameEdit().GetWindowText(), u"Chien");
    EXPECT_EQ(help.GetEdit(CTagPropHelp::kToolTip).GetWindowText(), u"Aboie");
    EXPECT_EQ(help.GetEdit(CTagPropHelp::kHelp).GetWindowText(), u"Un chien");
    EXPECT_EQ(help.GetEdit(CTagPropHelp::kPrompt).GetWindowText(), u"Quel?");
    EXPECT_TRUE(General().IsModified());
    EXPECT_TRUE(help.IsModified());
    Click(General().GetApply());
    Click(help.GetApply());
    EXPECT_EQ(Exact(data_.dog, "en"), u"Chien");
    EXPECT_EQ(Exact(data_.dog, "temp1"), u"Chien") << "the holding buffer keeps its texts";
}

TEST_F(TagProps, CreationGuidanceIsMadeVisitedAndItsDepthStepsWithTheSpin) {
    CTagPropHelp &help = View().m_pageHelp;
    Group(CTagPropView::kGroupHelp)->SetExpanded(TRUE);
    Show(data_.dog);
    ASSERT_TRUE(help.GetGuidanceText().IsWindowVisible()) << "the Help page offers guidance for a plain node";
    EXPECT_FALSE(View().m_pageTranslation.GetGuidanceText().IsWindowVisible());

    // The spin steps the depth box.
    auto *spin = dynamic_cast<CSpinButtonCtrl *>(help.GetDlgItem(CTagPropHelp::IDC_DEPTH_SPIN));
    ASSERT_NE(spin, nullptr);
    // The box goes from 0 to 2 with two steps up and back to 1 with one step down, which shows
    // that the spin writes its value through to the edit box.
    spin->GetSpinBox()->stepUp();
    spin->GetSpinBox()->stepUp();
    EXPECT_EQ(help.GetDepth().GetWindowText(), u"2");
    spin->GetSpinBox()->stepDown();
    EXPECT_EQ(help.GetDepth().GetWindowText(), u"1");
    help.GetDepth().SetWindowText(u"0");

    // A guidance text without a guidance node writes nothing.
    ASSERT_FALSE(help.GetGotoGuidance().IsWindowEnabled());
    ASSERT_TRUE(help.GetGuidanceText().IsWindowEnabled()) << "a guidance node could be made";
    Type(help.GetGuidanceText(), "Name dogs by breed");
    EXPECT_TRUE(help.IsGuidancePending());
    const std::size_t groupsBefore = Groups().size();
    Click(help.GetApply());
    // Apply drops the pending text and leaves the undo list as it was, so groupsBefore can still
    // serve as the base for the next count.
    EXPECT_EQ(Groups().size(), groupsBefore);
    EXPECT_FALSE(help.IsGuidancePending());

    // Made, it can be visited.
    Show(data_.dog, 1, 1);
    Click(help.GetMakeGuidance());
    ASSERT_EQ(Groups().size(), groupsBefore + 1);
    EXPECT_EQ(Groups().back(), std::vector<int>{300});
    ASSERT_TRUE(help.GetGotoGuidance().IsWindowEnabled());
    Click(help.GetGotoGuidance());
    // Going to the guidance node moves the whole pane, so the General page is asked which node it
    // holds now.
    perTreenode *guidance = General().GetNode();
    ASSERT_NE(guidance, nullptr);
    EXPECT_NE(guidance, TaggingData::Node(data_.dog));
    EXPECT_TRUE(guidance->node_flags2 & 0x800) << "the pane shows the guidance node";
    EXPECT_FALSE(help.GetGuidanceText().IsWindowVisible()) << "a guidance node shows no guidance controls";
}

TEST_F(TagProps, ThePaneAt460ForDogWithGeneralHelpAndStatisticsOpen) {
    TaggingData::Node(data_.dog)->image_count = 3;
    TaggingData::Node(data_.dog)->image_count2 = 2;
    Group(CTagPropView::kGroupHelp)->SetExpanded(TRUE);
    Group(CTagPropView::kGroupStats)->SetExpanded(TRUE);
    Show(data_.dog);
    EXPECT_TRUE(Group(CTagPropView::kGroupGeneral)->IsExpanded());
    EXPECT_EQ(Group(CTagPropView::kGroupGeneral)->GetCaption(), u"General Properties for: ( zoo/Animals/Dog )");
    EXPECT_EQ(View().GetWidget()->width(), 460);
    // Pending layout and paint work is finished first, so that the grabbed picture shows the
    // opened groups at their final heights.
    QCoreApplication::processEvents();
    // Creating a directory that is already there is no error, so the test can run again over an
    // earlier picture.
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(
        View().GetWidget()->grab().save(QString::fromStdString((kArtefacts / "tag_properties_dog.png").string())));
    TaggingData::Node(data_.dog)->image_count = TaggingData::Node(data_.dog)->image_count2 = 0;
}

} // namespace
