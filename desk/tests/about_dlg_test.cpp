// The About dialog: the versions as full bytes, the reference number and its copy, the compile date with
// its zone, and the modal flag while the About command runs. Its picture goes to artefacts/.
#include "running_frame.h"

#include "cvplatformgui/clipboard.h"
#include "shell/about_dlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using desktest::RunningFrame;

namespace {

// Opens the About dialog, reads its controls by id and compares them with versions, machine id and
// time zone set up beforehand. The fixture prepares the document and a temporary install folder.
// DoModal blocks, so the checks are queued first, run while the dialog is open and end by closing
// it. One test builds the dialog itself, another goes through the frame's command, and the zone
// names are tested without a dialog.
QString TextOf(QWidget *host, UINT id) {
    QWidget *control = cvgui::FindControl(host, id);
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->text();
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        return edit->text();
    return {};
}

class AboutDialog : public RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        // The first field is padded on the left to 20 characters, so this 15-character serial gets
        // five leading spaces. The dialog and the copied text must keep them to match.
        std::snprintf(doc_.m_szMachineId, sizeof doc_.m_szMachineId, "%20s;%12s;", "WD-WCC4N1234567", "0A1B2C3D4E5F");
        doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(install_.path().string());
        doc_.m_nLocalTimeZone = 26; // UTC+01:00
    }
    cvtest::TempDir install_{"cvabout"};
};

TEST_F(AboutDialog, VersionsReferenceAndCompileDate) {
    // Each byte is one decimal part of the version, so 0x36 at the end reads as 54, and 0x1A in
    // the store version reads as 26.
    app_.m_dwVersion = 0x01000236;
    const struct {
        bool programFile;
        QString date; // the start of the compile-date line
    } cases[] = {{false, "When compiled"}, {true, "Compiled on "}};
    // The case without a program file must come first, because the file written for the second
    // stays in the install folder.
    for (const auto &c : cases) {
        if (c.programFile) {
            ASSERT_TRUE(cvtest::WriteFile(install_ / "cvdesk", "#!"));
        }
        CAboutDlg dlg(&frame_);
        dlg.m_pDocument = &doc_;
        dlg.m_nTagIoVersion = 0x01070100;
        dlg.m_nStoreVersion = 0x1A020304;
        QString reference;
        cvtest::Soon([&] {
            QWidget *host = dlg.GetWidget();
            ASSERT_NE(host, nullptr);
            EXPECT_EQ(host->windowTitle(), QString::fromUtf8("About Corvane® Pixtrade"));
            EXPECT_EQ(TextOf(host, CAboutDlg::IDC_PROGRAM_VERSION), "Version 1.0.2.54");
            EXPECT_EQ(TextOf(host, CAboutDlg::IDC_METADATA_VERSION), "MetaDataLib Version 1.7.1.0");
            EXPECT_EQ(TextOf(host, CAboutDlg::IDC_STORE_VERSION), "CvCore Version 26.2.3.4");
            reference = TextOf(host, CAboutDlg::IDC_REF_NUMBER);
            EXPECT_EQ(reference, QString::fromLatin1(doc_.m_szMachineId));
            const QString date = TextOf(host, CAboutDlg::IDC_COMPILE_DATE);
            EXPECT_TRUE(date.startsWith(c.date)) << date.toStdString();
            if (c.programFile) {
                EXPECT_TRUE(date.endsWith(" UTC+01:00")) << date.toStdString();
                fs::create_directories(CVDESK_ARTEFACT_DIR);
                EXPECT_TRUE(host->grab().save(QStringLiteral(CVDESK_ARTEFACT_DIR "/about_dlg.png")));
            }
            EXPECT_EQ(host->palette().color(QPalette::Window), QColor(Qt::white));
            // Emptied first, so that the text found afterwards can only come from the copy button.
            cvgui::ClipboardPort::Empty();
            qobject_cast<QAbstractButton *>(cvgui::FindControl(host, CAboutDlg::IDC_COPY_REF))->click();
            std::u16string copied;
            EXPECT_TRUE(cvgui::ClipboardPort::GetText(copied));
            EXPECT_EQ(QString::fromStdU16String(copied), reference);
            qobject_cast<QAbstractButton *>(cvgui::FindControl(host, IDOK))->click();
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
    }
}

TEST(AboutDialogText, ZoneNames) {
    // Index 24 is UTC and each step is half an hour: 35 is 11 steps on, or +05:30, and 14 is 10
    // steps back, or -05:00.
    const struct {
        int index;
        const char16_t *name;
    } cases[] = {{24, u"UTC+00:00"}, {26, u"UTC+01:00"}, {35, u"UTC+05:30"}, {14, u"UTC-05:00"}, {23, u"UTC-00:30"}};
    for (const auto &c : cases)
        EXPECT_EQ(CAboutDlg::ZoneName(c.index), c.name) << c.index;
}

TEST_F(AboutDialog, AboutCommandShowsTheLibrariesAndMarksTheModalDialog) {
    ASSERT_EQ(app_.m_pDocument, &doc_);
    // Starting at -1 tells a callback that never ran apart from a flag that was read as 0.
    int modalFlag = -1;
    QString metadata;
    cvtest::Soon([&] {
        CDialog *dlg = ModalDialog();
        ASSERT_NE(dynamic_cast<CAboutDlg *>(dlg), nullptr);
        modalFlag = doc_.m_bModalDialogOpen;
        metadata = TextOf(dlg->GetWidget(), CAboutDlg::IDC_METADATA_VERSION);
        dlg->EndDialog(IDOK);
    });
    frame_.SendMessage(WM_COMMAND, 57664, 0);
    EXPECT_EQ(modalFlag, 1);
    EXPECT_EQ(doc_.m_bModalDialogOpen, 0);
    // No version is set on the dialog in this test, so the text shows what the command itself
    // filled in.
    EXPECT_EQ(metadata, "MetaDataLib Version 1.7.1.0");
}

} // namespace
