// The tag-button search and the simple search in the running frame: presses on the palette's and the
// sections' real buttons, the tab row, the parent and Any Tag bookkeeping, the button limit, typed terms
// with their marks and options, the result limit and the parameter dialog's range. Pictures of the two
// modes go to artefacts/.
#include "search_pane_fixture.h"

#include "dialog_answer.h"

#include "cvstore/param_values.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Fixture that puts the Search pane into its tag-button mode and works it through real widgets.
// Tests open a tab with OpenTabOf, press buttons with Press, then read the sections' button pools,
// the tags' status bits and the loads recorded by strip_. Pool and section numbers agree: 1 is
// All, 2 is Any and 3 is Not, with the palette and the qualifiers in pools of their own.
class SearchWhack : public SearchPane {
protected:
    void SetUp() override {
        SearchPane::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so without this check the
        // lines below would run on a pane that is half set up.
        if (HasFatalFailure())
            return;
        view_->SwitchMode(CWhackSearchView::kModeTagButtons);
        whack_ = &view_->GetSearchWhack();
        ASSERT_TRUE(whack_->m_bInitialised);
        // The hook stands in for the real message box, which would wait for a user. It keeps the
        // text for the test to check and answers OK.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
    }
    void TearDown() override {
        // The hook holds this fixture's address, so it has to go before the fixture does; a later
        // message box would otherwise write to a dead boxes_.
        cvgui::SetMessageBoxHook({});
        SearchPane::TearDown();
    }

