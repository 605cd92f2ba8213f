// Reads one vocabulary whose single tab holds 100,000 sibling buttons with anagram names (every name a
// different order of the same twelve letters, so all of them share one chain of the byte-sum name hash),
// twice: the first read creates the keywords, the second finds them. Then looks every sibling up by name
// under its parent. Then the same with short names (five letters or fewer), which are looked up apart
// from longer ones. Prints the time of each step.
#include "cvmarkup/uris.h"
#include "cvstore/cvstore.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/xml_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kOwn = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
const std::string kNcs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";

std::vector<std::string> AnagramNames(int count) {
    std::vector<std::string> names;
    names.reserve(count);
    std::string letters = "abcdefghijkl";
    do
        names.push_back(letters);
    while (static_cast<int>(names.size()) < count && std::next_permutation(letters.begin(), letters.end()));
    return names;
}

// Distinct names of at most four letters: aaaa, baaa, ... (26^4 of them).
std::vector<std::string> ShortNames(int count) {
    std::vector<std::string> names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::string name;
        for (int n = i, digit = 0; digit < 4; ++digit, n /= 26)
            name += static_cast<char>('a' + n % 26);
        names.push_back(name);
    }
    return names;
}

std::string Vocabulary(const std::string &uri, const std::vector<std::string> &names) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + kOwn + "' xmlns:cvncs='" + kNcs +
                      "'>\n<cv:namespace cv:prefix='anagrams' xmlns:cv='" + kOwn + "' xmlns:cvncs='" + kNcs +
                      "' cv:uri='" + uri + "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'>\n" +
                      "<cv:element cv:element_name='letters' cvncs:buttontype='tab'>\n";
    for (const std::string &name : names)
        doc += " <cv:element cv:element_name='" + name + "' cvncs:buttontype='button'/>\n";
    doc += "</cv:element>\n</cv:namespace>\n</xml>\n";
    return doc;
}

bool Read(const char *label, const std::string &document, int count) {
    std::string text = document;
    CV_ERROR_STRUCT_T errors{};
    FILE *file = fmemopen(text.data(), text.size(), "r");
    const auto t0 = Clock::now();
    const int32_t result = CvDbE_ProcessXMLFile(3, file, nullptr, nullptr, 0, 0, u"anagrams.cvtv", 0, 0, &errors,
                                                nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::fclose(file);
    const bool ok = result > 0 && errors.count == 0;
    std::printf("%-12s %6d siblings  %8.3f s  (%s)\n", label, count, seconds, ok ? "read" : "failed");
    CvDbu_FreeErrorList(&errors);
    return ok;
}

// Reads the siblings twice and looks each up under its parent; false when a step fails.
bool RunCase(const char *what, const std::vector<std::string> &names) {
    const int count = static_cast<int>(names.size());
    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    char uri[300] = {};
    CvMarkup_MakeUri("anagrams", "vocabulary", 1, 0, uri, sizeof uri, 0);
    const std::string document = Vocabulary(uri, names);
    std::printf("%s: document %.1f MB\n", what, document.size() / 1e6);
    const bool first = Read("first read", document, count);
    const bool second = Read("second read", document, count);

    const uint32_t root = CvDbs_GetRoot(uri);
    const uint32_t tab = root ? CvDbE_LookUpKeyword("letters", root, 0, 0, 1) : 0;
    const auto t0 = Clock::now();
    int found = 0;
    for (const std::string &name : names)
        found += tab && CvDbE_LookUpKeyword(name.c_str(), tab, 0, 0, 1) != 0;
    std::printf("%-12s %6d siblings  %8.3f s  (%d found)\n", "look-ups", count,
                std::chrono::duration<double>(Clock::now() - t0).count(), found);
    return first && second && found == count;
}

} // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100000;
    const bool anagrams = RunCase("anagram names", AnagramNames(count));
    const bool short_names = RunCase("short names", ShortNames(std::min(count, 26 * 26 * 26 * 26)));
    CvDb_FreeAll(0, 1, 0);
    return anagrams && short_names ? 0 : 1;
}
