// MP3 files: the ID3 tags read and written through id3lib, their frames as the system's id3 XML, the
// MPEG audio header facts as mp3 XML, and the own compartment carried in a comment frame.
#pragma once

#include "handle.h"

#include <cstdint>
#include <memory>

class ID3_Tag;
class ID3_Frame;

namespace cvtagio {

// Flags of the ID3 block.
constexpr std::uint32_t kId3MpegHeader = 0x10;    // the file has an MPEG audio header
constexpr std::uint32_t kId3FramesFromXml = 0x20; // inserted XML, not the file, gives the frames at save
constexpr std::uint32_t kId3Utf8Text = 0x40;      // the file's tag holds UTF-8 text, which id3lib cannot write

// The description that marks the comment frame carrying the own compartment.
constexpr const char *kOwnFrameDescription = "Corvane XML";

// A tag parsed (all tag types, or with `v2_only` the ID3v2 tag alone) from the handle's input. The block keeps no tag
// of its own: the file's bytes stay mapped until the close, so the tag is parsed again whenever it is needed.
std::unique_ptr<ID3_Tag> LinkTag(const Handle &h, bool v2_only = false);

// Builds the ID3 block's XML text (and with `wide` its UTF-16 text), makes the own-compartment block
// from the first frame that carries it and the MP3 block from the MPEG header facts (setting
// *mpeg_flag to 1). Returns 0 or an error code.
std::uint32_t Id3ToXml(Handle &h, Block &id3, bool wide, std::int32_t *mpeg_flag);
// Clears the tag (keeping its unsynchronisation setting) and fills it with the frames of id3 XML.
// Raises 30 for a value that runs to the end of the text.
void Id3FramesFromXml(ID3_Tag &tag, const char *text);
// Checks the XML by building frames from it, then makes it the block's text; the save takes the
// frames from it. Returns 0 or an error code.
std::uint32_t XmlToId3(Block &id3, const char *text);

// True when a frame of the tag holds UTF-8 text: id3lib can neither read nor render it, so such a
// tag is not written back.
bool HasUtf8Text(ID3_Tag &tag);

// A comment or user text frame whose description begins "Corvane XML".
bool IsOwnCompartmentFrame(const ID3_Frame &frame);

} // namespace cvtagio