    // Opens the tag's tab the way the row does (the tag's item given) and clicks it, which fills the palette
    // with the tag's children.
    void OpenTabOf(uint32_t keyword, const std::u16string &child) {
        // An ASSERT in this helper leaves only the helper; the calling test carries on with its
        // next line.
        perTreenode *node = CvDbu_GetTS(keyword);
        HTREEITEM item = search_->RevealTag(&node, TRUE);
        ASSERT_NE(item, nullptr);
        whack_->RebuildTabs(item, 0);
        CTagTabCtrl &tabs = whack_->GetTabCtrl();
        // The tab is recognised by the node address it carries, not by its caption, so a tag of
        // the same name elsewhere cannot be taken for it.
        int index = -1;
        for (int i = 0; i < tabs.GetItemCount(); ++i) {
            TCITEMW tab{};
            tab.mask = TCIF_PARAM;
            tabs.GetItem(i, &tab);
            if (tab.lParam == reinterpret_cast<LPARAM>(node))
                index = i;
        }
        // One test covers two failures: -1 means no tab carries the node, and 0 would be the Home
        // tab, which stands for no tag.
        ASSERT_GT(index, 0) << "Home comes first";
        RECT rect{};
        ASSERT_TRUE(tabs.GetItemRect(index, &rect));
        QTest::mouseClick(tabs.GetWidget(), Qt::LeftButton, Qt::NoModifier,
                          QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
        // The palette may be filled only after the click has returned, so the helper waits for one
        // named child; buttons looked up afterwards belong to the new tab.
        ASSERT_TRUE(cvtest::SpinUntil([&] { return Palette(child) != nullptr; })) << "the palette shows the children";
    }
    // The in-use button of the pool whose caption is the name, with or without a count after it.
    CSearchButton *Button(int pool, const std::u16string &name) const {
        // The name must be the whole caption or be followed by a space and a bracket. So "beach"
        // finds "beach" and "beach (2)", but not "beach house (2)". Pool entries that are not in
        // use are passed over.
        for (const auto &button : whack_->GetPool(pool))
            if (button->m_bInUse) {
                const std::u16string caption = button->GetWindowText();
                if (caption == name || caption.starts_with(name + u" ("))
                    return button.get();
            }
        return nullptr;
    }
    CSearchButton *Palette(const std::u16string &name) const { return Button(CSearchWhack::kPalette, name); }
    // Looks for the tag's node instead of the caption. That is needed where the two differ, as
    // with the button of created_, which reads Any Tag.
    CSearchButton *ButtonFor(int pool, uint32_t keyword) const {
        for (const auto &button : whack_->GetPool(pool))
            if (button->m_bInUse && button->m_nodeData == reinterpret_cast<LPARAM>(CvDbu_GetTS(keyword)))
                return button.get();
        return nullptr;
    }
    int InUse(int pool) const {
        int n = 0;
        for (const auto &button : whack_->GetPool(pool))
            n += button->m_bInUse ? 1 : 0;
        return n;
    }
    // A click on the button, and the wait until its posted press has been handled.
    void Press(CSearchButton *button) {
        ASSERT_NE(button, nullptr);
        // The number of loads is taken before the click and the wait ends when it has grown. Press
        // therefore suits only presses that lead to a search whose result reaches strip_; any
        // other press runs into the timeout.
        const std::size_t loads = strip_.loads.size();
        QTest::mouseClick(button->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        ASSERT_TRUE(cvtest::SpinUntil([&] { return strip_.loads.size() > loads; }));
    }
    // Only the latest load counts, and it is sorted so that the order of delivery does not matter.
    // No load at all and a load without files both give an empty list.
    std::vector<std::u16string> StripFiles() const {
        return strip_.loads.empty() ? std::vector<std::u16string>{} : Sorted(strip_.loads.back().m_files);
    }
    std::u16string AnyTagCaption() const { return cvtext::Label("Messages/Panes/Search/Caption/Any Tag/Any Tag"); }
    void Grab(const char *name) {
        // Lets pending layout and paint events run first, so that the picture shows the state the
        // test has just reached.
        QCoreApplication::processEvents();
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(view_->GetWidget()->grab().save(QString::fromStdString((kArtefacts / name).string())));
    }

    CSearchWhack *whack_ = nullptr;
    // Texts of the message boxes raised so far, oldest first. Tests compare the whole list, so an
    // unexpected box fails them too.
    std::vector<std::u16string> boxes_;
};

TEST_F(SearchWhack, PaletteBeachTogglesInAndOutAndTypedWordsSearchTheSameStore) {
    OpenTabOf(places_, u"beach");
    CSearchButton *beach = Palette(u"beach");
    Press(beach);
    // The mask keeps the bits that tell the section; the status word can carry other bits above
    // them.
    EXPECT_EQ(Status(beach_) & 0xF, CV_SS_ALL);
    // The pointer is kept because the checks further down ask for this very button, not merely for
    // one with the same caption.
    CSearchButton *chosen = Button(1, u"beach");
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->GetToggleState());
    EXPECT_TRUE(chosen->IsWindowVisible());
    EXPECT_EQ(chosen->m_nKind, CSearchWhack::kIconAll);
    EXPECT_TRUE(beach->GetToggleState()) << "the palette button follows";
    EXPECT_EQ(StripFiles(), FilesCarrying(beach_));
    Grab("search_tag_buttons.png");

    // Ctrl+A (character 1 with Ctrl held) on a search button selects the whole strip; a plain character
    // does nothing.
    chosen->SendMessage(WM_CHAR, 1, 1);
    // The character 1 sent just before came without Ctrl and must select nothing. Of the three
    // characters sent, only the last, 1 with Ctrl down, may leave an entry in selections.
    QTest::keyPress(chosen->GetWidget(), Qt::Key_Control, Qt::ControlModifier);
    chosen->SendMessage(WM_CHAR, 'b', 1);
    chosen->SendMessage(WM_CHAR, 1, 1);
    QTest::keyRelease(chosen->GetWidget(), Qt::Key_Control);
    EXPECT_EQ(strip_.selections, (std::vector<std::array<int, 3>>{{1, 1, 0}}));

    // The second press takes beach out of the search but not out of the section: its button stays
    // in use, untoggled and with the listed icon, so the user can choose it again from there.
    Press(beach);
    EXPECT_EQ(Status(beach_) & 0xF, 0u);
    EXPECT_EQ(Button(1, u"beach"), chosen) << "the section button stays";
    EXPECT_FALSE(chosen->GetToggleState());
    EXPECT_EQ(chosen->m_nKind, CSearchWhack::kIconListed);

    // A press on the section button chooses it again.
    Press(chosen);
    EXPECT_EQ(Status(beach_) & 0xF, CV_SS_ALL);
    EXPECT_EQ(chosen->m_nKind, CSearchWhack::kIconAll);

    view_->SwitchMode(CWhackSearchView::kModeSimple);
    CSearchMain &simple = view_->GetSearchMain();
    QLineEdit *text = simple.GetTextEdit();
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("+beach -city"));
    // Return is pressed only after the count is taken, since the search may finish before the wait
    // below begins.
    const std::size_t loads = strip_.loads.size();
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return strip_.loads.size() > loads; }));
    // Both a.jpg and b.jpg carry beach, but b.jpg is also a city picture and -city removes it.
    EXPECT_EQ(StripFiles(), std::vector<std::u16string>{PathOf("a.jpg")});
    // A word marked with + enters Any as well as All, so both bits are set, unlike after a press
    // on a palette button, which sets All alone.
    EXPECT_EQ(Status(beach_) & 0xF, CV_SS_ALL | CV_SS_ANY);
    EXPECT_EQ(Status(city_) & 0xF, CV_SS_NOT);
    Grab("search_simple.png");
}

