// The owner-drawn buttons, their theme access, the tag-button gestures (capitalisation, toggle, drag,
// match mark), the default button of a dialog, and the balloon tips, run offscreen. The rows of buttons
// and a balloon are left as pictures in artefacts/.
#include "controls/balloon_tip.h"
#include "controls/btn_rect_tracker.h"
#include "controls/tag_button.h"
#include "controls/theme_access.h"
#include "controls/xbutton_xp.h"
#include "cvplatform/timers.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "tagging/tabview.h"

#include "fake_clock.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace fs = std::filesystem;
using cvtest::Soon;
using cvtest::SpinUntil;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// The folder is created on demand, so whichever test runs first can save its picture. A failed
// save is a non-fatal failure, and the calling test still carries out its remaining checks.
void SavePicture(const QImage &image, const char *name) {
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(image.save(QString::fromStdString((kArtefacts / name).string())));
}

// A document that keeps what the buttons show in the status bar.
class StatusDoc : public CCorvaneDoc {
public:
    // A null text is kept as an empty string, so each call adds exactly one entry and a test can
    // compare the number of calls as well as the words.
    void SetStatusText(LPCWSTR text) override { statusTexts.emplace_back(text ? text : u""); }
    std::vector<std::u16string> statusTexts;
};

// The TAP view's window, keeping the tracker's position reports.
class RecordingTabView : public CTabView {
public:
    // The position is noted before the base class sees the message, and the message still goes on
    // to it, so the view behaves as it would without the recording. Here x fills wParam and y
    // fills lParam, unlike the packed point of a mouse message; the signed casts keep negative
    // screen coordinates negative.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_BUTTON_TRACKING)
            reports.push_back(POINT{static_cast<LONG>(static_cast<LPARAM>(wParam)), static_cast<LONG>(lParam)});
        return CTabView::WindowProc(message, wParam, lParam);
    }
    std::vector<POINT> reports;
};

// A tag button that hears where it was dropped, as the tagging panes' buttons do.
class DroppableButton : public CTagButton {
public:
    // The test expects the index of the dragged button in wParam and the packed screen position of
    // the release in lParam.
    LRESULT OnDropped(WPARAM wParam, LPARAM lParam) {
        drops.emplace_back(static_cast<int>(wParam), PointFromParam(lParam));
        return 0;
    }
    std::vector<std::pair<int, POINT>> drops;
    DECLARE_MESSAGE_MAP()
};
// Messages without an entry here fall through to CTagButton's map, so the press, the drag and the
// painting stay with the base class.
BEGIN_MESSAGE_MAP(DroppableButton, CTagButton)
ON_MESSAGE(WM_BUTTON_DROPPED, OnDropped)
END_MESSAGE_MAP()

// The pane the buttons sit on; it counts the clicks they report.
class Pane : public CWnd {
public:
    // The low word of wParam is the control's ID. Returning TRUE marks the command as handled, so
    // it goes no further than this list.
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        clicks.push_back(LOWORD(wParam));
        return TRUE;
    }
    std::vector<UINT> clicks;
};

// A document in a temporary start-up environment, with a TAP view and a pane to put buttons on.
class TagButtons : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on both
    // windows. The TAP window is created without WS_VISIBLE: it is there to receive messages and
    // hold state, not to be seen.
    void SetUp() override {
        ASSERT_TRUE(pane.Create(nullptr, u"pane", WS_VISIBLE, RECT{40, 40, 640, 340}, nullptr, 0));
        ASSERT_TRUE(tap.Create(nullptr, u"tap", 0, RECT{0, 0, 10, 10}, nullptr, 0));
        doc.m_pTabView = &tap;
    }

    // A tag button of the pane at (x, y), 210 by 40.
    void Make(CXButtonXP &button, const char16_t *caption, int index, int x = 20, int y = 20, UINT id = 0) {
        // The document and the index are in place before the window exists, so messages sent
        // during creation already find them. Without an explicit ID the button gets 100 plus its
        // index, which keeps IDs distinct as long as the indexes are.
        button.m_pDocument = &doc;
        button.m_nIndex = index;
        ASSERT_TRUE(button.Create(caption, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, RECT{x, y, x + 210, y + 40}, &pane,
                                  id ? id : 100 + index));
    }

    // Members are built from top to bottom and destroyed in reverse. The start-up environment
    // therefore exists before the document and outlives it, and both windows are gone before the
    // document is. Buttons are locals of the tests, so they go before their pane.
    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    StatusDoc doc;
    RecordingTabView tap;
    Pane pane;
};

