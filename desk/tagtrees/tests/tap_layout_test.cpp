// The TAP interface laid out from the TagSet tree of the shared tagging fixture: its tabs, the summary tab,
// the empty message, the selected tab and the opened tabs that come back; the set-up of pooled buttons
// and the cap on a tab's buttons.
#include "controls/scroll_wnd.h"
#include "controls/tag_button.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "tagging_fixture.h"
#include "tagtrees/tap_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using desktest::TaggingData;

// Lays out tabs with DrawTapInterface and compares the tab control, the document's tab table and
// the view's current tab. Several tests draw more than once, because a later draw has to cope with
// what the earlier one left: a selection, an opened tab or changed node flags. Others skip the
// layout and call the button set-up or CollectButtonNodes directly. The tests change the fixture's
// trees and nodes in place, so the steps inside a test depend on their order.
class TapLayout : public desktest::TapViewFixture {
protected:
    std::vector<std::u16string> Tabs() {
        std::vector<std::u16string> out;
        for (int i = 0; i < tap_.m_tabs.GetItemCount(); ++i)
            out.push_back(tap_.m_tabs.GetItemText(i));
        return out;
    }
};

using Names = std::vector<std::u16string>;

TEST_F(TapLayout, TabsFromTheTagSetTreeThenTheSummaryTab) {
    EXPECT_EQ(DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0), 0);
    EXPECT_EQ(Tabs(), (Names{u"Animals", u"Places", u"Colour", u"Summary Tab"})) << "Birds stays a button of Animals";
    EXPECT_EQ(doc_.m_TapTabs.TabCount(), 3);
    // Both items start non-null, so the nulls below show that GetTabNode writes them for the
    // summary tab. Index 3 lies one past the table's three tabs, 0 to 2, and yields the marker 1
    // instead of a node address.
    HTREEITEM setItem = data_.tagSetRoot, fileItem = data_.fileRoot;
    LPARAM node = 0;
    GetTabNode(&doc_, 3, &setItem, &fileItem, &node);
    EXPECT_EQ(node, 1);
    EXPECT_EQ(setItem, nullptr);
    EXPECT_EQ(fileItem, nullptr);
    GetTabNode(&doc_, 0, &setItem, nullptr, &node);
    EXPECT_EQ(setItem, data_.setAnimals);
    EXPECT_EQ(node, TaggingData::Data(data_.animals));
    EXPECT_EQ(tap_.m_nCurrentTab, 0) << "nothing asked for: the first tab";
}

TEST_F(TapLayout, TheTabToSelect) {
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    struct Case {
        HTREEITEM item;
        int index, keepIndex, selected;
    };
    // Index -2 asks for the summary tab, here 3. With -1 the tree item decides, so Colour gives 2,
    // and without an item the first tab is taken. The last case follows a selection of 2, so its 0
    // also shows that the old selection is not kept.
    for (const Case &c : {Case{nullptr, -2, 0, 3}, Case{nullptr, 1, 1, 1}, Case{nullptr, 2, 1, 2},
                          Case{data_.setColour, -1, 0, 2}, Case{nullptr, -1, 0, 0}}) {
        DrawTapInterface(c.item, 1, c.index, &doc_, 1, 1, c.keepIndex);
        EXPECT_EQ(tap_.m_tabs.GetCurSel(), c.selected) << "index " << c.index;
        EXPECT_EQ(tap_.m_nCurrentTab, c.selected) << "index " << c.index;
        ASSERT_EQ(tap_.m_tabs.GetItemCount(), 4);
    }
}