TEST_F(SearchWhack, ChoosingAChildTakesOutItsParentAndTheAnyTagStandsInWhileAnyIsEmpty) {
    // Nothing chosen yet: the Any Tag stands in Any as soon as a tag enters.
    Choose(places_, 1, false);
    ASSERT_NE(ButtonFor(1, places_), nullptr);
    CSearchButton *anyTag = ButtonFor(2, created_);
    ASSERT_NE(anyTag, nullptr) << "no Any tag: the Any Tag stands in";
    EXPECT_EQ(anyTag->GetWindowText(), AnyTagCaption());
    // beach is a child of places, and both are chosen for section 1. The narrower tag replaces the
    // wider one, in the button pool and in the status bits alike.
    Choose(beach_, 1, false);
    EXPECT_EQ(ButtonFor(1, places_), nullptr) << "the parent leaves the section";
    EXPECT_EQ(Status(places_) & CV_SS_ALL, 0u);

    Choose(city_, 2, false);
    EXPECT_EQ(ButtonFor(2, created_), nullptr) << "a real Any tag takes its place";
    EXPECT_EQ(Status(created_) & CV_SS_ANY, 0u);
    // OnRemove takes no argument: it works on the tag and section recorded by the last right
    // press, so these must be set first.
    whack_->SetRightPressed(reinterpret_cast<LPARAM>(CvDbu_GetTS(city_)), 2);
    whack_->OnRemove();
    EXPECT_EQ(Status(city_) & CV_SS_ANY, 0u);
    EXPECT_NE(ButtonFor(2, created_), nullptr) << "and comes back with the last one gone";
}

TEST_F(SearchWhack, ASectionTakes199ButtonsAndValuesAreNeverMerged) {
    // An odd number cannot be the address of a tag's node, which is aligned and so even. A note_
    // of 100, for example, would give 201.
    const LPARAM value = static_cast<LPARAM>(note_) * 2 + 1;
    for (int i = 0; i < 199; ++i)
        whack_->AddSearchButton(value, u"note value", 1, 0, 1, 0, 0, 1, 0, nullptr);
    // The same value was added 199 times. Tags are found again by their node, but a repeated value
    // gets a new button each time, which is how the section fills up here.
    EXPECT_EQ(InUse(1), 199) << "each value added takes a button of its own";
    EXPECT_TRUE(boxes_.empty());
    // This is the 200th button. The limit applies to buttons only: the user is told and no button
    // appears, yet the tag's All bit is set.
    const LPARAM other = reinterpret_cast<LPARAM>(CvDbu_GetTS(many_[0]));
    whack_->AddSearchButton(other, u"other100", 1, 0, 1, 0, 0, 1, 0, nullptr);
    EXPECT_EQ(boxes_, std::vector<std::u16string>{u"The maximum number of buttons has been used."});
    EXPECT_EQ(InUse(1), 199);
    EXPECT_EQ(Status(many_[0]) & CV_SS_ALL, CV_SS_ALL) << "the tag still enters the search";
}

