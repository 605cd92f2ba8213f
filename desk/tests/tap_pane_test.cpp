// The TAP pane over the shared tagging fixture: its pool and the rows its buttons are laid out in, the tabs
// it makes from the TagSet tree, the walk through them with the pane's keys and the commit, the looks of
// buttons and tabs; then the pane in the running program, grabbed to PNGs, and the significance and quality
// it writes into a strip file.
#include "controls/tag_button.h"
#include "cvplatform/folders.h"
#include "cvplatformgui/media_fakes.h"
#include "cvplatformgui/sound.h"
#include "cvstore/agent.h"
#include "cvstore/messages.h"
#include "cvstore/metadata_tree.h"
#include "cvtest/gui.h"
#include "library/auto_advance_dlg.h"
#include "res/tap_images.h"
#include "running_frame.h"
#include "shell/child_frm.h"
#include "sound_recorder.h"
#include "tagging/tabview.h"
#include "tagging_fixture.h"
#include "tagtrees/drop_choice_dlg.h"
#include "tagtrees/tree_items.h"
#include "tree_view_items.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

// gtest's EXPECT_EQ finds this operator through the namespace of RECT, which is the global one.
// Inside the anonymous namespace below, the comparisons of m_rcLayout would not compile.
static bool operator==(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
// A metadata tree's image index counts this many images per state.
constexpr int kStateBlock = 115;

// Reads the captions from the row itself and not from the document's tab table, so a test that
// checks both sees whether the two still agree index by index.
std::vector<std::u16string> TabTexts(CTabCtrl &tabs) {
    std::vector<std::u16string> out;
    for (int i = 0; i < tabs.GetItemCount(); ++i)
        out.push_back(tabs.GetItemText(i));
    return out;
}

// Puts the pool's first buttons in use with the widths (no caption measuring).
void UseButtons(CTabView &tap, const std::vector<int> &widths) {
    // CreateTagButton adds to the pool, so only the shortfall is asked for: with three buttons
    // there and two widths given, nothing is created. Buttons beyond the widths keep their in-use
    // mark, and a caller that wants fewer buttons has to clear it.
    if (tap.m_nButtonCount < static_cast<int>(widths.size()))
        tap.CreateTagButton(static_cast<int>(widths.size()) - tap.m_nButtonCount);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        CTagButton &button = *tap.GetButton(static_cast<int>(i));
        button.m_bInUse = TRUE;
        button.m_nWidth = widths[i];
    }
}

// Gives each test a pane shown over the document and trees of the shared fixture. Tabs exist
// twice, as items of the row tap_.m_tabs and as entries of doc_.m_TapTabs, and the same index must
// mean the same tab in both. The helpers below keep to that, and so must a test that adds tabs by
// hand.
class TapPaneOverFixture : public desktest::TaggingFixture {
protected:
    void SetUp() override {
        TaggingFixture::SetUp();
        // A failed ASSERT in the base class returns only from the base class's SetUp, so the pane
        // would otherwise be shown over a half-built document.
        if (HasFatalFailure())
            return;
        desktest::ShowTapView(tap_, doc_);
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that stopped early, when the pane has no window to
        // destroy.
        if (tap_.GetSafeHwnd())
            tap_.DestroyWindow();
        // The document's pointer to the pane is dropped before the base class tears the document
        // down, so nothing in that step can reach a pane whose window is gone.
        doc_.m_pTabView = nullptr;
        TaggingFixture::TearDown();
    }
    // Fills the row with tabs for the nodes (table entries with a one-node path) and the summary tab.
    void FillTabs(const std::vector<std::uint32_t> &keywords) {
        tap_.ClearTabs();
        for (const std::uint32_t k : keywords) {
            // The table entry and the row item are added in the same turn of the loop, which keeps
            // their indexes equal. The path holds just the node itself, without its ancestors.
            doc_.m_TapTabs.tabs.push_back(CvTapTab{FALSE,
                                                   nullptr,
                                                   desktest::TaggingData::Node(k)->active_tree_item,
                                                   desktest::TaggingData::Data(k),
                                                   {desktest::TaggingData::Data(k)}});
            tap_.m_tabs.InsertItem(tap_.m_tabs.GetItemCount(), u"tab");
        }
        doc_.m_bShowSummaryTab = 1;
        // A third argument of 2 with node data 0 asks for the summary tab. It lands behind the
        // others, so its index equals the number of keywords: five nodes at 0 to 4 put it at 5. A
        // failing ASSERT leaves this helper, not the calling test.
        ASSERT_EQ(tap_.InsertTab(-1, -1, 2, 0, FALSE, nullptr, FALSE), static_cast<int>(keywords.size()));
        tap_.m_tabs.SetCurSel(0);
        // The pane keeps a current tab of its own, m_nCurrentTab, beside the row's selection, so
        // it is told after the selection is set and not before.
        tap_.NoteCurrentTab();
    }
    // Adds the keyword with its path to the file's tree and gives the item the look of a state.
    // The normal and the selected image are both set to the first image of the state's block, so
    // state 1 gives 115 and state 4 gives 460. EXPECT is used because ASSERT cannot leave a
    // function that returns a value.
    HTREEITEM PutInFile(std::uint32_t keyword, int state) {
        HTREEITEM item = CvDb_InsertKwPathIntoMetadata(nullptr, keyword, data_.fileTree, CV_MDT_PLAIN, 0, 0, 0, 0, 0);
        EXPECT_NE(item, nullptr);
        if (item)
            data_.fileTree->SetItemImage(item, state * kStateBlock, state * kStateBlock);
        return item;
    }

    CTabView tap_;
};

// --- The pool and the rows ----------------------------------------------------------------------------------

TEST_F(TapPaneOverFixture, ButtonsFillRowsLeftToRightAndTheContentHeightFollows) {
    // The expected numbers follow from a margin of 5, a gap of 2 and this height. The second
    // button starts at 5 + 100 + 2 = 107 and ends at 207. A third would end at 309, past 250, so
    // it starts a row at 5 + 48 + 2 = 55. The content ends at 103 + 5 = 108.
    doc_.m_nButtonHeight = 48;
    UseButtons(tap_, {100, 100, 100});
    RECT content{};
    tap_.PlaceButtons(TRUE, -1, content, RECT{0, 0, 250, 60});
    EXPECT_EQ(tap_.GetButton(0)->m_rcLayout, (RECT{5, 5, 105, 53}));
    EXPECT_EQ(tap_.GetButton(1)->m_rcLayout, (RECT{107, 5, 207, 53}));
    EXPECT_EQ(tap_.GetButton(2)->m_rcLayout, (RECT{5, 55, 105, 103}));
    EXPECT_EQ(content.bottom, 108);
    EXPECT_TRUE(tap_.GetButton(2)->IsWindowVisible());

    // A button wider than the area still starts its row at 5, and the next one starts a row of its own.
    UseButtons(tap_, {400, 400});
    // UseButtons marks slots but never retires them, so the third button of the first layout is
    // still in use here and would take a row of its own.
    tap_.GetButton(2)->m_bInUse = FALSE;
    tap_.PlaceButtons(TRUE, -1, content, RECT{0, 0, 250, 60});
    EXPECT_EQ(tap_.GetButton(0)->m_rcLayout, (RECT{5, 5, 405, 53}));
    EXPECT_EQ(tap_.GetButton(1)->m_rcLayout, (RECT{5, 55, 405, 103}));
    EXPECT_FALSE(tap_.GetButton(2)->IsWindowVisible()) << "a slot out of use is hidden";

    // No button in use: the height of one row with its margins, or the visible height when larger.
    tap_.HideAllButtons();
    // One row needs 5 + 48 + 5 = 58, which is more than the visible 40. Below, the visible 90 is
    // more than 58 and wins.
    tap_.PlaceButtons(FALSE, -1, content, RECT{0, 0, 250, 40});
    EXPECT_EQ(content.bottom, 58);
    tap_.PlaceButtons(FALSE, -1, content, RECT{0, 0, 250, 90});
    EXPECT_EQ(content.bottom, 90);
}

