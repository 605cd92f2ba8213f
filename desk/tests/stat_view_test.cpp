// The Statistics pane run offscreen with made-up figures: its lines, the rates without elapsed time, the
// percentage and estimate without images or before any tagging, the column switch at 441 pixels and the
// key redirector taking the focus. The pane is left as pictures in artefacts/, themed and hand-drawn.
#include "changed_pixels.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "shell/stat_view.h"

#include "cvstore/images.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// Statistics record 0 as the test sets it, per kind; the balloon requests it hears.
class FiguresDoc : public CCorvaneDoc {
public:
    struct Record {
        std::uint32_t elapsed = 0, files = 0, tags = 0;
    };
    // Stands in for the summing of real events: the pane asks for a kind, and the chosen figures
    // are copied into record 0, where it reads them. Kind 3 gives the session's figures, any other
    // kind the overall ones.
    void RecordTaggingEvent(int kind) override {
        // One test clears the table, and front() on an empty vector is undefined.
        if (m_TaggingStatistics.empty())
            return;
        const Record &r = kind == 3 ? session : overall;
        CvTaggingStats &sum = m_TaggingStatistics.front();
        sum.elapsed = r.elapsed;
        sum.count4 = r.files;
        sum.count2 = r.tags;
        sum.count3 = 0;
    }
    Record session, overall;
};

std::string Utf8(const std::u16string &s) {
    return QString::fromStdU16String(s).toStdString();
}

class StatisticsPane : public ::testing::Test {
protected:
    void SetUp() override {
        // The table has to exist before the first update, because RecordTaggingEvent fills nothing
        // while it is empty. The document is attached before the window is created and filled.
        doc.m_TaggingStatistics.assign(15, CvTaggingStats{});
        view.SetDocument(&doc);
        ASSERT_TRUE(view.Create(nullptr, nullptr, WS_VISIBLE, RECT{0, 0, 400, 320}, nullptr, 0));
        view.OnInitialUpdate();
        view.GetWidget()->show();
    }
    // Detaches the document while both members are still alive; the fixture's members are
    // destroyed only after TearDown.
    void TearDown() override { view.SetDocument(nullptr); }
    // Group 0 holds the session's lines and group 1 the overall ones; both indexes count from 0.
    std::string Line(int group, int index) {
        return Utf8(view.GetItemList().GetGroup(group)->GetItem(index)->GetText());
    }
    // Adds images to the catalogue until it holds `count`.
    void HaveImages(std::uint32_t count) {
        // Each round uses another letter, /photos/stat_a.jpg, then stat_b.jpg and so on, so no
        // name is repeated within a call. Images are only added, so a catalogue already above
        // `count` fails the check below.
        for (int i = 0; CvDbE_GetNumRealImages() < count; ++i)
            CvDbE_SpecifyImageFilenameU(
                (u"/photos/stat_" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".jpg").c_str(), u'/', 0);
        ASSERT_EQ(CvDbE_GetNumRealImages(), count);
    }
    // Grabs the whole pane with its child widgets, and hands the picture back so that a caller can
    // compare two of them.
    QImage Save(const char *name) {
        fs::create_directories(kArtefacts);
        const QImage picture = view.GetWidget()->grab().toImage();
        EXPECT_TRUE(picture.save(QString::fromStdString((kArtefacts / name).string())));
        return picture;
    }

    // Declared first, so the sandbox is set up before the document and the view are constructed
    // and goes after both.
    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    FiguresDoc doc;
    CStatView view;
};

TEST_F(StatisticsPane, FirstFillShowsLabelsThenTheSessionFigures) {
    EXPECT_EQ(view.GetItemList().GetGroupCount(), 2);
    // Before any update with figures, the lines carry their labels alone.
    EXPECT_EQ(Line(0, 0), "Seconds per file:");
    EXPECT_EQ(Line(1, 3), "Estimated time to tag all files:");

    // The elapsed time is in milliseconds: 90000 over 3 files is 30 seconds each, and over 12 tags
    // 7.5, cut to 7. At 90 seconds, an hour holds 40 such spans, giving 120 files and 480 tags.
    doc.session = {90000, 3, 12};
    view.UpdateStatistics(TRUE);
    const char *expected[] = {"Seconds per file: 30", "Seconds per tag added: 7", "Files per hour: 120",
                              "Tags added per hour: 480", "Number of files tagged: 3"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Line(0, i), expected[i]);
}

TEST_F(StatisticsPane, RatesWithoutTimeOrCountsReadZero) {
    // The first record has counts but no time, which would make the hourly rates divide by zero.
    // The second has a minute but no files, which would do the same to the seconds per file.
    const struct {
        FiguresDoc::Record record;
        const char *perFile, *filesPerHour, *tagsPerHour;
    } cases[] = {
        {{0, 3, 5}, "Seconds per file: 0", "Files per hour: 0", "Tags added per hour: 0"},
        {{60000, 0, 0}, "Seconds per file: 0", "Files per hour: 0", "Tags added per hour: 0"},
    };
    for (const auto &c : cases) {
        doc.session = c.record;
        view.UpdateStatistics(TRUE);
        EXPECT_EQ(Line(0, 0), c.perFile);
        EXPECT_EQ(Line(0, 2), c.filesPerHour);
        EXPECT_EQ(Line(0, 3), c.tagsPerHour);
    }
}

