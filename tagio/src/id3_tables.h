// The ID3v2 frame kinds the id3 XML numbers: their ids in ID3v2.3/2.4 and ID3v2.2, descriptions and
// field layouts, and the numbers of fields, text encodings and field types the XML uses.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace cvtagio {

enum Id3FieldId : std::uint8_t {
    kFieldNone = 0,
    kFieldTextEnc = 1,
    kFieldText = 2,
    kFieldUrl = 3,
    kFieldData = 4,
    kFieldDescription = 5,
    kFieldOwner = 6,
    kFieldEmail = 7,
    kFieldRating = 8,
    kFieldFilename = 9,
    kFieldLanguage = 10,
    kFieldPictureType = 11,
    kFieldImageFormat = 12,
    kFieldMimeType = 13,
    kFieldCounter = 14,
    kFieldId = 15,
    kFieldTimestampFormat = 22,
    kFieldContentType = 23,
};

enum Id3FieldType : std::uint8_t { kFieldInteger = 0, kFieldBinary = 1, kFieldTextString = 2 };

enum Id3TextEncoding : std::uint8_t { kLatin1 = 0, kUtf16 = 1, kUtf16Be = 2, kUtf8 = 3 };

// Field flags: a text ends at its terminator; a text holds a list; a text takes the frame's encoding.
constexpr std::uint8_t kFieldCString = 1, kFieldList = 2, kFieldEncodable = 4;
// The tag versions a field belongs to.
constexpr std::uint8_t kScopeV22 = 1, kScopeV23 = 2;

struct Id3FieldDef {
    std::uint8_t id;
    std::uint8_t type;
    std::uint8_t size; // bytes of an integer or of a fixed-size text; 0 for the rest
    std::uint8_t flags;
    std::uint8_t scope;
};

struct Id3FrameDef {
    int number = 0;               // 0: a kind the numbering has no place for
    const char *id = nullptr;     // ID3v2.3/2.4 id, null for ID3v2.2-only kinds
    const char *id_v22 = nullptr; // ID3v2.2 id, null when that version has no such kind
    const char *description = nullptr;
    std::span<const Id3FieldDef> fields;
};

constexpr int kFramePicture = 2;
constexpr int kFrameComment = 4;
constexpr int kFramePrivate = 17;
constexpr int kFrameUserText = 79;

// The kind of a frame by its id of four or (ID3v2.2) three characters. A kind without a number gets a
// layout from its id: text frames (T...) a text, link frames (W...) a URL, any other the bytes.
Id3FrameDef Id3FrameById(std::string_view id);
// The kind by number; null when the number names none.
const Id3FrameDef *Id3FrameByNumber(int number);

} // namespace cvtagio
