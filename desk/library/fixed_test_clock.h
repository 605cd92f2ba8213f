// Whether the program runs on the tests' fixed clock: prompts that would wait for a user stay away then.
// Program-wide.
#pragma once

#include <atomic>

namespace cvlibrary {
inline std::atomic<bool> g_bFixedTestClock{false};
} // namespace cvlibrary
