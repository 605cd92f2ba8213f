// The TagBag pane in the running program over the shared tagging fixture: the words of a file's path and
// title split into phrases and words, an MP3's values, the recent tags up to the limit, the kinds while the
// TAP grows a button, the selection kept over a fill; presses on real buttons (feeding text into the TAP's
// growing button, a match, Alt on another button, Shift on a recent tag, a suggested tag without an
// identifier picture, which the fake forum never hears of), the button menu, the source commands; the pane
// and its bar grabbed to a PNG.
#include "controls/tag_button.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/docking.h"
#include "cvplatformgui/media_fakes.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/sound.h"
#include "cvtest/fake_forum_server.h"
#include "cvtest/gui.h"
#include "cvweb/cvweb.h"
#include "metadata/file_compartments.h"
#include "running_frame.h"
#include "shell/child_frm.h"
#include "sound_recorder.h"
#include "tagging/tabview.h"
#include "tagging/tag_bag_view.h"
#include "tagging_fixture.h"
#include "tagtrees/tap_layout.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using desktest::TaggingData;

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

class TagBag : public desktest::TapRunningFrame {
protected:
    // A failed ASSERT inside a helper only leaves that helper, so HasFatalFailure is asked after
    // each one before its result is used. The pane is floated at a fixed size, the TAP is drawn
    // with Animals as its first tab, and all the listed sources are switched off, so each test
    // turns on just those it needs.
    void SetUp() override {
        TapRunningFrame::SetUp();
        if (HasFatalFailure())
            return;
        tap_ = &ShowTapPane(data_, dir_.path());
        if (HasFatalFailure())
            return;
        frame_.OnShowPane(kPaneTagBag);
        bag_ = doc_.m_pTagBagView;
        ASSERT_NE(bag_, nullptr);
        FloatPaneAtSize(bag_->GetWidget(), QSize(640, 320));
        doc_.m_nAutoNavigationButtons = 0;
        doc_.m_bShowSummaryTab = 0;
        DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
        ASSERT_EQ(tap_->m_tabs.GetItemText(0), u"Animals");
        SourcesOff();
    }
    void TearDown() override {
        // The effects thread may still call the recorder in sound_, so it has to finish before the
        // fixture's members are destroyed.
        desktest::WaitForSoundEffects(doc_);
        // The hook may hold references to locals of the test body, which are gone by now, so it is
        // removed before the frame is torn down.
        cvgui::SetMessageBoxHook({});
        CCorvaneDoc::FreePathList(&doc_.m_recentTaps);
        TapRunningFrame::TearDown();
    }

