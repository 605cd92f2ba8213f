// What the undo commands and the tag tree rebuild share: the group entries around a position of the undo
// list.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/undo.h"

namespace cvundo {

// The entry kind at the index, 0 outside the list.
inline int KindAt(const CV_KWLIST_STRUCT_T &list, int index) {
    return list.keys && index >= 0 && index < list.count ? static_cast<int>(list.values[index]) : 0;
}

// The group end just before the position (the group last done), or null when the entry there is not one.
inline CV_UNDO_CLOSER_T *CloserBefore(const CV_KWLIST_STRUCT_T &list, int position) {
    return KindAt(list, position - 1) == CV_UNDO_CLOSER ? reinterpret_cast<CV_UNDO_CLOSER_T *>(list.keys[position - 1])
                                                        : nullptr;
}

// The group end of the group that begins at the position, when that group was closed.
inline CV_UNDO_CLOSER_T *CloserOfGroupAt(const CV_KWLIST_STRUCT_T &list, int position) {
    if (KindAt(list, position) != CV_UNDO_OPENER)
        return nullptr;
    const int end = reinterpret_cast<const CV_UNDO_OPENER_T *>(list.keys[position])->closer_index;
    return end > position && KindAt(list, end) == CV_UNDO_CLOSER ? reinterpret_cast<CV_UNDO_CLOSER_T *>(list.keys[end])
                                                                 : nullptr;
}

} // namespace cvundo
