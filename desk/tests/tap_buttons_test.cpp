// The buttons of a TAP tab over the shared tagging fixture: the navigation buttons by the digits of
// AutoNavigationButtons, the sorted list buttons and their cap, the text choices of a parameter tab, the
// texts used before as dynamic-string choices, the tab labels and the work modes' names.
#include "controls/tag_button.h"
#include "cvmarkup/memory.h"
#include "cvstore/dynamic_strings.h"
#include "cvstore/param_values.h"
#include "cvstore/tab_buttons.h"
#include "tagging_fixture.h"
#include "tagtrees/tap_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using desktest::TaggingData;
using Captions = std::vector<std::u16string>;

class TapButtons : public desktest::TapViewFixture {
protected:
    // The captions of the pooled buttons in use, in pool order; a free slot before the last one in use
    // shows as "-".
    Captions InUse() {
        Captions out;
        int last = -1;
        for (int i = 0; i < tap_.m_nButtonCount; ++i)
            if (tap_.GetButton(i)->m_bInUse)
                last = i;
        for (int i = 0; i <= last; ++i) {
            CTagButton &button = *tap_.GetButton(i);
            out.push_back(button.m_bInUse ? button.GetWindowText() : u"-");
        }
        return out;
    }
    int TabOf(std::uint32_t keyword) { return tap_.TabOfNode(TaggingData::Data(keyword)); }
    // Places made a text parameter whose file item holds the values "red" and "green".
    void MakePlacesAParameter() {
        TaggingData::Node(data_.places)->param_type = CV_PT_TEXT;
        filePlaces_ = CvDb_InsertKwPathIntoMetadata(nullptr, data_.places, data_.fileTree, CV_MDT_PLAIN, 0, 0, 0, 0, 0);
        ASSERT_NE(filePlaces_, nullptr);
        for (const char16_t *value : {u"red", u"green"})
            data_.fileTree->InsertItem(value, filePlaces_);
    }

    // Texts used before as Places' values: "teal" 35 times, "navy" 150 times; "dusk" for Paris.
    void AddUsedTexts() {
        CCorvaneDoc::CvMusicTagStrings &table = doc_.m_MusicTagStrings;
        const int teal =
            CvDbE_CreateDString(u"teal", TaggingData::Node(data_.places), &table.strings, &table.support, "0");
        const int navy =
            CvDbE_CreateDString(u"navy", TaggingData::Node(data_.places), &table.strings, &table.support, "0");
        ASSERT_GT(teal, 0);
        ASSERT_GT(navy, 0);
        ASSERT_GT(CvDbE_CreateDString(u"dusk", TaggingData::Node(data_.paris), &table.strings, &table.support, "0"), 0);
        table.support.rank[teal] = 35;
        table.support.rank[navy] = 150;
    }

    // The fixture's file tree holds the vocabulary paths beside its root item, where the layout does not look
    // for a tab's item: the Places tab is given its item here.
    int PlacesTab() {
        const int tab = TabOf(data_.places);
        if (tab >= 0)
            doc_.m_TapTabs.tabs[static_cast<std::size_t>(tab)].hFileItem = filePlaces_;
        return tab;
    }

    HTREEITEM filePlaces_ = nullptr;
};

TEST_F(TapButtons, NavigationDigitsComeFirstInUnitsOrder) {
    doc_.m_nAutoNavigationButtons = 4321;
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    ASSERT_EQ(tap_.m_tabs.GetCurSel(), 0);
    const std::u16string skipAuto = GetModeName(doc_.m_nWorkMode) + u" skip";
    EXPECT_EQ(InUse(), (Captions{u"Skip", u"Same", u"Same Auto", skipAuto, u"Birds", u"Cat", u"Dog"}));
    const int kinds[] = {659, 341, 341, 341};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tap_.GetButton(i)->m_nKind, kinds[i]) << i;

    // In a mode that skips Animals the last one turns it back on.
    TaggingData::Node(data_.animals)->gloss_over |= 1u << doc_.m_nWorkMode;
    doc_.CollectTabButtons(0, 0, 0, 0);
    EXPECT_EQ(tap_.GetButton(3)->GetWindowText(), GetModeName(doc_.m_nWorkMode) + u" visit");

    // Fox's tab comes from the file alone: Same, Same Auto and the skip switch have no TagSet item to work on.
    HTREEITEM fileFox = CvDb_InsertKwPathIntoMetadata(nullptr, data_.fox, data_.fileTree, CV_MDT_PLAIN, 0, 0, 0, 0, 0);
    const int foxTab = tap_.InsertTab(0, 0, 0, TaggingData::Data(data_.fox), FALSE, fileFox, FALSE);
    ASSERT_EQ(foxTab, 1);
    doc_.CollectTabButtons(foxTab, 0, 0, 0);
    EXPECT_EQ(InUse(), (Captions{u"Skip"}));

    doc_.m_nAutoNavigationButtons = 0;
    doc_.CollectTabButtons(0, 0, 0, 0);
    EXPECT_EQ(InUse(), (Captions{u"Birds", u"Cat", u"Dog"})) << "no navigation buttons";
    doc_.m_nAutoNavigationButtons = 5;
    doc_.CollectTabButtons(0, 0, 0, 0);
    EXPECT_EQ(InUse(), (Captions{u"-", u"Birds", u"Cat", u"Dog"})) << "a digit above 4 leaves its place empty";
}

