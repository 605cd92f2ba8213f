// The tag buttons: caption widths by mode, the presses they post to their pane, what a hover classifies
// and which cursor the TAP view picks from it, the tip of the node's path; then twenty buttons with drop
// marks in the running program's TAP pane.
#include "controls/tag_button.h"
#include "cvplatformgui/popups.h"
#include "cvtest/gui.h"
#include "metadata/whack_search_view.h"
#include "running_frame.h"
#include "tagging/tabview.h"
#include "tagging_fixture.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Compiled in as a macro. The directory need not exist beforehand, because the one test that
// writes a picture there creates it first.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// --- Caption widths ---------------------------------------------------------------------------------------

TEST(TagButtonCaption, WidthFollowsTheModeAndTheLongerLine) {
    // Each expected width is written as the measured text plus the extra of its mode: 35 in mode
    // 2, 40 in mode 3, 45 in mode 1. For "Red Fox Den" in mode 3 the lines are "Red" and "Fox
    // Den"; the longer has 7 characters, so 7 * 7 + 40 = 89.
    const struct {
        const char16_t *caption;
        int mode;
        int lineHeight;
        int width;
    } cases[] = {
        // Spaces two characters either side of the middle: mode 2 takes the part after the earlier one,
        // mode 3 breaks at the earlier one and measures the longer line.
        {u"Red Fox Den", 2, 16, 7 * 7 + 35},
        {u"Red Fox Den", 3, 16, 7 * 7 + 40},
        {u"Red Fox Den", 1, 16, 70 + 45},
        // A tie goes to the earlier space in mode 2: "E Fgh", not "Abcd E".
        {u"Abcd E Fgh", 2, 16, 5 * 7 + 35},
        // The nearer space wins in mode 2: the first nine characters.
        {u"Ab Cdefgh Ijk", 2, 16, 9 * 7 + 35},
        // Without spaces the caption is measured whole.
        {u"Foxgloves", 2, 16, 9 * 7 + 35},
        {u"Foxgloves", 3, 16, 9 * 7 + 40},
        // A second line that does not fit: the whole caption.
        {u"Red Fox Den", 3, 25, 11 * 7 + 40},
        {u"Red Fox Den", 2, 25, 11 * 7 + 35},
    };
    for (const auto &c : cases) {
        CTagButton::CaptionLayout layout;
        layout.nMode = c.mode;
        // Only the mode 1 case shows this value: 70 + 45 = 115. Measuring its 11 characters would
        // give 77 + 45 = 122, so the case tells the nominal width from the measured one.
        layout.nNominalWidth = 70;
        layout.nButtonHeight = 48;
        layout.nSecondLineHeight = c.lineHeight;
        // Seven units for each character, whatever the second argument, so the expected widths can
        // be worked out by counting characters and do not depend on an installed font.
        layout.measure = [](std::u16string_view text, int) { return static_cast<int>(text.size()) * 7; };
        EXPECT_EQ(CTagButton::CaptionWidth(c.caption, layout), c.width)
            << cvplat::Utf16ToUtf8(c.caption) << " mode " << c.mode << " line " << c.lineHeight;
    }
}

// --- Buttons over the fixture ----------------------------------------------------------------------------

// The TAP view, noting the button messages it receives and the hover state each WM_SETCURSOR brought.
class CatchingTabView : public CTabView {
public:
    struct Post {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // Records first and forwards afterwards. The base class may change the hover state while it
    // handles WM_SETCURSOR, so a value read after the call would no longer show what the button
    // had classified. Every message still reaches the real view, so its own handlers run as well.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SETCURSOR && GetCorvaneDoc())
            hoverSeen.push_back(GetCorvaneDoc()->m_nHoverState);
        else if (message >= 0xC000 || message == WM_KEYDOWN || message == WM_KEYUP)
            posts.push_back(Post{message, wParam, lParam});
        return CTabView::WindowProc(message, wParam, lParam);
    }
    std::vector<Post> posts;
    std::vector<std::uint32_t> hoverSeen;
};