TEST_F(TapPaneOverFixture, ThePoolStopsAt200AndATabOf250NodesUsesItsFirst200) {
    // The answer is the number of buttons really created, so a request for 250 gives 200, and one
    // more request on the full pool gives 0. Slots run from 0 to 199, and index 200 yields a null
    // pointer that callers have to expect.
    EXPECT_EQ(tap_.CreateTagButton(250), CTabView::kPoolSize);
    EXPECT_EQ(tap_.m_nButtonCount, CTabView::kPoolSize);
    EXPECT_EQ(tap_.CreateTagButton(1), 0);
    EXPECT_EQ(tap_.GetButton(CTabView::kPoolSize), nullptr);
    const CTagButton &last = *tap_.GetButton(199);
    // Control ids follow the slots without a gap from kFirstButtonId, so a slot can be computed
    // from an id by subtraction.
    EXPECT_EQ(last.GetDlgCtrlID(), static_cast<int>(CTabView::kFirstButtonId + 199));
    EXPECT_EQ(last.m_nPressMsg, CTabView::ButtonPressMessage());
    EXPECT_EQ(last.m_pPane, &tap_);
    EXPECT_EQ(last.m_pPressedFont, &tap_.m_boldButtonFont);
    std::vector<int> widths(CTabView::kPoolSize, 60);
    UseButtons(tap_, widths);
    tap_.LayoutButtons(-1, 0);
    // With 200 buttons of width 60 the content grows past 600, so the height follows all the rows
    // and is not held to the visible area.
    EXPECT_GT(tap_.m_nContentHeight, 600);
    // The answer is the index of the last button in use, 199 for 200 buttons, and -1 when there is
    // none. It is an index and not a count.
    EXPECT_EQ(tap_.ClearButtonStates(), 199);
    tap_.HideAllButtons();
    EXPECT_EQ(tap_.ClearButtonStates(), -1);
}

// --- Tabs ---------------------------------------------------------------------------------------------------

TEST_F(TapPaneOverFixture, TabsComeFromTheTagSetWithTheSummaryTabLastAndBracketedCaptions) {
    // Starts from an empty row, so that the indexes checked below count only the tabs this test
    // adds.
    tap_.ClearTabs();
    // dog.jpg's tree holds its vocabularies below the file's own item.
    HTREEITEM vocabularies = data_.fileTree->GetChildItem(data_.fileRoot);
    // The TagSet tree decides which tabs there are, and the file's tree, walked beside it,
    // supplies the matching item where the file has one. That is why Animals gets a file item and
    // Colour a null one, although both get a tab. The answer is the number of tabs added.
    EXPECT_EQ(tap_.AddTabsForSubtree(data_.tagSet, data_.tagSetRoot, data_.fileTree, vocabularies, TRUE), 3);
    EXPECT_EQ(TabTexts(tap_.m_tabs), (std::vector<std::u16string>{u"Animals", u"Places", u"Colour"}))
        << "Birds stays a button on Animals";
    ASSERT_EQ(doc_.m_TapTabs.TabCount(), 3);
    EXPECT_EQ(doc_.m_TapTabs.tabs[0].nodeData, desktest::TaggingData::Data(data_.animals));
    EXPECT_NE(doc_.m_TapTabs.tabs[0].hFileItem, nullptr) << "dog.jpg holds Animals above Dog";
    EXPECT_EQ(doc_.m_TapTabs.tabs[2].hFileItem, nullptr);
    EXPECT_EQ(doc_.m_TapTabs.tabs[1].hTagSetItem, data_.setPlaces);
    // A tab's path ends with the tab's own node, whatever ancestors may come before it.
    EXPECT_EQ(doc_.m_TapTabs.tabs[0].path.back(), desktest::TaggingData::Data(data_.animals));

    doc_.m_bShowSummaryTab = 1;
    EXPECT_EQ(tap_.InsertTab(-1, 2, 2, 0, FALSE, nullptr, FALSE), 3);
    EXPECT_EQ(tap_.m_tabs.GetItemText(3),
              CvDb_GetCVAP(CV_MSG_LABEL, "Messages/Panes/TabView/HelpInfo/SummaryTab/Name used in Help/Summary Tab"));

    // Places already follows Animals.
    EXPECT_EQ(tap_.InsertTab(-1, 0, 0, desktest::TaggingData::Data(data_.places), FALSE, nullptr, FALSE), -1);
    // The refused insertion answers -1 and must leave the row as it was: Animals, Places, Colour
    // and the summary tab.
    EXPECT_EQ(tap_.m_tabs.GetItemCount(), 4);

    // Fox is no TagSet node: its tab is named from the file's tree.
    HTREEITEM fox = PutInFile(data_.fox, 0);
    // The new tab goes directly behind tab 0, so every later entry moves up by one in the row and
    // in the table. The brackets in the caption mark a name taken from the file's path instead of
    // the TagSet.
    EXPECT_EQ(tap_.InsertTab(0, 0, 0, desktest::TaggingData::Data(data_.fox), FALSE, fox, FALSE), 1);
    EXPECT_EQ(tap_.m_tabs.GetItemText(1), u"[Animals/Fox]");
    EXPECT_EQ(doc_.m_TapTabs.tabs[1].hFileItem, fox);
    EXPECT_EQ(doc_.m_TapTabs.tabs[2].nodeData, desktest::TaggingData::Data(data_.places)) << "moved up by one";

    // The row holds five tabs at this point: Animals, Fox, Places, Colour and the summary tab.
    // Taking out entry 1 leaves four.
    tap_.RemoveTabEntry(1, 5, 0);
    EXPECT_EQ(TabTexts(tap_.m_tabs).size(), 4u);
    tap_.ClearTabs();
    EXPECT_EQ(tap_.m_tabs.GetItemCount(), 0);
    EXPECT_EQ(doc_.m_TapTabs.TabCount(), 0);
    // This bit sits in the node's record, which outlives the tab, so emptying the row and the
    // table does not prove that it was cleared. Animals headed a tab until the call above.
    EXPECT_EQ(desktest::TaggingData::Node(data_.animals)->display_flags & 0x200000u, 0u);
}

// --- Navigation and commit ----------------------------------------------------------------------------------

