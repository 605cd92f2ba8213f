// Photoshop image resources ("8BIM" records) and the IPTC resource 0x0404 inside them.
#pragma once

#include "handle.h"

#include <memory>
#include <span>

namespace cvtagio {

// A new IPTC block with a copy of the first 0x0404 resource's data (taken with its padding byte), or null.
std::unique_ptr<Block> PhotoshopTakeIptc(const Block &photoshop);
// Replaces the 0x0404 resource with the IPTC bytes (or drops it for an empty span), keeping every
// other resource; an empty result marks the block removed.
void PhotoshopRebuild(Block &photoshop, std::span<const std::uint8_t> iptc);

} // namespace cvtagio
