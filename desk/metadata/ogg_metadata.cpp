// DumpOggMetadata and its readers: Ogg pages (framing and lacing) up to the Vorbis setup header, the
// identification and comment headers, and their XML. Every length in the file is checked against what is
// left before it is used.
#include "metadata/ogg_metadata.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"

#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstring>
#include <string_view>

namespace {

constexpr const char *kOggVocabulary = CV_VOCABULARY_BASE "/c/v/in/cvinc/ovxml_01_001.cvtv";
constexpr const char *kOwnVocabulary = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";

// A checked walk over one packet, little-endian as the Vorbis headers are.
class PacketReader {
public:
    explicit PacketReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    bool Has(std::size_t n) const { return n <= bytes_.size() - pos_; }
    std::uint8_t U8() { return bytes_[pos_++]; }
    std::uint32_t U32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(bytes_[pos_ + static_cast<std::size_t>(i)]) << (8 * i);
        pos_ += 4;
        return value;
    }
    std::string Text(std::size_t n) {
        std::string text(reinterpret_cast<const char *>(bytes_.data() + pos_), n);
        pos_ += n;
        return text;
    }

private:
    std::span<const unsigned char> bytes_;
    std::size_t pos_ = 0;
};

std::uint64_t Le(const unsigned char *bytes, int n) {
    std::uint64_t value = 0;
    for (int i = 0; i < n; ++i)
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return value;
}

int ParseIdentification(PacketReader &in, VorbisIdentification &id) {
    // Version, channels, rate, three bitrates, block sizes and the framing flag.
    if (!in.Has(23))
        return -3;
    id.version = in.U32();
    id.channels = in.U8();
    id.sampleRate = in.U32();
    id.bitrateMaximum = static_cast<std::int32_t>(in.U32());
    id.bitrateNominal = static_cast<std::int32_t>(in.U32());
    id.bitrateMinimum = static_cast<std::int32_t>(in.U32());
    const std::uint8_t sizes = in.U8();
    id.blocksize0 = 1 << (sizes & 0x0F);
    id.blocksize1 = 1 << (sizes >> 4);
    if (in.U8() == 0)
        return -3;
    if (id.channels == 0)
        return -4;
    if (id.sampleRate == 0)
        return -5;
    return 1;
}

int ParseComments(PacketReader &in, VorbisComments &out) {
    if (!in.Has(4))
        return -11;
    const std::uint32_t vendorLength = in.U32();
    if (!in.Has(vendorLength))
        return -11;
    out.vendor = in.Text(vendorLength);
    // Each comment needs its length and, after them all, the framing bit: fewer than 5 bytes cannot hold
    // another. The count bounds nothing: the packet does.
    if (!in.Has(4))
        return -7;
    const std::uint32_t count = in.U32();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!in.Has(5))
            return -7;
        const std::uint32_t length = in.U32();
        if (!in.Has(length))
            return -6;
        out.comments.push_back(in.Text(length));
    }
    if (!in.Has(1) || (in.U8() & 1) == 0)
        return -8;
    return 3;
}

