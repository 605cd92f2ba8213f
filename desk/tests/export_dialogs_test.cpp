// The export settings dialog and the folder chooser in the running program: what the export dialog shows
// with no stored settings, the entries it refuses, what OK keeps in the settings file and the export
// attractor, when it offers to keep the folder structure; the chooser's access check and its history.
#include "dialog_answer.h"
#include "running_frame.h"

#include "library/export_low_res_dlg.h"
#include "library/folder_view.h"
#include "library/xfolder_dialog.h"
#include "pictures/picture_view.h"
#include "shell/corvane_app.h"
#include "shell/corvane_user_cfg.h"

#include "cvplatform/folders.h"
#include "cvplatform/registry.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/tree_presentation.h"
#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// Takes the path's narrow bytes as UTF-8, so a folder can be compared with the UTF-16 strings the
// dialogs and settings hold.
std::u16string U(const fs::path &path) {
    return cvplat::Utf8ToUtf16(path.string());
}

// Finds a control by its dialog id and casts it to the Qt class W. The cast gives null when the
// widget is of another class, and the tests use the result unchecked, so id and W must match the
// dialog.
template <typename W> W *Control(CDialog &dlg, int id) {
    return qobject_cast<W *>(cvgui::FindControl(dlg.GetWidget(), static_cast<UINT>(id)));
}

// A Library pane that has a folder selected.
class SelectingFolderView : public CFolderView {
public:
    // Answers with whatever the test put in `selected`, so no folder tree has to be filled or
    // clicked.
    std::u16string GetSelectedFolder() const override { return selected; }
    std::u16string selected;
};

// Runs the dialogs over the base fixture's frame and document. Message boxes are caught by a hook
// and answered with IDOK, their texts piling up in boxes_, so a refusal can be checked without a
// box blocking the test.
class ExportDialogs : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, though TearDown still runs.
        ASSERT_TRUE(dir_.ok());
        // The hook captures this fixture, so TearDown has to take it out before the fixture is
        // destroyed. It keeps the text and ignores the title and the box type.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
    }
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        // The view set by the folder structure test is a local of that test's body and is already
        // gone here, so the pointer is cleared before the base class tears down.
        doc_.m_pFolderView = nullptr;
        RunningFrame::TearDown();
    }
    // Runs the export dialog, acting on it once it is up; its result.
    INT_PTR RunExport(CExportLowResDlg &dlg, std::function<void(CExportLowResDlg &)> act) {
        // Must exist before DoModal, which does not return until the dialog ends. The act
        // therefore has to end the dialog itself, by EndDialog or by an accepted OK.
        desktest::ModalAct<CExportLowResDlg> acting(std::move(act));
        const INT_PTR result = dlg.DoModal();
        // The expectations sit inside the act, so a dialog that never came up would otherwise pass
        // with none of them run.
        EXPECT_EQ(acting.seen, 1);
        return result;
    }
    // A missing attractor and one without a path both read as an empty string, so callers can
    // compare without a null check.
    static std::u16string AttractorFolder() {
        const CV_ATTRACTOR_T *a = CvDbE_GetAttractorList(CExportLowResDlg::kExportRootAttractor);
        return a && a->folder_path ? a->folder_path : u"";
    }
    static void Fill(CExportLowResDlg &dlg, const char *name, const fs::path &root) {
        Control<QLineEdit>(dlg, CExportLowResDlg::IDC_FOLDER_NAME)->setText(QString::fromUtf8(name));
        Control<QLineEdit>(dlg, CExportLowResDlg::IDC_ROOT_PATH)->setText(QString::fromStdString(root.string()));
    }

    cvtest::TempDir dir_{"cvexportdlg"};
    std::vector<std::u16string> boxes_;
};