// Each coordinate is cut to 16 bits, so a negative one survives the packing: -15 becomes 0xFFF1,
// which reads back as -15 when the receiver extends the sign.
LPARAM ClientPoint(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

// --- Theme access -------------------------------------------------------------------------------------

void *AllButIsThemeActive(std::string_view name) {
    // Fails for a single name and passes the others on, to show that one unresolved function is
    // enough to make the whole helper unusable.
    return name == "IsThemeActive" ? nullptr : cvgui::ThemeProvider::FindFunction(name);
}

// Grabbing renders the widget at once into a pixmap, so the pixel is current without waiting for a
// paint event.
QColor PixelOfButton(CXButtonXP &button, QPoint at) {
    return button.GetWidget()->grab().toImage().pixelColor(at);
}

TEST_F(TagButtons, AnIncompleteThemeLeavesTheHelperUnusableAndTheButtonsClassic) {
    ASSERT_TRUE(CXThemeHelper::IsUsable()) << "the program's own helper resolved at start-up";
    // The count is read rather than assumed, because helpers made at start-up are already in it;
    // the later checks are relative to this number.
    const int live = CXThemeHelper::InstanceCount();

    // The lookup has to be replaced before the probe is constructed. IsUsable is asked of the
    // class and not of an instance, so the probe's result also decides how the button created in
    // this block paints itself.
    CXThemeHelper::SetLookupForTesting(&AllButIsThemeActive);
    {
        CXThemeHelper probe;
        EXPECT_FALSE(CXThemeHelper::IsUsable());
        EXPECT_EQ(probe.OpenThemeData(pane.GetSafeHwnd(), u"Button"), nullptr);
        EXPECT_FALSE(probe.IsAppThemed());
        EXPECT_FALSE(probe.CloseThemeData(nullptr));
        CXButtonXP classic;
        // The empty caption keeps letters off the sampled pixel, which lies in the middle column
        // of the 210-pixel button, a few rows above its lower edge.
        Make(classic, u"", 0);
        // The classic face: the gradient ends near (200, 200, 216) at the bottom.
        const QColor bottom = PixelOfButton(classic, QPoint(105, 36));
        EXPECT_NEAR(bottom.red(), 202, 3);
        EXPECT_NEAR(bottom.blue(), 217, 3);
    }

    // The lookup is shared by the whole process, so it is put back here, outside the block above,
    // once the probe and the classic button are gone. The next helper then resolves completely
    // again.
    CXThemeHelper::SetLookupForTesting(nullptr);
    {
        CXThemeHelper second;
        EXPECT_TRUE(CXThemeHelper::IsUsable());
        EXPECT_EQ(CXThemeHelper::InstanceCount(), live + 1);
        const HTHEME theme = second.OpenThemeData(pane.GetSafeHwnd(), u"Toolbar");
        EXPECT_NE(theme, nullptr);
        EXPECT_TRUE(second.CloseThemeData(theme));
    }
    EXPECT_EQ(CXThemeHelper::InstanceCount(), live);
    EXPECT_TRUE(CXThemeHelper::IsUsable()) << "the last one gone is not the program's own";
    CXButtonXP themed;
    Make(themed, u"", 1);
    const QColor face = PixelOfButton(themed, QPoint(105, 36));
    // The classic face measured above has about 15 more blue than red at this very point (217
    // against 202), so a margin of 8 separates the two looks without fixing the themed colour
    // itself.
    EXPECT_FALSE(face.blue() > face.red() + 8) << "the themed face has no blue gradient";
}

TEST(ThemeLibrary, AnswersItsFallbacksWithoutVisualStyles) {
    CThemeLibrary library;
    LOGFONTW font;
    EXPECT_NE(library.GetThemeFont(nullptr, nullptr, 1, 1, 210, &font), S_OK) << "no theme, no font";
    EXPECT_TRUE(library.IsAppThemed());

    // Availability is a process-wide switch. The checks that follow are EXPECTs, which do not
    // leave the test, so the line that switches it on again is reached even when one of them
    // fails.
    cvgui::ThemeProvider::SetAvailable(false);
    EXPECT_FALSE(library.IsAppThemed());
    EXPECT_EQ(library.OpenThemeData(nullptr, u"Button"), nullptr);
    RECT rc{0, 0, 10, 10};
    // The drawing and measuring calls report E_FAIL, while opening a theme reports failure through
    // a null handle; a caller has to test each in its own way.
    EXPECT_EQ(library.DrawThemeText(nullptr, nullptr, 1, 1, u"x", 1, 0, 0, &rc), E_FAIL);
    EXPECT_EQ(library.DrawThemeBackground(nullptr, nullptr, 1, 1, &rc, nullptr), E_FAIL);
    EXPECT_EQ(library.CloseThemeData(nullptr), E_FAIL);
    EXPECT_EQ(library.GetThemeBackgroundContentRect(nullptr, nullptr, 1, 1, &rc, &rc), E_FAIL);
    EXPECT_EQ(library.GetThemeTextExtent(nullptr, nullptr, 1, 1, u"x", 1, 0, &rc, &rc), E_FAIL);
    cvgui::ThemeProvider::SetAvailable(true);
}

TEST(ButtonGradient, TwoHundredFiftyFiveBandsStoppingOneStepShort) {
    // The three heights cover the ways bands meet rows: at 255 each band has a row of its own, at
    // 510 it has two, and at 100 several bands share a row and the last one drawn there shows. For
    // 100, band 127 starts at trunc(49.8) = 49 and band 128 at 50, so row 49 ends up with band
    // 127.
    for (int height : {255, 510, 100}) {
        SCOPED_TRACE(height);
        QImage image(4, height, QImage::Format_RGB32);
        // Black is far from both gradient colours, so a row the bands did not cover would stand
        // out in the checks.
        image.fill(Qt::black);
        QPainter painter(&image);
        CDC dc(&painter);
        CXButtonXP::FillGradient(&dc, RECT{0, 0, 4, height}, RGB(255, 255, 255), RGB(200, 200, 216), TRUE);
        painter.end();
        EXPECT_EQ(image.pixelColor(1, 0), QColor(255, 255, 255));
        // Band 254: 255 + (200 - 255) × 254 / 255 and 255 + (216 - 255) × 254 / 255, truncated.
        EXPECT_EQ(image.pixelColor(1, height - 1), QColor(201, 201, 217));
        // Band 127 starts at trunc(127 × height / 255).
        EXPECT_EQ(image.pixelColor(2, static_cast<int>(127 * (height / 255.0))), QColor(228, 228, 236));
    }
}

// --- The default button of a dialog -------------------------------------------------------------------

constexpr UINT IDC_XP = 501;
constexpr UINT IDC_PLAIN = 502;
constexpr UINT IDC_NAME = 503;

class DefaultDialog : public CDialog {
public:
    DefaultDialog() : CDialog(320) {}
    CXButtonXP xp;
    CButton plain;
    CEdit name;
    std::vector<UINT> commands;

protected:
    // The layout positions the widgets, so the rectangles matter only for the creation calls and
    // the edit field can start with an empty one. The XP button is created as the default button,
    // which is the state the first Enter is tested against.
    void CreateControls(QWidget *host) override {
        auto *layout = new QVBoxLayout(host);
        ASSERT_TRUE(name.Create(WS_CHILD | WS_VISIBLE, RECT{}, this, IDC_NAME));
        ASSERT_TRUE(xp.Create(u"Search", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, RECT{0, 0, 90, 26}, this, IDC_XP));
        ASSERT_TRUE(plain.Create(u"Other", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, RECT{0, 0, 90, 26}, this, IDC_PLAIN));
        layout->addWidget(name.GetWidget());
        layout->addWidget(xp.GetWidget());
        layout->addWidget(plain.GetWidget());
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        // Every command is noted before it is dispatched, so an Enter that turned into IDOK would
        // show in the list. IDOK and IDCANCEL still go to the base class; the rest are swallowed
        // and leave the dialog open.
        commands.push_back(LOWORD(wParam));
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            return CDialog::OnCommand(wParam, lParam);
        return TRUE;
    }
};

TEST(OddButton, EnterPressesWhicheverButtonTheDialogMadeDefault) {
    DefaultDialog dlg;
    // DoModal does not return until the dialog ends, so the checks are queued first and run from
    // inside its message loop. EndDialog at their end is what lets DoModal return.
    Soon([&] {
        // The button was created with BS_DEFPUSHBUTTON yet reports BS_OWNERDRAW. Both occupy the
        // same type bits, so being the default cannot be read from the style and is shown by the
        // Enter key instead.
        EXPECT_EQ(dlg.xp.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
        dlg.name.SetFocus();
        QTest::keyClick(dlg.name.GetWidget(), Qt::Key_Return);
        EXPECT_EQ(dlg.commands, std::vector<UINT>{IDC_XP});

        // Both halves of the exchange are needed: one button gives up the default role and the
        // other takes it. The list then grows by IDC_PLAIN alone.
        dlg.xp.SetButtonStyle(BS_PUSHBUTTON);
        dlg.plain.SetButtonStyle(BS_DEFPUSHBUTTON);
        EXPECT_EQ(dlg.xp.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW) << "the style message keeps it owner-drawn";
        QTest::keyClick(dlg.name.GetWidget(), Qt::Key_Return);
        EXPECT_EQ(dlg.commands, (std::vector<UINT>{IDC_XP, IDC_PLAIN}));

        // Tab leaves the button to the dialog; every other key is the button's.
        MSG tab{dlg.xp.GetSafeHwnd(), WM_KEYDOWN, static_cast<WPARAM>(VK_TAB), 0, 0};
        MSG letter{dlg.xp.GetSafeHwnd(), WM_KEYDOWN, 'A', 0, 0};
        // The pointer to the MSG in lParam is how the button learns which key is being asked
        // about. Both answers carry DLGC_UNDEFPUSHBUTTON because the default role was moved to the
        // other button above.
        EXPECT_EQ(dlg.xp.SendMessage(WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&tab)), DLGC_UNDEFPUSHBUTTON);
        EXPECT_EQ(dlg.xp.SendMessage(WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&letter)),
                  DLGC_WANTALLKEYS | DLGC_UNDEFPUSHBUTTON);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// --- Capitalisation, toggle, drag, match mark -----------------------------------------------------------

TEST_F(TagButtons, ShiftAndASweepRewriteTheCaptionsLetterCase) {
    doc.m_nHoverState = 0x1000;
    // The base's gesture: a tag button without node would arm it on every move.
    CXButtonXP button;
    Make(button, u"map of the old town", 0);
    // Through the window, as the system delivers keys, so that the program's keyboard state follows.
    QWindow *window = button.GetWidget()->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::keyPress(window, Qt::Key_Shift, Qt::ShiftModifier);
    // GetKeyState returns a 16-bit value whose top bit is set while the key is down, which makes
    // it negative. The test stops here if the key did not arrive, since the captions below depend
    // on it.
    ASSERT_LT(GetKeyState(VK_LSHIFT), 0);
    // The width less 5 pixels each side is cut into tenths of 20 pixels.
    const std::array<const char16_t *, 11> expected = {
        u"map of the old town", u"map of the old town", u"Map of the old town", u"Map of the old town",
        u"Map of the Old Town", u"Map of the Old Town", u"Map Of The Old Town", u"Map Of The Old Town",
        u"MAP OF THE OLD TOWN", u"MAP OF THE OLD TOWN", u"MAP OF THE OLD TOWN",
    };
    for (int tenth = 0; tenth <= 10; ++tenth) {
        // The extra 2 pixels put the pointer inside a tenth rather than on its edge: for tenth 3,
        // x is 67 and (67 - 5) / 20 gives 3. Tenth 10 is x = 207, in the right margin but still on
        // the button, and keeps the upper case of the tenths before it.
        button.SendMessage(WM_MOUSEMOVE, 0, ClientPoint(5 + tenth * 20 + 2, 20));
        EXPECT_EQ(button.GetWindowText(), expected[tenth]) << "x tenth " << tenth;
    }
    EXPECT_EQ(doc.statusTexts, (std::vector<std::u16string>{
                                   u"Convert the label to all lower case", u"Convert the label to sentence case",
                                   u"Convert the label to title case", u"Convert the label to capitalize all words",
                                   u"Convert the label to all UPPER CASE"}))
        << "once per change of mode";
    EXPECT_EQ(doc.m_nHoverCell, 10 * 11 + 5);

    // Disarmed, nothing changes; the mouse flag arms it for one move.
    doc.m_nHoverState = 0;
    // x = 10 lies in the first tenth, the one for lower case, so an armed move would change this
    // upper-case caption. The unchanged text therefore shows that the gesture is off.
    button.SendMessage(WM_MOUSEMOVE, 0, ClientPoint(10, 20));
    EXPECT_EQ(button.GetWindowText(), u"MAP OF THE OLD TOWN");
    button.SendMessage(WM_MOUSEMOVE, 0x1000, ClientPoint(10, 20));
    EXPECT_EQ(button.GetWindowText(), u"map of the old town");

    // Only ASCII letters change, and a long caption is rewritten from its first 127 characters.
    std::u16string longCaption = u"élan of ";
    // This makes 8 + 140 = 148 characters, past the limit of 127.
    longCaption.append(140, u'x');
    button.SetWindowText(longCaption.c_str());
    button.SendMessage(WM_MOUSEMOVE, 0x1000, ClientPoint(205, 20));
    std::u16string upper = u"éLAN OF ";
    // Of the 127 characters kept, 8 are the words at the front, so 119 letters follow. x = 205
    // falls in the last step, (205 - 5) / 20 = 10, which is upper case.
    upper.append(127 - 8, u'X');
    EXPECT_EQ(button.GetWindowText(), upper);

    // This also returns the program's key state to rest, so that later tests do not start with
    // Shift held.
    QTest::keyRelease(window, Qt::Key_Shift);
    button.SetWindowText(u"plain");
    button.SendMessage(WM_MOUSEMOVE, 0x1000, ClientPoint(205, 20));
    EXPECT_EQ(button.GetWindowText(), u"plain") << "no Shift, no gesture";
}

TEST_F(TagButtons, ATogglePressTakenOffTheButtonUndoesItself) {
    CXButtonXP button;
    button.m_bIsToggle = TRUE;
    Make(button, u"On air", 1, 20, 20, 700);
    QWidget *w = button.GetWidget();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(button.GetToggleState()) << "a press flips at once";
    // x = 300 is beyond the button's width of 210, so the release lands outside it: the flip made
    // by the press is taken back and the pane receives no command.
    QTest::mouseMove(w, QPoint(300, 10));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(300, 10));
    EXPECT_FALSE(button.GetToggleState());
    EXPECT_TRUE(pane.clicks.empty());

    // A complete click is a press and a release on the button. The press flips the state, the
    // release must not flip it again, and the pane hears of it once.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(button.GetToggleState());
    EXPECT_EQ(pane.clicks, std::vector<UINT>{700}) << "one click for one press";
}

TEST_F(TagButtons, ADraggedButtonMovesAndTellsTheTapViewAndItself) {
    // The node is a real block of aligned memory, so anything that reads through m_nodeData finds
    // storage there. Being static, it also outlives the locals of the test.
    alignas(8) static const std::array<std::uint64_t, 4> nodeRecord{};
    DroppableButton button;
    button.m_bDragEnabled = TRUE;
    button.m_nodeData = reinterpret_cast<LPARAM>(nodeRecord.data());
    Make(button, u"Harbour", 3);
    QWidget *surface = pane.GetWidget();

    // The steps are queued in advance because the move that starts the tracker does not return
    // until the button is released. They run inside the tracker's own loop, and the release at the
    // end is what finishes it.
    Soon([&] {
        ASSERT_NE(QWidget::mouseGrabber(), nullptr) << "the tracker runs";
        // The event is built by hand so that it carries the left button as held down. It goes
        // straight to the pane, and its points are in the pane's coordinates.
        auto move = [&](QPoint to) {
            QMouseEvent e(QEvent::MouseMove, QPointF(to), QPointF(surface->mapToGlobal(to)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(surface, &e);
        };
        move(QPoint(150, 120));
        move(QPoint(200, 160));
        QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(200, 160));
    });
    // Pressed at (30, 20) of the button, then moved off to the left with the button held.
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(30, 20));
    // x = -15 is off the button, which turns the press into a drag. The call comes back only after
    // the queued release, so what follows sees the finished move.
    button.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(-15, 20));

    // The grab point kept 5 pixels inside the left edge: (20 + 5, 20 + 20) went to (200, 160).
    RECT moved;
    button.GetWindowRect(&moved);
    const QPoint topLeft = surface->mapFromGlobal(QPoint(moved.left, moved.top));
    // The grab point travelled by (200 - 25, 160 - 40) = (175, 120), which takes the corner from
    // (20, 20) to (195, 140).
    EXPECT_EQ(topLeft, QPoint(195, 140));
    EXPECT_EQ(moved.right - moved.left, 210) << "the button keeps its size";
    ASSERT_EQ(doc.m_DraggedItems.items.count, 1);
    EXPECT_EQ(static_cast<LPARAM>(doc.m_DraggedItems.items.keys[0]), button.m_nodeData);

    const QPoint release = surface->mapToGlobal(QPoint(200, 160));
    // The drop message and the reports are waited for, since they may arrive after the drag has
    // returned. Positions are compared in screen coordinates, hence the mapping of the release
    // point above.
    ASSERT_TRUE(SpinUntil([&] { return !button.drops.empty() && tap.reports.size() == 2; }));
    EXPECT_EQ(button.drops.front().first, 3);
    EXPECT_EQ(button.drops.front().second.x, release.x());
    EXPECT_EQ(button.drops.front().second.y, release.y());
    EXPECT_EQ(tap.reports.back().x, release.x());
    EXPECT_EQ(tap.reports.back().y, release.y());

    // No drag while a tab of the TAP tab row is dragged.
    tap.m_tabs.m_nDragState = 3;
    // No release is queued this time, because the move is expected to return without starting a
    // tracker. The button stays where the first drag left it.
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(30, 20));
    button.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(-15, 20));
    button.GetWindowRect(&moved);
    EXPECT_EQ(surface->mapFromGlobal(QPoint(moved.left, moved.top)), QPoint(195, 140));
}

