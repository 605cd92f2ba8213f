// The texts of CvTagIo's error codes.
#include "errors.h"

namespace cvtagio {

// Maps a numeric code to a fixed UTF-16 message by scanning a constant table from the top and
// returning the first match. The table covers the values of ErrorCode plus some Windows exception
// codes such as 0xC0000005, so both kinds can be shown the same way. A code without a row gets a
// generic text, so the result is not null. The texts are string literals with static lifetime:
// callers may keep the pointer and must not free it.
const char16_t *ErrorText(std::uint32_t code) {
    struct Row {
        // Plain 32-bit rather than ErrorCode, since the system exception values at the end of the
        // table are not enumerators.
        std::uint32_t code;
        const char16_t *text;
    };
    // Built at compile time, so a lookup allocates nothing, even while reporting kNoMemory. A new
    // enumerator needs a row here, or it gets the generic text. Codes must stay distinct, as a
    // second row with the same code would not be reached.
    static constexpr Row kRows[] = {
        {kOk, u"Success"},
        {kBadHandle, u"CvTagIo handle not valid"},
        {kEmbedFailed, u"Attempt to embed metadata failed"},
        {kTempFile, u"Failed to open temp file"},
        {kRenameFailed, u"Attempt to save metadata failed on rename"},
        {kNotPresent, u"Required metadata not present"},
        {kNoMemory, u"Not enough memory"},
        {kBadTiffMarker, u"Bad TIFF marker"},
        {kTooLarge, u"Metadata too large"},
        {kNotSupported, u"Operation not supported"},
        {kUtfConversion, u"UTF conversion failed"},
        {kUnknownUtf, u"Unknown UTF format"},
        {kXmlBadStart, u"XML bad start"},
        {kXmlBadHeader, u"XML bad header"},
        {kXmlBadBom, u"XML bad byte-order-marker"},
        {kXmlBadIdEqual, u"XML bad id equal"},
        {kXmlBadQuote, u"XML bad quote"},
        {kXmlQuoteMismatch, u"XML quote mismatch"},
        {kXmlBadId, u"XML bad id"},
        {kXmlBadClose, u"XML bad '?>'"},
        {kXmlBadTrailer, u"XML bad trailer"},
        {kXmlBadAccess, u"XML bad access mode"},
        {kXmlConversion, u"XML conversion failed"},
        {kXmlWriteProtected, u"XML write protection"},
        {kXmlInplaceTooSmall, u"XML inplace area too small for insertion"},
        {kXmlParse, u"XML parse error"},
        {kXmlMissingLt, u"XML missing '<'"},
        {kNoXmp, u"XMP metadata not present"},
        {kNoCvmd, u"CVMD metadata not present"},
        {kNoIptc, u"IPTC metadata not present"},
        {kNoExif, u"EXIF metadata not present"},
        {kNoPhotoshop, u"Photoshop metadatanot present"},
        {kNoId3, u"ID3 metadata not present"},
        {kId3NotAvailable, u"ID3 not available"},
        {kId3NoIterator, u"ID3 no iterator"},
        {kExifEmbedsIptc, u"EXIF embeds IPTC"},
        {kPhotoshopEmbedsIptc, u"Photoshop embeds IPTC"},
        {kTiffEmbedsExif, u"TIFF embeds EXIF"},
        {kTiffBadOffset, u"TIFF bad offset value"},
        {kTiffBadType, u"TIFF bad type field"},
        {kTiffNoStripOffsets, u"TIFF missing strip offsets"},
        {kTiffNoStripCounts, u"TIFF missing strip byte counts"},
        {kExifBadOffset, u"EXIF bad offset value"},
        {kExifBadLength, u"EXIF bad data length field"},
        {kInteropBadOffset, u"Interop bad offset value"},
        {kGpsBadOffset, u"EXIF/GPS bad offset value"},
        {kIptcInvalidDataset, u"IPTC invalid dataset"},
        {kMakerNoteBadOffset, u"Maker Note bad offset value"},
        {kMakerNoteBadType, u"Maker Note bad type field"},
        {kMakerNoteBadLength, u"Maker Note bad data length field"},
        {kUnknownException, u"Caught unknown exception"},
        {kXmlBadBuffer, u"XML bad buffer"},
        {kEmbedExifJpeg, u"Exception trying to embed EXIF into JPEG"},
        {kEmbedIptcJpeg, u"Exception trying to embed IPTC into JPEG/Photoshop"},
        {kEmbedPhotoshopJpeg, u"Exception trying to embrf Photoshop into JPEG"},
        {kEmbedXmpJpeg, u"Exception trying to embed XMP into JPEG"},
        {kEmbedCvmdJpeg, u"Exception trying to embed CVMD into JPEG"},
        {0x80000003u, u"Breakpoint"},
        {0xC0000005u, u"Access violation"},
        {0xC0000006u, u"In page error"},
        {0xC000001Du, u"Illegal instruction"},
        {0xC000008Cu, u"Array bounds exceeded"},
        {0xC0000094u, u"Divide-by-zero"},
        {0xC0000095u, u"Integer overflow"},
        {0xC00000FDu, u"Stack overflow"},
    };
    // The codes have wide gaps and cannot serve as an index, so 0xC0000094 is compared row by row
    // until it meets Divide-by-zero.
    for (const Row &r : kRows)
        if (r.code == code)
            return r.text;
    // Reached for numbers in the gaps, such as 12, which lies between kUnknownUtf at 11 and
    // kXmlBadStart at 16.
    return u"Unknown error code";
}

} // namespace cvtagio
