// The context-help bases offscreen: a pane view taking the focus becomes the frame's active view when
// docked and leaves none when floating, the help hit test of a pane, a What's This click on a pane and
// on a dialog's control, F1 and Shift+F1 in a dialog and a sheet, and the sheet's title-bar help button.
#include "document/corvanedoc.h"
#include "first_run.h"
#include "shell/corvane_app.h"
#include "vocabweb/help_dlg.h"
#include "vocabweb/help_form_view.h"

#include "cvtest/gui.h"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QWhatsThis>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

constexpr UINT kPaneId = 77;
constexpr UINT kControlId = 1500;

// A frame that notes the help contexts it is asked to show.
class HelpFrame : public CFrameWnd {
public:
    void WinHelp(DWORD_PTR dwData, UINT) override { contexts.push_back(dwData); }
    std::vector<DWORD_PTR> contexts;
};

class Pane : public CHelpFormView {
public:
    explicit Pane(ViewStage stage = ViewStage::kBuilt) : CHelpFormView(262, "Pane", stage) {}
};

class HelpBases : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(frame.Create(nullptr, u"frame", 0, RECT{0, 0, 640, 480}, nullptr, 0));
        frame.ShowWindow(SW_SHOW);
        doc.SetMainFrame(&frame);
        doc.m_nHelpOptionsMask = 0;
    }
    void TearDown() override {
        doc.SetMainFrame(nullptr);
        if (QWhatsThis::inWhatsThisMode())
            QWhatsThis::leaveWhatsThisMode();
    }
    // A pane in the frame's window, or in a window of its own; with a control at (10, 10).
    bool MakePane(Pane &pane, bool docked, UINT id = kPaneId) {
        pane.SetDocument(&doc);
        if (!pane.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 200}, docked ? &frame : nullptr, id))
            return false;
        pane.GetWidget()->show();
        return control.Create(WS_CHILD | WS_VISIBLE, RECT{10, 10, 110, 40}, &pane, kControlId) != FALSE;
    }

    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    CCorvaneDoc doc;
    HelpFrame frame;
    CEdit control;
};

TEST_F(HelpBases, FocusMakesADockedPaneActiveAndAFloatingOneLeavesNone) {
    Pane docked, floating;
    ASSERT_TRUE(MakePane(docked, true));
    ASSERT_EQ(frame.GetActiveView(), nullptr);
    docked.SendMessage(WM_SETFOCUS);
    EXPECT_EQ(frame.GetActiveView(), &docked);
    docked.SendMessage(WM_SETFOCUS);
    EXPECT_EQ(frame.GetActiveView(), &docked);

    floating.SetDocument(&doc);
    ASSERT_TRUE(floating.Create(nullptr, nullptr, WS_VISIBLE, RECT{0, 0, 200, 100}, nullptr, kPaneId));
    floating.SendMessage(WM_SETFOCUS);
    EXPECT_EQ(frame.GetActiveView(), nullptr);

    // A pane that goes takes itself out of the frame.
    {
        Pane brief;
        brief.SetDocument(&doc);
        ASSERT_TRUE(brief.Create(nullptr, nullptr, WS_CHILD, RECT{0, 0, 10, 10}, &frame, 5));
        brief.SendMessage(WM_SETFOCUS);
        EXPECT_EQ(frame.GetActiveView(), &brief);
    }
    EXPECT_EQ(frame.GetActiveView(), nullptr);
}

TEST_F(HelpBases, FocusBeforeTheDocumentIsKnownChangesNothing) {
    Pane pane;
    ASSERT_TRUE(pane.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 100}, &frame, kPaneId));
    EXPECT_EQ(pane.GetCorvaneDoc(), nullptr);
    pane.SendMessage(WM_SETFOCUS);
    EXPECT_EQ(frame.GetActiveView(), nullptr);
    // A completed pane shows only its own controls: no placeholder note.
    EXPECT_FALSE(pane.IsPlaceholder());
    EXPECT_EQ(pane.GetNote().GetSafeHwnd(), nullptr);
}

// A placeholder names itself in a note; a built pane some of whose commands still wait records them
// as the placeholder does, but shows the user no note.
TEST_F(HelpBases, OnlyAPlaceholderShowsItsNoteAndOnlyABuiltPaneRecordsNothing) {
    for (ViewStage stage : {ViewStage::kBuilt, ViewStage::kPlaceholder, ViewStage::kCommandsPending}) {
        Pane pane(stage);
        ASSERT_TRUE(pane.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 100}, &frame, kPaneId));
        pane.Record("OnPinButton");
        EXPECT_EQ(pane.GetNote().GetSafeHwnd() != nullptr, stage == ViewStage::kPlaceholder);
        EXPECT_EQ(pane.GetCalls().size(), stage == ViewStage::kBuilt ? 0u : 1u);
    }
}

