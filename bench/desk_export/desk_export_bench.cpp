// The export folder's file step, as the export thread runs it, over many JPEGs: copies and hard links
// into an empty folder, beside one `cp` (and `cp -l`) of the same files. Figures in files per second.
// Arguments: the number of files (1000 by default) and a scratch folder (a fresh temporary one).
#include "cvplatform/utf.h"
#include "cvtest/support.h"
#include "shell/main_frame.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Runs the export step over every source into a fresh folder; the seconds taken, negative on a failure.
double Export(const std::vector<fs::path> &sources, const fs::path &folder, unsigned operation) {
    fs::create_directories(folder);
    const std::u16string target = cvplat::Utf8ToUtf16(folder.string());
    const auto start = Clock::now();
    for (const fs::path &source : sources)
        if (!ExportFileToFolder(cvplat::Utf8ToUtf16(source.string()), target, operation))
            return -1;
    return Seconds(start);
}

double Cp(const std::vector<fs::path> &sources, const fs::path &folder, bool link) {
    fs::create_directories(folder);
    std::vector<std::string> argv{"cp"};
    if (link)
        argv.push_back("-l");
    for (const fs::path &source : sources)
        argv.push_back(source.string());
    argv.push_back(folder.string());
    const auto start = Clock::now();
    return cvtest::Run(argv).exitCode == 0 ? Seconds(start) : -1;
}

} // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    cvtest::TempDir scratch("cv_export", argc > 2 ? fs::path(argv[2]) : fs::path());
    if (!scratch.ok() || !cvtest::HaveTool("convert")) {
        std::fprintf(stderr, "needs a scratch folder and ImageMagick's convert\n");
        return 1;
    }
    // A camera-style JPEG (about 1 MB), copied under camera names.
    const fs::path first = scratch / "DSC_0000.JPG";
    if (cvtest::Run({"convert", "-size", "2000x1500", "plasma:", "-quality", "92", first.string()}).exitCode != 0) {
        std::fprintf(stderr, "convert could not make the picture\n");
        return 1;
    }
    fs::create_directories(scratch / "src");
    std::vector<fs::path> sources;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DSC_%04d.JPG", i + 1);
        sources.push_back(scratch / "src" / name);
        fs::copy_file(first, sources.back());
    }
    const double bytes = static_cast<double>(fs::file_size(first));
    std::printf("%d files of %.1f MB\n", count, bytes / 1e6);
    const struct {
        const char *name;
        double seconds;
    } rows[] = {
        {"export copies", Export(sources, scratch / "copies", 7)},
        {"cp", Cp(sources, scratch / "cp", false)},
        {"export hard links", Export(sources, scratch / "links", 4)},
        {"cp -l", Cp(sources, scratch / "cp_links", true)},
    };
    for (const auto &row : rows) {
        if (row.seconds < 0) {
            std::printf("%-18s failed\n", row.name);
            continue;
        }
        std::printf("%-18s %8.3f s  %10.0f files/s\n", row.name, row.seconds, count / row.seconds);
    }
    return 0;
}