    void SourcesOff() {
        // Walks the settings through pointers to members, so a further source needs only another
        // entry in this list.
        for (int CCorvaneDoc::*setting :
             {&CCorvaneDoc::m_nTagBagPathSegment, &CCorvaneDoc::m_nTagBagMp3Strings, &CCorvaneDoc::m_nTagBagSummaryInfo,
              &CCorvaneDoc::m_nTagBagAutoShatter, &CCorvaneDoc::m_nTagBagRecentlyUsedKeywords,
              &CCorvaneDoc::m_nTagBagAllTagsExtras, &CCorvaneDoc::m_nTagBagInternetSuggestions,
              &CCorvaneDoc::m_nTagbagShowImportableKeywords})
            doc_.*setting = 0;
    }
    // The in-use buttons as (caption, kind), slot by slot.
    std::vector<std::pair<std::u16string, int>> Shown() const {
        std::vector<std::pair<std::u16string, int>> shown;
        // Used buttons stand in one run from slot 0, so the first unused one ends the list.
        // Buttons behind it are left over from fuller bags.
        for (int i = 0; i < bag_->m_nButtonCount; ++i) {
            const CTagButton *b = bag_->GetButton(i);
            if (!b->m_bInUse)
                break;
            shown.emplace_back(b->GetWindowText(), b->m_nKind);
        }
        return shown;
    }
    // Kind 0 matches any kind, and the first hit wins. A caption can show under two kinds, as a
    // phrase and as a word for instance, so tests that care pass the kind. The result is -1 when
    // nothing matches.
    int SlotOf(const std::u16string &caption, int kind = 0) const {
        const auto shown = Shown();
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i].first == caption && (kind == 0 || shown[i].second == kind))
                return static_cast<int>(i);
        return -1;
    }
    CTagButton *Button(const std::u16string &caption, int kind = 0) const {
        const int slot = SlotOf(caption, kind);
        return slot < 0 ? nullptr : bag_->GetButton(slot);
    }
    // A recent tap of the keyword on its tab's path.
    void AddRecent(std::uint32_t tab, std::uint32_t keyword) {
        // Paths are node values from the tab down to the keyword, ended by a 0 that readers of the
        // list stop at.
        const LPARAM path[] = {TaggingData::Data(tab), TaggingData::Data(keyword), 0};
        CCorvaneDoc::AddPathToList(&doc_.m_recentTaps, path, CCorvaneDoc::kRecentTapWeight);
    }
    // The button's press with the key held as the key state reads it.
    void PressHolding(CTagButton *button, Qt::Key key, Qt::KeyboardModifier mod) {
        // Sends the press message with the slot number instead of clicking. SendMessage returns
        // only after the press is handled, so the key is still down while the pane reads it. The
        // button must belong to the bag, since the search for its slot ends only when it is found.
        QWidget *w = button->GetWidget();
        QTest::keyPress(w, key, mod);
        // Alt is read straight from the key state, while Shift is a member that ReadModifierKeys
        // has to refresh first. The check shows that the key is seen as held before the press is
        // sent.
        ASSERT_TRUE(mod == Qt::AltModifier ? CTabView::IsAltDown() : (tap_->ReadModifierKeys(), tap_->m_bShiftDown));
        int slot = 0;
        while (bag_->GetButton(slot) != button)
            ++slot;
        bag_->SendMessage(CTagBagView::ButtonPressMessage(), static_cast<WPARAM>(slot), 0);
        QTest::keyRelease(w, key, Qt::NoModifier);
    }
    // A click on the real button; its press arrives as a posted message.
    static void Click(CTagButton *button, Qt::KeyboardModifiers mods = {}) {
        // Waits until the button is visible and moves the pointer over it before clicking. The
        // processEvents call at the end delivers the posted press, but callers still spin on the
        // effect they expect.
        ASSERT_NE(button, nullptr);
        QWidget *w = button->GetWidget();
        ASSERT_TRUE(cvtest::SpinUntil([w] { return w->isVisible(); }));
        desktest::Hover(w, w->rect().center());
        QTest::mouseClick(w, Qt::LeftButton, mods, w->rect().center());
        QCoreApplication::processEvents();
    }
    // Gives the focus slot the file's own tree: its statistics (path words) and, for music, its tags.
    void ShowFile(const fs::path &file, bool readTags) {
        // Works directly on the picture view's focus slot: sets the path, drops the old file's
        // texts, reads the new ones and rebuilds the file tree from them. A bag filled afterwards
        // takes its words from that tree.
        CPictureCtrl &slot = doc_.m_pPictureView->FocusSlotState();
        slot.path = cvplat::Utf8ToUtf16(file.string());
        // Each text is owned by the slot, so it is freed before the new file is read. Nulling the
        // pointer keeps a compartment the reader does not fill from pointing at freed memory.
        for (char *&text : slot.compartments) {
            if (text)
                CvMarkup_xml_free(text);
            text = nullptr;
        }
        if (readTags)
            ReadFileMetadata(-1, slot.path.c_str(), slot.compartments.data(), 0, 0);
        else
            GetFileStatXml(slot.compartments.data(), 0, 0, slot.path.c_str(), 0, 0);
        // The slot and the refresh below are given the same image number, so the tree is built for
        // the picture the slot holds.
        slot.imageId = 41;
        doc_.RefreshFileMetadataTree(data_.fileTree, 41);
    }
    static bool HasKeyword(CTreeCtrl &tree, std::uint32_t keyword) { return TaggingData::Find(tree, keyword); }

    cvtest::TempDir dir_{"tag_bag"};
    TaggingData data_;
    CTabView *tap_ = nullptr;
    CTagBagView *bag_ = nullptr;
    // Takes the place of the program's sound output while the fixture lives, so presses make no
    // real sound, and puts the previous one back when it goes.
    desktest::SoundRecorder sound_;
};

