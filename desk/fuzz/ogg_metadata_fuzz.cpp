// Fuzz target: any bytes as an Ogg file opened by the user, read page by page up to the setup header with
// the trace and the XML written to the log folder; and the same bytes as one Vorbis header packet whose
// XML is built. Seed: a stream of identification, comment and setup headers as a Vorbis encoder lays them
// out, the comment and setup headers sharing the second page.
#include "fuzz_folder.h"
#include "metadata/ogg_metadata.h"

#include "cvmarkup/memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void Le32(std::string &out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(value >> (8 * i));
}

std::string Page(std::uint8_t flags, std::uint32_t sequence, const std::vector<std::string> &packets) {
    std::string page = std::string("OggS") + '\0' + static_cast<char>(flags) + std::string(8, '\0');
    Le32(page, 1);
    Le32(page, sequence);
    Le32(page, 0);
    std::string lacing, body;
    for (const std::string &packet : packets) {
        std::size_t left = packet.size();
        for (; left >= 255; left -= 255)
            lacing += static_cast<char>(255);
        lacing += static_cast<char>(left);
        body += packet;
    }
    return page + static_cast<char>(lacing.size()) + lacing + body;
}

std::string Seed() {
    std::string id = "\x01vorbis";
    Le32(id, 0);
    id += '\x02';
    Le32(id, 44100);
    for (const std::uint32_t bitrate : {0u, 128000u, 0u})
        Le32(id, bitrate);
    id += "\xB8\x01";
    std::string comments = "\x03vorbis";
    Le32(comments, 6);
    comments += "vendor";
    Le32(comments, 3);
    for (const std::string comment : {"ARTIST=A&B", "BAD NAME=v", "CVMD=<cv:x/>"}) {
        Le32(comments, static_cast<std::uint32_t>(comment.size()));
        comments += comment;
    }
    comments += '\x01';
    return Page(0x02, 0, {id}) + Page(0, 1, {comments, "\x05vorbis"});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    CvMarkup_SetLogRoot((cvfuzz::FuzzFolder().string() + "/").c_str());
    const std::filesystem::path seeds = cvfuzz::SeedFolder();
    if (!seeds.empty()) {
        const std::string seed = Seed();
        cvfuzz::WriteInput(seeds / "vorbis.ogg", reinterpret_cast<const std::uint8_t *>(seed.data()), seed.size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    bytes.push_back(0); // fmemopen takes no empty buffer
    DumpOggMetadata(cvplat::UniqueFile(fmemopen(bytes.data(), size == 0 ? 1 : size, "rb")));
    VorbisIdentification identification;
    VorbisComments comments;
    ParseVorbisHeader(std::span<const unsigned char>(data, size), identification, comments);
    BuildOggMetadataXml(identification, comments);
    return 0;
}
