// Reads one vocabulary of 20,000 keywords (a namespace of 20 tabs with 1000 buttons each, every keyword
// with friendly names in en, de and fr) as a vocabulary document (check pass and one load pass); prints
// keywords per second and the total time for the first read (which creates the keywords) and a second
// read (which finds them).
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/cvstore.h"
#include "cvstore/namespaces.h"
#include "cvstore/string_properties.h"
#include "cvstore/xml_reader.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr int kTabs = 20;
constexpr int kButtons = 1000;
// Tabs are keywords too, so the rate is taken over 20 * 1000 + 20 = 20,020. The namespace root is
// left out.
constexpr int kKeywords = kTabs * kButtons + kTabs;

const std::string kOwn = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
const std::string kNcs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";

// The label goes into the XML unescaped, so it must hold no markup characters. English gets the
// bare label and the other two languages a suffix, which lets main tell from the text alone which
// language came back.
std::string Names(const std::string &label) {
    return "<cv:friendly_name><cv:friendly_name_text cv:lang='en'>" + label +
           "</cv:friendly_name_text><cv:friendly_name_text cv:lang='de'>" + label +
           " (de)</cv:friendly_name_text><cv:friendly_name_text cv:lang='fr'>" + label +
           " (fr)</cv:friendly_name_text></cv:friendly_name>\n";
}

// The uri lands unescaped inside a single-quoted attribute, so it must contain no quote or markup
// character.
std::string Vocabulary(const std::string &uri) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + kOwn + "' xmlns:cvncs='" + kNcs +
                      "'>\n<cv:namespace cv:prefix='bench' xmlns:cv='" + kOwn + "' xmlns:cvncs='" + kNcs +
                      "' cv:uri='" + uri + "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'>\n" +
                      Names("Bench");
    for (int t = 0; t < kTabs; ++t) {
        const std::string tab = "tab_" + std::to_string(t);
        doc += "<cv:element cv:element_name='" + tab + "' cvncs:index='" + std::to_string(t) +
               "' cvncs:buttontype='tab'>\n" + Names("Tab " + std::to_string(t));
        for (int b = 0; b < kButtons; ++b) {
            // Numbers run on across the tabs while cvncs:index starts again at 0 in each: tab 7,
            // button 123 becomes button_7123 with index 123. The lookup in main relies on this
            // numbering.
            const std::string n = std::to_string(t * kButtons + b);
            doc += " <cv:element cv:element_name='button_" + n + "' cvncs:index='" + std::to_string(b) +
                   "' cvncs:buttontype='button'>" + Names("Button " + n) + "</cv:element>\n";
        }
        doc += "</cv:element>\n";
    }
    doc += "</cv:namespace>\n</xml>\n";
    return doc;
}

bool Read(const char *label, const std::string &document) {
    using Clock = std::chrono::steady_clock;
    // fmemopen wants a writable buffer, so the stream reads a private copy and the document stays
    // unchanged for the second read. The copy must outlive the stream.
    std::string text = document;
    CV_ERROR_STRUCT_T errors{};
    FILE *file = fmemopen(text.data(), text.size(), "r");
    // Copying the text and opening the stream come before the clock starts, so the time covers the
    // processing call alone.
    const auto t0 = Clock::now();
    const int32_t result = CvDbE_ProcessXMLFile(3, file, nullptr, nullptr, 0, 0, u"bench.cvtv", 0, 0, &errors, nullptr,
                                                0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::fclose(file);
    // Both conditions count: a positive result with entries in the error list is still a failure.
    // The count has to be read before the list is freed below.
    const bool ok = result > 0 && errors.count == 0;
    std::printf("%-12s %6d keywords  %7.3f s  %9.0f keywords/s  %6.1f MB/s  (%s)\n", label, kKeywords, seconds,
                kKeywords / seconds, document.size() / seconds / 1e6, ok ? "read" : "failed");
    CvDbu_FreeErrorList(&errors);
    return ok;
}

} // namespace

int main() {
    // The store is set up once and not reset between the two reads. That is what makes the second
    // read find keywords instead of creating them.
    InitDataBase(0);
    char uri[300] = {};
    CvMarkup_MakeUri("bench", "vocabulary", 1, 0, uri, sizeof uri, 0);
    const std::string document = Vocabulary(uri);
    const bool first = Read("first read", document);
    const bool second = Read("second read", document);
    // One German name read back, as a sanity check of what was stored.
    const uint32_t root = CvDbs_GetRoot(uri);
    // Each lookup searches below the keyword found before it. A 0 at any step passes down the
    // chain, leaves name null and makes stored false.
    const uint32_t tab = root ? CvDbE_LookUpKeyword("tab_7", root, 0, 0, 1) : 0;
    const uint32_t button = tab ? CvDbE_LookUpKeyword("button_7123", tab, 0, 0, 1) : 0;
    char16_t *name = button ? CvDbE_GetFriendlyName(button, "de", 1, "bnch", nullptr, 0) : nullptr;
    const bool stored = name && std::u16string(name) == u"Button 7123 (de)";
    if (name) {
        // CvMarkup_Free takes the address of a void pointer, hence the extra variable. The text
        // was compared above, since it can't be used after this.
        void *block = name;
        CvMarkup_Free(&block);
    }
    std::printf("stored texts read back: %s\n", stored ? "yes" : "no");
    CvDb_FreeAll(0, 1, 0);
    return first && second && stored ? 0 : 1;
}
