// The open-file handle, its compartment blocks and the format handler contract.
#pragma once

#include "byte_source.h"
#include "errors.h"

#include <cvplatform/file_replace.h>
#include <cvplatform/files.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct CvTagIoHandle;

namespace cvtagio {

enum Slot : int {
    kSlotExif = 0,
    kSlotIptc,
    kSlotPhotoshop,
    kSlotXmp,
    kSlotCvmd,
    kSlotId3,
    kSlotMp3,
    kSlotThumb,
    kSlotCount
};
enum Format : int { kFormatJpeg = 0, kFormatPng = 1, kFormatTiff = 2, kFormatMp3 = 3, kFormatNone = 4 };

constexpr std::uint32_t kHandleMagic = 0x63764D64; // "cvMd", first character most significant

// Flags of TIFF-structured data.
constexpr std::uint32_t kFlagStripsAddedBack = 0x100;
constexpr std::uint32_t kFlagThumbApart = 0x200;
constexpr std::uint32_t kFlagOwnHeader = 0x400;
constexpr std::uint32_t kFlagThumbSplit = 0x800;
constexpr std::uint32_t kFlagStrips16k = 0x1000;
constexpr std::uint32_t kFlagEvenSubdirs = 0x2000;
constexpr std::uint32_t kFlagQuadSubdirs = 0x4000;
constexpr std::uint32_t kFlagSizeQuad = 0x8000;
constexpr std::uint32_t kFlagPadOdd = 0x10000;

// The texts that frame a block's packet.
struct PacketTexts {
    const char *header_open;
    const char *packet_id;
    const char *trailer_open;
};
extern const PacketTexts kXmpPacketTexts;
extern const PacketTexts kCvmdPacketTexts;

struct Block {
    explicit Block(const char *kind_label);
    ~Block();
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;

    // Whenever the data changes the XML texts are stale.
    void DropTexts();

    char kind[5] = {};
    bool changed = false;
    bool repeated = false;
    bool written_in_place = false;
    bool big_endian = false;
    std::int32_t maker_note_order = 0;
    bool removed = false;
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> data;
    char *xml = nullptr;       // reference-counted UTF-8 text
    char16_t *xml_w = nullptr; // reference-counted UTF-16 text
    std::uint64_t source_offset = 0;
    std::uint64_t source_size = 0;
    std::uint8_t encoding = 0;
    std::uint8_t width = 1;
    char access = 'w';
    const PacketTexts *texts = nullptr;
    int container = -1; // slot whose block carries this one inside its data
    std::vector<std::uint8_t> maker_note;
};

// Where a writer puts the new file image.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Write(const void *data, std::size_t size) = 0;
    bool Write(std::span<const std::uint8_t> bytes) { return Write(bytes.data(), bytes.size()); }
};

class VectorSink : public Sink {
public:
    bool Write(const void *data, std::size_t size) override;
    std::vector<std::uint8_t> bytes;
};

using Handle = ::CvTagIoHandle;

struct FormatHandler {
    void (*read)(Handle &);
    bool (*write)(Handle &, Sink &);
    void (*cleanup)(Handle &);
};

extern const FormatHandler kNoneHandler;
extern const FormatHandler kJpegHandler;
extern const FormatHandler kPngHandler;
extern const FormatHandler kTiffHandler;
extern const FormatHandler kMp3Handler;

// Strip records of a TIFF directory, input offsets until the write relocates them.
struct StripRecord {
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> counts;
};

} // namespace cvtagio

struct CvTagIoHandle {
    CvTagIoHandle();
    ~CvTagIoHandle();
    CvTagIoHandle(const CvTagIoHandle &) = delete;
    CvTagIoHandle &operator=(const CvTagIoHandle &) = delete;

    bool HasLetter(char c) const { return letters.find(c) != std::string::npos; }
    cvtagio::Block *Get(int slot) const { return slots[slot].get(); }
    // A present block that is not marked removed.
    cvtagio::Block *Live(int slot) const {
        cvtagio::Block *b = slots[slot].get();
        return b && !b->removed ? b : nullptr;
    }
    void Put(int slot, std::unique_ptr<cvtagio::Block> block) { slots[slot] = std::move(block); }
    void CloseInput();

    std::uint32_t magic = cvtagio::kHandleMagic;
    bool changed = false;
    std::uint32_t last_error = 0;
    std::string path8;
    std::u16string path16;
    std::string letters;
    std::FILE *in = nullptr;
    // The input bytes: a small file read whole, a read-only mapping of a larger one, or a caller's
    // memory image. A JPEG opened only for reading may hold just its head (input_partial): the segments
    // its reader takes, without the scan data.
    cvtagio::ByteSource input;
    std::unique_ptr<std::uint8_t[]> owned_input;
    bool input_partial = false;
    void *mapping = nullptr;
    std::size_t mapping_length = 0;
    int format = cvtagio::kFormatNone;
    const cvtagio::FormatHandler *handler = &cvtagio::kNoneHandler;
    bool has_sidecar = false;
    std::string sidecar;
    std::unique_ptr<cvtagio::Block> slots[cvtagio::kSlotCount];
    cvtagio::StripRecord strips[2]; // IFD0's and the following directory's (TIFF)
};

namespace cvtagio {

inline bool ValidHandle(const Handle *h) {
    return h && h->magic == kHandleMagic;
}

// Detects the format from the input's first bytes (and the path for MP3) and installs its handler.
bool DetectFormat(Handle &h);
// Runs the read handler, storing a raised code as the last error.
void RunReader(Handle &h);
// Writes the new file image of a changed handle into the sink; 0 or an error code.
std::uint32_t WriteImage(Handle &h, Sink &sink);
// The length of a JPEG's head that holds everything its reader looks at (the segments up to the scan),
// or 0 when `head` ends before that.
std::size_t JpegMetadataEnd(std::span<const std::uint8_t> head);
// Opens a memory image (tests and fuzzing); the bytes must outlive the handle.
Handle *OpenMemory(std::span<const std::uint8_t> bytes, const char *letters);
std::uint32_t CompartmentMask(const Handle &h);
bool SupportedSuffix8(std::string_view suffix);
// Opening by a UTF-8 path with up to `attempts` tries when `retry` is set; null on failure.
Handle *OpenFile(const std::string &path, const char *letters, const char *mode, bool retry, int attempts);
std::uint32_t CloseHandle(Handle *h, const char16_t *new_path, bool save, std::uint32_t *present);

// Saves written into temporary files and committed together (CvTagIoCloseInto, CvTagIoCommitBatch).
struct SaveBatch {
    struct Save {
        std::unique_ptr<cvplat::ReplacingFileWriter> writer;
        std::string target;
    };
    std::vector<Save> saves;
    // The gates of the files the last commit replaced, closed on a thread of their own while the caller
    // goes on (the last close of a replaced file frees its blocks); the next commit and the batch's end
    // wait for them.
    std::vector<cvplat::FileGate> released;
    std::thread releaser;

    SaveBatch() = default;
    SaveBatch(const SaveBatch &) = delete;
    SaveBatch &operator=(const SaveBatch &) = delete;
    ~SaveBatch() { FinishRelease(); }
    void FinishRelease();
};
std::uint32_t CloseIntoBatch(Handle *h, SaveBatch &batch, std::int32_t *slot, std::uint32_t *present);
// Commits every save of the batch, results[i] receiving save i's result, and empties the batch.
void CommitBatch(SaveBatch &batch, std::uint32_t *results);

} // namespace cvtagio
