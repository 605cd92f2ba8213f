// The main frame started over a document as the program starts it, under a fake clock, with a frame and
// a document that note what the tests ask about. Shared by the frame's input and housekeeping tests.
#pragma once

#include "cvplatformgui/dialogs.h"
#include "document/corvanedoc.h"
#include "fake_clock.h"
#include "first_run.h"
#include "library/fixed_test_clock.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"

#include "cvtest/gui.h"

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace desktest {

// Whether the writer embeds through the separate metadata program: its thread, already running, reads the
// setting under its queue lock, so a test changes it there.
inline void SetEmbedWithSeparateExe(CCorvaneDoc &doc, int on) {
    std::lock_guard hold(doc.m_MetadataLock);
    doc.m_bEmbedWithSeparateExe = on;
}

class RecordingFrame : public CMainFrame {
public:
    int redraws = 0;
    int abandonQuestions = 0;
    // Stands in for the slideshow project builder when set.
    std::function<int(const CV_KWLIST_STRUCT_T &, const std::u16string &, const std::u16string &)> photoStory;

protected:
    int BuildPhotoStoryProject(const CV_KWLIST_STRUCT_T &items, const std::u16string &name,
                               const std::u16string &folder) override {
        return photoStory ? photoStory(items, name, folder) : CMainFrame::BuildPhotoStoryProject(items, name, folder);
    }
    void RedrawVisibleItems() override {
        ++redraws;
        CMainFrame::RedrawVisibleItems();
    }
    BOOL AskAbandonChanges() override {
        ++abandonQuestions;
        return CMainFrame::AskAbandonChanges();
    }
};

class RecordingDoc : public CCorvaneDoc {
public:
    std::vector<std::u16string> statusTexts;
    std::vector<int> imageCounts;
    void SetStatusText(LPCWSTR text) override {
        statusTexts.emplace_back(text ? text : u"");
        CCorvaneDoc::SetStatusText(text);
    }
    void ClearStatusPane3(int nCount) override {
        imageCounts.push_back(nCount);
        CCorvaneDoc::ClearStatusPane3(nCount);
    }
};

// A window that notes the wheel messages sent to it.
class WheelSink : public CWnd {
public:
    std::vector<WPARAM> wheels;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_MOUSEWHEEL)
            wheels.push_back(wParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class FakeThumbs : public CThumbsListCtrl {
public:
    int GetFileCount() const override { return files; }
    void UpdateLayout(BOOL, BOOL) override { ++relayouts; }
    int files = 0;
    int relayouts = 0;
};

// Shows the frame over its document as the program does, without the help; without the set-up wizard
// unless asked for, when the document's RunWizard decides as in the program (the wizard then runs, modal,
// before this returns).
inline void StartFrame(CCorvaneDoc &doc, CMainFrame &frame, bool withWizard = false) {
    cvlibrary::g_bFixedTestClock = true;
    doc.m_nHelpOptionsMask = 0;
    if (!withWizard)
        doc.m_nRunWizard = 0;
    ASSERT_TRUE(frame.CreateFrame());
    // A strip that loads turned pictures would ask whether to turn them, and nothing answers: tests of the
    // automatic turn choose their mode themselves.
    doc.m_nAutoRotateMode = CThumbsListCtrl::kAutoRotateNever;
    doc.HideSplashScreen();
    QCoreApplication::processEvents();
}

// One run of the program on the current sandbox's profile: started as RunningFrame starts it, and closed
// as the program closes (the frame's close, then the application's exit).
struct ProgramRun {
    // withWizard: as a user's start, with the set-up wizard when the document asks for it.
    explicit ProgramRun(bool withWizard = false) { StartFrame(doc, frame, withWizard); }
    ~ProgramRun() {
        if (frame.GetSafeHwnd())
            frame.DestroyWindow();
    }
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;
    void Close() {
        frame.SendMessage(WM_CLOSE);
        EXPECT_EQ(frame.GetSafeHwnd(), nullptr);
        app.ExitInstance();
    }

    CCorvaneApp app;
    RecordingDoc doc;
    RecordingFrame frame;
};

class RunningFrame : public ::testing::Test {
protected:
    void SetUp() override { StartFrame(doc_, frame_); }
    void TearDown() override {
        doc_.m_pThumbsList = nullptr;
        if (frame_.GetSafeHwnd())
            frame_.DestroyWindow();
    }
    QMainWindow *Window() { return qobject_cast<QMainWindow *>(frame_.GetWidget()); }
    // Runs the clock to the housekeeping tick n (the first comes at 3 s, then every 5 s).
    void TickTo(int n) {
        while (ticks_ < n) {
            clock_.Advance(ticks_ == 0 ? 3000 : 5000);
            ++ticks_;
        }
    }
    // Floats the dock widget that holds the pane so that the pane can take the size asked for; the
    // caller checks the size it needs.
    static void FloatPaneAtSize(QWidget *pane, QSize size) {
        QDockWidget *dock = nullptr;
        for (QWidget *up = pane; up && !dock; up = up->parentWidget())
            dock = qobject_cast<QDockWidget *>(up);
        ASSERT_NE(dock, nullptr);
        dock->setFloating(true);
        for (int i = 0; i < 4 && pane->size() != size; ++i) {
            dock->resize(dock->size() + (size - pane->size()));
            QCoreApplication::processEvents();
        }
    }
    // The dialog of the modal loop that is running now, or null.
    static CDialog *ModalDialog() {
        return dynamic_cast<CDialog *>(CWnd::FromWidget(QApplication::activeModalWidget()));
    }

    Sandbox sandbox_;
    FakeClock clock_;
    CCorvaneApp app_;
    RecordingDoc doc_;
    RecordingFrame frame_;
    FakeThumbs thumbs_;
    int ticks_ = 0;
};

} // namespace desktest
