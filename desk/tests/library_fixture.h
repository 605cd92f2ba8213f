// The Library pane over a document of its own, for the tests of its list and its scans. The catalogue is
// shared by every test of the program, so each test leaves it without library folders.
#pragma once

#include "document/corvanedoc.h"
#include "first_run.h"
#include "library/folder_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "running_frame.h"
#include "shell/child_frm.h"

#include "cvplatformgui/docking.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

namespace desktest {

// Takes every folder out of the catalogue, so that the next pane starts with an empty list.
inline void ForgetLibraryFolders() {
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
    if (CvDb_GetDirectoryList(&list, 0, 0, "tflf") == 0)
        for (int32_t i = 0; i < list.count; ++i)
            CvDbE_RemoveFolderFromDatabaseA(reinterpret_cast<const char *>(list.keys[i]));
    CvMarkup_FreeKwAllocList(&list);
}

// What a library folder holds in the catalogue: its folder flags, and the number of its images.
inline uint64_t FolderFlags(const std::filesystem::path &folder) {
    return CvDbE_GetDirectoryFlagsA(folder.string().c_str());
}

inline int ImagesOf(const std::filesystem::path &folder) {
    FolderRecord *record = nullptr;
    CvDbE_GetFolderLpid(CvDbE_LookupFolderName(cvplat::Utf8ToUtf16(folder.string()).c_str()), &record);
    if (!record)
        return 0;
    CV_KWLIST_STRUCT_T images{0, 0, 1, nullptr, nullptr};
    CvDbE_GetFolderImageList(record, &images);
    const int count = images.count;
    CvMarkup_FreeKwList(&images);
    return count;
}

// Enters the file into the catalogue with the time it was taken (ISO 8601 without zone, read as UTC) as
// its DateTimeOriginal, the date the episodes group by, and writes that date into the file too when there
// is one, so that a program that reads the file (the preview opening it) finds the same; the image, 0 when
// the catalogue refused it.
inline uint32_t CataloguePhoto(const std::filesystem::path &file, const std::string &taken) {
    std::string exifDate = taken;
    std::replace(exifDate.begin(), exifDate.end(), 'T', ' ');
    std::replace(exifDate.begin(), exifDate.begin() + std::min<std::size_t>(10, exifDate.size()), '-', ':');
    if (std::filesystem::exists(file) &&
        cvtest::Run({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=" + exifDate, file.string()})
                .exitCode != 0)
        return 0;
    const uint32_t exif = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv");
    const uint32_t keyword = exif ? CvDbE_LookUpKeyword("DateTimeOriginal", exif, 0, 0, 1) : 0;
    const uint32_t image = CvDbE_SpecifyImageFilenameU(cvplat::Utf8ToUtf16(file.string()).c_str(), u'/', 0);
    if (!keyword || !image)
        return 0;
    CV_TAGS_T tags{};
    CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
    CvMarkup_AugmentTags(&tags, keyword, 0, CvMarkup_ParseDate((taken + "+00:00").c_str(), CV_DATE_ISO_ZONE, 0, 0), 0);
    const int32_t moved = CvDbE_MoveImage(image, 0, &tags);
    CvMarkup_ReleaseTags(&tags);
    return moved == 0 ? image : 0;
}

inline bool HaveImageTools() {
    return cvtest::HaveTool("convert") && cvtest::HaveTool("exiftool");
}

// A small JPEG of one colour made by ImageMagick (the caller checks HaveImageTools).
inline void Jpeg(const std::filesystem::path &file, const char *colour = "gray") {
    std::filesystem::create_directories(file.parent_path());
    ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", std::string("xc:") + colour, file.string()}).exitCode, 0);
}

// Chooses the entry with the text in the pop-up menu that is open now, by the keyboard.
inline void ChooseInPopup(const QString &text) {
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction *action : menu->actions())
        if (action->text() == text) {
            ASSERT_TRUE(action->isEnabled()) << text.toStdString();
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    FAIL() << "no entry " << text.toStdString();
}

// Runs the step on the modal dialog once one is open, asking the event loop every 10 ms for at most
// fifteen seconds (a loaded machine may take seconds to show a file dialog): for a dialog that a posted command opens later.
inline void WhenModal(std::function<void(QWidget *)> step, int tries = 1500) {
    QTimer::singleShot(10, qApp, [step = std::move(step), tries]() mutable {
        if (QWidget *modal = QApplication::activeModalWidget())
            step(modal);
        else if (tries > 0)
            WhenModal(std::move(step), tries - 1);
        else
            ADD_FAILURE() << "no dialog opened";
    });
}

// Clicks the button with the text in the modal dialog that is open now.
inline void ClickInModal(const QString &text) {
    QWidget *modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    for (QAbstractButton *button : modal->findChildren<QAbstractButton *>())
        if (button->text() == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    FAIL() << "no button " << text.toStdString();
}

// Answers the folder chooser that is open now by key presses: the name typed (none: the folder it shows)
// and Return. A typed folder name opens that folder; a second Return then takes it.
inline void ChooseFolderByKeys(const QString &typed) {
    QWidget *modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    auto *edit = modal->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->clear();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);
    if (QApplication::activeModalWidget() == modal) {
        edit->clear();
        QTest::keyClick(edit, Qt::Key_Return);
    }
}

inline std::u16string U16(const std::filesystem::path &p) {
    return cvplat::Utf8ToUtf16(p.string());
}

// The ThumbStrip pane as the Library pane meets it: it notes the folders it is asked to load and the times
// it is emptied, and does neither; like the strip, it keeps the Preview's folder, which is the document's
// current folder.
class FolderLoadLog : public CThumbnailView {
public:
    void ClearThumbstrip() override {
        calls.emplace_back("ClearThumbstrip");
        if (preview)
            preview->m_folderPath.clear();
    }
    int LoadFolder(const std::u16string &path, int, int, int) override {
        calls.push_back("LoadFolder " + cvplat::Utf16ToUtf8(path));
        if (preview)
            preview->m_folderPath = path;
        return -1;
    }
    const std::vector<std::string> &GetCalls() const { return calls; }
    std::vector<std::string> calls;
    CPictureView *preview = nullptr;
};

class LibraryPane : public ::testing::Test {
protected:
    void SetUp() override {
        // The running program's tests leave their library behind in the shared catalogue.
        ForgetLibraryFolders();
        doc.m_pThumbnailView = &thumbs;
        doc.m_pPictureView = &preview;
        thumbs.preview = &preview;
        doc.m_nLibraryViewMode = 7; // no such view: the list is shown
        view.SetDocument(&doc);
        ASSERT_TRUE(view.Create(nullptr, nullptr, WS_VISIBLE, RECT{0, 0, 900, 300}, nullptr, 0));
        view.OnInitialUpdate();
        view.GetWidget()->show();
    }
    void TearDown() override {
        ASSERT_TRUE(cvtest::SpinUntil([&] { return !view.IsScanning(); }));
        doc.m_pThumbnailView = nullptr;
        doc.m_pPictureView = nullptr;
        view.SetDocument(nullptr);
        ForgetLibraryFolders();
    }

    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    cvtest::TempDir root{"library"};
    CCorvaneDoc doc;
    CPictureView preview;
    FolderLoadLog thumbs;
    CFolderView view;
};

// Opens the Library pane in the running program as its View menu entry does.
inline void ShowLibraryPane(CMainFrame &frame, CCorvaneDoc &doc) {
    frame.OnShowPane(kPaneLibrary);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc.m_pFolderView && doc.m_pFolderView->GetWidget()->isVisible(); }));
    doc.m_pFolderView->SendMessage(WM_INITIALUPDATE, 0, 0);
}