// The buttons sit as in the TAP pane: in a scroll window on the tab row of the TAP view.
class TagButtonsOverFixture : public desktest::TaggingFixture {
protected:
    void SetUp() override {
        TaggingFixture::SetUp();
        // A fatal assertion leaves only the function it stands in, so the fixture's failure has to
        // be asked for here before its data is used. The same holds for ShowTapView below.
        if (HasFatalFailure())
            return;
        desktest::ShowTapView(tap_, doc_);
        if (HasFatalFailure())
            return;
        // The scroll window is a child of the view's tab row, so it can be created only after
        // ShowTapView has brought the view up.
        ASSERT_TRUE(scroll_.Create(nullptr, u"scroll", WS_CHILD | WS_VISIBLE, RECT{0, 30, 600, 300}, &tap_.m_tabs, 2));
    }
    // Runs even when SetUp stopped early, hence the check for a window. The order goes from the
    // inside out: the buttons, which hold pointers to the view and the document, then the view,
    // then the document's pointer to it, so that the base fixture does not meet a view whose
    // window is gone.
    void TearDown() override {
        buttons_.clear();
        if (tap_.GetSafeHwnd())
            tap_.DestroyWindow();
        doc_.m_pTabView = nullptr;
        TaggingFixture::TearDown();
    }

    // A TAP button in the slot, standing for the keyword (0: a button without node), its pane the TAP view.
    CTagButton &Make(int slot, const char16_t *caption, std::uint32_t keyword = 0, int x = 10, int y = 10) {
        // Each button lives in its own heap allocation, so a reference returned by an earlier call
        // stays valid when the vector grows.
        auto &button = *buttons_.emplace_back(std::make_unique<CTagButton>());
        button.m_pDocument = &doc_;
        button.m_pPane = &tap_;
        button.m_nIndex = slot;
        button.m_nodeData = keyword ? desktest::TaggingData::Data(keyword) : 0;
        button.m_nPressMsg = CTabView::ButtonPressMessage();
        button.m_nRightClickMsg = CTabView::ButtonRightClickMessage();
        button.m_nDoubleClickMsg = CTabView::ButtonDoubleClickMessage();
        // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function that
        // returns void and this one returns the button.
        EXPECT_TRUE(button.Create(caption, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, RECT{x, y, x + 120, y + 48}, &scroll_,
                                  static_cast<UINT>(100 + slot)));
        button.m_bInUse = TRUE;
        return button;
    }
    std::size_t PostsOf(UINT message) const {
        std::size_t n = 0;
        for (const auto &p : tap_.posts)
            n += p.message == message ? 1 : 0;
        return n;
    }
    // Colours Dog's item in dog.jpg's tree: 0 black to 4 red.
    void SetDogState(int state) {
        // The colour picks a block of 115 images and the constant the image within it: state 3
        // gives 345 + CV_MDT_ICON_BUTTON. Normal and selected image are set alike, so selecting
        // the item does not change its colour.
        data_.fileTree->SetItemImage(data_.fileDog, state * 115 + CV_MDT_ICON_BUTTON, state * 115 + CV_MDT_ICON_BUTTON);
    }

    CatchingTabView tap_;
    CWnd scroll_;
    std::vector<std::unique_ptr<CTagButton>> buttons_;
};

// Lies inside the 120 by 48 buttons that Make creates, in coordinates of the button.
const QPoint kInside(40, 20);

using desktest::Hover;