TEST_F(TagBag, PathPhrasesComeFirstTheirWordsLaterAndADoubleClickSplitsAPhraseInPlace) {
    const fs::path folder = dir_.path() / "Summer_Trip 2023";
    fs::create_directories(folder);
    const fs::path picture = folder / "beach day.jpg";
    ASSERT_EQ(cvtest::Run({"convert", "-size", "40x30", "xc:khaki", picture.string()}).exitCode, 0);
    // The path setting supplies the phrases, here the folder name and the file title; the shatter
    // setting adds their single words as buttons of another kind.
    doc_.m_nTagBagPathSegment = 1;
    doc_.m_nTagBagAutoShatter = 1;
    ShowFile(picture, false);
    bag_->PopulateButtons(0, 0);

    // The folder name splits at the underscore and at the blank into Summer, Trip and 2023. The
    // words must stand behind the phrase they come from.
    const int trip = SlotOf(u"Summer_Trip 2023", CTagBagView::kKindPathSegment);
    const int beach = SlotOf(u"beach day", CTagBagView::kKindPathSegment);
    ASSERT_GE(trip, 0);
    ASSERT_GE(beach, 0);
    for (const char16_t *word : {u"Summer", u"Trip", u"2023"})
        EXPECT_GT(SlotOf(word, CTagBagView::kKindPathWord), trip) << std::string(word, word + 4);
    for (const char16_t *word : {u"beach", u"day"})
        EXPECT_GT(SlotOf(word, CTagBagView::kKindPathWord), beach);

    // A double click on the phrase shows its words right after it, as phrases; a second one takes them away.
    QWidget *w = bag_->GetButton(trip)->GetWidget();
    // The double click refills the bag, so the test waits for a word to appear with the phrase's
    // kind. The kind matters, because Summer is already there as a path word.
    QTest::mouseDClick(w, Qt::LeftButton, {}, w->rect().center());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return SlotOf(u"Summer", CTagBagView::kKindPathSegment) >= 0; }));
    // The slot is looked up again after the refill instead of trusting the number found before it,
    // and the widget for the second double click is fetched from that new slot.
    const int phrase = SlotOf(u"Summer_Trip 2023", CTagBagView::kKindPathSegment);
    EXPECT_EQ(SlotOf(u"Summer", CTagBagView::kKindPathSegment), phrase + 1);
    EXPECT_EQ(SlotOf(u"Trip", CTagBagView::kKindPathSegment), phrase + 2);
    EXPECT_EQ(SlotOf(u"2023", CTagBagView::kKindPathSegment), phrase + 3);
    w = bag_->GetButton(phrase)->GetWidget();
    QTest::mouseDClick(w, Qt::LeftButton, {}, w->rect().center());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return SlotOf(u"Summer", CTagBagView::kKindPathSegment) < 0; }));
    // The split phrases are remembered in this list, and the second double click must take its
    // entry out again; otherwise the next fill would split the phrase once more.
    EXPECT_TRUE(bag_->m_shatterPhrases.empty());

    // With no file shown no earlier file's words stay.
    data_.fileTree->DeleteAllItems();
    bag_->PopulateButtons(0, 0);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(TagBag, WordButtonsKeepKnownKindsSplitChosenPhrasesAndStopBeforeTheLimit) {
    // The entries cover a phrase marked for splitting, a known kind, the unknown kind 999, a value
    // with the 0x10000 bit set and a caption with leading filler.
    CV_KWLIST_STRUCT_T words{0, 0, 1, nullptr, nullptr};
    const std::pair<const char *, uintptr_t> entries[] = {
        {"Summer Holiday", 265}, {"Paris", 286}, {"odd", 999}, {"Nice", 0x10000 | 263}, {"_ Lake", 265}};
    for (const auto &[text, value] : entries)
        CvMarkup_ModifyKwList(&words, reinterpret_cast<uintptr_t>(text), value, CV_KW_APPEND, "test");
    bag_->m_shatterPhrases = {u"Summer Holiday"};
    // The index is one above the slot it fills next, so 1 means slot 0. Five entries give seven
    // buttons, as the chosen phrase adds its two words, and the index ends at 8.
    int index = 1;
    doc_.AddTagBagWordButtons(&words, &index, 0);
    ASSERT_EQ(index, 8);
    // The unknown 999 comes out as 296, and 0x10000 | 263 as plain 263: only the low part sets the
    // kind.
    EXPECT_EQ(Shown(), (std::vector<std::pair<std::u16string, int>>{{u"Summer Holiday", 265},
                                                                    {u"Summer", 265},
                                                                    {u"Holiday", 265},
                                                                    {u"Paris", 286},
                                                                    {u"odd", 296},
                                                                    {u"Nice", 263},
                                                                    {u"Lake", 265}}))
        << "leading blanks and underscores leave the caption";
    // Near the limit only what fits below 199 is placed.
    index = 197;
    doc_.AddTagBagWordButtons(&words, &index, 0);
    EXPECT_EQ(index, 199);
    EXPECT_EQ(bag_->GetButton(196)->GetWindowText(), u"Summer Holiday");
    EXPECT_EQ(bag_->GetButton(197)->GetWindowText(), u"Summer");
    CvMarkup_FreeKwList(&words);
}

