// The drop of the move list at the drop fields. The analysis that offers candidates and the execution of
// a chosen candidate come with the tree reorganisation; so far no candidate is found and nothing is
// performed, while the choice among candidates already offered works.
#include "document/corvanedoc.h"

int CCorvaneDoc::ProcessDrop(perTreenode *node, int *result, int, std::uint64_t, int mode) {
    if (result)
        *result = 0;
    if (node) {
        m_DraggedItems.Clear();
        CvMarkup_ModifyKwList(&m_DraggedItems.items, reinterpret_cast<uintptr_t>(node), 1, CV_KW_APPEND, "dadl");
    }
    if (mode & 1) {
        CvMarkup_FreeKwAllocList(&m_DropCandidates);
        m_DropCandidates = CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
        m_Drop.nChosenOption = -1;
    }
    if ((mode & 2) && m_DropCandidates.count > 0) {
        SetStatusText(reinterpret_cast<LPCWSTR>(m_DropCandidates.keys[0]));
        m_Drop.nChosenOption = 0;
    }
    return 0;
}