TEST_F(ExportDialogs, WithNoStoredSettingsTheDialogShowsTheDefaults) {
    CExportLowResDlg dlg(&frame_, &doc_);
    // Set before DoModal, since the name has to be in its field when the act looks at it.
    dlg.m_strInitialFolderName = u"Holiday";
    RunExport(dlg, [](CExportLowResDlg &d) {
        EXPECT_EQ(Control<QComboBox>(d, CExportLowResDlg::IDC_WIDTH)->currentText(), "1024");
        EXPECT_EQ(Control<QComboBox>(d, CExportLowResDlg::IDC_HEIGHT)->currentText(), "1024");
        EXPECT_EQ(Control<QComboBox>(d, CExportLowResDlg::IDC_WIDTH)->count(), 7);
        EXPECT_EQ(Control<QSlider>(d, CExportLowResDlg::IDC_QUALITY)->value(), 80);
        EXPECT_EQ(Control<QLineEdit>(d, CExportLowResDlg::IDC_FOLDER_NAME)->text(), "Holiday");
        for (int id : {CExportLowResDlg::IDC_LAUNCH_PHOTO_APP, CExportLowResDlg::IDC_OPEN_FOLDER,
                       CExportLowResDlg::IDC_STRIP_TAGS, CExportLowResDlg::IDC_ADD_TO_LIBRARY,
                       CExportLowResDlg::IDC_KEEP_NAMES, CExportLowResDlg::IDC_KEEP_FOLDERS})
            EXPECT_FALSE(Control<QCheckBox>(d, id)->isChecked()) << id;
        EXPECT_FALSE(Control<QCheckBox>(d, CExportLowResDlg::IDC_KEEP_FOLDERS)->isEnabled());
        // Ticked but greyed: the dialog shows this choice without letting the user change it.
        QCheckBox *makernotes = Control<QCheckBox>(d, CExportLowResDlg::IDC_REMOVE_MAKERNOTES);
        EXPECT_TRUE(makernotes->isChecked());
        EXPECT_FALSE(makernotes->isEnabled());
        // Saving a picture does not create missing folders, so the folder has to be made first.
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(d.GetWidget()->window()->grab().save(
            QString::fromStdString((kArtefacts / "export_low_res_dialog.png").string())));
        d.EndDialog(IDCANCEL);
    });
}

