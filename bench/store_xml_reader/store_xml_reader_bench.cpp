// Reads a metadata document of 20,000 keywords of one foreign namespace, each with a text value in an
// rdf:Alt of three languages (en, de, fr), into an image tag list (check pass and one load pass); prints
// keywords per second and the total time, for the first read (which creates the keywords) and a second
// read of the same document (which finds them).
#include "cvmarkup/kwlist.h"
#include "cvstore/cvstore.h"
#include "cvstore/metadata_parse.h"
#include "cvstore/xml_reader.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr int kKeywords = 20000;

std::string Document() {
    std::string doc = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                      "<rdf:Description rdf:about='' xmlns:bn='http://ns.example.org/bench/1.0/'>\n";
    for (int i = 0; i < kKeywords; ++i) {
        const std::string name = "bn:Keyword_" + std::to_string(i);
        const std::string n = std::to_string(i);
        doc += " <" + name + "><rdf:Alt><rdf:li xml:lang='en'>value " + n + "</rdf:li><rdf:li xml:lang='de'>Wert " + n +
               "</rdf:li><rdf:li xml:lang='fr'>valeur " + n + "</rdf:li></rdf:Alt></" + name + ">\n";
    }
    doc += "</rdf:Description></rdf:RDF></x:xmpmeta>";
    return doc;
}

bool Read(const char *label, const std::string &document, uint32_t languages) {
    std::string text = document;
    CV_TAGS_T tags{};
    CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
    CV_ERROR_STRUCT_T errors{};
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const int32_t result =
        CvDbE_ProcessXmlPacket(text.data(), nullptr, nullptr, 0, 0x23, u"bench.xmp", 0, 0, 0, &errors, nullptr, 0, 0, 0,
                               0, 0, u"en", "en", nullptr, 1, 0, nullptr, reinterpret_cast<intptr_t>(&tags), 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, languages, "en", 0, nullptr, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%-13s %8d keywords  %8.3f s  %10.0f keywords/s  (%u tag entries, %d errors)\n", label, kKeywords,
                seconds, kKeywords / seconds, tags.count, errors.count);
    const bool ok = result > 0 && errors.count == 0;
    if (errors.count > 0)
        std::printf("first error: %d units\n", errors.count);
    CvDbu_FreeErrorList(&errors);
    CvMarkup_ReleaseTags(&tags);
    return ok;
}

} // namespace

int main() {
    InitDataBase(0);
    const uint32_t languages = CvDb_FindOrCreateKeyword("languages", CV_CREATE_PLAIN, 0, nullptr, 0, 0, 0);
    for (const char *code : {"en", "de", "fr"})
        CvDb_FindOrCreateKeyword(code, CV_CREATE_PLAIN, languages, nullptr, 0, 0, 0);
    const std::string document = Document();
    std::printf("document: %zu bytes\n", document.size());
    const bool first = Read("first read", document, languages);
    const bool second = Read("second read", document, languages);
    CvDb_FreeAll(0, 1, 0);
    return first && second ? 0 : 1;
}
