// Text onto the clipboard for the dialogs that offer a "copy" button.
#pragma once

#include <string_view>

class CWnd;

// Puts the UTF-8 text on the clipboard, where both Unicode and 8-bit readers find it; false when the
// clipboard could not be set (also on a thread other than the GUI thread). An empty text empties the
// clipboard. The window is the owner asking.
bool CopyTextToClipboard(CWnd *owner, std::string_view text);
