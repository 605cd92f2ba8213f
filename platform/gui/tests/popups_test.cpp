/*
 * Drives the platform layer's tool tips, window regions, popup menus, rectangle tracker, cursors
 * and icon table through real Qt widgets and synthetic events, and checks what reaches the widget
 * or the owning window. Small CWnd and CRectTracker subclasses record the calls they get, so a
 * test can compare who was asked, with which id and how often. Events sent directly are handled
 * before the helper returns. Menus and trackers instead block in a loop of their own, so their
 * input is queued on a QTimer before the blocking call. The tip label and the current cursor are
 * shared by the whole application, so the order of steps within a test matters.
 */
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/tool_tip_look.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRubberBand>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// Asks for a tip as Qt does when the mouse rests on a widget.
void RestMouseOn(QWidget *widget, QPoint pos) {
    QHelpEvent help(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
    // sendEvent delivers synchronously: when it returns, the owner has been asked and the tip text
    // set, so callers can check both at once.
    QApplication::sendEvent(widget, &help);
}

// Answers requests for tip text with `answer` and logs the id of the tool asked for. Tests change
// `answer` between rests of the mouse and compare `askedFor` as a running log, so an unexpected
// extra request shows up as an extra entry.
class TipOwner : public CWnd {
public:
    std::u16string answer = u"<b>Beach</b> & sea";
    std::vector<UINT> askedFor;
    BOOL OnToolTipText(UINT, NMHDR *hdr, LRESULT *result) {
        auto *info = reinterpret_cast<NMTTDISPINFOW *>(hdr);
        UINT id = static_cast<UINT>(hdr->idFrom);
        // With TTF_IDISHWND, idFrom holds a window handle instead of an id. It is turned into the
        // control's id, so a button made with id 4100 is logged as 4100; a handle with no CWnd
        // gives 0.
        if (info->uFlags & TTF_IDISHWND) {
            CWnd *control = CWnd::FromHandle(reinterpret_cast<HWND>(hdr->idFrom));
            id = control ? control->GetDlgCtrlID() : 0;
        }
        // Id 0 stands for no known tool: it is neither logged nor answered, and FALSE tells the
        // caller that the notification was not handled.
        if (id == 0)
            return FALSE;
        askedFor.push_back(id);
        // szText is a fixed array, so a longer answer is cut to leave one unit for the terminating
        // zero. n counts char16_t units, hence the multiplication for memcpy.
        const std::size_t n = std::min(answer.size(), std::size(info->szText) - 1);
        std::memcpy(info->szText, answer.data(), n * sizeof(char16_t));
        info->szText[n] = 0;
        *result = 0;
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TipOwner, CWnd)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFF, OnToolTipText)
END_MESSAGE_MAP()

TEST(GuiToolTips, TextsAreAskedForEscapedAndWrapped) {
    TipOwner owner;
    ASSERT_TRUE(owner.Create(nullptr, u"owner", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
    CButton button;
    ASSERT_TRUE(button.Create(u"Go", WS_CHILD | WS_VISIBLE, RECT{10, 10, 110, 40}, &owner, 4100));

    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&owner));
    ASSERT_TRUE(tips.AddTool(&button));
    // The refused second tool must leave the count at 1.
    EXPECT_FALSE(tips.AddTool(&button)) << "one tool per window and id";
    EXPECT_EQ(tips.GetToolCount(), 1);
    // No text was given with AddTool, so this one has to come from the owner. The tool is named by
    // the button's handle with id 0, and the handler maps the handle back to 4100.
    EXPECT_EQ(tips.GetToolText(button.GetSafeHwnd(), 0), u"<b>Beach</b> & sea");
    // Exactly one entry: adding the tool, even twice, asks for nothing; only reading its text
    // does.
    EXPECT_EQ(owner.askedFor, std::vector<UINT>{4100});

    RestMouseOn(button.GetWidget(), QPoint(5, 5));
    ASSERT_TRUE(QToolTip::isVisible());
    // The owner's text is shown as it stands, never read as markup.
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("&lt;b&gt;Beach&lt;/b&gt; &amp; sea")))
        << QToolTip::text().toStdString();

    // A fixed text, broken into lines no wider than the maximum width.
    tips.UpdateTipText(u"one two three four five six seven eight nine ten", &button);
    // The return value is the previous width, and -1 means that none was set.
    EXPECT_EQ(tips.SetMaxTipWidth(60), -1);
    RestMouseOn(button.GetWidget(), QPoint(5, 5));
    // Two breaks mean at least three lines.
    EXPECT_GE(QToolTip::text().count(QStringLiteral("<br>")), 2) << QToolTip::text().toStdString();
    // Builds the markup again with the same text, width and font, then measures it line by line.
    // The pattern strips tags containing a "p" and the qt tags; <br> matches neither part, so it
    // survives as the separator for split.
    for (const QString &line :
         cvgui::TipMarkup(u"one two three four five six seven eight nine ten", 60, QToolTip::font())
             .remove(QRegularExpression(QStringLiteral("<[^>]*p[^>]*>|</?qt>")))
             .split(QStringLiteral("<br>")))
        EXPECT_LE(QFontMetrics(QToolTip::font()).horizontalAdvance(line), 60) << line.toStdString();

    // An inactive tip asks nobody and shows nothing.
    tips.UpdateTipText(LPSTR_TEXTCALLBACKW, &button);
    // The callback text was put back first because a fixed text never asks the owner; with one,
    // the empty log below would prove nothing about Activate.
    tips.Activate(FALSE);
    // The log still holds the requests made while the tip was active.
    owner.askedFor.clear();
    RestMouseOn(button.GetWidget(), QPoint(5, 5));
    EXPECT_TRUE(owner.askedFor.empty());
    QToolTip::hideText();
}

