// The dialog "Export Files to Folder" offscreen over the running frame: the input it refuses, the kind and
// option bits it keeps in the settings file, and the controls the references and copies states leave usable.
#include "dialog_answer.h"
#include "file_dialog_typing.h"
#include "running_frame.h"

#include "library/folder_view.h"
#include "shell/corvane_app.h"
#include "shell/corvane_user_cfg.h"
#include "vocabweb/gallery_dlg.h"

#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvtest/support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Opens the export dialog modally, acts on its controls from inside the modal loop, and compares
// what they show with what reaches g_UserCfg and its file. The fixture opens the settings, makes
// an export root and diverts message boxes into boxes_. Run takes a test's act, starts DoModal and
// hands back its result, so each act has to finish with a click that ends the dialog. The settings
// are shared between tests, so a test that depends on a value writes it before it constructs the
// dialog. Controls are looked up by id, and a control of another type than the one asked for comes
// back as null.
template <typename W> W *Control(CDialog &dlg, UINT id) {
    return qobject_cast<W *>(cvgui::FindControl(dlg.GetWidget(), id));
}

class GalleryDialog : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        ASSERT_EQ(g_UserCfg.Open(ini_), 0);
        fs::create_directories(root_);
        // The hook answers IDOK without showing anything, so a message box cannot hold up the
        // test. It captures this fixture and therefore has to be removed in TearDown, before the
        // object goes.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
    }
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        // One test points the document at a folder view that is a local of its body and is gone by
        // now, so the pointer is cleared before the base class takes the frame down.
        doc_.m_pFolderView = nullptr;
        RunningFrame::TearDown();
    }
    // The act is handed over before DoModal, which returns only when the dialog has ended. The
    // count afterwards proves that the act ran exactly once; without it, a test whose checks sit
    // in the act could pass with nothing done.
    INT_PTR Run(CCVGalleryDlg &dlg, std::function<void(CCVGalleryDlg &)> act) {
        desktest::ModalAct<CCVGalleryDlg> acting(std::move(act));
        const INT_PTR result = dlg.DoModal();
        EXPECT_EQ(acting.seen, 1);
        return result;
    }
    static void Fill(CCVGalleryDlg &dlg, const std::string &name, const fs::path &root) {
        Control<QLineEdit>(dlg, CCVGalleryDlg::IDC_FOLDER_NAME)->setText(QString::fromStdString(name));
        Control<QLineEdit>(dlg, CCVGalleryDlg::IDC_ROOT_FOLDER)->setText(QString::fromStdString(root.string()));
    }
    // A click where a user clicks a box: on its indicator at the left.
    static void Click(CCVGalleryDlg &dlg, UINT id) {
        QWidget *control = cvgui::FindControl(dlg.GetWidget(), id);
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(8, control->height() / 2));
    }
    // The ExportOptions line of the saved settings file, as a plain line match reads it.
    std::string StoredOptions() {
        // Changed values have to be written out before the file is read. The script prints the
        // digits of each matching line, so options of 2 | 0x800 give "2050" and a newline, and a
        // key stored twice would give two lines and fail the comparison.
        EXPECT_EQ(g_UserCfg.Save(), 0);
        return cvtest::RunPython("import re, sys\n"
                                 "for line in open(sys.argv[1], encoding='utf-8', errors='replace'):\n"
                                 "    m = re.match(r'\\s*ExportOptions\\s*[ =]\\s*(\\d+)', line, re.I)\n"
                                 "    if m: print(m.group(1))\n",
                                 {ini_.string()})
            .out;
    }

    // Declared before root_, whose initialiser uses it, because members are initialised in the
    // order of their declaration.
    cvtest::TempDir dir_{"cvgallerydlg"};
    fs::path ini_ = cvplat::UserDataFolder() / "cvdesk.ini";
    fs::path root_ = dir_ / "exports";
    std::vector<std::u16string> boxes_;
};

