// The recursive folder scan of the Library pane over a made library: 1,000 folders of 100 small photos
// each (100,000 files), scanned as Add Folder scans a chosen folder, then the folder-scan agent's first
// pass (every file read into the catalogue) and its pass over the unchanged files, beside `find` listing
// the size and time of every file of the same tree. Arguments: folders and files per folder (1000 100 by
// default).
#include "bench_shell.h"
#include "desk_sandbox.h"

#include "document/corvanedoc.h"
#include "library/folder_view.h"

#include "cvplatformgui/wnd.h"
#include "cvstore/images.h"
#include "cvstore/string_properties.h"
#include "shell/corvane_app.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Stands for the Library pane: notes the end of each agent pass.
class PassSink : public CWnd {
public:
    int passes = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == CFolderView::WM_SCAN_PASS_DONE)
            ++passes;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Runs the agent over every queued folder in one pass and answers its wall-clock seconds.
double AgentPass(CCorvaneDoc &doc, PassSink &sink) {
    const int before = sink.passes;
    const auto start = std::chrono::steady_clock::now();
    doc.StartScanAgent();
    while (sink.passes == before)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double seconds = benchshell::Seconds(start);
    doc.StopScanAgent();
    return seconds;
}

} // namespace

int main(int argc, char **argv) {
    const int folders = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int files = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const fs::path sandbox = deskbench::MakeSandbox("folder_scan_bench");
    if (sandbox.empty() || !deskbench::SetInstallFolder(sandbox, CV_INSTALL_DIR))
        return 1;
    QApplication app(argc, argv);
    const fs::path root = sandbox / "library";
    const std::string photo(1100, 'x'); // just over the default least size of 1 KB
    for (int f = 0; f < folders; ++f) {
        const fs::path folder = root / ("group" + std::to_string(f / 100)) / ("folder" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < files; ++i)
            std::ofstream(folder / ("IMG_" + std::to_string(i) + ".jpg"), std::ios::binary) << photo;
    }

    CCorvaneDoc doc;
    // As the program's start does: the catalogue reads file times in the zone the document writes them.
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(doc.m_nLocalTimeZone, hours, minutes);
    CvDbu_SetGlobalTimezone(hours, minutes, hours, minutes);
    doc.m_PhotoExtensions = {u"jpg", u"cvsi", u"jpeg", u"tiff", u"tif", u"png"};
    doc.m_ManagedMediaExtensions = {u"jpg", u"cvsi", u"jpeg", u"tiff", u"tif", u"png", u"cvsi", u"svg"};
    CFolderView view;
    view.SetDocument(&doc);
    view.Create(nullptr, nullptr, 0, RECT{0, 0, 800, 600}, nullptr, 0);

    // A cold scan lists every folder; a second one finds them listed.
    std::u16string first;
    auto start = std::chrono::steady_clock::now();
    const int found = view.ScanFolder(cvplat::Utf8ToUtf16(root.string()), doc.m_ManagedMediaExtensions, 1, first);
    const double scan = benchshell::Seconds(start);
    start = std::chrono::steady_clock::now();
    view.ScanFolder(cvplat::Utf8ToUtf16(root.string()), doc.m_ManagedMediaExtensions, 1, first);
    const double rescan = benchshell::Seconds(start);
    start = std::chrono::steady_clock::now();
    benchshell::Shell("find '" + root.string() + "' -type f -printf '%s %T@\\n' > /dev/null");
    const double find = benchshell::Seconds(start);

    // The scan queued every listed folder: the agent's first pass reads every file; then, with every
    // folder queued again, a pass over unchanged files.
    PassSink sink;
    sink.Create(nullptr, u"sink", 0, RECT{0, 0, 10, 10}, nullptr, 0);
    doc.m_hFolderWindow = sink.GetSafeHwnd();
    const double firstPass = AgentPass(doc, sink);
    for (int f = 0; f < folders; ++f) {
        const fs::path folder = root / ("group" + std::to_string(f / 100)) / ("folder" + std::to_string(f));
        CvDb_EditDirectoryItemA(folder.string().c_str(), 0, CV_EDIT_CHANGED, 0, 0, 1);
    }
    const double unchangedPass = AgentPass(doc, sink);

    std::printf("files %d in %d folders, rows %d\n", found, folders, view.GetRows().Count());
    std::printf("folder scan, first       %8.3f s\n", scan);
    std::printf("folder scan, again       %8.3f s\n", rescan);
    std::printf("agent pass, all new      %8.3f s\n", firstPass);
    std::printf("agent pass, unchanged    %8.3f s\n", unchangedPass);
    std::printf("find -printf size time   %8.3f s\n", find);
    std::printf("load average: %s\n", benchshell::LoadAverage().c_str());
    view.SetDocument(nullptr);
    fs::remove_all(sandbox);
    return 0;
}
