// The drop of the move list at the drop fields. So far no drop options are worked out: an evaluation
// clears the choice and offers nothing, and nothing is performed.
#include "document/corvanedoc.h"

int CCorvaneDoc::ProcessDrop(perTreenode *, int *result, int, std::uint64_t, int mode) {
    if (result)
        *result = 0;
    if (mode & 1)
        m_Drop.nChosenOption = -1;
    return 0;
}
