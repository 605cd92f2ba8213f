// The strip's items: making one from the catalogue's image of a path, adding, finding, removing and
// collecting them. m_itemLock guards m_items and the indexes; the loader thread makes items through
// CreateItem, every other change runs on the GUI thread.
#include "pictures/thumbs_list_ctrl.h"

#include "document/corvanedoc.h"
#include "document/work_modes.h"
#include "metadata/file_compartments.h"
#include "pictures/metadata_change.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_thread.h"
#include "pictures/thumbs_list_ctrl_internal.h"

#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"

#include <algorithm>
#include <cstring>

using thumbstrip::kSeparator;

// An id of 0 or -1 stands for no image, so it counts as unlocked and the catalogue is not asked.
bool CThumbsListCtrl::IsImageLocked(std::int32_t imageId) {
    return imageId > 0 && (CvDb_GetIntransit(static_cast<std::uint32_t>(imageId)) & kDynamicLocked);
}

// Gives null when the image is locked or the path was added meanwhile. Otherwise the strip owns
// the item it returns, and the caller must not delete it.
CThumbItemData *CThumbsListCtrl::CreateItem(int index, const std::u16string &path, ArrivalRecord *info,
                                            int readMetadata) {
    // The first call alone decides whether the image counts as known. The second runs only when
    // the first gave 0, so an image it returns is still treated as new below.
    const std::uint32_t found = CvDbE_SpecifyImageFilenameU(path.c_str(), kSeparator, 1);
    const bool known = found != 0;
    const std::uint32_t image = known ? found : CvDbE_SpecifyImageFilenameU(path.c_str(), kSeparator, 0);
    // A file locked to the strip is in it already.
    if (IsImageLocked(static_cast<std::int32_t>(image)))
        return nullptr;

    auto item = std::make_unique<CThumbItemData>();
    item->m_index = index;
    item->m_imageId = image ? static_cast<std::int32_t>(image) : -1;
    item->m_path = path;
    item->m_name = thumbstrip::NameOf(path);
    if (info)
        item->m_timeZone = info->m_timeZone;
    CCorvaneDoc *doc = Doc();
    const std::uint64_t now = thumbstrip::NowInZone(thumbstrip::ZoneOf(doc));
    const std::string name = thumbstrip::Utf8(path);

    // Fills the edit time only while it is 0, so a time already set on the item stays.
    const auto lastHistoryTime = [&] {
        if (item->m_editTime == 0 && image)
            item->m_editTime = GetLastHistoryTime(image);
    };
    const auto newImage = [&] {
        if (readMetadata) {
            ReadItemMetadata(item.get(), name);
            lastHistoryTime();
        } else {
            item->m_editTime = now;
        }
    };
    // Picks the edit time. A known image takes its last history time when it arrives without
    // kArriveKnownIsNew, or when it is loaded without an arrival in kModeKardle; any other known
    // image takes now. A new image goes through newImage in every case, so readMetadata decides
    // for it.
    if (info && !(info->m_flags & kArriveKnownIsNew)) {
        if (known)
            lastHistoryTime();
        else
            newImage();
    } else if (!known) {
        newImage();
    } else if (!info && doc && doc->m_nWorkMode == kModeKardle) {
        lastHistoryTime();
    } else {
        item->m_editTime = now;
    }

    if (info && info->CarriesMetadata() && image) {
        // The import template's one-item job, applied here on the loader's thread.
        CMetadataChangeDesc job;
        job.m_kind = CMetadataChangeDesc::kDates;
        job.m_doc = doc;
        job.m_jobTime = static_cast<std::int64_t>(now);
        auto *change = new CMetadataChangeItem();
        job.m_items.push_back(change);
        change->m_path = path;
        change->m_imageId = static_cast<std::int32_t>(image);
        change->m_jobTime = job.m_jobTime;
        change->m_xmpPacket = info->m_xmpPacket;
        change->m_cvXml = info->m_cvXml;
        change->m_creator = cvplat::Utf16ToUtf8(info->m_creator);
        change->m_location = cvplat::Utf16ToUtf8(info->m_location);
        change->m_headline = cvplat::Utf16ToUtf8(info->m_headline);
        change->m_description = cvplat::Utf16ToUtf8(info->m_description);
        change->m_copyMark = 1;
        std::memcpy(change->m_source, info->m_source, sizeof change->m_source);
        // The copy fills the whole array, so the last byte is given up to guarantee an end to the
        // string.
        change->m_source[sizeof change->m_source - 1] = '\0';
        change->m_inputZone = info->m_timeZone;
        CvDb_SetIntransit(image);
        // Read before the change is applied, because the old date comes from the item: with
        // m_dateTaken 1000 and a shift of 60, m_newDate becomes 1060.
        ReadItemMetadata(item.get(), name);
        change->m_oldDate = static_cast<std::int64_t>(item->m_dateTaken);
        change->m_newDate = info->m_timeShift + change->m_oldDate;
        ApplyMetadataChange(&job, change, FALSE);
    }
    // Comes after the arrival's change, so the item is read again with that change applied instead
    // of keeping what was read for m_oldDate.
    ReadItemMetadata(item.get(), name);

    // Taken only now, so a loader does its catalogue and metadata work without holding up the
    // other users of the items.
    CSingleLock lock(&m_itemLock, TRUE);
    // A file that arrived on its own while a load was reading its folder is shown once.
    if (m_addedOneByOne > 0 && FindItemByPath(path))
        return nullptr;
    // The index is the item's place, also when earlier files of a load were skipped.
    item->m_index = static_cast<std::int32_t>(m_items.size());
    // Ownership passes from the unique_ptr to the raw pointer in m_items; from here RemoveItemAt
    // and ClearItems do the deleting.
    m_items.push_back(item.release());
    SetVirtualCount(static_cast<int>(m_items.size()));
    return m_items.back();
}

