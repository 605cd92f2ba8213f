// Fuzz target: any bytes as a document of the kind chosen by the first byte, read by the text reader
// with the caller records that the element families fill (a tree, a search, a forum list, a GPS track),
// and, for the XMP kinds, by the packet start search. The reader must stay inside its buffer. Every input
// starts from the same store: the catalogue named by CV_FUZZ_CATALOGUE (the shipped vocabularies) or an
// empty one; what an input made is freed after it, and the store must then be back at its start. With
// CV_FUZZ_SEEDS naming a folder of the seeds of seeds.sh, it first adds a tag set and a saved search that
// the store writes.
#include "catalogue/catalogue_internal.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/active_tree.h"
#include "cvstore/cvstore.h"
#include "cvstore/gps_tracks.h"
#include "cvstore/search_context.h"
#include "cvstore/xml_reader.h"
#include "graph/graph_internal.h"
#include "store_mark.h"
#include "tables/store_teardown.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

namespace {

constexpr std::int32_t kKinds[] = {2, 3, 4, 6, 7, 8, 11, 12, 13, 14, 0x20, 0x21, 0x23, 0x33};
constexpr std::int32_t kSearchKind = 4;
constexpr std::int32_t kForumKind = 6;

void FreeForumItems(CV_KWLIST_STRUCT_T &list) {
    for (std::int32_t i = 0; i < list.count; ++i) {
        auto *item = reinterpret_cast<CV_FORUM_ITEM_T *>(list.keys[i]);
        if (!item)
            continue;
        void *text = item->text;
        CvMarkup_Free(&text);
        void *record = item;
        CvMarkup_Free(&record);
    }
    CvMarkup_FreeKwList(&list);
}

std::vector<unsigned char> &BaseCatalogue() {
    static std::vector<unsigned char> bytes;
    return bytes;
}

cvfuzz::StoreMark &Mark() {
    static cvfuzz::StoreMark mark;
    return mark;
}

// The store every input starts from, made afresh.
void BuildBase() {
    cvstore::StoreGuard lock(cvstore::StoreMutex());
    cvstore::EmptyStoreInPlace();
    const std::vector<unsigned char> &bytes = BaseCatalogue();
    if (!bytes.empty()) {
        CV_KWLIST_STRUCT_T texts{};
        if (cvstore::CvDb_LoadCatalogueBytes(bytes, &texts, nullptr, 15, 0) != CV_LOAD_OK)
            std::abort();
        CvMarkup_FreeKwAllocList(&texts);
    }
    Mark().Take();
}

std::string ReadWhole(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Seed inputs written by the store's own writers over the seed vocabulary "i" (read first): a tag set
// (an active tree of a tab, a button below an anchor, and a pointer) and a saved search (an "any" and an
// "all" term with a title), as the program saves them. Their first bytes read them as a tag set into a
// tree and as a saved search.
void WriteWriterSeeds(const std::filesystem::path &folder) {
    std::string vocabulary = ReadWhole(folder / "i");
    if (vocabulary.size() < 2)
        std::abort();
    CV_ERROR_STRUCT_T errors{};
    CvDbE_ProcessXMLString(vocabulary.data() + 1, nullptr, nullptr, 0, kKinds[1], u"seed", 0, 0, 0, &errors, nullptr, 0,
                           0, 0, 0, 0, u"en", "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "en",
                           0, nullptr, 0);
    CvDbu_FreeErrorList(&errors);
    const std::uint32_t root = CvDbs_GetRoot("http://www.corvane.example/xml/j/o/john/trips_01_001.cvtv");
    const std::uint32_t places = root ? cvstore::LiveChildNamed(root, "places") : 0;
    const std::uint32_t alps = places ? cvstore::LiveChildNamed(places, "alps") : 0;
    if (!alps)
        std::abort();
    CTreeCtrl active;
    const HTREEITEM top = active.InsertItem(reinterpret_cast<LPCWSTR>(u"Tag set"));
    CvDbE_PutTsInActiveTree(cvstore::Record(places), top, nullptr, &active, nullptr, 1, 1, 0, nullptr, 0, nullptr, "en",
                            0);
    const HTREEITEM anchor = CvDbE_InsertAnchorPoint(&active, cvstore::Record(places)->active_tree_item, nullptr);
    CvDbE_PutTsInActiveTree(cvstore::Record(alps), anchor, TVI_LAST, &active, nullptr, 1, 1, 0, nullptr, 0, nullptr,
                            "en", 1);
    CvDbT_PutInPointer(&active, cvstore::Record(root)->active_tree_item,
                       "/\"http://www.corvane.example/xml/j/o/john/trips_01_001.cvtv\":\"/places/alps\"", nullptr);
    const std::filesystem::path saved = folder / "tagset.xml";
    if (CvDb_SaveActiveTree(&active, top, saved.u16string().c_str(), nullptr, "http://www.corvane.example") != 0)
        std::abort();
    std::ofstream(folder / "tagset", std::ios::binary) << '\x46' << ReadWhole(saved);
    std::filesystem::remove(saved);
    active.DeleteAllItems();

    SearchContext *search = nullptr;
    CvDb_RefreshSearchContext(&search);
    std::int32_t result = -1;
    std::int32_t group = 1;
    CvDbE_AugmentSearch(cvstore::Record(alps), static_cast<std::int32_t>(alps), search, &group, 0, 2, 1, &result);
    group = 2;
    CvDbE_AugmentSearch(cvstore::Record(places), static_cast<std::int32_t>(places), search, &group, 0, 1, 1, &result);
    std::u16string title = u"Alps";
    CV_TAGSET_HEADER_T header{};
    header.texts[0] = title.data();
    CV_XML_STRUCT_T document{};
    document.tag = "seed";
    CvDb_SaveSearch(search, &document, &header);
    if (!document.text)
        std::abort();
    std::ofstream(folder / "search", std::ios::binary) << '\x02' << std::string_view(document.text, document.used);
    CvMarkup_xml_free(document.text);
    CvDb_DestroySearchContext(search);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (const char *seeds = std::getenv("CV_FUZZ_SEEDS"))
        WriteWriterSeeds(seeds);
    if (const char *path = std::getenv("CV_FUZZ_CATALOGUE")) {
        std::ifstream in(path, std::ios::binary);
        BaseCatalogue().assign(std::istreambuf_iterator<char>(in), {});
        if (BaseCatalogue().empty())
            std::abort();
    }
    BuildBase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::int32_t kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    // The text is NUL-ended and exactly as long as its bytes, so that reads past the end are caught.
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');
    CV_ERROR_STRUCT_T errors{};
    // Bit 0x40 of the first byte gives the reader a tree to fill; bit 0x20 a GPS track to apply.
    CTreeCtrl tree;
    CTreeCtrl *tree_given = (data[0] & 0x40) ? &tree : nullptr;
    CV_GPS_TRACK_STRUCT_T track{};
    const bool with_track = (data[0] & 0x20) != 0;
    // Only a saved search reads into a search context, as in the program.
    SearchContext *search = nullptr;
    if (kind == kSearchKind)
        CvDb_CreateSearchContext(&search);
    CV_KWLIST_STRUCT_T forums{};
    forums.owned = 1;
    CvDbE_ProcessXMLString(text.data(), tree_given, nullptr, 0, kind, u"fuzz", 0,
                           kind == kForumKind ? reinterpret_cast<intptr_t>(&forums) : 0, 0, &errors, search, 0,
                           data[0] & 0x80 ? 1 : 0, 0, 0, 0, u"en", "en", nullptr, 1, 0, with_track ? &track : nullptr,
                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, with_track ? CV_READ_GPS_TRACK : 0, 0, 0, "en", 0, nullptr, 0);
    CvDbu_FreeErrorList(&errors);
    FreeForumItems(forums);
    if (search)
        CvDb_DestroySearchContext(search);
    // Item data of the filled tree points into the store, so the tree goes before the store is reset.
    tree.DeleteAllItems();
    if (!Mark().Restore())
        BuildBase();
    if (!Mark().AtMark())
        std::abort();
    return 0;
}
