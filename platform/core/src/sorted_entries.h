// The place of a new text in the entries of a sorted list or combo box.
#pragma once

#include "cvplatform/tree_ctrl.h"

#include <algorithm>
#include <string_view>

namespace cvplat {

// After the entries of equal text (case ignored), so that equal texts keep the order in which they came.
template <typename Entries> int SortedInsertIndex(const Entries &entries, std::u16string_view text) {
    const auto at = std::upper_bound(entries.begin(), entries.end(), text, [](std::u16string_view t, const auto &e) {
        return CompareTextNoCase(t, e.text) < 0;
    });
    return static_cast<int>(at - entries.begin());
}

} // namespace cvplat