// No CToolTipCtrl is made here: enabling tips on the parent is enough for a child's tip request to
// reach the parent's handler, with the child's control id.
TEST(GuiToolTips, ChildControlsOfAWindowWithToolTipsAskIt) {
    TipOwner owner;
    ASSERT_TRUE(owner.Create(nullptr, u"owner", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
    CButton button;
    ASSERT_TRUE(button.Create(u"Go", WS_CHILD | WS_VISIBLE, RECT{10, 10, 110, 40}, &owner, 4200));
    RestMouseOn(button.GetWidget(), QPoint(5, 5));
    EXPECT_TRUE(owner.askedFor.empty()) << "tips are off until enabled";
    owner.EnableToolTips(TRUE);
    owner.answer = u"Start the search";
    RestMouseOn(button.GetWidget(), QPoint(5, 5));
    // A single entry, since the rest before EnableToolTips asked nobody.
    EXPECT_EQ(owner.askedFor, std::vector<UINT>{4200});
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Start the search")));
    QToolTip::hideText();
}

// Two tools by area: the left half carries a fixed text, the right half asks its owner; a control in
// the window keeps its own tip.
class AreaTips : public TipOwner {
public:
    // Describes the tool under a point. (20, 150) gives id 1 with a fixed text and (100, 150)
    // gives id 2 with a callback. Points with x from 150 up or y below 100 go to the base class;
    // the button, at y 10 to 40, lies there and so keeps its own tip.
    INT_PTR OnToolHitTest(POINT point, void *pTI) const override {
        auto *info = static_cast<TOOLINFOW *>(pTI);
        if (point.x >= 150 || point.y < 100)
            return CWnd::OnToolHitTest(point, pTI);
        info->hwnd = GetSafeHwnd();
        info->uId = point.x < 75 ? 1 : 2;
        info->rect = point.x < 75 ? RECT{0, 100, 75, 200} : RECT{75, 100, 150, 200};
        // The left area supplies its own text, so the owner is not asked; LPSTR_TEXTCALLBACKW
        // makes the tip ask OnToolTipText instead. The cast is needed because lpszText is a
        // pointer to non-const.
        info->lpszText = point.x < 75 ? cvgui::TipTextCopy(u"left <half>") : const_cast<LPWSTR>(LPSTR_TEXTCALLBACKW);
        return static_cast<INT_PTR>(info->uId);
    }
};

TEST(GuiToolTips, AreasOfAWindowShowTheirOwnTips) {
    AreaTips owner;
    ASSERT_TRUE(owner.Create(nullptr, u"areas", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
    CButton button;
    ASSERT_TRUE(button.Create(u"Go", WS_CHILD | WS_VISIBLE, RECT{10, 10, 110, 40}, &owner, 4300));
    RestMouseOn(owner.GetWidget(), QPoint(20, 150));
    EXPECT_FALSE(QToolTip::text().contains(QStringLiteral("left"))) << "tips are off until enabled";

    owner.EnableToolTips(TRUE);
    RestMouseOn(owner.GetWidget(), QPoint(20, 150));
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("left &lt;half&gt;"))) << QToolTip::text().toStdString();
    // A fixed text is shown without a request to the owner.
    EXPECT_TRUE(owner.askedFor.empty());

    // The second area asks its owner by the tool's id, and the tip changes with the area.
    owner.answer = u"right half";
    RestMouseOn(owner.GetWidget(), QPoint(100, 150));
    // Here idFrom is the area's plain id, not a handle, so 2 is logged as it came.
    EXPECT_EQ(owner.askedFor, std::vector<UINT>{2});
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("right half"))) << QToolTip::text().toStdString();

    // Outside the areas the child control is asked for as before.
    owner.answer = u"Go on";
    RestMouseOn(button.GetWidget(), QPoint(5, 5));
    // The log was not cleared, so the button's request follows the area's.
    EXPECT_EQ(owner.askedFor, (std::vector<UINT>{2, 4300}));
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Go on"))) << QToolTip::text().toStdString();
    QToolTip::hideText();
}

