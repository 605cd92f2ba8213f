// The main frame's life after its first show: the start layout, the housekeeping ticks and the unattended
// slideshow, the file progress and the device question.
#include "fake_volumes.h"
#include "running_frame.h"

#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "library/import_view.h"
#include "library/kardle_view.h"
#include "pictures/slide_show.h"
#include "pictures/thumbnail_view.h"

#include "cvtest/support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using desktest::RunningFrame;

TEST_F(RunningFrame, FirstShowOpensKardleAndTicksAtThreeThenEveryFiveSeconds) {
    EXPECT_EQ(doc_.m_nWorkMode, kModeKardle);
    CXTPDockingPane *kardle = frame_.GetPaneManager().FindPane(kPaneKardle);
    ASSERT_NE(kardle, nullptr);
    EXPECT_FALSE(kardle->IsClosed());
    EXPECT_EQ(frame_.GetPaneManager().GetPanes().size(), 16u);

    // The Library pane's first fill blanks the pane once at start-up; the ticks come after.
    EXPECT_EQ(doc_.imageCounts, std::vector<int>{0});
    doc_.imageCounts.clear();
    for (const char16_t *name : {u"/pictures/a.jpg", u"/pictures/b.jpg", u"/pictures/c.jpg"})
        ASSERT_NE(CvDbE_SpecifyImageFilenameU(name, u'/', 0), 0u);
    clock_.Advance(2999);
    EXPECT_TRUE(doc_.imageCounts.empty());
    clock_.Advance(1);
    EXPECT_EQ(doc_.imageCounts, std::vector<int>{3});
    EXPECT_EQ(frame_.GetStatusBar().GetPaneText(kLoginStatusPane), u" ") << "nobody is logged in";
    clock_.Advance(4999);
    EXPECT_EQ(doc_.imageCounts.size(), 1u);
    clock_.Advance(1);
    EXPECT_EQ(doc_.imageCounts.size(), 2u);
}

TEST_F(RunningFrame, UnattendedSlideShowStartsOnlyWhileKardleWaitsWithFiles) {
    struct Case {
        const char *name;
        int files;
        int kardleState;
        int modal;
        int firstStart; // 0: never within 30 ticks
    };
    const Case cases[] = {
        {"waiting with files", 4, CKardleView::kWaitingForCard, 0, 11},
        {"empty thumbstrip", 0, CKardleView::kWaitingForCard, 0, 0},
        {"about box open", 4, CKardleView::kWaitingForCard, 1, 0},
        {"kardle not waiting", 4, 0, 0, 0},
    };
    ASSERT_NE(doc_.m_pKardleView, nullptr);
    ASSERT_NE(doc_.m_pThumbnailView, nullptr);
    doc_.m_pThumbsList = &thumbs_;
    std::shared_ptr<const CSlideShow> shown = CSlideShow::LastShow();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        thumbs_.files = c.files;
        doc_.m_pKardleView->m_paneState = c.kardleState;
        doc_.m_bModalDialogOpen = c.modal;
        doc_.m_bSlideShowRunning = 0;
        doc_.m_nIdleCount = 0;
        const int start = ticks_;
        std::vector<int> startedAt;
        for (int n = 1; n <= 32; ++n) {
            TickTo(start + n);
            const std::shared_ptr<const CSlideShow> now = CSlideShow::LastShow();
            if (now != shown)
                startedAt.push_back(n);
            shown = now;
        }
        if (c.firstStart == 0) {
            EXPECT_TRUE(startedAt.empty());
            EXPECT_EQ(doc_.m_bSlideShowRunning, 0);
        } else {
            // A show that has ended leaves the idle count from nothing again.
            EXPECT_EQ(startedAt, (std::vector<int>{c.firstStart, 2 * c.firstStart}));
        }
    }
    // A slideshow that moved on gets its attractor picture instead of a second slideshow.
    doc_.m_pKardleView->m_paneState = CKardleView::kWaitingForCard;
    doc_.m_bModalDialogOpen = 0;
    thumbs_.files = 4;
    doc_.m_nIdleCount = 20;
    doc_.m_bSlideShowRunning = 1;
    frame_.SendMessage(WM_SLIDESHOW_ADVANCED, 1, 0);
    TickTo(ticks_ + 1);
    EXPECT_EQ(doc_.m_nAttractorRequest, 2);
    EXPECT_EQ(doc_.m_bSlideShowAdvanced, 0);
    EXPECT_EQ(CSlideShow::LastShow(), shown);
}

TEST_F(RunningFrame, FileProgressCountsToTheEndThenRedrawsOnce) {
    CStatusBar &bar = frame_.GetStatusBar();
    doc_.PostFileProgress(0, 3);
    for (int i = 0; i < 3; ++i)
        doc_.PostFileProgress(1, 0);
    cvgui::PumpMessages();
    EXPECT_EQ(doc_.statusTexts, (std::vector<std::u16string>{u"Processing file 1 / 3", u"Processing file 2 / 3", u""}));
    EXPECT_EQ(frame_.redraws, 1);
    EXPECT_EQ(frame_.GetFilesAddedForUpdate(), 0);
    EXPECT_FALSE(frame_.GetProgressBar().IsWindowVisible()) << "the last progress posted hides the bar";

    // Files done 0 resets both counters and counts as finished.
    doc_.PostFileProgress(0, 5);
    doc_.PostFileProgress(2, 0);
    doc_.PostFileProgress(0, 0);
    cvgui::PumpMessages();
    EXPECT_EQ(frame_.GetFilesAddedForUpdate(), 0);
    EXPECT_EQ(frame_.GetFilesDone(), 0);
    EXPECT_EQ(frame_.redraws, 2);

    frame_.SendMessage(WM_SET_PROGRESS, 2, 7);
    EXPECT_TRUE(frame_.GetProgressBar().IsWindowVisible());
    bar.SetPaneText(1, u"busy", TRUE);
    frame_.SendMessage(WM_SET_PROGRESS, 0, 0);
    EXPECT_FALSE(frame_.GetProgressBar().IsWindowVisible());
    EXPECT_EQ(bar.GetPaneText(1), u"");

    EXPECT_EQ(frame_.SendMessage(WM_STATUS_TEXT, 0, 0), -1);
    doc_.PostStatusText(u"from a worker");
    cvgui::PumpMessages();
    EXPECT_EQ(doc_.statusTexts.back(), u"from a worker");
    EXPECT_EQ(bar.GetPaneText(0), u"from a worker");
}

