// Filling the thumbstrip from a folder of small JPEGs in the running program (offscreen): the time until
// the first screenful is shown (redraw switched on) and until the last item is made, and the items made
// per second. The first load meets files new to the catalogue (each is analysed); the second load finds
// them catalogued. Thumbnail requests are counted, not served. Arguments: the number of files (10000 by
// default).
#include "cvtest/support.h"
#include "desk_sandbox.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "pictures/thumbnail_thread.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"

#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class TimedStrip : public CThumbsListCtrl {
public:
    std::optional<Clock::time_point> firstScreen;
    std::atomic<int> requests{0};
    std::atomic<bool> done{false};

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SETREDRAW && wParam && !firstScreen && GetFileCount() > 0)
            firstScreen = Clock::now();
        return CThumbsListCtrl::WindowProc(message, wParam, lParam);
    }

protected:
    void PostThumbRequest(UINT, std::unique_ptr<CThumbRequest>) override { ++requests; }
    void PostLoadStatus(const std::u16string &text) override {
        // The closing text as the catalogue gives it, which need not read "Done loading".
        if (text == cvtext::Help("Messages/Panes/Statusbar/Strings/Progress/Done loading Thumbstrip."))
            done = true;
    }
};

struct Round {
    double firstScreen = 0;
    double lastItem = 0;
    int items = 0;
    int requests = 0;
};

Round Fill(TimedStrip &strip, const fs::path &folder) {
    strip.firstScreen.reset();
    strip.requests = 0;
    strip.done = false;
    const auto start = Clock::now();
    strip.LoadFromFolder(cvplat::Utf8ToUtf16(folder.string()), -1, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
    while (!strip.done || strip.m_loading)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto end = Clock::now();
    QApplication::processEvents();
    Round r;
    r.lastItem = std::chrono::duration<double>(end - start).count();
    r.firstScreen = strip.firstScreen ? std::chrono::duration<double>(*strip.firstScreen - start).count() : -1;
    r.items = strip.GetFileCount();
    r.requests = strip.requests;
    return r;
}

void Print(const char *name, const Round &r) {
    std::printf("%s: %d items, first screenful %.3f s, last item %.3f s, %.0f items/s, %d thumbnail requests\n", name,
                r.items, r.firstScreen, r.lastItem, r.items / r.lastItem, r.requests);
}

} // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const fs::path dir = deskbench::MakeSandbox("cvdesk_thumbstrip_fill");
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
    if (cvtest::Run({"convert", "-size", "64x48", "xc:teal", (folder / "IMG_00000.JPG").string()}).exitCode != 0)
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
    // The card-exchange mode, where the program starts, posts no progress texts: the end of a load is
    // seen by its closing text.
    doc->m_nWorkMode = 1;
    {
        TimedStrip strip;
        if (!strip.CreateStrip(&frame, 4251, doc))
            return 1;
        strip.MoveWindow(0, 0, 1000, 600);
        doc->m_pThumbsList = &strip;
        Print("new to the catalogue", Fill(strip, folder));
        Print("catalogued", Fill(strip, folder));
        doc->m_pThumbsList = nullptr;
        strip.DestroyWindow();
    }
    app.ExitInstance();
    fs::remove_all(dir);
    return 0;
}
