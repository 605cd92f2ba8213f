// The bounded reader of outside bytes: checked reads at a position within the remaining length.
#include "byte_source.h"

#include "errors.h"

namespace cvtagio {

// Turns raw bytes into 16- and 32-bit integers of either byte order, and reads or patches a byte
// range without leaving it. The free load and store helpers do no range check, so the ByteSource
// and TiffView methods first test the range with Has, Remaining or Check and then pass a pointer.
// A failed ByteSource read returns false and leaves the position where it was; TiffView throws
// TagIoError with its stored code instead. Sequential reads share pos_, which must not exceed the
// data size because Remaining subtracts it unsigned.
std::uint16_t Load16(const std::uint8_t *p, bool be) {
    return be ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t Load32(const std::uint8_t *p, bool be) {
    // Bytes are widened to 32 bits before shifting; as a plain int, a top byte of 0x80 or more
    // shifted by 24 would run into the sign bit.
    if (be)
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

void Store16(std::uint8_t *p, std::uint16_t v, bool be) {
    if (be) {
        p[0] = std::uint8_t(v >> 8);
        p[1] = std::uint8_t(v);
    } else {
        p[0] = std::uint8_t(v);
        p[1] = std::uint8_t(v >> 8);
    }
}

void Store32(std::uint8_t *p, std::uint32_t v, bool be) {
    // Pass i stores bits 8*i and up, lowest byte first: for 0x11223344 the first pass puts 0x44 in
    // p[3] when big-endian and in p[0] otherwise.
    for (int i = 0; i < 4; ++i)
        p[be ? 3 - i : i] = std::uint8_t(v >> (8 * i));
}

bool ByteSource::Seek(std::uint64_t pos) {
    // A position equal to the size is accepted and means the end, where Remaining is 0.
    if (pos > data_.size())
        return false;
    pos_ = static_cast<std::size_t>(pos);
    return true;
}

bool ByteSource::Skip(std::uint64_t count) {
    // Comparing with what is left, rather than adding count to pos_, keeps a huge 64-bit count
    // from wrapping past the test.
    if (count > Remaining())
        return false;
    pos_ += static_cast<std::size_t>(count);
    return true;
}

bool ByteSource::ReadU8(std::uint8_t &v) {
    if (Remaining() < 1)
        return false;
    v = data_[pos_++];
    return true;
}

bool ByteSource::ReadU16BE(std::uint16_t &v) {
    if (Remaining() < 2)
        return false;
    v = Load16(data_.data() + pos_, true);
    pos_ += 2;
    return true;
}

bool ByteSource::ReadU32BE(std::uint32_t &v) {
    if (Remaining() < 4)
        return false;
    v = Load32(data_.data() + pos_, true);
    pos_ += 4;
    return true;
}

bool ByteSource::ReadSpan(std::uint64_t count, std::span<const std::uint8_t> &out) {
    // On failure Slice has already emptied out, and the position stays put.
    if (!Slice(pos_, count, out))
        return false;
    pos_ += static_cast<std::size_t>(count);
    return true;
}

bool ByteSource::Slice(std::uint64_t offset, std::uint64_t length, std::span<const std::uint8_t> &out) const {
    if (!Has(offset, length)) {
        out = {};
        return false;
    }
    out = data_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    return true;
}

bool ByteSource::U8At(std::uint64_t offset, std::uint8_t &v) const {
    if (!Has(offset, 1))
        return false;
    v = data_[static_cast<std::size_t>(offset)];
    return true;
}

bool ByteSource::U16At(std::uint64_t offset, bool be, std::uint16_t &v) const {
    if (!Has(offset, 2))
        return false;
    v = Load16(data_.data() + offset, be);
    return true;
}

bool ByteSource::U32At(std::uint64_t offset, bool be, std::uint32_t &v) const {
    if (!Has(offset, 4))
        return false;
    v = Load32(data_.data() + offset, be);
    return true;
}

void TiffView::Check(std::uint64_t offset, std::uint64_t length) const {
    // With 10 bytes of data, offset 8 and length 4 fail because 4 exceeds the 2 bytes left.
    if (!Has(offset, length))
        throw TagIoError{code_};
}

std::uint16_t TiffView::U16(std::uint64_t offset) const {
    Check(offset, 2);
    return Load16(data_.data() + offset, be_);
}

std::uint32_t TiffView::U32(std::uint64_t offset) const {
    Check(offset, 4);
    return Load32(data_.data() + offset, be_);
}

void TiffView::Put16(std::uint64_t offset, std::uint16_t v) {
    Check(offset, 2);
    Store16(data_.data() + offset, v, be_);
}

void TiffView::Put32(std::uint64_t offset, std::uint32_t v) {
    Check(offset, 4);
    Store32(data_.data() + offset, v, be_);
}

// The view aliases the underlying data and is writable although the method is const, so writes
// through it change the block itself.
std::span<std::uint8_t> TiffView::Bytes(std::uint64_t offset, std::uint64_t length) const {
    Check(offset, length);
    return data_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

} // namespace cvtagio