TEST_F(TapLayout, AnOpenedTabComesBackAfterItsParentsTabInStateMode1) {
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    ASSERT_EQ(tap_.InsertTab(0, 0, 0, TaggingData::Data(data_.birds), FALSE, nullptr, FALSE), 1);
    ASSERT_EQ(Tabs(), (Names{u"Animals", u"Birds", u"Places", u"Colour", u"Summary Tab"}));
    tap_.m_tabs.SetCurSel(1);

    // The argument after the document is the state mode. With 1 the redraw puts Birds back behind
    // Animals at index 1; the later call passes 0 and Birds is lost.
    DrawTapInterface(nullptr, 1, 1, &doc_, 1, 1, 1);
    EXPECT_EQ(Tabs(), (Names{u"Animals", u"Birds", u"Places", u"Colour", u"Summary Tab"}));
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 1) << "the opened tab stays selected";

    DrawTapInterface(nullptr, 1, 0, &doc_, 0, 1, 0);
    EXPECT_EQ(Tabs(), (Names{u"Animals", u"Places", u"Colour", u"Summary Tab"})) << "state mode 0 drops it";
}

TEST_F(TapLayout, TheButtonsStartAtTheTopAgain) {
    tap_.m_tabs.CreateButtonArea();
    ASSERT_NE(tap_.m_tabs.m_pButtonArea, nullptr);
    CScrollArea &scroll = tap_.m_tabs.m_pButtonArea->GetScrollArea();
    scroll.SetContentSize(500, 5000);
    scroll.OnVScroll(CScrollArea::kScrollToPosition, 400, nullptr);
    // Without this check the test would pass on an area that never scrolled.
    ASSERT_GT(scroll.GetScrollPosY(), 0);
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    EXPECT_EQ(scroll.GetScrollPosY(), 0);
}

TEST_F(TapLayout, AnEmptyTagSetTreeAndAFileWithoutMetadataShowTheEmptyMessage) {
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    CvDbu_ClearSubTree(data_.tagSet, data_.tagSetRoot, CV_TREE_ACTIVE, 1, 1, nullptr, nullptr);
    data_.fileTree->DeleteAllItems();
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    EXPECT_EQ(tap_.m_tabs.GetItemCount(), 0);
    EXPECT_EQ(doc_.m_TapTabs.TabCount(), 0);
    const std::u16string message = tap_.m_emptyMessage.GetWindowText();
    // Searching from position 0 can match only at the start, so this compares the opening sentence
    // and leaves the rest of the message free.
    EXPECT_EQ(message.rfind(u"The TAP Interface is empty.", 0), 0u) << cvplat::Utf16ToUtf8(message);
}

TEST_F(TapLayout, KeywordsFoundBelowTheDottedPathRootJoinTheTagSetTree) {
    // Fox came with a file's IPTC dotted path below Animals, where attractor 13 sits.
    perTreenode *fox = TaggingData::Node(data_.fox);
    fox->node_flags |= CV_NF_DISCOVERED;
    CV_ATTRACTOR_T &attractor = *CvDbE_GetAttractorList(13);
    const std::uint32_t placedBefore = attractor.keyword;
    CvDbE_PlaceAttractor(13, data_.animals);
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    // This first draw is the counter-check: the attractor is already placed, yet Fox stays out
    // until bit 0x01 is set on Animals.
    EXPECT_EQ(fox->active_tree_item, nullptr) << "Animals does not take new keywords in";

    TaggingData::Node(data_.animals)->node_flags |= 0x01;
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    ASSERT_NE(fox->active_tree_item, nullptr);
    EXPECT_EQ(data_.tagSet->GetParentItem(fox->active_tree_item), data_.setAnimals);
    EXPECT_NE(fox->node_flags2 & CV_NF2_DISMISSED, 0u) << "taken in once";
    std::vector<std::u16string> buttons;
    // Pooled buttons may stay allocated while unused, so only those marked in use count as shown.
    for (int i = 0; i < tap_.m_nButtonCount; ++i)
        if (tap_.GetButton(i)->m_bInUse)
            buttons.push_back(tap_.GetButton(i)->GetWindowText());
    EXPECT_EQ(buttons, (Names{u"Birds", u"Cat", u"Dog", u"Fox"})) << "Animals shows it at once";
    attractor.keyword = placedBefore;
}

