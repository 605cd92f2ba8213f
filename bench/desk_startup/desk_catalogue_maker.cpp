// Writes the start-up benchmark's catalogue: the shipped catalogue with the benchmark catalogue's 20,000
// keywords and 100,000 tagged images added. Arguments: the shipped catalogue and the file to write.
#include "catalogue_builder.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: desk_catalogue_maker <shipped catalogue> <output>\n");
        return 2;
    }
    const std::u16string shipped = std::filesystem::path(argv[1]).u16string();
    const std::u16string output = std::filesystem::path(argv[2]).u16string();
    const std::u16string vault = std::filesystem::path(std::string(argv[2]) + ".cvsv").u16string();
    InitDataBase(0);
    CV_KWLIST_STRUCT_T *lists = nullptr;
    if (CvDbE_LoadDataBase(0, shipped.c_str(), vault.c_str(), nullptr, &lists, 15) != CV_LOAD_OK) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::uint32_t> tags = cvbench::BuildKeywords();
    if (!cvbench::BuildImages(tags) || CvDbE_SaveDataBase(0, output.c_str(), nullptr) != 0) {
        std::fprintf(stderr, "cannot build or save the catalogue\n");
        return 1;
    }
    CvDbE_FreeListOfLists(&lists);
    CvDb_FreeAll(0, 1, 0);
    return 0;
}
