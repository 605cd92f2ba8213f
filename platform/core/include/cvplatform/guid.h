// Random GUIDs for identifiers that must never repeat between machines, such as a memory card's and its
// card set's identity.
#pragma once

#include <string>

namespace cvplat {

// A new random (version 4) GUID as text in braces, upper-case hexadecimal:
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; empty when the random source fails.
std::string NewGuidText();

} // namespace cvplat
