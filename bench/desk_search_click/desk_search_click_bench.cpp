// A label click in the structured-search tree over a catalogue of 100,000 pictures and 20,000 keywords
// (20 tabs of 999 buttons, each picture tagged with 3 buttons and a capture date), in the running frame on
// Qt's offscreen platform: from the click to the thumbstrip's file list built. Each run clicks another
// button in a fresh search. The anchor is the store's search that the click ran, run again.
// Argument: the number of runs (5 by default); every run and the medians are printed.
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "metadata/whack_search_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "search_catalogue.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"

#include "cvplatformgui/controls.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// The end of the measured span: the thumbstrip is handed its list.
class Strip : public CThumbsListCtrl {
public:
    void LoadFromFileList(std::unique_ptr<CThumbListDesc> desc) override {
        built = Clock::now();
        files = desc->m_files.size();
    }
    Clock::time_point built;
    std::size_t files = 0;
};

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::filesystem::path dir = deskbench::MakeSandbox("desk_search_click_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication qt(argc, argv);
    CCorvaneApp app;
    CCorvaneDoc doc;
    doc.m_nMaxSearchResult = static_cast<int>(deskbench::SearchCatalogue::kImages);
    CMainFrame frame;
    if (!deskbench::OpenSearchPane(doc, frame))
        return 1;
    Strip strip;
    doc.m_pThumbsList = &strip;

    const auto t0 = Clock::now();
    deskbench::SearchCatalogue catalogue;
    if (!deskbench::BuildSearchCatalogue(catalogue))
        return 1;
    const std::vector<std::uint32_t> &buttons = catalogue.buttons;
    std::printf("catalogue of %u pictures over %zu keywords built in %.1f s\n", deskbench::SearchCatalogue::kImages,
                buttons.size() + deskbench::SearchCatalogue::kTabs,
                std::chrono::duration<double>(Clock::now() - t0).count());

    std::vector<double> times, anchors;
    for (int run = 0; run < runs; ++run) {
        CvDb_DestroySearchContext(doc.m_pSearchContext);
        doc.m_pSearchContext = nullptr;
        CvDb_RefreshSearchContext(&doc.m_pSearchContext);
        CvDbE_DoSearch(&doc.m_pSearchContext);
        // The clicked button's item in the pane's tree, carrying its node record.
        perTreenode *clicked = CvDbu_GetTS(buttons[static_cast<std::size_t>(run) * 997 % buttons.size()]);
        if (!clicked)
            return 1;
        CTreeCtrl tree;
        tree.m_treeKind = CV_TREE_SEARCH;
        HTREEITEM item = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"button", 0, 0, 0, 0,
                                         reinterpret_cast<LPARAM>(clicked), TVI_ROOT, TVI_LAST);
        clicked->search_tree_item = item;
        strip.files = 0;
        const auto start = Clock::now();
        doc.OnSearchTreeClick(TVHT_ONITEMLABEL, &item, 0, 4, nullptr, &doc.m_pSearchContext, &tree, 0);
        if (!strip.files)
            return 1;
        times.push_back(std::chrono::duration<double, std::milli>(strip.built - start).count());
        // The store's search that the click ran, run again.
        const auto searched = Clock::now();
        CvDb_RefreshSearchContext(&doc.m_pSearchContext);
        CvDbE_DoSearch(&doc.m_pSearchContext);
        anchors.push_back(std::chrono::duration<double, std::milli>(Clock::now() - searched).count());
        std::printf("run %d: %.1f ms, %zu files in the strip\n", run + 1, times.back(), strip.files);
    }
    std::sort(times.begin(), times.end());
    std::sort(anchors.begin(), anchors.end());
    const double median = times[times.size() / 2], anchor = anchors[anchors.size() / 2];
    std::printf("label click to thumbstrip list: median %.1f ms of %d runs\n", median, runs);
    std::printf("anchor: the store's search of the clicked tag, median %.1f ms; the click takes %.1fx it\n", anchor,
                median / std::max(anchor, 0.001));
    std::printf("goal: click to the strip's list within 30 ms at 100000 pictures: %.2fx the goal (%s)\n", median / 30.0,
                median <= 30.0 ? "met" : "not met");
    doc.m_pThumbsList = nullptr;
    frame.DestroyWindow();
    std::filesystem::remove_all(dir);
    return 0;
}
