#include "cvplatformgui/controls.h"
#include "cvplatformgui/docking.h"
#include "cvplatformgui/drawing.h"

#include <QDir>
#include <QDockWidget>
#include <QMainWindow>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(GuiPictures, OrientationsTurnThePictureUpright) {
    // Where the stored picture's first two pixels of its top row end up, by EXIF orientation.
    const struct {
        int orientation;
        QSize size;
        QPoint first, second;
    } cases[] = {
        {1, {3, 2}, {0, 0}, {1, 0}}, {2, {3, 2}, {2, 0}, {1, 0}}, {3, {3, 2}, {2, 1}, {1, 1}},
        {4, {3, 2}, {0, 1}, {1, 1}}, {5, {2, 3}, {0, 0}, {0, 1}}, {6, {2, 3}, {1, 0}, {1, 1}},
        {7, {2, 3}, {1, 2}, {1, 1}}, {8, {2, 3}, {0, 2}, {0, 1}},
    };
    QImage stored(3, 2, QImage::Format_RGB32);
    stored.fill(Qt::black);
    stored.setPixelColor(0, 0, Qt::red);
    stored.setPixelColor(1, 0, Qt::green);
    for (const auto &c : cases) {
        cvgui::Picture picture(stored);
        picture.RotateFlip(cvgui::RotateFlipForOrientation(c.orientation));
        EXPECT_EQ(picture.Image().size(), c.size) << c.orientation;
        EXPECT_EQ(picture.Image().pixelColor(c.first), QColor(Qt::red)) << c.orientation;
        EXPECT_EQ(picture.Image().pixelColor(c.second), QColor(Qt::green)) << c.orientation;
    }
}

