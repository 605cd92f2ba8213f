// The Import pane in a running frame: its sources from the volume map and the chosen folders, the
// destination, the import buttons that check and ask, the tray that is cleared only where that is safe,
// the progress counters, the sync button, the tool tips, and a whole import visit with real input whose
// catalogue is read back at the next start.
#include "controls/coming_soon_dlg.h"
#include "dialog_answer.h"
#include "fake_volumes.h"
#include "file_dialog_typing.h"
#include "library/import_view.h"
#include "pictures/thumbnail_view.h"
#include "running_frame.h"
#include "shell/pane_track_size.h"

#include "cvmarkup/dates.h"
#include "cvplatform/shell_file_ops.h"
#include "cvplatform/utf.h"
#include "cvstore/catalogue_xml.h"
#include "cvstore/images.h"
#include "document/cfg_keys.h"

#include "cvtest/support.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDockWidget>
#include <QProgressBar>
#include <QTest>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

std::u16string U(const fs::path &path) {
    return cvplat::Utf8ToUtf16(path.string());
}

void Jpeg(const fs::path &file, const char *colour = "teal") {
    fs::create_directories(file.parent_path());
    ASSERT_EQ(cvtest::Run({"convert", "-size", "32x24", std::string("xc:") + colour, file.string()}).exitCode, 0);
}

// A strip whose counts the test sets.
class CountedThumbs : public desktest::FakeThumbs {
public:
    int GetSelectedCount() const override { return selected; }
    void SelectAll(int, int, int) override { selected = files; }
    int selected = 0;
};

class ImportViewTest : public desktest::RunningFrame {
protected:
    void SetUp() override {
        // Today is fixed before the pane's first update names its dated folder.
        CvMarkup_SetOverrideNow(CvMarkup_ParseDate("2011-03-08T12:00:00+00:00", CV_DATE_ISO_ZONE, 0, 0));
        RunningFrame::SetUp();
        view_ = doc_.m_pImportView;
        ASSERT_NE(view_, nullptr);
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
        frame_.GetPaneManager().ShowPane(kPaneImport);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return view_->GetWidget()->isVisible(); }));
    }
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        CvMarkup_SetOverrideNow(0);
        RunningFrame::TearDown();
    }
    QWidget *Widget(UINT id) {
        CWnd *control = view_->GetControl(id);
        return control ? control->GetWidget() : nullptr;
    }
    std::u16string Text(UINT id) { return view_->GetControl(id)->GetWindowText(); }
    std::u16string Selected() {
        const IMPORT_SOURCE *source = view_->GetSelectedSource();
        return source ? source->text : u"(none)";
    }
    void Click(UINT id) {
        ASSERT_TRUE(Widget(id)->isEnabled()) << id;
        QTest::mouseClick(Widget(id), Qt::LeftButton);
    }
    // Picks the last entry of the source list with the keyboard, as the user does.
    void PickLastSource() {
        auto *combo = qobject_cast<QComboBox *>(Widget(1645));
        ASSERT_NE(combo, nullptr);
        dynamic_cast<CComboBoxView *>(view_->GetControl(1645))->Flush();
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_End);
    }

    CImportView *view_ = nullptr;
    desktest::FakeVolumes volumes_;
    std::vector<std::u16string> boxes_;
    cvtest::TempDir dir_{"cvimport"};
};

// --- Sources -----------------------------------------------------------------------------------------------