TEST_F(TapPaneOverFixture, ThePanesKeysWalkTheTabsThatApplyAndCommitStartsAgain) {
    auto node = [](std::uint32_t k) { return desktest::TaggingData::Node(k); };
    // [T1 tab, T2 tab skipped in mode 1, T3 tab pinned, T4 buttontab, T5 pool, Summary]
    perTreenode *t3 = node(data_.dog);
    // The types are changed in the node's own record, not in a copy, so the old values are kept
    // here and written back at the end of the test.
    const std::uint8_t dogType = t3->initial_node_type, dogNodeType = t3->node_type;
    t3->initial_node_type = t3->node_type = CV_NT_TAB;
    // The bit number is the work mode: with m_nWorkMode at 1 below, bit 1 makes the walk pass over
    // Colour.
    node(data_.colour)->gloss_over |= 1u << 1;
    node(data_.animals)->all_tags_item = data_.setAnimals;
    node(data_.colour)->all_tags_item = data_.setColour;
    // The resulting indexes are 0 Animals, 1 Colour, 2 Dog, 3 Birds, 4 Places and 5 the summary
    // tab. The keys below are checked against these numbers.
    FillTabs({data_.animals, data_.colour, data_.dog, data_.birds, data_.places});
    // Paths are arrays of node data closed by a zero, and the list functions find the end by that
    // zero. The weight -2 is cast because the list stores its values unsigned.
    const LPARAM pinned[] = {desktest::TaggingData::Data(data_.dog), 0};
    CCorvaneDoc::AddPathToList(&doc_.m_pinnedPaths, pinned, static_cast<uintptr_t>(-2));
    doc_.m_nWorkMode = 1;

    desktest::SoundRecorder sound;
    // The wave file has to exist before the first key is pressed, because the effect is recognised
    // by this file name among the recorder's calls.
    desktest::WriteWave(cvplat::UserDataFolder() / "Effects" / "Classic" / "ChangeTab.wav");
    doc_.m_nSoundEffectsMask = 0x10000000;
    const auto waves = [&sound] {
        const std::vector<std::string> calls = sound.What();
        return std::count_if(calls.begin(), calls.end(),
                             [](const std::string &c) { return c.find("ChangeTab.wav") != std::string::npos; });
    };

    QWidget *pane = tap_.GetWidget();
    pane->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane));
    tap_.m_tabs.FocusCurrentTab();
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The focus widget is looked up anew for each key, since a change of tab may move the
        // focus. The events are then processed so that the effect of the key is complete before
        // the next check.
        QTest::keyClick(QApplication::focusWidget(), key, mods);
        QCoreApplication::processEvents();
    };

    press(Qt::Key_Home);
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 0) << "Home on tab 0 changes nothing";
    press(Qt::Key_T, Qt::ControlModifier);
    // Ctrl+T starts at 0 and passes 1, which is skipped in this mode, 2, whose path is pinned, and
    // 3, which is a button tab. It stops at Places.
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 4);
    EXPECT_EQ(tap_.m_nCurrentTab, 4);
    // Sound arrives with a delay, so the count is awaited. Exactly one call also shows that Home
    // on tab 0 made no sound, as it came before this key.
    EXPECT_TRUE(cvtest::SpinUntil([&] { return waves() == 1; })) << "effect 2 plays";
    press(Qt::Key_End);
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 5);
    press(Qt::Key_R, Qt::ControlModifier);
    // Ctrl+R looks for a node with an All Tags item, which is a different question from whether
    // the tab applies. So from 5 it goes back to Colour at 1, the tab that Ctrl+T passed over.
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 1) << "T3 has no All Tags item";
    press(Qt::Key_Home);
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 0);
    desktest::WaitForSoundEffects(doc_);

    // The commit empties the tabs and hands the file to the picture pane.
    doc_.m_nCommitMark = 0;
    tap_.SendMessage(WM_COMMAND, CTabView::ID_COMMIT, 0);
    EXPECT_EQ(tap_.m_tabs.GetItemCount(), 0);
    EXPECT_EQ(doc_.m_TapTabs.TabCount(), 0);
    EXPECT_EQ(doc_.m_nCommitMark, 1);

    // The next file starts at its first tab that applies: T1 is now pinned, T2 skipped.
    const LPARAM first[] = {desktest::TaggingData::Data(data_.animals), 0};
    CCorvaneDoc::AddPathToList(&doc_.m_pinnedPaths, first, static_cast<uintptr_t>(-2));
    FillTabs({data_.animals, data_.colour, data_.dog, data_.places});
    // The row is now Animals, Colour, Dog, Places and the summary tab. Dog's pin from before the
    // commit still stands, so 0 and 2 are pinned, 1 is skipped in this mode and Places at 3 comes
    // first. Looking for the next tab to visit and moving on after a tap have to agree on this.
    EXPECT_EQ(tap_.FindNextTabToVisit(0), 3);
    EXPECT_EQ(tap_.NextTabAfterTap(-1, 0), 3);
    t3->initial_node_type = dogType;
    t3->node_type = dogNodeType;
    node(data_.colour)->gloss_over = 0;
}

TEST(TapPaths, MatchPathInListTellsPathsBelowAtAndWithTexts) {
    // Path elements carry a tag in their low three bits, so node addresses must be multiples of 8.
    // The array provides three such addresses, 8 bytes apart, and only their values matter here. A
    // text is its address with the low bit set, which is why the two strings are aligned as well.
    alignas(8) static const int nodes[8] = {};
    const LPARAM tab = reinterpret_cast<LPARAM>(&nodes[0]), sub = tab + 8, button = tab + 16;
    alignas(8) char16_t a[] = u"a";
    alignas(8) char16_t upper[] = u"A";
    const LPARAM textA = reinterpret_cast<LPARAM>(a) | 1, textUpper = reinterpret_cast<LPARAM>(upper) | 1;
    struct Case {
        std::vector<LPARAM> entry, path;
        int expected;
    };
    // An entry that equals the path or ends one step below it gives 2, and one that ends two steps
    // below gives 1. With texts at the end, the same text gives 3 and a differing one gives 4; "a"
    // and "A" count as different. An entry that starts at another node gives 0.
    const Case cases[] = {
        {{tab, button, 0}, {tab, 0}, 2},       {{tab, sub, button, 0}, {tab, 0}, 1},      {{tab, 0}, {tab, 0}, 2},
        {{tab, textA, 0}, {tab, textA, 0}, 3}, {{tab, textA, 0}, {tab, textUpper, 0}, 4}, {{sub, 0}, {tab, 0}, 0},
    };
    for (const Case &c : cases) {
        // The list borrows the array of the case's vector for this one call and owns nothing. Its
        // last pointer is null, so the answer has to come from the keys alone.
        uintptr_t key = reinterpret_cast<uintptr_t>(c.entry.data());
        CV_KWLIST_STRUCT_T list{1, 1, 0, &key, nullptr};
        EXPECT_EQ(MatchPathInList(&list, c.path.data()), c.expected) << c.entry.size() << " " << c.path.size();
    }
    // An empty list and a null list both give the answer for no match, so a caller needs no check
    // of its own before asking.
    CV_KWLIST_STRUCT_T empty{};
    const LPARAM path[] = {tab, 0};
    EXPECT_EQ(MatchPathInList(&empty, path), 0);
    EXPECT_EQ(MatchPathInList(nullptr, path), 0);
}

// --- Looks --------------------------------------------------------------------------------------------------

TEST_F(TapPaneOverFixture, LooksFollowTheNodesStateInTheFile) {
    FillTabs({data_.animals});
    // The button functions count picture slots from 1, while m_focusSlot counts from 0.
    const int slot = pictureView_.m_focusSlot + 1;
    const LPARAM birds = desktest::TaggingData::Data(data_.birds), cat = desktest::TaggingData::Data(data_.cat);
    perTreenode *animals = desktest::TaggingData::Node(data_.animals);
    HTREEITEM birdsItem = PutInFile(data_.birds, 1);
    BOOL toggled = FALSE;

    // A green tab-making node under an exclusive parent, and under a plain one.
    animals->node_flags2 |= 0x10000;
    EXPECT_EQ(tap_.SetButtonState(0, 1, nullptr, slot, birds, &toggled, birdsItem, nullptr),
              cvres::kTapIconPendingWithExclusiveChild);
    EXPECT_TRUE(toggled);
    animals->node_flags2 &= ~0x10000ull;
    // Reset so that the TRUE expected next comes from the second call and is not left over from
    // the first.
    toggled = FALSE;
    EXPECT_EQ(tap_.SetButtonState(0, 1, nullptr, slot, birds, &toggled, birdsItem, nullptr),
              cvres::kTapIconTabMakingPending);
    EXPECT_TRUE(toggled);

    // Red, but carrying the slot's mark bit: applied and to be removed.
    HTREEITEM catItem = PutInFile(data_.cat, 4);
    perTreenode *catNode = desktest::TaggingData::Node(data_.cat);
    // The mark bits are 24 to 30, one per slot and repeating after seven. Slot 1 gives 24 + 0 % 7
    // = 24, slot 7 gives 30, and slot 8 gives 24 again.
    catNode->spare_flags |= 1u << (24 + (slot - 1) % 7);
    const std::uint64_t catFlags = tap_.ComputeButtonFlags(4, slot, cat, 0, catItem, nullptr);
    // Comparing the masked value with the whole mask demands both bits; a plain test for non-zero
    // would pass with one of them.
    EXPECT_EQ(catFlags & 0x200100, 0x200100u);
    EXPECT_EQ(tap_.SetButtonState(0, 4, nullptr, slot, cat, &toggled, catItem, nullptr), cvres::kTapIconToBeRemoved);
    // The flag was TRUE before this call, so it has to be written as FALSE and not merely left
    // alone.
    EXPECT_FALSE(toggled);
    catNode->spare_flags = 0;

    // A pinned path is held unless the node says otherwise.
    const LPARAM catPath[] = {cat, 0};
    CCorvaneDoc::AddPathToList(&doc_.m_pinnedPaths, catPath, 0);
    // Bit 0x2000 tells that the path is pinned and 0x8000000 that it is also held. The node's
    // change flag 0x8000, set next, takes away the second and leaves the first.
    EXPECT_EQ(tap_.ComputeButtonFlags(0, slot, cat, 0, nullptr, catPath) & 0x8002000, 0x8002000u);
    catNode->change_flags |= 0x8000;
    EXPECT_EQ(tap_.ComputeButtonFlags(0, slot, cat, 0, nullptr, catPath) & 0x8002000, 0x2000u);
    catNode->change_flags &= ~0x8000u;

    // Navigation buttons take their icons from the digits, units first.
    doc_.m_nAutoNavigationButtons = 4321;
    tap_.CreateTagButton(4);
    // 4321 is read from the right: button 0 gets 1 (Skip), button 1 gets 2 (Same), button 2 gets 3
    // (Same Auto) and button 3 gets 4 (Auto Skip). A position before the first digit or after the
    // last gives 0.
    const int expected[] = {cvres::kTapIconSkip, cvres::kTapIconSame, cvres::kTapIconSameAuto, cvres::kTapIconAutoSkip};
    for (int i = 0; i < 4; ++i) {
        CTagButton &button = *tap_.GetButton(i);
        // The node data is 0, which makes this a navigation button. The icon then depends on the
        // button's place in the pool, so the button itself has to be passed.
        EXPECT_EQ(tap_.SetButtonState(0, 0, &button, slot, 0, &toggled, nullptr, nullptr), expected[i]) << i;
        EXPECT_EQ(button.m_nKind, expected[i]);
    }
    EXPECT_EQ(tap_.GetNavigationButtonDigit(4), 0);
    EXPECT_EQ(tap_.GetNavigationButtonDigit(-1), 0);

    // The tab being named, whatever its state; the summary tab.
    int image = -1;
    tap_.m_bGrowingTab = TRUE;
    tap_.ComputeTabImage(data_.fileTree, 0, &image, &doc_.m_TapTabs.tabs[0].path, nullptr);
    EXPECT_EQ(image, 14);
    tap_.m_bGrowingTab = FALSE;
    tap_.ComputeTabImage(data_.fileTree, 0, &image, &doc_.m_TapTabs.tabs[0].path, nullptr);
    EXPECT_EQ(image, 1) << "a tab-making node not in the file";
    // The summary tab stands for no single node, so its path is empty.
    const std::vector<LPARAM> none;
    tap_.ComputeTabImage(data_.fileTree, 1, &image, &none, nullptr);
    EXPECT_EQ(image, 10);
    // The value -1 serves as a marker. The row has two tabs, so index 9 is out of range and the
    // call must leave the variable untouched.
    image = -1;
    tap_.ComputeTabImage(data_.fileTree, 9, &image, &none, nullptr);
    EXPECT_EQ(image, -1) << "no tab there";
}