// A window may give its tips a width at which their lines break.
TEST(GuiToolTips, AWindowsTipsBreakAtTheWidthItGives) {
    AreaTips owner;
    ASSERT_TRUE(owner.Create(nullptr, u"areas", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
    owner.EnableToolTips(TRUE);
    owner.answer = u"A tip long enough to need several lines when it may be no wider than a small pane of "
                   u"the window that shows it";
    // The point lies in the right area, whose text comes from `answer`.
    RestMouseOn(owner.GetWidget(), QPoint(100, 150));
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_FALSE(QToolTip::text().contains(QStringLiteral("<br>"))) << "one line without a width";
    QToolTip::hideText();

    // The look is set on a window whose tips are already enabled and applies to the next tip: the
    // same text at the same point now breaks at 150.
    cvgui::SetToolTipLook(&owner, 150, 15000);
    RestMouseOn(owner.GetWidget(), QPoint(100, 150));
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("<br>"))) << QToolTip::text().toStdString();
    QToolTip::hideText();
}

// The look a window gives its tips holds for the child controls it answers for too.
TEST(GuiToolTips, ChildControlTipsTakeTheirOwnersLook) {
    TipOwner owner;
    ASSERT_TRUE(owner.Create(nullptr, u"owner", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
    CButton button;
    ASSERT_TRUE(button.Create(u"Go", WS_CHILD | WS_VISIBLE, RECT{10, 10, 110, 40}, &owner, 4400));
    owner.EnableToolTips(TRUE);
    owner.answer = u"A tip long enough to need several lines when no wider than a small pane";
    // The look is set on the owner only; the button is given none, so breaks in its tip can come
    // only from the owner's width of 120.
    cvgui::SetToolTipLook(&owner, 120, 200);
    RestMouseOn(button.GetWidget(), QPoint(5, 5));
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_GE(QToolTip::text().count(QStringLiteral("<br>")), 2) << QToolTip::text().toStdString();
    QToolTip::hideText();
}

// Builds a balloon outline from two regions, checks points of the union, then applies it to a
// popup and looks for the same points in the widget's mask.
TEST(GuiRegions, APopupTakesTheShapeOfItsRegion) {
    CWnd balloon;
    ASSERT_TRUE(balloon.Create(nullptr, nullptr, WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 200}, nullptr, 0));
    EXPECT_TRUE(balloon.GetWidget()->windowFlags() & Qt::ToolTip);
    // The popup must not take the focus from the window the user is working in.
    EXPECT_TRUE(balloon.GetWidget()->testAttribute(Qt::WA_ShowWithoutActivating));
    // A body with round corners above a tail, as the help balloons are made.
    CRgn body, tail, shape;
    ASSERT_TRUE(body.CreateRoundRectRgn(0, 0, 200, 75, 36, 25));
    // The tail's upper edge at y 60 lies inside the body, which reaches down to 75, so the union
    // has no gap. At y 85 the triangle spans about x 134 to 151, so (140, 85) belongs to the tail
    // alone.
    const POINT triangle[] = {{186, 60}, {130, 100}, {140, 60}};
    ASSERT_TRUE(tail.CreatePolygonRgn(triangle, 3, ALTERNATE));
    EXPECT_EQ(shape.CombineRgn(&body, &tail, RGN_OR), COMPLEXREGION);
    EXPECT_FALSE(shape.PtInRegion(0, 0)) << "a rounded corner";
    EXPECT_TRUE(shape.PtInRegion(100, 40));
    EXPECT_TRUE(shape.PtInRegion(140, 85)) << "the tail";
    EXPECT_FALSE(shape.PtInRegion(20, 90));
    CRgn unmade;
    // `unmade` was never given a region, so combining fails, and the target must keep its earlier
    // shape.
    EXPECT_EQ(shape.CombineRgn(&body, &unmade, RGN_OR), ERROR);
    EXPECT_TRUE(shape.PtInRegion(140, 85)) << "a failed combination changes nothing";

    ASSERT_TRUE(balloon.SetWindowRgn(shape, TRUE));
    const QRegion mask = balloon.GetWidget()->mask();
    EXPECT_TRUE(mask.contains(QPoint(140, 85)));
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    // A null region takes the shape away. In Qt an empty mask means an unmasked widget, not one
    // clipped to nothing.
    balloon.SetWindowRgn(nullptr, TRUE);
    EXPECT_TRUE(balloon.GetWidget()->mask().isEmpty());
}

// Logs the command id from the low word of wParam and returns TRUE, so the command counts as
// handled here.
class MenuOwner : public CWnd {
public:
    std::vector<UINT> commands;
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        commands.push_back(LOWORD(wParam));
        return TRUE;
    }
};