// Fixed and network volumes and a reader without a card stay out; the card is chosen; "From Folder..." last.
TEST_F(ImportViewTest, SourcesAreTheVolumesWithMediaThenFromFolder) {
    view_->BuildSourceList(1, 0);
    EXPECT_EQ(view_->GetSourceTexts(),
              (std::vector<std::u16string>{u"E:\\ (Removable Drive)", u"H:\\ (CD or DVD)", u"From Folder..."}));
    EXPECT_EQ(Selected(), u"E:\\ (Removable Drive)");
    EXPECT_EQ(view_->GetSelectedSource()->path, U(volumes_.E()));

    // The frame names a volume by its mount point, the document by a folder; the drive name serves too.
    const std::pair<std::u16string, std::u16string> names[] = {
        {U(volumes_.H()), u"H:\\ (CD or DVD)"}, {U(volumes_.E()), u"E:\\ (Removable Drive)"},
        {u"H:", u"H:\\ (CD or DVD)"},           {u"H:\\ (CD or DVD)", u"H:\\ (CD or DVD)"},
        {U(volumes_.F()), u"(none)"},           {U(volumes_.E() / "DCIM"), u"(none)"},
    };
    for (const auto &[name, selected] : names) {
        view_->SelectSourceByName(name);
        EXPECT_EQ(Selected(), selected) << cvplat::Utf16ToUtf8(name);
    }

    // The card put into F: is listed, and as the last removable drive it is the default.
    fs::create_directories(volumes_.F());
    view_->RefreshSourceList(u"");
    EXPECT_EQ(view_->GetSourceTexts(),
              (std::vector<std::u16string>{u"E:\\ (Removable Drive)", u"F:\\ (Removable Drive)", u"H:\\ (CD or DVD)",
                                           u"From Folder..."}));
    view_->RefreshSourceList(u"E:");
    EXPECT_EQ(Selected(), u"E:\\ (Removable Drive)");
}

// Each chosen folder goes just before "From Folder...", which stays last; a cancelled choice takes the first.
TEST_F(ImportViewTest, FromFolderInsertsTheChosenFolderBeforeItself) {
    view_->BuildSourceList(1, 0);
    const fs::path trip = dir_.path() / "Photos" / "Trip", party = dir_.path() / "Photos" / "Party";
    fs::create_directories(trip);
    fs::create_directories(party);
    bool typed = false;
    desktest::TypeIntoFileDialog(trip, typed);
    PickLastSource();
    ASSERT_TRUE(typed);
    EXPECT_EQ(view_->GetSourceTexts(), (std::vector<std::u16string>{u"E:\\ (Removable Drive)", u"H:\\ (CD or DVD)",
                                                                    U(trip), u"From Folder..."}));
    EXPECT_EQ(Selected(), U(trip));
    EXPECT_EQ(CfgText("LastFolderAdded"), U(trip));
    EXPECT_NE(doc_.m_pHelpView, nullptr) << "the guidance pane shows the next stage";

    typed = false;
    desktest::TypeIntoFileDialog(party, typed);
    PickLastSource();
    ASSERT_TRUE(typed);
    EXPECT_EQ(view_->GetSourceTexts(), (std::vector<std::u16string>{u"E:\\ (Removable Drive)", u"H:\\ (CD or DVD)",
                                                                    U(trip), U(party), u"From Folder..."}));
    EXPECT_EQ(Selected(), U(party));

    typed = false;
    desktest::TypeIntoFileDialog({}, typed);
    PickLastSource();
    ASSERT_TRUE(typed);
    EXPECT_EQ(view_->GetSourceTexts().size(), 5u);
    EXPECT_EQ(Selected(), u"E:\\ (Removable Drive)");
}

// --- Destination and the import buttons -------------------------------------------------------------------

TEST_F(ImportViewTest, DestinationFollowsTheModeBelowTheRoot) {
    const fs::path root = dir_.path() / "Photos";
    doc_.SetAttractorPath(6, U(root).c_str());
    view_->EnableImportControls(TRUE);
    EXPECT_EQ(Text(1226), u"Mar-08-2011");
    Click(1517);
    EXPECT_EQ(Text(2009), U(root / "Mar-08-2011"));
    Click(1397);
    EXPECT_EQ(Text(2009), U(root));
    EXPECT_FALSE(Widget(1592)->isEnabled()) << "the title is typed only for a named folder";
    Click(1381);
    ASSERT_TRUE(Widget(1592)->isEnabled());
    QTest::keyClicks(Widget(1592), "Wedding");
    EXPECT_EQ(Text(2009), U(root / "Wedding"));
}

