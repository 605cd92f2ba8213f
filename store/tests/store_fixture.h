// Shared helpers of the store tests: a fresh store per test and keywords with node records.
#pragma once

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/cvstore.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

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

} // namespace cvtest
