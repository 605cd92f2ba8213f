// Fuzz target: any bytes as a document of the kind chosen by the first byte, read by the text reader
// and, for the XMP kinds, by the packet start search. The reader must stay inside its buffer.
#include "cvstore/cvstore.h"
#include "cvstore/xml_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::int32_t kKinds[] = {2, 3, 4, 6, 7, 8, 11, 12, 13, 14, 0x20, 0x21, 0x23, 0x33};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    // A fresh store for every input, so that what one input stored does not steer the next.
    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    const std::int32_t kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    // The text is NUL-ended and exactly as long as its bytes, so that reads past the end are caught.
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');
    CV_ERROR_STRUCT_T errors{};
    CvDbE_ProcessXMLString(text.data(), nullptr, nullptr, 0, kind, u"fuzz", 0, 0, 0, &errors, nullptr, 0,
                           data[0] & 0x80 ? 1 : 0, 0, 0, 0, u"en", "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, "en", 0, nullptr, 0);
    CvDbu_FreeErrorList(&errors);
    return 0;
}