TEST_F(GalleryDialog, RefusedInputShowsItsMessageAndKeepsTheDialogOpen) {
    const struct {
        std::string name;
        fs::path root;
        std::u16string told;
    } cases[] = {
        {"", root_, u"Please specify the folder name"},
        {"Trip", "", u"Please specify a root location to create the new folder."},
        {"Trip", root_ / "missing", u"The root export folder is not a valid location."},
    };
    for (const auto &c : cases) {
        boxes_.clear();
        CCVGalleryDlg dlg(&frame_);
        bool open = false;
        const INT_PTR result = Run(dlg, [&](CCVGalleryDlg &d) {
            Fill(d, c.name, c.root);
            Click(d, IDOK);
            // Read between the two clicks: the cancel that follows closes the dialog in any case,
            // so later the answer would be lost.
            open = d.GetDialogWidget()->isVisible();
            Click(d, IDCANCEL);
        });
        EXPECT_EQ(result, IDCANCEL) << c.name;
        EXPECT_TRUE(open) << c.name;
        // The whole list is compared, so a second message after the right one fails too.
        EXPECT_EQ(boxes_, std::vector<std::u16string>{c.told}) << c.name;
    }
}

TEST_F(GalleryDialog, KindAndOptionBitsReachTheSettingsFile) {
    // Copies alone are stored as 7. Stripping or resizing turns the low value into 2 and adds a
    // flag, as in 2 | 0x2000 = 8194. References use 4. The three options of the last case leave
    // the 7 as it is: 7 + 0x200 + 0x400 + 0x1000 = 5639.
    const struct {
        std::vector<UINT> clicks;
        unsigned expected;
    } cases[] = {
        {{CCVGalleryDlg::IDC_COPIES}, 7},
        {{CCVGalleryDlg::IDC_COPIES, CCVGalleryDlg::IDC_STRIP}, 2 | 0x800},
        {{CCVGalleryDlg::IDC_COPIES, CCVGalleryDlg::IDC_CHANGE_SIZE}, 2 | 0x2000},
        {{CCVGalleryDlg::IDC_REFERENCES, CCVGalleryDlg::IDC_KEEP_NAMES}, 4 | 0x8000},
        {{CCVGalleryDlg::IDC_COPIES, CCVGalleryDlg::IDC_LAUNCH_PHOTO_APP, CCVGalleryDlg::IDC_OPEN_FOLDER,
          CCVGalleryDlg::IDC_ADD_TO_LIBRARY},
         7 | 0x200 | 0x400 | 0x1000},
    };
    for (const auto &c : cases) {
        // Every box starts cleared, whatever the case before left.
        g_UserCfg.SetNum(CFG_EXPORT_OPTIONS, 7);
        CCVGalleryDlg dlg(&frame_);
        const INT_PTR result = Run(dlg, [&](CCVGalleryDlg &d) {
            Fill(d, "Trip", root_);
            // The kind stands first in each list because it decides which option boxes can be
            // clicked; references, for one, disable stripping and resizing.
            for (const UINT id : c.clicks)
                Click(d, id);
            Click(d, IDOK);
        });
        ASSERT_EQ(result, IDOK);
        EXPECT_EQ(dlg.m_nExportOptions, c.expected);
        EXPECT_EQ(StoredOptions(), std::to_string(c.expected) + "\n");
    }
    EXPECT_EQ(g_UserCfg.GetString(CFG_DEFAULT_GALLERY_PATH), cvplat::Utf8ToUtf16(root_.string()));
}

TEST_F(GalleryDialog, SizesAndQualityAreShownAndStored) {
    g_UserCfg.SetNum(CFG_EXPORT_OPTIONS, 2 | 0x2000);
    // Neither 700 nor 900 is among the sizes offered in the list, so this also shows that a stored
    // size outside the list is displayed and, if left alone, stored again.
    g_UserCfg.SetNum(CFG_EXPORT_PIXEL_HEIGHT, 700);
    g_UserCfg.SetNum(CFG_EXPORT_PIXEL_WIDTH, 900);
    g_UserCfg.SetNum(CFG_EXPORT_QUALITY, 65);
    CCVGalleryDlg dlg(&frame_);
    QStringList sizes;
    QString shownHeight;
    int shownQuality = 0;
    const INT_PTR result = Run(dlg, [&](CCVGalleryDlg &d) {
        auto *height = Control<QComboBox>(d, CCVGalleryDlg::IDC_MAX_HEIGHT);
        for (int i = 0; i < height->count(); ++i)
            sizes << height->itemText(i);
        shownHeight = height->currentText();
        shownQuality = Control<QSlider>(d, CCVGalleryDlg::IDC_QUALITY)->value();
        Fill(d, "Trip", root_);
        // Only the width is changed. Index 2 is the third entry after 320 and 480, so 640 replaces
        // 900 while the height stays at 700.
        Control<QComboBox>(d, CCVGalleryDlg::IDC_MAX_WIDTH)->setCurrentIndex(2);
        Control<QSlider>(d, CCVGalleryDlg::IDC_QUALITY)->setValue(40);
        Click(d, IDOK);
    });
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(sizes.join(' '), "320 480 640 800 1024 1200 1600");
    EXPECT_EQ(shownHeight, "700");
    EXPECT_EQ(shownQuality, 65);
    EXPECT_EQ(g_UserCfg.GetNum(CFG_EXPORT_PIXEL_HEIGHT), 700);
    EXPECT_EQ(g_UserCfg.GetNum(CFG_EXPORT_PIXEL_WIDTH), 640);
    EXPECT_EQ(g_UserCfg.GetNum(CFG_EXPORT_QUALITY), 40);
}

