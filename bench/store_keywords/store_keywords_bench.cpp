// Creates 100,000 keywords in a five-level tree (ten children per node, breadth first) and then looks
// each one up by name under its parent; prints keywords per second for both.
#include "cvstore/cvstore.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main() {
    constexpr std::size_t kKeywords = 100000;
    constexpr std::size_t kFanOut = 10;
    InitDataBase(0);
    const uint32_t root = CvDb_FindOrCreateKeyword("bench_root", CV_CREATE_PLAIN, 0, nullptr, 0, 0, 0);

    std::vector<std::string> names(kKeywords + 1);
    for (std::size_t i = 1; i <= kKeywords; ++i)
        names[i] = "Keyword_" + std::to_string(i);
    std::vector<uint32_t> numbers(kKeywords + 1);
    numbers[0] = root;

    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    for (std::size_t i = 1; i <= kKeywords; ++i)
        numbers[i] =
            CvDb_FindOrCreateKeyword(names[i].c_str(), CV_CREATE_PLAIN, numbers[(i - 1) / kFanOut], nullptr, 0, 0, 0);
    const auto t1 = Clock::now();
    std::size_t wrong = 0;
    for (std::size_t i = 1; i <= kKeywords; ++i)
        if (CvDbE_LookUpKeyword(names[i].c_str(), numbers[(i - 1) / kFanOut], 0, 0, 0) != numbers[i])
            ++wrong;
    const auto t2 = Clock::now();

    const double create = std::chrono::duration<double>(t1 - t0).count();
    const double lookup = std::chrono::duration<double>(t2 - t1).count();
    std::printf("created %zu keywords in %.3f s: %.0f keywords/s\n", kKeywords, create, kKeywords / create);
    std::printf("looked up %zu keywords in %.3f s: %.0f keywords/s (%zu not found)\n", kKeywords, lookup,
                kKeywords / lookup, wrong);
    CvDb_FreeAll(0, 1, 0);
    return wrong == 0 ? 0 : 1;
}