bool IsNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A comment name is free text ("BAD NAME", "3D", "A:B"); as the local part of an element name it keeps
// only the characters every XML name may hold, others become '_'.
std::string ElementName(std::string_view name) {
    std::string out;
    if (!IsNameStart(static_cast<unsigned char>(name.front())))
        out += '_';
    for (const char c : name)
        out += IsNameChar(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

std::string Escaped(const std::string &text) {
    char *escaped = nullptr;
    CvMarkup_EscapeXMLStringA(&escaped, text.c_str(), 0, static_cast<std::uint32_t>(text.size()), "oggx");
    std::string out = escaped ? escaped : "";
    CvMarkup_Free(reinterpret_cast<void **>(&escaped));
    return out;
}

// The own compartment is XML written into the comment by us; anything else that claims the name must not
// break the document, so it is written raw only when it reads as content of an element that declares the
// two namespaces the document does.
bool IsWellFormedContent(const std::string &value) {
    QXmlStreamReader reader(QByteArray("<w xmlns:ov='") + kOggVocabulary + "' xmlns:cv='" + kOwnVocabulary + "'>" +
                            QByteArray(value.data(), static_cast<qsizetype>(value.size())) + "</w>");
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// Opens a file of the log folder for writing, readable by the user alone.
cvplat::UniqueFile OpenLogFile(const char *name) {
    const std::string path = std::string(CvMarkup_GetLogRoot()) + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    ::fchmod(fd, 0600);
    std::FILE *file = ::fdopen(fd, "wb");
    if (!file)
        ::close(fd);
    return cvplat::UniqueFile(file);
}

} // namespace

std::size_t OggPageHeader::BodySize() const {
    std::size_t size = 0;
    for (int i = 0; i < segments; ++i)
        size += lacing[i];
    return size;
}

int ReadOggPageHeader(std::FILE *stream, std::FILE *trace, OggPageHeader &page) {
    unsigned char header[26];
    if (std::fread(header, 1, sizeof header, stream) != sizeof header)
        return -1;
    std::memcpy(page.capture, header, 4);
    page.version = header[4];
    page.flags = header[5];
    page.granule = Le(header + 6, 8);
    page.serial = static_cast<std::uint32_t>(Le(header + 14, 4));
    page.sequence = static_cast<std::uint32_t>(Le(header + 18, 4));
    page.crc = static_cast<std::uint32_t>(Le(header + 22, 4));
    if (trace) {
        std::fprintf(trace, "\n\nidentifier:%c%c%c%c\n", page.capture[0], page.capture[1], page.capture[2],
                     page.capture[3]);
        std::fprintf(trace, "revision:%02x\n", page.version);
        std::fprintf(trace, "flags:%02x\n", page.flags);
        std::fprintf(trace, "granule:%016" PRIx64 "\n", page.granule);
        std::fprintf(trace, "serial Number:%08" PRIx32 "\n", page.serial);
        std::fprintf(trace, "Sequence:%08" PRIx32 "\n", page.sequence);
        std::fprintf(trace, "CRC:%08" PRIx32 "\n", page.crc);
    }
    const int count = std::fgetc(stream);
    if (count == EOF)
        return -13;
    page.segments = static_cast<std::uint8_t>(count);
    if (std::fread(page.lacing, 1, page.segments, stream) != page.segments)
        return -15;
    return 0;
}

int AppendOggPageBody(std::FILE *stream, const OggPageHeader &page, std::vector<unsigned char> &packet) {
    const std::size_t size = page.BodySize();
    const std::size_t start = packet.size();
    packet.resize(start + size);
    const std::size_t got = std::fread(packet.data() + start, 1, size, stream);
    packet.resize(start + got);
    return got == size ? 0 : -1;
}

int ParseVorbisHeader(std::span<const unsigned char> packet, VorbisIdentification &identification,
                      VorbisComments &comments) {
    if (packet.size() < 7)
        return -1;
    const unsigned char type = packet[0];
    if ((type != 1 && type != 3 && type != 5) || std::memcmp(packet.data() + 1, "vorbis", 6) != 0)
        return -2;
    PacketReader in(packet.subspan(7));
    if (type == 1)
        return ParseIdentification(in, identification);
    if (type == 3)
        return ParseComments(in, comments);
    return 5;
}

std::string BuildOggMetadataXml(const VorbisIdentification &identification, const VorbisComments &comments) {
    std::string xml = "<xml xmlns:ov='";
    xml.append(kOggVocabulary).append("' xmlns:cv='").append(kOwnVocabulary).append("'>\n");
    const struct {
        const char *name;
        const char *friendly;
        long long value;
    } fields[] = {
        {"audio_channels", "Audio Channels", identification.channels},
        {"audio_sample_rate", "Audio Sample Rate", identification.sampleRate},
        {"bitrate_maximum", "Bitrate Maximum", identification.bitrateMaximum},
        {"bitrate_minimum", "Bitrate Minimum", identification.bitrateMinimum},
        {"bitrate_nominal", "Bitrate Nominal", identification.bitrateNominal},
        {"blocksize_0", "Blocksize_0", identification.blocksize0},
        {"blocksize_1", "Blocksize_1", identification.blocksize1},
    };
    for (const auto &field : fields)
        xml += std::string("<ov:") + field.name + " cv:f='" + field.friendly + "'>" + std::to_string(field.value) +
               "</ov:" + field.name + ">\n";
    const std::string *own = nullptr;
    for (const std::string &comment : comments.comments) {
        const std::size_t equals = comment.find('=');
        if (comment.size() < 2 || equals == std::string::npos || equals < 1 || equals > 63)
            continue;
        const std::string name = comment.substr(0, equals);
        if (name == "CVMD") {
            own = &comment;
            continue;
        }
        const std::string element = ElementName(name);
        xml += "<ov:" + element + ">" + Escaped(comment.substr(equals + 1)) + "</ov:" + element + ">\n";
    }
    if (own) {
        const std::string value = own->substr(5);
        xml += "<ov:CVMD cv:f='Corvane XML Metadata'>" + (IsWellFormedContent(value) ? value : Escaped(value)) +
               "</ov:CVMD>\n";
    }
    xml += "</xml>\n";
    return xml;
}

void DumpOggMetadata(cvplat::UniqueFile file) {
    if (!file)
        return;
    const cvplat::UniqueFile trace = OpenLogFile("joy.out");
    VorbisIdentification identification;
    VorbisComments comments;
    // Packets end at a lacing value below 255, so one page may end one packet and hold the next (the
    // comment and setup headers usually share a page), and a packet may run on over several pages.
    std::vector<unsigned char> pending;
    int parsed = 0;
    while (parsed != 5 && parsed >= 0) {
        OggPageHeader page;
        std::vector<unsigned char> body;
        int result = ReadOggPageHeader(file.get(), trace.get(), page);
        if (result == 0 && page.EndOfStream())
            return;
        if (result == 0)
            result = AppendOggPageBody(file.get(), page, body);
        if (result != 0) {
            // A stream that ends between pages is not worth a word; one that cuts a packet short is.
            if (!pending.empty() || !body.empty() || result != -1)
                std::fprintf(stderr, "Got %d\n", result);
            return;
        }
        std::size_t at = 0;
        for (int s = 0; s < page.segments && parsed != 5 && parsed >= 0; ++s) {
            pending.insert(pending.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                           body.begin() + static_cast<std::ptrdiff_t>(at + page.lacing[s]));
            at += page.lacing[s];
            if (page.lacing[s] == 255)
                continue;
            parsed = ParseVorbisHeader(pending, identification, comments);
            pending.clear();
        }
    }
    const std::string xml = BuildOggMetadataXml(identification, comments);
    if (const cvplat::UniqueFile out = OpenLogFile("ogg_xml.txt"))
        std::fputs(xml.c_str(), out.get());
}