TEST_F(TagBag, EachMp3ValueShowsOnceHoweverOftenTheBagIsFilled) {
    // The music file is made with outside tools, so a machine without them skips the test instead
    // of failing it.
    if (!cvtest::HaveTool("lame") || !cvtest::HaveTool("id3v2") || !cvtest::HaveTool("sox"))
        GTEST_SKIP() << "sox, lame and id3v2 make the music file";
    const fs::path wave = dir_.path() / "tone.wav";
    const fs::path music = dir_.path() / "tone.mp3";
    ASSERT_EQ(cvtest::Run({"sox", "-n", "-r", "44100", "-c", "1", wave.string(), "synth", "1", "sine", "440"}).exitCode,
              0);
    ASSERT_EQ(cvtest::Run({"lame", "--quiet", "--id3v2-only", wave.string(), music.string()}).exitCode, 0);
    ASSERT_EQ(cvtest::Run({"id3v2", "-a", "Quiet Heron", "-t", "Morning Tide", music.string()}).exitCode, 0);
    doc_.m_nTagBagMp3Strings = 1;
    ShowFile(music, true);
    // Filling three times over the same tree shows that one fill leaves nothing behind for the
    // next to repeat. The count is of caption and kind together, so exactly one button of kind 263
    // may carry each value.
    for (int fill = 0; fill < 3; ++fill) {
        bag_->PopulateButtons(0, 0);
        const auto shown = Shown();
        for (const char16_t *value : {u"Quiet Heron", u"Morning Tide"})
            EXPECT_EQ(std::count(shown.begin(), shown.end(), std::pair<std::u16string, int>(value, 263)), 1)
                << "fill " << fill;
    }
}

TEST_F(TagBag, RecentTagsStopAtTheLimitAndNoTagShowsTwice) {
    // 250 tags of a vocabulary of their own, each tapped lately.
    std::string elements;
    // The names run from T1000 to T1249, 250 in all, which is more than the bag can show.
    for (int i = 0; i < 250; ++i)
        elements += TaggingData::Element(("T" + std::to_string(1000 + i)).c_str(), "button");
    const std::string uri = TaggingData::Uri("username", "many");
    const fs::path file = dir_.path() / "many.cvtv";
    ASSERT_TRUE(
        cvtest::WriteFile(file, TaggingData::Vocabulary("many", uri, TaggingData::Element("Many", "tab", elements))));
    int root = 0;
    ASSERT_EQ(doc_.LoadVocabularyFile(cvplat::Utf8ToUtf16(file.string()).c_str(), u"many.cvtv", 0, &root), 0);
    const std::uint32_t many = CvDbE_LookUpKeyword("Many", CvDbs_GetRoot(uri.c_str()), 0, 0, 1);
    ASSERT_NE(many, 0u);
    for (int i = 0; i < 250; ++i) {
        const std::uint32_t tag = CvDbE_LookUpKeyword(("T" + std::to_string(1000 + i)).c_str(), many, 0, 0, 1);
        ASSERT_NE(tag, 0u) << i;
        AddRecent(many, tag);
    }
    doc_.m_nTagBagRecentlyUsedKeywords = 0x10001;
    bag_->PopulateButtons(0, 0);
    // The fill starts at index 1 and stops at 199, so it places 199 - 1 = 198 buttons, in slots 0
    // to 197.
    EXPECT_EQ(Shown().size(), 198u);
    EXPECT_EQ(bag_->m_nFillEnd, 199);

    // Every source off: the bag is empty.
    SourcesOff();
    bag_->PopulateButtons(0, 0);
    EXPECT_TRUE(Shown().empty());

    // Slot 0's tag is not placed a second time.
    CCorvaneDoc::FreePathList(&doc_.m_recentTaps);
    // Cat is added at both ends of the list, so a fill that did not look at slot 0 would show it
    // again after Dog.
    for (const std::uint32_t k : {data_.cat, data_.dog, data_.cat})
        AddRecent(data_.animals, k);
    doc_.m_nTagBagRecentlyUsedKeywords = 0x10001;
    bag_->PopulateButtons(0, 0);
    EXPECT_EQ(Shown(), (std::vector<std::pair<std::u16string, int>>{{u"Cat", 473}, {u"Dog", 473}}));
}

