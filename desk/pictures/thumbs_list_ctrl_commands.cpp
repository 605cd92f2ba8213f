// The strip's commands on the clicked item or the selection: copying and pasting an item's tags, copying
// its metadata or files to the clipboard, locking items to the strip so that clearing it keeps them,
// sorting the strip by a detail column's kind, taking items out of the strip or deleting their files, and
// showing their files in the file manager.
#include "pictures/thumbs_list_ctrl.h"

#include "controls/confirm_changes_dlg.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "document/cvsi_particulars.h"
#include "library/clipboard_text.h"
#include "library/file_operations.h"
#include "library/folder_view.h"
#include "library/rename_file_dlg.h"
#include "metadata/advanced_search.h"
#include "metadata/file_compartments.h"
#include "metadata/whack_search_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_thread.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl_internal.h"
#include "res/thumbstrip_commands.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"
#include "tagging/tabview.h"
#include "tagtrees/tap_layout.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvtagio/cvtagio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

// The items a command of the context menu works on: the selection when the clicked item is in it, else
// the clicked item alone.
std::vector<int> CommandItems(const CThumbsListCtrl &list) {
    // The snapshot of m_menuIndex and m_menuItemWasSelected decides first. A click outside the
    // selection returns that one index and leaves the selected items alone. Indexes come out in
    // ascending strip order.
    std::vector<int> items;
    const int count = list.GetFileCount();
    if (list.m_menuIndex >= 0 && list.m_menuIndex < count && !list.m_menuItemWasSelected) {
        items.push_back(list.m_menuIndex);
        return items;
    }
    for (int i = 0; i < count; ++i)
        if (list.IsItemSelected(i))
            items.push_back(i);
    // Reached when the clicked item counted as selected at the click but nothing is selected now.
    // The clicked item then stands in, provided its index is still inside the strip.
    if (items.empty() && list.m_menuIndex >= 0 && list.m_menuIndex < count)
        items.push_back(list.m_menuIndex);
    return items;
}

