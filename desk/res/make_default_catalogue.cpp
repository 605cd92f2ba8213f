// Builds the default catalogue that a first start copies from the install folder: every shipped
// vocabulary is read into a fresh store, in the order given on the command line, and the store is saved.
//
//   make_default_catalogue <output.cvbd> <vocabulary>...
//
// Any reader failure stops the run with the reader's own report and no output, so a broken vocabulary
// can never ship. The output is reproducible: the clock is fixed and every shipped keyword is dated 0.
#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/fd_io.h"
#include "cvplatform/utf.h"
#include "cvstore/catalogue.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/param_model.h"
#include "cvstore/xml_reader.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The reader's document kind of a vocabulary, module or qualifier vocabulary file.
constexpr int32_t kVocabularyDocument = 3;
// The catalogue's list of keyword lists, as the main program makes it.
constexpr int32_t kListCount = 15;
// The fixed "now" of a run (2000-01-01T00:00:00 UTC in the store's time): namespace records keep it.
constexpr uint64_t kFixedNow = 2678400ULL + 946684800ULL;

struct ErrorList {
    CV_ERROR_STRUCT_T list{};
    ~ErrorList() { CvDbu_FreeErrorList(&list); }
};

// Reads one vocabulary; on failure prints the reader's report and returns false. A reader that ends
// early without complaint (at a construct it skips) fails too: what it left unread would not ship.
bool ReadVocabulary(const char *path) {
    cvplat::UniqueFile file(std::fopen(path, "rb"));
    std::string text;
    if (file) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
            text.append(chunk, n);
    }
    if (!file || std::ferror(file.get()) || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        std::fprintf(stderr, "%s: cannot be read\n", path);
        return false;
    }
    const std::size_t end = text.find_last_not_of(" \t\r\n") + 1;
    const std::u16string name = cvplat::Utf8ToUtf16(path);
    ErrorList errors;
    // The authentication-required word stays clear: shipped vocabularies reach users only inside the
    // catalogue, never as files that a user could exchange.
    int32_t auth_required = 0;
    const int32_t result = CvDbE_ProcessXMLFile(kVocabularyDocument, file.get(), nullptr, nullptr, 0, 0, name.c_str(),
                                                0, 0, &errors.list, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                                                0, 0, reinterpret_cast<intptr_t>(&auth_required), "en", 0);
    if (result > 0 && errors.list.count == 0 && static_cast<std::size_t>(result) >= end)
        return true;
    if (result > 0 && errors.list.count == 0)
        std::fprintf(stderr, "%s: reading ended at byte %d of %zu\n", path, result, end);
    else
        std::fprintf(stderr, "%s: the reader stopped (%d)\n", path, result);
    for (int32_t i = 0; i < errors.list.count; ++i)
        std::fprintf(stderr, "%s\n", cvplat::Utf16ToUtf8(errors.list.items[i]).c_str());
    return false;
}

// Dates every keyword of the store 0, which the statistics page shows as provided with the program.
void ClearCreationTimes() {
    std::vector<uint32_t> pending{CvDbE_Lookup_keyword_childs(0)};
    while (!pending.empty()) {
        uint32_t k = pending.back();
        pending.pop_back();
        while (k != 0) {
            if (perTreenode *r = CvDbu_GetTS(k))
                r->creation_time = 0;
            if (const uint32_t child = CvDbE_Lookup_keyword_childs(k))
                pending.push_back(child);
            const uint32_t next = CvDbE_Lookup_keyword_siblings(k);
            k = next == k ? 0 : next;
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output.cvbd> <vocabulary>...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path output = argv[1];
    std::error_code ignored;
    std::filesystem::remove(output, ignored);

    CvMarkup_SetOverrideNow(kFixedNow);
    InitDataBase(0);
    for (int i = 2; i < argc; ++i)
        if (!ReadVocabulary(argv[i]))
            return 1;
    ClearCreationTimes();

    CV_KWLIST_STRUCT_T *lists = nullptr;
    CvDbE_SetListOfLists(&lists, kListCount);
    if (CvDbE_SaveDataBase(0, output.u16string().c_str(), nullptr) != 0 || !std::filesystem::exists(output)) {
        std::fprintf(stderr, "%s: the catalogue could not be saved\n", argv[1]);
        std::filesystem::remove(output, ignored);
        return 1;
    }
    return 0;
}