TEST_F(StatisticsPane, OverallShareAndEstimateFollowTheImagesInUse) {
    // No images: the percentage shows its label alone, never a division by zero.
    ASSERT_EQ(CvDbE_GetNumRealImages(), 0u);
    // 120000 milliseconds over 4 files make 30 seconds a file, the rate behind the estimate
    // further down.
    doc.overall = {120000, 4, 9};
    view.UpdateStatistics(TRUE);
    EXPECT_EQ(Line(1, 0), "Total items: 0");
    EXPECT_EQ(Line(1, 2), "Percentage of files tagged");

    // With 10 images the 4 tagged files are 40 percent. The estimate reads as hours and minutes:
    // 180 seconds show as 0:03.
    HaveImages(10);
    view.UpdateStatistics(TRUE);
    EXPECT_EQ(Line(1, 0), "Total items: 10");
    EXPECT_EQ(Line(1, 1), "Total tagged files: 4");
    EXPECT_EQ(Line(1, 2), "Percentage of files tagged: 40");
    // Six files left at 30 seconds each.
    EXPECT_EQ(Line(1, 3), "Estimated time to tag all files: 0:03");

    // The ten images stay, but with no tagged file there is no time per file to multiply, so the
    // estimate falls back to its label.
    doc.overall = {0, 0, 0};
    view.UpdateStatistics(TRUE);
    EXPECT_EQ(Line(1, 3), "Estimated time to tag all files") << "nothing tagged yet";

    // Without a statistics table the tagged-files line keeps its text.
    doc.overall = {120000, 4, 9};
    // Puts the 4 back on the line before the table goes, since the previous update ran with zero
    // files. Only then does a 4 afterwards show that the text was kept.
    view.UpdateStatistics(TRUE);
    doc.m_TaggingStatistics.clear();
    view.UpdateStatistics(TRUE);
    EXPECT_EQ(Line(1, 1), "Total tagged files: 4");
    EXPECT_EQ(Line(1, 2), "Percentage of files tagged");
}

// The left edge of the second group's expander tells the layouts apart. Stacked, it stands at the
// margin of 10. Side by side at 441, the column is 441 / 2 - 20 = 200 wide, so the second group
// starts at 10 + 200 + 10 = 220.
TEST_F(StatisticsPane, NarrowPaneStacksWideOneStandsSideBySide) {
    const struct {
        int width;
        int expectedSecondLeft;
    } cases[] = {{440, 10}, {441, 10 + (441 / 2 - 20) + 10}};
    for (const auto &c : cases) {
        view.MoveWindow(0, 0, c.width, 320);
        QCoreApplication::processEvents();
        // The grab makes the list paint at its new width before the expander's rectangle is read.
        view.GetItemList().GetWidget()->grab();
        EXPECT_EQ(view.GetItemList().GetGroup(1)->m_rcExpander.left, c.expectedSecondLeft) << c.width;
    }
}

TEST_F(StatisticsPane, FocusGoesToTheKeyRedirector) {
    view.GetWidget()->activateWindow();
    // Qt gives a widget the keyboard focus only within the active window, so the test waits for
    // activation before it sends the message.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.GetWidget()));
    view.SendMessage(WM_SETFOCUS, 0, 0);
    EXPECT_EQ(CWnd::GetFocus(), &view.GetRedirector());
}

TEST_F(StatisticsPane, PicturedThemedAndHandDrawn) {
    HaveImages(10);
    doc.session = {90000, 3, 12};
    doc.overall = {120000, 4, 9};
    view.UpdateStatistics(TRUE);
    view.MoveWindow(0, 0, 420, 360);
    QCoreApplication::processEvents();
    const QImage themed = Save("statistics_themed.png");
    // This switch is static and outlives the test. It is turned back on right after the second
    // picture, ahead of the ASSERT that could leave the test early.
    cvgui::ThemeProvider::SetAvailable(false);
    view.GetItemList().SetStyle(4);
    QCoreApplication::processEvents();
    const QImage handDrawn = Save("statistics_hand_drawn.png");
    cvgui::ThemeProvider::SetAvailable(true);
    // The two styles draw the list differently, and nothing outside it changes.
    ASSERT_EQ(themed.size(), handDrawn.size());
    const QRect changed = desktest::ChangedPixels(themed, handDrawn);
    EXPECT_FALSE(changed.isEmpty());
    QWidget *list = view.GetItemList().GetWidget();
    // The pictures are of the whole pane, so the list's rectangle is mapped into the pane's
    // coordinates before it is compared with the changed area.
    const QRect listArea(list->mapTo(view.GetWidget(), QPoint(0, 0)), list->size());
    EXPECT_TRUE(listArea.contains(changed))
        << "changed " << changed.x() << "," << changed.y() << " " << changed.width() << "x" << changed.height();
}

} // namespace