// Import Selected checks the title, the root and the selection, asks, and then only says that copying is
// still to come: no file is copied and the buttons stay.
TEST_F(ImportViewTest, ImportButtonsCheckAskAndCopyNothing) {
    const fs::path root = dir_.path() / "Photos";
    doc_.SetAttractorPath(6, U(root).c_str());
    CountedThumbs strip;
    strip.files = 10;
    doc_.m_pThumbsList = &strip;
    view_->EnableImportControls(TRUE);

    Click(1381);
    Click(1);
    ASSERT_EQ(boxes_, std::vector<std::u16string>{u"Please specify a title for this import session."});
    Click(1517);
    Click(1);
    EXPECT_EQ(boxes_.back(), u"Please select some files to import.");

    // The question; No leaves everything as it was, Yes shows the notice.
    doc_.m_nImportDestMode = 2;
    strip.selected = 3;
    {
        desktest::DialogAnswer no(IDCANCEL);
        Click(1);
        EXPECT_EQ(no.seen, 1);
        EXPECT_EQ(no.question,
                  u"You have chosen to import 3 of 10 files into the folder '" + U(root / "Mar-08-2011") + u"'");
    }
    EXPECT_EQ(doc_.m_nImportDestMode, 0) << "the mode is stored when the checks pass";
    int notices = 0;
    desktest::ModalAct<CComingSoonDlg> notice([&](CComingSoonDlg &dlg) {
        ++notices;
        dlg.EndDialog(IDOK);
    });
    {
        desktest::DialogAnswer yes(IDOK);
        Click(32787);
        EXPECT_EQ(yes.question,
                  u"You have chosen to import 10 of 10 files into the folder '" + U(root / "Mar-08-2011") + u"'");
    }
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(fs::exists(root / "Mar-08-2011")) << "nothing is copied";
    for (UINT id : {32787u, 1u, 2u})
        EXPECT_TRUE(Widget(id)->isEnabled()) << id;

    // Without a root there is no destination to import into.
    doc_.SetAttractorPath(6, u"");
    view_->GetControl(1676)->SetWindowText(u"");
    Click(1397);
    Click(1);
    EXPECT_EQ(boxes_.back(), u"Please specify a root folder to which to copy the files.");
    doc_.m_pThumbsList = nullptr;
}

// --- Clearing the tray --------------------------------------------------------------------------------------

// A tray whose path is short, or that is a folder of the user's or of the system, is never emptied.
TEST_F(ImportViewTest, ClearingRefusesShortAndProtectedTrays) {
    const char *home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const fs::path root = dir_.path() / "Library";
    const fs::path kept = dir_.path() / "Kept";
    doc_.SetAttractorPath(6, U(root).c_str());
    fs::create_directories(kept);
    CvDb_EditDirectoryItemW(U(kept).c_str(), 0, CV_FOLDER_KNOWN, CV_FOLDER_MONITORED, CV_FOLDER_MONITORED, 1);
    ASSERT_NE(CvDbE_GetDirectoryFlagsW(U(kept).c_str()) & CV_FOLDER_MONITORED, 0u) << "a library folder";
    const fs::path shortTray = "/tmp/i" + std::to_string(::getpid() % 10000);
    struct Case {
        fs::path tray;
        bool told; // the refusal is shown; a short path is passed over without a word
    };
    const Case cases[] = {{shortTray, false}, {root, true}, {home, true}, {kept, true}, {volumes_.E(), true}};
    for (const Case &c : cases) {
        Jpeg(c.tray / "keep.jpg");
        doc_.SetAttractorPath(17, U(c.tray).c_str());
        boxes_.clear();
        desktest::DialogAnswer yes(IDOK);
        view_->SendMessage(WM_COMMAND, 2, 0);
        EXPECT_EQ(yes.seen, 0) << c.tray;
        EXPECT_TRUE(fs::exists(c.tray / "keep.jpg")) << c.tray;
        EXPECT_EQ(boxes_.size(), c.told ? 1u : 0u) << c.tray;
    }
    fs::remove_all(shortTray);
}

// --- Progress and the sync button ---------------------------------------------------------------------------

