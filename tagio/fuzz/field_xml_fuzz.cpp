// Reads typed field elements from arbitrary text and writes elements for arbitrary entries.
#include "errors.h"
#include "field_xml.h"
#include "text_buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 8)
        return 0;
    using namespace cvtagio;
    // The first eight bytes make an entry for the writer; the rest is XML text for the readers.
    FieldEntry e;
    e.tag = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    e.type = data[2] % 20;
    e.count = data[3];
    std::memcpy(e.value, data + 4, 4);
    const std::vector<std::uint8_t> value(data + 8, data + size);
    const FieldRow row{"F", e.tag, static_cast<std::uint16_t>(data[1] % 14), static_cast<std::uint32_t>(data[0] % 3)};
    try {
        std::size_t n = 0;
        char *text = WriteFieldElement(n, "exif", row, e, value, data[0] & 1);
        ReleaseText(text);
    } catch (const TagIoError &) {
    }
    const std::string xml(reinterpret_cast<const char *>(data + 8), size - 8);
    const char *p = xml.c_str();
    try {
        for (int i = 0; i < 8 && *p; ++i) {
            std::string name;
            FieldEntry entry;
            int encoding;
            p = ReadFieldStart(p, name, entry.tag, entry.type, entry.count, encoding);
            std::vector<std::uint8_t> out;
            p = ReadFieldContent(p, out, entry, encoding, FieldBlock{(data[0] & 2) != 0, 0x10000});
            p = SkipToEndTag(p, "exif", name.c_str());
        }
    } catch (const TagIoError &) {
    }
    return 0;
}
