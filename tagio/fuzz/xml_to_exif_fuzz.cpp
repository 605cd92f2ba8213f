// Rebuilds EXIF data from arbitrary bytes taken as exif XML, under the layout flags, byte orders and
// kept maker notes that change the layout, then reads the result back and moves a thumbnail behind it;
// the same text is inserted into a small JPEG image with a thumbnail, which is then written.
#include "errors.h"
#include "exif_xml.h"
#include "handle.h"
#include "text_buffer.h"
#include "xml_to_exif.h"

#include <cvtagio/cvtagio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// SOI, an APP1 EXIF segment (IFD0 {Make}, a thumbnail directory {JPEG offset, length} and four
// thumbnail bytes), DQT, SOS and EOI.
std::vector<std::uint8_t> SmallJpeg() {
    std::vector<std::uint8_t> tiff = {'I', 'I', 42, 0,   8, 0, 0,  0,  1, 0, 0x0F, 1,    2,    0,    2,
                                      0,   0,   0,  'M', 0, 0, 0,  26, 0, 0, 0,    2,    0,    0x01, 2,
                                      4,   0,   1,  0,   0, 0, 56, 0,  0, 0, 0x02, 2,    4,    0,    1,
                                      0,   0,   0,  4,   0, 0, 0,  0,  0, 0, 0,    0xFF, 0xD8, 0xFF, 0xD9};
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
    const std::size_t length = jpeg.size() - 4;
    jpeg[4] = static_cast<std::uint8_t>(length >> 8);
    jpeg[5] = static_cast<std::uint8_t>(length);
    const std::uint8_t tail[] = {0xFF, 0xDB, 0, 3, 0, 0xFF, 0xDA, 0, 2, 0xFF, 0xD9};
    jpeg.insert(jpeg.end(), tail, tail + sizeof tail);
    return jpeg;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace cvtagio;
    if (size < 2)
        return 0;
    const std::uint8_t mode = data[0], note = data[1];
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    Block b("EXIF");
    b.big_endian = mode & 1;
    b.maker_note_order = (mode >> 1) & 1;
    b.flags = ((mode & 4) ? kFlagEvenSubdirs : 0) | ((mode & 8) ? kFlagQuadSubdirs : 0) |
              ((mode & 16) ? kFlagPadOdd : 0) | ((mode & 32) ? kFlagThumbApart | kFlagSizeQuad : 0);
    if (note & 1) {
        static const std::uint8_t kOlympus[] = {'O', 'L', 'Y', 'M', 'P', 0, 1, 0, 1, 0, 0, 2, 5, 0, 1, 0,
                                                0,   0,   40,  0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        b.maker_note.assign(kOlympus, kOlympus + sizeof kOlympus);
    }
    StripRecord strips;
    for (std::uint32_t i = 0; i < ((note >> 1) & 3); ++i) {
        strips.offsets.push_back(1000 + i * 16);
        strips.counts.push_back(16);
    }
    b.xml = NewTextBuffer(text, "fuzz");
    if (!b.xml)
        return 0;
    try {
        if (XmlToExif(b, (note & 8) ? &strips : nullptr,
                      (note & 16) ? std::optional<std::uint32_t>(300) : std::nullopt) != kOk)
            return 0;
        b.DropTexts();
        ExifToXml(b, 0, 0, "fuzz", -1);
        Block thumb("THMB");
        thumb.big_endian = b.big_endian;
        thumb.data.assign(text.begin(), text.end());
        RelocateThumbnailIfd(thumb, static_cast<std::uint32_t>(b.data.size()), std::int64_t(note) - 128);
    } catch (const TagIoError &) {
    }
    static const std::vector<std::uint8_t> jpeg = SmallJpeg();
    if (Handle *h = OpenMemory(jpeg, "a")) {
        if (CvTagIoInsertExifXml(h, text.c_str())) {
            VectorSink sink;
            WriteImage(*h, sink);
        }
        delete h;
    }
    return 0;
}
