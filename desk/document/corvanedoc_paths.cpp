// The document's lists of TAP node paths.
#include "document/corvanedoc.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "tagtrees/node_paths.h"

#include <cstring>
#include <utility>

namespace {

// The low three bits of an entry are a tag, and the value 1 marks a pointer to UTF-16 text.
bool IsTextEntry(LPARAM entry) {
    return (entry & 7) == 1;
}

} // namespace

// Stores a deep copy, so the caller keeps its own path and texts. The path must end with a zero
// entry.
void CCorvaneDoc::AddPathToList(CV_KWLIST_STRUCT_T *list, const LPARAM *path, uintptr_t value) {
    if (!list || !path)
        return;
    std::size_t n = 0;
    while (path[n])
        ++n;
    // A path of two entries gets five slots; the three left unwritten rely on zeroed memory to end
    // the copy.
    auto *copy = static_cast<LPARAM *>(CvMarkup_CallocN(n + 3, sizeof(LPARAM), "path"));
    for (std::size_t i = 0; i < n; ++i) {
        copy[i] = path[i];
        if (IsTextEntry(path[i])) {
            // The tag must come off before the pointer is followed, and goes back on for the copy.
            const auto *text = reinterpret_cast<const char16_t *>(path[i] & ~static_cast<LPARAM>(7));
            const std::size_t len = std::char_traits<char16_t>::length(text);
            auto *own = static_cast<char16_t *>(CvMarkup_CallocN(len + 1, sizeof(char16_t), "ptxt"));
            std::memcpy(own, text, len * sizeof(char16_t));
            copy[i] = reinterpret_cast<LPARAM>(own) | 1;
        }
    }
    CvMarkup_ModifyKwList(list, reinterpret_cast<uintptr_t>(copy), value, CV_KW_APPEND, "plst");
}

void CCorvaneDoc::RemoveListedPath(CV_KWLIST_STRUCT_T *list, int i) {
    if (!list || i < 0 || i >= list->count)
        return;
    // The path is freed first, while its key can still be read from the list.
    FreeNodePath(reinterpret_cast<LPARAM *>(list->keys[i]));
    RemovePathListEntry(list, i);
}

void CCorvaneDoc::FreePathList(CV_KWLIST_STRUCT_T *list) {
    if (!list)
        return;
    // The paths go before the array that holds their addresses; the reset then leaves an empty
    // list.
    for (int i = 0; i < list->count; ++i)
        FreeNodePath(reinterpret_cast<LPARAM *>(list->keys[i]));
    CvMarkup_FreeKwList(list);
    *list = CV_KWLIST_STRUCT_T{};
}

// Order is not kept: removing entry 1 of A, B, C, D leaves A, D, C, so indexes held elsewhere may
// go stale.
void CCorvaneDoc::FreeCopiedMetadata(std::size_t entry) {
    if (entry >= m_CopiedMetadata.size())
        return;
    for (char *&text : m_CopiedMetadata[entry].texts)
        if (text)
            CvMarkup_xml_free(std::exchange(text, nullptr));
    // The last entry takes the freed one's place.
    m_CopiedMetadata[entry] = m_CopiedMetadata.back();
    m_CopiedMetadata.pop_back();
}
