// The one bounded reader through which every parser of outside bytes goes: a position, the remaining
// length and checked reads. Offsets and sizes are checked in 64-bit arithmetic before any byte is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace cvtagio {

class ByteSource {
public:
    ByteSource() = default;
    explicit ByteSource(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t Size() const { return data_.size(); }
    std::size_t Pos() const { return pos_; }
    std::size_t Remaining() const { return data_.size() - pos_; }
    bool AtEnd() const { return pos_ >= data_.size(); }
    std::span<const std::uint8_t> All() const { return data_; }

    // True when [offset, offset + length) lies inside the data.
    bool Has(std::uint64_t offset, std::uint64_t length) const {
        return offset <= data_.size() && length <= data_.size() - offset;
    }

    bool Seek(std::uint64_t pos);
    bool Skip(std::uint64_t count);
    bool ReadU8(std::uint8_t &v);
    bool ReadU16BE(std::uint16_t &v);
    bool ReadU32BE(std::uint32_t &v);
    // A view of the next `count` bytes; the position moves past them.
    bool ReadSpan(std::uint64_t count, std::span<const std::uint8_t> &out);
    // A view of `length` bytes at `offset`, position unchanged; empty and false when out of range.
    bool Slice(std::uint64_t offset, std::uint64_t length, std::span<const std::uint8_t> &out) const;

    bool U8At(std::uint64_t offset, std::uint8_t &v) const;
    bool U16At(std::uint64_t offset, bool big_endian, std::uint16_t &v) const;
    bool U32At(std::uint64_t offset, bool big_endian, std::uint32_t &v) const;

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Checked access to TIFF-structured data held in memory (EXIF blocks, rebuilt directories). Every
// access outside the data throws TagIoError with the code given at construction.
class TiffView {
public:
    TiffView(std::span<std::uint8_t> data, bool big_endian, std::uint32_t error_code)
        : data_(data), be_(big_endian), code_(error_code) {}

    std::size_t Size() const { return data_.size(); }
    bool BigEndian() const { return be_; }
    bool Has(std::uint64_t offset, std::uint64_t length) const {
        return offset <= data_.size() && length <= data_.size() - offset;
    }
    void Check(std::uint64_t offset, std::uint64_t length) const;

    std::uint16_t U16(std::uint64_t offset) const;
    std::uint32_t U32(std::uint64_t offset) const;
    void Put16(std::uint64_t offset, std::uint16_t v);
    void Put32(std::uint64_t offset, std::uint32_t v);
    std::span<std::uint8_t> Bytes(std::uint64_t offset, std::uint64_t length) const;

private:
    std::span<std::uint8_t> data_;
    bool be_;
    std::uint32_t code_;
};

std::uint16_t Load16(const std::uint8_t *p, bool big_endian);
std::uint32_t Load32(const std::uint8_t *p, bool big_endian);
void Store16(std::uint8_t *p, std::uint16_t v, bool big_endian);
void Store32(std::uint8_t *p, std::uint32_t v, bool big_endian);

} // namespace cvtagio
