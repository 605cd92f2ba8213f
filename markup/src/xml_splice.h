// Editing of XML text buffers shared by the buffer functions and the in-place XML editors.
#pragma once

#include <cstddef>
#include <string_view>

namespace cvmarkup {

// Replaces cut bytes at position at of the XML text buffer's text with insertion, growing the buffer
// when needed (text may move). Positions beyond the text are clamped to its end. False when the buffer
// cannot grow; the text is then unchanged.
bool SpliceXmlText(char *&text, std::size_t at, std::size_t cut, std::string_view insertion);

} // namespace cvmarkup