TEST_F(TapPaneOverFixture, FontStyleInAnyCaseMakesTheButtonFontBold) {
    doc_.m_strFontTypeFace = u"DejaVu Sans";
    // The size is kept in tenths of a point, so 100 means 10.0 points.
    doc_.m_nFontPointSize = 100;
    doc_.m_strFontStyle = u"bOLD";
    tap_.ApplyButtonFont();
    EXPECT_TRUE(tap_.m_buttonFont.bold());
    EXPECT_DOUBLE_EQ(tap_.m_buttonFont.pointSizeF(), 10.0);
    doc_.m_strFontStyle = u"Regular";
    tap_.ApplyButtonFont();
    EXPECT_FALSE(tap_.m_buttonFont.bold());
    // The bold font is the one the pool's buttons use when pressed, so it stays bold when the
    // chosen style is Regular.
    EXPECT_TRUE(tap_.m_boldButtonFont.bold());
    EXPECT_GT(doc_.m_nTagFontHeight, 0);
    EXPECT_GT(doc_.m_nTagFontAveCharWidth, 0);
}

TEST(TapTips, AWideTipKeepsItsFirst79CharactersANarrowOne40Bytes) {
    const std::u16string text(100, u'x');
    TOOLTIPTEXTW wide{};
    wide.hdr.code = TTN_NEEDTEXTW;
    CTabView::PutTipText(&wide.hdr, text);
    // The buffer of the wide structure holds 80 characters, one of them for the closing zero,
    // which leaves 79 of the 100.
    EXPECT_EQ(std::u16string(wide.lpszText), text.substr(0, 79));
    // The same structure is used again while it still holds 79 characters, so the shorter text
    // must bring its own end or the old rest would show behind it.
    CTabView::PutTipText(&wide.hdr, u"short");
    EXPECT_EQ(std::u16string(wide.lpszText), u"short");
    TOOLTIPTEXTA narrow{};
    narrow.hdr.code = TTN_NEEDTEXTA;
    // In UTF-8 the accented letter takes two bytes, so the text is 39 + 2 = 41 bytes long. A plain
    // cut at 40 would keep half of the letter; the whole letter is dropped instead and 39
    // characters remain.
    std::u16string accented(39, u'x');
    accented.push_back(u'\u00e9');
    CTabView::PutTipText(&narrow.hdr, accented);
    EXPECT_EQ(std::string(narrow.lpszText), std::string(39, 'x')) << "no half character";
}

// --- Going to a node's tab, sub-tabs, tab images after a tap -----------------------------------------------

TEST_F(TapPaneOverFixture, ANodesTabIsFoundThroughItsChainAndTheInnermostMissingOneIsInserted) {
    tap_.ClearTabs();
    HTREEITEM vocabularies = data_.fileTree->GetChildItem(data_.fileRoot);
    ASSERT_EQ(tap_.AddTabsForSubtree(data_.tagSet, data_.tagSetRoot, data_.fileTree, vocabularies, TRUE), 3);
    auto node = [](std::uint32_t k) { return desktest::TaggingData::Node(k); };

    // A chain in the file's tree broken by an item without node record answers -1 and changes nothing.
    BOOL created = FALSE;
    // This item gets no item data, so the climb from Birds towards the root meets an item that
    // names no node. The search then gives up with -1 instead of guessing a tab or inserting one.
    HTREEITEM plain = data_.fileTree->InsertItem(u"plain", data_.fileRoot);
    HTREEITEM birdsBelowPlain = data_.fileTree->InsertItem(u"Birds", plain);
    data_.fileTree->SetItemData(birdsBelowPlain, static_cast<DWORD_PTR>(desktest::TaggingData::Data(data_.birds)));
    EXPECT_EQ(tap_.GoToTabOfNode(node(data_.birds), TRUE, birdsBelowPlain, FALSE, &created), -1);
    EXPECT_EQ(tap_.m_tabs.GetItemCount(), 3);
    EXPECT_FALSE(created);

    // From the TagSet tree: Owl is a button of Birds, which has no tab yet and gets one after Animals.
    EXPECT_EQ(tap_.GoToTabOfNode(node(data_.owl), TRUE, nullptr, FALSE, &created), 1);
    EXPECT_TRUE(created);
    EXPECT_EQ(TabTexts(tap_.m_tabs), (std::vector<std::u16string>{u"Animals", u"Birds", u"Places", u"Colour"}));
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 1);
    EXPECT_EQ(tap_.m_nCurrentTab, 1);
    // Reset so that a TRUE left by the insertion above cannot be taken for a second insertion.
    created = FALSE;
    EXPECT_EQ(tap_.GoToTabOfNode(node(data_.owl), FALSE, nullptr, FALSE, &created), 1);
    EXPECT_FALSE(created) << "Birds heads a tab now";
    // Paris belongs to Places, which stood at 1 until the Birds tab was put in front of it.
    EXPECT_EQ(tap_.GoToTabOfNode(node(data_.paris), FALSE, nullptr, FALSE, &created), 2);

    // From the file's tree: Dog's item lies below Animals, which heads tab 0.
    EXPECT_EQ(tap_.GoToTabOfNode(node(data_.dog), FALSE, data_.fileDog, FALSE, &created), 0);
    // A node no chain reaches answers 0.
    EXPECT_EQ(tap_.GoToTabOfNode(node(data_.fox), TRUE, nullptr, FALSE, &created), 0);
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 0);

    // Command 32885 goes to the tab of the focus button's node.
    tap_.CreateTagButton(1);
    // The command carries no node. It takes the one stored in the button that m_nFocusButton
    // points to, so both have to be set before it is sent.
    tap_.GetButton(0)->m_nodeData = desktest::TaggingData::Data(data_.paris);
    tap_.m_nFocusButton = 0;
    tap_.SendMessage(WM_COMMAND, CTabView::ID_GO_TO_TAB_OF_NODE, 0);
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 2);
    EXPECT_EQ(tap_.m_nCurrentTab, 2);
}