// Writes the lock state twice: into the catalogue's dynamic flags and into the item's m_flags,
// which is the bit OnRemoveUnlocked tests. A change to one place needs the same change in the
// other.
void SetLocked(CThumbsListCtrl &list, bool lock) {
    {
        // The item lock covers building the index list as well as using it, so the indexes still
        // name the same items when the flags are set. The repaint waits until the lock is
        // released.
        CSingleLock hold(&list.m_itemLock, TRUE);
        for (int index : CommandItems(list)) {
            CThumbItemData *item = list.GetThumbItem(index);
            if (!item)
                continue;
            // Items without a catalogue id (0 or below) carry the lock in m_flags alone.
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
    // Stays empty for the number keys, just as number stays 0 for the text keys. SortItems picks
    // the member to compare by the key, not by the content.
    std::u16string text;
    std::uint64_t number = 0;
};

// Maps a column kind to the value it sorts by; any key outside 0 to 6 falls to the rating. Keys 0
// and 6 are the ones that fill the text, and SortItems repeats that pair in its own test, so a new
// text key has to be added in both places.
SortKey KeyOf(const CThumbItemData &item, int key) {
    switch (key) {
    case 0:
        return {item.m_name};
    case 1:
        return {{}, item.m_dateTaken};
    case 2:
        return {{}, item.m_createDate};
    case 3:
        // Going through 32 unsigned bits puts a negative value at the high end: -1 becomes
        // 4294967295 and sorts last when ascending. The tag count and the rating are converted the
        // same way.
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
    // Translates an old index into the new one. An index outside the map comes back unchanged, so
    // the -1 that stands for "no item" survives the reordering.
    const auto moved = [&](int index) {
        return index >= 0 && index < static_cast<int>(newOf.size()) ? newOf[static_cast<std::size_t>(index)] : index;
    };
    if (!doc)
        return;
    // Only the index changes here; the path of the externally edited file is handed back as it
    // was.
    doc->FollowExternalEdit(moved(doc->m_nExternalEditItem), doc->m_strExternalEditPath);
    CPictureView *preview = doc->m_pPictureView;
    if (!preview)
        return;
    preview->m_focusIndex = moved(preview->m_focusIndex);
    preview->m_nextIndex = moved(preview->m_nextIndex);
    for (CPictureCtrl &slot : preview->m_slots) {
        // Each slot is locked by itself, just long enough to change its index, so no two slot
        // mutexes are held together.
        CSingleLock hold(&slot.slotMutex, TRUE);
        slot.stripIndex = moved(slot.stripIndex);
    }
}

} // namespace

// Each use flips the direction, even when the strip was last sorted by another column.
// OnHeaderItemClick differs: a newly chosen column starts ascending there. The flag has to change
// before SortItems, which reads it.
void CThumbsListCtrl::OnSortByDateTaken() {
    m_sortAscending = !m_sortAscending;
    m_sortColumn = 1;
    SortItems(1);
}

void CThumbsListCtrl::SortByCommand(int key) {
    m_sortColumn = key;
    m_sortAscending = !m_sortAscending;
    SortItems(key);
}

// Reads every key once, before sorting. ReorderItems hands in the identity order, so keys[i]
// belongs to the item at old index i, and the comparison looks keys up by the old indexes being
// moved about. Names "b", "a" give the order {1, 0}.
void CThumbsListCtrl::SortItems(int key) {
    ReorderItems([this, key](std::vector<int> &order) {
        std::vector<SortKey> keys;
        keys.reserve(order.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            keys.push_back(KeyOf(*m_items[i], key));
        const bool text = key == 0 || key == 6;
        const bool ascending = m_sortAscending != 0;
        // Stability keeps items with equal keys in the order they had before, in both directions.
        // A descending sort is therefore not the exact mirror of an ascending one when keys
        // repeat, but sorting by one column and then another keeps the first as the tie-breaker.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const SortKey &x = keys[static_cast<std::size_t>(a)], &y = keys[static_cast<std::size_t>(b)];
            // The numbers are compared rather than subtracted because they are unsigned 64-bit
            // values, whose difference would wrap. Equal keys give 0, which is "not before" in
            // either direction, as the sort requires.
            const int c =
                text ? cvplat::CompareTextNoCase(x.text, y.text) : (x.number < y.number ? -1 : x.number > y.number);
            return ascending ? c < 0 : c > 0;
        });
    });
}

// Shared by sorting and shuffling. The callback gets the indexes 0 to count - 1 and must only
// permute them: a repeated index would put one item in two places and lose another. Afterwards
// order[new] is the old index and newOf[old] the new one, so the order {2, 0, 1} gives newOf {1,
// 2, 0}. Everything that stores a strip index is then translated through newOf.
void CThumbsListCtrl::ReorderItems(const std::function<void(std::vector<int> &order)> &arrange) {
    std::vector<int> newOf;
    {
        // The loader lock is taken before the item lock, and both are held until the items, their
        // numbers and the marks agree again. Code that needs both has to take them in this order,
        // or two threads could wait for each other.
        CSingleLock loader(&m_loaderLock, TRUE);
        CSingleLock lock(&m_itemLock, TRUE);
        // The count and the item vector can differ while items are being added, so the smaller one
        // bounds the reordering. With fewer than two items there is nothing to rearrange and the
        // selection stays as it is.
        const int count = std::min(GetFileCount(), static_cast<int>(m_items.size()));
        if (count < 2)
            return;
        if (GetSafeHwnd())
            SetRedraw(FALSE);
        // Held as a pointer because the index is about to change; the item's own m_index gives the
        // new place once Renumber has run.
        CThumbItemData *focus = GetThumbItem(m_focusIndex);
        // The focus marks stay: the focus file keeps the focus at its new index.
        ClearSelection(FALSE, TRUE);
        // The count is zero while the items are out of order and is set again after Renumber.
        SetVirtualCount(0);

        std::vector<int> order(static_cast<std::size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        arrange(order);

        std::vector<CThumbItemData *> sorted(m_items.size());
        // Sized for all items, not just the counted ones, so the marks below can be translated for
        // every valid index.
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
        // Has to follow the swap: m_index must match the position in m_items, and the focus item's
        // new place is read from it a few lines down.
        Renumber(0);
        SetVirtualCount(count);

        // Marks of -1 and marks beyond the items keep their value. The others move with their
        // item.
        for (std::atomic<int> *mark : {&m_focusIndex, &m_hotIndex, &m_anchorIndex}) {
            const int at = mark->load();
            if (at >= 0 && at < static_cast<int>(newOf.size()))
                *mark = newOf[static_cast<std::size_t>(at)];
        }
        if (m_menuIndex >= 0 && m_menuIndex < static_cast<int>(newOf.size()))
            m_menuIndex = newOf[static_cast<std::size_t>(m_menuIndex)];
        // Of the earlier selection only the focus item is selected again, and it is scrolled into
        // the middle because its new place may be far from the part on show.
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
    // Runs after the item and loader locks are released, because it locks the preview's slot
    // mutexes one after another and those should not nest inside the strip's locks.
    FollowNewOrder(Doc(), newOf);
}

// Serves two notices with different layouts: the list's column click carries an NMLISTVIEW, and
// any other code is read as a header notice, NMHEADERW. A handler entry for a further code must
// deliver that second structure.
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
    // Catches kinds outside the table as well as columns that could not be translated: such a
    // column keeps its own number as the key and fails here, leaving the sort state untouched.
    if (key < 0 || key >= CThumbnailView::kColumnKinds)
        return;
    // The same kind again turns the direction round, another kind starts ascending. After an
    // ascending sort by kind 1, kind 1 gives descending and kind 3 gives ascending.
    m_sortAscending = key == m_sortColumn ? !m_sortAscending : 1;
    m_sortColumn = key;
    SortItems(key);
}

// Takes the tags from one of two sources. If the clicked item is the first selected one, the
// preview copies them; otherwise the item's file is opened and its XML read. The file route fills
// both the document's copy, which OnPasteTags uses, and the system clipboard.
void CThumbsListCtrl::OnCopyTags() {
    // The focus file's tags include what was tapped but not committed: the preview has them.
    CCorvaneDoc *doc = Doc();
    int firstSelected = -1;
    for (int i = 0; i < GetFileCount() && firstSelected < 0; ++i)
        if (IsItemSelected(i))
            firstSelected = i;
    // The first selected item stands for the focus file here. A clicked item further down in a
    // multiple selection takes the route through its file.
    if (doc && doc->m_pPictureView && m_menuIndex >= 0 && m_menuIndex == firstSelected) {
        doc->m_pPictureView->CopyFocusTags();
        return;
    }
    const CThumbItemData *item = GetThumbItem(m_menuIndex);
    if (!item)
        return;
    CvTagIoHandle *file = CvTagIoOpenByFilenameW(item->m_path.c_str(), u"a", u"rb", 0);
    if (!file)
        return;
    char *xml = CvTagIoExtractCvXml(file);
    // Copied into a string first, so the extracted block can be released and the file closed
    // before the text is used. A file without such XML yields an empty text.
    const std::string text = xml ? xml : "";
    if (xml)
        CvMarkup_xml_free(xml);
    CvTagIoClose(file, nullptr, 0, nullptr);
    if (doc) {
        // A file without tags also clears the paste flag, so tags copied earlier cannot be pasted
        // by mistake after an empty copy.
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

// Pastes the document's own copy of the tags, not what is on the system clipboard. The preview
// does the work, so without one, or when it reports failure, the command ends with no redraw.
void CThumbsListCtrl::OnPasteTags() {
    CCorvaneDoc *doc = Doc();
    if (!doc || !doc->m_bTagsCopied || doc->m_strCopiedTags.empty() || GetSelectedCount() == 0)
        return;
    CPictureView *preview = doc->m_pPictureView;
    if (!preview || !preview->PasteTags(doc->m_strCopiedTags))
        return;
    // The tap interface of the current tab is drawn again so that it shows the pasted tags;
    // without a tab view, tab 0 is used.
    const int tab = doc->m_pTabView ? doc->m_pTabView->m_nCurrentTab : 0;
    DrawTapInterface(nullptr, 1, tab, doc, 0, 0, 0, 0);
    if (doc->m_pTabView)
        doc->m_pTabView->RefreshPane();
}

void CThumbsListCtrl::OnPasteTagsUpdate(CCmdUI *pCmdUI) {
    const CCorvaneDoc *doc = Doc();
    // Looks at the paste flag only. The selection and the text itself are checked by OnPasteTags,
    // so the command can be enabled and still do nothing when no item is selected.
    pCmdUI->Enable(doc && doc->m_bTagsCopied);
}

namespace {

// Appends one file's metadata texts as an image record line and releases them.
void AppendImageRecord(std::string &out, std::array<char *, 8> &texts, const std::u16string &path) {
    // When no record can be made nothing is appended, but the texts are still released below. The
    // caller hands over the eight texts and must not free them again.
    if (char *record = MakeImageXmlRecord(texts.data(), path.c_str(), 0, TRUE)) {
        out += record;
        out += "\r\n";
        // CvMarkup_Free takes the address of a void pointer, hence the extra variable. The texts
        // below go back through CvMarkup_xml_free instead, and the two must not be exchanged.
        void *block = record;
        CvMarkup_Free(&block);
    }
    for (char *&text : texts)
        if (text) {
            CvMarkup_xml_free(text);
            text = nullptr;
        }
}

} // namespace

// Builds one XML text with a record per file. An item clicked outside the selection is opened and
// read step by step here; a selection goes through ReadFileMetadata for each path. Both routes end
// in AppendImageRecord, and the clipboard is written once at the end, so an early return leaves
// its old content in place.
void CThumbsListCtrl::OnCopyMetadata() {
    CCorvaneDoc *doc = Doc();
    const int zone = thumbstrip::ZoneOf(doc);
    const int makerNotes = doc ? doc->m_nMakernoteMaxListSize : 32;
    std::string text = "<xml>\r\n";
    if (!m_menuItemWasSelected) {
        const CThumbItemData *item = GetThumbItem(m_menuIndex);
        if (!item)
            return;
        const std::u16string path = item->m_path;
        CvTagIoHandle *file = CvTagIoOpenByFilenameW(path.c_str(), u"a", u"rb", 0);
        if (!file)
            return;
        std::array<char *, 8> texts{};
        std::uint32_t present = 0;
        std::int32_t mp3 = 0;
        ExtractMetadataCompartments(0xFF, texts.data(), &present, &mp3, file, makerNotes);
        // The handle is closed before the file's own particulars are added, since GetFileStatXml
        // works from the path.
        CvTagIoClose(file, nullptr, 0, nullptr);
        int hours = 0, minutes = 0;
        SplitTimeZoneIndex(zone, hours, minutes);
        GetFileStatXml(texts.data(), present, 0, path.c_str(), hours, minutes);
        AppendImageRecord(text, texts, path);
    } else {
        std::vector<std::u16string> paths;
        // If this finds no paths, the loop adds nothing and the clipboard receives just the
        // opening and closing xml lines.
        GetFilePaths(paths, 0);
        for (const std::u16string &path : paths) {
            std::array<char *, 8> texts{};
            ReadFileMetadata(0xFF, path.c_str(), texts.data(), zone, makerNotes);
            AppendImageRecord(text, texts, path);
        }
    }
    text += "</xml>\r\n";
    CopyTextToClipboard(this, text);
}

// Gives all selected files or none: a single selected item without a path empties the result, so
// that a paste elsewhere never silently misses a file. OnCopyFiles treats the empty list as "leave
// the clipboard alone".
cvgui::FileList CThumbsListCtrl::BuildFileDropBlock() const {
    cvgui::FileList files;
    CSingleLock lock(&m_itemLock, TRUE);
    for (const CThumbItemData *item : m_items) {
        if (!(item->m_state & LVIS_SELECTED))
            continue;
        if (item->m_path.empty())
            return {};
        files.emplace_back(thumbstrip::Utf8(item->m_path));
    }
    return files;
}

void CThumbsListCtrl::OnCopyFiles() {
    if (GetSelectedCount() == 0)
        return;
    const cvgui::FileList files = BuildFileDropBlock();
    if (!files.empty())
        cvgui::ClipboardPort::SetFiles(files);
}

namespace {

// The document's operation that hides a file, and the value its undo group closes with.
constexpr int kQuickDeleteOp = 0x62, kQuickDeleteEntry = 0xD1;

// Tests the lowest bit of the catalogue's value. A null item and an item without a catalogue id
// count as not in transit.
bool InTransit(const CThumbItemData *item) {
    return item && item->m_imageId > 0 && (CvDb_GetIntransit(static_cast<std::uint32_t>(item->m_imageId)) & 1);
}

// The removal question; false when the user did not agree. Its box, ticked, stops later questions.
bool AgreeToRemove(CThumbsListCtrl &list, CCorvaneDoc *doc, BOOL removeOnly, int count) {
    // Without a document there is no setting to consult, and with the setting off the user has
    // already waived the question; both count as agreement.
    if (!doc || !doc->m_bConfirmRemoval)
        return true;
    constexpr const char *kStrip = "A Reorganization of CVAP/ThumbStrip Pane/Popups/Confirm Remove from Thumbstrip/";
    constexpr const char *kSystem = "A Reorganization of CVAP/ThumbStrip Pane/Popups/Confirm Remove from System/";
    const std::string group = removeOnly ? kStrip : kSystem;
    CConfirmChangesDlg dlg(&list);
    dlg.m_strTitle = cvtext::Label((std::string(kStrip) + "Title/Remove from Thumbstrip").c_str());
    dlg.m_strCheckBoxText =
        cvtext::Help((std::string(kStrip) + "Checkbox/Text as Help/Don't ask again, just do it.").c_str());
    if (count == 1) {
        dlg.m_strQuestion = cvtext::Help(
            (group + (removeOnly ? "Singular/Text as Help/Are you sure you want to remove the selected file from the "
                                   "Thumbstrip?"
                                 : "Singular/Text as Help/Are you sure you want to delete the selected file from the "
                                   "system?"))
                .c_str());
    } else {
        // The number is placed between two translated parts. With three files and the wording in
        // the keys, the strip's question reads "Are you sure you want to remove the selected 3
        // files from the Thumbstrip?"
        const std::u16string first =
            cvtext::Help((group + "Plural/Part1 as help/Are you sure you want to remove the selected").c_str());
        const std::u16string second =
            cvtext::Help((group + (removeOnly ? "Plural/Part2 as help/files from the Thumbstrip?"
                                              : "Plural/Part2 as help/files from the system?"))
                             .c_str());
        dlg.m_strQuestion = first + u" " + cvplat::Utf8ToUtf16(std::to_string(count)) + u" " + second;
    }
    if (dlg.DoModal() != IDOK)
        return false;
    // Reached only after OK, so ticking the box and then cancelling keeps the question for the
    // next time.
    if (dlg.m_nNotAskAgain)
        doc->m_bConfirmRemoval = 0;
    return true;
}

// Hides the file as one undoable group; the document's operation takes its item out of the strip.
void QuickDelete(CCorvaneDoc *doc, const std::u16string &path) {
    if (!doc)
        return;
    // The undo text shows the name without its last extension: "beach.old.jpg" becomes
    // "beach.old". A name whose only dot comes first, such as ".cover", is kept whole, as cutting
    // there would leave nothing.
    std::u16string title = thumbstrip::NameOf(path);
    if (const std::size_t dot = title.rfind(u'.'); dot != std::u16string::npos && dot > 0)
        title.resize(dot);
    const std::u16string text =
        cvtext::Help("A Reorganization of CVAP/Globals/Undo-Redo/Quick Delete/quick delete the file") + u" '" + title +
        u"'";
    // Opens the undo group. If that fails, the file is not hidden, since the change could not be
    // undone as a group.
    if (CvDbE_Redoolet(text.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition) != 0)
        return;
    // Has to stand between opening and closing the group, so that the change is recorded at the
    // current undo position and the closing entry covers it.
    doc->ApplyKeywordChange(&doc->m_nUndoPosition, 1, 0, CCorvaneDoc::MakeQuickDeleteRecord(path), 0, kQuickDeleteOp,
                            0);
    CvDbE_UndoEntry(text.c_str(), &doc->m_UndoList.list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition,
                    kQuickDeleteEntry, 0, 0, 0, 0, &doc->m_AdditionalUserNames);
}

} // namespace

// Carries out three commands: taking items out of the strip, deleting their files from the system,
// and quick delete, which hides files as undoable steps. It collects the items, asks if needed,
// releases what the preview holds, works through the items from last to first and finally selects
// a neighbour. removeOnly wins over mode: with it set, no file is touched whatever the mode says.
void CThumbsListCtrl::RemoveFiles(BOOL removeOnly, int mode) {
    if (m_menuItemWasSelected && GetSelectedCount() == 0)
        return;
    CCorvaneDoc *doc = Doc();
    const bool quick = !removeOnly && mode == kQuickDelete;
    // The files the command takes, in strip order.
    std::vector<CThumbItemData *> items;
    // Quick delete works on the collected selection even when the clicked item lies outside it.
    // The other two commands then take the clicked item alone.
    if (!m_menuItemWasSelected && !quick) {
        CThumbItemData *item = GetThumbItem(m_menuIndex);
        // A lone file in transit ends the command before any question. Within a collected
        // selection such files are passed over one by one in the loop below.
        if (!item || InTransit(item))
            return;
        items.push_back(item);
    } else {
        CollectItems(items, 0);
    }
    if (items.empty())
        return;
    // The question counts the files the command takes: the clicked file alone when it is not selected.
    if (!quick && !AgreeToRemove(*this, doc, removeOnly, static_cast<int>(items.size())))
        return;

    CPictureView *preview = doc ? doc->m_pPictureView : nullptr;
    // For a single quick delete, emptying the focus slot is enough and the other slots keep their
    // pictures. In the other cases the read-ahead queue and all slots go first, because they refer
    // to files and strip indexes that are about to change.
    if (quick && items.size() <= 1) {
        if (preview)
            preview->ClearSlot(preview->m_focusSlot);
    } else {
        if (doc)
            doc->ClearPreloadQueue();
        if (preview) {
            preview->ResetSlots(TRUE);
            preview->m_focusIndex = -1;
        }
    }

    // Items go from the last to the first, so removing one does not shift those still to come, and
    // this ends as the lowest index handled. Removing 3, 5 and 8 from ten files leaves first at 3,
    // where the former number 4 now stands.
    int first = -1;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        CThumbItemData *item = *it;
        if (InTransit(item))
            continue;
        const int index = item->m_index;
        if (quick) {
            // Playback is stopped before the file is hidden, as a player may still have it open.
            if (doc && (item->m_fileType == CPictureView::kMusicKind || item->m_fileType == CPictureView::kVideoKind))
                doc->OnStopPlaying();
            // Passes a copy of the path, because the operation takes the item out of the strip
            // while the path is still in use.
            QuickDelete(doc, std::u16string(item->m_path));
            first = index;
            continue;
        }
        if (!removeOnly && mode == kDeleteFromSystem) {
            if (doc && (item->m_fileType == CPictureView::kMusicKind || item->m_fileType == CPictureView::kVideoKind))
                doc->OnStopPlaying();
            // The file goes to the trash as it is, so that taking it back out gives the picture again.
            const std::u16string path = item->m_path;
            // Only 1 counts as deleted. Any other result is reported and ends the loop: files
            // handled before stay deleted, while this one and those before it in the strip are
            // left alone.
            if (ShellDeleteFile(path.c_str(), FALSE) != 1) {
                const std::u16string context =
                    cvtext::Help("Messages/Popups/File Delete/Part1 as help/The deletion of file") + u" " + path + u" ";
                ReportLastError(context.c_str());
                UpdateLayout(FALSE, TRUE);
                break;
            }
            // The catalogue entry goes only once the file is gone, so a failed deletion leaves the
            // file catalogued.
            if (item->m_imageId > 0)
                CvDbE_RemoveImage(static_cast<std::uint32_t>(item->m_imageId), nullptr);
        }
        RemoveItem(index);
        first = index;
    }

    if (preview && preview->GetSafeHwnd()) {
        preview->Invalidate(TRUE);
        preview->UpdateWindow();
    }
    // With nothing left the hot and focus marks are cleared. With items left but none removed,
    // first is still -1 and the selection stays as it was.
    const int count = GetFileCount();
    if (count == 0) {
        m_hotIndex = -1;
        m_focusIndex = -1;
    } else if (first >= 0) {
        UpdateLayout(FALSE, TRUE);
        // The item that moved up into the lowest gap is selected next; if the gap was at the end,
        // the new last item is. Removing 8 and 9 from ten files gives first 8 and count 8, so item
        // 7 is selected and scrolled into view. The state 3 is LVIS_FOCUSED together with
        // LVIS_SELECTED.
        const bool inside = first < count;
        const int p = inside ? first : count - 1;
        SetItemSelection(p, 0, 3, inside ? 0 : 1);
        if (!inside)
            ScrollItemToCentre(p);
    }
    RequestRedraw();
    UpdateWindow();
}

void CThumbsListCtrl::OnLocateFile() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    // Shared by both routes below, which differ only in the title of the box.
    const auto failed = [this](const char *titleKey) {
        const std::u16string text = cvtext::Help(
            "Messages/Errors/Generic/Failed to start Explorer/Text as Help/Corvane failed to start windows explorer");
        const std::u16string title = cvtext::Label(titleKey);
        MessageBoxW(GetSafeHwnd(), text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
    };
    if (!m_menuItemWasSelected) {
        const CThumbItemData *item = GetThumbItem(m_menuIndex);
        if (item && doc->ShowInExplorer(item->m_path.c_str()) != 0)
            failed("Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error");
        return;
    }
    std::vector<std::u16string> paths;
    if (GetFilePaths(paths, 0) == 0)
        return;
    CWaitCursor wait;
    // One file manager per folder, and no more than eleven however many folders the selection spans.
    constexpr int kMostFolders = 10;
    std::u16string previous;
    int shown = 0;
    // The limit is tested before the count goes up, so shown may be 0 to 10 on entry, which makes
    // the eleven. Attempts that fail count too, which also bounds the number of error boxes.
    for (auto it = paths.rbegin(); it != paths.rend() && shown <= kMostFolders; ++it) {
        const std::u16string folder = thumbstrip::FolderOf(*it);
        if (shown > 0 && thumbstrip::EqualNoCase(folder, previous))
            continue;
        previous = folder;
        ++shown;
        if (doc->ShowInExplorer(it->c_str()) != 0)
            failed("Messages/Panes/All/Popups/Titles/Application Name System Error/Corvane Pixtrade: System Error");
    }
}

// Runs a search and puts its result into the strip. OnOtherItemsFromThisPlace and OnShowSameDay
// first write their place or date limits into the document's search context and then call this.
// The pane's old search is reset before the new button is added, the search runs before the trees
// are refreshed, and the strip is filled last. Several calls take the address of the context
// pointer, so it is read from the document again each time, never kept.
void CThumbsListCtrl::ShowSearchResultInStrip() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    CWhackSearchView *search = doc->m_pWhackSearchView;
    // The search pane's own New Search command, as its button sends it.
    constexpr UINT kNewSearch = 1258;
    if (search)
        search->SendMessage(WM_COMMAND, kNewSearch);
    CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    // Each lookup depends on the one before. If the vocabulary or its keyword is not found, no
    // button is added, and the search still runs with the limits already in the context.
    const std::uint32_t stat = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    const std::uint32_t ctime = stat ? CvDbE_LookUpKeyword("ctime", stat, CV_LOOKUP_UNDER, 0, 0) : 0;
    perTreenode *node = ctime ? CvDbu_GetTS(ctime) : nullptr;
    // If the keyword has a visible equivalent, the button gets that one.
    if (perTreenode *shown = node ? CvDbE_GetVisibleEquivalentTS(node) : nullptr)
        node = shown;
    constexpr int kAnySection = 2, kNoRerun = 8;
    if (node && search)
        search->GetSearchWhack().AddSearchButton(reinterpret_cast<LPARAM>(node),
                                                 cvtext::Label("Messages/Panes/Search/Caption/Any Tag/Any Tag").c_str(),
                                                 kAnySection, 0, 1, 0, kNoRerun, 0, 0, nullptr);
    CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    CvDbE_DoSearch(&doc->m_pSearchContext);
    // Without the search pane there are no trees to bring up to date, but the result is still
    // shown in the strip.
    if (search) {
        CAdvancedSearch &advanced = search->GetAdvancedSearch();
        CvDb_UpdateSearchTrees(&advanced.GetTree(), search->GetSearchWhack().m_nCurrentSection, doc->m_pSearchContext,
                               0, cvplat::Utf16ToUtf8(doc->m_Languages[LANG_UI].text).c_str());
        advanced.RestoreTreePosition();
    }
    constexpr int kSearchResult = 3;
    doc->ShowFilesInThumbStrip(doc->m_pSearchContext, kSearchResult, 0, nullptr);
}

// Finds the centre as the mean of the known places and a radius that reaches the farthest one. The
// radius is a squared distance in degrees, with longitude scaled by the cosine of the centre's
// latitude. Places (60, 10) and (60, 12) give the centre (60, 11); the cosine is about 0.5 and
// each place lies 1 degree away in longitude, so the radius is about 0.25. When no place is known,
// circle is left untouched.
bool ThumbPlaceCircleOf(const std::vector<ThumbPlace> &places, ThumbPlaceCircle &circle) {
    // 0, 0 is where an item without a position stands.
    std::vector<ThumbPlace> known;
    // Only a place with both values 0 is dropped. One on the equator or on the prime meridian
    // alone is kept.
    for (const ThumbPlace &p : places)
        if (p.latitude != 0 || p.longitude != 0)
            known.push_back(p);
    if (known.empty())
        return false;
    // The starting radius is the smallest one possible, so a single place, whose distance to its
    // own centre is 0, still gets a circle with some extent: the square of 0.001 degrees.
    circle = {0, 0, 0.000001};
    for (const ThumbPlace &p : known) {
        circle.latitude += p.latitude;
        circle.longitude += p.longitude;
    }
    circle.latitude /= static_cast<double>(known.size());
    circle.longitude /= static_cast<double>(known.size());
    // A degree of longitude shrinks towards the poles.
    const double c = std::cos(circle.latitude * 3.14159 / 180.0);
    for (const ThumbPlace &p : known) {
        const double dy = p.latitude - circle.latitude, dx = p.longitude - circle.longitude;
        circle.radius = std::max(circle.radius, dy * dy + c * c * dx * dx);
    }
    return true;
}

void CThumbsListCtrl::OnOtherItemsFromThisPlace() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    std::vector<CThumbItemData *> items;
    CollectItems(items, 0);
    std::vector<ThumbPlace> places;
    // A place starts as 0, 0, so an item for which no position is filled in is sorted out later by
    // ThumbPlaceCircleOf. If that leaves no places, no search is started and the strip keeps its
    // files.
    for (const CThumbItemData *item : items) {
        if (item->m_imageId <= 0)
            continue;
        ThumbPlace p{0, 0};
        CvDbE_AccessLocation(static_cast<std::uint32_t>(item->m_imageId), &p.latitude, &p.longitude);
        places.push_back(p);
    }
    ThumbPlaceCircle circle;
    if (!ThumbPlaceCircleOf(places, circle))
        return;
    CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    if (SearchContext *context = doc->m_pSearchContext) {
        // The date limits are opened wide together with setting the circle, so that a range left
        // from an earlier search does not narrow this one.
        context->gps_latitude = circle.latitude;
        context->gps_longitude = circle.longitude;
        context->gps_radius = circle.radius;
        context->date_min = 0;
        context->date_max = 0xFFFFFFFF;
    }
    ShowSearchResultInStrip();
    // The circle belongs to this search only.
    if (SearchContext *context = doc->m_pSearchContext) {
        context->gps_latitude = 0;
        context->gps_longitude = 0;
        context->gps_radius = 0;
    }
}

void CThumbsListCtrl::OnFindEpisode() {
    CCorvaneDoc *doc = Doc();
    const CThumbItemData *item = GetThumbItem(m_menuIndex);
    if (!doc || !item || item->m_imageId <= 0)
        return;
    const std::uint64_t id = CvDbE_GetEpisodeId(static_cast<std::uint32_t>(item->m_imageId));
    CV_KWLIST_STRUCT_T &episodes = doc->m_EpisodeParams.items;
    // The episode id serves directly as an index into the list, so it must lie below the count. Id
    // 0 means the item has no episode.
    if (id == 0 || id >= static_cast<std::uint64_t>(episodes.count) || !episodes.keys)
        return;
    auto *episode = reinterpret_cast<CV_EPISODE_ITEM_T *>(episodes.keys[id]);
    CFolderView *library = doc->m_pFolderView;
    if (!episode || !library)
        return;
    // An episode's tree item exists once its parent is expanded: the nearest shown ancestor (the longest
    // path that starts the episode's) is expanded until it is.
    const std::u16string path = episode->path ? episode->path : u"";
    // Remembers which ancestors were expanded, so that none is tried twice. Each round therefore
    // uses up one entry or returns, and the loop ends even if expanding never yields the episode's
    // own tree item.
    std::vector<const CV_EPISODE_ITEM_T *> expanded;
    while (!episode->tree_item) {
        CV_EPISODE_ITEM_T *nearest = nullptr;
        for (int i = 0; i < episodes.count; ++i) {
            auto *other = reinterpret_cast<CV_EPISODE_ITEM_T *>(episodes.keys[i]);
            if (!other || other == episode || !other->tree_item || !other->path ||
                std::find(expanded.begin(), expanded.end(), other) != expanded.end())
                continue;
            // The prefix must end at a backslash in the path to be an ancestor. For the path
            // "A\B\C" both "A" and "A\B" qualify and the longer wins, whereas "A\B" is no ancestor
            // of "A\BC".
            const std::u16string_view prefix(other->path);
            if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                path[prefix.size()] == u'\\' && (!nearest || prefix.size() > std::u16string_view(nearest->path).size()))
                nearest = other;
        }
        // No shown ancestor is left to expand, so the episode cannot be reached in the tree and
        // the strip stays as it is.
        if (!nearest)
            return;
        expanded.push_back(nearest);
        // This may create tree items for deeper ancestors, which is why the next round searches
        // the whole list again.
        library->ExpandEpisodes(nearest->tree_item);
    }
    library->ShowEpisodeInThumbstrip(episode);
}

