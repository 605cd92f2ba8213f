// The common dialogs and controls, and the shared functions that show them, run offscreen.
#include "controls/char_redirector.h"
#include "controls/coming_soon_dlg.h"
#include "controls/confirm_changes_dlg.h"
#include "controls/error_list_dlg.h"
#include "controls/group_check.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/registry.h"
#include "cvplatform/utf.h"
#include "document/corvanedoc.h"
#include "document/corvanedoc_internal.h"
#include "first_run.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using cvtest::Soon;
using cvtest::SpinUntil;

namespace {

// Drives the real dialogs by clicks and keys and checks what they show and return. A modal call
// does not return until its dialog ends, so a test first queues its checks and the closing action
// with Soon, then makes the blocking call and compares the result. Plain message boxes are caught
// by a hook instead and do not need an answer from the test. Tests that need a document make a
// Sandbox before it.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// Gives null when the id is unknown or belongs to something other than a button. Callers use the
// result directly, so pass only ids the dialog has.
QAbstractButton *Button(CDialog &dlg, int id) {
    return qobject_cast<QAbstractButton *>(dlg.GetDlgItemWidget(id));
}

// An empty result means either an empty label or no label under that id.
QString Label(CDialog &dlg, int id) {
    auto *label = qobject_cast<QLabel *>(dlg.GetDlgItemWidget(id));
    return label ? label->text() : QString();
}

// The folder is made first because saving a picture does not create it. Call this while the dialog
// is still up.
void SaveGrab(QWidget *widget, const char *name) {
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(widget->grab().save(QString::fromStdString((kArtefacts / name).string())));
}

// Message boxes answered by the test, with what they showed.
struct BoxRecorder {
    struct Box {
        std::u16string title, text;
        UINT type;
    };
    // The hook keeps a pointer to this object, so the recorder must outlive every box shown during
    // the test. Answering IDOK at once lets the calling code go on.
    BoxRecorder() {
        cvgui::SetMessageBoxHook([this](std::u16string_view title, std::u16string_view text, UINT type) {
            // A box may be reported from a thread other than the test's, as ShowMessageBoxThreaded
            // is called from a worker.
            std::lock_guard<std::mutex> lock(mutex);
            boxes.push_back({std::u16string(title), std::u16string(text), type});
            return IDOK;
        });
    }
    // An empty hook takes the callback away before the list and the mutex it uses are destroyed.
    ~BoxRecorder() { cvgui::SetMessageBoxHook({}); }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return boxes.size();
    }
    std::mutex mutex;
    // Guarded by mutex while boxes can still arrive. The tests read entries directly only after
    // Count has shown that the expected box is in.
    std::vector<Box> boxes;
};

} // namespace

