/*
 * Checks a GUI layer that answers Win32 and MFC style calls with Qt: turning, scaling, loading and
 * saving pictures, drawing through a device context, assembling a main window, theme parts, skins
 * and the font dialog. A test builds its input in memory or in a temporary folder, makes the call,
 * and judges the outcome by pixels, returned values, reread files or the programs identify and
 * pngcheck under /usr/bin. The window, skin and font tests need a running QApplication. The
 * replace observer, the theme switch and the skin stay set after the call that sets them, so the
 * tests that change them put them back, and a new test has to do the same.
 */
#include "cvplatform/file_replace.h"
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/controls.h"
#include "cvplatformgui/docking.h"
#include "cvplatformgui/drawing.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/theme.h"
#include "tree_item_model.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFontDialog>
#include <QMainWindow>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cvtest/animation.h"
#include "cvtest/named_pipe.h"

namespace {

TEST(GuiPictures, OrientationsTurnThePictureUpright) {
    // Where the stored picture's first two pixels of its top row end up, by EXIF orientation.
    const struct {
        int orientation;
        // Size after turning. Orientations 5 to 8 swap the sides, so the 3 x 2 picture comes out 2
        // x 3.
        QSize size;
        // Orientation 6 is a quarter turn clockwise: stored (x, y) lands at (1 - y, x) for a
        // height of 2, so red goes from (0, 0) to (1, 0) and green from (1, 0) to (1, 1).
        QPoint first, second;
    } cases[] = {
        {1, {3, 2}, {0, 0}, {1, 0}}, {2, {3, 2}, {2, 0}, {1, 0}}, {3, {3, 2}, {2, 1}, {1, 1}},
        {4, {3, 2}, {0, 1}, {1, 1}}, {5, {2, 3}, {0, 0}, {0, 1}}, {6, {2, 3}, {1, 0}, {1, 1}},
        {7, {2, 3}, {1, 2}, {1, 1}}, {8, {2, 3}, {0, 2}, {0, 1}},
    };
    // Unequal sides show whether width and height were swapped. Red gives the corner where the top
    // row starts and green the direction it runs in, which one marked pixel could not tell.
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
    // The factors keep the channels in range: x * 4 ends at 252 and y * 5 at 235.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixelColor(x, y, QColor(x * 4, y * 5, 128));
    const cvgui::Picture picture(image);
    const QString path = dir.filePath(QStringLiteral("q.jpg"));
    ASSERT_TRUE(picture.SaveJpeg(path.toStdU16String(), 42));
    // identify works %Q out from the file itself, so 42 comes back only if the quality given to
    // SaveJpeg reached the encoder.
    QProcess identify;
    identify.start(QStringLiteral("/usr/bin/identify"),
                   {QStringLiteral("-format"), QStringLiteral("%m %w %h %Q"), path});
    // False if the program could not start or ran past 20 seconds, so the test fails where
    // identify is not installed.
    ASSERT_TRUE(identify.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(identify.readAllStandardOutput()).trimmed(), QStringLiteral("JPEG 64 48 42"));

    cvgui::Picture back;
    ASSERT_TRUE(back.Load(path.toStdU16String()));
    EXPECT_EQ(back.GetWidth(), 64);
    // A quarter of each side, 64 / 4 and 48 / 4, so the proportions stay the same.
    const cvgui::Picture small = back.Scaled(16, 12, InterpolationModeHighQualityBicubic);
    EXPECT_EQ(small.Image().size(), QSize(16, 12));

    // Bad input: nothing decodes, nothing is replaced.
    QFile garbage(dir.filePath(QStringLiteral("bad.jpg")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // The first two bytes are the JPEG start marker, so a check of the signature alone would
    // accept this file; it has to fail in decoding. The escape \xD8 ends before "not" because n is
    // no hexadecimal digit.
    garbage.write("\xFF\xD8not a picture");
    garbage.close();
    cvgui::Picture bad;
    EXPECT_FALSE(bad.Load(garbage.fileName().toStdU16String()));
    EXPECT_FALSE(bad.IsValid());
    EXPECT_FALSE(bad.Load(dir.filePath(QStringLiteral("missing.png")).toStdU16String()));
    // The target is the good JPEG saved above. Loading it again on the next line shows that the
    // refused save left it readable.
    EXPECT_FALSE(bad.SaveJpeg(path.toStdU16String(), 90)) << "an empty picture must not replace a file";
    EXPECT_TRUE(back.Load(path.toStdU16String()));
}

// The names in a folder when a saved picture's data is synced, the moment a kill would find them.
std::filesystem::path g_syncedFolder;
// Filled by appending, so it has to be cleared before each save that is to be judged.
std::vector<std::string> g_namesAtSync;
// Replace observer: it is told the name of each step and lists the folder at "sync" alone. It gets
// no context argument, which is why the folder and the result are globals. The comparison goes
// through string_view to match the text and not the pointer.
void NoteNamesAtSync(const char *step, const std::filesystem::path &) {
    if (std::string_view(step) != "sync")
        return;
    for (const auto &entry : std::filesystem::directory_iterator(g_syncedFolder))
        g_namesAtSync.push_back(entry.path().filename().string());
}

// A picture saved beside others, new or over an older one: a program killed while it is written leaves
// nothing beside them.
TEST(GuiPictures, ASavedPictureHasNoNameUntilItIsWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Set before the observer is installed, since the directory iterator throws on an empty path.
    g_syncedFolder = dir.path().toStdString();
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const cvgui::Picture picture(image);
    const std::u16string path = dir.filePath(QStringLiteral("copy.jpg")).toStdU16String();
    // Both rounds save to the same path. The first finds an empty folder, the second finds the
    // file that the first one left.
    for (const char *when : {"new", "over the older one"}) {
        g_namesAtSync.clear();
        // Installed around the one save and taken off straight after, so that other file
        // replacements do not add names.
        cvplat::SetReplaceObserver(NoteNamesAtSync);
        EXPECT_TRUE(picture.SaveJpeg(path, 80)) << when;
        cvplat::SetReplaceObserver(nullptr);
        // A new file must show no name at sync time, not even a temporary one; in the second round
        // the older copy.jpg is still there alone. That round also proves that the observer ran,
        // and ran once: no sync would give an empty list, two would give the name twice.
        const std::vector<std::string> expected =
            std::string_view(when) == "new" ? std::vector<std::string>{} : std::vector<std::string>{"copy.jpg"};
        EXPECT_EQ(g_namesAtSync, expected) << when;
    }
    EXPECT_EQ(QImage(QString::fromStdU16String(path)).size(), QSize(32, 24));
}

// 400 frames of one pixel on a 4000 x 4000 canvas, 9.2 KB: shown and copied by their first frame alone;
// their delays, read to play them, stop at the limits. A picture of a few frames keeps every delay.
TEST(GuiPictures, AnAnimationShowsItsFirstFrameAndItsDelaysAreReadWithinLimits) {
    QTemporaryDir dir;
    const std::filesystem::path many = dir.filePath(QStringLiteral("many.jpg")).toStdString();
    // The animation is given a .jpg name on purpose of the check below: a loader that went by the
    // extension would fail on it.
    ASSERT_TRUE(cvtest::WriteCanvasAnimation(many, 400, 4000, 4000));
    const std::u16string path = QString::fromStdString(many.string()).toStdU16String();
    cvgui::Picture picture;
    ASSERT_TRUE(picture.Load(path)) << "read by its content, whatever its name";
    // Load yields one full-size frame; the other 399 add nothing to the picture.
    EXPECT_EQ(picture.Image().size(), QSize(4000, 4000));
    // 16 million pixels a frame: the default limit of 100 million decodes seven frames.
    EXPECT_EQ(cvgui::ReadFrameDelays(path), std::vector<int>(7, 100));
    // The pixel limit of 2^40 is far above the 6.4 billion pixels of all 400 frames, so the frame
    // limit of 3 is what stops the reading. The shift needs the 64-bit type, as 40 is more than an
    // int can be shifted by.
    EXPECT_EQ(cvgui::ReadFrameDelays(path, {.frames = 3, .pixels = std::int64_t{1} << 40}), std::vector<int>(3, 100));

    const std::filesystem::path few = dir.filePath(QStringLiteral("few.gif")).toStdString();
    ASSERT_TRUE(cvtest::WriteCanvasAnimation(few, 3, 4, 4, 20));
    // The 20 given to the writer comes back as 200: GIF counts delays in hundredths of a second,
    // and the reader gives milliseconds. Three frames of 16 pixels stay well inside the default
    // limits.
    EXPECT_EQ(cvgui::ReadFrameDelays(QString::fromStdString(few.string()).toStdU16String()),
              (std::vector<int>{200, 200, 200}));
    const std::filesystem::path still = dir.filePath(QStringLiteral("still.gif")).toStdString();
    ASSERT_TRUE(cvtest::WriteCanvasAnimation(still, 1, 4, 4));
    // One frame gives an empty list and not a list of one delay, so a caller can take an empty
    // result as nothing to play.
    EXPECT_TRUE(cvgui::ReadFrameDelays(QString::fromStdString(still.string()).toStdU16String()).empty());
}

// A named pipe called like a picture is no picture: the decoder never waits for a writer.
TEST(GuiPictures, ANamedPipeIsRefusedAtOnce) {
    QTemporaryDir dir;
    const std::filesystem::path pipe = dir.filePath(QStringLiteral("b.jpg")).toStdString();
    ASSERT_TRUE(cvtest::MakeNamedPipe(pipe));
    const std::u16string path = QString::fromStdString(pipe.string()).toStdU16String();
    using namespace std::chrono_literals;
    // The results start as the opposite of what is expected, so a call that never assigned its
    // result would fail the checks at the end.
    BOOL loaded = TRUE, scaled = TRUE;
    std::vector<int> delays{1};
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does. The time limit turns such a wait into a failed expectation; the three calls are
    // tried separately because each is an entry point of its own.
    EXPECT_TRUE(cvtest::EndsWithin(5s, pipe, [&] { loaded = cvgui::Picture().Load(path); }));
    EXPECT_TRUE(cvtest::EndsWithin(5s, pipe, [&] { scaled = cvgui::Picture().LoadScaled(path, 16, 16); }));
    EXPECT_TRUE(cvtest::EndsWithin(5s, pipe, [&] { delays = cvgui::ReadFrameDelays(path); }));
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(scaled);
    EXPECT_TRUE(delays.empty());
}

// A frame header may claim any size: a picture claimed above the limit is refused before its pixels are read,
// one at the limit is decoded (at a reduced scale), and the claimed size is told either way.
TEST(GuiPictures, DecodesNoPictureAboveTheLimit) {
    QTemporaryDir dir;
    // A real JPEG is encoded in memory first, so that everything but the claimed size is well
    // formed.
    QImage small(64, 48, QImage::Format_RGB888);
    small.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(small.save(&buffer, "jpeg"));
    // FF C0 opens the frame header of a baseline JPEG. Searching from the end passes over equal
    // bytes in the tables ahead of it, and compressed picture data cannot hold the pair, as a zero
    // byte follows each FF there. Without a match the index is -1 and the assertion stops the test
    // before bytes are overwritten.
    const qsizetype sof = bytes.lastIndexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(sof, 0);
    struct Case {
        int width, height;
        // 16000 x 16000 is 256 million pixels and is refused; 16000 x 15625 is exactly 250 million
        // and is decoded, so the limit itself is still allowed.
        BOOL decodes;
    } cases[] = {{16000, 16000, FALSE}, {16000, 15625, TRUE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        QByteArray claimed = bytes;
        // After the marker come two length bytes and one precision byte, so the height stands at
        // offsets 5 and 6 and the width at 7 and 8, high byte first. 15625 is 0x3D09 and is
        // written as 3D 09; 16000 is 0x3E80 and is written as 3E 80.
        claimed[sof + 5] = static_cast<char>(c.height >> 8);
        claimed[sof + 6] = static_cast<char>(c.height & 0xFF);
        claimed[sof + 7] = static_cast<char>(c.width >> 8);
        claimed[sof + 8] = static_cast<char>(c.width & 0xFF);
        const QString path = dir.filePath(QStringLiteral("claimed.jpg"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(claimed);
        file.close();
        SIZE source{0, 0};
        cvgui::Picture scaled;
        // The data still covers just 64 x 48 pixels, so the accepted case also relies on the
        // decoder carrying on when the data runs out.
        EXPECT_EQ(scaled.LoadScaled(path.toStdU16String(), 184, 184, &source), c.decodes);
        EXPECT_EQ(source.cx, c.width);
        EXPECT_EQ(source.cy, c.height);
        // The full-size Load is tried on the refused size alone. At the accepted size it would
        // unpack 250 million pixels, about a gigabyte at four bytes each.
        if (!c.decodes) {
            EXPECT_FALSE(cvgui::Picture().Load(path.toStdU16String()));
        }
    }
}

TEST(GuiPictures, SavesInTheWritersOtherFormats) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage image(40, 30, QImage::Format_RGB888);
    image.fill(Qt::darkCyan);
    const cvgui::Picture picture(image);
    for (const char *format : {"tiff", "bmp"}) {
        // The extension names no format, so the format argument has to decide. The second round
        // replaces the TIFF with the BMP under the same name.
        const QString path = dir.filePath(QStringLiteral("copy.out"));
        ASSERT_TRUE(picture.SaveAs(path.toStdU16String(), format, 80)) << format;
        QProcess identify;
        identify.start(QStringLiteral("/usr/bin/identify"),
                       {QStringLiteral("-format"), QStringLiteral("%m %w %h"), path});
        ASSERT_TRUE(identify.waitForFinished(20000));
        const QString facts = QString::fromUtf8(identify.readAllStandardOutput());
        // Start and end are compared separately because identify may add to the format name, as in
        // BMP3.
        EXPECT_TRUE(facts.startsWith(QString::fromLatin1(format).toUpper()) && facts.endsWith(QLatin1String(" 40 30")))
            << facts.toStdString();
    }
    // A format no writer knows fails and leaves the earlier file whole.
    const QString kept = dir.filePath(QStringLiteral("copy.out"));
    // Read inside a lambda so that the file is closed again before the failing save tries to
    // replace it. The bytes are those of the BMP, the last format written.
    const QByteArray before = [&] {
        QFile f(kept);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_FALSE(picture.SaveAs(kept.toStdU16String(), "no-such-format", 80));
    QFile after(kept);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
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
    // DT_CALCRECT measures and resizes the rectangle without drawing. This one starts at x = 10,
    // so the width is right minus left; a length of -1 means the text runs to its terminator.
    RECT calc{10, 10, 10, 10};
    dc.DrawText(text.c_str(), -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(calc.right - calc.left, extent.cx);

    RECT narrow{0, 0, 60, 20};
    dc.DrawText(text.c_str(), -1, &narrow, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_LE(narrow.right, 60);
    // Here the width of 60 is what the text breaks at, and the returned height covers the lines
    // together.
    RECT wrapped{0, 0, 60, 20};
    const int height = dc.DrawText(text.c_str(), -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_GT(height, extent.cy) << "word break takes more than one line";
    // The ampersand marks the next letter as the shortcut and takes no room, so "&Open" is as wide
    // as "Open". With left at 0, right is the width.
    RECT prefix{0, 0, 0, 0};
    dc.DrawText(u"&Open", -1, &prefix, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(prefix.right, dc.GetTextExtent(u"Open").cx);

    // FillSolidRect takes a corner and a size, giving a square from (0, 40) to (20, 60), while the
    // gradient's RECT holds edges and is 100 pixels wide.
    dc.FillSolidRect(0, 40, 20, 20, RGB(255, 0, 0));
    ASSERT_TRUE(dc.GradientFill(RECT{100, 40, 200, 60}, RGB(0, 0, 0), RGB(255, 255, 255), GRADIENT_FILL_RECT_H));
    // Painting has to end before the pixels are read from the canvas.
    painter.end();
    EXPECT_EQ(canvas.pixelColor(5, 45), QColor(255, 0, 0));
    // One pixel in, the ramp should be near 4 of 255, and two pixels from the right end near 251.
    // The bounds of 20 and 235 leave room for rounding.
    EXPECT_LT(canvas.pixelColor(101, 50).value(), 20);
    EXPECT_GT(canvas.pixelColor(198, 50).value(), 235);
}

// An owner-drawn push button: DrawItem paints it all, pressed in a darker blue.
class SwatchButton : public CButton {
public:
    // Lets the window test tell that the owner-draw path was really taken.
    int paints = 0;
    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        ++paints;
        CDC *dc = CDC::FromHandle(dis->hDC);
        dc->FillSolidRect(dis->rcItem, (dis->itemState & ODS_SELECTED) ? RGB(0, 50, 120) : RGB(0, 90, 200));
        dc->SetTextColor(RGB(255, 255, 255));
        dc->SetBkMode(TRANSPARENT);
        // DrawText takes a pointer it may write through, so it gets a copy of the item's
        // rectangle.
        RECT rc = dis->rcItem;
        dc->DrawText(u"Apply", -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
};

TEST(GuiDrawing, MainWindowRendersOffscreen) {
    // Locals are destroyed in reverse order: the views go before the tree, rows and icons they
    // were given, and the frame goes last.
    CFrameWnd frame;
    ASSERT_TRUE(frame.Create(nullptr, u"Catalogue", WS_VISIBLE, RECT{0, 0, 900, 600}, nullptr, 0));
    CXTPDockingPaneManager panes;
    ASSERT_TRUE(panes.InstallDockingPanes(&frame));

    // Items, bold state and expansion are set while no view exists; the view made over this tree
    // later has to pick them up.
    CTreeCtrl tree;
    HTREEITEM people = tree.InsertItem(u"People");
    tree.SetItemState(people, TVIS_BOLD, TVIS_BOLD);
    tree.InsertItem(u"Family", people);
    tree.InsertItem(u"Friends", people);
    tree.InsertItem(u"Places");
    tree.Expand(people, TVE_EXPAND);
    // The walk reaches Family and Friends only because People was expanded first; under a
    // collapsed parent they would be skipped and keep no image.
    for (HTREEITEM item = tree.GetRootItem(); item; item = tree.GetNextVisibleItem(item))
        tree.SetItemImage(item, 40, 40);
    CImageList icons;
    ASSERT_TRUE(cvgui::LoadIconTable(icons));
    CTreeCtrlView treeView(tree);
    // An empty rectangle is enough here and below, as panes, layout or a fixed size decide the
    // final geometry.
    ASSERT_TRUE(treeView.Create(WS_CHILD | WS_VISIBLE, RECT{}, &frame, 0));
    treeView.SetImageList(&icons);
    CXTPDockingPane *treePane = panes.CreatePane(145, RECT{0, 0, 220, 500}, xtpPaneDockLeft);
    treePane->SetTitle(u"All Tags");
    treePane->Attach(&treeView);

    CListCtrl rows;
    for (int i = 0; i < 5; ++i) {
        const std::u16string name = u"IMG_000" + QString::number(i).toStdU16String() + u".jpg";
        rows.InsertItem(i, name.c_str());
        // Text for column 1 is stored before the view has any columns; rows hold the data, the
        // view how it is shown.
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
    // Given the widget as its parent, the layout is installed on it and deleted with it, so it
    // needs no delete here.
    auto *layout = new QVBoxLayout(central.GetWidget());
    CTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE | TCS_MULTILINE, RECT{}, &central, 1400));
    // If the panes get the widths asked for, about 900 - 220 - 300 = 380 pixels remain in the
    // middle, too few for ten tabs in one row.
    for (const char16_t *t : {u"People", u"Places", u"Events", u"Holidays", u"Family", u"Garden", u"Concerts",
                              u"Birthdays", u"Travel", u"Work"})
        tabs.InsertItem(tabs.GetItemCount(), t);
    tabs.SetCurSel(1);
    SwatchButton button;
    ASSERT_TRUE(button.Create(u"Apply", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{}, &central, 1500));
    button.GetWidget()->setFixedSize(120, 32);
    layout->addWidget(tabs.GetWidget());
    layout->addWidget(button.GetWidget());
    layout->addStretch();
    // The cast gives null unless the frame's widget is a QMainWindow. The main window takes
    // ownership of the central widget.
    qobject_cast<QMainWindow *>(frame.GetWidget())->setCentralWidget(central.GetWidget());

    // Runs the event loop briefly so that pending layout and show events are handled before
    // geometry is checked.
    QTest::qWait(20);
    EXPECT_TRUE(treeView.GetTreeView()->isExpanded(treeView.GetModel()->IndexOf(people)));
    EXPECT_GT(tabs.GetRowCount(), 1) << "the tabs wrap in the central area";
    // Grabbing renders the frame with its children, so the button has been painted by the time its
    // counter is read.
    const QPixmap shot = frame.GetWidget()->grab();
    EXPECT_GT(button.paints, 0);
    // Four pixels in from the corner is clear of the centred text, so the pixel shows the
    // unpressed fill from DrawItem. The point is in widget coordinates and matches the image at a
    // device pixel ratio of 1.
    const QPoint inButton = button.GetWidget()->mapTo(frame.GetWidget(), QPoint(4, 4));
    EXPECT_EQ(shot.toImage().pixelColor(inButton), QColor(0, 90, 200));
    QDir().mkpath(QStringLiteral(CVGUI_ARTEFACT_DIR));
    // The macro has to expand to a string literal, since it is joined to the file name at compile
    // time.
    const QString file = QStringLiteral(CVGUI_ARTEFACT_DIR "/main_window.png");
    ASSERT_TRUE(shot.save(file, "PNG"));
    QProcess check;
    check.start(QStringLiteral("/usr/bin/pngcheck"), {file});
    ASSERT_TRUE(check.waitForFinished(20000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
}

TEST(GuiTheme, ButtonsDrawnByStateAndNothingWhenStylesAreOff) {
    // A list of class names separated by semicolons: Window alone gives no handle, as the next
    // check shows, so this one comes from Button.
    HTHEME button = OpenThemeData(nullptr, u"Window;Button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(OpenThemeData(nullptr, u"Window"), nullptr);
    auto draw = [&](int state, const RECT *clip) {
        QImage canvas(80, 30, QImage::Format_ARGB32);
        // Magenta marks what was not painted: a pixel that still has it was left alone by the
        // theme.
        canvas.fill(QColor(255, 0, 255));
        QPainter painter(&canvas);
        CDC dc(&painter);
        const RECT rc{0, 0, 80, 30};
        EXPECT_EQ(DrawThemeBackground(button, &dc, BP_PUSHBUTTON, state, &rc, clip), S_OK);
        painter.end();
        return canvas;
    };
    const QImage normal = draw(PBS_NORMAL, nullptr);
    const QImage pressed = draw(PBS_PRESSED, nullptr);
    EXPECT_NE(normal.pixelColor(40, 15), QColor(255, 0, 255)) << "the background was drawn";
    EXPECT_NE(normal, pressed) << "a pressed button looks different";
    const RECT left{0, 0, 40, 30};
    const QImage clipped = draw(PBS_NORMAL, &left);
    // The clip ends at x = 40, so x = 70 must keep the marker colour although the button's own
    // rectangle covers it.
    EXPECT_EQ(clipped.pixelColor(70, 15), QColor(255, 0, 255)) << "nothing outside the clip";

    RECT content;
    const RECT bounds{0, 0, 80, 30};
    ASSERT_EQ(GetThemeBackgroundContentRect(button, nullptr, BP_PUSHBUTTON, PBS_NORMAL, &bounds, &content), S_OK);
    EXPECT_GT(content.left, 0);
    EXPECT_LT(content.right, 80);
    EXPECT_EQ(CloseThemeData(button), S_OK);
    EXPECT_EQ(CloseThemeData(nullptr), E_INVALIDARG);

    // Found by name, as the program looks the functions up.
    using OpenFn = HTHEME (*)(HWND, LPCWSTR);
    // The cast checks nothing, so OpenFn has to match the function's real signature. A name that
    // is not offered gives null, as GetThemeColor shows below.
    auto open = reinterpret_cast<OpenFn>(cvgui::ThemeProvider::FindFunction("OpenThemeData"));
    ASSERT_NE(open, nullptr);
    HTHEME toolbar = open(nullptr, u"Toolbar");
    EXPECT_NE(toolbar, nullptr);
    CloseThemeData(toolbar);
    EXPECT_EQ(cvgui::ThemeProvider::FindFunction("GetThemeColor"), nullptr);

    // The switch acts on direct calls and on lookup by name alike. It is turned on again at the
    // end because other tests open theme data too.
    cvgui::ThemeProvider::SetAvailable(false);
    EXPECT_FALSE(IsAppThemed());
    EXPECT_EQ(OpenThemeData(nullptr, u"Button"), nullptr);
    EXPECT_EQ(cvgui::ThemeProvider::FindFunction("OpenThemeData"), nullptr);
    cvgui::ThemeProvider::SetAvailable(true);
    EXPECT_TRUE(IsAppThemed());
}

TEST(GuiTheme, ExplorerBarPartsDrawAndItsFontIsTheApplications) {
    HTHEME bar = OpenThemeData(nullptr, u"EXPLORERBAR");
    ASSERT_NE(bar, nullptr);
    auto draw = [&](int part, int state) {
        QImage canvas(60, 30, QImage::Format_ARGB32);
        canvas.fill(QColor(255, 0, 255));
        QPainter painter(&canvas);
        CDC dc(&painter);
        const RECT rc{0, 0, 60, 30};
        EXPECT_EQ(DrawThemeBackground(bar, &dc, part, state, &rc, nullptr), S_OK);
        painter.end();
        return canvas;
    };
    for (int part : {EBP_HEADERBACKGROUND, EBP_NORMALGROUPBACKGROUND, EBP_NORMALGROUPHEAD})
        EXPECT_NE(draw(part, 0).pixelColor(30, 15), QColor(255, 0, 255)) << part;
    // Both buttons are drawn in the same state, so a difference can come only from the part.
    EXPECT_NE(draw(EBP_NORMALGROUPCOLLAPSE, 1), draw(EBP_NORMALGROUPEXPAND, 1)) << "the arrows point apart";

    // The body's content keeps its text clear of the group's sides.
    RECT content;
    const RECT bounds{0, 0, 200, 30};
    ASSERT_EQ(GetThemeBackgroundContentRect(bar, nullptr, EBP_NORMALGROUPBACKGROUND, 0, &bounds, &content), S_OK);
    // More than 4 pixels on either side: in bounds 200 wide, the content must start past 4 and end
    // before 196.
    EXPECT_GT(content.left, 4);
    EXPECT_LT(content.right, 196);

    LOGFONTW font;
    EXPECT_EQ(GetThemeFont(bar, nullptr, EBP_NORMALGROUPBACKGROUND, 0, TMT_FONT, &font), S_OK);
    EXPECT_EQ(cvgui::FontFromLogFont(font).family(), QApplication::font().family());
    HTHEME button = OpenThemeData(nullptr, u"Button");
    // A push button has no theme font to give, so callers must check the result before they use
    // the structure.
    EXPECT_EQ(GetThemeFont(button, nullptr, BP_PUSHBUTTON, 0, TMT_FONT, &font), E_FAIL);
    CloseThemeData(button);
    CloseThemeData(bar);

    cvgui::ThemeProvider::SetAvailable(false);
    EXPECT_EQ(OpenThemeData(nullptr, u"EXPLORERBAR"), nullptr);
    cvgui::ThemeProvider::SetAvailable(true);
}

TEST(GuiDrawing, MetricsAndMulDiv) {
    for (int index : {SM_CYCAPTION, SM_CYMENU, SM_CYMENUSIZE, SM_CXHTHUMB})
        EXPECT_GT(GetSystemMetrics(index), 10) << index;
    EXPECT_EQ(GetSystemMetrics(SM_CYMENU), GetSystemMetrics(SM_CYMENUSIZE) + 1);
    // An unknown index gives 0 and no error.
    EXPECT_EQ(GetSystemMetrics(9999), 0);
    const struct {
        // a * b / c, rounded to the nearest with halves away from zero: 171 / 8 = 21.375 gives 21,
        // 2.5 gives 3, -2.5 gives -3 and 3 / -2 gives -2. A zero divisor gives -1. 65536 * 65536
        // is 2^32, so the product needs more than 32 bits even though the result fits.
        int a, b, c, result;
    } cases[] = {
        {19, 9, 8, 21}, {20, 12, 8, 30}, {5, 1, 2, 3}, {-5, 1, 2, -3}, {7, 1, 0, -1}, {65536, 65536, 65536, 65536},
        {3, 1, -2, -2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result) << c.a << " " << c.b << " " << c.c;
    EXPECT_EQ(cvgui::ToQColor(GetSysColor(COLOR_HIGHLIGHT)), QApplication::palette().color(QPalette::Highlight));
}

TEST(GuiTheme, SkinsAreStyleSheetsAndABadFileKeepsTheLook) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString skin = dir.filePath(QStringLiteral("Blue.qss"));
    {
        // The inner block closes the file, which flushes the text to disk before LoadSkin reads
        // it.
        QFile f(skin);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("QWidget#swatch { background: rgb(10, 20, 200); }");
    }
    QWidget swatch;
    // The object name is what the selector QWidget#swatch matches.
    swatch.setObjectName(QStringLiteral("swatch"));
    swatch.setAttribute(Qt::WA_StyledBackground);
    swatch.resize(40, 40);
    // The widget is not handed to LoadSkin, so its new colour shows that a skin reaches existing
    // widgets through the application.
    ASSERT_TRUE(cvgui::LoadSkin(skin.toStdU16String()));
    EXPECT_EQ(swatch.grab().toImage().pixelColor(20, 20), QColor(10, 20, 200));

    EXPECT_FALSE(cvgui::LoadSkin(dir.filePath(QStringLiteral("missing.qss")).toStdU16String()));
    const QString huge = dir.filePath(QStringLiteral("Huge.qss"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 1,048,577 bytes, one more than a mebibyte. Blanks contain no syntax error, so it is the
        // length that sets this file apart.
        f.write(QByteArray((1 << 20) + 1, ' '));
    }
    EXPECT_FALSE(cvgui::LoadSkin(huge.toStdU16String()));
    EXPECT_EQ(swatch.grab().toImage().pixelColor(20, 20), QColor(10, 20, 200)) << "the skin stayed";
    cvgui::ClearSkin();
    EXPECT_NE(swatch.grab().toImage().pixelColor(20, 20), QColor(10, 20, 200));
}

TEST(GuiTheme, ChooseFontFillsTheLogFont) {
    LOGFONTW lf;
    // A negative height is the character height in pixels, so -16 becomes a pixel size of 16.
    lf.lfHeight = -16;
    lf.lfWeight = FW_BOLD;
    lf.lfItalic = 1;
    const std::u16string face = u"DejaVu Sans";
    // std::copy brings no terminator; the zero after these 11 characters has to be in the array
    // already.
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    const QFont font = cvgui::FontFromLogFont(lf);
    EXPECT_EQ(font.pixelSize(), 16);
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.italic());
    EXPECT_EQ(font.family(), QStringLiteral("DejaVu Sans"));

    // A face name longer than the structure holds is cut and stays terminated.
    QFont longName(QString(40, QLatin1Char('x')));
    longName.setPixelSize(12);
    const LOGFONTW cut = cvgui::LogFontFromFont(longName);
    // The name field holds 32 units: 31 of the 40 letters and the terminator.
    EXPECT_EQ(std::u16string(cut.lfFaceName).size(), 31u);
    EXPECT_EQ(cut.lfHeight, -12);

    CHOOSEFONTW cf;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT;
    // Queued before ChooseFontW because that call blocks in the dialog's own event loop, where
    // this timer then fires.
    QTimer::singleShot(50, qApp, [] {
        auto *dialog = qobject_cast<QFontDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->currentFont().bold()) << "the dialog starts from the given font";
        dialog->setCurrentFont(QFont(dialog->currentFont().family(), 15, QFont::Normal));
        dialog->accept();
    });
    ASSERT_TRUE(ChooseFontW(&cf));
    // The point size is given in tenths, so 15 points read 150.
    EXPECT_EQ(cf.iPointSize, 150);
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    // At 96 dots per inch, 15 points are 15 * 96 / 72 = 20 pixels, stored as a negative height.
    EXPECT_EQ(lf.lfHeight, -20);

    QTimer::singleShot(50, qApp, [] {
        if (auto *dialog = qobject_cast<QFontDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    EXPECT_FALSE(ChooseFontW(&cf));
    // The expected -20 is the result of the accepted dialog above, not the -16 the test began
    // with.
    EXPECT_EQ(lf.lfHeight, -20) << "a cancelled dialog changes nothing";
}

} // namespace