// Follows the left button through three endings: a click that posts, a release outside that does
// not, and a press swallowed because of the tab row's drag state.
TEST_F(TagButtonsOverFixture, APressIsPostedOnceAfterTheClick) {
    CTagButton &dog = Make(7, u"Dog", data_.dog);
    QWidget *w = dog.GetWidget();
    Hover(w, kInside);
    QTest::mouseClick(w, Qt::LeftButton, {}, kInside);
    // mouseClick returns without running the event loop for posted messages, so a count above zero
    // here would mean that the button had called its pane directly.
    EXPECT_EQ(PostsOf(CTabView::ButtonPressMessage()), 0u) << "the pane hears of the press after the click";
    ASSERT_TRUE(cvtest::SpinUntil([&] { return PostsOf(CTabView::ButtonPressMessage()) > 0; }));
    // One more round of events gives a second, unwanted post the chance to arrive before the exact
    // count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(tap_.posts.size(), 1u);
    // Compares with the literal string rather than the accessor, so a changed string in the view
    // is noticed; the same string always yields the same id within a session.
    EXPECT_EQ(tap_.posts[0].message, RegisterWindowMessageW(u"5B356445-00F1-4dd3-A2F9-98F4496E8F7C"));
    EXPECT_EQ(tap_.posts[0].wParam, 7u);
    EXPECT_EQ(tap_.posts[0].lParam, 0);

    // A release away from the button posts nothing and ends a tab drag over the row.
    tap_.posts.clear();
    // Two bits are set to show that the release clears the drag bit alone and leaves the other
    // standing.
    doc_.m_nHoverState = cvhover::kTabDrag | cvhover::kKeepSelected;
    QTest::mousePress(w, Qt::LeftButton, {}, kInside);
    QTest::mouseMove(w, QPoint(300, 200));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(300, 200));
    QCoreApplication::processEvents();
    EXPECT_TRUE(tap_.posts.empty());
    EXPECT_EQ(doc_.m_nHoverState, cvhover::kKeepSelected);

    // A press that the tab row refused ends on the button once, silently.
    Hover(w, kInside);
    // A non-zero drag state makes the button drop the next click. That click also resets the state
    // to 0, which is why the second click below posts again.
    tap_.m_tabs.m_nDragState = 5;
    QTest::mouseClick(w, Qt::LeftButton, {}, kInside);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tap_.posts.empty());
    EXPECT_EQ(tap_.m_tabs.m_nDragState, 0);
    QTest::mouseClick(w, Qt::LeftButton, {}, kInside);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return PostsOf(CTabView::ButtonPressMessage()) == 1; }));
}

TEST_F(TagButtonsOverFixture, DoubleAndRightClicksPostOnlyWhatThePaneRegistered) {
    CTagButton &tapButton = Make(2, u"Cat", data_.cat);
    // A tag-set button: its pane registers no double click.
    CTagButton &setButton = Make(3, u"Holiday", 0, 200, 10);
    setButton.m_nPressMsg = RegisterWindowMessageW(cvtagmsg::kSetPress);
    setButton.m_nRightClickMsg = RegisterWindowMessageW(cvtagmsg::kSetRightClick);
    // With 0 as its message the button has nothing to post for a double click, so the single
    // double-click post counted below must come from slot 2.
    setButton.m_nDoubleClickMsg = 0;
    // Both buttons get the same gestures, so differences in the posts come from how each was set
    // up and not from the input.
    for (CTagButton *button : {&tapButton, &setButton}) {
        Hover(button->GetWidget(), kInside);
        QTest::mouseDClick(button->GetWidget(), Qt::LeftButton, {}, kInside);
        QTest::mouseRelease(button->GetWidget(), Qt::LeftButton, {}, kInside);
        QTest::mouseClick(button->GetWidget(), Qt::RightButton, {}, kInside);
    }
    // The right click on the set button is the last gesture of the loop, so waiting for its
    // message lets the posts of the earlier gestures come in before they are counted.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return PostsOf(RegisterWindowMessageW(cvtagmsg::kSetRightClick)) > 0; }));
    EXPECT_EQ(PostsOf(CTabView::ButtonDoubleClickMessage()), 1u);
    for (const auto &p : tap_.posts) {
        if (p.message == CTabView::ButtonDoubleClickMessage()) {
            EXPECT_EQ(p.wParam, 2u);
        }
    }
    EXPECT_EQ(PostsOf(CTabView::ButtonRightClickMessage()), 1u);
    EXPECT_EQ(PostsOf(RegisterWindowMessageW(cvtagmsg::kSetRightClick)), 1u);
    // A right press over a button without node flips it at once.
    EXPECT_TRUE(setButton.GetToggleState());
    // The button that stands for a keyword leaves its toggle state alone on a right press; it just
    // posts the message.
    EXPECT_FALSE(tapButton.GetToggleState());
}

