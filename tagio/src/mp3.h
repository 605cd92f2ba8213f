// MP3 files: the ID3 tags parsed and rendered through TagLib, their frames as the system's id3 XML, the
// MPEG audio header facts as mp3 XML, and the own compartment carried in a comment frame.
#pragma once

#include "handle.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cvtagio {

// Flags of the ID3 block.
constexpr std::uint32_t kId3MpegHeader = 0x10;    // the file has an MPEG audio header
constexpr std::uint32_t kId3FramesFromXml = 0x20; // inserted XML, not the file, gives the frames at save

// The description that marks the comment frame carrying the own compartment.
constexpr const char *kOwnFrameDescription = "Corvane XML";

// One field of a frame. Text is kept in its encoding: ISO-8859-1 and UTF-8 as they are, UTF-16 as
// big-endian units without byte-order marks; the strings of a list are separated by their terminator.
struct Id3Field {
    std::uint8_t id = 0;
    std::uint8_t type = 0;
    std::uint8_t encoding = 0;
    std::uint8_t size = 0; // of an integer or a fixed-size text
    std::uint8_t flags = 0;
    std::uint64_t number = 0;
    std::vector<std::uint8_t> bytes;
};

struct Id3Frame {
    std::string id; // three characters in an ID3v2.2 tag, else four
    int number = 0;
    bool compressed = false;
    std::vector<std::uint8_t> data; // the field data as the file held it (uncompressed); empty when made from XML
    std::vector<Id3Field> fields;
};

// The facts of the first MPEG audio frame, numbered as the mp3 XML has them.
struct MpegFacts {
    int version = -1; // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    int layer = 0;    // 1 III, 2 II, 3 I
    int emphasis = -1;
    int channelmode = -1;
    int modeext = -1;
    int bitrate = 0;
    int frequency = 0;
    int framesize = 0;
    int frames = 0;
    int duration = 0;
    bool privatebit = false;
    bool copyrighted = false;
    bool original = false;
    int crc = 0; // -1 mismatch, 0 none, 1 ok
};

struct Id3Tags {
    int version = 0;         // major version of the ID3v2 tag, 0 without one
    std::size_t v2_end = 0;  // where the audio begins
    bool complete = true;    // every byte of the ID3v2 tag was understood
    std::size_t v2_size = 0; // the tag's size field, for the padding of a rewrite
    std::vector<Id3Frame> frames;
    bool has_v1 = false;           // the file ends with an ID3v1 tag
    std::vector<Id3Frame> from_v1; // the ID3v1 fields the ID3v2 tag lacks, as frames
    std::optional<MpegFacts> mpeg;
};

// The tags of the handle's input, parsed by TagLib from the bytes in memory.
Id3Tags ReadId3Tags(const Handle &h);

// Splits a frame's data into the fields of its kind for the given tag version (lenient: what is
// missing stays empty), and renders fields as the data of an ID3v2.3 or 2.4 frame.
void ParseFields(Id3Frame &frame, int version);
std::vector<std::uint8_t> RenderFields(const Id3Frame &frame, int version);
// A frame of a kind with its fields, empty.
Id3Frame MakeFrame(const std::string &id, int number);
Id3Field *FindField(Id3Frame &frame, std::uint8_t id);
const Id3Field *FindField(const Id3Frame &frame, std::uint8_t id);
// A text field's first string as UTF-8.
std::string FieldTextUtf8(const Id3Field &field);
// Sets a text field from UTF-8 in the given encoding.
void SetFieldText(Id3Field &field, std::uint8_t encoding, const std::string &utf8);

// Builds the ID3 block's XML text (and with `wide` its UTF-16 text), makes the own-compartment block
// from the first frame that carries it and the MP3 block from the MPEG header facts (setting
// *mpeg_flag to 1). Returns 0 or an error code.
std::uint32_t Id3ToXml(Handle &h, Block &id3, bool wide, std::int32_t *mpeg_flag);
// The frames of id3 XML, the ID3v1 comment among them. Raises 30 for a value that runs to the end of the text.
std::vector<Id3Frame> Id3FramesFromXml(const char *text);
// Checks the XML by building frames from it, then makes it the block's text; the save takes the
// frames from it. Returns 0 or an error code.
std::uint32_t XmlToId3(Block &id3, const char *text);

// A comment or user text frame whose description begins "Corvane XML".
bool IsOwnCompartmentFrame(const Id3Frame &frame);
// The comment frame that shows the ID3v1 tag's comment (described "ID3v1 Comment").
bool IsV1CommentFrame(const Id3Frame &frame);

} // namespace cvtagio
