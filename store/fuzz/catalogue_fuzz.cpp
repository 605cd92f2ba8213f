// Fuzz target: any bytes as a catalogue file, loaded from memory into an empty store. The loader must
// stay inside the buffer, and a failed load must leave the store empty and the caller's texts as they
// were. What a load made is freed after each input, and the store must then be back at its start.
#include "catalogue/catalogue_internal.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/cvstore.h"
#include "cvstore/images.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/namespaces.h"
#include "store_mark.h"
#include "tables/image_state.h"
#include "tables/store_state.h"
#include "tables/store_teardown.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>

namespace {

void FreeTexts(CV_KWLIST_STRUCT_T &list) {
    for (std::int32_t i = 0; i < list.count; ++i) {
        void *key = reinterpret_cast<void *>(list.keys[i]);
        if (key)
            CvMarkup_Free(&key);
    }
    CvMarkup_FreeKwList(&list);
}

std::uint32_t Node(const char *name, std::uint32_t parent, std::uint8_t param_type, bool root = false) {
    const std::uint32_t k = CvDb_FindOrCreateKeyword(name, CV_CREATE_PLAIN, parent, nullptr, 0, 0, 0);
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "seed"));
    r->keyword = k;
    r->node_type = root ? 6 : 3;
    r->param_type = param_type;
    r->root = root ? k : cvstore::g_kw.support[parent]->root;
    if (root)
        cvstore::g_kw.parents[k] = k;
    cvstore::g_kw.support[k] = r;
    if (param_type)
        cvstore::g_kw.status[k] |= CV_KS_ENABLED;
    return k;
}

std::uint64_t Block(const void *bytes, std::size_t n) {
    void *copy = CvMarkup_Calloc(static_cast<std::int32_t>(n), 1, "seed");
    std::memcpy(copy, bytes, n);
    return reinterpret_cast<std::uintptr_t>(copy);
}

void Tag(std::uint32_t image, std::initializer_list<std::pair<std::uint32_t, std::uint64_t>> tags) {
    CV_TAGS_T list{};
    CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
    for (const auto &[keyword, value] : tags)
        CvMarkup_AugmentTags(&list, keyword, 0, value, 0);
    CvDbE_MoveImage(image, 0, &list);
    CvMarkup_ReleaseTags(&list);
}

// Seed catalogues written by the store's own writer: an almost empty one and one with a namespace,
// folders, images and every kind of value block.
void WriteSeeds(const std::filesystem::path &folder) {
    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    CvDbE_SpecifyImageFilenameA("/a", "one.jpg", '/', 0);
    CvDbE_SaveDataBase(0, (folder / "small.cvbd").u16string().c_str(), nullptr);

    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    const std::uint32_t root = Node("people", 0, 0, true);
    const char *uri = "http://example.org/people/";
    std::uint32_t *slot = CvDb_FindUriSlot(uri, 0);
    const std::uint32_t u = CvDb_AddUri(uri, slot);
    cvstore::g_uris.roots[u] = root;
    cvstore::g_kw.support[root]->uri_number = u;
    const std::uint32_t anna = Node("Anna", root, 0);
    const std::uint32_t caption = Node("caption", root, 4);
    const std::uint32_t shape = Node("shape", root, 13);
    const std::uint32_t where = Node("where", root, 14);
    for (int i = 1; i <= 3; ++i)
        CvDbE_SpecifyImageFilenameA(i < 3 ? "/photos/2026" : "/photos/2025", ("p" + std::to_string(i)).c_str(), '/', 0);
    const double polygon[3] = {3, 0.5, 0.25};
    unsigned char gps[32] = {1, 2, 3};
    const std::string long_text(300, 'x');
    Tag(1, {{anna, 0}, {caption, Block("short", 6)}});
    Tag(2, {{caption, Block(long_text.c_str(), long_text.size() + 1)}, {shape, Block(polygon, sizeof polygon)}});
    Tag(3, {{where, Block(gps, sizeof gps)}, {CV_SLOT_REGION, 0}, {anna, 0}});
    CV_KWLIST_STRUCT_T *lists = nullptr;
    CvDbE_SetListOfLists(&lists, 15);
    CvMarkup_ModifyKwList(reinterpret_cast<CV_KWLIST_STRUCT_T *>(lists->keys[3]), anna, 1, CV_KW_APPEND, "seed");
    CV_KWLIST_STRUCT_T texts{};
    CvMarkup_ModifyKwList(&texts, Block("alpha", 6), 1, CV_KW_APPEND, "seed");
    CvDbE_SaveDataBase(0, (folder / "full.cvbd").u16string().c_str(), &texts);
    FreeTexts(texts);
    cvstore::g_catalogue.lists = nullptr;
    CvDbE_FreeListOfLists(&lists);
}

cvfuzz::StoreMark &Mark() {
    static cvfuzz::StoreMark mark;
    return mark;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (const char *seeds = std::getenv("CV_FUZZ_SEEDS"))
        WriteSeeds(seeds);
    cvstore::EmptyStoreInPlace();
    Mark().Take();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    CV_KWLIST_STRUCT_T texts{};
    CV_KWLIST_STRUCT_T *lists = nullptr;
    std::int32_t result;
    {
        cvstore::StoreGuard lock(cvstore::StoreMutex());
        result = cvstore::CvDb_LoadCatalogueBytes(std::span<const unsigned char>(data, size), &texts, &lists, 15, 0);
        cvstore::g_catalogue.lists = nullptr;
    }
    if (result != CV_LOAD_OK &&
        (texts.count != 0 || lists != nullptr || cvstore::g_kw.count != 1 || cvstore::g_side.image_count != 1))
        std::abort();
    FreeTexts(texts);
    CvDbE_FreeListOfLists(&lists);
    // A loaded catalogue replaced the whole store, the marked part too: it is made empty afresh.
    if (!Mark().Restore()) {
        cvstore::StoreGuard lock(cvstore::StoreMutex());
        cvstore::EmptyStoreInPlace();
        Mark().Take();
    }
    if (!Mark().AtMark())
        std::abort();
    return 0;
}
