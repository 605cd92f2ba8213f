// The strip's commands on the clicked item or the selection: copying an item's tags, locking items to the
// strip so that clearing it keeps them, and sorting the strip by a detail column's kind.
#include "pictures/thumbs_list_ctrl.h"

#include "document/corvanedoc.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"

#include "cvmarkup/xmltext.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"
#include "cvstore/episodes.h"
#include "cvtagio/cvtagio.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// The items a command of the context menu works on: the selection when the clicked item is in it, else
// the clicked item alone.
std::vector<int> CommandItems(const CThumbsListCtrl &list) {
    std::vector<int> items;
    const int count = list.GetFileCount();
    if (list.m_menuIndex >= 0 && list.m_menuIndex < count && !list.m_menuItemWasSelected) {
        items.push_back(list.m_menuIndex);
        return items;
    }
    for (int i = 0; i < count; ++i)
        if (list.IsItemSelected(i))
            items.push_back(i);
    if (items.empty() && list.m_menuIndex >= 0 && list.m_menuIndex < count)
        items.push_back(list.m_menuIndex);
    return items;
}

void SetLocked(CThumbsListCtrl &list, bool lock) {
    {
        CSingleLock hold(&list.m_itemLock, TRUE);
        for (int index : CommandItems(list)) {
            CThumbItemData *item = list.GetThumbItem(index);
            if (!item)
                continue;
            if (item->m_imageId > 0)
                CvDb_ModifyDynamicFlag(static_cast<std::uint32_t>(item->m_imageId),
                                       lock ? CThumbsListCtrl::kDynamicLocked : 0, CThumbsListCtrl::kDynamicLocked);
            if (lock)
                item->m_flags |= kThumbLocked;
            else
                item->m_flags &= ~kThumbLocked;
            list.InvalidateItemPages(index);
        }
    }
    list.RequestRedraw();
    list.UpdateWindow();
}

// What an item is sorted by: a text for the name and folder keys, else a number.
struct SortKey {
    std::u16string text;
    std::uint64_t number = 0;
};

SortKey KeyOf(const CThumbItemData &item, int key) {
    switch (key) {
    case 0:
        return {item.m_name};
    case 1:
        return {{}, item.m_dateTaken};
    case 2:
        return {{}, item.m_createDate};
    case 3:
        return {{}, static_cast<std::uint32_t>(item.m_fileSize)};
    case 4:
        return {{}, static_cast<std::uint32_t>(item.m_tagCount)};
    case 5:
        return {{}, item.m_modifiedDate};
    case 6:
        return {item.m_folder};
    default:
        // Hundredths of the rating, so 2.345 and 2.349 sort as equals.
        return {{}, static_cast<std::uint32_t>(static_cast<std::int32_t>(item.m_rating * 100))};
    }
}

// Strip indexes that others keep (the preview's focus file, its next file and the files its slots hold)
// follow their items to the new order, so that a commit or a read-ahead never takes another file's place.
void FollowNewOrder(CCorvaneDoc *doc, const std::vector<int> &newOf) {
    const auto moved = [&](int index) {
        return index >= 0 && index < static_cast<int>(newOf.size()) ? newOf[static_cast<std::size_t>(index)] : index;
    };
    if (!doc)
        return;
    doc->m_nExternalEditItem = moved(doc->m_nExternalEditItem);
    CPictureView *preview = doc->m_pPictureView;
    if (!preview)
        return;
    preview->m_focusIndex = moved(preview->m_focusIndex);
    preview->m_nextIndex = moved(preview->m_nextIndex);
    for (CPictureCtrl &slot : preview->m_slots) {
        CSingleLock hold(&slot.slotMutex, TRUE);
        slot.stripIndex = moved(slot.stripIndex);
    }
}

} // namespace