// Covers three outcomes of a popup menu: the choice returned to the caller, the choice posted to
// the owner, and closing without a choice.
TEST(GuiMenus, TrackPopupMenuReturnsOrPostsTheChoice) {
    MenuOwner owner;
    ASSERT_TRUE(owner.Create(nullptr, u"owner", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
    CMenu sub;
    ASSERT_TRUE(sub.CreatePopupMenu());
    sub.AppendMenu(MF_STRING, 20, u"Nested");
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 10, u"&Rename");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING | MF_GRAYED, 11, u"<b>Delete</b>");
    // With MF_POPUP the id argument carries the submenu's address instead of a command id.
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(&sub), u"More");
    EXPECT_EQ(menu.GetMenuItemCount(), 4);
    // Both calls return the item's previous state: item 11 was added grayed, while item 10 was
    // unchecked, which is 0.
    EXPECT_EQ(menu.EnableMenuItem(11, MF_GRAYED), MF_GRAYED);
    EXPECT_EQ(menu.CheckMenuItem(10, MF_CHECKED), 0u);
    // The separator counts as an action, so Delete has index 2. Its text stays as given, angle
    // brackets included.
    EXPECT_EQ(menu.GetQMenu()->actions()[2]->text(), QStringLiteral("<b>Delete</b>"));

    // TrackPopupMenu blocks until the menu closes, so the keys must be queued before it is called;
    // the timer then fires inside the menu's own loop. Down selects the first item, Rename with id
    // 10, and Return chooses it.
    auto chooseFirst = [] {
        QTimer::singleShot(20, qApp, [] {
            auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            ASSERT_NE(popup, nullptr);
            QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Return);
        });
    };
    chooseFirst();
    // With TPM_RETURNCMD the id is the return value and the owner hears nothing.
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, 50, 50, &owner), 10);
    EXPECT_TRUE(owner.commands.empty());

    chooseFirst();
    EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN, 50, 50, &owner));
    // Without TPM_RETURNCMD the choice is posted, so it reaches OnCommand only once messages are
    // pumped.
    cvgui::PumpMessages();
    EXPECT_EQ(owner.commands, std::vector<UINT>{10});

    // Closed without a choice.
    QTimer::singleShot(20, qApp, [] {
        if (auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
            QTest::keyClick(popup, Qt::Key_Escape);
    });
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 50, 50, &owner), 0);
}