// Pixels that are clearly the match green, by column.
int GreenColumns(const QImage &image, int from, int to) {
    int columns = 0;
    for (int x = from; x < to; ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            // The margin of 40 also takes in softened letter edges: the match green mixed half and
            // half with white is about (128, 192, 128), which still counts. Greys never do, as
            // their three channels are equal.
            if (c.green() > c.red() + 40 && c.green() > c.blue() + 40) {
                ++columns;
                break;
            }
        }
    }
    return columns;
}

TEST_F(TagButtons, TypedTextMarksTheCaptionsPrefixInGreen) {
    // A widget can hold the focus only in an active window, so the test waits for activation
    // before it depends on focus.
    pane.GetWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane.GetWidget()));
    // The typed text is lower case and the caption is "Cat", so the match has to ignore case.
    tap.m_strTyped = u"ca";
    // Seven is the index given to "Dog" below, which makes that button the current one and leaves
    // "Cat", with index 2, an ordinary one.
    tap.m_nGrowButton = 7;
    CXButtonXP cat, other;
    Make(cat, u"Cat", 2);
    Make(other, u"Dog", 7, 20, 80);

    cat.FocusWithMatch();
    EXPECT_TRUE(cat.HasMatchMark());
    EXPECT_EQ(CWnd::GetFocus(), &cat);
    const QImage image = cat.GetWidget()->grab().toImage();
    SavePicture(image, "tag_button_match.png");
    bool pure = false;
    for (int x = 0; x < image.width() && !pure; ++x)
        for (int y = 0; y < image.height() && !pure; ++y)
            pure = image.pixelColor(x, y) == QColor(0, 128, 0);
    EXPECT_TRUE(pure);
    // "Cat" is centred: the green covers its first two letters and stops before the "t".
    CClientDC measure(&cat);
    const int start = (210 - measure.GetTextExtent(u"Cat").cx) / 2;
    const int prefix = measure.GetTextExtent(u"Ca").cx;
    // Three columns of slack allow for those no stroke covers, such as the gap between the
    // letters. The next check starts one column later, so a softened edge of the "a" is not taken
    // for part of the "t".
    EXPECT_GE(GreenColumns(image, start, start + prefix), prefix - 3);
    EXPECT_EQ(GreenColumns(image, start + prefix + 1, 210), 0);

    // The current button takes the focus without a mark, and losing the focus drops a mark.
    tap.m_strTyped = u"do";
    // "do" does match the start of "Dog", so the missing mark comes from the button being the
    // current one and not from a failed comparison.
    other.FocusWithMatch();
    EXPECT_FALSE(other.HasMatchMark());
    EXPECT_EQ(CWnd::GetFocus(), &other);
    EXPECT_FALSE(cat.HasMatchMark());
    EXPECT_EQ(GreenColumns(other.GetWidget()->grab().toImage(), 0, 210), 0);
}