TEST_F(GalleryDialog, ReferencesThenCopiesLeaveStrippingUsable) {
    g_UserCfg.SetNum(CFG_EXPORT_OPTIONS, 2 | 0x2000);
    CCVGalleryDlg dlg(&frame_);
    struct Seen {
        // The last field stands for two controls and is true only when both the height box and the
        // quality slider are enabled.
        bool strip, changeSize, height;
    };
    std::vector<Seen> seen;
    Run(dlg, [&](CCVGalleryDlg &d) {
        const auto enabled = [&d](UINT id) { return cvgui::FindControl(d.GetWidget(), id)->isEnabled(); };
        const auto look = [&] {
            seen.push_back({enabled(CCVGalleryDlg::IDC_STRIP), enabled(CCVGalleryDlg::IDC_CHANGE_SIZE),
                            enabled(CCVGalleryDlg::IDC_MAX_HEIGHT) && enabled(CCVGalleryDlg::IDC_QUALITY)});
        };
        // This first look sees the state that comes from the stored options alone, before any
        // click.
        look();
        // References disable the size controls but do not forget the resize choice: after the
        // click back to copies they are usable again without a new click on the resize box.
        Click(d, CCVGalleryDlg::IDC_REFERENCES);
        look();
        Click(d, CCVGalleryDlg::IDC_COPIES);
        look();
        Click(d, CCVGalleryDlg::IDC_CHANGE_SIZE);
        look();
        Click(d, IDCANCEL);
    });
    // Copies with resizing; references; copies again, still resizing; resizing cleared.
    const Seen expected[] = {{true, true, true}, {false, false, false}, {true, true, true}, {true, true, false}};
    // Must stop the test when it fails, because the loop below indexes expected by the length of
    // seen.
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].strip, expected[i].strip) << i;
        EXPECT_EQ(seen[i].changeSize, expected[i].changeSize) << i;
        EXPECT_EQ(seen[i].height, expected[i].height) << i;
    }
}

TEST_F(GalleryDialog, HelpOpensTheDialogsHelpPage) {
    std::vector<std::pair<DWORD_PTR, UINT>> helps;
    // The hook holds a reference to the local list, so it is taken out again before the test
    // returns.
    CCorvaneApp::SetHelpHook([&](DWORD_PTR data, UINT command) { helps.emplace_back(data, command); });
    CCVGalleryDlg dlg(&frame_);
    Run(dlg, [&](CCVGalleryDlg &d) {
        Click(d, IDHELP);
        Click(d, IDCANCEL);
    });
    CCorvaneApp::SetHelpHook({});
    EXPECT_EQ(helps, (std::vector<std::pair<DWORD_PTR, UINT>>{{0x20081, 15}}));
}

// A Library pane that has a folder selected.
class SelectingFolderView : public CFolderView {
public:
    // Returns whatever the test has put in the field, so a case can select a folder, even one that
    // does not exist, without a real tree.
    std::u16string GetSelectedFolder() const override { return selected; }
    std::u16string selected;
};

