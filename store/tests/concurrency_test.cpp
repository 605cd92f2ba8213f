// Two threads creating and looking up keywords at once: the store lock keeps the tables whole.
#include "store_fixture.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class StoreConcurrency : public cvtest::StoreTest {};

TEST_F(StoreConcurrency, CreatingAndLookingUpFromTwoThreads) {
    const uint32_t root = cvtest::MakeNode("root", 0, CV_NT_ROOT, 0);
    constexpr int kOwn = 3000;   // per thread; crosses several growths of the tables
    constexpr int kShared = 500; // made by both threads at once
    std::atomic<int> misses{0};
    std::atomic<int> mismatches{0};

    auto worker = [&](const char *prefix, std::vector<uint32_t> &shared) {
        for (int i = 0; i < kOwn; ++i) {
            const std::string name = std::string(prefix) + std::to_string(i);
            const uint32_t k =
                CvDb_FindOrCreateKeyword(name.c_str(), CV_CREATE_STRING_PROPERTY, root, nullptr, 0, 0, 0);
            if (CvDbE_LookUpKeyword(name.c_str(), root, 0, 0, 0) != k)
                ++misses;
            const std::string s = "shared_" + std::to_string(i % kShared);
            shared[static_cast<size_t>(i % kShared)] =
                CvDb_FindOrCreateKeyword(s.c_str(), CV_CREATE_STRING_PROPERTY, root, nullptr, 0, 0, 0);
            // Names of the other thread may or may not exist yet; a hit must carry the name looked up.
            const std::string other = std::string(prefix[0] == 'a' ? "b_" : "a_") + std::to_string(i);
            if (const uint32_t o = CvDbE_LookUpKeyword(other.c_str(), 0, CV_LOOKUP_ANY, 0, 0))
                if (other != CvDbE_GetKeywordName(o))
                    ++mismatches;
        }
    };
    std::vector<uint32_t> sharedA(kShared), sharedB(kShared);
    std::thread a(worker, "a_", std::ref(sharedA));
    std::thread b(worker, "b_", std::ref(sharedB));
    a.join();
    b.join();

    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(sharedA, sharedB);
    // Number 0, the root, each thread's own names and each shared name once.
    EXPECT_EQ(cvstore::g_kw.count, static_cast<uint32_t>(2 + 2 * kOwn + kShared));
    EXPECT_EQ(CvDbE_GetNewKeywordList(nullptr), 1 + 2 * kOwn + kShared); // the root too
    uint32_t children = 0;
    for (uint32_t x = CvDbu_LookupKeywordChilds(root); x; x = CvDbu_LookupKeywordSibling(x))
        ++children;
    EXPECT_EQ(children, static_cast<uint32_t>(2 * kOwn + kShared));
}

} // namespace
