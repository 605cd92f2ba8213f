// Saves and loads a catalogue of 100,000 images (or the count given as second argument) in 2,000
// folders, tagged with 10 of 20,000 keywords each, and compares both times with copying the saved file
// on the same disk with cp. Prints the file size, the times and the ratios; the goal is each ratio
// under 3. With a third argument naming a catalogue file, only loads that file (for profiling the
// loader), and when the file does not exist yet, builds the catalogue and keeps its first save there.
#include "catalogue_builder.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/cvstore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace cvbench;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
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

// CPU seconds of this process (user and system): on a shared machine the wall time mostly says how busy
// the other programs kept the cores.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Loads the catalogue file rounds times and compares each load with cp of the file.
int LoadOnly(const fs::path &file, int rounds, const std::u16string &vault16) {
    const std::u16string file16 = file.u16string();
    const fs::path copy = fs::path(vault16).parent_path() / "copy.cvbd";
    std::vector<double> loads, cpu, copies;
    for (int round = 0; round < rounds; ++round) {
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
        CV_KWLIST_STRUCT_T *lists = nullptr;
        const double c0 = CpuSeconds();
        const auto t0 = Clock::now();
        const int32_t loaded = CvDbE_LoadDataBase(0, file16.c_str(), vault16.c_str(), nullptr, &lists, 15);
        loads.push_back(Seconds(t0));
        cpu.push_back(CpuSeconds() - c0);
        FreeLists(lists);
        if (loaded != CV_LOAD_OK)
            return 1;
        copies.push_back(CopyTime(file, copy, false));
        std::printf("round %d: load %.3f s (CPU %.3f s), cp %.3f s\n", round + 1, loads.back(), cpu.back(),
                    copies.back());
    }
    CvDb_FreeAll(0, 1, 0);
    std::printf("median load %.3f s (CPU %.3f s), cp %.3f s, load / cp %.2f (goal < 3)\n", Median(loads), Median(cpu),
                Median(copies), Median(loads) / Median(copies));
    return 0;
}

} // namespace

// The machine is shared, so each figure is the median of several rounds (the first argument, 5 by
// default); every round saves the store as loaded by the round before and loads that file again.
int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::uint32_t images = argc > 2 ? static_cast<std::uint32_t>(std::max(1, std::atoi(argv[2]))) : kImages;
    char pattern[] = "/tmp/cvbd_bench_XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern;
    setenv("APPDATA", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    const fs::path catalogue = dir / "CvDesk.cvbd";
    const std::u16string catalogue16 = catalogue.u16string();
    const std::u16string vault16 = (dir / "CvDesk.cvsv").u16string();

    const fs::path kept = argc > 3 ? fs::path(argv[3]) : fs::path();
    if (!kept.empty() && fs::exists(kept)) {
        const int status = LoadOnly(kept, rounds, vault16);
        fs::remove_all(dir);
        return status;
    }

    InitDataBase(0);
    CV_KWLIST_STRUCT_T *lists = nullptr;
    if (CvDbE_LoadDataBase(0, catalogue16.c_str(), vault16.c_str(), nullptr, &lists, 15) != CV_LOAD_NO_FILE)
        return 1;
    auto t0 = Clock::now();
    const std::vector<std::uint32_t> tags = BuildKeywords();
    if (!BuildImages(tags, images))
        return 1;
    CvDbE_SetListOfLists(&lists, 15);
    std::printf("built %u images in %u folders, %u keywords, %u tags per image in %.2f s\n", images, kFolders,
                kKeywords, kTagsPerImage, Seconds(t0));

    std::vector<double> saves, unchanged_saves, loads, copies, synced_copies;
    std::uintmax_t size = 0;
    for (int round = 0; round < rounds; ++round) {
        // A file that holds this catalogue already is only compared: the timed save starts without one.
        fs::remove(catalogue);
        t0 = Clock::now();
        if (CvDbE_SaveDataBase(0, catalogue16.c_str(), nullptr) != 0)
            return 1;
        saves.push_back(Seconds(t0));
        t0 = Clock::now();
        if (CvDbE_SaveDataBase(0, catalogue16.c_str(), nullptr) != 0)
            return 1;
        unchanged_saves.push_back(Seconds(t0));
        if (round == 0 && !kept.empty())
            fs::copy_file(catalogue, kept);
        if (round > 0 && fs::file_size(catalogue) != size)
            return 1;
        size = fs::file_size(catalogue);

        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
        FreeLists(lists);
        lists = nullptr;
        t0 = Clock::now();
        const int32_t loaded = CvDbE_LoadDataBase(0, catalogue16.c_str(), vault16.c_str(), nullptr, &lists, 15);
        loads.push_back(Seconds(t0));
        if (loaded != CV_LOAD_OK)
            return 1;

        copies.push_back(CopyTime(catalogue, dir / "copy.cvbd", false));
        synced_copies.push_back(CopyTime(catalogue, dir / "copy.cvbd", true));
        std::printf("round %d: save %.3f s, unchanged save %.3f s, load %.3f s, cp %.3f s, cp + sync %.3f s\n",
                    round + 1, saves.back(), unchanged_saves.back(), loads.back(), copies.back(), synced_copies.back());
    }
    const double save = Median(saves), load = Median(loads);
    const double copy = Median(copies), copy_sync = Median(synced_copies);
    std::printf("file size: %ju bytes (%.1f MB)\n", size, static_cast<double>(size) / 1e6);
    std::printf("medians of %d rounds:\n", rounds);
    std::printf("save: %.3f s (written, synced and renamed)\n", save);
    std::printf("save of an unchanged catalogue: %.3f s (compared with the file, not written)\n",
                Median(unchanged_saves));
    std::printf("load: %.3f s\n", load);
    std::printf("cp: %.3f s; cp then sync of the copy: %.3f s\n", copy, copy_sync);
    std::printf("save / cp: %.2f (goal < 3); save / (cp + sync): %.2f\n", save / copy, save / copy_sync);
    std::printf("load / cp: %.2f (goal < 3)\n", load / copy);

    CvDb_FreeAll(0, 1, 0);
    FreeLists(lists);
    fs::remove_all(dir);
    return 0;
}