// A tag bag as its buttons see it: the keys posted to it and the characters its typing hook gets.
class TypingPane : public CHelpFormView {
public:
    // Does not call the base class, so typed characters end in this list, while the keys recorded
    // in WindowProc still go on to the base view.
    void OnPaneChar(UINT nChar, UINT nRepCnt, UINT) override { chars.emplace_back(nChar, nRepCnt); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_KEYDOWN || message == WM_KEYUP)
            keys.push_back({message, static_cast<UINT>(wParam), lParam});
        return CHelpFormView::WindowProc(message, wParam, lParam);
    }
    struct Key {
        UINT message;
        UINT key;
        LPARAM repeat;
        // Lets a whole list of keys be compared at once, which checks order and number together
        // with the contents.
        bool operator==(const Key &) const = default;
    };
    std::vector<Key> keys;
    std::vector<std::pair<UINT, UINT>> chars;
};

// One arrow and one letter take different ways. Left arrives at the bag as key down and key up.
// For A the character goes to the bag's typing hook, while key down and key up go to the TAP view.
TEST_F(TagButtonsOverFixture, ArrowsStayInTheOwningPaneOtherKeysGoToTheTapView) {
    TypingPane bag;
    bag.SetDocument(&doc_);
    ASSERT_TRUE(bag.Create(nullptr, u"bag", WS_VISIBLE, RECT{0, 0, 300, 100}, nullptr, 0));
    CTagButton &cat = Make(4, u"Cat", data_.cat);
    cat.m_pPane = &bag;
    cat.m_nPaneKind = CTagButton::kTagBagPane;
    // Keyboard focus takes effect in an active window, so the view is activated and waited for
    // before the button gets the focus.
    tap_.GetWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tap_.GetWidget()));
    cat.SetFocus();
    QTest::keyClick(cat.GetWidget(), Qt::Key_Left);
    QTest::keyClick(cat.GetWidget(), Qt::Key_A);
    using Key = TypingPane::Key;
    ASSERT_TRUE(cvtest::SpinUntil([&] { return bag.keys.size() == 2; }));
    // 37 is the virtual key code of the left arrow, and the last number is the repeat count.
    EXPECT_EQ(bag.keys, (std::vector<Key>{{WM_KEYDOWN, 37, 1}, {WM_KEYUP, 37, 1}}));
    EXPECT_EQ(bag.chars, (std::vector<std::pair<UINT, UINT>>{{u'a', 1}})) << "typed on the button, for the pane";
    ASSERT_TRUE(cvtest::SpinUntil([&] { return PostsOf(WM_KEYUP) == 1; }));
    ASSERT_EQ(PostsOf(WM_KEYDOWN), 1u);
    for (const auto &p : tap_.posts) {
        if (p.message == WM_KEYDOWN || p.message == WM_KEYUP) {
            // Key messages carry the virtual key code, which for a letter is its capital, whereas
            // the character seen by the bag is the small a that was typed.
            EXPECT_EQ(p.wParam, static_cast<WPARAM>('A'));
            EXPECT_EQ(p.lParam, 1);
        }
    }
    // The bag was created without a parent, so destroying the TAP view in TearDown would not close
    // it.
    bag.DestroyWindow();
}

TEST(TagButtonMessages, PanesShareIdsWhereTheirStringsAgree) {
    // Registration ties an id to a string, so equal ids prove equal strings. A mistyped string
    // would simply give another id and the message would never be matched, with no error to point
    // at it.
    EXPECT_EQ(CSearchWhack::ButtonPressMessage(), RegisterWindowMessageW(u"5B356445-00F1-4dd3-A2F9-98F4496E8F7E"))
        << "the tag bag's press";
    EXPECT_EQ(CSearchWhack::ButtonRightPressMessage(), RegisterWindowMessageW(u"5B356445-00F1-4dd3-A2F9-98F4496E8F7F"));
    EXPECT_EQ(CSearchWhack::SectionPressMessage(), RegisterWindowMessageW(u"5B356445-00F1-4dd3-A2F9-98F4496E8F7G"));
    EXPECT_EQ(CSearchWhack::SectionRightPressMessage(),
              RegisterWindowMessageW(u"5B356445-00F1-4dd3-A2F9-98F4496E9F7H"));
    EXPECT_NE(CSearchWhack::ButtonPressMessage(), CTabView::ButtonPressMessage());
}

