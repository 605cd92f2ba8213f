// Start-up of the main program's document (constructor to the end of OnNewDocument) on a catalogue of the
// shipped vocabularies plus 100,000 images tagged from 20,000 keywords, beside the store's plain load of
// the same file. Prints the median of several rounds (the first argument, 5 by default).
#include "cvplatform/folders.h"
#include "cvplatform/registry.h"
#include "cvplatform/utf.h"
#include "cvstore/catalogue.h"
#include "cvstore/keyword_tables.h"
#include "document/corvanedoc.h"
#include "document/corvanedoc_internal.h"
#include "shell/corvane_app.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Takes the vector by value, so sorting leaves the caller's rounds in order. With an even count it
// gives the upper of the two middle values: of four rounds, v[2], the third smallest. The vector
// must not be empty, which main ensures by running at least one round.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool MakeCatalogue(const fs::path &output) {
    const std::string shipped = (fs::path(CV_INSTALL_DIR) / "CvDesk.cvbd").string();
    const pid_t child = fork();
    if (child == 0) {
        execl(CV_CATALOGUE_MAKER, CV_CATALOGUE_MAKER, shipped.c_str(), output.c_str(), static_cast<char *>(nullptr));
        // Reached only when execl fails. _exit ends the child without running the exit handlers or
        // flushing the stdio buffers copied from the parent, and the non-zero status makes the
        // parent return false.
        _exit(127);
    }
    int status = 0;
    // The test on child comes first because a failed fork gives -1, and waitpid(-1) would wait for
    // any child.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PointRegistryAtInstallFolder() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Corvane\\Pixtrade", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != 0)
        return false;
    const std::u16string install = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);
    // The size is in bytes and counts the terminating zero: a folder of 10 UTF-16 units is stored
    // as 22 bytes.
    const LONG set = RegSetValueExW(key, u"InstallFolder", 0, REG_SZ, reinterpret_cast<const BYTE *>(install.c_str()),
                                    static_cast<DWORD>((install.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return set == 0;
}

} // namespace

int main(int argc, char **argv) {
    // atoi gives 0 for text that is no number, so "abc" and "-3" both run one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char pattern[] = "/tmp/cvdesk_startup_XXXXXX";
    // mkdtemp writes the final name into pattern, which therefore has to be a writable array.
    if (!mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern;
    setenv("APPDATA", (dir / "appdata").c_str(), 1);
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // Qt reads the platform name while QApplication is constructed, so this has to be set before
    // it.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Has to come before the registry write below, so that the key is created under the temporary
    // folder.
    cvplat::SetRegistryLocations({dir / "config" / "user", dir / "config" / "machine"});
    if (!PointRegistryAtInstallFolder())
        return 1;
    const fs::path data = cvplat::UserDataFolder();
    fs::create_directories(data);
    const fs::path catalogue = data / "CvDesk.cvbd";
    auto t0 = Clock::now();
    if (!MakeCatalogue(catalogue))
        return 1;
    std::printf("catalogue built in %.2f s: %ju bytes\n", Seconds(t0),
                static_cast<std::uintmax_t>(fs::file_size(catalogue)));
    if (g_UserCfg.Open(data / "cvdesk.ini") != 0)
        return 1;

    const std::u16string catalogue16 = catalogue.u16string();
    const std::u16string vault16 = (data / "Corvane.cvsv").u16string();
    std::vector<double> loads, starts;
    InitDataBase(0);
    for (int round = 0; round < rounds; ++round) {
        CV_KWLIST_STRUCT_T *lists = nullptr;
        t0 = Clock::now();
        const int32_t loaded = CvDbE_LoadDataBase(0, catalogue16.c_str(), vault16.c_str(), nullptr, &lists, 15);
        // Taken before the lists are freed, so the load time leaves that work out.
        loads.push_back(Seconds(t0));
        CvDbE_FreeListOfLists(&lists);
        if (loaded != CV_LOAD_OK)
            return 1;
        // Read before the store is emptied, to be compared with what the document loads.
        const std::uint32_t images = CvDb_GetImageCount();
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);

        t0 = Clock::now();
        {
            // The clock starts before the constructor and is read before the destructor. The inner
            // block ends the document's life before CvDb_FreeAll empties the store.
            CCorvaneDoc doc;
            doc.OnNewDocument();
            starts.push_back(Seconds(t0));
            // A different count means that the two timings did not cover the same catalogue, so
            // the run ends without medians.
            if (CvDb_GetImageCount() != images)
                return 1;
        }
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
        std::printf("round %d: load %.3f s, document start-up %.3f s (%u images)\n", round + 1, loads.back(),
                    starts.back(), images);
    }
    std::printf("medians of %d rounds: load %.3f s, document start-up %.3f s\n", rounds, Median(loads), Median(starts));
    fs::remove_all(dir);
    return 0;
}