// --- The rest of the strip's command table ------------------------------------------------------------------

void CThumbsListCtrl::OnRemoveUnlocked() {
    CCorvaneDoc *doc = Doc();
    CPictureView *preview = doc ? doc->m_pPictureView : nullptr;
    const int focus = preview ? preview->m_focusIndex : -1;
    bool removed = false, focusRemoved = false;
    // Runs backwards so that a removal does not shift the items still to be looked at. For the
    // same reason i can be compared with the focus index noted before the loop. Files on disk are
    // not touched.
    for (int i = GetFileCount() - 1; i >= 0; --i) {
        const CThumbItemData *item = GetThumbItem(i);
        if (!item || (item->m_flags & kThumbLocked))
            continue;
        if (RemoveItem(i)) {
            removed = true;
            focusRemoved = focusRemoved || i == focus;
        }
    }
    // When everything is locked, the preview and its read-ahead keep running undisturbed.
    if (!removed)
        return;
    if (doc)
        doc->ClearPreloadQueue();
    if (preview) {
        // The slots still refer to the old strip indexes, so they are emptied and the focus is
        // dropped before the strip is laid out again.
        preview->ResetSlots(TRUE);
        preview->m_focusIndex = -1;
    }
    UpdateLayout(0, 0);
    m_forceRender = 1;
    RequestRedraw();
    UpdateWindow();
    // If the focus file was among those removed, the first locked item takes over. If it was kept,
    // no new selection is made here.
    if (focusRemoved && GetFileCount() > 0)
        SetItemSelection(0, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
}

void CThumbsListCtrl::OnRefreshAllThumbnails() {
    for (int i = 0; i < GetFileCount(); ++i)
        RefreshThumbnail(i);
    m_forceRender = 1;
    RequestRedraw();
    UpdateWindow();
}

void CThumbsListCtrl::OnRandomize() {
    // Leaves the direction at descending, so that the next sort command, which flips it first,
    // starts ascending.
    m_sortAscending = 0;
    m_sortColumn = kRandomOrder;
    ReorderItems(
        [](std::vector<int> &order) { std::shuffle(order.begin(), order.end(), CThumbnailView::ShuffleGenerator()); });
    // Requests queued before hold strip indexes of the old order.
    if (m_thumbThread)
        m_thumbThread->FlushUrgentRequests(0);
}

void CThumbsListCtrl::OnExportFiles() {
    CCorvaneDoc *doc = Doc();
    if (doc && doc->m_pMainFrame)
        doc->m_pMainFrame->SendMessage(WM_COMMAND, cvcmd::ID_CREATE_EXPORT_FOLDER);
}

void CThumbsListCtrl::OnPreviousFile() {
    if (CCorvaneDoc *doc = Doc())
        doc->OnPreviousFile();
}

void CThumbsListCtrl::OnNextFile() {
    if (CCorvaneDoc *doc = Doc())
        doc->OnNextFile();
}

// Takes the earliest and latest date among the collected items and searches the whole span between
// them. Items from 3 May and 6 May therefore also bring in files of 4 and 5 May.
void CThumbsListCtrl::OnShowSameDay() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    std::vector<CThumbItemData *> items;
    CollectItems(items, 0);
    std::uint64_t earliest = 0, latest = 0;
    for (const CThumbItemData *item : items) {
        if (item->m_imageId <= 0)
            continue;
        const std::uint64_t date = CvDbE_GetEpisodeDate(static_cast<std::uint32_t>(item->m_imageId), 0, 0, 0, 0);
        // Undated items must not take part: a 0 would read as "none yet" in earliest, and the
        // undated mark is no real date.
        if (date == 0 || date == CV_UNDATED)
            continue;
        if (earliest == 0 || date < earliest)
            earliest = date;
        latest = std::max(latest, date);
    }
    if (earliest == 0)
        return;
    // The first day from its midnight to the last day's last second, as the output zone counts days.
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(doc->m_nLocalTimeZone.load(), hours, minutes);
    // Moves a time to the edge of its day by way of text: it is written as an ISO date in the
    // chosen zone, the clock in characters 11 to 18 is overwritten, and the text is parsed back
    // with the same zone. "2021-05-03T14:22:10+02:00" with "00:00:00" becomes
    // "2021-05-03T00:00:00+02:00". A text too short to hold a clock gives 0, and the caller then
    // stops.
    const auto dayEdge = [&](std::uint64_t time, const char *clock) {
        char text[64] = {};
        CvMarkup_MakeDateA(time, CV_DATE_ISO_ZONE, text, sizeof text, hours, minutes);
        constexpr std::size_t kClockAt = 11, kClockLength = 8;
        if (std::strlen(text) < kClockAt + kClockLength)
            return std::uint64_t{0};
        std::memcpy(text + kClockAt, clock, kClockLength);
        return CvMarkup_ParseDate(text, CV_DATE_ISO_ZONE, hours, minutes);
    };
    const std::uint64_t start = dayEdge(earliest, "00:00:00"), end = dayEdge(latest, "23:59:59");
    if (start == 0 || end == 0)
        return;
    CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    if (SearchContext *context = doc->m_pSearchContext) {
        // Clears the place limit, so that only the dates restrict this search.
        context->gps_latitude = 0;
        context->gps_longitude = 0;
        context->gps_radius = 0;
        context->date_min = start;
        context->date_max = end;
    }
    ShowSearchResultInStrip();
}

