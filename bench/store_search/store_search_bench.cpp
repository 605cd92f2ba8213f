// Builds 1,000,000 image records over a vocabulary of 20,000 keywords, each image tagged with 5 of them
// and a capture date, then refreshes a search context and searches for 3 keywords in the all section.
// Prints the median of 10 runs of the refresh and of the search (evaluation with sorting), and the time
// of the first search and of the first after a picture was tagged; the goals are 10 ms for the search and
// 25 ms for the refresh.
// Then adds 100,000 pictures without a date and prints the median refresh after a picture was tagged,
// which dates them all again.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/cvstore.h"
#include "cvstore/images.h"
#include "cvstore/search_context.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kImages = 1000000;
constexpr std::uint32_t kPerFolder = 1000;
// Five branches, one per tag of an image, each of 40 tabs with 99 buttons: 20,000 keywords with the
// branches and tabs.
constexpr std::uint32_t kBranches = 5;
constexpr std::uint32_t kTabs = 40;
constexpr std::uint32_t kButtons = 99;
constexpr int kRuns = 10;

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A keyword under parent with a node record, as the vocabulary reader leaves tag keywords; a root when
// parent is 0.
std::uint32_t MakeNode(const std::string &name, std::uint32_t parent, std::uint8_t type) {
    const std::uint32_t k = CvDb_FindOrCreateKeyword(name.c_str(), CV_CREATE_PLAIN, parent, nullptr, 0, 0, 0);
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "bnch"));
    r->keyword = k;
    r->node_type = type;
    r->root = parent ? cvstore::g_kw.support[parent]->root : k;
    if (!parent)
        cvstore::g_kw.parents[k] = k;
    cvstore::g_kw.support[k] = r;
    return k;
}

// A vocabulary root bound to its URI, as loading the vocabulary does.
std::uint32_t MakeRoot(const char *name, const char *uri) {
    const std::uint32_t root = MakeNode(name, 0, CV_NT_ROOT);
    cvstore::StoreGuard lock(cvstore::StoreMutex());
    std::uint32_t *slot = CvDb_FindUriSlot(uri, 0);
    const std::uint32_t number = CvDb_AddUri(uri, slot);
    cvstore::g_uris.roots[number] = root;
    cvstore::g_kw.support[root]->uri_number = number;
    return root;
}

std::uint32_t DateKeyword(const char *root_name, const char *uri, const char *name) {
    const std::uint32_t k = MakeNode(name, MakeRoot(root_name, uri), CV_NT_PARAM_NODE);
    cvstore::g_kw.support[k]->param_type = CV_PT_DATE;
    cvstore::g_kw.status[k] |= CV_KS_ENABLED;
    return k;
}

} // namespace