// A tracker that keeps its size, as the tag buttons' tracker does.
class FixedSizeTracker : public CRectTracker {
public:
    using CRectTracker::CRectTracker;
    std::vector<RECT> changes;
    // Derives right and bottom from left and top, so whatever the drag proposes, the rectangle
    // stays 80 by 24, the size of the test's starting rectangle.
    void AdjustRect(int, LPRECT r) override {
        r->right = r->left + 80;
        r->bottom = r->top + 24;
    }
    // Logs m_rect as it stands at the call, not the rectangle passed in.
    void OnChangedRect(const RECT &) override { changes.push_back(m_rect); }
};

// Sends a move as Qt reports one during a drag: no button caused the event, but the left one is
// held.
void MoveMouse(QWidget *w, QPoint to) {
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(w->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

TEST(GuiRectTracker, MovesTheRectangleWithTheMouse) {
    CWnd pane;
    ASSERT_TRUE(pane.Create(nullptr, u"pane", WS_VISIBLE, RECT{0, 0, 400, 300}, nullptr, 0));
    QWidget *w = pane.GetWidget();
    const RECT start{20, 30, 100, 54};
    FixedSizeTracker tracker(&start, CRectTracker::dottedLine | CRectTracker::hatchedBorder);
    // Track blocks until the button is released, so the whole drag is queued first and runs inside
    // its loop, where the rubber band can also be checked.
    QTimer::singleShot(10, qApp, [&] {
        EXPECT_TRUE(tracker.GetRubberBand()->isVisible());
        MoveMouse(w, QPoint(60, 50));
        MoveMouse(w, QPoint(130, 90));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(130, 90));
    });
    EXPECT_TRUE(tracker.Track(&pane, POINT{40, 40}));
    // The press at (40, 40) is 20 right of and 10 below the corner (20, 30). That offset is kept,
    // so releasing at (130, 90) puts the corner at (110, 80).
    EXPECT_EQ(tracker.m_rect.left, 110);
    EXPECT_EQ(tracker.m_rect.top, 80);
    EXPECT_EQ(tracker.m_rect.right - tracker.m_rect.left, 80);
    EXPECT_EQ(tracker.m_rect.bottom - tracker.m_rect.top, 24);
    // One change for each of the two moves; the release at the last position adds none.
    EXPECT_EQ(tracker.changes.size(), 2u);
    EXPECT_FALSE(tracker.GetRubberBand()->isVisible());

    // Escape puts the rectangle back.
    const RECT before = tracker.m_rect;
    // The press at (130, 90) falls inside the moved rectangle, so tracking does start. The move
    // would carry the corner to (-10, 0); Escape must undo that and make Track return FALSE.
    QTimer::singleShot(10, qApp, [&] {
        MoveMouse(w, QPoint(10, 10));
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_FALSE(tracker.Track(&pane, POINT{130, 90}));
    EXPECT_EQ(tracker.m_rect.left, before.left);
    EXPECT_EQ(tracker.m_rect.top, before.top);
}

// Records the handle each adjustment names.
class HandleTracker : public CRectTracker {
public:
    using CRectTracker::CRectTracker;
    std::vector<int> handles;
    // Leaves the rectangle untouched, so the sizes checked below come from the tracker alone.
    void AdjustRect(int nHandle, LPRECT) override { handles.push_back(nHandle); }
};

TEST(GuiRectTracker, ResizesByHandleAndDrawsRubberBands) {
    CWnd pane;
    ASSERT_TRUE(pane.Create(nullptr, u"pane", WS_VISIBLE, RECT{0, 0, 400, 300}, nullptr, 0));
    QWidget *w = pane.GetWidget();
    const RECT start{100, 100, 200, 160};
    HandleTracker tracker(&start, CRectTracker::solidLine | CRectTracker::resizeInside);
    // With handles of 6 inside the border, the bottom-right one covers the last 6 units before
    // (200, 160), which include (198, 158).
    tracker.m_nHandleSize = 6;
    EXPECT_EQ(tracker.HitTest(POINT{198, 158}), CRectTracker::hitBottomRight);
    EXPECT_EQ(tracker.HitTest(POINT{150, 101}), CRectTracker::hitTop);
    EXPECT_EQ(tracker.HitTest(POINT{150, 130}), CRectTracker::hitMiddle);
    EXPECT_EQ(tracker.HitTest(POINT{20, 20}), CRectTracker::hitNothing);
    // No release is queued here, so Track must return at once instead of waiting for the mouse.
    EXPECT_FALSE(tracker.Track(&pane, POINT{20, 20})) << "a press beside the rectangle tracks nothing";

    // The bottom-right handle moves only the right and bottom edges.
    QTimer::singleShot(10, qApp, [&] {
        MoveMouse(w, QPoint(248, 188));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(248, 188));
    });
    // The drag goes 50 right and 30 down, which takes right from 200 to 250 and bottom from 160 to
    // 190.
    EXPECT_TRUE(tracker.Track(&pane, POINT{198, 158}));
    EXPECT_EQ(tracker.m_rect.left, 100);
    EXPECT_EQ(tracker.m_rect.top, 100);
    EXPECT_EQ(tracker.m_rect.right, 250);
    EXPECT_EQ(tracker.m_rect.bottom, 190);
    ASSERT_FALSE(tracker.handles.empty());
    EXPECT_EQ(tracker.handles.back(), CRectTracker::hitBottomRight);

    // A move names handle 8.
    QTimer::singleShot(10, qApp, [&] {
        MoveMouse(w, QPoint(160, 150));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(160, 150));
    });
    EXPECT_TRUE(tracker.Track(&pane, POINT{150, 140}));
    EXPECT_EQ(tracker.handles.back(), CRectTracker::hitMiddle);
    // Moved 10 to the right, from 100.
    EXPECT_EQ(tracker.m_rect.left, 110);

    // A rubber band dragged up and left of its start stays inverted until normalised.
    QTimer::singleShot(10, qApp, [&] {
        MoveMouse(w, QPoint(40, 30));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    });
    // TRUE allows inversion: the start (90, 80) stays as left and top, while the release at (40,
    // 30) becomes right and bottom. NormalizeRect then swaps both pairs, on a copy.
    EXPECT_TRUE(tracker.TrackRubberBand(&pane, POINT{90, 80}, TRUE));
    EXPECT_EQ(tracker.m_rect.right, 40);
    RECT r = tracker.m_rect;
    CRectTracker::NormalizeRect(&r);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right, 90);
    EXPECT_EQ(r.bottom, 80);
}

