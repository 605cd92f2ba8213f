// Tool tips of the dialogs, pages and sheets from the message catalogue: a table of control ids and their
// keys, the general note for the other controls, and no tip at all while the application vocabulary, which
// holds the texts, is missing.
#pragma once

#include "cvplatformgui/wnd.h"

#include <cstdint>
#include <span>
#include <string>

class CCorvaneDoc;

namespace cvtips {

// A control and the catalogue key of its tool tip.
struct ToolTipKey {
    UINT id;
    const char *key;
};

// The text of the control's key in the table; the general note for a control the table lacks.
std::u16string ToolTipFromTable(UINT id, std::span<const ToolTipKey> table);
// The control a TTN_NEEDTEXTW request is about, when it is a child of the owner; 0 otherwise. The platform
// names the control by its window.
UINT ToolTipControlId(const CWnd &owner, const NMHDR *pNMHDR);
// The application vocabulary's root: looked up while the document has none and kept there; 0 while the
// catalogue lacks it.
std::uint32_t AppVocabRoot(CCorvaneDoc *doc);

} // namespace cvtips
