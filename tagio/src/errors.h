// Error codes of CvTagIo. Code below the exports raises a code as TagIoError; each export catches it.
#pragma once

#include <cstdint>

namespace cvtagio {

// Carries a failure as a 32-bit code inside a thrown TagIoError. Require turns a failed condition
// into that throw, the enumerators supply the codes, and ErrorText turns a code back into a
// message. The code field is a plain integer, so it can also hold values outside ErrorCode.
struct TagIoError {
    std::uint32_t code;
};

// Raises TagIoError unless `ok`.
inline void Require(bool ok, std::uint32_t code) {
    if (!ok)
        throw TagIoError{code};
}

// Unscoped with a 32-bit base, so an enumerator passes to Require or TagIoError without a cast.
enum ErrorCode : std::uint32_t {
    kOk = 0,
    kBadHandle = 1,
    kEmbedFailed = 2,
    kTempFile = 3,
    kRenameFailed = 4,
    kNotPresent = 5,
    kNoMemory = 6,
    kBadTiffMarker = 7,
    kTooLarge = 8,
    kNotSupported = 9,
    kUtfConversion = 10,
    kUnknownUtf = 11,
    kXmlBadStart = 16,
    kXmlBadHeader = 17,
    kXmlBadBom = 18,
    kXmlBadIdEqual = 19,
    kXmlBadQuote = 20,
    kXmlQuoteMismatch = 21,
    kXmlBadId = 22,
    kXmlBadClose = 23,
    kXmlBadTrailer = 24,
    kXmlBadAccess = 25,
    kXmlConversion = 26,
    kXmlWriteProtected = 27,
    kXmlInplaceTooSmall = 28,
    kXmlParse = 29,
    kXmlMissingLt = 30,
    kNoXmp = 32,
    kNoCvmd = 33,
    kNoIptc = 34,
    kNoExif = 35,
    kNoPhotoshop = 36,
    kNoId3 = 37,
    kId3NotAvailable = 38,
    kId3NoIterator = 39,
    kExifEmbedsIptc = 40,
    kPhotoshopEmbedsIptc = 41,
    kTiffEmbedsExif = 42,
    kTiffBadOffset = 64,
    kTiffBadType = 65,
    kTiffNoStripOffsets = 66,
    kTiffNoStripCounts = 67,
    kExifBadOffset = 80,
    kExifBadLength = 81,
    kInteropBadOffset = 82,
    kGpsBadOffset = 83,
    kIptcInvalidDataset = 96,
    kMakerNoteBadOffset = 112,
    kMakerNoteBadType = 113,
    kMakerNoteBadLength = 114,
    kUnknownException = 0x1000,
    kXmlBadBuffer = 0x1001,
    kEmbedExifJpeg = 0x1002,
    kEmbedIptcJpeg = 0x1003,
    kEmbedPhotoshopJpeg = 0x1004,
    kEmbedXmpJpeg = 0x1005,
    kEmbedCvmdJpeg = 0x1006,
};

// Returns a static text that the caller must not free; a code with no text of its own yields the
// generic one.
const char16_t *ErrorText(std::uint32_t code);

} // namespace cvtagio