TEST(GuiCursors, StandardCursorsByName) {
    EXPECT_EQ(CursorShapeOf(LoadCursorW(nullptr, IDC_HAND)), Qt::PointingHandCursor);
    EXPECT_EQ(CursorShapeOf(LoadCursorW(nullptr, IDC_WAIT)), Qt::WaitCursor);
    // A small integer in place of a name is a resource id, and an id nobody registered gives null.
    EXPECT_EQ(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(1))), nullptr);
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    SetCursor(hand);
    // SetCursor returns the cursor it replaces, which is why the hand is set first.
    EXPECT_EQ(SetCursor(LoadCursorW(nullptr, IDC_ARROW)), hand);
}

// Picks the program's cursor for its children while told to, and notes which windows asked.
class CursorParent : public CWnd {
public:
    HCURSOR cursor = nullptr;
    std::vector<HWND> askedBy;
    BOOL OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message) {
        EXPECT_EQ(nHitTest, HTCLIENT);
        EXPECT_EQ(message, WM_MOUSEMOVE);
        askedBy.push_back(pWnd ? pWnd->GetSafeHwnd() : nullptr);
        // Without a cursor of its own, the window passes the message on to the default handling
        // and returns that answer, so the search for a cursor can go on.
        if (!cursor)
            return static_cast<BOOL>(Default());
        SetCursor(cursor);
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CursorParent, CWnd)
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

