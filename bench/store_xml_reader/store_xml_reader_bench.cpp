// Reads the metadata of 200 files, 100 keywords each (20,000 distinct keywords in 20 foreign namespaces),
// each keyword with a text value in an rdf:Alt of three languages (en, de, fr), each file into its own
// image tag list (check pass and one load pass); prints keywords per second and the total time, for the
// first read (which creates the keywords) and a second read (which finds them).
#include "cvmarkup/kwlist.h"
#include "cvstore/cvstore.h"
#include "cvstore/metadata_parse.h"
#include "cvstore/xml_reader.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 200;
constexpr int kPerFile = 100;
constexpr int kNamespaces = 20;
constexpr int kKeywords = kFiles * kPerFile;

// Files share namespaces in turn: file 23 uses bn3, as do files 3 and 43. With 200 files, each of
// the 20 namespaces gets 10 files, or 1000 keywords.
std::string Document(int file) {
    const int ns = file % kNamespaces;
    const std::string prefix = "bn" + std::to_string(ns);
    std::string doc = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                      "<rdf:Description rdf:about='' xmlns:" +
                      prefix + "='http://ns.example.org/bench" + std::to_string(ns) + "/1.0/'>\n";
    for (int i = 0; i < kPerFile; ++i) {
        // The file number is part of the count, so no keyword name repeats between files: file 23
        // holds Keyword_2300 to Keyword_2399.
        const std::string n = std::to_string(file * kPerFile + i);
        const std::string name = prefix + ":Keyword_" + n;
        doc += " <" + name + "><rdf:Alt><rdf:li xml:lang='en'>value " + n + "</rdf:li><rdf:li xml:lang='de'>Wert " + n +
               "</rdf:li><rdf:li xml:lang='fr'>valeur " + n + "</rdf:li></rdf:Alt></" + name + ">\n";
    }
    doc += "</rdf:Description></rdf:RDF></x:xmpmeta>";
    return doc;
}

bool Read(const char *label, const std::vector<std::string> &documents, uint32_t languages) {
    using Clock = std::chrono::steady_clock;
    double seconds = 0;
    std::size_t bytes = 0;
    std::uint64_t entries = 0;
    int failures = 0;
    for (const std::string &document : documents) {
        // The parser is handed a writable pointer, so it works on a copy and the caller's
        // documents stay intact for the second read.
        std::string text = document;
        // A fresh list per file keeps tags.count to that file's entries. The list is passed to the
        // parser as an integer holding its address, so it must stay in place until the call
        // returns.
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        CV_ERROR_STRUCT_T errors{};
        const auto t0 = Clock::now();
        const int32_t result =
            CvDbE_ProcessXmlPacket(text.data(), nullptr, nullptr, 0, 0x23, u"bench.xmp", 0, 0, 0, &errors, nullptr, 0,
                                   0, 0, 0, 0, u"en", "en", nullptr, 1, 0, nullptr, reinterpret_cast<intptr_t>(&tags),
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, languages, "en", 0, nullptr, 0);
        // Only the parsing calls are added up. Copying the text, preparing the tag list and
        // freeing both lists stay outside the clock.
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        bytes += document.size();
        entries += tags.count;
        // The condition adds 0 or 1, so a file with several errors counts as one failure. It and
        // the entry count above are taken before the lists are released.
        failures += result <= 0 || errors.count != 0;
        CvDbu_FreeErrorList(&errors);
        CvMarkup_ReleaseTags(&tags);
    }
    std::printf("%-12s %6d keywords in %d files  %7.3f s  %9.0f keywords/s  %6.1f MB/s  (%llu tag entries, %d failed "
                "files)\n",
                label, kKeywords, kFiles, seconds, kKeywords / seconds, bytes / seconds / 1e6,
                static_cast<unsigned long long>(entries), failures);
    return failures == 0;
}

} // namespace

int main() {
    InitDataBase(0);
    // The parent keyword and its three language children must exist before the first read, because
    // their parent's id goes into each parse call. The codes match the xml:lang values that
    // Document writes.
    const uint32_t languages = CvDb_FindOrCreateKeyword("languages", CV_CREATE_PLAIN, 0, nullptr, 0, 0, 0);
    for (const char *code : {"en", "de", "fr"})
        CvDb_FindOrCreateKeyword(code, CV_CREATE_PLAIN, languages, nullptr, 0, 0, 0);
    // All documents are built up front, so both reads get identical text and the second meets only
    // names the first has already seen.
    std::vector<std::string> documents;
    for (int file = 0; file < kFiles; ++file)
        documents.push_back(Document(file));
    const bool first = Read("first read", documents, languages);
    const bool second = Read("second read", documents, languages);
    CvDb_FreeAll(0, 1, 0);
    return first && second ? 0 : 1;
}
