// Two documents that once stalled the reader: 1.4 MB of unknown elements, each repaired by blanking with
// an error entry, and 200 "gzip" values of 1.4 KB that each inflate to 1 MiB. Prints the time of each
// read (check pass and one load pass) and what it gave. The gzip values sit in compartment elements
// that a handler marks as "gzip" values of one keyword, as a vocabulary's encoding attribute would.
#include "cvmarkup/encodings.h"
#include "cvmarkup/uris.h"
#include "cvstore/cvstore.h"
#include "cvstore/xml_reader.h"
#include "reader/xml_reader_state.h"
#include "tables/node_helpers.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

const std::string kOwn = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";

std::string UnknownElements() {
    std::string doc = "<cv:database xmlns:cv='" + kOwn + "'>\n";
    for (int i = 0; doc.size() < 1400000; ++i)
        doc += "  <cv:unknown" + std::to_string(i) + " a='1'/>\n";
    doc += "</cv:database>";
    return doc;
}

// One value of 1 MiB of a single byte, compressed (about 1 KB) and in base64 (about 1.4 KB).
std::string GzipValue() {
    const std::string plain(1 << 20, 'a');
    uLongf size = compressBound(plain.size());
    std::vector<unsigned char> packed(size);
    compress2(packed.data(), &size, reinterpret_cast<const Bytef *>(plain.data()), plain.size(), 9);
    std::vector<char> text(size * 2 + 8);
    CvMarkup_ToBase64(packed.data(), static_cast<uint32_t>(size), text.data(), 0, 0);
    return text.data();
}

std::string GzipValues() {
    const std::string value = GzipValue();
    std::string doc = "<cv:database xmlns:cv='" + kOwn + "'>\n";
    for (int i = 0; i < 200; ++i)
        doc += "<cv:cvmd>" + value + "</cv:cvmd>\n";
    doc += "</cv:database>";
    return doc;
}

perTreenode g_value_node{};
std::size_t g_value_bytes = 0;

std::int32_t GzipCompartment(cvstore::ElementVisit &visit) {
    visit.state->encoding = CV_ENCODING_GZIP;
    visit.state->record = &g_value_node;
    return cvstore::kHandlerContinue;
}

std::int32_t CountValue(CV_PARSESTATE_T &, std::string_view value, std::int32_t) {
    g_value_bytes += value.size();
    return 0;
}

void Read(const char *label, const std::string &document, std::int32_t kind) {
    std::string text = document;
    CV_ERROR_STRUCT_T errors{};
    const auto t0 = std::chrono::steady_clock::now();
    g_value_bytes = 0;
    const int32_t result = CvDbE_ProcessXMLString(text.data(), nullptr, nullptr, 0, kind, u"bench.xml", 0, 0, 0,
                                                  &errors, nullptr, 0, 0, 0, 0, 0, u"en", "en", nullptr, 1, 0, nullptr,
                                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0, nullptr, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-18s %8zu bytes  %8.3f s  result %d  %d error entries  %zu value bytes\n", label, document.size(),
                seconds, result, errors.count, g_value_bytes);
    CvDbu_FreeErrorList(&errors);
}

} // namespace

int main() {
    InitDataBase(0);
    cvstore::StartXmlReader();
    Read("unknown elements", UnknownElements(), CV_DOC_LISTING);
    cvstore::SetElementHandler(4, GzipCompartment);
    cvstore::SetKeywordValueReader(CountValue);
    Read("200 gzip values", GzipValues(), 0x20);
    CvDb_FreeAll(0, 1, 0);
    return 0;
}
