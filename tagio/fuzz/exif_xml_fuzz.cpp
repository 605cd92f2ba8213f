// Converts arbitrary bytes, taken as an EXIF block, to XML under each flag combination that changes
// what is read.
#include "errors.h"
#include "exif_xml.h"
#include "handle.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace cvtagio;
    for (std::uint32_t flags : {0u, kExifNoMakerNote, kExifFlipMakerNoteOrder | kExifNoMakerNoteCopy}) {
        Block b("EXIF");
        b.data.assign(data, data + size);
        try {
            ExifToXml(b, flags == 0 ? 3 : 0, flags, "fuzz", 32);
        } catch (const TagIoError &) {
        }
    }
    return 0;
}