// --- Pictures of the buttons -----------------------------------------------------------------------------

QImage Swatch(QColor colour) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The image starts out transparent, so only the disc covers the button's face. A factor of 150
    // gives an outline two thirds as bright as the fill.
    p.setBrush(colour);
    p.setPen(colour.darker(150));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    return image;
}

// Plain, icon left, icon right, toggled, disabled, focused and a marked "Cat", on a pane of their own.
QImage RenderRow(StatusDoc &doc, const char *name) {
    Pane row;
    EXPECT_TRUE(row.Create(nullptr, u"row", WS_VISIBLE, RECT{0, 0, 7 * 110 + 10, 60}, nullptr, 0));
    row.GetWidget()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(row.GetWidget()));
    // The array is declared after the pane, so the buttons are destroyed before their parent.
    std::array<CXButtonXP, 7> buttons;
    const char16_t *captions[] = {u"Plain", u"Left icon", u"Right icon", u"Toggled", u"Disabled", u"Focused", u"Cat"};
    for (int i = 0; i < 7; ++i) {
        buttons[i].m_pDocument = &doc;
        buttons[i].m_nIndex = i;
        // Only button 3 is a toggle, and it is made one before its creation; its state is set
        // further down, once the window exists.
        buttons[i].m_bIsToggle = i == 3;
        EXPECT_TRUE(buttons[i].Create(captions[i], WS_CHILD | WS_VISIBLE | (i == 4 ? WS_DISABLED : 0),
                                      RECT{10 + i * 110, 10, 10 + i * 110 + 100, 50}, &row, 200 + i));
    }
    cvgui::RegisterIconResource(9001, Swatch(QColor(40, 150, 60)));
    EXPECT_TRUE(buttons[1].SetIconResource(9001));
    EXPECT_FALSE(buttons[1].SetIconResource(9002)) << "no such icon: the old one stays";
    buttons[2].SetIcon(cvgui::CreateIconFromImage(Swatch(QColor(200, 80, 40))), 2);
    buttons[3].SetToggleState(TRUE);
    // The focus and the mark cannot be on two buttons at once: the focused one is taken from a first
    // picture.
    buttons[5].SetFocus();
    EXPECT_TRUE(SpinUntil([&] { return CWnd::GetFocus() == &buttons[5]; }));
    const QImage focused = row.GetWidget()->grab().toImage();
    buttons[6].FocusWithMatch();
    EXPECT_TRUE(SpinUntil([&] { return CWnd::GetFocus() == &buttons[6]; }));
    QImage image = row.GetWidget()->grab().toImage();
    QPainter painter(&image);
    // Button 5 starts at x = 10 + 5 × 110 = 560. Both pictures show the same pane at the same
    // size, so the rectangle can be copied to the place it came from.
    const QRect fifth(10 + 5 * 110, 10, 100, 40);
    painter.drawImage(fifth.topLeft(), focused, fifth);
    painter.end();
    SavePicture(image, name);
    return image;
}