TEST(GuiCursors, ProgramCursorsAreRegisteredPictures) {
    QPixmap picture(32, 32);
    picture.fill(Qt::red);
    // A null picture and an id among the platform's own are both refused, and the lookup of 1030
    // shows that a refusal registers nothing.
    EXPECT_FALSE(cvgui::RegisterCursor(1030, QPixmap(), QPoint()));
    EXPECT_FALSE(cvgui::RegisterCursor(32512, picture, QPoint())) << "the platform's names stay its own";
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1030)), nullptr);
    ASSERT_TRUE(cvgui::RegisterCursor(1030, picture, QPoint(3, 4)));
    const HCURSOR drop = LoadCursorW(nullptr, MAKEINTRESOURCEW(1030));
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(CursorShapeOf(drop), Qt::BitmapCursor);
    EXPECT_EQ(cvgui::CursorPicture(drop).toImage().pixelColor(5, 5), QColor(Qt::red));

    // Registered again, the same handle shows the new picture.
    picture.fill(Qt::blue);
    ASSERT_TRUE(cvgui::RegisterCursor(1030, picture, QPoint(3, 4)));
    // The handle stays the same, so code that loaded the cursor earlier need not load it again.
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1030)), drop);
    EXPECT_EQ(cvgui::CursorPicture(drop).toImage().pixelColor(5, 5), QColor(Qt::blue));
}

TEST(GuiCursors, MouseMovesAskTheParentChainForTheCursor) {
    QPixmap picture(16, 16);
    picture.fill(Qt::green);
    ASSERT_TRUE(cvgui::RegisterCursor(1028, picture, QPoint(1, 1)));
    CursorParent parent;
    ASSERT_TRUE(parent.Create(nullptr, u"parent", WS_VISIBLE, RECT{0, 0, 200, 100}, nullptr, 0));
    CWnd child;
    ASSERT_TRUE(child.Create(nullptr, u"child", WS_CHILD | WS_VISIBLE, RECT{10, 10, 110, 60}, &parent, 1));
    QWidget *w = child.GetWidget();
    // Without mouse tracking Qt delivers moves only while a button is held, and those ask for no
    // cursor.
    w->setMouseTracking(true);
    parent.GetWidget()->show();
    // The window has to be on screen before simulated mouse moves are sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));

    parent.cursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(1028));
    QTest::mouseMove(w, QPoint(20, 20));
    ASSERT_FALSE(parent.askedBy.empty());
    // Only the last entry is compared, so the test does not depend on how many moves arrived.
    EXPECT_EQ(parent.askedBy.back(), child.GetSafeHwnd()) << "the parent hears of the window under the mouse";
    EXPECT_EQ(GetCursor(), parent.cursor);
    EXPECT_EQ(w->cursor().shape(), Qt::BitmapCursor);

    // When nobody up the chain picks one, the window shows its own cursor again.
    parent.cursor = nullptr;
    QTest::mouseMove(w, QPoint(30, 20));
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    // The cleared attribute shows that the widget's cursor was unset, not merely replaced by an
    // arrow.
    EXPECT_FALSE(w->testAttribute(Qt::WA_SetCursor));

    // No cursor is asked for while a button is held.
    const std::size_t asked = parent.askedBy.size();
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(30, 20));
    QTest::mouseMove(w, QPoint(40, 20));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(40, 20));
    // The press, the drag and the release together must add no request.
    EXPECT_EQ(parent.askedBy.size(), asked);
}

TEST(GuiIconTable, FiveHundredSeventyFiveDistinctIcons) {
    CImageList images;
    ASSERT_TRUE(cvgui::LoadIconTable(images));
    ASSERT_EQ(images.GetImageCount(), cvgui::kIconTableSize);
    std::set<QByteArray> seen;
    for (int i = 0; i < images.GetImageCount(); ++i) {
        // Icons are compared by their bytes, so each is brought to the same size and pixel format
        // first: 16 x 16 pixels of 4 bytes, 1024 bytes in all.
        const QImage image = images.GetIcon(i).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(16, 16));
        // QByteArray copies the pixels, which must outlast the image of this pass; the set drops
        // duplicates.
        seen.insert(
            QByteArray(reinterpret_cast<const char *>(image.constBits()), static_cast<int>(image.sizeInBytes())));
    }
    // Two identical icons would leave fewer than 575 entries.
    EXPECT_EQ(seen.size(), 575u) << "every icon can be told from the others";
    // Valid indices run from 0 to 574; the one just past the end gives a null icon.
    EXPECT_TRUE(images.GetIcon(575).isNull());
}

} // namespace
