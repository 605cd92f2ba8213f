// The structured search's rerun (CAdvancedSearch::RefreshSearch) over a catalogue of 100,000 pictures (or
// as many as asked) and 20,000 keywords, in the running frame on Qt's offscreen platform, for an All search
// of three keywords (those of the first picture, so that something matches, with the Any Tag that a click
// keeps): the search over every picture, the tree drawn again with its counts, and the file list handed to
// the thumbstrip. The anchor is the store's own search in the same run (context refresh and evaluation),
// which the rerun cannot beat. Arguments: the number of runs (5 by default) and of pictures; every run and
// the medians are printed.
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "metadata/whack_search_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "search_catalogue.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"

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

class Strip : public CThumbsListCtrl {
public:
    void LoadFromFileList(std::unique_ptr<CThumbListDesc> desc) override { files = desc->m_files.size(); }
    std::size_t files = 0;
};

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::uint32_t images =
        argc > 2 ? static_cast<std::uint32_t>(std::max(1, std::atoi(argv[2]))) : deskbench::SearchCatalogue::kImages;
    const std::filesystem::path dir = deskbench::MakeSandbox("desk_search_refresh_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication qt(argc, argv);
    CCorvaneApp app;
    CCorvaneDoc doc;
    doc.m_nMaxSearchResult = static_cast<int>(images);
    CMainFrame frame;
    if (!deskbench::OpenSearchPane(doc, frame))
        return 1;
    Strip strip;
    doc.m_pThumbsList = &strip;

    const auto t0 = Clock::now();
    deskbench::SearchCatalogue catalogue;
    catalogue.images = images;
    if (!deskbench::BuildSearchCatalogue(catalogue))
        return 1;
    std::printf("catalogue of %u pictures over %zu keywords built in %.1f s\n", images,
                catalogue.buttons.size() + deskbench::SearchCatalogue::kTabs,
                std::chrono::duration<double>(Clock::now() - t0).count());

    CSearchWhack &whack = doc.m_pWhackSearchView->GetSearchWhack();
    for (std::uint32_t keyword : catalogue.firstTags)
        whack.AddSearchButton(reinterpret_cast<LPARAM>(CvDbu_GetTS(keyword)), nullptr, 1, 0, 1, 0, 1 | 8, 0, 0,
                              nullptr);
    CAdvancedSearch &search = doc.m_pWhackSearchView->GetAdvancedSearch();
    std::vector<double> times, anchors;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        CvDb_RefreshSearchContext(&doc.m_pSearchContext);
        CvDbE_DoSearch(&doc.m_pSearchContext);
        anchors.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        strip.files = 0;
        start = Clock::now();
        search.RefreshSearch();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!strip.files)
            return 1;
        std::printf("run %d: %.1f ms (store's search %.1f ms), %zu files in the strip\n", run + 1, times.back(),
                    anchors.back(), strip.files);
    }
    const double median = Median(times), anchor = Median(anchors);
    const double goal = images > 100000 ? 100.0 : 30.0;
    std::printf("three-keyword All rerun with tree and counts: median %.1f ms of %d runs\n", median, runs);
    std::printf("anchor: the store's search alone, median %.1f ms; the rerun takes %.1fx it\n", anchor,
                median / std::max(anchor, 0.001));
    std::printf("goal: click to the strip's list within %.0f ms at %u pictures: %.2fx the goal (%s)\n", goal, images,
                median / goal, median <= goal ? "met" : "not met");
    doc.m_pThumbsList = nullptr;
    frame.DestroyWindow();
    std::filesystem::remove_all(dir);
    return 0;
}