TEST(ConfirmChangesDlg, ACallerThatSetsNothingSeesTheCatalogueTexts) {
    CConfirmChangesDlg dlg;
    Soon([&] {
        EXPECT_EQ(dlg.GetWidget()->windowTitle(), QStringLiteral("Corvane Pixtrade"));
        EXPECT_EQ(Label(dlg, CConfirmChangesDlg::IDC_QUESTION), QString());
        EXPECT_EQ(Button(dlg, CConfirmChangesDlg::IDC_DONT_ASK)->text(),
                  QStringLiteral("Don't ask again, just save the changes."));
        EXPECT_EQ(Button(dlg, IDOK)->text(), QStringLiteral("Yes"));
        EXPECT_EQ(Button(dlg, IDCANCEL)->text(), QStringLiteral("No"));
        // isHidden asks about the button's own state, not whether its window is on screen.
        EXPECT_TRUE(Button(dlg, CConfirmChangesDlg::IDC_IGNORE_ALL)->isHidden());
        QTest::keyClick(dlg.GetWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_nNotAskAgain, 0u);
}

// Each case gets a fresh dialog, so a tick or a pressed No cannot carry over into the next one.
// The check box must keep its state on every way out, also when the dialog is cancelled.
TEST(ConfirmChangesDlg, EachWayOutGivesItsCodeAndKeepsTheCheckBox) {
    enum Way { Escape, CloseBox, ClickNo, ClickYes, ClickIgnoreAll };
    const struct {
        Way way;
        bool tick;
        INT_PTR result;
        // Escape, the close box and No all end with IDCANCEL; this flag is what tells a real click
        // on No from the other two.
        BOOL noPressed;
    } cases[] = {
        {Escape, true, IDCANCEL, FALSE},          {CloseBox, false, IDCANCEL, FALSE},
        {ClickNo, true, IDCANCEL, TRUE},          {ClickYes, true, IDOK, FALSE},
        {ClickIgnoreAll, false, IDIGNORE, FALSE}, {ClickIgnoreAll, true, IDIGNORE, FALSE},
    };
    for (const auto &c : cases) {
        CConfirmChangesDlg dlg;
        // The button is hidden unless asked for, and two of the cases click it.
        dlg.m_bShowIgnoreAll = TRUE;
        dlg.m_strQuestion = u"Move 3 files?";
        Soon([&] {
            // The tick comes before the way out, since the dialog is over after that.
            if (c.tick)
                Button(dlg, CConfirmChangesDlg::IDC_DONT_ASK)->click();
            switch (c.way) {
            case Escape:
                QTest::keyClick(dlg.GetWidget(), Qt::Key_Escape);
                break;
            case CloseBox:
                dlg.GetWidget()->close();
                break;
            case ClickNo:
                Button(dlg, IDCANCEL)->click();
                break;
            case ClickYes:
                Button(dlg, IDOK)->click();
                break;
            case ClickIgnoreAll:
                Button(dlg, CConfirmChangesDlg::IDC_IGNORE_ALL)->click();
                break;
            }
        });
        EXPECT_EQ(dlg.DoModal(), c.result) << c.way;
        EXPECT_EQ(dlg.m_nNotAskAgain, c.tick ? 1u : 0u) << c.way;
        EXPECT_EQ(dlg.m_bNoPressed, c.noPressed) << c.way;
    }
}

TEST(ConfirmChangesDlg, CallersTextsAndHiddenButtonsAndAPicture) {
    CConfirmChangesDlg dlg;
    dlg.m_strTitle = u"Unsaved tag properties";
    dlg.m_strQuestion = u"The tag properties of \"Holiday\" were changed.\r\nSave them before you go on?";
    dlg.m_strCheckBoxText = u"Always save without asking";
    dlg.m_bShowIgnoreAll = TRUE;
    dlg.m_strYes = u"Save Changes";
    dlg.m_strNo = u"Cancel";
    dlg.m_strIgnoreAll = u"Ignore Changes";
    Soon([&] {
        QWidget *host = dlg.GetWidget();
        EXPECT_EQ(host->windowTitle(), QStringLiteral("Unsaved tag properties"));
        EXPECT_EQ(Button(dlg, CConfirmChangesDlg::IDC_DONT_ASK)->text(), QStringLiteral("Always save without asking"));
        EXPECT_EQ(Button(dlg, CConfirmChangesDlg::IDC_IGNORE_ALL)->text(), QStringLiteral("Ignore Changes"));
        EXPECT_FALSE(Button(dlg, CConfirmChangesDlg::IDC_IGNORE_ALL)->isHidden());
        EXPECT_EQ(Button(dlg, IDOK)->text(), QStringLiteral("Save Changes"));
        // Ticked so that the saved picture shows the box checked; Escape then leaves through
        // IDCANCEL although Yes has its own text.
        Button(dlg, CConfirmChangesDlg::IDC_DONT_ASK)->click();
        SaveGrab(host, "confirm_changes_dlg.png");
        QTest::keyClick(host, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);

    CConfirmChangesDlg notice;
    notice.m_bHideCheckBox = TRUE;
    notice.m_bHideNo = TRUE;
    Soon([&] {
        // The controls must be disabled as well as hidden, because a button that is merely hidden
        // can still be triggered by code or a shortcut. Return must still end the notice with
        // IDOK.
        EXPECT_TRUE(Button(notice, CConfirmChangesDlg::IDC_DONT_ASK)->isHidden());
        EXPECT_FALSE(Button(notice, CConfirmChangesDlg::IDC_DONT_ASK)->isEnabled());
        EXPECT_TRUE(Button(notice, IDCANCEL)->isHidden());
        EXPECT_FALSE(Button(notice, IDCANCEL)->isEnabled());
        QTest::keyClick(notice.GetWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(notice.DoModal(), IDOK);
}

TEST(ComingSoonDlg, ShowsTheVersionAndTellsOkFromTryIt) {
    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    // The application object comes before the document, which enters itself as the application's
    // m_pDocument while it is constructed.
    CCorvaneApp app;
    // Shown one byte at a time in decimal: 01, 00, 02 and 36 hex give 1.0.2.54.
    app.m_dwVersion = 0x01000236;
    CCorvaneDoc doc;
    EXPECT_EQ(app.m_pDocument, &doc);
    // OK gives 0 and "Try it" gives 1. IDCANCEL serves here only to pick the button text to look
    // for; the result is the document's own code, not the dialog id.
    const struct {
        int button;
        int result;
    } cases[] = {{IDOK, 0}, {IDCANCEL, 1}};
    for (const auto &c : cases) {
        Soon([&] {
            QWidget *modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            bool found = false;
            for (QLabel *label : modal->findChildren<QLabel *>())
                found = found || label->text() == QStringLiteral("Version 1.0.2.54");
            EXPECT_TRUE(found);
            for (QPushButton *b : modal->findChildren<QPushButton *>())
                if (b->text() == (c.button == IDOK ? QStringLiteral("OK") : QStringLiteral("Try it")))
                    b->click();
        });
        EXPECT_EQ(doc.ShowComingSoon(), c.result);
    }
}

// The same widgets go through all the cases in turn, so the test also covers the way back, such as
// from hidden in the fourth case to shown in the fifth.
TEST(GroupCheck, StateEnablesAndHidesTheControlsInsideTheGroup) {
    QWidget host;
    host.resize(400, 300);
    auto *box = new QGroupBox(QStringLiteral("Group caption"), &host);
    box->setGeometry(10, 10, 200, 100);
    // The controls are children of the host, not of the group box. Qt's own enabling of a group
    // would not reach them, so their position must decide who belongs to it.
    auto *inside = new QLineEdit(&host);
    inside->setGeometry(20, 40, 100, 20);
    // Covers x from 190 to 249 while the box ends at 209: a control that only overlaps the group
    // still counts as inside.
    auto *partly = new QPushButton(QStringLiteral("edge"), &host);
    partly->setGeometry(190, 50, 60, 20);
    auto *outside = new QLabel(QStringLiteral("outside"), &host);
    outside->setGeometry(10, 150, 100, 20);
    auto *check = new QCheckBox(QStringLiteral("Use the group"), &host);
    // Without the third state the check box could not hold BST_INDETERMINATE.
    check->setTristate(true);
    host.show();

    CWnd groupWnd;
    groupWnd.SubclassWidget(box, 200, nullptr);
    CGroupCheck groupCheck;
    groupCheck.SubclassWidget(check, 201, nullptr);

    // Only a checked box enables the group. Hiding needs both the hide flag and an unchecked box;
    // the indeterminate state disables the controls but leaves them visible, even with the flag
    // set.
    const struct {
        BOOL hide;
        int state;
        bool enabled;
        bool hidden;
    } cases[] = {
        {FALSE, BST_UNCHECKED, false, false},     {FALSE, BST_CHECKED, true, false},
        {FALSE, BST_INDETERMINATE, false, false}, {TRUE, BST_UNCHECKED, false, true},
        {TRUE, BST_INDETERMINATE, false, false},  {TRUE, BST_CHECKED, true, false},
    };
    for (const auto &c : cases) {
        groupCheck.PlaceOnGroupBox(&groupWnd, c.hide);
        groupCheck.SetCheck(c.state);
        for (QWidget *w : {static_cast<QWidget *>(inside), static_cast<QWidget *>(partly)}) {
            EXPECT_EQ(w->isEnabled(), c.enabled) << c.hide << " " << c.state;
            EXPECT_EQ(w->isHidden(), c.hidden) << c.hide << " " << c.state;
        }
        EXPECT_EQ(box->isHidden(), c.hidden);
        EXPECT_TRUE(outside->isEnabled() && !outside->isHidden());
        EXPECT_TRUE(check->isEnabled() && !check->isHidden());
    }
    // The group box loses its caption, and the check box sits on its top edge, 10 pixels in from
    // the left: 10 + 10 gives x = 20, and y stays 10.
    EXPECT_EQ(box->title(), QString());
    EXPECT_EQ(check->pos(), QPoint(20, 10));

    // A click moves the group with it.
    check->setTristate(false);
    // With the third state off, one click goes from unchecked to checked; a three-state box would
    // stop at the partial state first.
    groupCheck.SetCheck(BST_UNCHECKED);
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
    EXPECT_EQ(groupCheck.GetCheck(), BST_CHECKED);
    EXPECT_TRUE(inside->isEnabled());
}

namespace {

// Takes the place of the document and notes each key that reaches it, with the repeat count of the
// last one.
class RecordingDoc : public CCorvaneDoc {
public:
    BOOL RouteTypedChar(UINT nChar, UINT nRepCnt, UINT) override {
        keys.push_back(nChar);
        repeats = nRepCnt;
        // Gives TRUE for 'A' and FALSE for 'B', so the redirector meets both answers.
        return nChar != 'B';
    }
    std::vector<UINT> keys;
    UINT repeats = 0;
};

} // namespace

TEST(CharRedirector, KeysGoToTheDocument) {
    CWnd parent;
    const RECT rect{0, 0, 300, 100};
    ASSERT_TRUE(parent.Create(nullptr, u"parent", WS_VISIBLE, rect, nullptr, 0));
    CCharRedirector redirector;
    ASSERT_TRUE(redirector.Create(u"chart", WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 20}, &parent, 300));
    EXPECT_EQ(qobject_cast<QLabel *>(redirector.GetWidget())->text(), QStringLiteral("chart"));
    parent.ShowWindow(SW_SHOW);
    // Sent before a document is set: the key must pass without one. It is not among the recorded
    // keys, which hold a single 'A'.
    QTest::keyClick(redirector.GetWidget(), Qt::Key_A);
    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    RecordingDoc doc;
    redirector.m_pDocument = &doc;
    QTest::keyClick(redirector.GetWidget(), Qt::Key_A);
    QTest::keyClick(redirector.GetWidget(), Qt::Key_B);
    // The codes are capitals although no Shift was held, so it is the key code that arrives, not
    // the typed character.
    EXPECT_EQ(doc.keys, (std::vector<UINT>{'A', 'B'}));
    EXPECT_EQ(doc.repeats, 1u);
    parent.DestroyWindow();
}

TEST(ErrorNotices, ShowErrorListLogsEachTextAndShowsThemApart) {
    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    CCorvaneDoc doc;
    // What the document's start-up logged comes first; the error list's lines follow it.
    const std::size_t startUpLog = cvtest::ReadFile(startUp.LogFolder() / "corvanelog.txt").size();
    const LPCWSTR texts[] = {u"Cannot read a.jpg", u"Cannot write b.jpg", u"Disk full"};
    // A count of 0 must neither open a dialog, which nothing here would close, nor write to the
    // log, which is compared in full below.
    ShowErrorList(0, texts, &doc);
    Soon([&] {
        QWidget *modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        EXPECT_TRUE(modal->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("Corvane Error Log"));
        auto *text = modal->findChild<QPlainTextEdit *>();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isReadOnly());
        // Each text is set apart from the next by an empty line in the dialog, while the log gives
        // each its own prefixed line ending in a carriage return and line feed.
        EXPECT_EQ(text->toPlainText(), QStringLiteral("Cannot read a.jpg\n\nCannot write b.jpg\n\nDisk full"));
        SaveGrab(modal, "error_list_dlg.png");
        QTest::keyClick(modal, Qt::Key_Return);
    });
    ShowErrorList(3, texts, &doc);
    const std::string log = cvtest::ReadFile(startUp.LogFolder() / "corvanelog.txt").substr(startUpLog);
    EXPECT_EQ(log, "Corvane Pixtrade: Error: Cannot read a.jpg\r\nCorvane Pixtrade: Error: Cannot write b.jpg\r\n"
                   "Corvane Pixtrade: Error: Disk full\r\n");
}

TEST(ErrorNotices, LastErrorAndThreadedBoxesReachTheBoxHook) {
    BoxRecorder boxes;
    // Set directly before the call, since any call in between could replace the thread's last
    // error. The notice puts its number, 5, and its message after the given text.
    SetLastError(ERROR_ACCESS_DENIED);
    ReportLastError(u"Opening x.jpg");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Opening x.jpg failed with error 5: Access is denied.");
    EXPECT_EQ(boxes.boxes[0].title, u"Corvane Pixtrade: Error");

    // Starts at -1 so that 0 proves the call returned by itself; the hook answers IDOK, which is
    // 1, and that would show that the worker had waited for it.
    int result = -1;
    std::thread worker([&] { result = ShowMessageBoxThreaded(nullptr, u"Done", u"Batch", MB_OK); });
    worker.join();
    EXPECT_EQ(result, 0) << "the worker did not wait for the box";
    // The box comes in its own time after the worker has ended, so its arrival is waited for
    // before entry 1 is read.
    EXPECT_TRUE(SpinUntil([&] { return boxes.Count() == 2; }));
    EXPECT_EQ(boxes.boxes[1].text, u"Done");
}

// Each row opens one dialog and leaves it one way. For an existing file the tick picks a
// neighbouring code: Escape gives 2 without it and 1 with it, button 3 gives 6 or 7, while button
// 4 gives 3 either way. Other errors open a dialog with codes of its own, where Escape and the
// close box give 3.
TEST(ErrorNotices, ImportErrorsAnswerTheTransferCodes) {
    enum Way { Enter, Escape, CloseBox, Click };
    const struct {
        DWORD error;
        // Null leaves the message to be made from the error code; a given text is shown instead of
        // it.
        const char16_t *text;
        bool tick;
        Way way;
        // Read only for Click; the other ways leave it 0.
        int button;
        int result;
    } cases[] = {
        {ERROR_FILE_EXISTS, nullptr, false, Enter, 0, 4},
        {ERROR_FILE_EXISTS, nullptr, true, Click, 1, 5},
        {ERROR_FILE_EXISTS, nullptr, false, Escape, 0, 2},
        {ERROR_FILE_EXISTS, nullptr, true, Escape, 0, 1},
        {ERROR_FILE_EXISTS, nullptr, false, CloseBox, 0, 2},
        {ERROR_FILE_EXISTS, nullptr, false, Click, 3, 6},
        {ERROR_FILE_EXISTS, nullptr, true, Click, 3, 7},
        {ERROR_FILE_EXISTS, nullptr, false, Click, 4, 3},
        {ERROR_FILE_EXISTS, nullptr, true, Click, 4, 3},
        {ERROR_ACCESS_DENIED, nullptr, false, Click, 32779, 1},
        {ERROR_ACCESS_DENIED, nullptr, false, Click, 1, 2},
        {ERROR_ACCESS_DENIED, nullptr, false, Click, 2, 3},
        {ERROR_ACCESS_DENIED, nullptr, false, Click, 3, 8},
        {ERROR_ACCESS_DENIED, nullptr, false, Escape, 0, 3},
        {ERROR_DISK_FULL, u"No room on the disk", false, CloseBox, 0, 3},
        {ERROR_DISK_FULL, u"No room on the disk", false, Enter, 0, 2},
    };
    for (const auto &c : cases) {
        // Names the failing row, for example "5/3/1" for error 5, way Click, button 1.
        const std::string label = std::to_string(c.error) + "/" + std::to_string(c.way) + "/" +
                                  std::to_string(c.button) + (c.tick ? " ticked" : "");
        Soon([&] {
            QWidget *modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr) << label;
            // The two dialogs are told apart by the error: one names the file in its title, the
            // other carries the message in a label.
            if (c.error == ERROR_FILE_EXISTS) {
                EXPECT_EQ(modal->windowTitle(), QStringLiteral("Error transfering /cards/a.jpg")) << label;
            } else {
                auto *text = qobject_cast<QLabel *>(cvgui::FindControl(modal, 1579));
                ASSERT_NE(text, nullptr) << label;
                EXPECT_EQ(text->text(), c.text ? QString::fromStdU16String(c.text)
                                               : QStringLiteral("Import file /cards/a.jpg failed with error 5: "
                                                                "Access is denied."))
                    << label;
            }
            if (c.tick)
                modal->findChild<QCheckBox *>()->click();
            switch (c.way) {
            case Enter:
                QTest::keyClick(modal, Qt::Key_Return);
                break;
            case Escape:
                QTest::keyClick(modal, Qt::Key_Escape);
                break;
            case CloseBox:
                modal->close();
                break;
            case Click:
                qobject_cast<QAbstractButton *>(cvgui::FindControl(modal, static_cast<UINT>(c.button)))->click();
                break;
            }
        });
        EXPECT_EQ(ReportImportError(u"/cards/a.jpg", c.error, c.text), c.result) << label;
    }
}
