// Adds 1,000,000 images in 10,000 folders (100 each, folder by folder as a scan finds them), each tagged
// with 5 keywords, then lists the images of one keyword: one carried by every image and one carried by
// 5,000. Prints the times, the rate of adding and the resident memory.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/cvstore.h"
#include "cvstore/images.h"
#include "tables/store_state.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kFolders = 10000;
constexpr std::uint32_t kPerFolder = 100;
constexpr std::uint32_t kImages = kFolders * kPerFolder;
// Must stay at 1,000 or more: TagsOf indexes up to 701 + 298 = 999. Entry 0 of the vocabulary is
// created but falls on no image.
constexpr std::uint32_t kKeywords = 1000;
constexpr int kListRuns = 10;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Scans the process status that Linux exposes for the VmRSS line; stol skips the blanks after the
// six-character label and stops at the unit. Where the file or the line is absent the result is
// -1.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// A keyword under parent with a node record, as the vocabulary reader leaves tag keywords.
std::uint32_t MakeTag(const std::string &name, std::uint32_t parent) {
    const std::uint32_t k = CvDb_FindOrCreateKeyword(name.c_str(), CV_CREATE_PLAIN, parent, nullptr, 0, 0, 0);
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "bnch"));
    r->keyword = k;
    r->node_type = CV_NT_BUTTON;
    cvstore::g_kw.support[k] = r;
    return k;
}

// Image n carries the keyword every image has and four spread over the vocabulary; keyword 1 of the
// vocabulary falls on every 200th image.
void TagsOf(std::uint32_t n, const std::vector<std::uint32_t> &kw, std::uint32_t common, std::uint32_t out[5]) {
    // The four ranges 1-200, 201-400, 401-700 and 701-999 do not overlap, so an image never gets
    // the same keyword twice. Image 250 gets entries 51, 354, 651 and 703, the last one shared by
    // its whole folder.
    out[0] = common;
    out[1] = kw[1 + n % 200];
    out[2] = kw[201 + (n * 7 + 3) % 200];
    out[3] = kw[401 + (n * 13) % 300];
    out[4] = kw[701 + (n / kPerFolder) % 299];
}

// Keeps the fastest of the runs, which is least disturbed by other work on the machine. The count
// comes back through the reference and is that of the last run.
double ListTime(std::uint32_t keyword, std::int32_t &count) {
    double best = 1e9;
    for (int run = 0; run < kListRuns; ++run) {
        CV_KWLIST_STRUCT_T list{};
        const auto t0 = Clock::now();
        count = CvDbE_GetListOfImagesContaining(&list, keyword, "bnch");
        const auto t1 = Clock::now();
        // Freed after the second clock reading, so the time covers building the list but not
        // releasing it; the next run starts from an empty one.
        CvMarkup_FreeKwList(&list);
        best = std::min(best, Seconds(t0, t1));
    }
    return best;
}

} // namespace

int main() {
    InitDataBase(0);
    const std::uint32_t root = MakeTag("bench_root", 0);
    const std::uint32_t common = MakeTag("everywhere", root);
    std::vector<std::uint32_t> kw(kKeywords);
    for (std::uint32_t i = 0; i < kKeywords; ++i)
        kw[i] = MakeTag("tag_" + std::to_string(i), root);
    // Taken once the vocabulary exists, so that its keywords and node records do not count towards
    // the bytes per image.
    const long rss_before = ResidentKiB();

    CV_TAGS_T tags{};
    char folder[64];
    char file[64];
    const auto t0 = Clock::now();
    for (std::uint32_t n = 0; n < kImages; ++n) {
        std::snprintf(folder, sizeof folder, "/home/user/Pictures/library/folder_%05u", n / kPerFolder);
        std::snprintf(file, sizeof file, "IMG_%07u.jpg", n);
        const std::uint32_t image = CvDbE_SpecifyImageFilenameA(folder, file, '/', 0);
        std::uint32_t k[5];
        TagsOf(n, kw, common, k);
        // Resetting the count reuses one list for all images, and the zero entry that opens it has
        // to be put back before the five tags. The list is released once, after the loop.
        tags.count = 0;
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        for (std::uint32_t j = 0; j < 5; ++j)
            CvMarkup_AugmentTags(&tags, k[j], 0, j, 0);
        CvDbE_MoveImage(image, 0, &tags);
    }
    // Read before the tag list is released. The interval does include formatting the names and
    // building the tags, not just the calls into the store.
    const auto t1 = Clock::now();
    CvMarkup_ReleaseTags(&tags);
    const long rss_after = ResidentKiB();

    std::uint32_t wrong = 0;
    const auto t2 = Clock::now();
    for (std::uint32_t n = 0; n < kImages; n += 1) {
        std::snprintf(folder, sizeof folder, "/home/user/Pictures/library/folder_%05u", n / kPerFolder);
        std::snprintf(file, sizeof file, "IMG_%07u.jpg", n);
        // The last argument asks for a lookup without adding. Images are numbered from 1 in the
        // order they were added, so n = 0 must give 1; this holds only because the database was
        // empty at the start.
        if (CvDbE_SpecifyImageFilenameA(folder, file, '/', 1) != n + 1)
            ++wrong;
    }
    const auto t3 = Clock::now();

    std::int32_t all = 0, some = 0;
    const double list_all = ListTime(common, all);
    const double list_some = ListTime(kw[1], some);

    const double add = Seconds(t0, t1);
    std::printf("added %u images in %u folders with 5 keywords each in %.3f s: %.0f images/s\n", kImages, kFolders, add,
                kImages / add);
    std::printf("looked up all %u images again (lookup-only) in %.3f s (%u wrong)\n", kImages, Seconds(t2, t3), wrong);
    std::printf("listed the %d images of a keyword on every image in %.3f ms (best of %d)\n", all, list_all * 1e3,
                kListRuns);
    std::printf("listed the %d images of a keyword on every 200th image in %.3f ms (best of %d)\n", some,
                list_some * 1e3, kListRuns);
    // Growth in KiB is turned into bytes and shared out: 512,000 KiB more would print as 524 bytes
    // per image. If the memory could not be read, both values are -1 and the line shows zeros.
    std::printf("resident memory: %ld MiB before adding, %ld MiB after (%.0f bytes per image)\n", rss_before / 1024,
                rss_after / 1024, (rss_after - rss_before) * 1024.0 / kImages);

    const auto t4 = Clock::now();
    CvDb_FreeAll(0, 1, 0);
    std::printf("freed the catalogue in %.3f s\n", Seconds(t4, Clock::now()));
    // The exit code reports correctness, not speed: each lookup must give its number back, and the
    // lists must hold 1,000,000 and 5,000 images.
    const bool ok =
        wrong == 0 && all == static_cast<std::int32_t>(kImages) && some == static_cast<std::int32_t>(kImages / 200);
    return ok ? 0 : 1;
}
