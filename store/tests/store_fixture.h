// Shared helpers of the store tests: a fresh store per test and keywords with node records.
#pragma once

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/cvstore.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace cvtest {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
    }
    void TearDown() override { CvDb_FreeAll(0, 1, 0); }
};

// A keyword under parent with a node record of the given type; root 0 makes it its own namespace root.
inline uint32_t MakeNode(const char *name, uint32_t parent, int type, uint32_t root = UINT32_MAX,
                         uint8_t compartment = 0) {
    const uint32_t k = CvDb_FindOrCreateKeyword(name, CV_CREATE_PLAIN, parent, nullptr, 0, 0, 0);
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "test"));
    r->keyword = k;
    r->node_type = static_cast<uint8_t>(type);
    r->compartment = compartment;
    if (root == 0) {
        r->root = k;
        cvstore::g_kw.parents[k] = k;
    } else {
        r->root = root == UINT32_MAX && parent ? CvDbu_GetTS(parent)->root : root;
    }
    cvstore::g_kw.support[k] = r;
    return k;
}

// The node record of a keyword.
inline perTreenode *Rec(uint32_t k) {
    return cvstore::g_kw.support[k];
}

// Binds the namespace root to the URI, as loading its vocabulary does.
inline void BindUri(uint32_t root, const char *uri) {
    cvstore::StoreGuard lock(cvstore::StoreMutex());
    uint32_t *slot = CvDb_FindUriSlot(uri, 0);
    const uint32_t number = CvDb_AddUri(uri, slot);
    cvstore::g_uris.roots[number] = root;
    cvstore::g_kw.support[root]->uri_number = number;
}

// A namespace root bound to the URI.
inline uint32_t MakeRoot(const char *name, const char *uri) {
    const uint32_t root = MakeNode(name, 0, CV_NT_ROOT, 0);
    BindUri(root, uri);
    return root;
}

// The root of the system's "places" vocabulary, made as loading it would; uri receives its URI.
inline uint32_t MakePlacesRoot(std::string &uri) {
    char out[512] = {};
    if (CvMarkup_MakeUri(CV_CORE_PREFIX, "places", 1, 1, out, sizeof out, 0) != 0)
        return 0;
    uri = out;
    return CvDbs_FindUniverseRootForNamespace(0, nullptr, out, 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr, nullptr, nullptr);
}

// The names of the parent's children in sibling order, each followed by a blank.
inline std::string ChildNames(uint32_t parent) {
    std::string out;
    for (uint32_t x = cvstore::g_kw.childs[parent]; x != 0; x = cvstore::g_kw.siblings[x])
        out += std::string(cvstore::NameOf(x)) + " ";
    return out;
}

// A keyword without a node record (a string-property or text keyword).
inline uint32_t MakePlain(const char *name, uint32_t parent) {
    return CvDb_FindOrCreateKeyword(name, CV_CREATE_STRING_PROPERTY, parent, nullptr, 0, 0, 0);
}

// A keyword list that owns its arrays and frees them when the test ends.
struct List : CV_KWLIST_STRUCT_T {
    List() : CV_KWLIST_STRUCT_T{} { owned = 1; }
    ~List() { CvMarkup_FreeKwList(this); }
    List(const List &) = delete;
    List &operator=(const List &) = delete;
};

// A list of texts (such as language codes) that owns and frees them.
struct Languages : CV_KWLIST_STRUCT_T {
    explicit Languages(std::initializer_list<const char *> texts) : CV_KWLIST_STRUCT_T{} {
        owned = 1;
        for (const char *t : texts)
            CvMarkup_AddString(this, t);
    }
    ~Languages() { CvMarkup_FreeKwAllocList(this); }
    Languages(const Languages &) = delete;
    Languages &operator=(const Languages &) = delete;
};

// One tag of an image: keyword, parent entry and value; entry 0 is the image's own slot.
struct Tag {
    uint32_t keyword;
    uint32_t parent = 0;
    uint64_t value = 0;
};

// The image <folder>/<name>, made when missing, with the tags appended as its slots.
inline uint32_t ImageWith(const char *name, const std::vector<Tag> &tags, const char *folder = "/pics") {
    const uint32_t image = CvDbE_SpecifyImageFilenameA(folder, name, '/', 0);
    CV_TAGS_T list{};
    CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
    for (const Tag &t : tags)
        CvMarkup_AugmentTags(&list, t.keyword, t.parent, t.value, 0);
    EXPECT_EQ(CvDbE_MoveImage(image, 0, &list), 0);
    CvMarkup_ReleaseTags(&list);
    return image;
}

// A resident text value: a tagged copy that the image owns once it is a slot value.
inline uint64_t TextValue(const char *text) {
    const size_t n = std::strlen(text);
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(n + 1), 1, "test"));
    std::memcpy(copy, text, n);
    return reinterpret_cast<uintptr_t>(copy);
}

// The date keywords of the EXIF, TIFF and file-statistics vocabularies, bound to their URIs as loading
// the vocabularies does, and the EXIF GPS keywords.
struct DateVocabularies {
    uint32_t exif = MakeRoot("exif", CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv");
    uint32_t tiff = MakeRoot("tiff", CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv");
    uint32_t stat = MakeRoot("stat", CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    uint32_t original = MakeNode("DateTimeOriginal", exif, CV_NT_PARAM_NODE);
    uint32_t digitised = MakeNode("DateTime", tiff, CV_NT_PARAM_NODE);
    uint32_t mtime = MakeNode("mtime", stat, CV_NT_PARAM_NODE);
    uint32_t latitude = MakeNode("GPSLatitude", exif, CV_NT_PARAM_NODE);
    uint32_t longitude = MakeNode("GPSLongitude", exif, CV_NT_PARAM_NODE);
    uint32_t latitude_ref = MakeNode("GPSLatitudeRef", exif, CV_NT_PARAM_NODE);
    uint32_t longitude_ref = MakeNode("GPSLongitudeRef", exif, CV_NT_PARAM_NODE);
    uint32_t altitude = MakeNode("GPSAltitude", exif, CV_NT_PARAM_NODE);
    uint32_t altitude_ref = MakeNode("GPSAltitudeRef", exif, CV_NT_PARAM_NODE);

    DateVocabularies() {
        for (const uint32_t k : {original, digitised, mtime})
            Rec(k)->param_type = CV_PT_DATE;
        for (const uint32_t k : {latitude, longitude, altitude})
            Rec(k)->param_type = CV_PT_RATIONAL;
        for (const uint32_t k : {latitude_ref, longitude_ref})
            Rec(k)->param_type = CV_PT_TEXT;
        Rec(altitude_ref)->param_type = CV_PT_US_INTEGER;
    }
};

// The date value of a UTC time written "ccyy-mm-ddThh:mm:ss".
inline uint64_t Utc(const std::string &text) {
    return CvMarkup_ParseDate((text + "+00:00").c_str(), CV_DATE_ISO_ZONE, 0, 0);
}

// Frees the episode items of a grouping's item list (with their texts and image lists), then the list.
inline void FreeEpisodeItems(CV_KWLIST_STRUCT_T &items) {
    for (int32_t i = 0; i < items.count; ++i)
        if (auto *e = reinterpret_cast<CV_EPISODE_ITEM_T *>(items.keys[i])) {
            CvMarkupFree(e->path);
            CvMarkupFree(e->caption);
            CvMarkup_FreeKwList(&e->images);
            CvMarkupFree(e);
        }
    CvMarkup_FreeKwList(&items);
}

} // namespace cvtest
