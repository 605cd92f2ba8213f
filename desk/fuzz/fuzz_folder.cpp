/*
 * Gives the fuzz targets one scratch folder per process, made on the first call and removed when
 * the statics go, and writes their input files. Failing to make the folder or write a file aborts
 * the process.
 */
#include "fuzz_folder.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace cvfuzz {

namespace {

struct OwnedFolder {
    OwnedFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cvfuzz-XXXXXX").string();
        // mkdtemp fills in the six X's in place, so the pattern must be a writable string.
        if (!mkdtemp(pattern.data()))
            std::abort();
        path = pattern;
    }
    ~OwnedFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

} // namespace

const std::filesystem::path &FuzzFolder() {
    static OwnedFolder folder;
    return folder.path;
}

void WriteInput(const std::filesystem::path &file, const std::uint8_t *data, std::size_t size) {
    std::FILE *f = std::fopen(file.c_str(), "wb");
    if (!f || (size != 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        std::abort();
}

std::filesystem::path SeedFolder() {
    const char *seeds = std::getenv("CV_FUZZ_SEEDS");
    return seeds ? std::filesystem::path(seeds) : std::filesystem::path();
}

} // namespace cvfuzz
