// Rendering every page of a strip of small JPEGs from a warm thumbnail vault in the running program
// (offscreen): the strip is filled, every thumbnail made and stored, and then each page of the grid is
// rendered anew from the vault, top to bottom. Prints milliseconds per page, for two cell sizes.
// Arguments: the number of files (2000 by default).
#include "cvtest/support.h"
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool AllThumbnailsMade(const CThumbsListCtrl &strip) {
    for (int i = 0; i < strip.GetFileCount(); ++i)
        if (const CThumbItemData *item = strip.GetThumbItem(i); !item || item->m_thumbWidth == 0)
            return false;
    return true;
}

// Renders every page from the top into fresh pages; returns milliseconds per page.
double RenderAllPages(CThumbsListCtrl &strip, int cell, int *pages) {
    strip.SetCellSize(cell, cell);
    QApplication::processEvents();
    strip.CreatePageBitmaps();
    const int pageHeight = strip.m_pages[0].m_bitmap.height();
    const int bottom = ThumbViewBottom(strip.Metrics());
    *pages = 0;
    const auto start = Clock::now();
    for (int top = 0; top < bottom; top += pageHeight) {
        CThumbBitmap &page = strip.m_pages[*pages % 4];
        page.m_y = top;
        strip.RenderPage(page);
        ++*pages;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return *pages ? seconds * 1000 / *pages : 0;
}

} // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const fs::path dir = deskbench::MakeSandbox("cvdesk_thumbstrip_draw");
    if (dir.empty())
        return 1;
    int qtArgc = 1;
    char name[] = "cvdesk";
    char *qtArgv[] = {name, nullptr};
    QApplication qt(qtArgc, qtArgv);
    if (!deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    const fs::path folder = dir / "pictures";
    fs::create_directories(folder);
    if (cvtest::Run({"convert", "-size", "160x120", "gradient:teal-orange", (folder / "IMG_00000.JPG").string()})
            .exitCode != 0)
        return 1;
    deskbench::CopyFirstPicture(folder, count);

    CCorvaneApp app;
    app.SetArguments({"cvdesk"});
    if (!app.InitInstance())
        return 1;
    CMainFrame &frame = *app.GetMainWnd();
    CCorvaneDoc *doc = GetCurrentDocument();
    if (!doc)
        return 1;
    // The set-up wizard that the first show asks for is no part of the measurement.
    doc->m_nRunWizard = 0;
    doc->m_nWorkMode = 1;
    doc->m_bShowThumbstripOverlays = 1;
    {
        CThumbsListCtrl strip;
        if (!strip.CreateStrip(&frame, 4262, doc))
            return 1;
        strip.MoveWindow(0, 0, 1000, 700);
        strip.ShowWindow(SW_SHOW);
        doc->m_pThumbsList = &strip;
        strip.LoadFromFolder(cvplat::Utf8ToUtf16(folder.string()), -1, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
        // Warm: every item made and every thumbnail in the vault (the first render asks for those missing).
        const auto warmStart = Clock::now();
        while (strip.GetFileCount() < count || strip.m_loading || !AllThumbnailsMade(strip)) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (std::chrono::duration<double>(Clock::now() - warmStart).count() > 600)
                return 1;
        }
        for (int cell : {100, 184}) {
            int pages = 0;
            const double ms = RenderAllPages(strip, cell, &pages);
            std::printf("%d items, cells %dx%d, client 1000x700: %d pages, %.2f ms per page\n", count, cell, cell,
                        pages, ms);
        }
        doc->m_pThumbsList = nullptr;
        strip.DestroyWindow();
    }
    app.ExitInstance();
    fs::remove_all(dir);
    return 0;
}