TEST_F(TagButtons, RowsOfButtonsThemedAndClassic) {
    tap.m_strTyped = u"ca";
    const QImage themed = RenderRow(doc, "buttons_themed.png");
    // RenderRow makes new buttons on each call, so the second row is created as well as painted
    // with visual styles off. Its checks do not abort, so the switch is turned back on afterwards.
    cvgui::ThemeProvider::SetAvailable(false);
    const QImage classic = RenderRow(doc, "buttons_classic.png");
    cvgui::ThemeProvider::SetAvailable(true);
    EXPECT_NE(themed, classic);
    // The classic plain button: its gradient runs from white at the top to blue-grey at the bottom.
    // 37 rows under 255 bands: the top row is the last band that starts there, one step from white.
    EXPECT_EQ(classic.pixelColor(15, 11), QColor(254, 254, 255));
    // In the top row, band 6 is the last to start (6 × 37 / 255 = 0.87, while band 7 gives 1.01),
    // which takes one off red and green and nothing yet off blue. Towards the bottom blue has lost
    // less than red, and the face looks bluish.
    const QColor low = classic.pixelColor(15, 46);
    EXPECT_GT(low.blue(), low.red());
    EXPECT_GT(GreenColumns(classic, 6 * 110 + 10, 7 * 110 + 10), 5) << "the marked caption";
}

