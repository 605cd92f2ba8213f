// Dialogs hosted in task-panel groups, run offscreen: Enter and Escape leave them open, they take the
// group body's colour (the special colour when group 0 is special), the brush is made once per colour,
// and the hosting item is found by group id. The panel with two dialogs is left as a picture.
#include "controls/task_panel_dlg.h"

#include "cvtest/gui.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// A small search form: a label, a check box and a text field.
class SampleDlg : public CTaskPanelDlg {
protected:
    void CreateControls(QWidget *host) override {
        auto *layout = new QVBoxLayout(host);
        layout->addWidget(new QLabel(QStringLiteral("Find files tagged with"), host));
        layout->addWidget(new QLineEdit(QStringLiteral("harbour"), host));
        layout->addWidget(new QCheckBox(QStringLiteral("Include sub-tags"), host));
        host->resize(220, 100);
    }
};

class TaskPanelDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pane.Create(nullptr, u"pane", WS_VISIBLE, RECT{0, 0, 260, 360}, nullptr, 0));
        ASSERT_TRUE(panel.Create(pane.GetWidget()));
        panel.GetWidget()->setGeometry(0, 0, 260, 360);
        pane.GetWidget()->show();
    }
    // Creates the dialog as a child of the pane and puts it into the group.
    void Host(SampleDlg &dlg, CXTPTaskPanelGroup *group) {
        ASSERT_TRUE(dlg.Create(900, &pane));
        dlg.m_pTaskPanel = &panel;
        ASSERT_NE(group->AddControlItem(dlg.GetSafeHwnd()), nullptr);
    }

    CWnd pane;
    CXTPTaskPanel panel;
};

TEST_F(TaskPanelDialogs, EnterAndEscapeLeaveAHostedDialogOpen) {
    SampleDlg dlg;
    Host(dlg, panel.AddGroup(0, u"Search"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(dlg.GetWidget()->isVisible());
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        QTest::keyClick(dlg.GetWidget(), key);
        QCoreApplication::processEvents();
        EXPECT_TRUE(dlg.GetWidget()->isVisible()) << key;
        EXPECT_TRUE(dlg.GetSafeHwnd());
    }
}

TEST_F(TaskPanelDialogs, GroupZeroDecidesTheColourOfEveryHostedDialog) {
    CXTPTaskPanelGroup *first = panel.AddGroup(0, u"Search");
    CXTPTaskPanelGroup *second = panel.AddGroup(1, u"Options");
    SampleDlg a, b;
    Host(a, first);
    Host(b, second);
    CXTPTaskPanelPaintManager *paint = panel.GetPaintManager();
    const COLORREF normal = paint->m_groupNormal.clrClient;
    const COLORREF special = paint->m_groupSpecial.clrClient;
    ASSERT_NE(normal, special);

    a.UpdateBackgroundBrush();
    EXPECT_EQ(a.GetBackgroundColor(), normal);

    first->SetSpecialGroup();
    for (SampleDlg *dlg : {&a, &b}) {
        dlg->UpdateBackgroundBrush();
        EXPECT_EQ(dlg->GetBackgroundColor(), special);
        EXPECT_EQ(dlg->GetBackgroundBrush()->color, special);
    }

    // A custom value wins over the standard one.
    paint->m_groupSpecial.clrClient.SetCustomValue(RGB(1, 2, 3));
    b.UpdateBackgroundBrush();
    EXPECT_EQ(b.GetBackgroundColor(), RGB(1, 2, 3));
}

TEST_F(TaskPanelDialogs, TheBrushIsMadeOncePerColourAndKeptWithoutAHostingItem) {
    SampleDlg dlg;
    EXPECT_EQ(dlg.GetGroupFirstItem(0), nullptr) << "no panel yet";
    dlg.m_pTaskPanel = &panel;
    dlg.UpdateBackgroundBrush();
    EXPECT_EQ(dlg.GetBackgroundBrush(), nullptr) << "a panel without groups";

    CXTPTaskPanelGroup *group = panel.AddGroup(0, u"Search");
    dlg.UpdateBackgroundBrush();
    EXPECT_EQ(dlg.GetBackgroundBrush(), nullptr) << "a group without items";
    EXPECT_EQ(dlg.GetGroupFirstItem(7), nullptr) << "no group has that id";

    Host(dlg, group);
    ASSERT_EQ(dlg.GetGroupFirstItem(0)->GetControlHandle(), dlg.GetSafeHwnd());
    dlg.SendMessage(WM_ERASEBKGND, 0, 0);
    const HBRUSH made = dlg.GetBackgroundBrush();
    ASSERT_NE(made, nullptr);
    dlg.SendMessage(WM_ERASEBKGND, 0, 0);
    EXPECT_EQ(dlg.GetBackgroundBrush(), made);

    // The group emptied: the brush stays as it was.
    group->RemoveAllItems();
    panel.GetPaintManager()->m_groupNormal.clrClient.SetCustomValue(RGB(9, 9, 9));
    dlg.UpdateBackgroundBrush();
    EXPECT_EQ(dlg.GetBackgroundBrush(), made);
    EXPECT_NE(dlg.GetBackgroundColor(), RGB(9, 9, 9));
}

TEST_F(TaskPanelDialogs, PanelWithTwoDialogsPictured) {
    CXTPTaskPanelGroup *first = panel.AddGroup(0, u"Search");
    first->SetSpecialGroup();
    panel.AddGroup(1, u"Options");
    SampleDlg a, b;
    Host(a, first);
    Host(b, panel.FindGroup(1));
    panel.FindGroup(1)->SetExpanded(FALSE);
    QCoreApplication::processEvents();
    const QImage picture = pane.GetWidget()->grab().toImage();
    // The dialog's background between its controls is the special body colour.
    const QPoint corner = a.GetWidget()->mapTo(pane.GetWidget(), QPoint(a.GetWidget()->width() - 3, 2));
    const COLORREF special = panel.GetPaintManager()->m_groupSpecial.clrClient;
    EXPECT_EQ(picture.pixelColor(corner), cvgui::ToQColor(special));
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(picture.save(QString::fromStdString((kArtefacts / "task_panel_dialogs.png").string())));
}

} // namespace