// Removes the list's row as the user does: a right click on it and "Remove folder from Corvane library" in
// the menu that opens.
inline void RemoveRowByItsMenu(CFolderView &pane, int row) {
    CFolderListCtrl &list = pane.GetFolderList();
    const int before = list.GetItemCount();
    QTableView *table = list.GetTableView();
    cvtest::Soon([] { ChooseInPopup("Remove folder from Corvane library"); });
    QTest::mouseClick(table->viewport(), Qt::RightButton, {},
                      table->visualRect(table->model()->index(row, 0)).center());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return list.GetItemCount() == before - 1; }));
}

// The Library pane's tool bar.
inline CXTPToolBar *LibraryBar(CFolderView *pane) {
    auto *host = pane ? dynamic_cast<CChildFrm *>(pane->GetParent()) : nullptr;
    return host ? host->GetToolBar() : nullptr;
}

// A mouse click on the Library tool bar's button, as the user gives it.
inline void ClickLibraryButton(CFolderView *pane, UINT id) {
    CXTPToolBar *bar = LibraryBar(pane);
    ASSERT_NE(bar, nullptr);
    QAction *action = bar->FindButton(id);
    ASSERT_NE(action, nullptr) << id;
    QToolButton *button = nullptr;
    for (QToolButton *candidate : bar->GetToolBar()->findChildren<QToolButton *>())
        if (candidate->defaultAction() == action)
            button = candidate;
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isVisible()) << id;
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    bar->UpdateButtons();
}

// The Library pane in the running program, reached through its tool bar.
class RunningLibrary : public RunningFrame {
protected:
    CFolderView *Pane() { return doc_.m_pFolderView; }
    CXTPToolBar *Bar() { return LibraryBar(Pane()); }
    void Click(UINT id) { ClickLibraryButton(Pane(), id); }
    void ShowLibrary() {
        ShowLibraryPane(frame_, doc_);
        ASSERT_NE(Bar(), nullptr);
    }
};

} // namespace desktest
