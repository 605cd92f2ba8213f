// The main frame's input and closing: the routed mouse wheel, the thumbstrip's relayout on maximize and
// restore, and a close that waits for the files being updated. Pictures go to artefacts/.
#include "running_frame.h"

#include "controls/confirm_changes_dlg.h"
#include "metadata/prepare_metadata_thread.h"
#include "pictures/thumbnail_view.h"

#include <QAbstractButton>
#include <QPainter>
#include <QTest>

#include <filesystem>

namespace fs = std::filesystem;
using desktest::RunningFrame;

namespace {

// Sends window messages to a live main frame and judges it by what the fakes and the document hold
// afterwards. The wheel and relayout tests point the document at a fake list and read what that
// list counted. The closing tests share a fixture that queues files, schedules the answer to the
// question before sending the close, and then advances the ticks one by one to see when the window
// goes. The relayout test instead spins until the document's maximized flag changes, since window
// state arrives through events.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

} // namespace

// The thumbstrip's list, which notes the wheel messages sent to it.
class WheelThumbs : public desktest::FakeThumbs {
public:
    std::vector<WPARAM> wheels;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Noted before the base class handles it, so a wheel counts whatever the base returns.
        if (message == WM_MOUSEWHEEL)
            wheels.push_back(wParam);
        return FakeThumbs::WindowProc(message, wParam, lParam);
    }
};

TEST_F(RunningFrame, WheelGoesToThePaneUnderTheMouseOnce) {
    WheelThumbs list;
    ASSERT_TRUE(list.CreateStrip(&frame_, 4242, &doc_));
    doc_.m_pThumbsList = &list;
    const LPARAM point = MAKELPARAM(20, 30);

    doc_.m_nPaneUnderMouse = 1573;
    EXPECT_EQ(frame_.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(-120)), point), FALSE);
    ASSERT_EQ(list.wheels.size(), 1u);
    EXPECT_EQ(LOWORD(list.wheels[0]), MK_SHIFT | MK_WHEEL_ROUTED);
    // The delta is a signed value in an unsigned high word: -120 travels as 65416, and only the
    // cast to short brings back -120.
    EXPECT_EQ(static_cast<short>(HIWORD(list.wheels[0])), -120);

    doc_.m_nPaneUnderMouse = kPanePreview;
    frame_.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), point);
    // A wheel the frame routed itself is not routed again.
    doc_.m_nPaneUnderMouse = kPaneThumbStrip;
    EXPECT_EQ(frame_.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_WHEEL_ROUTED, 120), point), FALSE);
    // Still one: neither the wheel over the preview nor the one already carrying the routed mark
    // reached the list.
    EXPECT_EQ(list.wheels.size(), 1u);
    frame_.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), point);
    EXPECT_EQ(list.wheels.size(), 2u);
    // The list is a local of this test while the document belongs to the fixture, so the pointer
    // is cleared before the list goes.
    doc_.m_pThumbsList = nullptr;
    list.DestroyWindow();
}

TEST_F(RunningFrame, MaximizingAndRestoringLaysTheThumbstripOutAgain) {
    doc_.m_pThumbsList = &thumbs_;
    ASSERT_TRUE(doc_.m_pThumbnailView && doc_.m_pThumbnailView->IsWindowVisible());
    Window()->showMaximized();
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_bThumbStripMaximized == 1; }));
    // Serves what is still queued, so that a surplus relayout would show in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(thumbs_.relayouts, 1);
    Window()->showNormal();
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_bThumbStripMaximized == 0; }));
    // The counter runs on from the maximize: one relayout for each change of state.
    EXPECT_EQ(thumbs_.relayouts, 2);
    EXPECT_EQ(doc_.m_bResizing, 0);
}