// Keeping the folder structure is offered only for the Library's folder tree with an existing folder selected.
TEST_F(GalleryDialog, KeepingTheFolderStructureNeedsTheFolderTreeAndAnExistingFolder) {
    SelectingFolderView library;
    doc_.m_pFolderView = &library;
    // Each refused case differs from the first in one point: the selected folder is missing, or
    // the pane shows the folder list and not the file system.
    const struct {
        int mode;
        fs::path selected;
        bool enabled, checked;
    } cases[] = {
        {CFolderView::kViewFileSystem, dir_.path(), true, true},
        {CFolderView::kViewFileSystem, dir_ / "gone", false, false},
        {CFolderView::kViewFolderList, dir_.path(), false, false},
    };
    for (const auto &c : cases) {
        // The bit 0x10000 is on in all three cases, so an unchecked box means that the dialog
        // dropped the stored choice and not that it was never set.
        g_UserCfg.SetNum(CFG_EXPORT_OPTIONS, 7 | 0x10000);
        doc_.m_nLibraryViewMode = c.mode;
        library.selected = cvplat::Utf8ToUtf16(c.selected.string());
        CCVGalleryDlg dlg(&frame_);
        // The document carries both the view mode and the pane, so it has to be attached before
        // Run opens the dialog.
        dlg.m_pDocument = &doc_;
        bool enabled = false, checked = false;
        Run(dlg, [&](CCVGalleryDlg &d) {
            auto *box = Control<QAbstractButton>(d, CCVGalleryDlg::IDC_KEEP_FOLDERS);
            enabled = box->isEnabled();
            checked = box->isChecked();
            Click(d, IDCANCEL);
        });
        EXPECT_EQ(enabled, c.enabled) << c.mode << " " << c.selected;
        EXPECT_EQ(checked, c.checked) << c.mode << " " << c.selected;
    }
}

// Answers the next folder chooser: notes where it starts, then picks `folder` (or cancels when empty).
void AnswerChooser(QString *started, const fs::path &folder, int tries = 300) {
    // Only queues the answer and returns, so it must be called before the click that opens the
    // chooser. The lambda copies its arguments, folder included, but the string behind started has
    // to live until the timer has fired.
    QTimer::singleShot(10, [=] {
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!chooser) {
            // Looks again every 10 ms. Starting from 300 this gives up after about three seconds
            // and leaves the start folder empty, which the caller's comparison then reports.
            if (tries > 0)
                AnswerChooser(started, folder, tries - 1);
            return;
        }
        *started = chooser->directory().absolutePath();
        if (folder.empty()) {
            chooser->reject();
            return;
        }
        // Typed as the user does: a selection made before the dialog has read its folder may be lost.
        auto *name = chooser->findChild<QLineEdit *>("fileNameEdit");
        if (!name) {
            // Closes the chooser when it cannot be typed into; otherwise its modal loop would keep
            // the test waiting.
            chooser->reject();
            return;
        }
        desktest::TypeUntilDialogCloses(chooser, name, QString::fromStdString(folder.string()), 100);
    });
}

TEST_F(GalleryDialog, TheRootChooserStartsAtTheLastAddedFolderAndStoresItsChoiceAtOnce) {
    const fs::path added = dir_ / "added", chosen = dir_ / "chosen";
    fs::create_directories(added);
    fs::create_directories(chosen);
    g_UserCfg.SetString(CFG_LAST_FOLDER_ADDED, cvplat::Utf8ToUtf16(added.string()));
    // With no root stored, the chooser has to fall back on the last added folder.
    g_UserCfg.SetString(CFG_DEFAULT_GALLERY_PATH, u"");
    CCVGalleryDlg dlg(&frame_);
    QString startedCancelled, started, field;
    std::u16string storedAfterCancel;
    Run(dlg, [&](CCVGalleryDlg &d) {
        // The answer is queued first because the click below returns only when the chooser has
        // closed.
        AnswerChooser(&startedCancelled, {});
        Click(d, CCVGalleryDlg::IDC_CHOOSE_ROOT);
        // Taken between the two choosers, since the second one stores a folder and would hide what
        // the cancelled one did.
        storedAfterCancel = g_UserCfg.GetString(CFG_DEFAULT_GALLERY_PATH);
        AnswerChooser(&started, chosen);
        Click(d, CCVGalleryDlg::IDC_CHOOSE_ROOT);
        field = Control<QLineEdit>(d, CCVGalleryDlg::IDC_ROOT_FOLDER)->text();
        Click(d, IDCANCEL);
    });
    EXPECT_EQ(startedCancelled.toStdString(), added.string());
    EXPECT_EQ(storedAfterCancel, u"");
    EXPECT_EQ(started.toStdString(), added.string());
    EXPECT_EQ(field.toStdString(), chosen.string());
    // Kept although the export dialog itself was cancelled.
    EXPECT_EQ(g_UserCfg.GetString(CFG_DEFAULT_GALLERY_PATH), cvplat::Utf8ToUtf16(chosen.string()));
}

} // namespace
