// A count kept by the message queues, read by tests that check a dropped message freed what it carried.
#pragma once

#include <cstdint>

namespace cvplat {

// How many payloads the queues have freed because no receiver took them (dropped with their window or
// thread, purged, refused, or dispatched and left), counted since the program started.
std::uint64_t UntakenPayloadsFreed();

} // namespace cvplat