// --- Balloon tips ----------------------------------------------------------------------------------------

void CloseAnyBalloon() {
    // Lets events left over from a closed balloon run before the next one is made; the function
    // closes nothing by itself.
    QCoreApplication::processEvents();
}

TEST(BalloonTip, SizeAndPlaceFollowTheTextAndTheLimit) {
    FakeClock clock;
    // The rectangles follow from a character 7 wide and 16 high. Sixty characters need 420 pixels,
    // more than the limit's 300, so the width is 300 and the height (1 + 6) × 16 = 112. Twenty
    // need 140, which fits, so the height is 6 × 16 = 96. The box is centred on x: 400 ± 150, or
    // 400 ± 70.
    const struct {
        int length, x, y;
        BOOL above;
        RECT expected;
    } cases[] = {
        {60, 400, 300, TRUE, RECT{250, 188, 550, 300}}, // 1 line: the limit's width, 7 lines high
        {20, 400, 300, TRUE, RECT{330, 204, 470, 300}}, // 0 lines: the text's own width
        {60, 50, 300, TRUE, RECT{0, 188, 200, 300}},    // pushed in at the left, the right edge stays
        {20, 400, 40, FALSE, RECT{330, 40, 470, 136}},  // below the point
        {20, 400, 40, TRUE, RECT{330, 0, 470, 40}},     // pushed down at the top
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        const std::u16string text(static_cast<std::size_t>(c.length), u'w');
        CBalloonTip *tip = CBalloonTip::ShowTip(c.x, c.y, RECT{100, 0, 400, 500}, 7, 16, text, u"Tip", 5, c.above);
        ASSERT_NE(tip, nullptr);
        const RECT &r = tip->GetCreateRect();
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        EXPECT_TRUE(tip->GetWidget()->isVisible());
        EXPECT_FALSE(tip->GetWidget()->isActiveWindow()) << "shown without taking the activation";
        EXPECT_EQ(CBalloonTip::ShowTip(10, 10, RECT{0, 0, 300, 300}, 7, 16, u"another", u"", 5, TRUE), nullptr)
            << "one balloon at a time";
        // Five seconds were asked for, so this ends the balloon. Without it the next round's
        // ShowTip would return null, as only one can be up at a time.
        clock.Advance(5000);
        EXPECT_FALSE(CBalloonTip::IsShown());
        CloseAnyBalloon();
    }
}