TEST_F(TagBag, WhileTheTapGrowsAButtonEveryButtonFeedsTextAndTheSelectionFollowsItsNode) {
    for (const std::uint32_t k : {data_.cat, data_.dog, data_.owl})
        AddRecent(data_.animals, k);
    doc_.m_nTagBagRecentlyUsedKeywords = 0x10001;
    bag_->PopulateButtons(0, 0);
    ASSERT_EQ(Shown().size(), 3u);

    std::u16string text = u"cx";
    // A return of 0 means the TAP now has a growing button. While it grows, a press in the bag is
    // meant to add text to it, so the refill gives the shown buttons the text-feeding kind
    // whatever their source.
    ASSERT_EQ(tap_->StartNewButton(text, 3), 0);
    bag_->PopulateButtons(0, 0);
    for (const auto &[caption, kind] : Shown())
        EXPECT_EQ(kind, CTagBagView::kKindFeedsText) << caption.size();
    // Abandoning the button only changes the TAP's state; the bag needs another fill before its
    // buttons get their own kinds back.
    tap_->AbandonNewButton(FALSE);
    bag_->PopulateButtons(0, 0);
    for (const auto &[caption, kind] : Shown())
        EXPECT_EQ(kind, CTagBagView::kKindRecent);

    // Dog is selected; a newer tap of Fox pushes it one slot on, and the selection goes with it.
    bag_->m_nFocusButton = SlotOf(u"Dog");
    ASSERT_EQ(bag_->m_nFocusButton, 1);
    // The list is built anew with Fox in front. The order of adding is the order shown, so Dog
    // moves from slot 1 to slot 2 behind Fox and Cat.
    CCorvaneDoc::FreePathList(&doc_.m_recentTaps);
    for (const std::uint32_t k : {data_.fox, data_.cat, data_.dog, data_.owl})
        AddRecent(data_.animals, k);
    bag_->PopulateButtons(0, 0);
    // A selection kept by slot number would still be 1 and would now mean Cat.
    EXPECT_EQ(bag_->m_nFocusButton, 2);
}

TEST_F(TagBag, WordPressesGrowOneTapButtonAndAMatchPressGoesToItsTab) {
    const fs::path folder = dir_.path() / "Summer_Trip 2023";
    fs::create_directories(folder);
    const fs::path picture = folder / "beach day.jpg";
    ASSERT_EQ(cvtest::Run({"convert", "-size", "40x30", "xc:khaki", picture.string()}).exitCode, 0);
    doc_.m_nTagBagPathSegment = 1;
    doc_.m_nTagBagAutoShatter = 1;
    ShowFile(picture, false);
    bag_->PopulateButtons(0, 0);

    // No button is growing yet, so this press on a path word starts one with the word as its
    // caption.
    Click(Button(u"beach", CTagBagView::kKindPathWord));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return tap_->m_bGrowingButton == TRUE; }));
    EXPECT_EQ(doc_.m_strNewButtonCaption, u"beach");
    EXPECT_EQ(tap_->GetButton(tap_->m_nGrowButton)->GetWindowText(), u"beach");
    // Once the TAP button grows, the bag's buttons have changed kind, so the same words are now
    // looked up as text-feeding ones. The press joins "day" to "beach" with a blank between them.
    Click(Button(u"day", CTagBagView::kKindFeedsText));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_strNewButtonCaption == u"beach day"; }));
    // A caption that already ends in a blank must not get a second one: "beach day " and 2023 give
    // "beach day 2023".
    doc_.m_strNewButtonCaption += u" ";
    Click(Button(u"2023", CTagBagView::kKindFeedsText));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_strNewButtonCaption == u"beach day 2023"; }));
    EXPECT_FALSE(HasKeyword(*data_.fileTree, data_.cat));

    // A match of the grown text: its press ends the growing and shows Owl's tab, Birds, without a tap.
    tap_->AbandonNewButton(FALSE);
    std::u16string owl = u"Owl";
    // Growing starts again with a text that is a tag's full name, so the refill offers that tag as
    // a match.
    ASSERT_EQ(tap_->StartNewButton(owl, 3), 0);
    bag_->PopulateButtons(0, 0);
    CTagButton *match = Button(u"Owl", CTagBagView::kKindMatch);
    ASSERT_NE(match, nullptr);
    Click(match);
    // The press arrives as a posted message, so the match button's disappearance is the sign that
    // it has been handled. The state checks below are meaningful only after that.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return SlotOf(u"Owl", CTagBagView::kKindMatch) < 0; }));
    EXPECT_TRUE(doc_.m_strNewButtonCaption.empty());
    EXPECT_TRUE(tap_->m_strTyped.empty());
    EXPECT_FALSE(tap_->m_bGrowingButton);
    EXPECT_EQ(tap_->m_tabs.GetItemText(tap_->m_tabs.GetCurSel()), u"Birds");
    // The press moved the TAP to the tag's tab but put nothing in the file.
    EXPECT_FALSE(HasKeyword(*data_.fileTree, data_.owl));
}