TEST(GuiPictures, JpegQualityIsWhatAnOutsideToolReads) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixelColor(x, y, QColor(x * 4, y * 5, 128));
    const cvgui::Picture picture(image);
    const QString path = dir.filePath(QStringLiteral("q.jpg"));
    ASSERT_TRUE(picture.SaveJpeg(path.toStdU16String(), 42));
    QProcess identify;
    identify.start(QStringLiteral("/usr/bin/identify"),
                   {QStringLiteral("-format"), QStringLiteral("%m %w %h %Q"), path});
    ASSERT_TRUE(identify.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(identify.readAllStandardOutput()).trimmed(), QStringLiteral("JPEG 64 48 42"));

    cvgui::Picture back;
    ASSERT_TRUE(back.Load(path.toStdU16String()));
    EXPECT_EQ(back.GetWidth(), 64);
    const cvgui::Picture small = back.Scaled(16, 12, InterpolationModeHighQualityBicubic);
    EXPECT_EQ(small.Image().size(), QSize(16, 12));

    // Bad input: nothing decodes, nothing is replaced.
    QFile garbage(dir.filePath(QStringLiteral("bad.jpg")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("\xFF\xD8not a picture");
    garbage.close();
    cvgui::Picture bad;
    EXPECT_FALSE(bad.Load(garbage.fileName().toStdU16String()));
    EXPECT_FALSE(bad.IsValid());
    EXPECT_FALSE(bad.Load(dir.filePath(QStringLiteral("missing.png")).toStdU16String()));
    EXPECT_FALSE(bad.SaveJpeg(path.toStdU16String(), 90)) << "an empty picture must not replace a file";
    EXPECT_TRUE(back.Load(path.toStdU16String()));
}

TEST(GuiDrawing, TextMeasuresAndFills) {
    QImage canvas(200, 60, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    CDC dc(&painter, QFont(QStringLiteral("DejaVu Sans"), 9));

    TEXTMETRICW tm;
    ASSERT_TRUE(dc.GetTextMetrics(&tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(tm.tmOverhang, 0);

    const std::u16string text = u"Keywords and more keywords";
    SIZE extent;
    ASSERT_TRUE(dc.GetTextExtentPoint32W(text.c_str(), static_cast<int>(text.size()), &extent));
    RECT calc{10, 10, 10, 10};
    dc.DrawText(text.c_str(), -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(calc.right - calc.left, extent.cx);

    RECT narrow{0, 0, 60, 20};
    dc.DrawText(text.c_str(), -1, &narrow, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_LE(narrow.right, 60);
    RECT wrapped{0, 0, 60, 20};
    const int height = dc.DrawText(text.c_str(), -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_GT(height, extent.cy) << "word break takes more than one line";
    RECT prefix{0, 0, 0, 0};
    dc.DrawText(u"&Open", -1, &prefix, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(prefix.right, dc.GetTextExtent(u"Open").cx);

    dc.FillSolidRect(0, 40, 20, 20, RGB(255, 0, 0));
    ASSERT_TRUE(dc.GradientFill(RECT{100, 40, 200, 60}, RGB(0, 0, 0), RGB(255, 255, 255), GRADIENT_FILL_RECT_H));
    painter.end();
    EXPECT_EQ(canvas.pixelColor(5, 45), QColor(255, 0, 0));
    EXPECT_LT(canvas.pixelColor(101, 50).value(), 20);
    EXPECT_GT(canvas.pixelColor(198, 50).value(), 235);
}

// An owner-drawn button: its paint handler draws it all.
class SwatchButton : public CWnd {
public:
    int paints = 0;
    void OnPaint() {
        ++paints;
        CPaintDC dc(this);
        RECT rc;
        GetClientRect(&rc);
        dc.FillSolidRect(rc, RGB(0, 90, 200));
        dc.SetTextColor(RGB(255, 255, 255));
        dc.SetBkMode(TRANSPARENT);
        dc.DrawText(u"Apply", -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(SwatchButton, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

TEST(GuiDrawing, MainWindowRendersOffscreen) {
    CFrameWnd frame;
    ASSERT_TRUE(frame.Create(nullptr, u"Catalogue", WS_VISIBLE, RECT{0, 0, 900, 600}, nullptr, 0));
    CXTPDockingPaneManager panes;
    ASSERT_TRUE(panes.InstallDockingPanes(&frame));

    CTreeCtrl tree;
    HTREEITEM people = tree.InsertItem(u"People");
    tree.SetItemState(people, TVIS_BOLD, TVIS_BOLD);
    tree.InsertItem(u"Family", people);
    tree.InsertItem(u"Friends", people);
    tree.InsertItem(u"Places");
    tree.Expand(people, TVE_EXPAND);
    CTreeCtrlView treeView(tree);
    ASSERT_TRUE(treeView.Create(WS_CHILD | WS_VISIBLE, RECT{}, &frame, 0));
    CXTPDockingPane *treePane = panes.CreatePane(145, RECT{0, 0, 220, 500}, xtpPaneDockLeft);
    treePane->SetTitle(u"All Tags");
    treePane->Attach(&treeView);

    CListCtrl rows;
    for (int i = 0; i < 5; ++i) {
        const std::u16string name = u"IMG_000" + QString::number(i).toStdU16String() + u".jpg";
        rows.InsertItem(i, name.c_str());
        rows.SetItemText(i, 1, u"2.1 MB");
    }
    CListCtrlView listView(rows);
    ASSERT_TRUE(listView.Create(WS_CHILD | WS_VISIBLE, RECT{}, &frame, 0));
    listView.InsertColumn(0, u"Name", LVCFMT_LEFT, 160);
    listView.InsertColumn(1, u"Size", LVCFMT_LEFT, 80);
    CXTPDockingPane *listPane = panes.CreatePane(688, RECT{0, 0, 300, 500}, xtpPaneDockRight);
    listPane->SetTitle(u"Files");
    listPane->Attach(&listView);

    CWnd central;
    ASSERT_TRUE(central.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{}, &frame, 0));
    auto *layout = new QVBoxLayout(central.GetWidget());
    CTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, RECT{}, &central, 1400));
    for (const char16_t *t : {u"People", u"Places", u"Events"})
        tabs.InsertItem(tabs.GetItemCount(), t);
    SwatchButton button;
    ASSERT_TRUE(button.Create(nullptr, u"Apply", WS_CHILD | WS_VISIBLE, RECT{}, &central, 1500));
    button.GetWidget()->setFixedSize(120, 32);
    layout->addWidget(tabs.GetWidget());
    layout->addWidget(button.GetWidget());
    layout->addStretch();
    qobject_cast<QMainWindow *>(frame.GetWidget())->setCentralWidget(central.GetWidget());

    QTest::qWait(20);
    EXPECT_TRUE(treeView.GetTreeView()->isExpanded(treeView.GetModel()->IndexOf(people)));
    const QPixmap shot = frame.GetWidget()->grab();
    EXPECT_GT(button.paints, 0);
    const QPoint inButton = button.GetWidget()->mapTo(frame.GetWidget(), QPoint(4, 4));
    EXPECT_EQ(shot.toImage().pixelColor(inButton), QColor(0, 90, 200));
    QDir().mkpath(QStringLiteral(CVGUI_ARTEFACT_DIR));
    const QString file = QStringLiteral(CVGUI_ARTEFACT_DIR "/main_window.png");
    ASSERT_TRUE(shot.save(file, "PNG"));
    QProcess check;
    check.start(QStringLiteral("/usr/bin/pngcheck"), {file});
    ASSERT_TRUE(check.waitForFinished(20000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
}

} // namespace