TEST_F(TapPaneOverFixture, AnItemOfATreeTakesThePaneToItsNodesTab) {
    tap_.ClearTabs();
    HTREEITEM vocabularies = data_.fileTree->GetChildItem(data_.fileRoot);
    tap_.AddTabsForSubtree(data_.tagSet, data_.tagSetRoot, data_.fileTree, vocabularies, TRUE);
    // A value other than 0, so that the check below can see the focus button go back to the first
    // one when the tab is followed.
    tap_.m_nFocusButton = 3;
    EXPECT_EQ(FollowTabInTap(data_.setPlaces, data_.tagSet, &doc_, FALSE, 0), 0) << "not activated";
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 0);
    EXPECT_EQ(FollowTabInTap(data_.setPlaces, data_.tagSet, &doc_, TRUE, 0), 1);
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 1);
    EXPECT_EQ(tap_.m_nCurrentTab, 1);
    EXPECT_EQ(tap_.m_nFocusButton, 0);
    EXPECT_EQ(FollowTabInTap(data_.setDog, data_.tagSet, &doc_, TRUE, 0), 0) << "Dog heads no tab";
    perTreenode *colour = desktest::TaggingData::Node(data_.colour);
    const std::uint8_t declared = colour->initial_node_type;
    // The item, the tree and the flags stay the same, and only the declared type changes. The same
    // call succeeds once the type is put back, so the type alone decided the refusal.
    colour->initial_node_type = CV_NT_BYPASSED_TAB;
    EXPECT_EQ(FollowTabInTap(data_.setColour, data_.tagSet, &doc_, TRUE, 0), 0) << "a bypassed tab";
    colour->initial_node_type = declared;
    EXPECT_EQ(FollowTabInTap(data_.setColour, data_.tagSet, &doc_, TRUE, 0), 1);
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 2);
}

TEST_F(TapPaneOverFixture, ANodeWithASlashChildOpensASubTabAfterTheCurrentTab) {
    tap_.ClearTabs();
    HTREEITEM vocabularies = data_.fileTree->GetChildItem(data_.fileRoot);
    tap_.AddTabsForSubtree(data_.tagSet, data_.tagSetRoot, data_.fileTree, vocabularies, TRUE);
    HTREEITEM birdsItem = PutInFile(data_.birds, 1);
    perTreenode *birds = desktest::TaggingData::Node(data_.birds);
    tap_.m_nCurrentTab = 0;
    // Set so that the test can see OpenSubTab take the mark back even when it finds nothing to
    // open.
    tap_.m_bTabTapped = TRUE;

    BOOL created = FALSE;
    tap_.OpenSubTab(birds, 0, &created, birdsItem);
    EXPECT_FALSE(created) << "no child of Birds begins with a slash";
    EXPECT_EQ(tap_.m_nCurrentTab, 0);
    EXPECT_FALSE(tap_.m_bTabTapped);
    EXPECT_EQ(tap_.m_tabs.GetItemCount(), 3);

    // The slash is looked for in the child's label in the TagSet tree, so changing that text is
    // enough. The label is put back at the end of the test.
    data_.tagSet->SetItemText(data_.setOwl, u"/Owl");
    tap_.OpenSubTab(birds, 0, &created, nullptr);
    EXPECT_FALSE(created) << "without a file item nothing happens";
    // All conditions now hold together: a child whose label begins with a slash, and an item of
    // the node in the file. The new tab goes behind the current one at 0 and becomes current
    // itself.
    tap_.OpenSubTab(birds, 0, &created, birdsItem);
    EXPECT_TRUE(created);
    EXPECT_EQ(tap_.m_nCurrentTab, 1);
    EXPECT_EQ(TabTexts(tap_.m_tabs), (std::vector<std::u16string>{u"Animals", u"Birds", u"Places", u"Colour"}));
    EXPECT_EQ(doc_.m_TapTabs.tabs[1].hFileItem, birdsItem);
    data_.tagSet->SetItemText(data_.setOwl, u"Owl");
}

TEST_F(TapPaneOverFixture, AfterATapTheTabImageFollowsAndReachesTheParentsTab) {
    tap_.ClearTabs();
    HTREEITEM vocabularies = data_.fileTree->GetChildItem(data_.fileRoot);
    tap_.AddTabsForSubtree(data_.tagSet, data_.tagSetRoot, data_.fileTree, vocabularies, TRUE);
    const auto imageOf = [this](int tab) {
        TCITEMW item{};
        // GetItem fills just the fields named in the mask, so the caption and the other members
        // stay zero here.
        item.mask = TCIF_IMAGE;
        tap_.m_tabs.GetItem(tab, &item);
        return item.iImage;
    };
    ASSERT_EQ(imageOf(0), 2) << "dog.jpg holds Animals";
    HTREEITEM birdsItem = PutInFile(data_.birds, 1);
    BOOL created = FALSE;
    ASSERT_EQ(tap_.GoToTabOfNode(desktest::TaggingData::Node(data_.birds), FALSE, birdsItem, FALSE, &created), 1);
    perTreenode *birds = desktest::TaggingData::Node(data_.birds);
    const std::uint32_t before = birds->change_flags;
    // Three of these bits are tap marks that UpdateTabImage has to take off. The last one, 0x8, is
    // a bystander, set to show that the other flags survive.
    birds->change_flags |= 0x40 | 0x10000 | 0x20000 | 0x8;
    const LPARAM birdsData = desktest::TaggingData::Data(data_.birds);

    tap_.UpdateTabImage(data_.fileTree, 1, birdsData, FALSE, &doc_.m_TapTabs.tabs[1].path);
    EXPECT_EQ(imageOf(1), 3) << "pending";
    EXPECT_EQ(birds->change_flags, before | 0x8u) << "the tap marks go, nothing else";
    EXPECT_EQ(imageOf(0), 2) << "not propagated";
    // The same call with TRUE also goes on to the tab of the parent. Animals changes from 2,
    // present in the file, to 3, pending, although the tap was on Birds.
    tap_.UpdateTabImage(data_.fileTree, 1, birdsData, TRUE, &doc_.m_TapTabs.tabs[1].path);
    EXPECT_EQ(imageOf(0), 3) << "Animals now holds a pending child";
    birds->change_flags = before;
}

TEST_F(TapPaneOverFixture, TheFocusGivenToThePaneGoesToItsTabRow) {
    QWidget *pane = tap_.GetWidget();
    pane->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane));
    // Without a focus policy the widget could not receive the focus at all, and then there would
    // be nothing to pass on to the row.
    pane->setFocusPolicy(Qt::StrongFocus);
    tap_.SetFocus();
    QWidget *row = tap_.m_tabs.GetWidget();
    EXPECT_TRUE(cvtest::SpinUntil([row] { return QApplication::focusWidget() == row; }));
}

// --- Significance and quality, path lists -------------------------------------------------------------------

