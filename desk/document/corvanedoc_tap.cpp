// What the document keeps for the TAP pane beside its tab tables: the tab-name table, the attractor
// counts, and the region value that an item of a file's tree lies below.
#include "document/corvanedoc.h"

#include "cvmarkup/memory.h"

namespace {

// Item data of a region record: its address with these low bits, never a small value.
constexpr std::uintptr_t kRecordTag = 5;
constexpr std::uintptr_t kLowestRecord = 4096;
// The record's doubles: its size first, the region number fourth.
constexpr int kRegionNumberField = 3;

} // namespace

void CCorvaneDoc::GrowTabNameTable() {
    m_TabNameContext.expectedCount = m_TapTabs.TabCount() + 1;
    GrowNameTable(&m_TabNameContext, &m_TabNames);
}

void CCorvaneDoc::FreeTabNameTable() {
    // Array 0 holds the TAP layout's per-tab button arrays, tagged blocks of their own.
    for (int i = 0; m_TabNames.entries[0] && i < m_TabNames.capacity; ++i) {
        void *buttons = reinterpret_cast<void *>(m_TabNames.entries[0][i]);
        CvMarkup_Free(&buttons);
    }
    for (intptr_t *&entries : m_TabNames.entries)
        CvMarkup_Free(reinterpret_cast<void **>(&entries));
    m_TabNames = NameTable{};
    if (m_TabNameContext.levelTexts) {
        for (int i = 0; i < m_TabNameContext.levels; ++i)
            CvMarkup_Free(reinterpret_cast<void **>(&m_TabNameContext.levelTexts[i]));
        CvMarkup_Free(reinterpret_cast<void **>(&m_TabNameContext.levelTexts));
    }
    m_TabNameContext = NameTableContext{};
}

int CCorvaneDoc::GetAttractorCount(int attractor) const {
    return attractor >= 0 && attractor < static_cast<int>(m_attractorCounts.size())
               ? m_attractorCounts[static_cast<std::size_t>(attractor)]
               : 0;
}

int CCorvaneDoc::GetAncestorParamValue(CTreeCtrl *tree, HTREEITEM item) {
    if (!tree)
        return -1;
    for (; item; item = tree->GetParentItem(item)) {
        const auto data = static_cast<std::uintptr_t>(tree->GetItemData(item));
        if ((data & 7) == kRecordTag && data >= kLowestRecord)
            return static_cast<int>(reinterpret_cast<const double *>(data - kRecordTag)[kRegionNumberField]);
    }
    return -1;
}