TEST_F(TapLayout, ButtonCaptionsShowAmpersandsAndAreCut) {
    tagSetView_.AddTapButton(0, 0, TaggingData::Data(data_.dog), u"Rock & Roll", 3, 0, nullptr, nullptr);
    CTagButton *button = tap_.GetButton(0);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetWindowText(), u"Rock && Roll");
    EXPECT_TRUE(button->m_bInUse);
    ASSERT_EQ(button->m_nPathLen, 1) << "a TagSet node's path is the node alone";
    EXPECT_EQ(button->m_path[0], TaggingData::Data(data_.dog));

    const std::u16string longCaption(150, u'x');
    MakeTapNavigationButton(&doc_, 0, 1, longCaption.c_str(), nullptr, 101);
    ASSERT_NE(tap_.GetButton(1), nullptr);
    EXPECT_EQ(tap_.GetButton(1)->GetWindowText(), std::u16string(139, u'x'));
    EXPECT_EQ(tap_.GetButton(1)->m_nKind, 101);

    // A pair of surrogates across the cut goes whole.
    std::u16string pair(138, u'y');
    // The emoji fills code units 138 and 139. A cut after 139 units would keep only its first
    // half, so the copy ends at 138.
    pair += u"\U0001F600z";
    char16_t buffer[kTapCaptionChars];
    CopyTapCaption(buffer, pair.c_str());
    EXPECT_EQ(std::u16string(buffer), std::u16string(138, u'y'));
}

TEST_F(TapLayout, ATabOf250TaggedLeavesStopsAt200) {
    // Animals with 250 more leaves below it, each tagged on dog.jpg.
    CTreeCtrl &tree = *data_.tagSet;
    // The vector gets its full size up front because tree items store the addresses of its
    // elements; growing it later would leave them dangling.
    std::vector<perTreenode> leaves(250);
    HTREEITEM tab = tree.InsertItem(u"Many", data_.tagSetRoot);
    tree.SetItemData(tab, static_cast<DWORD_PTR>(TaggingData::Data(data_.animals)));
    for (perTreenode &leaf : leaves) {
        leaf = *TaggingData::Node(data_.cat);
        leaf.tree_items[doc_.m_pPictureView->m_focusSlot + 1] = data_.fileDog;
        tree.SetItemData(tree.InsertItem(u"leaf", tab), reinterpret_cast<DWORD_PTR>(&leaf));
    }
    NameTable &table = doc_.m_TabNames;
    // Slot 0 is taken first: the tab of slot 1 counts tagged leaves only.
    int count = 0;
    CV_KWLIST_STRUCT_T out{0, 0, 1, nullptr, nullptr};
    CV_KWLIST_STRUCT_T pathList{0, 0, 1, nullptr, nullptr};
    CTreeCtrl empty;
    EXPECT_EQ(CollectButtonNodes(&empty, nullptr, &doc_, &table, 0, 0, &count, &pathList, 0, nullptr, nullptr, &out, 0),
              0);
    EXPECT_EQ(CollectButtonNodes(&tree, nullptr, &doc_, &table, 0, 0, &count, &pathList, 0, nullptr, nullptr, &out, 0),
              1);
    EXPECT_EQ(count, 200);
    EXPECT_EQ(table.count, 2);
    EXPECT_EQ(table.entries[1][1], 200);
    const auto *nodes = reinterpret_cast<const LPARAM *>(table.entries[0][1]);
    EXPECT_EQ(nodes[0], 1);
    // Dog, tagged on dog.jpg, came first.
    EXPECT_EQ(nodes[1], TaggingData::Data(data_.dog));
    // The cap of 200 includes the marker 1 in entry 0. Dog takes entry 1, so leaves[0] lands in
    // entry 2 and leaves[197] in entry 199. The output list has no marker and therefore holds 199:
    // Dog and 198 leaves.
    EXPECT_EQ(nodes[199], reinterpret_cast<LPARAM>(&leaves[197]));
    EXPECT_EQ(out.count, 199);
    EXPECT_EQ(pathList.count, 0) << "every pushed node was popped";
    CvMarkup_FreeKwList(&out);
    CvMarkup_FreeKwList(&pathList);
    // The leaves' records end with this test, so the items pointing at them go first.
    tree.DeleteItem(tab);
}

} // namespace
