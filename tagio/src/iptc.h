// IPTC datasets (IIM record 2) to the system's iptc XML.
#pragma once

#include "handle.h"

#include <cstdint>

namespace cvtagio {

// Set on the IPTC block when a dataset without IPTC Core property came before every dataset written
// into the IPTC Core description.
constexpr std::uint32_t kIptcIimFirst = 0x10000000;

// Builds the block's XML text (and with `wide` nonzero its UTF-16 text too); a block without data gets
// none. Returns 0 or an error code; a malformed block raises kIptcInvalidDataset as TagIoError and leaves no text.
std::uint32_t IptcToXml(Block &block, int wide);
// Rebuilds the block's datasets from its XML text; raises 30 for a value without its closing tag and 8
// when the datasets would pass 65536 bytes, leaving the data as it was.
std::uint32_t XmlToIptc(Block &block);

} // namespace cvtagio
