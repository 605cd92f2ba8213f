// Saves and loads a catalogue of 100,000 images in 2,000 folders, tagged with 10 of 20,000 keywords
// each, and compares both times with copying the saved file on the same disk with cp. Prints the file
// size, the times and the ratios; the goal is each ratio under 3.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/cvstore.h"
#include "store_state.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kImages = 100000;
constexpr std::uint32_t kFolders = 2000;
constexpr std::uint32_t kKeywords = 20000;
constexpr std::uint32_t kRoots = 20;
constexpr std::uint32_t kTagsPerImage = 10;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

std::uint32_t Node(const std::string &name, std::uint32_t parent, std::uint32_t root) {
    const std::uint32_t k = CvDb_FindOrCreateKeyword(name.c_str(), CV_CREATE_PLAIN, parent, nullptr, 0, 0, 0);
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "bnch"));
    r->keyword = k;
    r->node_type = root ? 3 : 6;
    r->root = root ? root : k;
    if (!root)
        cvstore::g_kw.parents[k] = k;
    cvstore::g_kw.support[k] = r;
    return k;
}

std::vector<std::uint32_t> BuildKeywords() {
    std::vector<std::uint32_t> tags;
    tags.reserve(kKeywords);
    for (std::uint32_t n = 0; n < kRoots; ++n) {
        const std::uint32_t root = Node("vocabulary_" + std::to_string(n), 0, 0);
        for (std::uint32_t c = 0; c < kKeywords / kRoots; ++c)
            tags.push_back(Node("term_" + std::to_string(n) + "_" + std::to_string(c), root, root));
    }
    return tags;
}

bool BuildImages(const std::vector<std::uint32_t> &tags) {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<std::size_t> pick(0, tags.size() - 1);
    for (std::uint32_t i = 0; i < kImages; ++i) {
        const std::string folder =
            "/home/user/Pictures/" + std::to_string(2000 + i % 20) + "/event_" + std::to_string(i % kFolders);
        const std::string name = "IMG_" + std::to_string(100000 + i) + ".JPG";
        const std::uint32_t image = CvDbE_SpecifyImageFilenameA(folder.c_str(), name.c_str(), '/', 0);
        if (image == 0)
            return false;
        CV_TAGS_T list{};
        CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
        for (std::uint32_t t = 0; t < kTagsPerImage; ++t)
            CvMarkup_AugmentTags(&list, tags[pick(random)], 0, 0, 0);
        const int32_t moved = CvDbE_MoveImage(image, 0, &list);
        CvMarkup_ReleaseTags(&list);
        if (moved != 0)
            return false;
    }
    return true;
}

void FreeLists(CV_KWLIST_STRUCT_T *outer) {
    if (!outer)
        return;
    for (int32_t i = 0; i < outer->count; ++i) {
        void *inner = reinterpret_cast<void *>(outer->keys[i]);
        CvMarkup_FreeKwList(inner);
        CvMarkup_Free(&inner);
    }
    CvMarkup_FreeKwList(outer);
    void *block = outer;
    CvMarkup_Free(&block);
}

double CopyTime(const fs::path &from, const fs::path &to, bool then_sync) {
    std::system("sync");
    const std::string command = "cp '" + from.string() + "' '" + to.string() + "'" +
                                (then_sync ? " && sync '" + to.string() + "'" : std::string());
    const auto t0 = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = Seconds(t0);
    fs::remove(to);
    return status == 0 ? seconds : -1;
}

} // namespace

int main() {
    char pattern[] = "/tmp/cvbd_bench_XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern;
    setenv("APPDATA", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    const fs::path catalogue = dir / "CvDesk.cvbd";
    const std::u16string catalogue16 = catalogue.u16string();
    const std::u16string vault16 = (dir / "CvDesk.cvsv").u16string();

    InitDataBase(0);
    CV_KWLIST_STRUCT_T *lists = nullptr;
    if (CvDbE_LoadDataBase(0, catalogue16.c_str(), vault16.c_str(), nullptr, &lists, 15) != CV_LOAD_NO_FILE)
        return 1;
    auto t0 = Clock::now();
    const std::vector<std::uint32_t> tags = BuildKeywords();
    if (!BuildImages(tags))
        return 1;
    CvDbE_SetListOfLists(&lists, 15);
    std::printf("built %u images in %u folders, %u keywords, %u tags per image in %.2f s\n", kImages, kFolders,
                kKeywords, kTagsPerImage, Seconds(t0));

    t0 = Clock::now();
    if (CvDbE_SaveDataBase(0, catalogue16.c_str(), nullptr) != 0)
        return 1;
    const double save = Seconds(t0);
    const auto size = fs::file_size(catalogue);

    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    FreeLists(lists);
    lists = nullptr;
    t0 = Clock::now();
    const int32_t loaded = CvDbE_LoadDataBase(0, catalogue16.c_str(), vault16.c_str(), nullptr, &lists, 15);
    const double load = Seconds(t0);
    if (loaded != CV_LOAD_OK)
        return 1;

    const double copy = CopyTime(catalogue, dir / "copy.cvbd", false);
    const double copy_sync = CopyTime(catalogue, dir / "copy.cvbd", true);
    std::printf("file size: %ju bytes (%.1f MB)\n", static_cast<std::uintmax_t>(size), size / 1e6);
    std::printf("save: %.3f s (written, synced and renamed)\n", save);
    std::printf("load: %.3f s\n", load);
    std::printf("cp: %.3f s; cp then sync of the copy: %.3f s\n", copy, copy_sync);
    std::printf("save / cp: %.2f (goal < 3); save / (cp + sync): %.2f\n", save / copy, save / copy_sync);
    std::printf("load / cp: %.2f (goal < 3)\n", load / copy);

    CvDb_FreeAll(0, 1, 0);
    FreeLists(lists);
    fs::remove_all(dir);
    return 0;
}