// The strip shows beach's many pictures; the user presses beach (out) and city in the palette at once, so
// that the strip starts taking in every picture while city's search runs: it ends showing city's pictures,
// the second press's result.
TEST_F(SearchWhack, TwoPressesBackToBackLeaveTheSecondResultInTheStrip) {
    constexpr int kBeaches = 1000;
    const fs::path picture = dir_.path() / "a.jpg";
    // The real strip is used in this test and loads the pictures, so the catalogued names need
    // readable files behind them.
    ASSERT_EQ(cvtest::Run({"convert", "-size", "32x24", "xc:teal", picture.string()}).exitCode, 0);
    for (const char *name : {"b.jpg", "c.jpg", "d.jpg"})
        fs::copy_file(picture, dir_.path() / name);
    for (int i = 0; i < kBeaches; ++i) {
        // Starting at 1000 gives every name four digits, from beach1000.jpg to beach1999.jpg.
        const std::string name = "beach" + std::to_string(1000 + i) + ".jpg";
        fs::copy_file(picture, dir_.path() / name);
        Picture(name, {beach_});
    }
    frame_.OnShowPane(kPaneThumbStrip);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pThumbnailView != nullptr; }));
    CThumbsListCtrl &strip = doc_.m_pThumbnailView->m_wndThumbsList;
    // Results now go to the real strip instead of the recording strip_. Press would wait in vain
    // here, so the buttons are clicked directly.
    doc_.m_pThumbsList = &strip;
    // The limit becomes 2000, well above the 1004 pictures of the largest result; over the limit
    // nothing would be loaded.
    doc_.m_nMaxSearchResult = 2 * kBeaches;
    // Also true before a load has begun, so each wait first makes sure, by the file count or the
    // tag's status, that the expected search has taken place.
    const auto settled = [&] { return strip.m_loading == 0 && !strip.LoadersRunning(); };

    OpenTabOf(places_, u"beach");
    CSearchButton *beach = Palette(u"beach");
    CSearchButton *city = Palette(u"city");
    ASSERT_TRUE(beach && city);
    QTest::mouseClick(beach->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    // The count is the 1000 new pictures plus a.jpg and b.jpg, 1002 in all.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return settled() && strip.GetFileCount() == kBeaches + 2; }, 60000));

    // No wait stands between the two clicks: the second has to arrive while the first result is
    // still to be loaded.
    QTest::mouseClick(beach->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    QTest::mouseClick(city->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Status(city_) & CV_SS_ALL; }));
    EXPECT_EQ(Status(beach_) & CV_SS_ALL, 0u);
    ASSERT_TRUE(cvtest::SpinUntil(settled, 60000));
    // Both results went to the strip, every picture's first.
    const std::vector<std::u16string> cities = FilesCarrying(city_);
    const std::vector<CThumbHistoryEntry> &history = doc_.m_pThumbnailView->m_history;
    ASSERT_GE(history.size(), 2u);
    // With beach out and city not yet in, the search is empty and returns the whole catalogue:
    // 1000 beaches and a.jpg to d.jpg, 1004 files.
    EXPECT_EQ(history[history.size() - 2].m_files.size(), kBeaches + 4u);
    EXPECT_EQ(Sorted(history.back().m_files), cities);
    std::vector<std::u16string> shown;
    // The history tells only what the strip was given. Its items are read as well, because files
    // of the first result could still have slipped in after the second.
    for (int i = 0; i < strip.GetFileCount(); ++i)
        shown.push_back(strip.GetThumbItem(i)->m_path);
    EXPECT_EQ(Sorted(shown), cities) << shown.size() << " files in the strip";
    // The fixture's own strip is put back before tear-down, as the real one belongs to the frame's
    // pane.
    doc_.m_pThumbsList = &strip_;
}