TEST_F(TagBag, AltAcceptsAnOtherButtonWithoutTappingAndShiftTapsARecentTagKeepingIt) {
    // This source offers tags that the TagSet tree lacks, so Fox can show up as an Other button.
    doc_.m_nTagBagAllTagsExtras = 1;
    bag_->PopulateButtons(0, 0);
    CTagButton *fox = Button(u"Fox", CTagBagView::kKindOther);
    ASSERT_NE(fox, nullptr) << "Fox is not in the TagSet tree";
    // With Alt held, the press puts Fox into the TagSet tree; the check after the wait makes sure
    // that the file's tree did not get it as well.
    PressHolding(fox, Qt::Key_Alt, Qt::AltModifier);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return TaggingData::Find(*data_.tagSet, data_.fox) != nullptr; }));
    EXPECT_FALSE(HasKeyword(*data_.fileTree, data_.fox));

    // Shift on a recent tag taps it with its significance and quality, and adds no recent tap.
    doc_.m_nTagBagAllTagsExtras = 0;
    AddRecent(data_.animals, data_.cat);
    doc_.m_nTagBagRecentlyUsedKeywords = 0x10001;
    bag_->PopulateButtons(0, 0);
    CTagButton *cat = Button(u"Cat", CTagBagView::kKindRecent);
    ASSERT_NE(cat, nullptr);
    PressHolding(cat, Qt::Key_Shift, Qt::ShiftModifier);
    ASSERT_TRUE(HasKeyword(*data_.fileTree, data_.cat));
    // Its significance and quality are recorded with the path; no plain recent tap of Cat is added.
    ASSERT_NE(tap_->m_pQualityNode, nullptr);
    // Goes through each recorded path up to its closing 0 and counts the quality node. A sum of 1
    // means that it was recorded once, for this one tap.
    int withQuality = 0;
    for (int i = 0; i < doc_.m_recentTaps.count; ++i)
        for (const auto *p = reinterpret_cast<const LPARAM *>(doc_.m_recentTaps.keys[i]); *p; ++p)
            withQuality += *p == reinterpret_cast<LPARAM>(tap_->m_pQualityNode);
    EXPECT_EQ(withQuality, 1);
}