TEST_F(ImportViewTest, ResizeCounterCountsToDoneThenStartsOver) {
    constexpr UINT kResize = WM_APP + 0x36;
    EXPECT_FALSE(Widget(2042)->isVisible());
    view_->SendMessage(kResize, 0x220000, 5);
    EXPECT_EQ(Text(2043), u"Resizing (0 of 5)");
    std::vector<std::u16string> captions;
    for (int i = 0; i < 5; ++i) {
        view_->SendMessage(kResize, 0x220001, 0);
        captions.push_back(Text(2043));
    }
    EXPECT_EQ(captions, (std::vector<std::u16string>{u"Resizing (1 of 5)", u"Resizing (2 of 5)", u"Resizing (3 of 5)",
                                                     u"Resizing (4 of 5)", u"Resizing (Done 5)"}));
    QProgressBar *bar = dynamic_cast<CProgressCtrl &>(*view_->GetControl(2042)).GetProgressBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(Widget(2042)->isVisible());
    EXPECT_EQ(bar->maximum(), 5);
    EXPECT_EQ(bar->value(), 5);

    view_->SendMessage(kResize, 0x220000, 2);
    EXPECT_EQ(Text(2043), u"Resizing (0 of 2)") << "a finished batch starts from zero";
    view_->SendMessage(kResize, 0x22FFFF, 2);
    EXPECT_FALSE(Widget(2042)->isVisible()) << "a withdrawn batch leaves nothing to show";
}

TEST_F(ImportViewTest, TwoQuickSyncPressesDisarmTheButton) {
    auto *sync = qobject_cast<QAbstractButton *>(Widget(1493));
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->text(), "Click to Sync.");
    EXPECT_FALSE(Widget(1558)->isEnabled());
    Click(1493);
    EXPECT_TRUE(sync->isChecked());
    EXPECT_EQ(sync->text(), "Synchronization Ready.");
    EXPECT_TRUE(Widget(1558)->isEnabled());
    Click(1493);
    EXPECT_FALSE(sync->isChecked());
    EXPECT_EQ(sync->text(), "Click to Sync.");
    EXPECT_EQ(view_->m_syncClickTime, 0u);
}

// --- Tips and size ------------------------------------------------------------------------------------------

TEST_F(ImportViewTest, ToolTipsComeFromTheControlsId) {
    const std::pair<UINT, std::u16string> tips[] = {
        {1, u"Import only the selected files in the thumbstrip"},
        {1645, u"Select the Drive or Device to import media files from.  Click the 'Fetch Files' to start importing."},
        {32787, u"Import all files in the thumbstrip"},
        {2052, u"NOTE: Consult the documentation for more information about this control."},
    };
    for (const auto &[id, text] : tips)
        EXPECT_EQ(CImportView::ToolTipText(id), text) << id;

    // The request the platform sends names the control by its window.
    NMTTDISPINFOW info;
    info.hdr.code = TTN_NEEDTEXTW;
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(view_->GetControl(1557)->GetSafeHwnd());
    view_->SendMessage(WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
    ASSERT_NE(info.lpszText, nullptr);
    EXPECT_EQ(std::u16string(info.lpszText),
              u"Select this checkbox if you would like the imported files to be automatically rotated.");
}

TEST_F(ImportViewTest, ThePaneKeepsItsSmallestWidth) {
    CXTPDockingPane *statistics = frame_.GetPaneManager().FindPane(kPaneStatistics);
    ASSERT_NE(statistics, nullptr);
    SIZE previous{-1, -1};
    SetPaneMinTrackSize(statistics, &previous, 300, 40);
    EXPECT_EQ(statistics->GetDockWidget()->minimumSize(), QSize(300, 40));
    SIZE second{};
    SetPaneMinTrackSize(statistics, &second, previous.cx, previous.cy);
    EXPECT_EQ(second.cx, 300);
    EXPECT_EQ(second.cy, 40);

    CXTPDockingPane *pane = frame_.GetPaneManager().FindPane(kPaneImport);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->GetDockWidget()->minimumWidth(), 420);
    SetPaneMinTrackSize(pane, &previous, 100, 0);
    EXPECT_EQ(previous.cx, 420);
    EXPECT_EQ(previous.cy, 0);
    view_->SendMessage(WM_SIZE, 0, MAKELPARAM(430, 600));
    EXPECT_EQ(pane->GetDockWidget()->minimumSize(), QSize(420, 0)) << "the pane's sizing sets it again";
}

// --- A whole visit --------------------------------------------------------------------------------------------

class ImportVisit : public ::testing::Test {
protected:
    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    FakeClock clock_;
    desktest::FakeVolumes volumes_;
};

