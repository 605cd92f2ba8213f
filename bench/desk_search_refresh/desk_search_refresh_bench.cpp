// The structured search's rerun (CAdvancedSearch::RefreshSearch) over a catalogue of 100,000 pictures and
// 20,000 keywords, in the running frame on Qt's offscreen platform, for an All search of three keywords
// (those of the first picture, so that something matches, with the Any Tag that a click keeps): the search over every
// picture, the tree drawn again with its counts, and the file list handed to the thumbstrip. Argument: the number of
// runs (5 by default); every run and the median are printed.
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

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::filesystem::path dir = deskbench::MakeSandbox("desk_search_refresh_bench");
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
    std::printf("catalogue of %u pictures over %zu keywords built in %.1f s\n", deskbench::SearchCatalogue::kImages,
                catalogue.buttons.size() + deskbench::SearchCatalogue::kTabs,
                std::chrono::duration<double>(Clock::now() - t0).count());

    CSearchWhack &whack = doc.m_pWhackSearchView->GetSearchWhack();
    for (std::uint32_t keyword : catalogue.firstTags)
        whack.AddSearchButton(reinterpret_cast<LPARAM>(CvDbu_GetTS(keyword)), nullptr, 1, 0, 1, 0, 1 | 8, 0, 0,
                              nullptr);
    CAdvancedSearch &search = doc.m_pWhackSearchView->GetAdvancedSearch();
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        strip.files = 0;
        const auto start = Clock::now();
        search.RefreshSearch();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!strip.files)
            return 1;
        std::printf("run %d: %.1f ms, %zu files in the strip\n", run + 1, times.back(), strip.files);
    }
    std::sort(times.begin(), times.end());
    std::printf("three-keyword All rerun with tree and counts: median %.1f ms of %d runs\n", times[times.size() / 2],
                runs);
    doc.m_pThumbsList = nullptr;
    frame.DestroyWindow();
    std::filesystem::remove_all(dir);
    return 0;
}