TEST_F(SearchWhack, HomeIsTheFirstTabAndNextOnTheLastReopensIt) {
    OpenTabOf(places_, u"beach");
    CTagTabCtrl &tabs = whack_->GetTabCtrl();
    // With two tabs or more the last one is not Home, so the step to last - 1 below is a valid
    // tab.
    ASSERT_GE(tabs.GetItemCount(), 2);
    EXPECT_EQ(tabs.GetItemText(0), u"Home");
    // The table runs parallel to the tab row, entry i holding the tag of tab i. Home has no tag
    // and holds 0.
    EXPECT_EQ(whack_->GetTabTable(1).front(), 0);
    const int last = tabs.GetItemCount() - 1;
    tabs.SetCurSel(last);
    // The palette empties and Next fills it again from the same tab.
    const LPARAM tag = whack_->GetTabTable(1)[static_cast<std::size_t>(last)];
    // There is no tab to the right, so the selection stays, and the remembered tab and its table
    // entry must stay with it.
    whack_->OnNextTab();
    EXPECT_EQ(tabs.GetCurSel(), last);
    EXPECT_EQ(whack_->GetCurrentTab(1), last);
    EXPECT_EQ(whack_->GetTabTable(1)[static_cast<std::size_t>(last)], tag);
    whack_->OnPreviousTab();
    EXPECT_EQ(tabs.GetCurSel(), last - 1);
    tabs.SetCurSel(0);
    whack_->OnPreviousTab();
    EXPECT_EQ(tabs.GetCurSel(), 0) << "previous stops at Home";
    EXPECT_EQ(tabs.GetItemText(0), u"Home");
}

// --- Typed words ----------------------------------------------------------------------------------------

TEST(SearchTokenizer, MarksQuotesAndHyphens) {
    // One expected term: its text without the mark or the outer quotes, and the flags the mark or
    // the quotes set.
    struct Expected {
        const char16_t *text;
        bool plus, minus, qualify, quoted;
    };
    // A hyphen is a mark only at the start of a word, so a-b stays whole. Inside quotes a doubled
    // quote does not end the term and both characters are kept. Blank or empty input gives no
    // terms.
    const struct {
        const char16_t *input;
        std::vector<Expected> terms;
    } cases[] = {
        {u"+beach -city \"new york\" @dog a-b",
         {{u"beach", true, false, false, false},
          {u"city", false, true, false, false},
          {u"new york", false, false, false, true},
          {u"dog", false, false, true, false},
          {u"a-b", false, false, false, false}}},
        // A mark belongs to its own word only.
        {u"+sea sky -x y",
         {{u"sea", true, false, false, false},
          {u"sky", false, false, false, false},
          {u"x", false, true, false, false},
          {u"y", false, false, false, false}}},
        {u"   ", {}},
        {u"", {}},
        {u"\"a b\"\"c\"", {{u"a b\"\"c", false, false, false, true}}},
    };
    for (const auto &c : cases) {
        const std::vector<SearchTerm> terms = TokenizeSearchText(c.input);
        // The sizes must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(terms.size(), c.terms.size()) << QString::fromStdU16String(c.input).toStdString();
        for (std::size_t i = 0; i < terms.size(); ++i) {
            const Expected &e = c.terms[i];
            EXPECT_EQ(terms[i].text, e.text);
            EXPECT_EQ(std::make_tuple(terms[i].plus, terms[i].minus, terms[i].qualify, terms[i].quoted),
                      std::make_tuple(e.plus, e.minus, e.qualify, e.quoted))
                << QString::fromStdU16String(e.text).toStdString();
        }
    }
}

