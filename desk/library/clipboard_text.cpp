// CopyTextToClipboard over the platform's clipboard port.
#include "library/clipboard_text.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"

// Converts UTF-8 text to UTF-16 for ClipboardPort and returns the port's result, leaving the
// window unused.
bool CopyTextToClipboard(CWnd *, std::string_view text) {
    if (text.empty())
        return cvgui::ClipboardPort::Empty();
    return cvgui::ClipboardPort::SetText(cvplat::Utf8ToUtf16(text));
}