// --- Hover and cursor ------------------------------------------------------------------------------------

TEST_F(TagButtonsOverFixture, HoverPicksTheCursorOfWhatAClickWouldDo) {
    doc_.m_nAutoNavigationLevel = 2;
    // In each row, bit is the state the view finds when WM_SETCURSOR arrives, cursor is what it
    // then sets, and after is what remains. The TAP rows end at 0 because the view uses up the
    // bit. In the tag bag row the bit stays and no cursor is chosen.
    const struct {
        const char *what;
        int slot;
        std::uint32_t keyword;
        bool fileItem;
        int state;
        int pane;
        std::uint32_t bit;
        HCURSOR cursor;
        std::uint32_t after;
    } cases[] = {
        {"Dog, green, no children", 9, data_.dog, true, 1, CTagButton::kTapPane, cvhover::kRemove, doc_.m_hRemoveCursor,
         0},
        {"Dog, yellow", 9, data_.dog, true, 3, CTagButton::kTapPane, cvhover::kTap, doc_.m_hTapCursor, 0},
        {"Dog, not in the file", 9, data_.dog, false, 0, CTagButton::kTapPane, cvhover::kTap, doc_.m_hTapCursor, 0},
        {"Birds, not in the file", 9, data_.birds, false, 0, CTagButton::kTapPane, cvhover::kOpen, doc_.m_hOpenCursor,
         0},
        {"no node, navigation slot", 1, 0, false, 0, CTagButton::kTapPane, cvhover::kOpen, doc_.m_hOpenCursor, 0},
        {"no node, other slot", 2, 0, false, 0, CTagButton::kTapPane, cvhover::kTap, doc_.m_hTapCursor, 0},
        {"tag bag, no node", 2, 0, false, 0, CTagButton::kTagBagPane, cvhover::kRecapitalize, nullptr,
         cvhover::kRecapitalize},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CTagButton &button = Make(c.slot, u"Button", c.keyword);
        button.m_nPaneKind = c.pane;
        button.m_hFileItem = c.fileItem ? data_.fileDog : nullptr;
        SetDogState(c.state);
        // State, record and cursor are cleared for every row, so a result left by the previous one
        // cannot satisfy the checks.
        doc_.m_nHoverState = 0;
        tap_.hoverSeen.clear();
        SetCursor(nullptr);
        Hover(button.GetWidget(), kInside);
        ASSERT_FALSE(tap_.hoverSeen.empty());
        EXPECT_EQ(tap_.hoverSeen.front(), c.bit);
        EXPECT_EQ(GetCursor(), c.cursor);
        EXPECT_EQ(doc_.m_nHoverState, c.after);
        // Make puts each button at the same place, so the old window has to go before the next row
        // hovers there.
        button.DestroyWindow();
    }
    // Without these two checks the table could pass with cursors that failed to load: a null
    // remove cursor would equal the null set before the hover, and two equal cursors would not
    // tell removing from tapping.
    ASSERT_NE(doc_.m_hRemoveCursor, nullptr);
    EXPECT_NE(doc_.m_hRemoveCursor, doc_.m_hTapCursor);
    EXPECT_EQ(doc_.m_nPaneUnderMouse, CWhackTabCtrl::kPaneId) << "buttons on the TAP tab row mark the TAP pane";
}