// Adds the simple mode to the tag-button fixture. The two modes share one search, so a test types
// words with Run and then checks both the term lists of the search context and the buttons that
// appear in the sections.
class SimpleSearch : public SearchWhack {
protected:
    void SetUp() override {
        SearchWhack::SetUp();
        if (HasFatalFailure())
            return;
        view_->SwitchMode(CWhackSearchView::kModeSimple);
        simple_ = &view_->GetSearchMain();
        // The option boxes are kept in the user's settings, so each test starts from a stated
        // choice and not from what was stored last.
        SetOptions(kSearchFileNames);
    }
    void SetOptions(std::uint32_t options) {
        const std::pair<UINT, std::uint32_t> boxes[] = {{CSearchMain::kFileNamesId, kSearchFileNames},
                                                        {CSearchMain::kParamValuesId, kSearchParamValues},
                                                        {CSearchMain::kMatchCaseId, kSearchMatchCase},
                                                        {CSearchMain::kPartialId, kSearchPartialWords}};
        // Only a box that differs is clicked, since a click toggles it. Clicking also runs the
        // pane's own handler, which stores the choice.
        for (auto [id, bit] : boxes)
            if ((simple_->GetOptionBox(id)->isChecked()) != ((options & bit) != 0))
                simple_->GetOptionBox(id)->click();
    }
    void Run(const QString &text) {
        simple_->GetTextEdit()->setText(text);
        // Emptied just before the search, so that loads holds exactly what this one run sent to
        // the strip.
        strip_.loads.clear();
        simple_->OnGetResults();
    }
    // The group of the keyword in the section's term list, 0 when it is not there.
    static int GroupOf(const SearchTermList &list, uint32_t keyword) {
        for (uint32_t i = 0; i < list.count; ++i)
            if (static_cast<uint32_t>(list.keywords[i]) == keyword)
                return list.groups[i];
        return 0;
    }
    CSearchMain *simple_ = nullptr;
};

TEST_F(SimpleSearch, MarkedWordsBecomeTermsAndButtonsWithOneRerun) {
    Run(QStringLiteral("+beach -city \"new york\" @dog a-b"));
    const SearchContext &c = *doc_.m_pSearchContext;
    // The reset empties the strip; exactly one rerun fills it.
    ASSERT_EQ(strip_.loads.size(), 2u);
    EXPECT_TRUE(strip_.loads.front().m_files.empty());
    // Groups are numbered within each section: beach is group 1 of All and city is group 1 of Not.
    EXPECT_EQ(GroupOf(c.all_terms, beach_), 1);
    EXPECT_EQ(GroupOf(c.not_terms, city_), 1);
    // Words that enter as text fill the slots from 1 in the order typed. beach also gets a button
    // in Any but takes no text slot.
    EXPECT_STREQ(c.any_text[1], "new york");
    EXPECT_STREQ(c.any_text[2], "dog");
    EXPECT_STREQ(c.any_text[3], "a-b");
    EXPECT_NE(Button(1, u"beach"), nullptr);
    EXPECT_NE(Button(2, u"beach"), nullptr) << "an All term has a second button in Any";
    EXPECT_NE(ButtonFor(3, city_), nullptr) << "one button per keyword the word names";
    EXPECT_NE(Button(2, u"new york"), nullptr);
    EXPECT_NE(Button(2, u"a-b"), nullptr);
    // A word marked with @ has its button in the qualifier pool, not in the pool of the Any
    // section.
    CSearchButton *dog = Button(CSearchWhack::kQualifierPool, u"dog");
    ASSERT_NE(dog, nullptr);
    EXPECT_EQ(dog->m_nKind, CSearchWhack::kIconQualifiedAny);
    const auto &none = whack_->GetPool(3);
    // A text-only button has no node, so the pointer is tested before the keyword is read from it.
    EXPECT_TRUE(std::any_of(none.begin(), none.end(), [](const auto &b) {
        const auto *node = reinterpret_cast<const perTreenode *>(b->m_nodeData);
        return b->m_bInUse && node && std::string(CvDbE_GetKeywordName(node->keyword)) == "particulars";
    })) << "the search-identifier descriptions are left out";

    // A second search starts afresh.
    Run(QStringLiteral("city"));
    EXPECT_EQ(Status(beach_) & 0xF, 0u);
    EXPECT_EQ(Button(1, u"beach"), nullptr);
    EXPECT_EQ(GroupOf(doc_.m_pSearchContext->any_terms, city_), 1);
}

