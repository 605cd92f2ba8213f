// Converts arbitrary bytes, taken as an IPTC dataset block, to XML, and rebuilds datasets from the
// same bytes taken as XML text.
#include "errors.h"
#include "handle.h"
#include "iptc.h"
#include "text_buffer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace cvtagio;
    Block b("IPTC");
    b.data.assign(data, data + size);
    try {
        IptcToXml(b, size & 1);
    } catch (const TagIoError &) {
    }
    Block r("IPTC");
    r.flags = kIptcIimFirst;
    r.xml = NewTextBuffer(data, size, "fuzz");
    try {
        XmlToIptc(r);
    } catch (const TagIoError &) {
    }
    return 0;
}
