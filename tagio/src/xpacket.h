// The metadata packet wrapper: XML text framed by xpacket instructions, with padding for later edits.
#pragma once

#include "handle.h"

#include <cstdint>
#include <string_view>

namespace cvtagio {

constexpr std::size_t kMaxPacket = 65279;

// wanted 0 makes the block's UTF-8 text, 3 its UTF-16 text. 0 or an error code.
std::uint32_t UnwrapPacket(Block &block, int wanted);
// Writes a new packet (or rewrites the block's data in place). 0 or an error code; a failure leaves the
// block's data as it was.
std::uint32_t WritePacket(Block &block, std::string_view text, bool in_place);
std::uint32_t WritePacketW(Block &block, std::u16string_view text, bool in_place);
// Bytes a packet of the text needs, for the in-place decision.
std::size_t PacketSize(const Block &block, std::size_t text_length);
std::size_t PacketSizeW(const Block &block, std::size_t text_length);

} // namespace cvtagio
