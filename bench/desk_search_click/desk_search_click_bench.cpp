// A label click in the structured-search tree over a catalogue of 100,000 pictures and 20,000 keywords
// (20 tabs of 999 buttons, each picture tagged with 3 buttons and a capture date), in the running frame on
// Qt's offscreen platform: from the click to the thumbstrip's file list built. Each run clicks another
// button in a fresh search. Argument: the number of runs (5 by default); every run and the median are
// printed.
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "metadata/whack_search_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"

#include "cvmarkup/uris.h"
#include "cvplatformgui/controls.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/xml_reader.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTabs = 20;
constexpr int kButtons = 999;
constexpr std::uint32_t kImages = 100000;
constexpr int kTagsPerImage = 3;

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

std::string Vocabulary(const char *uri) {
    const std::string cv = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
    const std::string ncs = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv";
    std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<xml xmlns:cv='" + cv + "' xmlns:cvncs='" + ncs +
                       "'>\n<cv:namespace cv:prefix='bench' cv:uri='" + uri + "' cv:compartment='cvmd'>";
    for (int t = 0; t < kTabs; ++t) {
        text += "<cv:element cv:element_name='tab" + std::to_string(t) + "' cvncs:buttontype='tab'>";
        for (int b = 0; b < kButtons; ++b)
            text += "<cv:element cv:element_name='b" + std::to_string(t) + "_" + std::to_string(b) +
                    "' cvncs:buttontype='button'/>";
        text += "</cv:element>";
    }
    return text + "</cv:namespace>\n</xml>\n";
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::filesystem::path dir = deskbench::MakeSandbox("desk_search_click_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication qt(argc, argv);
    CCorvaneApp app;
    CCorvaneDoc doc;
    doc.m_nHelpOptionsMask = 0;
    doc.m_nRunWizard = 0;
    doc.m_nMaxSearchResult = static_cast<int>(kImages);
    CMainFrame frame;
    if (!frame.CreateFrame())
        return 1;
    doc.HideSplashScreen();
    frame.OnShowPane(kPaneSearch);
    for (int i = 0; i < 100 && !doc.m_pWhackSearchView; ++i)
        QCoreApplication::processEvents();
    if (!doc.m_pWhackSearchView)
        return 1;
    Strip strip;
    doc.m_pThumbsList = &strip;

    const auto t0 = Clock::now();
    char uri[300] = {};
    CvMarkup_MakeUri("bench", "clicks", 1, 0, uri, sizeof uri, 0);
    std::string vocabulary = Vocabulary(uri);
    CV_ERROR_STRUCT_T errors{};
    if (CvDbE_ProcessXMLString(vocabulary.data(), nullptr, nullptr, 0, 3, u"bench", 0, 0, 0, &errors, nullptr, 0, 0, 0,
                               0, 0, nullptr, "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               nullptr, 0, nullptr, 0) <= 0)
        return 1;
    CvDbu_FreeErrorList(&errors);
    const std::uint32_t root = CvDbs_GetRoot(uri);
    std::vector<std::uint32_t> buttons;
    for (int t = 0; t < kTabs; ++t) {
        const std::uint32_t tab = CvDbE_LookUpKeyword(("tab" + std::to_string(t)).c_str(), root, 0, 0, 1);
        for (int b = 0; b < kButtons; ++b)
            buttons.push_back(
                CvDbE_LookUpKeyword(("b" + std::to_string(t) + "_" + std::to_string(b)).c_str(), tab, 0, 0, 1));
    }
    const std::uint32_t taken = CvDbE_LookUpKeyword(
        "DateTimeOriginal", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv"), 0, 0, 1);
    std::uint64_t seed = 12345;
    const auto next = [&seed](std::size_t range) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>((seed >> 33) % range);
    };
    CV_TAGS_T tags{};
    char folder[64];
    char file[64];
    for (std::uint32_t n = 0; n < kImages; ++n) {
        std::snprintf(folder, sizeof folder, "/home/user/Pictures/folder_%03u", n / 1000);
        std::snprintf(file, sizeof file, "IMG_%06u.jpg", n);
        const std::uint32_t image = CvDbE_SpecifyImageFilenameA(folder, file, '/', 0);
        tags.count = 0;
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        for (int k = 0; k < kTagsPerImage; ++k)
            CvMarkup_AugmentTags(&tags, buttons[next(buttons.size())], 0, 0, 0);
        CvMarkup_AugmentTags(&tags, taken, 0, 1500000000ull + next(100000000), 0);
        CvDbE_MoveImage(image, 0, &tags);
    }
    CvMarkup_ReleaseTags(&tags);
    std::printf("catalogue of %u pictures over %zu keywords built in %.1f s\n", kImages, buttons.size() + kTabs,
                std::chrono::duration<double>(Clock::now() - t0).count());

    std::vector<double> times;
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
        std::printf("run %d: %.1f ms, %zu files in the strip\n", run + 1, times.back(), strip.files);
    }
    std::sort(times.begin(), times.end());
    std::printf("label click to thumbstrip list: median %.1f ms of %d runs\n", times[times.size() / 2], runs);
    doc.m_pThumbsList = nullptr;
    frame.DestroyWindow();
    std::filesystem::remove_all(dir);
    return 0;
}
