// The episode tree: month names, icons and thumbnails, labels after a title, selecting a node, freeing the
// catalogue's episode items with their nodes, and the guard of the thumbnail pass.
#include "library/episode_tree_ctrl.h"

#include "document/catalogue_text.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"

#include <QIcon>
#include <QImage>

#include <cstdio>
#include <vector>

namespace {

// Keeps the episode tree's nodes, their catalogue items and their pictures in step. A node's item
// data points to its episode item, and the item's tree_item points back; deleting nodes through
// DeleteItems breaks both links and frees the item. MakeThumbnails walks the nodes and gives each
// episode id an image slot after the icons, recorded in m_slots. A pass runs between
// BeginThumbnailPass and EndThumbnailPass, which share the stop flags under m_passLock, so a new
// pass or a recalculation can wait until the running one gives way.
constexpr std::array<const char *, 12> kMonths = {"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};

// Each argument's type must match its specifier, as nothing converts it on the way to snprintf.
// Output is cut at 127 characters.
std::u16string Format(const char *format, auto... args) {
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    return cvplat::Utf8ToUtf16(text);
}

} // namespace

// Shows the two largest units and drops the rest without rounding: 3599 gives "59 min 59 sec",
// 86399 gives "23 hrs 59 minutes" and 90000 gives "1 days 1 hrs". Each test relies on the one
// before it having returned.
std::u16string EpisodeDurationText(uint64_t d) {
    if (d < 60)
        return Format("%d sec", static_cast<int>(d));
    if (d < 3600)
        return Format("%d min %d sec", static_cast<int>(d / 60), static_cast<int>(d % 60));
    if (d < 86400)
        return Format("%d hrs %d minutes", static_cast<int>(d / 3600), static_cast<int>((d % 3600) / 60));
    // Long spans (and those beyond 32 bits) in days; the day count of any 64-bit span fits a long long.
    return Format("%lld days %d hrs", static_cast<long long>(d / 86400), static_cast<int>((d % 86400) / 3600));
}

std::u16string EpisodeHoursText(uint64_t seconds, bool bPlural) {
    const uint64_t hours = seconds / 3600;
    // Adding 59 before the division rounds a started minute up: 3661 seconds leave 61, and (61 +
    // 59) / 60 makes 2, so the text is "1hrs 2min". An exact 3600 stays at 0 minutes.
    const uint64_t minutes = (seconds % 3600 + 59) / 60;
    return Format(bPlural ? "%lluhrs %llumins" : "%lluhrs %llumin", static_cast<unsigned long long>(hours),
                  static_cast<unsigned long long>(minutes));
}

// The position in this list is the slot in the image list, so the order must agree with
// kCalendarIcon and kEpisodeIcon. New names also need a larger kIconCount.
const std::array<const char *, CEpisodeTreeCtrl::kIconCount> &CEpisodeTreeCtrl::IconFileNames() {
    static const std::array<const char *, kIconCount> names = {
        "episode_library.ico", "episode_calendar.ico", "episode_session.ico",  "episode_year.ico",
        "episode_month.ico",   "episode_day.ico",      "episode_leftover.ico", "episode_sub.ico",
        "episode_titled.ico",  "episode_empty.ico",    "episode_busy.ico"};
    return names;
}

// The month names are looked up once here and kept, so MonthName can hand out references to them.
CEpisodeTreeCtrl::CEpisodeTreeCtrl(CTreeCtrl &tree) : CLibraryTreeCtrl(tree) {
    for (size_t m = 0; m < kMonths.size(); ++m) {
        const std::string key = std::string("Messages/Panes/Library/Episode View/Month Names/") + kMonths[m];
        m_months[m] = cvtext::Label(key.c_str());
    }
}

CEpisodeTreeCtrl::~CEpisodeTreeCtrl() = default;

void CEpisodeTreeCtrl::InitImageList(const std::filesystem::path &iconFolder) {
    m_images.Create(kIconSize, kIconSize);
    for (const char *name : IconFileNames())
        m_images.Add(QIcon(QString::fromStdString((iconFolder / name).string())));
    // Taken from the list itself after loading, so the first thumbnail gets the slot right behind
    // the last icon.
    m_nBaseIcons = m_nNextSlot = m_images.GetImageCount();
    SetImageList(&m_images);
}

CV_EPISODE_ITEM_T *CEpisodeTreeCtrl::ItemOf(HTREEITEM hItem) const {
    return hItem ? reinterpret_cast<CV_EPISODE_ITEM_T *>(Tree().GetItemData(hItem)) : nullptr;
}

int CEpisodeTreeCtrl::ThumbnailSlot(int32_t id) const {
    const auto found = m_slots.find(id);
    // 0 can mean "none" because that slot belongs to an icon and thumbnails are numbered after the
    // icons.
    return found == m_slots.end() ? 0 : found->second;
}

// Waits for the running pass to stop, so it must not be called from the thread doing that pass,
// which would wait for itself. The wait releases the lock, letting the pass read the request and
// answer it.
void CEpisodeTreeCtrl::BeginThumbnailPass(int nBusy) {
    std::unique_lock lock(m_passLock);
    if (m_nBusy) {
        m_bStopRequest = true;
        m_passStopped.wait(lock, [this] { return m_bStopped; });
    }
    m_bStopRequest = false;
    // Reset for the coming pass; a value left over from the last one would end the next wait at
    // once.
    m_bStopped = false;
    m_nBusy = nBusy;
}

void CEpisodeTreeCtrl::EndThumbnailPass() {
    {
        std::lock_guard lock(m_passLock);
        m_nBusy = 0;
        // Set on a normal end too, so a caller already waiting is released even if the pass
        // finished before noticing the request.
        m_bStopped = true;
        m_bStopRequest = false;
    }
    m_passStopped.notify_all();
}

int CEpisodeTreeCtrl::MakeThumbnails(HTREEITEM hItem) {
    // Answers a stop request as well as reporting it: the waiting thread may go on as soon as
    // m_bStopped is set. The walk must therefore leave the tree alone afterwards, which is why -1
    // is passed up through every level.
    const auto stopped = [this] {
        std::lock_guard lock(m_passLock);
        if (!m_bStopRequest)
            return false;
        m_bStopped = true;
        m_passStopped.notify_all();
        return true;
    };
    if (stopped())
        return -1;
    CTreeCtrl &tree = Tree();
    for (HTREEITEM child = tree.GetChildItem(hItem); child; child = tree.GetNextSiblingItem(child))
        if (MakeThumbnails(child) == -1)
            return -1;
    CV_EPISODE_ITEM_T *item = ItemOf(hItem);
    // A node without files keeps its icon and counts as done, not as stopped.
    if (!item || item->images.count <= 0)
        return 0;
    // The first file of the episode supplies the picture for the whole node.
    const auto image = static_cast<uint32_t>(item->images.keys[0]);
    const char *folder = CvDbE_GetFolderName(image);
    const char *name = CvDbE_LookupImageFilename(image);
    if (!folder || !name)
        return 0;
    const std::u16string path = cvplat::Utf8ToUtf16(std::string(folder) + '/' + name);
    // An id not seen before is inserted with 0, which the test below takes as "no slot yet". A
    // known id keeps its slot and has its picture replaced there.
    int &slot = m_slots[item->id];
    if (slot == 0) {
        // The test below sees the number after this step. With 11 icons the first thumbnail takes
        // slot 11, the next is 12, and (12 + 100) / 100 * 100 sizes the list to 100; giving out
        // slot 99 makes the next 100 and the size 200.
        slot = m_nNextSlot++;
        // The list grows a hundred slots at a time: at the first thumbnail and at every hundredth.
        if (m_nNextSlot < m_nBaseIcons + 2 || m_nNextSlot % 100 == 0)
            m_images.SetImageCount((m_nNextSlot + 100) / 100 * 100);
    }
    const uint32_t index = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
    if (m_makeThumbnail)
        m_images.Replace(slot, m_makeThumbnail(path, index));
    // Asked again after the drawing, so that a request made meanwhile leaves the node's image and
    // flag unchanged.
    if (stopped())
        return -1;
    tree.SetItemImage(hItem, slot, slot);
    item->flags |= kThumbnailMade;
    return 0;
}

void CEpisodeTreeCtrl::FreeItem(HTREEITEM hItem) {
    if (CV_EPISODE_ITEM_T *item = ItemOf(hItem)) {
        // The links in both directions are cut before anything is freed. ItemOf then returns null
        // for this node, so a second call does nothing.
        Tree().SetItemData(hItem, 0);
        item->tree_item = nullptr;
        // Needs the item's id, so it has to come before the item is freed.
        m_slots.erase(item->id);
        CvMarkup_FreeKwList(&item->images);
        CvMarkupFree(item->caption);
        CvMarkupFree(item->path);
        CvMarkupFree(item);
    }
}

void CEpisodeTreeCtrl::DeleteItems(HTREEITEM hItem) {
    CTreeCtrl &tree = Tree();
    auto lock = tree.Lock();
    // Children first, so that no node is left with a freed item above it.
    std::vector<HTREEITEM> order;
    std::vector<HTREEITEM> stack;
    // A null node means the whole tree, just as TVI_ROOT does, so a caller with a failed lookup
    // must not pass it on.
    if (hItem == TVI_ROOT || !hItem) {
        for (HTREEITEM top = tree.GetRootItem(); top; top = tree.GetNextSiblingItem(top))
            stack.push_back(top);
    } else {
        stack.push_back(hItem);
    }
    while (!stack.empty()) {
        const HTREEITEM item = stack.back();
        stack.pop_back();
        // Parents enter the list before their children, and the reverse walk below turns that
        // round. A year with one month and days A and B is listed as year, month, B, A and freed
        // as A, B, month, year.
        order.push_back(item);
        for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
            stack.push_back(child);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        FreeItem(*it);
    // The nodes go only after their items, because FreeItem finds each item through its node.
    if (hItem == TVI_ROOT || !hItem) {
        tree.DeleteAllItems();
        m_slots.clear();
    } else {
        tree.DeleteItem(hItem);
    }
}

// Does nothing for an item without a node. The item itself must still be alive, since its
// tree_item is read.
void CEpisodeTreeCtrl::SelectEpisode(CV_EPISODE_ITEM_T *item) {
    if (!item || !item->tree_item)
        return;
    SelectItem(item->tree_item);
    Tree().SetItemState(item->tree_item, TVIS_SELECTED | TVIS_FOCUSED, TVIS_SELECTED | TVIS_FOCUSED);
    Tree().EnsureVisible(item->tree_item);
}

void CEpisodeTreeCtrl::SetEpisodeLabel(HTREEITEM hItem, int nZoneHours, int nZoneMinutes) {
    CV_EPISODE_ITEM_T *item = ItemOf(hItem);
    if (!item)
        return;
    char16_t first[64] = {};
    CvMarkup_MakeDateW(item->first_date, 22, first, 64, nZoneHours, nZoneMinutes);
    // A last date that is not after the first gives a span of 0; an unsigned difference would
    // otherwise wrap to a huge number.
    const uint64_t span = item->last_date > item->first_date ? item->last_date - item->first_date : 0;
    // A missing caption leaves the front of the label empty. With the caption "Trip", a span of
    // 3601 seconds and 3 files, the label is "Trip [ ", the first date, then " - 1hrs 1min ] (3)".
    const std::u16string label = (item->caption ? std::u16string(item->caption) : std::u16string()) + u" [ " + first +
                                 u" - " + EpisodeHoursText(span, false) + u" ] (" +
                                 Format("%d", static_cast<int>(item->images.count)) + u")";
    Tree().SetItemText(hItem, label.c_str());
}
