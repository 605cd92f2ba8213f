// Creates 100,000 keywords in a five-level tree (ten children per node, breadth first) and then looks
// each one up by name under its parent; prints keywords per second for both. Two sets of names: numbered
// ones ("Keyword_<n>"), whose byte sums crowd into few hash chains, and word-like ones of varied letters
// and lengths, closer to a real vocabulary.
#include "cvstore/cvstore.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kKeywords = 100000;
constexpr std::size_t kFanOut = 10;

std::vector<std::string> NumberedNames() {
    std::vector<std::string> names(kKeywords + 1);
    for (std::size_t i = 1; i <= kKeywords; ++i)
        names[i] = "Keyword_" + std::to_string(i);
    return names;
}

std::vector<std::string> WordNames() {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> length(4, 16);
    std::uniform_int_distribution<int> letter(0, 25);
    std::set<std::string> used;
    std::vector<std::string> names(kKeywords + 1);
    for (std::size_t i = 1; i <= kKeywords; ++i) {
        std::string word;
        do {
            word.clear();
            const int n = length(random);
            for (int c = 0; c < n; ++c)
                word.push_back(static_cast<char>((c == 0 ? 'A' : 'a') + letter(random)));
        } while (!used.insert(word).second);
        names[i] = word;
    }
    return names;
}

bool Run(const char *label, const std::vector<std::string> &names) {
    InitDataBase(0);
    std::vector<uint32_t> numbers(kKeywords + 1);
    numbers[0] = CvDb_FindOrCreateKeyword("bench_root", CV_CREATE_PLAIN, 0, nullptr, 0, 0, 0);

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
    std::printf("%s names: created %zu keywords in %.3f s: %.0f keywords/s\n", label, kKeywords, create,
                kKeywords / create);
    std::printf("%s names: looked up %zu keywords in %.3f s: %.0f keywords/s (%zu not found)\n", label, kKeywords,
                lookup, kKeywords / lookup, wrong);
    CvDb_FreeAll(0, 1, 0);
    return wrong == 0;
}

} // namespace

int main() {
    const bool numbered = Run("numbered", NumberedNames());
    const bool words = Run("word-like", WordNames());
    return numbered && words ? 0 : 1;
}