// Slots 1 to 31 take w0 to w30, and w31 is the first word refused. The other 48 words fail as
// well, yet the user sees a single message.
TEST_F(SimpleSearch, EightyTermsTakeWhatTheGroupsHoldAndSayTheRestIsRefused) {
    QString text;
    for (int i = 0; i < 80; ++i)
        text += QStringLiteral("w%1 ").arg(i);
    Run(text);
    EXPECT_STREQ(doc_.m_pSearchContext->any_text[1], "w0");
    EXPECT_STREQ(doc_.m_pSearchContext->any_text[31], "w30");
    EXPECT_EQ(boxes_, std::vector<std::u16string>{u"The maximum number of buttons has been used."});
    EXPECT_EQ(Button(2, u"w31"), nullptr) << "refused";
    EXPECT_NE(Button(2, u"w30"), nullptr);
}

TEST_F(SimpleSearch, MatchCaseAndFileNamesDecideWhatAWordFinds) {
    // This also switches the file-name option off, so a word that matches no tag is reported as
    // not known and does not become a text term.
    SetOptions(kSearchMatchCase);
    doc_.statusTexts.clear();
    Run(QStringLiteral("+BEACH"));
    EXPECT_EQ(Status(beach_) & CV_SS_ALL, 0u) << "the case differs";
    EXPECT_NE(std::find(doc_.statusTexts.begin(), doc_.statusTexts.end(), u"BEACH is not known"),
              doc_.statusTexts.end());
    SetOptions(0);
    Run(QStringLiteral("+BEACH"));
    EXPECT_EQ(Status(beach_) & CV_SS_ALL, CV_SS_ALL);

    // Unknown words: left out without the name option, a text term and a text-only button with it.
    Run(QStringLiteral("zebra"));
    EXPECT_EQ(doc_.m_pSearchContext->any_text[1], nullptr);
    EXPECT_EQ(Button(2, u"zebra"), nullptr);
    SetOptions(kSearchFileNames);
    Run(QStringLiteral("zebra"));
    EXPECT_STREQ(doc_.m_pSearchContext->any_text[1], "zebra");
    CSearchButton *zebra = Button(2, u"zebra");
    ASSERT_NE(zebra, nullptr);
    // No tag stands behind the word, so the button carries 0 in place of a node address.
    EXPECT_EQ(zebra->m_nodeData, 0);
    EXPECT_EQ(g_UserCfg.GetNum(CFG_SIMPLE_SEARCH_OPTIONS), static_cast<int>(kSearchFileNames));
    EXPECT_EQ(doc_.m_pSearchContext->search_flags, kSearchFileNames);
}

TEST_F(SimpleSearch, OnlyANonZeroNumberChangesTheResultLimit) {
    CSearchOptions &options = view_->GetSearchOptions();
    doc_.m_nMaxSearchResult = 500;
    // Each text goes in through the edit field, whose change handler runs at once. Zero, letters
    // and an empty field all leave the 500 alone.
    for (const char *text : {"0", "abc", ""}) {
        options.GetLimitEdit()->setText(QString::fromUtf8(text));
        EXPECT_EQ(doc_.m_nMaxSearchResult, 500) << text;
    }
    options.GetLimitEdit()->setText(QStringLiteral("250"));
    EXPECT_EQ(doc_.m_nMaxSearchResult, 250);
    // The last good value is kept: the limit stays at 250 and does not fall back to 500.
    options.GetLimitEdit()->setText(QStringLiteral("abc"));
    EXPECT_EQ(doc_.m_nMaxSearchResult, 250);
    options.OnLimited();
    EXPECT_EQ(view_->GetTaskPanel().FindGroup(2)->GetCaption(), u"Options: Ignore queries with more than 250 results");
    options.OnUnlimited();
    // Bit 0 of the options says whether the limit applies. The number itself is not part of it,
    // and the group's caption follows the bit.
    EXPECT_EQ(doc_.m_nSearchOptions & 1, 0);
    EXPECT_EQ(view_->GetTaskPanel().FindGroup(2)->GetCaption(), u"Options: Try to show all search results");
}