using namespace std::string_view_literals;

namespace {

// The length of the name's extension with its dot; 0 without one. Names that could leave their folder
// (a separator, a NUL, "." or "..") count as having none, so that they are refused.
std::size_t ExtensionLength(const std::u16string &name) {
    // The sv suffix matters: it keeps the NUL as a character of the set, where a plain literal
    // would end at it and let names with a NUL through.
    if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"/\0"sv) != std::u16string::npos)
        return 0;
    const std::size_t dot = name.rfind(u'.');
    // "a.jpg" gives 4 and ".jpg" also 4. A name that ends in its dot, like "a.", gives 0, the same
    // as one without a dot.
    return dot == std::u16string::npos || dot + 1 >= name.size() ? 0 : name.size() - dot;
}

} // namespace

// Gives all collected files the one name typed in the dialog, each within its own folder;
// MakeUniqueFileName keeps names that already exist apart. The files are renamed one after
// another, and the first failure stops the rest without taking back those already done.
void CThumbsListCtrl::OnRenameFiles() {
    std::vector<CThumbItemData *> items;
    CollectItems(items, 0);
    if (items.empty())
        return;
    // Strip order decides whose name the dialog offers and which file is the first to claim the
    // new name.
    std::sort(items.begin(), items.end(),
              [](const CThumbItemData *a, const CThumbItemData *b) { return a->m_index < b->m_index; });
    CRenameFileDlg dlg(this);
    dlg.m_strNewName = items.front()->m_name;
    dlg.m_nFileCount = static_cast<int>(items.size());
    if (dlg.DoModal() != IDOK)
        return;
    const std::u16string name = dlg.m_strNewName;
    const std::size_t extension = ExtensionLength(name);
    CCorvaneDoc *doc = Doc();
    CPictureView *preview = doc ? doc->m_pPictureView : nullptr;
    const int focus = preview ? preview->m_focusIndex : -1;
    bool focusRenamed = false;
    for (CThumbItemData *item : items) {
        if (item->m_index == focus && doc && preview) {
            // The slots hold the file open under its old name.
            doc->ClearPreloadQueue();
            preview->ResetSlots(TRUE);
            focusRenamed = true;
        }
        std::u16string path = item->m_folder + thumbstrip::kSeparator + name;
        // The order of the conditions counts. A name without a usable extension, or an item
        // without a catalogue id, is refused before any file is touched. The unique name is then
        // settled in path, and only after that is the file moved. A move result of 0 means
        // success.
        const bool moved = extension > 0 && doc && item->m_imageId > 0 &&
                           MakeUniqueFileName(path, static_cast<int>(extension)) >= 0 &&
                           MoveImageFile(doc, static_cast<std::uint32_t>(item->m_imageId), path, TRUE) == 0;
        if (!moved) {
            const std::u16string text =
                u"An error occured while trying to rename the file " + item->m_name + u" to " + name + u".";
            MessageBoxW(GetSafeHwnd(), text.c_str(), u"Corvane", MB_OK | MB_ICONERROR);
            break;
        }
        // The lock covers just the change in memory, not the dialog or the file move. The name is
        // taken from path, since making it unique may have changed what the user typed.
        CSingleLock lock(&m_itemLock, TRUE);
        item->Rename(thumbstrip::NameOf(path));
    }
    // focusRenamed implies that the document and the preview exist. The focus index is set again
    // after the slots were reset, and the file is opened under its new name, even if a later file
    // in the list failed.
    if (focusRenamed && doc->m_pPreLoadThread) {
        preview->m_focusIndex = focus;
        preview->OpenFocusItem();
    }
    m_forceRender = 1;
    RequestRedraw();
    UpdateWindow();
}

