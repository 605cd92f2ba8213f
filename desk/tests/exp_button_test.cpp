// The expanding search button: the width its caption asks for, the presses posted to the search pane
// with the section, the right press that cancels a left press, and a search section in a scroll window as
// a picture in artefacts/.
#include "controls/exp_button.h"
#include "controls/scroll_wnd.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "metadata/whack_search_view.h"

#include "cvtest/gui.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

TEST(ExpButtonWidth, FollowsTheLongerLineInStepsOfTheButtonWidth) {
    struct Case {
        const char16_t *caption;
        int fontHeight;
        int width;
    };
    // Button height 48, button width 40, average character width 7.
    const Case cases[] = {
        {u"abcd efghijklmn", 14, 159}, // blank before the middle: 11 characters govern
        {u"abc", 14, 75},              // narrower than one width
        {u"abcd efghijklmn", 20, 201}, // taller than 48 / 2.5: one line of 15
        {u"abcdefghijklmno", 14, 201}, // a single word never splits
        {u"abcdefgh ij", 14, 117},     // only a blank after the middle: 8 characters
        {u"ab cdefg hij", 14, 117},    // blanks on both sides, the nearer one after the middle: 8
    };
    for (const Case &c : cases)
        EXPECT_EQ(CExpButton::CaptionWidth(c.caption, 48, 40, c.fontHeight, 7), c.width)
            << QString::fromStdU16String(c.caption).toStdString() << ", font " << c.fontHeight;
}

// The search pane's view, keeping the button messages posted to it.
class RecordingSearchView : public CWhackSearchView {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == CSearchWhack::ButtonPressMessage() || message == CSearchWhack::ButtonRightPressMessage())
            posts.push_back(MSG{nullptr, message, wParam, lParam, 0});
        return CWhackSearchView::WindowProc(message, wParam, lParam);
    }
    std::vector<MSG> posts;
};

struct SearchButtons : ::testing::Test {
    void SetUp() override {
        doc.m_nButtonHeight = 48;
        doc.m_nEffectiveButtonWidth = 40;
        doc.m_nTagFontHeight = 14;
        doc.m_nTagFontAveCharWidth = 7;
        ASSERT_TRUE(view.Create(nullptr, u"search", WS_VISIBLE, RECT{0, 0, 420, 200}, nullptr, 0));
    }
    void Make(CExpButton &button, const char16_t *caption, int index, int section, int x = 10, int y = 40) {
        button.m_pDocument = &doc;
        button.m_pOwnerPane = &view.GetSearchWhack();
        button.m_nIndex = index;
        button.m_nSection = section;
        button.m_nPressMsg = CSearchWhack::ButtonPressMessage();
        button.m_nRightClickMsg = CSearchWhack::ButtonRightPressMessage();
        button.SetCaption(caption);
        ASSERT_TRUE(button.Create(caption, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                  RECT{x, y, x + button.m_nWidth, y + 48}, &view, 200 + index));
    }

    desktest::Sandbox startUp;
    CCorvaneDoc doc;
    RecordingSearchView view;
};

TEST_F(SearchButtons, PressesReachThePaneWithIndexAndSection) {
    CExpButton button;
    Make(button, u"abcd efghijklmn", 4, 1);
    EXPECT_EQ(button.m_nWidth, 159);
    EXPECT_EQ(button.GetWindowText(), u"abcd efghijklmn");

    QTest::mouseClick(button.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return view.posts.size() == 1; }));
    EXPECT_EQ(view.posts[0].message, CSearchWhack::ButtonPressMessage());
    EXPECT_EQ(view.posts[0].wParam, 4u);
    EXPECT_EQ(view.posts[0].lParam, 1);

    // The press tag rides in bits 10 and up; a right press carries the section alone.
    button.m_searchWords[0] = 3;
    button.m_nSection = 2;
    QTest::mouseClick(button.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    button.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return view.posts.size() == 3; }));
    EXPECT_EQ(view.posts[1].lParam, (3 << 10) | 2);
    EXPECT_EQ(view.posts[2].message, CSearchWhack::ButtonRightPressMessage());
    EXPECT_EQ(std::make_pair(view.posts[2].wParam, view.posts[2].lParam), std::make_pair(WPARAM(4), LPARAM(2)));
}

TEST_F(SearchButtons, ARightPressDuringALeftPressCancelsItWithoutTellingThePane) {
    CExpButton button;
    Make(button, u"Beach", 0, 3);
    const BOOL toggled = button.GetToggleState();
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    button.SendMessage(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(10, 10));
    EXPECT_NE(button.GetToggleState(), toggled);
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    cvgui::PumpMessages();
    EXPECT_TRUE(view.posts.empty());
}

TEST_F(SearchButtons, KeysAndTheCursorGoWhereTheSearchWantsThem) {
    CExpButton button;
    Make(button, u"Beach", 0, 1);
    EXPECT_EQ(button.SendMessage(WM_GETDLGCODE) & DLGC_WANTALLKEYS, DLGC_WANTALLKEYS);
    doc.m_nHoverState = 0x1000;
    button.SendMessage(WM_SETCURSOR, 0, 0);
    EXPECT_EQ(doc.m_nHoverState, 0x1001u);

    button.m_bInUse = TRUE;
    button.HideAndReset();
    EXPECT_FALSE(button.IsWindowVisible());
    EXPECT_FALSE(button.m_bInUse);
    EXPECT_EQ(button.GetState() & BST_PUSHED, 0u);
}

TEST_F(SearchButtons, ASectionInAScrollWindow) {
    CScrollWnd scroll(&view);
    scroll.m_pDocument = &doc;
    scroll.m_bFaceBackground = TRUE;
    scroll.MoveWindow(10, 10, 400, 120);
    std::array<CExpButton, 3> buttons;
    const char16_t *const captions[] = {u"Sky", u"Mountain lake", u"Sunset over the northern bay"};
    int x = 4;
    for (int i = 0; i < 3; ++i) {
        CExpButton &b = buttons[static_cast<std::size_t>(i)];
        b.m_pDocument = &doc;
        b.m_pOwnerPane = &view.GetSearchWhack();
        b.m_nIndex = i;
        b.SetCaption(captions[i]);
        ASSERT_TRUE(b.Create(captions[i], WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, RECT{x, 4, x + b.m_nWidth, 52},
                             &scroll, 300 + static_cast<UINT>(i)));
        x += b.m_nWidth + 4;
    }
    EXPECT_LT(buttons[0].m_nWidth, buttons[1].m_nWidth);
    EXPECT_LT(buttons[1].m_nWidth, buttons[2].m_nWidth);
    // Taller than the window: the bar is live.
    scroll.GetScrollArea().SetContentSize(400 - 22, 200);
    auto *area = static_cast<QAbstractScrollArea *>(scroll.GetWidget());
    EXPECT_TRUE(area->verticalScrollBar()->isEnabled());
    const QImage picture = view.GetWidget()->grab().toImage();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(picture.save(QString::fromStdString((kArtefacts / "search_section.png").string())));
}

} // namespace