TEST_F(TapButtons, ListButtonsAreSortedAndCappedAt200) {
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    struct Case {
        std::vector<std::u16string> texts;
        int sort;
        Captions shown;
    };
    const Case cases[] = {
        {{u"b", u"10 x", u"9 y", u"A"}, 1, {u"9 y", u"10 x", u"A", u"b"}},
        {{u"b", u"10 x", u"9 y", u"A"}, 0, {u"b", u"10 x", u"9 y", u"A"}},
        {{u"a", u"B", u"100", u"20", u"3"}, 1, {u"3", u"20", u"100", u"a", u"B"}},
    };
    for (const Case &c : cases) {
        doc_.m_bSortButtons = c.sort;
        CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
        std::vector<std::u16string> texts = c.texts;
        for (std::u16string &text : texts)
            CvMarkup_ModifyKwList(&list, reinterpret_cast<uintptr_t>(text.data()), CV_TEXT_BUTTON, CV_KW_APPEND,
                                  "test");
        tap_.HideAllButtons();
        doc_.BuildTabButtons(0, -1, &list, nullptr, 0, 0);
        EXPECT_EQ(InUse(), c.shown) << "sort " << c.sort;
        CvMarkup_FreeKwList(&list);
    }

    // 230 candidates: the first 200 get buttons, the list keeps those. The texts are the list's own blocks.
    CV_KWLIST_STRUCT_T many{0, 0, 1, nullptr, nullptr};
    for (int i = 0; i < 230; ++i) {
        const std::u16string text = u"t" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
        auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(text.size() + 1, sizeof(char16_t), "test"));
        std::copy(text.begin(), text.end(), copy);
        CvMarkup_ModifyKwList(&many, reinterpret_cast<uintptr_t>(copy), CV_TEXT_BUTTON, CV_KW_APPEND, "test");
    }
    tap_.HideAllButtons();
    doc_.BuildTabButtons(0, -1, &many, nullptr, 0, 0);
    EXPECT_EQ(InUse().size(), 200u);
    EXPECT_EQ(many.count, 200);
    for (int i = 0; i < many.count; ++i) {
        void *text = reinterpret_cast<void *>(many.keys[i]);
        CvMarkup_Free(&text);
    }
    CvMarkup_FreeKwList(&many);
}

TEST_F(TapButtons, AParameterTabOffersEachValueOfTheFileOnceAndTheTextsUsedBefore) {
    MakePlacesAParameter();
    ASSERT_FALSE(HasFatalFailure());
    AddUsedTexts();
    ASSERT_FALSE(HasFatalFailure());
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    const int places = PlacesTab();
    ASSERT_GE(places, 0);
    doc_.m_nAutoNavigationButtons = 21;
    doc_.CollectTabButtons(places, 0, 0, 0);

    int red = 0, green = 0;
    for (int i = 0; i < tap_.m_nButtonCount; ++i) {
        CTagButton &button = *tap_.GetButton(i);
        if (!button.m_bInUse)
            continue;
        const std::u16string caption = button.GetWindowText();
        EXPECT_NE(caption, u"Skip") << "a parameter tab has no navigation buttons";
        if (caption == u"red" || caption == u"green") {
            (caption == u"red" ? red : green) += 1;
            EXPECT_TRUE(button.GetToggleState()) << cvplat::Utf16ToUtf8(caption);
            EXPECT_EQ(button.m_nKind, 443);
        }
    }
    EXPECT_EQ(red, 1);
    EXPECT_EQ(green, 1);

    // The texts used before, the most used first: 150 uses, then 35.
    const Captions shown = InUse();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], u"navy");
    EXPECT_EQ(shown.back(), u"teal");
    const int last = static_cast<int>(shown.size()) - 1;
    EXPECT_EQ(tap_.GetButton(last - 1)->m_nKind, 452);
    EXPECT_EQ(tap_.GetButton(last)->m_nKind, 253);
    TaggingData::Node(data_.places)->param_type = 0;
}