TEST_F(HelpBases, HitTestAnswersTheControlElseThePane) {
    Pane pane;
    ASSERT_TRUE(MakePane(pane, true));
    EXPECT_EQ(pane.SendMessage(WM_HELPHITTEST, 0, MAKELPARAM(20, 20)), LRESULT{0x50000 + kControlId});
    EXPECT_EQ(pane.SendMessage(WM_HELPHITTEST, 0, MAKELPARAM(200, 150)), LRESULT{0x50000 + kPaneId});
    Pane unnumbered;
    ASSERT_TRUE(unnumbered.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, &frame, 0));
    EXPECT_EQ(unnumbered.SendMessage(WM_HELPHITTEST, 0, MAKELPARAM(5, 5)), 0);

    // In What's This mode a click on the pane asks it and hands the answer to the frame.
    QWhatsThis::enterWhatsThisMode();
    QTest::mouseClick(pane.GetWidget(), Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(frame.contexts, std::vector<DWORD_PTR>{0x50000 + kPaneId});
    EXPECT_FALSE(QWhatsThis::inWhatsThisMode());
}

// A dialog with one button (id 1234) that counts its help commands.
class CountingDlg : public CHelpDlg {
public:
    CountingDlg() : CHelpDlg(129, nullptr) {}
    void OnCommandHelp() override { ++helps; }
    int helps = 0;

protected:
    void CreateControls(QWidget *host) override {
        auto *button = new QPushButton(QStringLiteral("Button"), host);
        button->setGeometry(10, 10, 100, 30);
        cvgui::SetControlId(button, 1234);
    }
};

TEST_F(HelpBases, DialogF1RunsTheHelpCommandShiftF1DoesNot) {
    CountingDlg dlg;
    ASSERT_TRUE(dlg.Create(129, nullptr));
    QWidget *button = dlg.GetDlgItemWidget(1234);
    ASSERT_NE(button, nullptr);
    QTest::keyClick(button, Qt::Key_F1);
    EXPECT_EQ(dlg.helps, 1);
    QTest::keyClick(button, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(dlg.helps, 1);
    dlg.SendMessage(WM_COMMAND, IDHELP);
    EXPECT_EQ(dlg.helps, 2);

    // A click on a control in help mode runs the help command and leaves the mode; outside it, the
    // control's pop-up help is asked for by the control's id.
    QWhatsThis::enterWhatsThisMode();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dlg.helps, 3);
    EXPECT_FALSE(QWhatsThis::inWhatsThisMode());
    std::vector<std::pair<int, UINT>> popups;
    CCorvaneApp::SetHelpHook([&](DWORD_PTR data, UINT command) {
        popups.emplace_back(reinterpret_cast<const HH_POPUP *>(data)->idString, command);
    });
    CCorvaneApp app;
    HELPINFO info;
    info.iCtrlId = 1234;
    EXPECT_EQ(dlg.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info)), TRUE);
    CCorvaneApp::SetHelpHook({});
    EXPECT_EQ(popups, (std::vector<std::pair<int, UINT>>{{1234, kHelpPopup}}));
    EXPECT_EQ(dlg.helps, 3);
    dlg.DestroyWindow();
}

class CountingSheet : public CHelpPrSheet {
public:
    CountingSheet() : CHelpPrSheet(u"Options", nullptr, 0) {}
    void OnCommandHelp() override { ++helps; }
    int helps = 0;
};

TEST_F(HelpBases, SheetShowsTheHelpButtonAndTakesF1) {
    CountingSheet sheet;
    CPropertyPage page(300);
    page.SetCaption(u"Page");
    sheet.AddPage(&page);
    bool helpButton = false;
    cvtest::Soon([&] {
        helpButton = sheet.GetDialogWidget()->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
        QTest::keyClick(sheet.GetDialogWidget(), Qt::Key_F1);
        QTest::keyClick(sheet.GetDialogWidget(), Qt::Key_F1, Qt::ShiftModifier);
        sheet.PressCancel();
    });
    sheet.DoModal();
    EXPECT_TRUE(helpButton);
    EXPECT_TRUE(sheet.GetExStyle() & WS_EX_CONTEXTHELP);
    EXPECT_EQ(sheet.helps, 1);
}

} // namespace