void CThumbsListCtrl::SortItems(int key) {
    std::vector<int> newOf;
    {
        CSingleLock loader(&m_loaderLock, TRUE);
        CSingleLock lock(&m_itemLock, TRUE);
        const int count = std::min(GetFileCount(), static_cast<int>(m_items.size()));
        if (count < 2)
            return;
        if (GetSafeHwnd())
            SetRedraw(FALSE);
        CThumbItemData *focus = GetThumbItem(m_focusIndex);
        // The focus marks stay: the focus file keeps the focus at its new index.
        ClearSelection(FALSE, TRUE);
        SetVirtualCount(0);

        std::vector<SortKey> keys;
        keys.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            keys.push_back(KeyOf(*m_items[static_cast<std::size_t>(i)], key));
        const bool text = key == 0 || key == 6;
        const bool ascending = m_sortAscending != 0;
        std::vector<int> order(static_cast<std::size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const SortKey &x = keys[static_cast<std::size_t>(a)], &y = keys[static_cast<std::size_t>(b)];
            const int c =
                text ? cvplat::CompareTextNoCase(x.text, y.text) : (x.number < y.number ? -1 : x.number > y.number);
            return ascending ? c < 0 : c > 0;
        });

        std::vector<CThumbItemData *> sorted(m_items.size());
        newOf.assign(m_items.size(), -1);
        for (int i = 0; i < count; ++i) {
            const auto from = static_cast<std::size_t>(order[static_cast<std::size_t>(i)]);
            sorted[static_cast<std::size_t>(i)] = m_items[from];
            newOf[from] = i;
        }
        // Items beyond the count (none but while a loader adds) keep their places.
        for (std::size_t i = static_cast<std::size_t>(count); i < m_items.size(); ++i) {
            sorted[i] = m_items[i];
            newOf[i] = static_cast<int>(i);
        }
        m_items.swap(sorted);
        Renumber(0);
        SetVirtualCount(count);

        for (std::atomic<int> *mark : {&m_focusIndex, &m_hotIndex, &m_anchorIndex}) {
            const int at = mark->load();
            if (at >= 0 && at < static_cast<int>(newOf.size()))
                *mark = newOf[static_cast<std::size_t>(at)];
        }
        if (m_menuIndex >= 0 && m_menuIndex < static_cast<int>(newOf.size()))
            m_menuIndex = newOf[static_cast<std::size_t>(m_menuIndex)];
        if (focus) {
            SetThumbState(focus->m_index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            ScrollItemToCentre(focus->m_index);
        }
        m_pagesStale = 1;
        if (GetSafeHwnd())
            SetRedraw(TRUE);
        RequestRedraw();
        UpdateWindow();
    }
    FollowNewOrder(Doc(), newOf);
}

void CThumbsListCtrl::OnHeaderItemClick(NMHDR *pNMHDR, LRESULT *pResult) {
    if (pResult)
        *pResult = 0;
    if (!pNMHDR)
        return;
    const int column = pNMHDR->code == LVN_COLUMNCLICK ? reinterpret_cast<NMLISTVIEW *>(pNMHDR)->iSubItem
                                                       : reinterpret_cast<NMHEADERW *>(pNMHDR)->iItem;
    // The heading's kind, as the pane put the columns in; a strip without its pane sorts by the column.
    int key = column;
    if (const auto *pane = dynamic_cast<const CThumbnailView *>(m_pane);
        pane && column >= 0 && column < CThumbnailView::kColumnKinds)
        key = pane->m_columnKind[column];
    if (key < 0 || key >= CThumbnailView::kColumnKinds)
        return;
    m_sortAscending = key == m_sortColumn ? !m_sortAscending : 1;
    m_sortColumn = key;
    SortItems(key);
}

void CThumbsListCtrl::OnCopyTags() {
    const CThumbItemData *item = GetThumbItem(m_menuIndex);
    if (!item)
        return;
    CvTagIoHandle *file = CvTagIoOpenByFilenameW(item->m_path.c_str(), u"a", u"rb", 0);
    if (!file)
        return;
    char *xml = CvTagIoExtractCvXml(file);
    const std::string text = xml ? xml : "";
    if (xml)
        CvMarkup_xml_free(xml);
    CvTagIoClose(file, nullptr, 0, nullptr);
    if (CCorvaneDoc *doc = Doc()) {
        doc->m_strCopiedTags = text;
        doc->m_bTagsCopied = text.empty() ? 0 : 1;
    }
    cvgui::ClipboardPort::SetText(cvplat::Utf8ToUtf16(text));
}

void CThumbsListCtrl::OnLockItems() {
    SetLocked(*this, true);
}

void CThumbsListCtrl::OnUnlockItems() {
    SetLocked(*this, false);
}
