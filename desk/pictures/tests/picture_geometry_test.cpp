// The geometry of the preview picture: the crop and subregion trackers' bounds, aspect and status text
// over a display rectangle, and the picture control's layout and quarter turns.
#include "controls/control_site.h"
#include "controls/cv_rect_tracker.h"
#include "pictures/picture_ctrl.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>

namespace {

// The focus picture as the trackers see it, and what they report.
class TrackerSite : public CvControlSite {
public:
    // By default one display pixel is one picture pixel, since the display height and
    // pictureHeight are both 600; the reporting test changes both to get another scale.
    RECT display{0, 0, 800, 600};
    int pictureHeight = 600;
    RECT tracked{};
    std::u16string status;
    BOOL GetFocusPictureBounds(RECT &d, int &h) const override {
        d = display;
        h = pictureHeight;
        return TRUE;
    }
    // Only the last report is kept, so a test reads it before the next change.
    void SetTrackedRect(const RECT &r) override { tracked = r; }
    void SetStatusText(LPCWSTR text) override { status = text; }
};

struct TrackerCase {
    const char *name;
    // Both 0 means free hand. With 6 and 4, landscape 1 asks for a width of 6/4 of the height and
    // landscape 0 for 4/6 of it.
    float aspectA, aspectB;
    int landscape;
    int handle;
    RECT in;
    RECT out;
};

TEST(CvRectTracker, KeepsTheRectangleInsideAndInShape) {
    // Landscape: 300 wide gives 300 * 4/6 = 200 high, so bottom 300; portrait gives 300 * 6/4 =
    // 450, so bottom 550. Past the bottom, 200 high would end at 700, so the 100 left down to 600
    // set the width instead: 100 * 6/4 = 150, right 250. The widened case keeps its height of 100.
    const TrackerCase cases[] = {
        {"4 x 6 landscape: height follows the width",
         6,
         4,
         1,
         CRectTracker::hitBottomRight,
         {100, 100, 400, 150},
         {100, 100, 400, 300}},
        {"4 x 6 portrait", 6, 4, 0, CRectTracker::hitBottomRight, {100, 100, 400, 150}, {100, 100, 400, 550}},
        {"too narrow is widened to 10 first",
         6,
         4,
         1,
         CRectTracker::hitBottomRight,
         {100, 100, 108, 200},
         {100, 100, 110, 200}},
        {"moved past the left edge keeps its width",
         0,
         0,
         1,
         CRectTracker::hitMiddle,
         {-30, 100, 70, 200},
         {0, 100, 100, 200}},
        {"free hand is bounded but not shaped",
         0,
         0,
         1,
         CRectTracker::hitBottomRight,
         {700, 100, 900, 150},
         {700, 100, 799, 150}},
        {"past the bottom the width gives way to keep the shape",
         6,
         4,
         1,
         CRectTracker::hitBottomRight,
         {100, 500, 400, 560},
         {100, 500, 250, 600}},
    };
    for (const TrackerCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new tracker for each case, because a tracker remembers which side it grew last and
        // would carry that into the next case.
        TrackerSite site;
        CCvRectTracker tracker;
        tracker.m_document = &site;
        tracker.m_aspectA = c.aspectA;
        tracker.m_aspectB = c.aspectB;
        tracker.m_landscape = c.landscape;
        RECT r = c.in;
        tracker.AdjustRect(c.handle, &r);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
}

// Both calls must go to the same tracker with equal rectangles: only the state kept between them
// makes the results differ.
TEST(CvRectTracker, TopEdgeGrowsTheWidthToEitherSideInTurn) {
    TrackerSite site;
    CCvRectTracker tracker;
    tracker.m_document = &site;
    tracker.m_aspectA = 6;
    tracker.m_aspectB = 4;
    RECT first{300, 140, 400, 260};
    tracker.AdjustRect(CRectTracker::hitTop, &first);
    RECT second{300, 140, 400, 260};
    tracker.AdjustRect(CRectTracker::hitTop, &second);
    // 120 high wants 180 wide: once grown leftward from the right edge, once rightward from the left one.
    EXPECT_EQ(first.right - first.left, 180);
    EXPECT_EQ(second.right - second.left, 180);
    EXPECT_NE(first.left, second.left);
    // Growing leftward gives 220 to 400 and rightward 300 to 480; which of them comes first is
    // left open.
    EXPECT_TRUE(first.left == 300 || second.left == 300);
}

TEST(CvRectTracker, ReportsTheRectangleInPicturePixels) {
    TrackerSite site;
    // The display is 400 x 300 at an offset of 100, 50, and 3000 / 300 makes ten picture pixels of
    // each display pixel. Left is then (130 - 100) * 10 = 300 and bottom (230 - 50) * 10 = 1800.
    site.display = RECT{100, 50, 500, 350};
    site.pictureHeight = 3000;
    CCvRectTracker tracker;
    tracker.m_document = &site;
    tracker.m_rect = RECT{230, 230, 130, 80};
    tracker.OnChangedRect(RECT{});
    EXPECT_EQ(site.status, u"300,300 - 1300,1800") << "corners put in order, in pixels of the held picture";
    EXPECT_EQ(site.tracked.right, 1300);

    // Beyond the display the rectangle is clamped to it first.
    tracker.m_rect = RECT{40, 20, 600, 400};
    tracker.OnChangedRect(RECT{});
    EXPECT_EQ(site.status, u"0,0 - 4000,3000");
    // The clamped rectangle is written back to the tracker in display coordinates, while the
    // status and the site get picture pixels.
    EXPECT_EQ(tracker.m_rect.left, 100);
    EXPECT_EQ(tracker.m_rect.bottom, 350);

    tracker.m_aspectA = 1;
    tracker.Reset();
    EXPECT_EQ(tracker.m_aspectA, 0.0f);
    EXPECT_EQ(tracker.m_rect.right, 0);
}

TEST(PictureCtrlLayout, FitsTheTurnedPictureAndCountsQuarterTurns) {
    CWnd parent;
    ASSERT_TRUE(parent.Create(nullptr, u"pane", WS_VISIBLE, RECT{0, 0, 400, 300}, nullptr, 0));
    CPictureCtrl ctrl;
    ASSERT_TRUE(ctrl.Create(u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, &parent, 1736));
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ctrl.picture.m_bitmap = std::make_unique<cvgui::Picture>(image);

    struct LayoutCase {
        int turns;
        RECT display;
    };
    // Turned a quarter the picture is 1200 wide and 1600 high: 225 x 300, centred with halved edges.
    const LayoutCase layouts[] = {
        {0, {0, 0, 400, 300}}, {1, {88, 0, 312, 300}}, {2, {0, 0, 400, 300}}, {3, {88, 0, 312, 300}}};
    for (const LayoutCase &c : layouts) {
        SCOPED_TRACE(c.turns);
        // Setting the turns directly leaves displayRect stale until RecalcLayout; RotateDisplay
        // below brings it up to date itself.
        ctrl.picture.m_quarterTurns = c.turns;
        ctrl.RecalcLayout();
        EXPECT_EQ(ctrl.displayRect.left, c.display.left);
        EXPECT_EQ(ctrl.displayRect.top, c.display.top);
        EXPECT_EQ(ctrl.displayRect.right, c.display.right);
        EXPECT_EQ(ctrl.displayRect.bottom, c.display.bottom);
    }

    // The loop above changed only the turns, so the angle still starts from 0 here.
    ctrl.picture.m_quarterTurns = 0;
    for (int i = 0; i < 4; ++i)
        ctrl.RotateDisplay(90.0f);
    EXPECT_EQ(ctrl.picture.m_quarterTurns, 0);
    EXPECT_EQ(ctrl.picture.m_angle, 360.0f) << "only angles beyond 360 wrap";
    EXPECT_TRUE(ctrl.modified && ctrl.rotated);
    ctrl.RotateDisplay(-90.0f);
    // One turn back from 0 wraps to 3 rather than -1, while the angle simply goes from 360 to 270.
    EXPECT_EQ(ctrl.picture.m_quarterTurns, 3);
    EXPECT_EQ(ctrl.picture.m_angle, 270.0f);
    // The centred edges 87.5 and 312.5 become 88 and 312, which makes the width one less than the
    // computed 225.
    EXPECT_EQ(ctrl.displayRect.right - ctrl.displayRect.left, 224);

    // Any index other than -1 will do, so that the -1 below can come only from ClearAndHide.
    ctrl.stripIndex = 4;
    ctrl.ClearAndHide();
    EXPECT_FALSE(ctrl.picture.m_bitmap);
    EXPECT_EQ(ctrl.GetItemId(), -1);
    EXPECT_FALSE(ctrl.IsWindowVisible());
}

} // namespace