TEST_F(TapPaneOverFixture, UpdatePinnedPathsReplacesRemovesAndWeighs) {
    const LPARAM animals = desktest::TaggingData::Data(data_.animals), dog = desktest::TaggingData::Data(data_.dog);
    const LPARAM path[] = {animals, dog, 0};
    struct Case {
        int flags;
        int count;
        uintptr_t value;
    };
    // The flags choose the value stored with the path: none gives 0, 2 gives -2, 8 gives 15 and
    // 0x10 gives 1, while 0x20 removes the entry. The loop lists the path first and then applies
    // the flags, so a count of 1 shows that the entry was replaced and not added a second time.
    const Case cases[] = {{0, 1, 0}, {2, 1, static_cast<uintptr_t>(-2)}, {8, 1, 15}, {0x10, 1, 1}, {0x20, 0, 0}};
    for (const Case &c : cases) {
        tap_.UpdatePinnedPaths(&doc_.m_fileTaps, path, 0, nullptr, nullptr);
        tap_.UpdatePinnedPaths(&doc_.m_fileTaps, path, c.flags, nullptr, nullptr);
        ASSERT_EQ(doc_.m_fileTaps.count, c.count) << c.flags;
        // After a removal the list is empty and has no first value to read.
        if (c.count) {
            EXPECT_EQ(doc_.m_fileTaps.values[0], c.value) << c.flags;
        }
    }
    const LPARAM shorter[] = {animals, 0};
    tap_.UpdatePinnedPaths(&doc_.m_fileTaps, path, 0, nullptr, nullptr);
    tap_.UpdatePinnedPaths(&doc_.m_fileTaps, shorter, 4, nullptr, nullptr);
    EXPECT_EQ(doc_.m_fileTaps.count, 1) << "only the path that ends there is removed";
    tap_.UpdatePinnedPaths(&doc_.m_fileTaps, path, 4, nullptr, nullptr);
    EXPECT_EQ(doc_.m_fileTaps.count, 0);
}

// --- Values, attractors and the tab-name table --------------------------------------------------------------

TEST_F(TapPaneOverFixture, AnItemBelowARegionWithANumberIsValuedAndBusyAttractorsShowSo) {
    // A region record: its size, then the region number in its fourth double.
    alignas(8) static double region[8] = {8, 1, 1, 2, 0.2, 0.3, 0.4, 0.5};
    HTREEITEM regionItem = data_.fileTree->InsertItem(u"Region 2", data_.fileRoot);
    // The low three bits of an item's data tell what it is: 0 is a node, 1 a text, 3 an attractor
    // and 5 a region. The record is aligned to 8 bytes so that adding 5 loses no part of its
    // address.
    data_.fileTree->SetItemData(regionItem, reinterpret_cast<DWORD_PTR>(region) + 5);
    HTREEITEM below = data_.fileTree->InsertItem(u"Cat", regionItem);
    data_.fileTree->SetItemData(below, static_cast<DWORD_PTR>(desktest::TaggingData::Data(data_.cat)));
    // The climb starts from the item and takes the number of the region above it. The answer -1
    // stands for no region as well as for no item, which is why -1 as a region's own number also
    // counts as none.
    EXPECT_EQ(CCorvaneDoc::GetAncestorParamValue(data_.fileTree, below), 2);
    EXPECT_EQ(CCorvaneDoc::GetAncestorParamValue(data_.fileTree, data_.fileDog), -1);
    EXPECT_EQ(CCorvaneDoc::GetAncestorParamValue(data_.fileTree, nullptr), -1);
    const int slot = pictureView_.m_focusSlot + 1;
    const LPARAM cat = desktest::TaggingData::Data(data_.cat);
    EXPECT_EQ(tap_.ComputeButtonFlags(0, slot, cat, 0, below, nullptr) & 0x800, 0x800u);
    EXPECT_EQ(tap_.ComputeButtonFlags(0, slot, cat, 0, data_.fileDog, nullptr) & 0x800, 0u);
    // The tree holds the address of the record and not a copy, so this change takes effect without
    // setting the item's data again.
    region[3] = -1;
    EXPECT_EQ(tap_.ComputeButtonFlags(0, slot, cat, 0, below, nullptr) & 0x800, 0u) << "an unnumbered region";
    region[3] = 2;

    // Attractor 5's item: busy above 50 items.
    const LPARAM attractor = 5 * 8 + 3;
    struct Case {
        int count;
        int icon;
    };
    for (const Case &c : {Case{0, cvres::kTapIconAttractor}, Case{50, cvres::kTapIconAttractor},
                          Case{51, cvres::kTapIconAttractorBusy}}) {
        doc_.m_attractorCounts[5] = c.count;
        // The pointer for the toggle state is null here, so SetButtonState has to work for callers
        // that want only the icon.
        EXPECT_EQ(tap_.SetButtonState(0, 0, nullptr, slot, attractor, nullptr, nullptr, nullptr), c.icon) << c.count;
    }
    doc_.m_attractorCounts[5] = 0;
}

TEST_F(TapPaneOverFixture, TheTabNameTableGrowsBeforeTabsAreAdded) {
    tap_.ClearTabs();
    EXPECT_EQ(doc_.m_TabNames.capacity, 0);
    doc_.m_bShowSummaryTab = 1;
    tap_.InsertTab(-1, -1, 2, 0, FALSE, nullptr, FALSE);
    EXPECT_EQ(doc_.m_TabNames.capacity, 20);
    perTreenode *animals = desktest::TaggingData::Node(data_.animals);
    // With the summary tab there are now 17 tabs. The table of 20 has 3 free entries left, which
    // is not more than five, so the next insertion enlarges it to 60.
    for (int i = 0; i < 16; ++i) {
        doc_.m_TapTabs.tabs.push_back(CvTapTab{FALSE, nullptr, nullptr, reinterpret_cast<LPARAM>(animals), {}});
        tap_.m_tabs.InsertItem(0, u"tab");
    }
    tap_.InsertTab(-1, -1, 2, 0, FALSE, nullptr, FALSE);
    EXPECT_EQ(doc_.m_TabNames.capacity, 60) << "no more than five free entries for the tabs there are";
    // The entries were added by hand, so the table and the row are emptied by hand too, both at
    // once, to keep their counts equal for the teardown.
    doc_.m_TapTabs.tabs.clear();
    tap_.m_tabs.DeleteAllItems();
}

// --- Dropping a dragged tab ---------------------------------------------------------------------------------