// The request carries the item's values and no pointer to it, so it can outlive the item. Its
// index is the place at the time of asking and may have moved since.
std::unique_ptr<CThumbRequest> CThumbsListCtrl::MakeRequest(const CThumbItemData &item, std::uint64_t now, int force,
                                                            const char *tag) const {
    auto request = std::make_unique<CThumbRequest>();
    request->m_stampTime = static_cast<std::int64_t>(now);
    request->m_fileTime = static_cast<std::int64_t>(item.m_modifiedDate);
    request->m_index = item.m_index;
    request->m_imageId = item.m_imageId;
    request->m_fileType = item.m_fileType;
    request->m_orientation = item.m_orientation;
    request->m_force = force;
    request->SetPath(item.m_path, tag);
    return request;
}

CThumbItemData *CThumbsListCtrl::AddFile(const std::u16string &path, ArrivalRecord *info) {
    // Held across CreateItem, which takes the same lock again on this thread, so the lock must
    // allow nested taking. It keeps the search and the insertion one step.
    CSingleLock lock(&m_itemLock, TRUE);
    if (CThumbItemData *existing = FindItemByPath(path))
        return existing;
    CThumbItemData *item = CreateItem(GetFileCount(), path, info, 0);
    if (!item)
        return nullptr;
    // A count above 0 makes CreateItem look for duplicate paths; ClearItems sets it back to 0.
    ++m_addedOneByOne;
    // Only a type with something in its upper 16 bits gets a request: 0x10002 gives 1 and is asked
    // for, 0x0002 gives 0 and is not. The flag set below keeps the loader's last pass from asking
    // again.
    if (item->m_fileType >> 16) {
        PostThumbRequest(WM_THUMB_REQUEST_URGENT,
                         MakeRequest(*item, thumbstrip::NowInZone(thumbstrip::ZoneOf(Doc())), 0, "tnlc"));
        item->m_flags |= kThumbUrgentRequest;
    }
    EnsureItemVisible(item->m_index);
    StartRedrawTimer();
    return item;
}

// Restores the rule that m_index equals the place in m_items, from the first place that changed.
// Callers hold m_itemLock.
void CThumbsListCtrl::Renumber(std::size_t from) {
    for (std::size_t i = from; i < m_items.size(); ++i)
        m_items[i]->m_index = static_cast<std::int32_t>(i);
}

BOOL CThumbsListCtrl::RemoveItemAt(int index) {
    CSingleLock lock(&m_itemLock, TRUE);
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return FALSE;
    delete m_items[static_cast<std::size_t>(index)];
    m_items.erase(m_items.begin() + index);
    Renumber(static_cast<std::size_t>(index));
    // The marks follow their items: after removing place 3, a mark at 5 becomes 4, one at 3
    // becomes -1, and one at 2 or -1 stays.
    for (std::atomic<int> *mark : {&m_focusIndex, &m_hotIndex, &m_anchorIndex}) {
        const int at = mark->load();
        if (at == index)
            *mark = -1;
        else if (at > index)
            *mark = at - 1;
    }
    SetVirtualCount(static_cast<int>(m_items.size()));
    return TRUE;
}