class ClosingFrame : public RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(doc_.m_pPrepareMetadataThread);
    }
    // Whether the preparation thread was told to abandon its batches.
    bool Abandoned() { return doc_.m_pPrepareMetadataThread->m_terminateLoops.Wait(0) == WAIT_OBJECT_0; }
    // Closes with two files queued and none done, leaving the question the way given.
    void CloseAndAnswer(int button, bool grab = false) {
        frame_.SendMessage(WM_FILE_PROGRESS, 0, 2);
        // Scheduled before the close is sent, because the modal question keeps that send from
        // returning until it is answered.
        cvtest::Soon([this, button, grab] {
            CDialog *dlg = ModalDialog();
            ASSERT_NE(dlg, nullptr);
            if (grab) {
                QPixmap picture = Window()->grab();
                QPainter painter(&picture);
                const QPixmap question = dlg->GetWidget()->grab();
                // The question is a window of its own and not in the frame's grab, so it is
                // painted in, centred: 1000 wide under 400 starts at x 300.
                painter.drawPixmap((picture.width() - question.width()) / 2, (picture.height() - question.height()) / 2,
                                   question);
                painter.end();
                fs::create_directories(kArtefacts);
                EXPECT_TRUE(picture.save(QString::fromStdString((kArtefacts / "confirm_exit.png").string())));
            }
            // 0 stands for no button: the question is left with Escape.
            if (button == 0)
                QTest::keyClick(dlg->GetWidget(), Qt::Key_Escape);
            else
                qobject_cast<QAbstractButton *>(dlg->GetDlgItemWidget(button))->click();
        });
        frame_.SendMessage(WM_CLOSE);
    }
    bool Open() const { return frame_.GetSafeHwnd() != nullptr; }
    // The tick on which the window went, 0 when it is still open after `most` ticks.
    int ClosedOnTick(int most) {
        // Ticks count from the present one, so a second call carries on where the first stopped:
        // from 10, the first tick tried is 11.
        const int start = ticks_;
        for (int n = 1; n <= most; ++n) {
            TickTo(start + n);
            if (!Open())
                return n;
        }
        return 0;
    }
};

TEST_F(ClosingFrame, WaitKeepsTheWindowUntilTheUpdatesAreDone) {
    CloseAndAnswer(0, true);
    EXPECT_EQ(frame_.abandonQuestions, 1);
    EXPECT_TRUE(Open());
    EXPECT_EQ(ClosedOnTick(10), 0);
    EXPECT_EQ(doc_.statusTexts.back(), u"Waiting for updates to complete...");
    EXPECT_FALSE(Abandoned());
    // Reports both queued files as done; the next tick then closes the window without a second
    // question.
    frame_.SendMessage(WM_FILE_PROGRESS, 2, 0);
    EXPECT_EQ(ClosedOnTick(1), 1);
    EXPECT_EQ(frame_.abandonQuestions, 1);
}

TEST_F(ClosingFrame, AbandonClosesByTheSixthTickEvenWithWritesPending) {
    doc_.m_nPendingMetadataJobs = 1;
    CloseAndAnswer(IDCANCEL);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return Abandoned(); }));
    const int tick = ClosedOnTick(10);
    // 0 would mean still open after ten ticks, so the lower bound matters as much as the upper.
    EXPECT_GE(tick, 1);
    EXPECT_LE(tick, 6);
    doc_.m_nPendingMetadataJobs = 0;
}

TEST_F(ClosingFrame, ExitWithoutSavingClosesWithoutAsking) {
    frame_.SendMessage(WM_FILE_PROGRESS, 0, 2);
    frame_.SendMessage(WM_COMMAND, 33450);
    // No tick is run in between: the window must be gone when the command returns.
    EXPECT_FALSE(Open());
    EXPECT_EQ(doc_.m_bExitWithoutSaving, 1);
    EXPECT_EQ(frame_.abandonQuestions, 0);
}

TEST_F(ClosingFrame, NothingPendingClosesAtOnce) {
    frame_.SendMessage(WM_CLOSE);
    EXPECT_FALSE(Open());
    EXPECT_EQ(frame_.abandonQuestions, 0);
}
