// Opens arbitrary bytes as an MP3 file (ID3 tags parsed by TagLib, frames and MPEG header facts to XML),
// writes the file image back as a save would, and rebuilds frames from the same bytes taken as id3 XML.
#include "errors.h"
#include "handle.h"
#include "mp3.h"
#include "text_buffer.h"

#include <cvmarkup/xmltext.h>
#include <cvtagio/cvtagio.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace cvtagio;
    const std::string file = std::string("ID3") + std::string(reinterpret_cast<const char *>(data), size);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(file.data()), file.size());
    if (Handle *h = OpenMemory(bytes, "a")) {
        std::int32_t flag = 0;
        if (char *xml = CvTagIoExtractId3Xml(h, &flag))
            CvMarkup_xml_free(xml);
        if (char *xml = CvTagIoExtractCvXml(h))
            CvMarkup_xml_free(xml);
        CvTagIoInsertCvXml(h, "<x/>");
        VectorSink sink;
        WriteImage(*h, sink);
        CvTagIoClose(h, nullptr, 0, nullptr);
    }
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        for (const Id3Frame &frame : Id3FramesFromXml(text.c_str()))
            RenderFields(frame, 3);
    } catch (const TagIoError &) {
    }
    return 0;
}