TEST_F(ExportDialogs, WrongEntriesAreToldAndKeepTheDialogOpen) {
    const fs::path root = dir_.path() / "root";
    fs::create_directories(root);
    // Gives the attractor a known folder beforehand, so that a refused entry overwriting it would
    // show.
    doc_.SetAttractorPath(CExportLowResDlg::kExportRootAttractor, U(root).c_str());
    // The first case leaves out both name and root yet expects one message, which fixes the order:
    // the name is checked first and the check stops there.
    const struct {
        const char *what;
        const char *name;
        fs::path root;
        const char *width;
        std::u16string told;
    } cases[] = {
        {"no name, and no root either", "", "", "800", u"Please specify the folder name"},
        {"no root", "Out", "", "800", u"Please specify a root location to create the new folder."},
        {"a root that is not there", "Out", dir_.path() / "gone", "800",
         u"The root export folder is not a valid location."},
        {"a width that is no number", "Out", root, "abc",
         u"Please enter the largest width and height as numbers of pixels."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // boxes_ belongs to the fixture and would otherwise carry the previous case's message into
        // this one.
        boxes_.clear();
        CExportLowResDlg dlg(&frame_, &doc_);
        const INT_PTR result = RunExport(dlg, [&](CExportLowResDlg &d) {
            Fill(d, c.name, c.root);
            Control<QComboBox>(d, CExportLowResDlg::IDC_WIDTH)->setEditText(QString::fromUtf8(c.width));
            // Called directly, so the refusal and its message box are over before the next line
            // looks at the dialog.
            d.OnOK();
            EXPECT_TRUE(d.GetWidget()->isVisible()) << "the dialog stays open";
            d.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(result, IDCANCEL);
        // Comparing the whole list also catches a second message after the first.
        EXPECT_EQ(boxes_, std::vector<std::u16string>{c.told});
        EXPECT_EQ(AttractorFolder(), U(root)) << "the export attractor keeps its folder";
    }
}

TEST_F(ExportDialogs, OkKeepsTheOptionWordSizesAndQualityInTheSettingsFile) {
    const fs::path ini = fs::path(cvplat::UserDataFolder()) / "cvdesk.ini";
    ASSERT_EQ(g_UserCfg.Open(ini), 0);
    const fs::path root = dir_.path() / "exports";
    fs::create_directories(root);
    CExportLowResDlg dlg(&frame_, &doc_);
    const INT_PTR result = RunExport(dlg, [&](CExportLowResDlg &d) {
        Fill(d, "Small", root);
        Control<QCheckBox>(d, CExportLowResDlg::IDC_STRIP_TAGS)->setChecked(true);
        Control<QCheckBox>(d, CExportLowResDlg::IDC_KEEP_NAMES)->setChecked(true);
        // The width is picked from the list, where index 3 is 800, while the height is typed as
        // 600, which covers both ways of entering a size.
        Control<QComboBox>(d, CExportLowResDlg::IDC_WIDTH)->setCurrentIndex(3);
        Control<QComboBox>(d, CExportLowResDlg::IDC_HEIGHT)->setEditText("600");
        Control<QSlider>(d, CExportLowResDlg::IDC_QUALITY)->setValue(55);
        QTest::mouseClick(cvgui::FindControl(d.GetWidget(), IDOK), Qt::LeftButton);
    });
    ASSERT_EQ(result, IDOK);
    // Four bits are expected although the test ticks two boxes, so the word also carries options
    // the test did not touch. Together they make 0xA802, or 43010.
    const unsigned expected = 0x2 | 0x2000 | 0x800 | 0x8000;
    EXPECT_EQ(dlg.m_nExportOptions, expected);
    EXPECT_EQ(dlg.m_strFolderName, u"Small");
    EXPECT_EQ(dlg.m_strRootPath, U(root));
    EXPECT_EQ(dlg.m_nPixelWidth, 800);
    EXPECT_EQ(dlg.m_nPixelHeight, 600);
    EXPECT_EQ(dlg.m_nQuality, 55);
    EXPECT_EQ(AttractorFolder(), U(root));
    // The script below runs in a process of its own and sees just what is on disk, so the settings
    // must be written first.
    ASSERT_EQ(g_UserCfg.Save(), 0);
    // Reads the file with a parser independent of the program. Keys are split from values at a
    // blank, and the first section holding exportoptions is used, whatever its name. If there is
    // none, the script fails and the exit code tells. The expected line is "43010 800 600 55".
    const cvtest::RunResult read = cvtest::Run(
        {"python3", "-c",
         "import configparser,sys\nc=configparser.ConfigParser(delimiters=(' ',),interpolation=None,strict=False)\n"
         "c.read(sys.argv[1])\ns=[c[s] for s in c.sections() if 'exportoptions' in c[s]][0]\n"
         "print(s['exportoptions'], s['exportpixelwidth'], s['exportpixelheight'], s['exportquality'])",
         ini.string()});
    ASSERT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.out, std::to_string(expected) + " 800 600 55\n");
}

TEST_F(ExportDialogs, KeepingTheFolderStructureIsOfferedOnlyForTheFolderThePreviewShows) {
    frame_.OnShowPane(kPanePreview);
    // The picture view may appear only once messages are handled, so the test waits for it before
    // using it.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView != nullptr; }));
    doc_.m_pPictureView->m_folderPath = u"/photos/2011";
    SelectingFolderView library;
    doc_.m_pFolderView = &library;
    // Stores the option as set, so that an unticked box in the cases below comes from the offer
    // being withheld and not from the setting.
    g_UserCfg.SetNum(CFG_EXPORT_OPTIONS, 0x10000);
    const struct {
        int mode;
        const char16_t *selected;
        bool offered;
    } cases[] = {{2, u"/Photos/2011", true}, {2, u"/photos/2012", false}, {2, u"", false}, {1, u"/photos/2011", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(cvplat::Utf16ToUtf8(c.selected) + " in mode " + std::to_string(c.mode));
        doc_.m_nLibraryViewMode = c.mode;
        library.selected = c.selected;
        CExportLowResDlg dlg(&frame_, &doc_);
        RunExport(dlg, [&](CExportLowResDlg &d) {
            QCheckBox *box = Control<QCheckBox>(d, CExportLowResDlg::IDC_KEEP_FOLDERS);
            EXPECT_EQ(box->isEnabled(), c.offered);
            EXPECT_EQ(box->isChecked(), c.offered) << "the stored option ticks it only when offered";
            d.EndDialog(IDCANCEL);
        });
    }
}

// Derives from ExportDialogs for its message box hook and temporary folder; the tests of that
// fixture are not run again here.
class FolderChooser : public ExportDialogs {
protected:
    INT_PTR RunChooser(CXFolderDialog &dlg, std::function<void(CXFolderDialog &)> act) {
        desktest::ModalAct<CXFolderDialog> acting(std::move(act));
        const INT_PTR result = dlg.DoModal();
        EXPECT_EQ(acting.seen, 1);
        return result;
    }
    // Reads the combo from index 0 up, so the result keeps the order the user sees.
    static std::vector<std::u16string> Entries(CXFolderDialog &dlg) {
        std::vector<std::u16string> entries;
        for (int i = 0; i < dlg.History().Combo().GetCount(); ++i) {
            std::u16string text;
            dlg.History().Combo().GetLBText(i, text);
            entries.push_back(text);
        }
        return entries;
    }
    // Takes the folder as typed into the combo.
    static void Take(CXFolderDialog &dlg, const fs::path &folder) {
        dlg.History().SetWindowText(U(folder).c_str());
        // An accessible folder makes this click end the dialog with IDOK, so those callers need no
        // EndDialog. A refused one leaves it open, and the caller must end it.
        QTest::mouseClick(cvgui::FindControl(dlg.GetWidget(), CXFolderDialog::IDC_TAKE_FOLDER), Qt::LeftButton);
    }
};

TEST_F(FolderChooser, ATypedFolderThatIsNotThereIsRefusedAndTheDialogStaysOpen) {
    const fs::path gone = dir_.path() / "gone";
    CXFolderDialog dlg(U(dir_.path()), 0, &frame_);
    const INT_PTR result = RunChooser(dlg, [&](CXFolderDialog &d) {
        Take(d, gone);
        EXPECT_TRUE(d.GetWidget()->isVisible());
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(boxes_, std::vector<std::u16string>{u"The folder '" + U(gone) + u"' is not accessible."});
    // A refused folder must not enter the history.
    EXPECT_TRUE(cvplat::GetProfileString(u"FolderHistory", u"Folder0000").empty());
}

TEST_F(FolderChooser, TheHistoryKeepsTheFiftyLatestChoicesNewestFirst) {
    std::vector<fs::path> folders;
    // One folder more than the history holds, to push one out. After f0 to f50 are taken in turn,
    // f50 is in Folder0000, f49 in Folder0001 and f1 in Folder0049, while f0 has dropped off.
    for (int i = 0; i < 51; ++i) {
        folders.push_back(dir_.path() / ("f" + std::to_string(i)));
        fs::create_directories(folders.back());
    }
    for (const fs::path &folder : folders) {
        CXFolderDialog dlg(U(dir_.path()), 0, &frame_);
        ASSERT_EQ(RunChooser(dlg, [&](CXFolderDialog &d) { Take(d, folder); }), IDOK);
        EXPECT_EQ(dlg.GetFolderPath(), U(folder));
    }
    EXPECT_EQ(cvplat::GetProfileString(u"FolderHistory", u"Folder0000"), U(folders[50]));
    EXPECT_EQ(cvplat::GetProfileString(u"FolderHistory", u"Folder0049"), U(folders[1]));
    EXPECT_TRUE(cvplat::GetProfileString(u"FolderHistory", u"Folder0050").empty()) << "the oldest went";

    // The next chooser shows the newest first; a chosen entry whose folder has gone changes nothing.
    fs::remove(folders[1]);
    CXFolderDialog dlg(U(dir_.path()), 0, &frame_);
    RunChooser(dlg, [&](CXFolderDialog &d) {
        const std::vector<std::u16string> entries = Entries(d);
        ASSERT_EQ(entries.size(), 50u);
        EXPECT_EQ(entries.front(), U(folders[50]));
        EXPECT_EQ(d.History().GetWindowText(), U(folders[50]));
        QComboBox *combo = d.History().GetComboWidget();
        combo->setCurrentIndex(49);
        // Qt emits activated when the user picks an entry, not on setCurrentIndex, so the test
        // emits it itself.
        emit combo->activated(49);
        // Entry 49 is f1, just removed from disk, so the browser stays in the folder the chooser
        // was opened with.
        EXPECT_EQ(d.Browser()->directory().absolutePath().toStdString(), dir_.path().string());
        combo->setCurrentIndex(1);
        emit combo->activated(1);
        // Entry 1 is f49, which still exists, so the same steps do move the browser. This shows
        // that the check above did not pass merely because the signal went unheard.
        EXPECT_EQ(d.Browser()->directory().absolutePath().toStdString(), folders[49].string());
        d.EndDialog(IDCANCEL);
    });
}

TEST_F(FolderChooser, WithTwoFoldersInItsHistory) {
    // Trips is taken first and Family second, so Family must head the list below.
    for (const char *name : {"Trips", "Family"}) {
        fs::create_directories(dir_.path() / name);
        CXFolderDialog dlg(U(dir_.path()), 0, &frame_);
        ASSERT_EQ(RunChooser(dlg, [&](CXFolderDialog &d) { Take(d, dir_.path() / name); }), IDOK);
    }
    CXFolderDialog dlg(U(dir_.path()), 0, &frame_);
    dlg.SetTitle(u"Select Folder");
    RunChooser(dlg, [&](CXFolderDialog &d) {
        EXPECT_EQ(Entries(d), (std::vector<std::u16string>{U(dir_.path() / "Family"), U(dir_.path() / "Trips")}));
        QWidget *window = d.GetWidget()->window();
        window->resize(720, 480);
        // Lets the resize and the new layout take effect before the window is grabbed.
        QCoreApplication::processEvents();
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(window->grab().save(QString::fromStdString((kArtefacts / "folder_chooser.png").string())));
        d.EndDialog(IDCANCEL);
    });
}

} // namespace