// --- Reference translations --------------------------------------------------------------------------------

namespace {

// Whether the language pack beside the identifier picture is there and each of its elements carries an
// authenticator that fits its bytes.
bool PackVerifies(const CCorvaneDoc &doc, std::uint32_t image, const std::string &extension, const std::string &uri) {
    const std::string path = CvsiCompanionPath(image, extension);
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in)
        return false;
    // Read whole and in binary mode, so that the check sees the bytes exactly as they are on disk,
    // without any line-end conversion.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Only the result 1 is accepted; any other value refuses the pack.
    return doc.CheckSignedText(text, uri.c_str()) == 1;
}

} // namespace

// For each selected language pack, sets its contributor as the translator of its vocabulary for
// the pack's language. Items that are no packs, or whose vocabulary is not in the catalogue, are
// passed over silently. Packs that fail the ownership or signature test are gathered and named in
// one message at the end.
void CThumbsListCtrl::OnSetReferenceTranslation() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    CWaitCursor wait;
    std::vector<CThumbItemData *> items;
    CollectItems(items, 0);
    // A pack's metadata names any vocabulary and any contributor: only the user's own vocabularies take a
    // translator from it, and only from a pack that is what its author signed.
    CV_KWLIST_STRUCT_T owned{0, 0, 1, nullptr, nullptr};
    CvDbE_FindAllUserOwnedVocab(&doc->m_AdditionalUserNames, &owned);
    // Copied out, so that the list can be released at once and no return further down has to think
    // of it.
    const std::vector<std::uintptr_t> ownedRoots(owned.keys, owned.keys + owned.count);
    CvMarkup_FreeKwList(&owned);
    std::u16string refused;
    for (const CThumbItemData *item : items) {
        if (item->m_imageId <= 0)
            continue;
        const auto image = static_cast<std::uint32_t>(item->m_imageId);
        const std::optional<std::string> extension = CvsiParticular(image, "extension");
        if (!extension || !thumbstrip::EqualNoCase(cvplat::Utf8ToUtf16(*extension), u"cvlp"))
            continue;
        const std::optional<std::string> uri = CvsiParticular(image, "namespace_uri");
        // A root other than 0 also proves that the URI was present, which the dereference in the
        // check below relies on.
        const std::uint32_t root = uri && !uri->empty() ? CvDbs_GetRoot(uri->c_str()) : 0;
        if (!root)
            continue;
        const bool mine = std::find(ownedRoots.begin(), ownedRoots.end(), root) != ownedRoots.end();
        // Ownership is tested first, so a pack for someone else's vocabulary is refused without
        // reading its file.
        if (!mine || !PackVerifies(*doc, image, *extension, *uri)) {
            refused += (refused.empty() ? u"" : u", ") + item->m_name;
            continue;
        }
        const std::optional<std::string> language = CvsiParticular(image, "lang_published");
        const std::optional<std::string> contributor = CvsiParticular(image, "contributor_id");
        // Without both the language and the contributor, a pack that passed the checks changes
        // nothing and is not listed as refused.
        if (language && contributor)
            CvDb_ChangeTranslatorIdA(CvDbu_GetTS(root), contributor->c_str(), language->c_str(), 0);
    }
    if (refused.empty())
        return;
    const std::u16string text =
        cvtext::Help("A Reorganization of CVAP/ThumbStrip Pane/Popups/Reference Translation/Refused/Text as Help/"
                     "Only a language pack whose authenticator is valid, for a vocabulary of your own, can set the "
                     "reference translation. Refused:") +
        u" " + refused;
    MessageBoxW(
        GetSafeHwnd(), text.c_str(),
        cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade").c_str(),
        MB_OK | MB_ICONWARNING);
}

