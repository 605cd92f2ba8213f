// The gradient button offscreen: kinds and check states, check groups, the split button's drop-down part,
// the banded face without the gradient function, the hyperlink, and a row of every kind as a picture in
// artefacts/.
#include "controls/foo_button.h"
#include "controls/xbutton_xp.h"
#include "cvplatformgui/popups.h"

#include "cvtest/gui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Creates real button windows on one visible parent pane, drives them with window messages such as
// WM_LBUTTONUP, and checks them through their getters or through grabbed pixels. The fixture
// builds a fresh pane for each test, and Make puts a button on it before setting the kind.
// Messages go straight to the button, so their coordinates count from the button's corner and not
// from the pane's. Some of the tested state reaches beyond one button: groups are joined by name,
// and the gradient lookup is static, so the test that replaces it has to put it back.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// Packs a point as mouse messages carry it, x in the low word and y in the high word: At(82, 10)
// gives 10 * 65536 + 82 = 655442.
LPARAM At(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

// The buttons are locals of the test bodies, so they are destroyed before the pane that is their
// parent.
struct GradientButton : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(pane.Create(nullptr, u"pane", WS_VISIBLE, RECT{0, 0, 720, 200}, nullptr, 0)); }
    void Make(FooButton &button, int kind, const char16_t *caption = u"Button", RECT rect = RECT{10, 10, 110, 40},
              DWORD type = BS_PUSHBUTTON) {
        // A failed assertion here returns from Make only; the calling test goes on with a button
        // that has no window.
        ASSERT_TRUE(button.Create(caption, WS_CHILD | WS_VISIBLE | type, rect, &pane, 100));
        button.SetButtonKind(kind);
    }
    static QImage Picture(FooButton &button) { return button.GetWidget()->grab().toImage(); }

    CWnd pane;
};

TEST_F(GradientButton, OnlyTheCheckButtonKindsKeepTheirCheckAcrossAKindChange) {
    struct Case {
        int to;
        BOOL checked;
    };
    // Each case starts from a new, checked button of kind 7, so the result depends on one kind
    // change alone. Kind 9 loses the check although it can hold one of its own, as the next test
    // shows.
    for (const Case c : {Case{5, FALSE}, Case{8, TRUE}, Case{7, TRUE}, Case{9, FALSE}}) {
        FooButton button;
        Make(button, 7);
        button.SetCheck(TRUE);
        button.SetButtonKind(c.to);
        EXPECT_EQ(button.GetCheck(), c.checked) << "kind 7 to " << c.to;
    }
    FooButton plain;
    Make(plain, 1);
    plain.SetCheck(TRUE);
    EXPECT_FALSE(plain.GetCheck()) << "a push button has no check";
}

TEST_F(GradientButton, ARadioReleaseAlwaysChecksAndACheckBoxToggles) {
    FooButton radio, box;
    Make(radio, 10);
    Make(box, 9, u"Box", RECT{10, 50, 110, 80});
    // The second release tells a radio from a toggle, which would be unchecked again after it.
    for (int i = 0; i < 2; ++i) {
        radio.SendMessage(WM_LBUTTONUP, 0, At(5, 5));
        EXPECT_TRUE(radio.GetCheck());
    }
    box.SendMessage(WM_LBUTTONUP, 0, At(5, 5));
    EXPECT_TRUE(box.GetCheck());
    box.SendMessage(WM_LBUTTONUP, 0, At(5, 5));
    EXPECT_FALSE(box.GetCheck());
    // A release outside the button changes nothing.
    box.SendMessage(WM_LBUTTONUP, 0, At(150, 5));
    EXPECT_FALSE(box.GetCheck());
}

TEST_F(GradientButton, ButtonsOfOneGroupNeverStayCheckedTogether) {
    FooButton first, second, other;
    Make(first, 10, u"First");
    Make(second, 10, u"Second", RECT{120, 10, 220, 40});
    Make(other, 10, u"Other", RECT{230, 10, 330, 40});
    first.SetGroupName(u"sizes");
    second.SetGroupName(u"sizes");
    other.SetGroupName(u"colours");
    // Checked before the clicks in the other group, so that a check cleared across groups would be
    // noticed.
    other.SetCheck(TRUE);

    first.SendMessage(WM_LBUTTONUP, 0, At(5, 5));
    EXPECT_TRUE(first.GetCheck());
    second.SendMessage(WM_LBUTTONUP, 0, At(5, 5));
    EXPECT_TRUE(second.GetCheck());
    EXPECT_FALSE(first.GetCheck());
    EXPECT_TRUE(other.GetCheck()) << "another group is left alone";
    {
        // Joins the group and is destroyed at the end of this scope, so the SetCheck below works
        // on a group that has lost a member.
        FooButton gone;
        Make(gone, 10, u"Gone", RECT{340, 10, 440, 40});
        gone.SetGroupName(u"sizes");
    }
    first.SetCheck(TRUE);
    EXPECT_FALSE(second.GetCheck());
}