// --- The parameter dialog -------------------------------------------------------------------------------

TEST_F(SearchWhack, ARangeOfAnIntegerParameterBecomesAConstraintOnTheRerun) {
    const uint32_t stat = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    // The keyword is looked up by its vocabulary name, xdimension, while the tree and the palette
    // show it as Width.
    const uint32_t width = CvDbE_LookUpKeyword("xdimension", stat, 0, 0, 1);
    ASSERT_NE(width, 0u);
    ASSERT_EQ(CvDbu_GetTS(width)->param_type, CV_PT_US_INTEGER);
    // The values lie on both sides of the range 100 to 400 typed below: 50 is under it, 200 and
    // 399 are inside, 500 is over it.
    const std::pair<const char *, uint64_t> pictures[] = {
        {"w50.jpg", 50}, {"w200.jpg", 200}, {"w399.jpg", 399}, {"w500.jpg", 500}};
    for (auto [name, value] : pictures) {
        const uint32_t image = CvDbE_SpecifyImageFilenameA(dir_.path().c_str(), name, '/', 0);
        // The tag set starts empty, gathers the width and the two dates, and is released once the
        // catalogue has taken the picture in.
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        CvMarkup_AugmentTags(&tags, width, 0, value, 0);
        CvMarkup_AugmentTags(&tags, taken_, 0, 1600000000, 0);
        CvMarkup_AugmentTags(&tags, created_, 0, 1600000000, 0);
        ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
    }
    // The pictures went straight into the catalogue, so the search is run again before the tab is
    // opened.
    search_->RefreshSearch();
    OpenTabOf(stat, u"Width");
    CSearchButton *button = Palette(u"Width");
    ASSERT_NE(button, nullptr);

    int opened = 0;
    // The dialog is modal and opens during the press, so its answer has to be in place beforehand.
    // The counter shows later that it opened only once.
    desktest::ModalAct<CSearchParamDlg> answer([&](CSearchParamDlg &dialog) {
        ++opened;
        // The first check box found is only a starting value; the loop replaces it with the one
        // whose caption asks for a range.
        auto *range = dialog.GetDialogWidget()->findChild<QCheckBox *>(QString(), Qt::FindChildrenRecursively);
        for (QCheckBox *box : dialog.GetDialogWidget()->findChildren<QCheckBox *>())
            if (box->text() == QStringLiteral("Specify a range"))
                range = box;
        range->click();
        const auto combo = [&](UINT id) {
            return qobject_cast<QComboBox *>(dialog.GetDlgItemWidget(static_cast<int>(id)));
        };
        combo(CSearchParamDlg::kFirstComparisonId)->setCurrentIndex(1); // >=
        combo(CSearchParamDlg::kFirstValueId)->setEditText(QStringLiteral("100"));
        combo(CSearchParamDlg::kSecondComparisonId)->setCurrentIndex(3); // <=
        combo(CSearchParamDlg::kSecondValueId)->setEditText(QStringLiteral("400"));
        // The caption is compared with its ampersand, which marks the shortcut key and is part of
        // the button's text.
        for (QPushButton *b : dialog.GetDialogWidget()->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("&Ok"))
                b->click();
    });
    Press(button);
    EXPECT_EQ(opened, 1);
    CSearchButton *chosen = Button(1, u"Width");
    ASSERT_NE(chosen, nullptr);
    ASSERT_TRUE(chosen->m_constraint.has_value());
    EXPECT_EQ(chosen->m_constraint->flags, 8u);
    // 50 fails the first comparison and 500 the second, so two of the four pictures are left.
    EXPECT_EQ(StripFiles(), (std::vector<std::u16string>{PathOf("w200.jpg"), PathOf("w399.jpg")}));

    // Chosen already: the press takes it out without asking.
    Press(button);
    // The count is still 1 after the second press, so no dialog opened, and the All bit is gone.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Status(width) & CV_SS_ALL, 0u);
}

} // namespace