TEST_F(TagBag, TheMenuGraysWhatATextButtonCannotDoAndOffersRemovalOnlyWithAFileItem) {
    // Builds the menu for a slot and returns its commands in order with their enabled state.
    // Entries without a command number, such as separators, are passed over.
    const auto items = [&](int slot) {
        bag_->m_nMenuButton = slot;
        std::unique_ptr<CMenu> menu = bag_->BuildButtonMenu();
        std::vector<std::pair<UINT, bool>> out;
        for (QAction *action : menu->GetQMenu()->actions())
            if (const std::optional<UINT> id = cvgui::CommandIdOf(action))
                out.emplace_back(*id, action->isEnabled());
        return out;
    };
    // SetButton moves the index on as it places a button, so the text button lands in slot 0 and
    // Dog in slot 1, leaving the index at 3.
    int index = 1;
    bag_->SetButton(data_.fileTree, &index, 0, u"words", CTagBagView::kKindText, FALSE, nullptr, 0, TRUE, nullptr);
    const LPARAM toDog[] = {TaggingData::Data(data_.animals), TaggingData::Data(data_.dog), 0};
    doc_.AddTagBagSummaryButton(data_.fileTree, TaggingData::Node(data_.dog), &index, CTagBagView::kKindExisting, toDog,
                                2, FALSE, FALSE);
    ASSERT_EQ(index, 3);
    // Dog is tied to an item of the file tree, and its menu has one command more than the text
    // button's: 141, at the front. The text button has no tag behind it, so only 32850 stays
    // enabled there.
    ASSERT_NE(bag_->GetButton(1)->m_hFileItem, nullptr);
    EXPECT_EQ(items(0),
              (std::vector<std::pair<UINT, bool>>{
                  {32885, false}, {210, false}, {32979, false}, {32850, true}, {178, false}, {32809, false}}));
    EXPECT_EQ(items(1),
              (std::vector<std::pair<UINT, bool>>{
                  {141, true}, {32885, true}, {210, false}, {32979, true}, {32850, true}, {178, true}, {32809, true}}));
    EXPECT_NE(bag_->GetButton(1)->m_nKind, CTagBagView::kKindExisting) << "Dog in the file takes the TAP's look";
}

TEST_F(TagBag, ASuggestedTagWithoutIdentifierPicturesTellsAtOnce) {
    // The forum the program would download from hears nothing.
    webtest::FakeForum &forum = webtest::SharedForum();
    CCvWebApp::SetForumBaseUrl(forum.Base() + "forum/");
    forum.ClearRequests();
    std::vector<std::u16string> told;
    // Keeps the text of each message box and answers OK, so no dialog waits for a user.
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        told.emplace_back(text);
        return IDOK;
    });
    // The button is placed by hand, since no source is on that would suggest a tag. The fill end
    // is then set to match, as a regular fill would have done.
    int index = 1;
    const LPARAM one[] = {TaggingData::Data(data_.fox), 0};
    bag_->SetButton(data_.fileTree, &index, TaggingData::Data(data_.fox), u"Fox", CTagBagView::kKindSuggested, FALSE,
                    one, 1, FALSE, nullptr);
    bag_->m_nFillEnd = index;
    Click(bag_->GetButton(0));
    // Waiting for the message first makes the later checks count: by then the press has been
    // handled, and neither a tag in the file nor a request to the forum may have come of it.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !told.empty(); }));
    EXPECT_NE(told.front().find(u"Could not access the URI for this vocabulary"), std::u16string::npos);
    EXPECT_FALSE(HasKeyword(*data_.fileTree, data_.fox));
    EXPECT_TRUE(forum.Requests().empty());
}

TEST_F(TagBag, SourceCommandsSwitchTheirSettingsAndCheckMarks) {
    struct Case {
        UINT id;
        int CCorvaneDoc::*setting;
        int before, after;
        bool checked;
    };
    // Each row gives a command, the setting it works on, the value before and after, and the check
    // mark expected then. The check does not simply follow the setting: 33151 turns 0x10001 into 0
    // and is checked, while 1685 turns 1 into 0 and is not.
    const Case cases[] = {
        {1685, &CCorvaneDoc::m_nTagBagPathSegment, 1, 0, false},
        {33151, &CCorvaneDoc::m_nTagBagPathSegment, 0x10001, 0, true},
        {33152, &CCorvaneDoc::m_nTagBagPathSegment, 1, 0x10001, true},
        {1686, &CCorvaneDoc::m_nTagBagButtonIcons, 1, 0, false},
        {1693, &CCorvaneDoc::m_nTagBagRecentlyUsedKeywords, 0x10001, 0, false},
        {33435, &CCorvaneDoc::m_nTagBagRecentlyUsedKeywords, 0x10000, 1, true},
        {33436, &CCorvaneDoc::m_nTagBagRecentlyUsedKeywords, 0, 0x10001, true},
        {33149, &CCorvaneDoc::m_nTagBagIptcKeywords, 1, 0x10001, true},
        {33150, &CCorvaneDoc::m_nTagBagIptcKeywords, 0x10001, 1, true},
        {33154, &CCorvaneDoc::m_nTagBagMp3Strings, 0, 0x10001, true},
        {1690, &CCorvaneDoc::m_nTagBagSummaryInfo, 1, 0, false},
        {33354, &CCorvaneDoc::m_nTagBagAllTagsExtras, 0, 1, true},
        {33359, &CCorvaneDoc::m_nTagbagShowImportableKeywords, 0, 1, true},
    };
    for (const Case &c : cases) {
        // The value before is written straight into the document, so the rows do not depend on
        // each other although several share a setting.
        doc_.*c.setting = c.before;
        bag_->SendMessage(WM_COMMAND, c.id, 0);
        EXPECT_EQ(doc_.*c.setting, c.after) << c.id;
        // Asks the pane for the command's state the way a toolbar or menu would, after the command
        // has run.
        CCmdUI ui;
        ui.m_nID = c.id;
        ui.DoUpdate(bag_, FALSE);
        EXPECT_EQ(ui.m_nCheck, c.checked ? 1 : 0) << c.id;
    }
    // The recent-tags switches work in the recent-tags bar's mode only; the modes need no refill.
    bag_->SendMessage(WM_COMMAND, CTagBagView::ID_MIGRATION_TOOLBAR, 0);
    CCmdUI recent;
    recent.m_nID = 1693;
    recent.DoUpdate(bag_, FALSE);
    EXPECT_FALSE(recent.m_bEnabled);
    // The same update object is asked again after the switch back, so it must be enabled actively
    // and not just left alone. The recent-tags mode is number 0.
    bag_->SendMessage(WM_COMMAND, CTagBagView::ID_RECENT_TOOLBAR, 0);
    recent.DoUpdate(bag_, FALSE);
    EXPECT_TRUE(recent.m_bEnabled);
    EXPECT_EQ(bag_->m_nToolbarMode, 0);
}

