// CUpgradeDlg: its texts, the hidden ticked restart box and its two answers.
#include "vocabweb/upgrade_dlg.h"

#include "cvtest/gui.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Opens the upgrade question once for each answer and checks it from inside its own modal loop.
// The check is queued before DoModal, reads the controls by their ids, then clicks the button
// whose id DoModal must return. TextOf reads labels and buttons alike and gives an empty string
// for a missing control or another kind of widget.
QString TextOf(QWidget *host, UINT id) {
    QWidget *control = cvgui::FindControl(host, id);
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        return button->text();
    return {};
}

TEST(UpgradeDlgTest, AsksWhetherToUpgradeNow) {
    for (const int button : {IDOK, IDCANCEL}) {
        CUpgradeDlg dlg;
        dlg.m_strMessage = u"Version 9.9.10 of Corvane Pixtrade is available.";
        // Captures dlg by reference, which holds because DoModal returns only after the click at
        // the end of this block.
        cvtest::Soon([&] {
            QWidget *host = dlg.GetWidget();
            ASSERT_NE(host, nullptr);
            EXPECT_EQ(TextOf(host, CUpgradeDlg::IDC_MESSAGE), "Version 9.9.10 of Corvane Pixtrade is available.");
            EXPECT_EQ(TextOf(host, CUpgradeDlg::IDC_INSTRUCTIONS2), "Do you want to upgrade now?");
            EXPECT_EQ(TextOf(host, IDOK), "Upgrade");
            EXPECT_EQ(TextOf(host, IDCANCEL), "Later");
            auto *restart = qobject_cast<QCheckBox *>(cvgui::FindControl(host, CUpgradeDlg::IDC_RESTART));
            ASSERT_NE(restart, nullptr);
            EXPECT_TRUE(restart->isChecked());
            EXPECT_TRUE(restart->isHidden());
            // One picture is enough, as the dialog looks the same in both rounds.
            if (button == IDOK) {
                std::filesystem::create_directories(CVDESK_ARTEFACT_DIR);
                EXPECT_TRUE(host->grab().save(QStringLiteral(CVDESK_ARTEFACT_DIR "/upgrade_dlg.png")));
            }
            qobject_cast<QAbstractButton *>(cvgui::FindControl(host, button))->click();
        });
        EXPECT_EQ(dlg.DoModal(), button);
    }
}

} // namespace
