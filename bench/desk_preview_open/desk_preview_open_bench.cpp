// Opening the focus file in the Preview pane of the running program (offscreen): the time from
// OpenFocusItem to the picture painted in the focus control, for a file the read-ahead already holds (a
// hit) and for one it does not (a miss: loaded directly while the pane waits), over noisy 6000 x 4000
// JPEGs (24 megapixels) fitted to a full-HD screen; beside it, djpeg decoding the same files to nothing,
// whole and reduced as the preview's reader reduces them. The read-ahead thread is idle when each open
// starts. Arguments: the number of files (20 by default).
#include "bench_shell.h"
#include "camera_pictures.h"
#include "cvplatform/utf.h"
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "document/work_modes.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"

#include <QApplication>
#include <QDockWidget>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 6000, kHeight = 4000;
const QSize kScreen(1920, 1080);

// The DCT reduction (1, 2, 4 or 8) that keeps the picture no smaller than its fit into the screen.
int ReductionFor(QSize picture, QSize screen) {
    const QSize fitted = picture.scaled(screen, Qt::KeepAspectRatio);
    int n = 1;
    while (n < 8 && picture.width() / (n * 2) >= fitted.width() && picture.height() / (n * 2) >= fitted.height())
        n *= 2;
    return n;
}

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

void Print(const char *name, std::vector<double> ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
    std::printf("%-30s %2zu files: median %7.1f ms, mean %7.1f ms, min %7.1f ms, max %7.1f ms\n", name, ms.size(),
                ms[ms.size() / 2], mean, ms.front(), ms.back());
}

template <typename Done> bool SpinUntil(Done done) {
    const auto start = Clock::now();
    while (!done()) {
        if (Ms(start) > 120000.0)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class PreviewBench {
public:
    PreviewBench(CPictureView &view, CThumbsListCtrl &strip) : m_view(view), m_strip(strip) {}

    // Opens the strip item as the ThumbStrip pane does for a click on it, and paints the focus control; the
    // time in ms, or a negative one when the item's picture is not what is shown.
    double Open(int index) {
        m_strip.SetItemSelection(index, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
        const auto start = Clock::now();
        m_view.m_focusIndex = index;
        m_view.OpenFocusItem();
        CPictureCtrl *focus = m_view.GetFocusCtrl();
        if (focus && focus->GetWidget())
            focus->GetWidget()->repaint();
        const double ms = Ms(start);
        const bool shown =
            focus && focus->picture.m_bitmap && m_view.m_focusPath == m_strip.GetThumbItem(index)->m_path;
        return shown ? ms : -1.0;
    }
    // Waits until the read-ahead the last open started has its file.
    void AwaitReadAhead() {
        if (m_view.m_focusIndex >= 0)
            m_view.WaitForSlot(m_view.m_focusIndex + 1);
    }
    // Empties every slot but the focus one, so that the next file is not held.
    void ForgetReadAhead() {
        for (int k = 0; k < CPictureView::kSlotCount; ++k)
            if (k != m_view.m_focusSlot)
                m_view.ClearSlot(k);
    }

private:
    CPictureView &m_view;
    CThumbsListCtrl &m_strip;
};

} // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    const fs::path dir = deskbench::MakeSandbox("cvdesk_preview_open");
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
    const std::vector<fs::path> files = benchpictures::MakeCameraPictures(folder, count, kWidth, kHeight);
    if (files.empty()) {
        std::fprintf(stderr, "convert could not make the pictures\n");
        return 1;
    }

    // djpeg decoding each file whole, and reduced as the preview's reader reduces it for the screen.
    const int reduction = ReductionFor(QSize(kWidth, kHeight), kScreen);
    std::vector<double> djpeg, djpegReduced;
    for (const fs::path &file : files) {
        for (const int scale : {1, reduction}) {
            const auto start = Clock::now();
            if (benchshell::Shell("djpeg -scale 1/" + std::to_string(scale) + " -outfile /dev/null '" + file.string() +
                                  "'") != 0) {
                std::fprintf(stderr, "djpeg failed on %s\n", file.c_str());
                return 1;
            }
            (scale == 1 ? djpeg : djpegReduced).push_back(Ms(start));
        }
    }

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
    frame.OnShowPane(kPaneThumbStrip);
    frame.OnShowPane(kPaneEmbeddedTagsTree);
    frame.OnShowPane(kPanePreview);
    if (!SpinUntil([&] { return doc->m_pPictureView && doc->m_pMetadataTreeView && doc->m_pThumbnailView; }))
        return 1;
    doc->m_nWorkMode = kModeKardle;
    CThumbsListCtrl &strip = doc->m_pThumbnailView->m_wndThumbsList;
    doc->m_pThumbsList = &strip;
    strip.LoadFromFolder(cvplat::Utf8ToUtf16(folder.string()), -1, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
    if (!SpinUntil([&] { return strip.GetFileCount() == count && strip.m_loading == 0; })) {
        std::fprintf(stderr, "the strip did not load the %d files\n", count);
        return 1;
    }
    CPictureView &view = *doc->m_pPictureView;
    // The pane floats at 800 x 600, as the user would give it room.
    QDockWidget *dock = nullptr;
    for (QWidget *up = view.GetWidget(); up && !dock; up = up->parentWidget())
        dock = qobject_cast<QDockWidget *>(up);
    if (dock) {
        dock->setFloating(true);
        for (int i = 0; i < 4 && view.GetWidget()->size() != QSize(800, 600); ++i) {
            dock->resize(dock->size() + (QSize(800, 600) - view.GetWidget()->size()));
            QApplication::processEvents();
        }
    }
    // A full-HD screen is the box the slots fit their pictures to, whatever the offscreen screen is.
    for (CPictureCtrl &slot : view.m_slots)
        slot.picture.m_screenSize = SIZE{kScreen.width(), kScreen.height()};
    PreviewBench bench(view, strip);
    int failed = 0;

    // Every file opened once first, so that both rounds meet catalogued files.
    for (int i = 0; i < count; ++i) {
        failed += bench.Open(i) < 0;
        bench.AwaitReadAhead();
    }
    std::vector<double> misses, hits;
    for (int i = 0; i < count; ++i) {
        bench.AwaitReadAhead();
        bench.ForgetReadAhead();
        const double ms = bench.Open(i);
        failed += ms < 0;
        misses.push_back(ms);
    }
    bench.AwaitReadAhead();
    bench.ForgetReadAhead();
    bench.Open(0);
    for (int i = 1; i < count; ++i) {
        bench.AwaitReadAhead();
        const double ms = bench.Open(i);
        failed += ms < 0;
        hits.push_back(ms);
    }
    bench.AwaitReadAhead();

    const QSize pane = view.GetWidget()->size();
    std::printf("%d JPEGs of %d x %d, %ld bytes each; fitted to a %d x %d screen; Preview pane %d x %d; load "
                "average %s\n",
                count, kWidth, kHeight, static_cast<long>(fs::file_size(files.front())), kScreen.width(),
                kScreen.height(), pane.width(), pane.height(), benchshell::LoadAverage().c_str());
    Print("open, read-ahead hit", hits);
    Print("open, read-ahead miss", misses);
    Print("djpeg whole (with its start)", djpeg);
    Print(("djpeg -scale 1/" + std::to_string(reduction)).c_str(), djpegReduced);
    if (failed)
        std::printf("%d opens did not show their picture\n", failed);

    doc->m_pThumbsList = nullptr;
    app.ExitInstance();
    fs::remove_all(dir);
    return failed ? 1 : 0;
}