TEST_F(TagButtonsOverFixture, ShiftShowsTheCapitalizationCursorUntilReleased) {
    CTagButton &dog = Make(9, u"Dog", data_.dog);
    dog.m_hFileItem = data_.fileDog;
    SetDogState(1);
    doc_.m_nCapitalizationMode = 3;
    // The key goes to the native window instead of the widget, so that the key state read by
    // GetKeyState follows it; the assertions after press and release confirm this.
    QWindow *window = dog.GetWidget()->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::keyPress(window, Qt::Key_Shift, Qt::ShiftModifier);
    // GetKeyState sets the high bit while a key is down, which makes its result negative.
    ASSERT_LT(GetKeyState(VK_LSHIFT), 0);
    tap_.hoverSeen.clear();
    Hover(dog.GetWidget(), kInside);
    // The move asks again for the cursor once Shift may have changed.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return tap_.hoverSeen.size() == 2; }));
    EXPECT_EQ(tap_.hoverSeen.front(), cvhover::kCapitalize);
    // The capitalization mode set above is the index into the cursor array, here 3.
    EXPECT_EQ(GetCursor(), doc_.m_hCapitalizationCursors[3]);
    EXPECT_EQ(doc_.m_nHoverState, 0u);

    QTest::keyRelease(window, Qt::Key_Shift, Qt::NoModifier);
    ASSERT_GE(GetKeyState(VK_LSHIFT), 0);
    EXPECT_EQ(GetCursor(), doc_.m_hCapitalizationCursors[3]) << "nothing changes until the mouse moves";
    // One pixel further, so that it counts as a move. The events are then processed because the
    // renewed request for the cursor comes later than the move itself.
    Hover(dog.GetWidget(), kInside + QPoint(1, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(GetCursor(), doc_.m_hRemoveCursor);
}

// Asks for the tip as Qt does when the mouse rests on the button.
QString TipOf(CTagButton &button) {
    // sendEvent delivers at once, so the text can be read right after it. QToolTip::text gives the
    // text of the tip now showing and is empty when there is none.
    QHelpEvent help(QEvent::ToolTip, kInside, button.GetWidget()->mapToGlobal(kInside));
    QApplication::sendEvent(button.GetWidget(), &help);
    return QToolTip::text();
}

// Separates the two steps of the tip: a mouse move rebuilds a stale text and clears the flag,
// while asking for the tip shows the text as last built.
TEST_F(TagButtonsOverFixture, TheTipShowsTheTagPathAndIsRebuiltAtTheNextMove) {
    CTagButton &dog = Make(9, u"Dog", data_.dog);
    dog.m_hFileItem = data_.fileDog;
    dog.m_bTipStale = TRUE;
    Hover(dog.GetWidget(), kInside);
    EXPECT_FALSE(dog.m_bTipStale);
    EXPECT_TRUE(TipOf(dog).contains(QStringLiteral("/Animals/Dog"))) << TipOf(dog).toStdString();

    // The pane changes the node's file item: the tip stays until the mouse moves again.
    const HTREEITEM animals = data_.fileTree->GetParentItem(data_.fileDog);
    data_.fileTree->SetItemText(animals, u"Pets");
    dog.m_bTipStale = TRUE;
    // The tree already says Pets and the flag is set, yet the old path is expected, since no move
    // has come in between.
    EXPECT_TRUE(TipOf(dog).contains(QStringLiteral("/Animals/Dog"))) << TipOf(dog).toStdString();
    Hover(dog.GetWidget(), kInside + QPoint(2, 0));
    EXPECT_TRUE(TipOf(dog).contains(QStringLiteral("/Pets/Dog"))) << TipOf(dog).toStdString();
    // The tip is shared by the whole application, so it is hidden here rather than left showing
    // for the next test.
    QToolTip::hideText();
}

// --- The running program ---------------------------------------------------------------------------------

class TagButtonsInTheTapPane : public desktest::RunningFrame {};

TEST_F(TagButtonsInTheTapPane, TwentyButtonsWithDropMarksTakePresses) {
    frame_.OnShowPane(kPaneTapInterface);
    ASSERT_NE(doc_.m_pTabView, nullptr);
    ASSERT_NE(doc_.m_pActiveTreeView, nullptr);
    ASSERT_NE(doc_.m_pMetadataTreeView, nullptr);
    ASSERT_NE(doc_.m_pPictureView, nullptr);
    cvtest::TempDir dir("tap_buttons");
    desktest::TaggingData data;
    data.Build(doc_, dir.path());
    // Assertions that fail inside Build return only from Build, so the test has to stop itself.
    ASSERT_FALSE(HasFatalFailure());

    CTabView &tap = *doc_.m_pTabView;
    doc_.m_nButtonWidthMode = 3;
    const std::array<std::pair<std::uint32_t, const char16_t *>, 10> tags = {{{data.animals, u"Animals"},
                                                                              {data.dog, u"Dog"},
                                                                              {data.cat, u"Cat"},
                                                                              {data.fox, u"Fox"},
                                                                              {data.birds, u"Birds"},
                                                                              {data.owl, u"Owl"},
                                                                              {data.places, u"Places"},
                                                                              {data.paris, u"Paris"},
                                                                              {data.colour, u"Colour"},
                                                                              {data.red, u"Red"}}};
    // Declared after the frame's data, so the buttons are destroyed first when the test ends,
    // while the pane that holds them still exists.
    std::vector<std::unique_ptr<CTagButton>> buttons;
    RECT area;
    tap.m_tabs.m_pButtonArea->GetClientRect(&area);
    int x = 5, y = 5;
    for (int slot = 0; slot < 20; ++slot) {
        // Ten tags serve twenty slots: slot 12 takes entry 2, Cat, and so shares its node with
        // slot 2.
        const auto &[keyword, name] = tags[static_cast<std::size_t>(slot) % tags.size()];
        auto &button = *buttons.emplace_back(std::make_unique<CTagButton>());
        button.m_pDocument = &doc_;
        button.m_pPane = &tap;
        button.m_nIndex = slot;
        button.m_nodeData = desktest::TaggingData::Data(keyword);
        button.m_nPressMsg = CTabView::ButtonPressMessage();
        // Created hidden and with a token size, because the width is known only once SetCaption
        // has measured the text for the current mode. The button is then placed and shown.
        ASSERT_TRUE(
            button.Create(u"", WS_CHILD | BS_PUSHBUTTON, RECT{0, 0, 10, 10}, tap.m_tabs.m_pButtonArea, 300 + slot));
        // The second ten on two lines.
        const std::u16string caption = std::u16string(name) + (slot >= 10 ? u" of the Zoo" : u"");
        button.SetCaption(caption.c_str());
        // Starts a new row when the button would pass the right margin of 5. Rows lie 50 apart,
        // which leaves the same gap of 2 below the 48 high buttons as between neighbours.
        if (x + button.m_nWidth > area.right - 5) {
            x = 5;
            y += 50;
        }
        button.MoveWindow(x, y, button.m_nWidth, 48);
        button.ShowWindow(SW_SHOW);
        button.m_bInUse = TRUE;
        x += button.m_nWidth + 2;
    }
    // One mark of each kind, on a button from the first ten and on one from the second, so the
    // picture shows both.
    buttons[4]->DrawDropMark(1);
    buttons[11]->DrawDropMark(2);
    // Lets the pending layout and paint events run before the pane is grabbed.
    QCoreApplication::processEvents();

    fs::create_directories(kArtefacts);
    // The picture is meant for looking at; the test checks only that it could be saved, not what
    // it shows.
    EXPECT_TRUE(
        tap.GetWidget()->grab().save(QString::fromStdString((kArtefacts / "tag_buttons_tap_pane.png").string())));

    // The pane's press handler takes each press: the pressed slot becomes its focus button.
    tap.m_nFocusButton = -1;
    for (int slot : {3, 12}) {
        QWidget *w = buttons[static_cast<std::size_t>(slot)]->GetWidget();
        Hover(w, QPoint(10, 10));
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_TRUE(cvtest::SpinUntil([&] { return tap.m_nFocusButton == slot; })) << slot;
    }
}

} // namespace