void CThumbsListCtrl::OnHeaderDrag(NMHDR *, LRESULT *pResult) {
    if (pResult)
        *pResult = 0;
}

// --- Notices of the strip's folder watcher -------------------------------------------------------------------

int CThumbsListCtrl::s_announcedExternalEdit = -1;

// Brings the strip and the catalogue in line with a rename that has already happened on disk. The
// payload is owned here from the first line on, so every return releases it. An unusable notice
// gives -1; one that does not concern this strip gives 0.
LRESULT CThumbsListCtrl::OnFileRenamed(WPARAM wParam, LPARAM) {
    const std::unique_ptr<ThumbFileChange> change = cvplat::TakePayload<ThumbFileChange>(wParam);
    if (!change || change->path.empty() || change->newPath.empty())
        return -1;
    // Inside the strip's folder by whole path components: "/a/bc/x.jpg" does not lie in "/a/b".
    std::u16string folder = m_currentFolder;
    // Trailing separators are cut so that exactly one can be appended for the comparison.
    while (folder.size() > 1 && folder.back() == thumbstrip::kSeparator)
        folder.pop_back();
    if (folder.empty() || !change->newPath.starts_with(folder + thumbstrip::kSeparator))
        return 0;
    CThumbItemData *item = FindItemByPath(change->path);
    if (!item)
        return 0;
    int index = -1;
    std::int32_t image = -1;
    {
        CSingleLock lock(&m_itemLock, TRUE);
        // The prefix test above guarantees a separator, so cut is valid. "/a/b/c/x.jpg" splits
        // into the folder "/a/b/c" and the name "x.jpg"; a file moved into a subfolder thus gets
        // its new folder too.
        const std::size_t cut = change->newPath.rfind(thumbstrip::kSeparator);
        item->m_folder = change->newPath.substr(0, cut);
        item->Rename(change->newPath.substr(cut + 1));
        // Index and id are copied while the lock is held, because the item itself is not used
        // again once it is released.
        index = item->m_index;
        image = item->m_imageId;
    }
    // The file is there already: the catalogue only learns its new name.
    if (CCorvaneDoc *doc = Doc(); doc && image > 0)
        MoveImageFile(doc, static_cast<std::uint32_t>(image), change->newPath, FALSE);
    // The hot item is selected afresh under its new name. For any other item a repaint is enough,
    // and the selection is left alone.
    if (index == m_hotIndex) {
        ClearSelection(FALSE);
        SetItemSelection(index, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
    } else {
        m_forceRender = 1;
        RequestRedraw();
    }
    return 0;
}

LRESULT CThumbsListCtrl::OnExternalEditNotice(WPARAM, LPARAM) {
    CCorvaneDoc *doc = Doc();
    // An index of -1 means no file is being edited outside. The last announced index is static, so
    // repeated notices for the same item ask only once, across all strips.
    if (!doc || doc->m_nExternalEditItem == -1 || doc->m_nExternalEditItem == s_announcedExternalEdit)
        return 0;
    // Noted before the box opens: a modal box keeps handling messages, and a further notice
    // arriving meanwhile would otherwise open a second one.
    s_announcedExternalEdit = doc->m_nExternalEditItem;
    constexpr const char *kNotice =
        "A Reorganization of CVAP/ThumbStrip Pane/Popups/External Editor Modification Notice/";
    const auto key = [&](const char *rest) { return std::string(kNotice) + rest; };
    CConfirmChangesDlg ask(this);
    ask.m_bHideCheckBox = TRUE;
    ask.m_strTitle = cvtext::Label(key("Title/File Modified").c_str());
    ask.m_strQuestion = cvtext::Help(key("Question/Part1 as help/An external editor has modifed the file").c_str()) +
                        u" " + thumbstrip::NameOf(doc->m_strExternalEditPath) + u"\r\n\r\n" +
                        cvtext::Help(key("Question/Part2 as help/When you are done editing the file, click the "
                                         "'Refresh' button to reload.")
                                         .c_str());
    ask.m_strYes = cvtext::Label(key("OK Button/Refresh").c_str());
    ask.m_strNo = cvtext::Label(key("Ignore Button/Ignore").c_str());
    if (ask.DoModal() == IDOK)
        doc->OnRefreshThumbStrip();
    return 0;
}
