// The tool-tip answers that the dialogs, pages and sheets share.
#include "vocabweb/catalogue_tips.h"

#include "cvmarkup/uris.h"
#include "cvstore/namespaces.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"

namespace cvtips {

std::u16string ToolTipFromTable(UINT id, std::span<const ToolTipKey> table) {
    for (const ToolTipKey &entry : table)
        if (entry.id == id)
            return cvtext::Tip(entry.key);
    return cvtext::Tip("A Reorganization of CVAP/Globals/Tooltip/Text as Tooltip/NOTE: Consult the documentation for "
                       "more information about this control.");
}

UINT ToolTipControlId(const CWnd &owner, const NMHDR *pNMHDR) {
    if (!pNMHDR || pNMHDR->code != TTN_NEEDTEXTW)
        return 0;
    // The request's idFrom is read as a window handle, not as a control id. Only a direct child of
    // the owner counts; a control nested deeper gives 0.
    const CWnd *control = CWnd::FromHandle(reinterpret_cast<HWND>(pNMHDR->idFrom));
    return control && control->GetParent() == &owner ? control->GetDlgCtrlID() : 0;
}

std::uint32_t AppVocabRoot(CCorvaneDoc *doc) {
    if (!doc)
        return 0;
    // Zero stands for both not looked up yet and not found, so a failed lookup is repeated on the
    // next call, while a found root is kept.
    if (!doc->m_nAppVocabRoot)
        doc->m_nAppVocabRoot = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/ap/cvap/cvap_01_001.cvtv");
    return doc->m_nAppVocabRoot;
}

} // namespace cvtips
