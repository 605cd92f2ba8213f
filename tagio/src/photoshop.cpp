// Photoshop image resources ("8BIM" records) and the IPTC resource inside them.
#include "photoshop.h"

#include <cstring>

namespace cvtagio {
namespace {

constexpr std::uint16_t kIptcResource = 0x0404;

struct Resource {
    std::size_t start; // offset of "8BIM"
    std::uint16_t id;
    std::size_t data;   // offset of the data
    std::uint64_t size; // data size raised to even
    std::size_t end;    // offset after the padded data (clamped to the resources)
};

// Walks the resources while the signature is "8BIM" and the record lies inside the data.
template <typename F> void WalkResources(std::span<const std::uint8_t> d, F &&visit) {
    ByteSource in(d);
    for (;;) {
        const std::size_t start = in.Pos();
        std::span<const std::uint8_t> sig;
        std::uint16_t id;
        std::uint8_t name_len;
        std::uint32_t size;
        if (!in.ReadSpan(4, sig) || std::memcmp(sig.data(), "8BIM", 4) != 0 || !in.ReadU16BE(id) ||
            !in.ReadU8(name_len))
            return;
        // The name's length byte and characters are padded to an even total.
        const std::uint64_t name_rest = (name_len + 1u + 1u) / 2u * 2u - 1u;
        if (!in.Skip(name_rest) || !in.ReadU32BE(size))
            return;
        const std::uint64_t even = (std::uint64_t(size) + 1) & ~std::uint64_t(1);
        const std::size_t data = in.Pos();
        if (!in.Has(data, even)) {
            // A last resource whose padding byte is missing is still whole.
            if (in.Has(data, size))
                visit(Resource{start, id, data, size, d.size()});
            return;
        }
        in.Skip(even);
        if (!visit(Resource{start, id, data, even, in.Pos()}))
            return;
    }
}

} // namespace

std::unique_ptr<Block> PhotoshopTakeIptc(const Block &photoshop) {
    std::unique_ptr<Block> iptc;
    WalkResources(photoshop.data, [&](const Resource &r) {
        if (r.id != kIptcResource)
            return true;
        iptc = std::make_unique<Block>("IPTC");
        const auto *p = photoshop.data.data() + r.data;
        iptc->data.assign(p, p + r.size);
        iptc->source_offset = photoshop.source_offset;
        return false;
    });
    return iptc;
}

void PhotoshopRebuild(Block &photoshop, std::span<const std::uint8_t> iptc) {
    const std::vector<std::uint8_t> &old = photoshop.data;
    std::size_t before = 0, after = old.size();
    bool found = false;
    std::size_t walked = 0;
    WalkResources(old, [&](const Resource &r) {
        walked = r.end;
        if (r.id == kIptcResource) {
            before = r.start;
            after = r.end;
            found = true;
            return false;
        }
        return true;
    });
    if (!found)
        before = after = walked;
    std::vector<std::uint8_t> out;
    out.reserve(old.size() + iptc.size() + 16);
    out.insert(out.end(), old.begin(), old.begin() + before);
    if (!iptc.empty()) {
        const std::uint8_t head[12] = {'8',
                                       'B',
                                       'I',
                                       'M',
                                       0x04,
                                       0x04,
                                       0,
                                       0,
                                       std::uint8_t(iptc.size() >> 24),
                                       std::uint8_t(iptc.size() >> 16),
                                       std::uint8_t(iptc.size() >> 8),
                                       std::uint8_t(iptc.size())};
        out.insert(out.end(), head, head + 12);
        out.insert(out.end(), iptc.begin(), iptc.end());
        if (iptc.size() % 2)
            out.push_back(0);
    }
    // Only whole resources follow the old IPTC record; a short remainder is not one.
    if (found && old.size() - after >= 9)
        out.insert(out.end(), old.begin() + after, old.end());
    else if (!found)
        out.insert(out.end(), old.begin() + walked, old.end());
    photoshop.data = std::move(out);
    photoshop.DropTexts();
    if (photoshop.data.empty())
        photoshop.removed = true;
}

} // namespace cvtagio