BOOL CThumbsListCtrl::MoveItemToEnd(int index) {
    CSingleLock lock(&m_itemLock, TRUE);
    const int last = static_cast<int>(m_items.size()) - 1;
    if (index < 0 || index > last)
        return FALSE;
    // Moves one item and keeps the order of the rest: A B C D with index 1 becomes A C D B. A mark
    // at 1 then goes to 3, and those at 2 and 3 go to 1 and 2.
    std::rotate(m_items.begin() + index, m_items.begin() + index + 1, m_items.end());
    Renumber(static_cast<std::size_t>(index));
    for (std::atomic<int> *mark : {&m_focusIndex, &m_hotIndex, &m_anchorIndex}) {
        const int at = mark->load();
        if (at == index)
            *mark = last;
        else if (at > index)
            *mark = at - 1;
    }
    m_pagesStale = 1;
    return TRUE;
}

BOOL CThumbsListCtrl::RemoveItem(int index) {
    if (!RemoveItemAt(index))
        return FALSE;
    m_pagesStale = 1;
    return TRUE;
}

int CThumbsListCtrl::ClearItems(BOOL keepLocked) {
    CSingleLock lock(&m_itemLock, TRUE);
    std::vector<CThumbItemData *> kept;
    int removed = 0;
    // Maps old places to new ones, with -1 for deleted items. If places 1 and 3 of four are kept,
    // it holds -1, 0, -1, 1, so a focus at 3 moves to 1. It relies on m_index still being the old
    // place, so Renumber must come later.
    std::vector<int> newPlace(m_items.size(), -1);
    for (CThumbItemData *item : m_items) {
        if (keepLocked && (item->m_flags & kThumbLocked)) {
            newPlace[static_cast<std::size_t>(item->m_index)] = static_cast<int>(kept.size());
            kept.push_back(item);
        } else {
            delete item;
            ++removed;
        }
    }
    m_items.swap(kept);
    m_addedOneByOne = 0;
    Renumber(0);
    for (std::atomic<int> *mark : {&m_focusIndex, &m_hotIndex, &m_anchorIndex}) {
        const int at = mark->load();
        *mark = at >= 0 && at < static_cast<int>(newPlace.size()) ? newPlace[static_cast<std::size_t>(at)] : -1;
    }
    SetVirtualCount(static_cast<int>(m_items.size()));
    return removed;
}

BOOL CThumbsListCtrl::RemoveFileByPath(const std::u16string &path, DWORD flags) {
    BOOL removed = FALSE;
    CSingleLock lock(&m_itemLock, TRUE);
    // Runs backwards so that a removal does not shift the places still to be visited, and goes on
    // after a match so that every item with this path goes.
    for (int i = static_cast<int>(m_items.size()) - 1; i >= 0; --i) {
        CThumbItemData *item = m_items[static_cast<std::size_t>(i)];
        if (item->m_path != path)
            continue;
        // The selection and the picture view's slot are cleared while the item still exists;
        // RemoveItem deletes it further down.
        if (i == m_focusIndex.load()) {
            ClearSelection();
            if (CCorvaneDoc *doc = Doc(); doc && doc->m_pPictureView)
                doc->m_pPictureView->ClearSlot(doc->m_pPictureView->m_focusSlot);
        }
        if ((flags & 1) && item->m_imageId > 0)
            CvDbE_RemoveImage(static_cast<std::uint32_t>(item->m_imageId), nullptr);
        removed |= RemoveItem(i);
    }
    return removed;
}

// The pointers are borrowed and the lock ends with the call, so they hold only until an item is
// removed or the strip is cleared.
int CThumbsListCtrl::CollectItems(std::vector<CThumbItemData *> &out, int all) const {
    out.clear();
    CSingleLock lock(&m_itemLock, TRUE);
    for (CThumbItemData *item : m_items)
        if (all || IsItemSelected(item->m_index))
            out.push_back(item);
    return static_cast<int>(out.size());
}

// Copies the paths, so the result stays valid after the items go. The copying happens after
// CollectItems has let go of the lock, so no removal may run meanwhile.
int CThumbsListCtrl::GetFilePaths(std::vector<std::u16string> &out, int all) const {
    std::vector<CThumbItemData *> items;
    CollectItems(items, all);
    out.clear();
    for (const CThumbItemData *item : items)
        out.push_back(item->m_path);
    return static_cast<int>(out.size());
}
