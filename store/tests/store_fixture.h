// Shared helpers of the store tests: a fresh store per test and keywords with node records.
#pragma once

#include "cvmarkup/memory.h"
#include "cvstore/cvstore.h"
#include "store_state.h"

#include <gtest/gtest.h>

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

// A keyword without a node record (a string-property or text keyword).
inline uint32_t MakePlain(const char *name, uint32_t parent) {
    return CvDb_FindOrCreateKeyword(name, CV_CREATE_STRING_PROPERTY, parent, nullptr, 0, 0, 0);
}

} // namespace cvtest