TEST_F(TagBag, TheRunningPaneShowsItsSourcesAndACatPressTapsIt) {
    doc_.m_nTagBagPathSegment = 1;
    doc_.m_nTagBagSummaryInfo = 1;
    doc_.m_nTagBagRecentlyUsedKeywords = 0x10001;
    AddRecent(data_.animals, data_.cat);
    ShowFile(data_.dogJpg, false);
    // Dog below the file's root item, as the file would give it.
    CTreeCtrl &tree = *data_.fileTree;
    // The path names the parents only, here Animals; Dog itself is passed as the next argument.
    // The entry goes below the tree's root item, and a null result would mean that none was made.
    perTreenode *toDog[] = {TaggingData::Node(data_.animals)};
    ASSERT_NE(CvDb_NoteWhackedPath(toDog, 1, TaggingData::Node(data_.dog), &tree, 0, nullptr, 0, nullptr, 0, nullptr,
                                   nullptr, nullptr, 0, 1, "en", tree.GetRootItem(), -1, nullptr, 1),
              nullptr);
    bag_->PopulateButtons(0, 0);
    // Captions are compared with case, so "dog" from the file's title and "Dog" from its tag are
    // two different buttons.
    ASSERT_GE(SlotOf(u"dog"), 0) << "the file title";
    ASSERT_GE(SlotOf(u"Dog"), 0) << "the file's own tag";
    CTagButton *cat = Button(u"Cat", CTagBagView::kKindRecent);
    ASSERT_NE(cat, nullptr);

    // The bar: its split buttons drop down the source menus.
    CWnd *up = bag_->GetParent();
    // The pane sits some levels below its frame, so the parents are climbed until one is a
    // CChildFrm. The walk ends with null if there is none, and the cast after it then fails the
    // assertion.
    while (up && !dynamic_cast<CChildFrm *>(up))
        up = up->GetParent();
    auto *host = dynamic_cast<CChildFrm *>(up);
    ASSERT_NE(host, nullptr);
    CXTPToolBar *bar = host->GetToolBar();
    ASSERT_NE(bar, nullptr);
    for (const UINT id : {1685u, 1687u, 1688u, 1693u})
        EXPECT_EQ(bar->GetControlType(id), xtpControlSplitButtonPopup) << id;
    fs::create_directories(kArtefacts);
    QWidget *pane = host->GetWidget();
    // Lets pending layout and paint events run, so the picture shows the filled pane.
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->grab().save(QString::fromStdString((kArtefacts / "tag_bag_pane.png").string())));

    // A plain click on a recent tag, with no key held and no button growing, taps it: Cat must
    // turn up in the file's tree.
    Click(cat);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return HasKeyword(*data_.fileTree, data_.cat); }));
}

} // namespace
