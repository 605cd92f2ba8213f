#include "errors.h"

namespace cvtagio {

const char16_t *ErrorText(std::uint32_t code) {
    struct Row {
        std::uint32_t code;
        const char16_t *text;
    };
    static constexpr Row kRows[] = {
        {0, u"Success"},
        {1, u"CvTagIo handle not valid"},
        {2, u"Attempt to embed metadata failed"},
        {3, u"Failed to open temp file"},
        {4, u"Attempt to save metadata failed on rename"},
        {5, u"Required metadata not present"},
        {6, u"Not enough memory"},
        {7, u"Bad TIFF marker"},
        {8, u"Metadata too large"},
        {9, u"Operation not supported"},
        {10, u"UTF conversion failed"},
        {11, u"Unknown UTF format"},
        {16, u"XML bad start"},
        {17, u"XML bad header"},
        {18, u"XML bad byte-order-marker"},
        {19, u"XML bad id equal"},
        {20, u"XML bad quote"},
        {21, u"XML quote mismatch"},
        {22, u"XML bad id"},
        {23, u"XML bad '?>'"},
        {24, u"XML bad trailer"},
        {25, u"XML bad access mode"},
        {26, u"XML conversion failed"},
        {27, u"XML write protection"},
        {28, u"XML inplace area too small for insertion"},
        {29, u"XML parse error"},
        {30, u"XML missing '<'"},
        {32, u"XMP metadata not present"},
        {33, u"CVMD metadata not present"},
        {34, u"IPTC metadata not present"},
        {35, u"EXIF metadata not present"},
        {36, u"Photoshop metadatanot present"},
        {37, u"ID3 metadata not present"},
        {38, u"ID3 not available"},
        {39, u"ID3 no iterator"},
        {40, u"EXIF embeds IPTC"},
        {41, u"Photoshop embeds IPTC"},
        {42, u"TIFF embeds EXIF"},
        {64, u"TIFF bad offset value"},
        {65, u"TIFF bad type field"},
        {66, u"TIFF missing strip offsets"},
        {67, u"TIFF missing strip byte counts"},
        {80, u"EXIF bad offset value"},
        {81, u"EXIF bad data length field"},
        {82, u"Interop bad offset value"},
        {83, u"EXIF/GPS bad offset value"},
        {96, u"IPTC invalid dataset"},
        {112, u"Maker Note bad offset value"},
        {113, u"Maker Note bad type field"},
        {114, u"Maker Note bad data length field"},
        {0x1000, u"Caught unknown exception"},
        {0x1001, u"XML bad buffer"},
        {0x1002, u"Exception trying to embed EXIF into JPEG"},
        {0x1003, u"Exception trying to embed IPTC into JPEG/Photoshop"},
        {0x1004, u"Exception trying to embrf Photoshop into JPEG"},
        {0x1005, u"Exception trying to embed XMP into JPEG"},
        {0x1006, u"Exception trying to embed CVMD into JPEG"},
        {0x80000003u, u"Breakpoint"},
        {0xC0000005u, u"Access violation"},
        {0xC0000006u, u"In page error"},
        {0xC000001Du, u"Illegal instruction"},
        {0xC000008Cu, u"Array bounds exceeded"},
        {0xC0000094u, u"Divide-by-zero"},
        {0xC0000095u, u"Integer overflow"},
        {0xC00000FDu, u"Stack overflow"},
    };
    for (const Row &r : kRows)
        if (r.code == code)
            return r.text;
    return u"Unknown error code";
}

} // namespace cvtagio