TEST(BalloonTip, GoesAfterItsSecondsOnAClickOrWhenTheProgramIsLeft) {
    FakeClock clock;
    auto show = [] {
        return CBalloonTip::ShowTip(300, 200, RECT{0, 0, 600, 300}, 7, 16, u"Type the first letters of a tag",
                                    u"Did you know?", 5, TRUE);
    };
    CBalloonTip *tip = show();
    ASSERT_NE(tip, nullptr);
    // QPointer turns null when the widget is destroyed, so the later check holds whether closing
    // deletes the window or merely hides it.
    QPointer<QWidget> window = tip->GetWidget();
    clock.Advance(4999);
    EXPECT_TRUE(CBalloonTip::IsShown());
    clock.Advance(1);
    EXPECT_FALSE(CBalloonTip::IsShown());
    EXPECT_TRUE(window.isNull() || window->isHidden());

    tip = show();
    ASSERT_NE(tip, nullptr);
    window = tip->GetWidget();
    // The shape: a point in the tail takes the mouse, one beside it does not.
    const RECT &r = tip->GetCreateRect();
    const int W = r.right - r.left, H = r.bottom - r.top;
    const QRegion shape = window->mask();
    // The balloon stands above its point, so its tail hangs at the bottom. The text's 31
    // characters give W = 217 and H = 96, so the row tested is 81, with column 154 inside the tail
    // and column 108 beside it.
    const int belowBody = static_cast<int>(0.85 * H);
    EXPECT_TRUE(shape.contains(QPoint(static_cast<int>(0.71 * W), belowBody)));
    EXPECT_FALSE(shape.contains(QPoint(static_cast<int>(0.5 * W), belowBody)));
    EXPECT_FALSE(shape.contains(QPoint(0, 0))) << "a rounded corner";
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, QPoint(W / 2, H / 3));
    EXPECT_FALSE(CBalloonTip::IsShown()) << "a right click closes it at once";
    EXPECT_TRUE(window.isNull() || window->isHidden());

    tip = show();
    ASSERT_NE(tip, nullptr);
    // A wParam of FALSE says that the program is losing the activation to another one.
    tip->SendMessage(WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_FALSE(CBalloonTip::IsShown());
    CloseAnyBalloon();
}