TEST_F(TapPaneOverFixture, ADroppedTabIsEvaluatedOnlyWhenItLandedOnATabThatTakesIt) {
    tap_.ClearTabs();
    HTREEITEM vocabularies = data_.fileTree->GetChildItem(data_.fileRoot);
    tap_.AddTabsForSubtree(data_.tagSet, data_.tagSetRoot, data_.fileTree, vocabularies, TRUE);
    CWhackTabCtrl &row = tap_.m_tabs;
    // Puts the row into the state a mouse drag would have left, so that the button release can be
    // tested alone. Dragged items of an earlier step are cleared, so a later count belongs to this
    // release.
    const auto drag = [&](int state, int pressed, int hover) {
        row.m_nDragState = state;
        row.m_nPressedTab = pressed;
        row.m_nHoverTab = hover;
        doc_.m_DraggedItems.Clear();
    };

    // The drag ended elsewhere.
    drag(2, 1, 0);
    // The hover bit belongs to a drag in progress. Every way a drag can end has to clear it along
    // with the pressed tab, or the next mouse move would look like part of the old drag.
    doc_.m_nHoverState = cvhover::kTabDrag;
    tap_.SendMessage(WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(row.m_nDragState, 0);
    EXPECT_EQ(row.m_nPressedTab, -1);
    EXPECT_EQ(doc_.m_nHoverState, 0u);

    // Released where the row found no drop place: nothing is evaluated, the bit goes.
    drag(4, 1, 0);
    doc_.m_nHoverState = cvhover::kTabNoDrop;
    tap_.SendMessage(WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(doc_.m_DraggedItems.items.count, 0);
    EXPECT_EQ(doc_.m_nHoverState, 0u);
    EXPECT_EQ(row.m_nHoverTab, -1);

    // Places onto Animals: the document evaluates the move of Places in the TagSet tree; the single meaning
    // it finds is carried out at once, which uses up the dragged node.
    drag(4, 1, 0);
    // A marker value: the drop evaluation has to overwrite it, and a 3 that is still there
    // afterwards would mean that nothing was evaluated.
    doc_.m_Drop.nChosenOption = 3;
    // The undo position is remembered because a move that was really carried out adds to the undo
    // history, while one that was only evaluated would not.
    const int position = doc_.m_nUndoPosition;
    tap_.SendMessage(WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(row.m_nDragState, 0);
    EXPECT_EQ(doc_.m_Drop.pDropTree, data_.tagSet);
    EXPECT_NE(doc_.m_Drop.nChosenOption, 3) << "evaluated anew";
    EXPECT_EQ(doc_.m_DraggedItems.items.count, 0);
    EXPECT_GT(doc_.m_nUndoPosition, position);
    EXPECT_EQ(row.m_nPressedTab, -1);
    doc_.m_DraggedItems.Clear();
}

TEST_F(TapPaneOverFixture, TheDropChoiceDialogOffersTheCandidatesAndKeepsTheChoice) {
    struct Case {
        std::vector<std::pair<const char16_t *, int>> candidates;
        int mask;
        int pick;
        bool always;
    };
    const Case cases[] = {
        {{{u"Move Places to be first.", 1}, {u"Display Places last inside Animals.", 6}}, -1, 1, false},
        {{{u"Move Places to be first.", 1}}, -1, 0, true},
    };
    for (const Case &c : cases) {
        // Frees the candidates of the case before and starts again with an empty list; otherwise
        // they would pile up and too many choices would show.
        CvMarkup_FreeKwAllocList(&doc_.m_DropCandidates);
        doc_.m_DropCandidates = CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
        for (const auto &[text, code] : c.candidates)
            doc_.AddDropCandidate(text, code);
        doc_.m_nPopUpMask = c.mask;
        doc_.m_Drop.nChosenOption = 0;
        CDropChoiceDlg dialog(&doc_);
        dialog.m_pDoc = &doc_;
        // DoModal does not return until the dialog closes, so the checks and the final OnOK are
        // queued beforehand and run inside the dialog's own event loop.
        cvtest::Soon([&] {
            QWidget *host = dialog.GetWidget();
            ASSERT_NE(host, nullptr);
            for (int i = 0; i < 5; ++i) {
                auto *choice = qobject_cast<QRadioButton *>(dialog.GetDlgItemWidget(CDropChoiceDlg::kChoiceIds[i]));
                ASSERT_NE(choice, nullptr);
                EXPECT_EQ(choice->isVisibleTo(host), i < static_cast<int>(c.candidates.size())) << i;
                if (i < static_cast<int>(c.candidates.size())) {
                    EXPECT_EQ(choice->text().toStdU16String(), c.candidates[static_cast<std::size_t>(i)].first);
                }
                if (i == c.pick)
                    choice->setChecked(true);
            }
            auto *always = qobject_cast<QCheckBox *>(dialog.GetDlgItemWidget(CDropChoiceDlg::IDC_ALWAYS));
            ASSERT_NE(always, nullptr);
            // The box for always doing this is offered just when there is a single meaning, as
            // there is nothing to choose between.
            EXPECT_EQ(always->isVisibleTo(host), c.candidates.size() == 1);
            always->setChecked(c.always);
            dialog.OnOK();
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        // The result is the position of the choice, counted from 0, and not the candidate's code:
        // in the first case the pick is 1 while its code is 6.
        EXPECT_EQ(doc_.m_Drop.nChosenOption, c.pick);
        EXPECT_EQ(dialog.m_bAlways, c.always);
    }
    doc_.m_nPopUpMask = -1;
}

// --- In the running program ---------------------------------------------------------------------------------

class TapPaneInTheRunningFrame : public desktest::RunningFrame {};

TEST_F(TapPaneInTheRunningFrame, ButtonsAndTheEmptyMessageShowAndTheKeysWalkToTheCommit) {
    frame_.OnShowPane(kPaneTapInterface);
    ASSERT_NE(doc_.m_pTabView, nullptr);
    cvtest::TempDir dir("tap_pane");
    // The data is a local object and goes before the program's document does, so the test has to
    // take its tabs out of the document again before it ends.
    desktest::TaggingData data;
    data.Build(doc_, dir.path());
    ASSERT_FALSE(HasFatalFailure());
    CTabView &tap = *doc_.m_pTabView;

    EXPECT_TRUE(tap.m_bInitialized);
    // The bar's commit control shows its caption.
    auto *host = dynamic_cast<CChildFrm *>(frame_.GetPaneHost(kPaneTapInterface));
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->GetToolBar(), nullptr);
    QAction *done = host->GetToolBar()->GetControl(10);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text().toStdU16String(),
              CvDb_GetCVAP(CV_MSG_LABEL, "A Reorganization of CVAP/Main ToolBar Text/Apply"));

    // The pane floats at 600 x 300 (its bar above it).
    QDockWidget *dock = frame_.GetPaneManager().FindPane(kPaneTapInterface)->GetDockWidget();
    dock->setFloating(true);
    // The bar's height is added to the dock so that the pane below it keeps the full 300.
    dock->resize(600, 300 + host->GetToolBar()->GetToolBar()->sizeHint().height());
    QCoreApplication::processEvents();
    tap.ClearTabs();
    tap.AddTabsForSubtree(data.tagSet, data.tagSetRoot, data.fileTree, data.fileTree->GetNextSiblingItem(data.fileRoot),
                          TRUE);
    doc_.m_bShowSummaryTab = 1;
    tap.InsertTab(-1, 2, 2, 0, FALSE, nullptr, FALSE);
    tap.m_tabs.SetCurSel(0);
    tap.NoteCurrentTab();
    doc_.m_nAutoNavigationButtons = 4321;
    doc_.m_nAutoNavigationLevel = 4;
    HTREEITEM cat = CvDb_InsertKwPathIntoMetadata(nullptr, data.cat, data.fileTree, CV_MDT_PLAIN, 0, 0, 0, 0, 0);
    data.fileTree->SetItemImage(cat, kStateBlock, kStateBlock);
    tap.CreateTagButton(6);
    const int slot = doc_.m_pPictureView->m_focusSlot + 1;
    const std::pair<std::uint32_t, HTREEITEM> nodes[] = {{data.dog, data.fileDog}, {data.cat, cat}};
    const char16_t *navigation[] = {u"Skip", u"Same", u"Same Auto", u"Auto Skip"};
    for (int i = 0; i < 6; ++i) {
        CTagButton &button = *tap.GetButton(i);
        button.m_bInUse = TRUE;
        // Node data 0 makes the first four buttons navigation buttons, which take their icons from
        // the digits of 4321. Buttons 4 and 5 stand for Dog and Cat, found in the array at i - 4.
        button.m_nodeData = i < 4 ? 0 : desktest::TaggingData::Data(nodes[i - 4].first);
        button.m_hFileItem = i < 4 ? nullptr : nodes[i - 4].second;
        button.SetCaption(i < 4 ? navigation[i] : i == 4 ? u"Dog" : u"Cat");
        BOOL toggled = FALSE;
        // The node data argument is 0 for all six, so the node is read from the button. Its node
        // data and file item therefore have to be set before this call.
        tap.SetButtonState(0, i < 4 ? 0 : i == 4 ? 0 : 1, &button, slot, 0, &toggled, button.m_hFileItem, nullptr);
        button.SetToggleState(toggled);
    }
    EXPECT_EQ(tap.GetButton(4)->m_nKind, cvres::kTapIconApplied);
    EXPECT_EQ(tap.GetButton(5)->m_nKind, cvres::kTapIconPending);
    tap.LayoutButtons(-1, 0);
    QCoreApplication::processEvents();
    // Saving an image does not create missing folders, so the folder is made first. The picture is
    // meant for a person to look at; the test checks just that it was written.
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(tap.GetWidget()->grab().save(QString::fromStdString((kArtefacts / "tap_pane_buttons.png").string())));

    // The keys walk to the summary tab; the commit hands the file on.
    tap.GetWidget()->window()->activateWindow();
    tap.m_tabs.FocusCurrentTab();
    // The tabs are 0 Animals, 1 Places, 2 Colour and 3 the summary tab, so Ctrl+T goes one step on
    // and End goes to 3.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(tap.m_tabs.GetCurSel(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    EXPECT_EQ(tap.m_tabs.GetCurSel(), 3);
    // The strip is empty: its end asks what comes next; Cancel lays the TAP out again without a file.
    int asked = 0;
    QTimer cancel;
    // The commit opens a modal dialog and does not return until it is closed, so a timer started
    // beforehand answers it from within the dialog's event loop. A tick that finds no such dialog
    // does nothing, and the counter shows that the question came exactly once.
    QObject::connect(&cancel, &QTimer::timeout, [&asked] {
        if (auto *ask = dynamic_cast<CAutoAdvanceDlg *>(CWnd::FromWidget(QApplication::activeModalWidget()))) {
            ++asked;
            ask->OnButton2();
        }
    });
    cancel.start(10);
    doc_.m_nCommitMark = 0;
    tap.SendMessage(WM_COMMAND, CTabView::ID_COMMIT, 0);
    cancel.stop();
    EXPECT_EQ(doc_.m_nCommitMark, 1);
    EXPECT_EQ(asked, 1);
    tap.ClearTabs();

    // Only the summary tab and no button: the message takes the row's place.
    tap.InsertTab(-1, -1, 2, 0, FALSE, nullptr, FALSE);
    tap.RefreshPane();
    QCoreApplication::processEvents();
    EXPECT_TRUE(tap.m_emptyMessage.IsWindowVisible());
    EXPECT_FALSE(tap.m_tabs.IsWindowVisible());
    EXPECT_TRUE(tap.GetWidget()->grab().save(QString::fromStdString((kArtefacts / "tap_pane_empty.png").string())));
    tap.ClearTabs();
    // Leaves the document without entries that point at the nodes of this test's data.
    doc_.m_TapTabs = CvTapTabTables{};
}

// Significance and quality of a tag in a.jpg: written into its tree below the tag, listed once per path, and
// written into the file by Done.
class TapPaneOverTheTaggingPanes : public desktest::TappingFrame {};

TEST_F(TapPaneOverTheTaggingPanes, SignificanceAndQualityAreWrittenAndTheirPathsListedOnce) {
    CTabView &tap = Tap();
    // Looks the two nodes up in the catalogue and keeps them in the pane.
    // SetSignificanceAndQuality writes below these nodes, so this has to come first.
    tap.LookUpQualityNodes();
    ASSERT_NE(tap.m_pSignificanceNode, nullptr) << "the default catalogue holds the quality vocabulary";
    ASSERT_NE(tap.m_pQualityNode, nullptr);
    HTREEITEM dog = PutInFile({data_.animals}, data_.dog);
    ASSERT_NE(dog, nullptr);
    const LPARAM path[] = {desktest::TaggingData::Data(data_.animals), desktest::TaggingData::Data(data_.dog), 0};
    // Finds the item of a node below Dog. It is asked again after the second call, to show that
    // the same items were reused and not replaced by new ones.
    const auto below = [&](perTreenode *node) {
        return CvDb_RecursiveFindTS(&Tree(), dog, reinterpret_cast<uintptr_t>(node));
    };
    // The value items of the parameter item, as text and state.
    const auto values = [&](HTREEITEM parameter) {
        std::vector<std::pair<std::u16string, int>> out;
        for (HTREEITEM v = Tree().GetChildItem(parameter); v; v = Tree().GetNextSiblingItem(v))
            out.emplace_back(Tree().GetItemText(v), StateOf(v));
        return out;
    };
    using Values = std::vector<std::pair<std::u16string, int>>;

    tap.SetSignificanceAndQuality(dog, 3.5, 12.25, path);
    HTREEITEM significance = below(tap.m_pSignificanceNode), quality = below(tap.m_pQualityNode);
    ASSERT_NE(significance, nullptr) << Dump();
    ASSERT_NE(quality, nullptr) << Dump();
    EXPECT_EQ(Tree().GetItemText(significance), u"Significance=\" 3.5\"");
    // The value is written with one decimal, padded to four characters: 3.5 becomes " 3.5". 12.25
    // lies exactly halfway and goes to the even digit, 12.2. The value item below is made from
    // this rounded text, hence 12.200000 and not 12.250000.
    EXPECT_EQ(Tree().GetItemText(quality), u"Quality=\"12.2\"");
    EXPECT_EQ(values(quality), (Values{{u"12.200000", kStateGreen}}));
    EXPECT_EQ(Tree().GetItemText(dog), u"Dog") << "the tag keeps its own label";
    EXPECT_EQ(StateOf(dog), kStateBlack);
    ASSERT_EQ(doc_.m_recentTaps.count, 2);
    EXPECT_EQ(doc_.m_recentTaps.values[0], static_cast<uintptr_t>(CCorvaneDoc::kRecentTapWeight));
    // The listed path is Animals, Dog, the parameter's node, the value as text and a closing zero.
    // The newest path comes first, so quality, written after significance, is at index 0. The tag
    // in the low three bits of the text has to be masked off before the address is used.
    const auto *listed = reinterpret_cast<const LPARAM *>(doc_.m_recentTaps.keys[0]);
    EXPECT_EQ(listed[2], reinterpret_cast<LPARAM>(tap.m_pQualityNode));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(listed[3] & ~LPARAM{7})), u"12.2");
    EXPECT_EQ(doc_.m_fileTaps.count, 2);
    EXPECT_EQ(doc_.m_pinnedPaths.count, 0);

    // A second call replaces the values: the same items hold them, the first values are taken back, and
    // the lists keep one entry per path. In the keep-selected mode the paths are pinned.
    tap.SetSignificanceAndQuality(dog, 4.0, 5.0, path);
    EXPECT_EQ(below(tap.m_pSignificanceNode), significance);
    EXPECT_EQ(below(tap.m_pQualityNode), quality);
    EXPECT_EQ(Tree().GetItemText(quality), u"Quality=\" 5.0\"");
    // The earlier value is not deleted from the tree but marked yellow as taken back, and the new
    // one is added behind it in green. The commit later tells the two apart by that state.
    EXPECT_EQ(values(quality), (Values{{u"12.200000", kStateYellow}, {u"5.000000", kStateGreen}})) << Dump();
    EXPECT_EQ(doc_.m_recentTaps.count, 2);
    EXPECT_EQ(doc_.m_fileTaps.count, 2);
    doc_.m_nHoverState |= cvhover::kKeepSelected;
    tap.SetSignificanceAndQuality(dog, 4.0, 5.0, path);
    EXPECT_EQ(doc_.m_pinnedPaths.count, 2);
    EXPECT_EQ(doc_.m_pinnedPaths.values[0], static_cast<uintptr_t>(-2));
    // The third call repeated the values of the second, and the list still has two entries: an
    // equal value is not added again.
    EXPECT_EQ(values(significance), (Values{{u"3.500000", kStateYellow}, {u"4.000000", kStateGreen}}));
    doc_.m_nHoverState = 0;

    // The tree pane shows them below Dog.
    Tree().EnsureVisible(Tree().GetChildItem(quality));
    // The item has a place in the shown tree only once its parents are open, which the call before
    // this sees to.
    EXPECT_TRUE(desktest::ShownIndexOf(*Tree().GetWnd(), quality).isValid());
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(doc_.m_pMetadataTreeView->GetWidget()->grab().save(
        QString::fromStdString((kArtefacts / "tap_significance_tree.png").string())));

    // Done writes the latest values only, as Dog's.
    doc_.m_pPictureView->MarkFocusModified();
    const std::string written = CommitAndReadBack();
    EXPECT_NE(written.find("CvmdAnimalsDogSignificance: 4.000000\n"), std::string::npos) << written;
    EXPECT_NE(written.find("CvmdAnimalsDogQuality: 5.000000\n"), std::string::npos) << written;
    // The values taken back still stand in the tree in yellow at the time of the commit, so this
    // checks that the writer leaves them out. The whole text is searched, not just Dog's lines.
    EXPECT_EQ(written.find("12.2"), std::string::npos) << written;
    EXPECT_EQ(written.find("3.5"), std::string::npos) << written;

    // b.jpg, shown next, gets the pinned values below its Dog in the same way.
    ASSERT_EQ(doc_.m_pPictureView->GetFocusFile(), cvplat::Utf8ToUtf16((file_.parent_path() / "b.jpg").string()));
    int start = -1;
    tap.ApplyPinnedPaths(&start);
    HTREEITEM pinned = desktest::FindText(Tree(), Tree().GetRootItem(), u"Quality=\" 5.0\"");
    ASSERT_NE(pinned, nullptr) << Dump();
    // One more item lies between Dog and the quality item, so the tag is reached two steps up.
    EXPECT_EQ(Tree().GetParentItem(Tree().GetParentItem(pinned)), desktest::TaggingData::Find(Tree(), data_.dog));
}

} // namespace