// In the import mode, with real input: the template's keyword goes into its catalogue record; Clear Import
// Tray and Yes put the tray's pictures into the Trash, leave the other file, and the catalogue read back at
// the next start has no record of them.
TEST_F(ImportVisit, TemplateTagsAndClearingTheTrayOutliveTheProgram) {
    const fs::path tray = sandbox_.Path() / "Import Tray";
    const fs::path pictures[] = {tray / "a.jpg", tray / "b.jpg", tray / "c.jpg"};
    for (const fs::path &picture : pictures)
        Jpeg(picture);
    ASSERT_TRUE(cvtest::WriteFile(tray / "notes.txt", "kept"));
    const fs::path templ = sandbox_.Path() / "template" / "beach.jpg";
    Jpeg(templ, "gold");
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=Beach", templ.string()}).exitCode,
              0);
    {
        desktest::ProgramRun run;
        CCorvaneDoc &doc = run.doc;
        doc.SetAttractorPath(17, U(tray).c_str());
        doc.SetAttractorPath(6, U(sandbox_.Path() / "Photos").c_str());
        // The tray's pictures were seen before: the catalogue has their records.
        for (const fs::path &picture : pictures)
            ASSERT_NE(CvDbE_SpecifyImageFilenameU(U(picture).c_str(), u'/', 0), 0u);
        run.frame.SetMode(kModeImport, 1);
        CImportView *view = doc.m_pImportView;
        ASSERT_NE(view, nullptr);
        run.frame.GetPaneManager().ShowPane(kPaneImport);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return view->GetWidget()->isVisible(); }));
        CThumbsListCtrl *strip = doc.m_pThumbsList;
        ASSERT_NE(strip, nullptr);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return strip->GetFileCount() == 3 && strip->m_loading == 0; }));
        EXPECT_EQ(view->GetControl(1040)->GetWindowText(), U(tray));
        QWidget *clear = view->GetControl(2)->GetWidget();
        ASSERT_TRUE(clear->isEnabled());

        bool typed = false;
        desktest::TypeIntoFileDialog(templ, typed);
        QTest::mouseClick(view->GetControl(32781)->GetWidget(), Qt::LeftButton);
        ASSERT_TRUE(typed);
        EXPECT_EQ(view->GetControl(1677)->GetWindowText(), U(templ));

        view->SendMessage(WM_APP + 0x36, 0x220000, 5);
        view->SendMessage(WM_APP + 0x36, 0x220001, 0);
        view->SendMessage(WM_APP + 0x36, 0x220001, 0);
        QCoreApplication::processEvents();
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(view->GetWidget()->grab().save(QString::fromStdString((kArtefacts / "import_pane.png").string())));

        int asked = 0;
        desktest::ModalAct<CConfirmChangesDlg> yes([&](CConfirmChangesDlg &dlg) {
            ++asked;
            QTest::mouseClick(dlg.GetDlgItem(IDOK)->GetWidget(), Qt::LeftButton);
        });
        QTest::mouseClick(clear, Qt::LeftButton);
        EXPECT_EQ(asked, 1);
        const fs::path trash = cvplat::HomeTrashFolder() / "files";
        for (const fs::path &picture : pictures) {
            EXPECT_FALSE(fs::exists(picture)) << picture;
            EXPECT_TRUE(fs::exists(trash / picture.filename())) << picture;
            EXPECT_EQ(CvDbE_SpecifyImageFilenameU(U(picture).c_str(), u'/', 1), 0u) << picture;
        }
        EXPECT_TRUE(fs::exists(tray / "notes.txt"));
        run.Close();
    }

    desktest::ProgramRun again;
    const fs::path dump = sandbox_.Path() / "catalogue.xml";
    CvDb_SaveXML(U(dump).c_str(), 0, 0, 0, 0, "en", 0, 0);
    const auto read = cvtest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
CV = '{http://www.corvane.example/xml/c/v/in/cvinc/cv_01_001.cvtv}'
for image in ET.parse(sys.argv[1]).getroot().findall(CV + 'image'):
    name = image.attrib.get(CV + 'filename')
    if name.startswith(sys.argv[2]):
        print('tray', name)
    if name == sys.argv[3]:
        print('template', 'Beach' in ET.tostring(image, encoding='unicode'))
)",
                                        {dump.string(), tray.string(), templ.string()});
    ASSERT_EQ(read.exitCode, 0) << read.out;
    EXPECT_EQ(read.out, "template True\n");
}

} // namespace