TEST(BalloonTip, PictureOverAPane) {
    FakeClock clock;
    Pane pane;
    ASSERT_TRUE(pane.Create(nullptr, u"TAP Interface", WS_VISIBLE, RECT{100, 100, 700, 400}, nullptr, 0));
    pane.GetWidget()->setStyleSheet(QStringLiteral("background: #f4f4f0"));
    pane.GetWidget()->setAutoFillBackground(true);
    RECT limit;
    // The limit is taken in screen coordinates, the same ones in which the point of the tip is
    // given. With the last argument FALSE the balloon opens downwards from 20 pixels below the
    // pane's top.
    pane.GetWindowRect(&limit);
    CBalloonTip *tip = CBalloonTip::ShowTip((limit.left + limit.right) / 2, limit.top + 20, limit, 7, 16,
                                            u"Type the first letters of a tag and the buttons that start with them "
                                            u"light up; Enter presses the one with the focus.",
                                            u"Did you know?", 5, FALSE);
    ASSERT_NE(tip, nullptr);
    QImage picture = pane.GetWidget()->grab().toImage();
    const QImage balloon = tip->GetWidget()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRegion shape = tip->GetWidget()->mask();
    QPainter painter(&picture);
    const QPoint at = pane.GetWidget()->mapFromGlobal(tip->GetWidget()->mapToGlobal(QPoint(0, 0)));
    // The balloon is a window of its own and so is absent from the pane's picture; it is painted
    // in by hand. Clipping to its mask keeps the rectangle's corners outside the rounded shape
    // from covering the pane.
    painter.setClipRegion(shape.translated(at));
    painter.drawImage(at, balloon);
    painter.end();
    SavePicture(picture, "balloon_tip.png");
    // The tip's colour fills the body; its border is black.
    const RECT &r = tip->GetCreateRect();
    const COLORREF back = GetSysColor(COLOR_INFOBK);
    EXPECT_EQ(balloon.pixelColor(5, (r.bottom - r.top) / 2), QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
    EXPECT_EQ(balloon.pixelColor(0, (r.bottom - r.top) / 2), QColor(Qt::black));
    // Ends the balloon, so that no tip is still showing when another test wants to open one.
    clock.Advance(5000);
    CloseAnyBalloon();
}

} // namespace