int main() {
    InitDataBase(0);
    const std::uint32_t captured =
        DateKeyword("exif", CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv", "DateTimeOriginal");
    DateKeyword("tiff", CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv", "DateTime");
    DateKeyword("stat", CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv", "mtime");
    const std::uint32_t root = MakeNode("bench_root", 0, CV_NT_ROOT);
    std::vector<std::vector<std::uint32_t>> tabs(kBranches);    // per branch
    std::vector<std::vector<std::uint32_t>> buttons(kBranches); // per branch, tab by tab
    std::uint32_t keywords = 1;
    for (std::uint32_t b = 0; b < kBranches; ++b) {
        const std::uint32_t branch = MakeNode("branch_" + std::to_string(b), root, CV_NT_TAB);
        ++keywords;
        for (std::uint32_t t = 0; t < kTabs; ++t) {
            const std::uint32_t tab = MakeNode("tab_" + std::to_string(b) + "_" + std::to_string(t), branch, CV_NT_TAB);
            tabs[b].push_back(tab);
            ++keywords;
            for (std::uint32_t k = 0; k < kButtons; ++k, ++keywords)
                buttons[b].push_back(
                    MakeNode("button_" + std::to_string(b) + "_" + std::to_string(t) + "_" + std::to_string(k), tab,
                             CV_NT_BUTTON));
        }
    }

    // Image n of a library carries one button of each branch, spread by a simple generator, and a capture
    // date when asked.
    CV_TAGS_T tags{};
    char folder[64];
    char file[64];
    std::uint64_t seed = 12345;
    const auto next = [&seed](std::uint32_t range) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>((seed >> 33) % range);
    };
    const auto add_picture = [&](const char *library, std::uint32_t n, bool dated) {
        std::snprintf(folder, sizeof folder, "/home/user/Pictures/%s/folder_%04u", library, n / kPerFolder);
        std::snprintf(file, sizeof file, "IMG_%07u.jpg", n);
        const std::uint32_t image = CvDbE_SpecifyImageFilenameA(folder, file, '/', 0);
        tags.count = 0;
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        for (std::uint32_t b = 0; b < kBranches; ++b)
            CvMarkup_AugmentTags(&tags, buttons[b][next(kTabs * kButtons)], 0, 0, 0);
        if (dated)
            CvMarkup_AugmentTags(&tags, captured, 0, 2678400 + 1500000000ull + next(100000000), 0);
        CvDbE_MoveImage(image, 0, &tags);
    };
    const auto t0 = Clock::now();
    for (std::uint32_t n = 0; n < kImages; ++n)
        add_picture("library", n, true);
    CvMarkup_ReleaseTags(&tags);
    const auto t1 = Clock::now();
    std::printf("built %u images with 5 tags and a capture date each over %u keywords in %.1f s\n", kImages, keywords,
                Milliseconds(t0, t1) / 1000);

    // Three tabs of different branches: an image satisfies the all section when it carries a button
    // below each, about 1 in 64,000.
    SearchContext *ctx = nullptr;
    CvDb_RefreshSearchContext(&ctx); // the first refresh also dates every image
    std::vector<double> refresh, search;
    for (int run = 0; run < kRuns; ++run) {
        const auto r0 = Clock::now();
        CvDb_RefreshSearchContext(&ctx);
        refresh.push_back(Milliseconds(r0, Clock::now()));
    }
    for (std::uint32_t b = 0; b < 3; ++b) {
        std::int32_t group = 0, result = 0;
        CvDbE_AugmentSearch(cvstore::g_kw.support[tabs[b][7]], static_cast<std::int32_t>(tabs[b][7]), ctx, &group, 0, 1,
                            1, &result);
    }
    // With an any term on the root every image that satisfies the all section is selected and sorted.
    std::int32_t group = 0, result = 0;
    CvDbE_AugmentSearch(cvstore::g_kw.support[root], static_cast<std::int32_t>(root), ctx, &group, 0, 2, 1, &result);
    // The first search learns each keyword's pictures, and so does the first after the slots change.
    const auto f0 = Clock::now();
    CvDbE_DoSearch(&ctx);
    const double first = Milliseconds(f0, Clock::now());
    for (int run = 0; run < kRuns; ++run) {
        const auto s0 = Clock::now();
        CvDbE_DoSearch(&ctx);
        search.push_back(Milliseconds(s0, Clock::now()));
    }
    std::printf("refresh of the search context: median %.1f ms of %d runs\n", Median(refresh), kRuns);
    std::printf("search for 3 keywords in the all section (evaluation and sorting): median %.1f ms of %d runs, %u "
                "images selected (goal: under 10 ms)\n",
                Median(search), kRuns, ctx->match_count);
    tags.count = 0;
    CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
    CvMarkup_AugmentTags(&tags, buttons[0][0], 0, 0, 0);
    CvDbE_MoveImage(1, 0, &tags);
    CvMarkup_ReleaseTags(&tags);
    const auto c0 = Clock::now();
    CvDbE_DoSearch(&ctx);
    std::printf("first search: %.1f ms; first search after a picture was tagged: %.1f ms\n", first,
                Milliseconds(c0, Clock::now()));

    // Pictures without a date are dated again by the first refresh after any change.
    constexpr std::uint32_t kUndated = 100000;
    for (std::uint32_t n = 0; n < kUndated; ++n)
        add_picture("undated", n, false);
    CvDb_RefreshSearchContext(&ctx);
    std::vector<double> undated;
    for (int run = 0; run < kRuns; ++run) {
        tags.count = 0;
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        CvMarkup_AugmentTags(&tags, buttons[0][1], 0, 0, 0);
        CvDbE_MoveImage(1, 0, &tags);
        const auto u0 = Clock::now();
        CvDb_RefreshSearchContext(&ctx);
        undated.push_back(Milliseconds(u0, Clock::now()));
    }
    CvMarkup_ReleaseTags(&tags);
    std::printf("refresh after a picture was tagged, with %u pictures without a date: median %.1f ms of %d runs\n",
                kUndated, Median(undated), kRuns);
    CvDb_DestroySearchContext(ctx);
    CvDb_FreeAll(0, 1, 0);
    return 0;
}