class DeviceArrival : public RunningFrame {
protected:
    void Arrive(const fs::path &where) {
        cvplat::VolumeChange change;
        change.event = SHCNE_MEDIAINSERTED;
        change.volume.mountPoint = where;
        frame_.OnVolumeChange(change);
        cvgui::PumpMessages();
    }
    // The starts of the event setup so far: each proposes an event start, which is taken back once counted.
    int Starts() {
        if (doc_.m_pKardleView->m_eventStart != 0) {
            ++starts_;
            doc_.m_pKardleView->m_eventStart = 0;
        }
        return starts_;
    }
    int starts_ = 0;
};

TEST_F(DeviceArrival, TheQuestionImportsOrHandsTheCardToKardle) {
    ASSERT_NE(doc_.m_pKardleView, nullptr);
    ASSERT_NE(doc_.m_pImportView, nullptr);
    // The pane opens taking the cards; the question comes once the user has turned that off.
    doc_.m_pKardleView->SetOnOffCheck(0);
    doc_.m_nPopUpMask = -1;
    std::u16string title, question, third;
    // Answers with the button of that caption, noting what the question showed.
    auto answer = [&](const char *caption) {
        cvtest::Soon([&, caption] {
            QWidget *dlg = QApplication::activeModalWidget();
            ASSERT_NE(dlg, nullptr);
            title = dlg->windowTitle().toStdU16String();
            question.clear();
            for (QLabel *label : dlg->findChildren<QLabel *>())
                if (static_cast<std::size_t>(label->text().size()) > question.size())
                    question = label->text().toStdU16String();
            third = dlg->findChildren<QAbstractButton *>().back()->text().toStdU16String();
            for (QAbstractButton *button : dlg->findChildren<QAbstractButton *>())
                if (button->text() == QString::fromUtf8(caption) && button->isVisible())
                    return button->click();
            ADD_FAILURE() << "no button " << caption;
        });
    };
    answer("Yes");
    // Two cards in their readers: the list's default is the last, F:, and the question's Yes takes E:.
    desktest::FakeVolumes volumes;
    fs::create_directories(volumes.F());
    const fs::path card = volumes.E();
    Arrive(card);
    EXPECT_EQ(title, u"Device Connection.");
    EXPECT_EQ(question, u"A device was connected to the system.  Do you want to import the files into Corvane "
                        u"Tagwright?");
    EXPECT_EQ(third, u"Corvanely");
    EXPECT_EQ(doc_.m_nWorkMode, kModeImport);
    CImportView &import = *doc_.m_pImportView;
    ASSERT_NE(import.GetSelectedSource(), nullptr);
    EXPECT_EQ(import.GetSelectedSource()->text, u"E:\\ (Removable Drive)") << "the card's volume is the source";

    // In Import mode only the source list is built again, with its default chosen.
    Arrive(card);
    EXPECT_EQ(doc_.m_nWorkMode, kModeImport);
    ASSERT_NE(import.GetSelectedSource(), nullptr);
    EXPECT_EQ(import.GetSelectedSource()->text, u"F:\\ (Removable Drive)");
    frame_.SetMode(kModeKardle, 0);

    answer("Corvanely");
    Arrive(card);
    EXPECT_EQ(doc_.m_nPopUpMask & kPopUpDeviceConnected, 0);
    EXPECT_EQ(doc_.m_pKardleView->GetOnOffCheck(), 1);
    EXPECT_EQ(Starts(), 1);
    EXPECT_EQ(doc_.m_pKardleView->PendingListing(), 1) << "the pane looks at its drives for new cards";
}

TEST_F(DeviceArrival, WithoutTheQuestionKardleOpensOnEveryCard) {
    doc_.m_pKardleView->SetOnOffCheck(0);
    doc_.m_nPopUpMask = ~kPopUpDeviceConnected;
    const fs::path card = sandbox_.Path() / "card";
    Arrive(card);
    EXPECT_EQ(Starts(), 1);
    EXPECT_EQ(doc_.m_pKardleView->GetOnOffCheck(), 1);
    EXPECT_FALSE(frame_.GetPaneManager().FindPane(kPaneKardle)->IsClosed());
    // While Kardle takes the cards, it only lists them again.
    Arrive(card);
    EXPECT_EQ(Starts(), 1);
    // The user turns it off; the next card opens it again.
    doc_.m_pKardleView->SetOnOffCheck(0);
    Arrive(card);
    EXPECT_EQ(Starts(), 2);
    // An arrival without a path, or while the setup wizard is due, does nothing.
    Arrive(fs::path());
    doc_.m_pKardleView->SetOnOffCheck(0);
    doc_.m_nRunWizard = 1;
    Arrive(card);
    EXPECT_EQ(Starts(), 2);
}