TEST_F(GradientButton, APressNearTheRightEdgeOfASplitButtonIsTheDropDownPart) {
    struct Case {
        int kind;
        int x;
        BOOL split;
    };
    // The button is 100 wide: its right 18 pixels start at 82.
    for (const Case c : {Case{5, 81, FALSE}, Case{5, 82, TRUE}, Case{6, 99, TRUE}, Case{1, 95, FALSE}}) {
        FooButton button;
        Make(button, c.kind);
        button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(c.x, 10));
        EXPECT_EQ(button.IsSplitPressed(), c.split) << "kind " << c.kind << " at " << c.x;
        button.SendMessage(WM_MOUSELEAVE);
        EXPECT_FALSE(button.IsSplitPressed());
    }

    // Pressed in its drop-down part the face stays up: only the part is drawn pushed.
    FooButton split, plain;
    Make(split, 5);
    Make(plain, 5, u"Button", RECT{120, 10, 220, 40});
    // x = 90 lies in the drop-down part, which runs from 82 to 99. The message marks that part as
    // pressed, and setDown then puts the Qt button itself in its pressed state for the picture.
    split.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(90, 10));
    split.GetButton()->setDown(true);
    const QImage pressed = Picture(split);
    const QImage up = Picture(plain);
    EXPECT_EQ(pressed.pixelColor(2, 2), up.pixelColor(2, 2)) << "the face's frame is not sunk";
    EXPECT_NE(pressed.pixelColor(90, 15), up.pixelColor(90, 15)) << "the part is";
}

TEST_F(GradientButton, WithoutTheGradientFunctionTheFaceIsFilledInBands) {
    const FooButton::GradientLookup saved = FooButton::SetGradientLookup(nullptr);
    {
        FooButton button;
        EXPECT_FALSE(FooButton::HasGradientFill());
        // The empty caption leaves column 50 free of text, so the rows compared below hold face
        // colours only.
        Make(button, 1, u"");
        button.m_bGradient = 1;
        const QImage face = Picture(button);

        // The bands the tag buttons fill with, over the same face.
        QImage expected(face.size(), QImage::Format_ARGB32);
        QPainter painter(&expected);
        CDC dc(&painter);
        CXButtonXP::FillGradient(&dc, RECT{1, 1, 98, 28}, RGB(255, 255, 255), RGB(200, 200, 216), TRUE);
        painter.end();
        // The expected image is never cleared, so only pixels inside the filled rectangle have a
        // meaning. Rows 2 to 26 stay between its top 1 and bottom 28.
        for (int y = 2; y < 27; ++y)
            EXPECT_EQ(face.pixelColor(50, y), expected.pixelColor(50, y)) << "row " << y;
    }
    // The button above is already destroyed here, and constructing the next one is enough for the
    // lookup; it needs no window.
    FooButton::SetGradientLookup(saved);
    FooButton again;
    EXPECT_TRUE(FooButton::HasGradientFill()) << "the next first button looks the function up again";
}

TEST_F(GradientButton, AHyperlinkShowsTheHandAndKeepsItsCaptionInPlace) {
    FooButton link, push;
    Make(link, 11, u"Show the folders");
    Make(push, 1, u"Show the folders", RECT{120, 10, 220, 40});
    link.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(link.GetSafeHwnd()), MAKELPARAM(1, WM_MOUSEMOVE));
    // SetCursor returns the cursor it replaces, which is how the test reads the one the link has
    // set.
    EXPECT_EQ(SetCursor(LoadCursorW(nullptr, IDC_ARROW)), LoadCursorW(nullptr, IDC_HAND));

    const QImage up = Picture(link);
    link.GetButton()->setDown(true);
    EXPECT_TRUE(Picture(link) == up) << "no pressed offset and no frame";
    // The push button is the counter-check: setDown does change its picture, so the equal pictures
    // of the link mean something.
    const QImage pushUp = Picture(push);
    push.GetButton()->setDown(true);
    EXPECT_FALSE(Picture(push) == pushUp);

    bool blue = false;
    for (int y = 0; y < up.height() && !blue; ++y)
        for (int x = 0; x < up.width() && !blue; ++x)
            blue = up.pixelColor(x, y) == QColor(0, 0, 224);
    EXPECT_TRUE(blue) << "the caption is in the link colour";
}

TEST_F(GradientButton, EveryKindInARow) {
    std::vector<std::unique_ptr<FooButton>> buttons;
    const char16_t *const captions[] = {u"Flat",  u"Push",      u"Hot", u"Arrow", u"Hot arrow", u"Split", u"Hot split",
                                        u"Check", u"Hot check", u"Box", u"Radio", u"Link",      u"Tahoma"};
    for (int kind = 0; kind <= 12; ++kind) {
        auto button = std::make_unique<FooButton>();
        // Seven buttons to a row: kind 8 lands at x = 10 + 1 * 100 = 110 and y = 10 + 1 * 50 = 60.
        const int x = 10 + (kind % 7) * 100;
        const int y = 10 + (kind / 7) * 50;
        Make(*button, kind, captions[kind], RECT{x, y, x + 94, y + 34}, kind == 1 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        button->m_bGradient = kind == 1 || kind == 5 || kind == 8 ? 1 : 0;
        button->m_nFocusStyle = 2;
        if (kind == 7 || kind == 9 || kind == 10)
            button->SetCheck(TRUE);
        buttons.push_back(std::move(button));
    }
    EXPECT_TRUE(buttons[1]->IsDefaultButton());
    // The type bits read back as owner-drawn and no longer as BS_DEFPUSHBUTTON, so being the
    // default button has to be remembered apart from the style.
    EXPECT_EQ(buttons[1]->GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    EXPECT_FALSE(buttons[2]->IsDefaultButton());
    buttons[1]->SetFocus();
    buttons[2]->SendMessage(WM_MOUSEMOVE, 0, At(5, 5));
    const QImage row = pane.GetWidget()->grab().toImage();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(row.save(QString::fromStdString((kArtefacts / "gradient_buttons.png").string())));
}

} // namespace
