/*
 * Runs modal dialogs, property sheets, wizards and message boxes without a user. DoModal returns
 * only when its window has ended, so a test first gives Soon a lambda that runs while the window
 * is open, works the keys and buttons and checks the state in between; the lines after DoModal
 * check the result and the data. The widgets exist just for that time, which is why the lambdas
 * fetch them themselves. Message boxes are answered by a hook, and without one they must fail the
 * test at once.
 */
#include "cvplatformgui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWizard>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "cvtest/gui.h"

#include <atomic>
#include <thread>

namespace {

using cvtest::Soon;

constexpr int IDC_COUNT = 1001;
constexpr int IDC_FLAG = 1002;

// Dialog with a number field and a check box. The values live in the members and reach the
// controls and come back through DoDataExchange.
class CountDialog : public CDialog {
public:
    CountDialog() : CDialog(300) {}
    int count = 3;
    int flag = 1;
    int initCalls = 0;

protected:
    void CreateControls(QWidget *host) override {
        auto *layout = new QVBoxLayout(host);
        auto *edit = new QLineEdit(host);
        // The id links the widget to DoDataExchange and to GetDlgItemWidget, so it must be the
        // same constant in all three places.
        cvgui::SetControlId(edit, IDC_COUNT);
        auto *check = new QCheckBox(QStringLiteral("flag"), host);
        cvgui::SetControlId(check, IDC_FLAG);
        layout->addWidget(edit);
        layout->addWidget(check);
    }
    BOOL OnInitDialog() override {
        ++initCalls;
        return CDialog::OnInitDialog();
    }
    void DoDataExchange(CDataExchange *pDX) override {
        // The same lines serve both directions: members fill the controls when the dialog opens,
        // and controls fill the members on OK. The limits 1 and 10 are why 42 is refused below.
        DDX_Text(pDX, IDC_COUNT, count, 1, 10);
        DDX_Check(pDX, IDC_FLAG, flag);
    }
};

// Works only while the dialog's window exists, so the tests call it from inside the modal run.
QLineEdit *Edit(CDialog &dlg) {
    return qobject_cast<QLineEdit *>(dlg.GetDlgItemWidget(IDC_COUNT));
}

TEST(GuiDialog, KeysEndTheDialog) {
    // Qt has separate key codes for the main Return key and the Enter key of the number pad, and
    // both must mean OK.
    const struct {
        Qt::Key key;
        INT_PTR result;
    } cases[] = {{Qt::Key_Return, IDOK}, {Qt::Key_Enter, IDOK}, {Qt::Key_Escape, IDCANCEL}};
    for (const auto &c : cases) {
        CountDialog dlg;
        Soon([&] { QTest::keyClick(dlg.GetWidget(), c.key); });
        EXPECT_EQ(dlg.DoModal(), c.result) << c.key;
        EXPECT_EQ(dlg.initCalls, 1);
        EXPECT_EQ(dlg.GetWidget(), nullptr) << "DoModal destroys its window";
    }
}

TEST(GuiDialog, DataExchangeFillsControlsAndValidatesOnOk) {
    CountDialog dlg;
    dlg.count = 4;
    dlg.flag = 0;
    int attempts = 0;
    Soon([&] {
        QLineEdit *edit = Edit(dlg);
        // The values set before DoModal, 4 and unchecked, must already be in the controls.
        EXPECT_EQ(edit->text(), QStringLiteral("4"));
        EXPECT_FALSE(qobject_cast<QCheckBox *>(dlg.GetDlgItemWidget(IDC_FLAG))->isChecked());
        // Out of range, then not a number: OK keeps the dialog open each time.
        for (const char *bad : {"42", "7x", ""}) {
            edit->setText(QString::fromLatin1(bad));
            QTest::keyClick(dlg.GetWidget(), Qt::Key_Return);
            ++attempts;
            EXPECT_TRUE(dlg.GetWidget()->isVisible()) << bad;
        }
        // Blanks around the number are accepted, so this text passes and count becomes 7.
        edit->setText(QStringLiteral(" 7 "));
        qobject_cast<QCheckBox *>(dlg.GetDlgItemWidget(IDC_FLAG))->setChecked(true);
        QTest::keyClick(dlg.GetWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Shows that all three refusals were tried before the dialog closed.
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(dlg.count, 7);
    EXPECT_EQ(dlg.flag, 1);
}

TEST(GuiDialog, CloseBoxIsCancelAndCancelKeepsData) {
    CountDialog dlg;
    Soon([&] {
        Edit(dlg)->setText(QStringLiteral("9"));
        dlg.GetWidget()->close();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The 9 typed into the field is dropped, and count keeps its first value.
    EXPECT_EQ(dlg.count, 3);
}

// --- Property sheets -------------------------------------------------------------------------------------

class RecordingPage : public CPropertyPage {
public:
    // The vector belongs to the test and is shared by its pages, so it shows the order of applies
    // across the whole sheet. It must outlive the pages, which keep a bare pointer to it.
    RecordingPage(UINT id, std::vector<UINT> *applied) : CPropertyPage(id), applied_(applied) {
        SetCaption(u"Page " + QString::number(id).toStdU16String());
    }
    // The switches below are plain members that a test can change while the sheet is open, so one
    // run can show both a refusal and its end.
    bool failApply = false;
    bool refuseLeave = false;
    bool refuseCancel = false;
    // Both values are returned to the wizard unchanged: 0 goes to the neighbouring page, -1 stays,
    // and a template id jumps to the page with that id.
    LRESULT next = 0;
    LRESULT back = 0;
    // Each refused Finish takes one off, so a value of 1 refuses the first press and lets the
    // second through.
    int finishRefusals = 0;
    int activations = 0;
    DWORD wizardButtons = PSWIZB_BACK | PSWIZB_NEXT;

    BOOL OnSetActive() override {
        ++activations;
        // The wizard buttons are set again on each activation, because they belong to the wizard
        // and the page before may have chosen others. A tabbed sheet has none to set.
        if (GetSheet()->IsWizard())
            GetSheet()->SetWizardButtons(wizardButtons);
        return CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override { return refuseLeave ? FALSE : CPropertyPage::OnKillActive(); }
    BOOL OnApply() override {
        // The id is noted before the result is decided, so a page that fails to apply appears in
        // the list too.
        applied_->push_back(GetTemplateId());
        return failApply ? FALSE : CPropertyPage::OnApply();
    }
    BOOL OnQueryCancel() override { return refuseCancel ? FALSE : TRUE; }
    LRESULT OnWizardNext() override { return next; }
    LRESULT OnWizardBack() override { return back; }
    BOOL OnWizardFinish() override {
        if (finishRefusals > 0) {
            --finishRefusals;
            return FALSE;
        }
        return TRUE;
    }

private:
    std::vector<UINT> *applied_;
};

TEST(GuiPropertySheet, FailingApplyStopsInTabOrderAndKeepsTheSheetOpen) {
    std::vector<UINT> applied;
    RecordingPage p1(201, &applied), p2(202, &applied), p3(203, &applied), p4(204, &applied);
    p3.failApply = true;
    CPropertySheet sheet(u"Options");
    for (RecordingPage *p : {&p1, &p2, &p3, &p4})
        sheet.AddPage(p);
    Soon([&] {
        QTabWidget *tabs = sheet.GetTabWidget();
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->tabText(2), QStringLiteral("Page 203"));
        EXPECT_TRUE(p1.IsPageCreated());
        EXPECT_FALSE(p2.IsPageCreated()) << "pages are created when first shown";
        // Visiting the second and third tab creates their pages. The fourth is never shown, so it
        // stays without a window and takes no part in OK.
        tabs->setCurrentIndex(1);
        tabs->setCurrentIndex(2);
        EXPECT_FALSE(p4.IsPageCreated());
        p1.SetModified();
        auto *box = sheet.GetWidget()->findChild<QDialogButtonBox *>();
        QPushButton *ok = box->button(QDialogButtonBox::Ok);
        EXPECT_TRUE(box->button(QDialogButtonBox::Apply)->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
        // The third page failed: the first two applied, the sheet is still open on the third page.
        EXPECT_EQ(applied, (std::vector<UINT>{201, 202, 203}));
        EXPECT_TRUE(sheet.GetWidget()->isVisible());
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        EXPECT_EQ(tabs->currentIndex(), 2);
        // The first page applied with success and lost its modified mark, although the sheet as a
        // whole did not close.
        EXPECT_FALSE(p1.IsModified());
        // Once the page is fixed, OK applies every created page; the never-shown fourth does not.
        applied.clear();
        p3.failApply = false;
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    // The list was cleared in between, so this is the second press alone. Page 201 applies again
    // even though it was no longer marked as modified.
    EXPECT_EQ(applied, (std::vector<UINT>{201, 202, 203}));
    EXPECT_FALSE(p1.IsPageCreated());
}

TEST(GuiPropertySheet, PageThatRefusesToLeaveKeepsItsTab) {
    std::vector<UINT> applied;
    RecordingPage p1(201, &applied), p2(202, &applied);
    p1.refuseLeave = true;
    CPropertySheet sheet(u"Options", nullptr, 0);
    sheet.AddPage(&p1);
    sheet.AddPage(&p2);
    Soon([&] {
        sheet.GetTabWidget()->setCurrentIndex(1);
        // Qt has already switched the tab when the sheet asks the page, so the sheet must put the
        // tab back. Both indexes are checked to show that they agree.
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_EQ(sheet.GetTabWidget()->currentIndex(), 0);
        EXPECT_FALSE(sheet.PressApply()) << "the active page validates before any page applies";
        EXPECT_TRUE(applied.empty());
        // The page still refuses to be left, but that must not hold up Cancel.
        QTest::keyClick(sheet.GetWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_TRUE(applied.empty()) << "Cancel runs no apply";
}

TEST(GuiWizard, PageResultsSteerTheWizard) {
    std::vector<UINT> applied;
    // The pages stand at indexes 0 to 3 but have the ids 107, 435, 109 and 313. GetActiveIndex
    // answers with the index, while OnWizardNext speaks in ids.
    RecordingPage intro(107, &applied), choice(435, &applied), identity(109, &applied), last(313, &applied);
    intro.wizardButtons = PSWIZB_NEXT;
    choice.next = 313; // jump over the identity page
    last.wizardButtons = PSWIZB_BACK | PSWIZB_FINISH;
    last.finishRefusals = 1;
    CPropertySheet sheet(u"Wizard");
    sheet.m_psh.dwFlags |= PSH_WIZARD97;
    for (RecordingPage *p : {&intro, &choice, &identity, &last})
        sheet.AddPage(p);
    Soon([&] {
        QWizard *wizard = sheet.GetWizard();
        ASSERT_NE(wizard, nullptr);
        EXPECT_FALSE(wizard->button(QWizard::BackButton)->isEnabled());
        QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        choice.next = -1;
        QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
        EXPECT_EQ(sheet.GetActiveIndex(), 1) << "-1 stays on the page";
        choice.next = 313;
        QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
        EXPECT_EQ(sheet.GetActiveIndex(), 3) << "a template id jumps to that page";
        EXPECT_FALSE(identity.IsPageCreated());
        EXPECT_TRUE(wizard->button(QWizard::FinishButton)->isVisible());
        EXPECT_FALSE(wizard->button(QWizard::NextButton)->isVisible());
        QTest::mouseClick(wizard->button(QWizard::BackButton), Qt::LeftButton);
        EXPECT_EQ(sheet.GetActiveIndex(), 1) << "Back returns along the way taken";
        // The choice page still returns 313, so this shows the last page a second time, which the
        // activation count at the end relies on.
        QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
        // The last page is the active one, so it is the one asked. Escape and closing the window
        // must both go through that question.
        last.refuseCancel = true;
        QTest::keyClick(wizard, Qt::Key_Escape);
        EXPECT_TRUE(wizard->isVisible()) << "a refused Cancel keeps the wizard";
        wizard->close();
        EXPECT_TRUE(wizard->isVisible());
        // This press uses up the one refusal in finishRefusals, so the next press ends the wizard.
        QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
        EXPECT_TRUE(wizard->isVisible()) << "a refused Finish keeps the wizard";
        QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
    });
    // A finished wizard returns its own code, not the IDOK of a tabbed sheet.
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
    // Back never went further than the choice page, so the first page was activated once. The last
    // was reached twice, and refusing Cancel or Finish did not activate it again.
    EXPECT_EQ(intro.activations, 1);
    EXPECT_EQ(last.activations, 2);
}

TEST(GuiWizard, GrantedCancelEndsWithIdCancel) {
    std::vector<UINT> applied;
    RecordingPage a(1, &applied), b(2, &applied);
    // The third argument is the index of the start page, so the sheet opens on the second page.
    // Wizard mode is chosen here by a call instead of the header flag.
    CPropertySheet sheet(u"Wizard", nullptr, 1);
    sheet.SetWizardMode();
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    Soon([&] {
        EXPECT_EQ(sheet.GetActiveIndex(), 1) << "the start page";
        QTest::mouseClick(sheet.GetWizard()->button(QWizard::CancelButton), Qt::LeftButton);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

// --- Message boxes ---------------------------------------------------------------------------------------

TEST(GuiMessageBox, WorkerBoxIsAnsweredByTheHookOnTheGuiThread) {
    std::atomic<bool> onGuiThread{false};
    std::u16string seenTitle, seenText;
    cvgui::SetMessageBoxHook([&](std::u16string_view title, std::u16string_view text, UINT type) {
        onGuiThread = QThread::currentThread() == qApp->thread();
        seenTitle = title;
        seenText = text;
        // The answer depends on the type, so IDYES at the end also proves that MB_YESNO arrived at
        // the hook.
        return type == MB_YESNO ? IDYES : IDCANCEL;
    });
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = MessageBoxW(nullptr, u"Delete <b>all</b>?", u"Confirm", MB_YESNO); });
    QElapsedTimer t;
    t.start();
    // The worker waits for its answer while the hook runs on this thread, so events must be
    // processed before the join. Joining first would leave both threads waiting for each other.
    while (answer == -1 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    // The hook refers to local variables, so it has to go before they do.
    cvgui::SetMessageBoxHook({});
    EXPECT_EQ(answer.load(), IDYES);
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(seenTitle, u"Confirm");
    // The tags come through untouched; the text is not treated as markup on its way.
    EXPECT_EQ(seenText, u"Delete <b>all</b>?");
}

TEST(GuiMessageBox, UnansweredBoxFailsTheTestInsteadOfWaiting) {
    // The macro expects exactly one failure. The box supplies it, so the inner comparison must
    // hold, which means an unanswered box returns 0.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(MessageBoxW(nullptr, u"Nobody reads this", u"T", MB_OK), 0),
                            "message box without an answer");
    EXPECT_NONFATAL_FAILURE(AfxMessageBox(u"Nor this", MB_YESNO), "Nor this");
}

TEST(GuiMessageBox, NoWaitBoxIsShownLater) {
    int calls = 0;
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        EXPECT_EQ(text, u"later");
        ++calls;
        return IDOK;
    });
    std::thread([] { cvgui::MessageBoxNoWait(nullptr, u"later", u"T", MB_OK); }).join();
    // The thread has ended without an answer to its box, and the hook has not run yet; it takes
    // this thread's event processing to show the box.
    EXPECT_EQ(calls, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    cvgui::SetMessageBoxHook({});
}

TEST(GuiFileDialog, FilterStringsBecomeQtNameFilters) {
    // A filter string lists pairs of description and patterns, divided by bars. The semicolons
    // between patterns become blanks, and the patterns go in brackets after the description, even
    // if that has brackets of its own. A description without patterns gives no filter.
    const struct {
        std::u16string_view filter;
        QStringList expected;
    } cases[] = {
        {u"Pictures (*.jpg)|*.jpg;*.jpeg|All files|*.*||",
         {QStringLiteral("Pictures (*.jpg) (*.jpg *.jpeg)"), QStringLiteral("All files (*.*)")}},
        {u"Vocabularies|*.cvtv||", {QStringLiteral("Vocabularies (*.cvtv)")}},
        {u"", {}},
        {u"Dangling|", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CFileDialog::ConvertFilter(c.filter), c.expected);
}

} // namespace
