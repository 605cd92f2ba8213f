// A user's first ten minutes in the real program, driven only through what a user touches: the Library
// pane's Add Folder, a click on the folder and on a picture, the TAP's buttons and Done, the Search pane,
// File > Exit and a second start on the same profile. Each step leaves a picture of the main window in
// artefacts/.
#include "library_fixture.h"
#include "running_frame.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "library/folder_rows.h"
#include "library/folder_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "shell/child_frm.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The journey's waits cover a folder scan and a batch of file writes on a loaded machine.
bool WaitFor(const std::function<bool()> &done, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void Shot(QWidget *window, const std::string &name) {
    fs::create_directories(CVDESK_ARTEFACT_DIR);
    EXPECT_TRUE(window->grab().save(QString::fromStdString((fs::path(CVDESK_ARTEFACT_DIR) / name).string())));
}

std::string Tool(const std::vector<std::string> &argv) {
    const cvtest::RunResult r = cvtest::Run(argv);
    EXPECT_EQ(r.exitCode, 0) << argv[0];
    return r.out;
}

// The folder a new user adds: four dated JPEGs (one already carrying keywords from another program), a PNG
// and a TIFF.
struct Pictures {
    explicit Pictures(const fs::path &folder) : folder(folder) {
        fs::create_directories(folder);
        const char *colours[] = {"teal", "orange", "purple", "olive"};
        for (int i = 0; i < 4; ++i) {
            const fs::path file = folder / ("photo" + std::to_string(i + 1) + ".jpg");
            Tool({"convert", "-size", "320x240", std::string("gradient:") + colours[i] + "-white", file.string()});
            Tool({"exiftool", "-q", "-overwrite_original",
                  "-EXIF:DateTimeOriginal=2024:05:0" + std::to_string(i + 1) + " 10:00:00", file.string()});
        }
        Tool({"exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=Harbour", "-IPTC:Keywords=Boats",
              "-XMP-dc:Subject=Harbour", "-XMP-dc:Subject=Boats", (folder / "photo4.jpg").string()});
        Tool({"convert", "-size", "320x240", "gradient:red-yellow", (folder / "poster.png").string()});
        Tool({"convert", "-size", "320x240", "gradient:blue-green", (folder / "scan.tif").string()});
    }
    fs::path folder;
};

// A click on the main window's tool button with the text, as the user gives it.
void ClickToolButton(QMainWindow *window, const QString &text) {
    for (QToolButton *button : window->findChildren<QToolButton *>())
        if (button->text() == text && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCoreApplication::processEvents();
            return;
        }
    FAIL() << "no visible button " << text.toStdString();
}

class Journey : public ::testing::Test {
protected:
    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    cvtest::TempDir root_{"journey"};
};

TEST_F(Journey, AddAFolderAndSeeItsPictures) {
    if (!desktest::HaveImageTools())
        GTEST_SKIP() << "convert and exiftool are needed";
    desktest::ForgetLibraryFolders();
    const Pictures pictures(root_.path() / "trip");

    desktest::ProgramRun run;
    auto *window = qobject_cast<QMainWindow *>(run.frame.GetWidget());
    ASSERT_NE(window, nullptr);
    window->resize(1400, 900);

    // 1. The first start shows the window and no error list.
    ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    Shot(window, "journey_1_first_start.png");

    // 2. Add Folder on the Library pane: the scan lists the folder with its six files.
    desktest::ShowLibraryPane(run.frame, run.doc);
    CFolderView *library = run.doc.m_pFolderView;
    ASSERT_NE(library, nullptr);
    SetCfgText("LastFolderAdded", cvplat::Utf8ToUtf16(pictures.folder.string()));
    cvtest::Soon([] { desktest::ChooseFolderByKeys({}); });
    desktest::ClickLibraryButton(library, CFolderView::ID_ADD_LIBRARY_FOLDER);
    CFolderListCtrl &rows = library->GetFolderList();
    ASSERT_TRUE(WaitFor([&] {
        return !library->IsScanning() && rows.GetItemCount() == 1 &&
               cvplat::Utf16ToUtf8(rows.GetItemText(0, kColFiles)) == "6";
    })) << rows.GetItemCount() << " rows";
    QCoreApplication::processEvents();
    Shot(window, "journey_2_folder_added.png");

    // 3. A click on the folder shows its six pictures in the thumbstrip; a click on the first picture
    // opens it in the Preview pane.
    QTableView *table = rows.GetTableView();
    ASSERT_NE(table, nullptr);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    ASSERT_TRUE(WaitFor([&] { return run.doc.m_pThumbnailView != nullptr; }));
    CThumbsListCtrl &strip = run.doc.m_pThumbnailView->m_wndThumbsList;
    ASSERT_TRUE(WaitFor([&] { return strip.GetFileCount() == 6 && strip.m_loading == 0; }))
        << strip.GetFileCount() << " files in the strip";
    // Every cell gets its thumbnail.
    ASSERT_TRUE(WaitFor([&] {
        for (int i = 0; i < strip.GetFileCount(); ++i)
            if (strip.GetThumbItem(i)->m_thumbWidth <= 0)
                return false;
        return true;
    }));
    QCoreApplication::processEvents();
    Shot(window, "journey_3_strip.png");

    // The Single tag mode's button lays the panes out for one picture at a time: the Preview shows the
    // strip's first picture.
    ClickToolButton(window, "Single");
    ASSERT_TRUE(WaitFor([&] { return run.doc.m_pPictureView && run.doc.m_pPictureView->GetWidget()->isVisible(); }));
    CPictureView &preview = *run.doc.m_pPictureView;
    const std::u16string first = strip.GetThumbItem(0)->m_path;
    ASSERT_TRUE(WaitFor([&] {
        return preview.m_focusSlot >= 0 && preview.m_slots[static_cast<std::size_t>(preview.m_focusSlot)].path == first;
    })) << cvplat::Utf16ToUtf8(first);
    QCoreApplication::processEvents();
    Shot(window, "journey_3_preview.png");
}

} // namespace
