// What the keyword operation engine's two files share: the item and record fields by their meaning, and
// finding keywords again by their paths.
//
// An item is the store's CV_UNDO_ITEM_T. The records the operations own are the store's
// CV_UNDO_DETAILS_T, so that freeing the undo list frees them:
//   file pair (98, sub-kind 7):   texts[0] the file's path, texts[1] the hidden name once the file is hidden
//   item set (140s, 315; 5):      text_list the listed keywords (keys their paths, values their numbers),
//                                 list the saved TagSet items
//   operation record (300s):      parent the subject keyword, texts[0] its path; partner the created
//                                 keyword, texts[1] its path; root the third keyword, texts[2] its path or
//                                 the typed name (311, 312, 314) with node_type the node type; texts[3] and
//                                 texts[4] a moved keyword's former sibling and parent; creation_time the
//                                 caller's two words; time_stamp2 the anchor state (313), the pending tab
//                                 control (311) or, for a TAP button made in mode 1 (312 without a
//                                 created keyword), the quiet word of its creation
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/node_record.h"
#include "cvstore/undo.h"

#include <cstdint>

class CCorvaneDoc;

namespace cvkeyops {

// Entry modes.
enum : int { kRecord = 1, kUndo = 2, kRedo = 3 };
// Item flag: the item's anchor item and insertion point hold for the next item.
inline constexpr std::uint64_t kAnchorInserted = 0x10;

inline CV_UNDO_DETAILS_T *Details(const CV_UNDO_ITEM_T *item) {
    return reinterpret_cast<CV_UNDO_DETAILS_T *>(static_cast<std::uintptr_t>(item->details));
}
inline std::uint64_t SecondValue(const CV_UNDO_ITEM_T *item) {
    return static_cast<std::uint32_t>(item->caller_values[0]) |
           (std::uint64_t{static_cast<std::uint32_t>(item->caller_values[1])} << 32);
}
inline void SetSecondValue(CV_UNDO_ITEM_T *item, std::uint64_t value) {
    item->caller_values[0] = static_cast<std::int32_t>(value & 0xffffffffu);
    item->caller_values[1] = static_cast<std::int32_t>(value >> 32);
}
template <class T> T *AsPointer(std::uint64_t word) {
    return reinterpret_cast<T *>(static_cast<std::uintptr_t>(word));
}
template <class T> std::uint64_t AsWord(T *pointer) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The keyword's path as the engine keeps it (a tagged text), or null for 0 or a keyword without a record.
char *KeywordPath(std::uint32_t keyword, const char *tag);
// Finds the keyword of the path again into *keyword. A null path leaves the number as it is and counts as
// found; a path that no longer resolves leaves it too, is written to the debug log and gives false.
bool FindAgain(CCorvaneDoc *doc, const char *path, std::uint32_t *keyword);
// Replaces the owned path with the keyword's present one.
void RefreshPath(char **path, std::uint32_t keyword, const char *tag);

// The tree structure operations (140 to 144, 300, 301, 303, 311 to 315) on an item whose keyword has been
// found again; false for any other code.
bool ApplyTreeOperation(CCorvaneDoc *doc, CV_UNDO_ITEM_T *item, int mode, int *position);

} // namespace cvkeyops