TEST_F(TapButtons, AParameterTabIsLabelledWithItsValue) {
    MakePlacesAParameter();
    ASSERT_FALSE(HasFatalFailure());
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    const int places = PlacesTab();
    ASSERT_GE(places, 0);
    data_.fileTree->SetItemText(filePlaces_, u"Places: red");
    doc_.RefreshTabLabels(0);
    EXPECT_EQ(tap_.m_tabs.GetItemText(places), u"Places") << "mode 0 leaves the row";
    doc_.RefreshTabLabels(1);
    EXPECT_EQ(tap_.m_tabs.GetItemText(places), u"Places: red");
    EXPECT_EQ(tap_.m_tabs.GetItemText(TabOf(data_.animals)), u"Animals");
    TaggingData::Node(data_.places)->param_type = 0;
}

TEST_F(TapButtons, ListButtonKindsFollowTheStateOfTheirItem) {
    HTREEITEM value = data_.fileTree->InsertItem(u"v", data_.fileRoot);
    const int slot = doc_.m_pPictureView->m_focusSlot + 1;
    perTreenode *colour = TaggingData::Node(data_.colour);
    const perTreenode *animals = TaggingData::Node(data_.animals);
    char16_t caption[kTapCaptionChars];
    std::u16string tip;
    // A value of the file by its state (black, green, blue, yellow, red) on Animals and on Colour as a parameter.
    const struct {
        int state, onTab, onParameterTab;
    } cases[] = {{0, 794, 992}, {1, 795, 870}, {2, 597, 341}, {3, 838, 869}, {4, 793, 861}};
    for (const auto &c : cases) {
        data_.fileTree->SetItemImage(value, c.state * 115, c.state * 115);
        int kind = 341;
        PrepareListButton(caption, u"v", &kind, data_.fileTree, value, 0, slot, animals, 0, &tip);
        EXPECT_EQ(kind, c.onTab) << c.state;
        colour->param_type = CV_PT_TEXT;
        kind = 341;
        PrepareListButton(caption, u"v", &kind, data_.fileTree, value, 0, slot, colour, 0, &tip);
        colour->param_type = 0;
        EXPECT_EQ(kind, c.onParameterTab) << c.state;
    }
    int kind = 341;
    PrepareListButton(caption, u"v", &kind, data_.fileTree, nullptr, 0, slot, animals, 0, &tip);
    EXPECT_EQ(kind, 443) << "a text without an item";

    // Dog red in the focus file: its node is marked for the slot; a marked node shows kind 803.
    perTreenode *dog = TaggingData::Node(data_.dog);
    data_.fileTree->SetItemImage(data_.fileDog, 4 * 115, 4 * 115);
    dog->change_flags |= 0x8000000;
    kind = 341;
    PrepareListButton(caption, std::u16string(150, u'd'), &kind, data_.fileTree, data_.fileDog,
                      TaggingData::Data(data_.dog), slot, animals, 0, &tip);
    EXPECT_EQ(kind, 803);
    EXPECT_EQ(dog->spare_flags & (1u << (23 + slot)), 1u << (23 + slot));
    EXPECT_EQ(std::u16string(caption), std::u16string(139, u'd'));
    EXPECT_TRUE(tip.empty()) << "a tag's tip comes from its node";
    dog->change_flags &= ~0x8000000u;
}

TEST(TapModeNames, ByWorkMode) {
    const struct {
        int mode;
        const char16_t *name;
    } cases[] = {{0, u"Search Mode"},   {3, u"Single Mode"},   {8, u"Manage Tags Mode"}, {11, u"Kardle Mode"},
                 {10, u"Unknown mode"}, {12, u"Unknown mode"}, {-1, u"Unknown mode"}};
    for (const auto &c : cases)
        EXPECT_EQ(GetModeName(c.mode), c.name) << c.mode;
}

} // namespace
