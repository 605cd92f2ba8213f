// What the metadata panes write of an Ogg Vorbis file for the developer: a trace of its page headers
// ("joy.out") and its identification and comment headers as the system's XML ("ogg_xml.txt"), both in the
// log folder. The reader is our own and reads only up to the Vorbis setup header.
#pragma once

#include "cvplatform/fd_io.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

struct OggPageHeader {
    char capture[4] = {};
    std::uint8_t version = 0;
    std::uint8_t flags = 0; // 0x04: the last page of the stream
    std::uint64_t granule = 0;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    std::uint32_t crc = 0;
    std::uint8_t segments = 0;
    std::uint8_t lacing[255] = {};

    std::size_t BodySize() const;
    // The page's last packet goes on in the next page.
    bool Continues() const { return segments > 0 && lacing[segments - 1] == 255; }
    bool EndOfStream() const { return (flags & 0x04) != 0; }
};

struct VorbisIdentification {
    std::uint32_t version = 0;
    int channels = 0;
    std::uint32_t sampleRate = 0;
    std::int32_t bitrateMaximum = 0;
    std::int32_t bitrateNominal = 0;
    std::int32_t bitrateMinimum = 0;
    int blocksize0 = 0;
    int blocksize1 = 0;
};

struct VorbisComments {
    std::string vendor;
    std::vector<std::string> comments; // "NAME=value", as stored
};

// Reads one page header and its segment table, appending its fields to trace (when not null). 0; -1 fewer
// than 26 header bytes; -13 no segment count; -15 the segment table is cut short.
int ReadOggPageHeader(std::FILE *stream, std::FILE *trace, OggPageHeader &page);
// Appends the page's body to packet. 0, or -1 when the body is cut short (packet keeps what was read).
int AppendOggPageBody(std::FILE *stream, const OggPageHeader &page, std::vector<unsigned char> &packet);
// 1 identification, 3 comments, 5 setup header. -1 shorter than 7 bytes; -2 not a Vorbis header; -3 the
// identification has no framing flag; -4 no channels; -5 no sample rate; -6 a comment longer than the
// rest of the packet; -7 fewer than 5 bytes left for a comment length; -8 no framing bit after the
// comments; -11 the vendor text is longer than the packet.
int ParseVorbisHeader(std::span<const unsigned char> packet, VorbisIdentification &identification,
                      VorbisComments &comments);
// The XML of the headers: seven fields of the identification, one element per comment, the own
// compartment (CVMD) last.
std::string BuildOggMetadataXml(const VorbisIdentification &identification, const VorbisComments &comments);

// Reads the open Ogg file up to its setup header and writes joy.out and ogg_xml.txt in the log folder;
// the file is closed when this returns.
void DumpOggMetadata(cvplat::UniqueFile file);
