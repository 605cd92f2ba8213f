// A backup to another drive with its verification, as the backup dialog's worker runs steps 5 and 4: the
// piece's paths read from the catalogue, every file copied into the piece's layout, then every copy read
// back and compared with its library file; beside `cp -r` followed by `diff -r` of the same files, and with
// cp's copies synced to disk one by one as the backup's copy does.
// Arguments: the number of files (5000 by default), their total size in MB (1024) and a scratch folder (a
// fresh temporary one). The files are made by the bench with bytes that differ from file to file.
#include "cvplatform/utf.h"
#include "cvstore/catalogue_xml.h"
#include "cvstore/images.h"
#include "cvstore/keyword_tables.h"
#include "cvtest/support.h"
#include "library/backup_dialogs.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// A file of the size whose bytes follow from its number.
bool MakeFile(const fs::path &file, std::size_t size, uint64_t seed) {
    std::vector<uint64_t> words((size + 7) / 8);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (uint64_t &w : words) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        w = x;
    }
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char *>(words.data()), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const double megabytes = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 1024.0;
    cvtest::TempDir scratch("cv_backup", argc > 3 ? fs::path(argv[3]) : fs::path());
    if (!scratch.ok()) {
        std::fprintf(stderr, "needs a scratch folder\n");
        return 1;
    }
    const auto size = static_cast<std::size_t>(megabytes * 1024 * 1024 / count);
    const fs::path library = scratch / "library" / "Photos" / "2024";
    fs::create_directories(library);
    InitDataBase(0);
    std::vector<uint32_t> images;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.JPG", i);
        const fs::path file = library / name;
        if (!MakeFile(file, size, static_cast<uint64_t>(i))) {
            std::fprintf(stderr, "could not write %s\n", file.c_str());
            return 1;
        }
        images.push_back(CvDbE_SpecifyImageFilenameU(cvplat::Utf8ToUtf16(file.string()).c_str(), u'/', 0));
    }
    std::printf("%d files of %zu bytes (%.0f MB)\n", count, size, static_cast<double>(size) * count / 1048576.0);

    // Steps 5 and 4 of a hard-disk backup: the paths on the GUI thread, the copy and the full comparison on
    // the worker, then the backup times recorded.
    const fs::path piece = scratch / "R" / "T" / "1";
    fs::create_directories(piece);
    auto start = Clock::now();
    std::vector<BackupFileTask> tasks;
    for (std::size_t i = 0; i < images.size(); ++i)
        tasks.push_back({BackupLibraryPath(images[i]), BackupCopyPath(piece, images[i]), static_cast<int32_t>(i)});
    if (!tasks.empty() && !tasks.front().copy) {
        std::fprintf(stderr, "the scratch folder's volume has no drive letter\n");
        return 1;
    }
    bool quiet = true;
    std::vector<int32_t> notCopied;
    const int copied = BackupCopyFiles(tasks, false, quiet, {}, {}, {}, notCopied);
    const double copySeconds = Seconds(start);
    start = Clock::now();
    const BackupVerifyTally tally = BackupCompareFiles(tasks, count, quiet, {}, {}, {});
    for (uint32_t image : images)
        CvDbE_AckBackup(image, 2678400u + 1, 0);
    const double verifySeconds = Seconds(start);
    if (copied != 0 || !notCopied.empty() || tally.good != count) {
        std::fprintf(stderr, "the backup failed: copy %d, %zu not copied, %d of %d verified\n", copied,
                     notCopied.size(), tally.good, count);
        return 1;
    }

    start = Clock::now();
    const bool cpDone =
        cvtest::Run({"cp", "-r", (scratch / "library").string(), (scratch / "cp").string()}).exitCode == 0;
    const double cpSeconds = Seconds(start);
    // The backup's copies reach the disk before they count as made; cp leaves that to the kernel. Syncing
    // cp's copies file by file gives the like-for-like figure.
    std::vector<std::string> syncArgv{"sync"};
    for (const auto &entry : fs::recursive_directory_iterator(scratch / "cp"))
        if (entry.is_regular_file())
            syncArgv.push_back(entry.path().string());
    start = Clock::now();
    const bool syncDone = cvtest::Run(syncArgv).exitCode == 0;
    const double syncSeconds = Seconds(start);
    start = Clock::now();
    const bool diffDone =
        cvtest::Run({"diff", "-r", (scratch / "library").string(), (scratch / "cp").string()}).exitCode == 0;
    const double diffSeconds = Seconds(start);
    if (!cpDone || !syncDone || !diffDone) {
        std::fprintf(stderr, "cp -r, sync or diff -r failed\n");
        return 1;
    }

    const double mb = static_cast<double>(size) * count / 1048576.0;
    const struct {
        const char *name;
        double seconds;
    } rows[] = {
        {"backup copy", copySeconds},
        {"backup verify", verifySeconds},
        {"backup total", copySeconds + verifySeconds},
        {"cp -r", cpSeconds},
        {"sync of cp's files", syncSeconds},
        {"diff -r", diffSeconds},
        {"cp + diff total", cpSeconds + diffSeconds},
        {"cp + sync + diff", cpSeconds + syncSeconds + diffSeconds},
    };
    for (const auto &row : rows)
        std::printf("%-20s %8.3f s  %8.1f MB/s  %8.0f files/s\n", row.name, row.seconds, mb / row.seconds,
                    count / row.seconds);
    return 0;
}
