// The Library pane's episode view: grouping the catalogue's pictures by time, building nodes as they are
// expanded, labelling them, showing an episode in the thumbstrip, titles, advancing to the next episode
// and the view's menu.
#include "library/folder_view.h"

#include "library/episode_dialogs.h"

#include "document/catalogue_text.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_thread.h"
#include "pictures/thumbnail_view.h"
#include "res/resources.h"
#include "tagtrees/tap_layout.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/popups.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/search_context.h"

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr char kExifUri[] = CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv";
constexpr char kTiffUri[] = CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv";
constexpr char kStatUri[] = CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv";
constexpr char kIptcCoreUri[] = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";

// Returns 0 when the vocabulary has no root, so no keyword is looked up under a zero root.
int32_t KeywordIn(const char *uri, const char *name) {
    const uint32_t root = CvDbs_GetRoot(uri);
    return root ? static_cast<int32_t>(CvDbE_LookUpKeyword(name, root, 0, 0, 1)) : 0;
}

std::u16string Number(long long value) {
    return cvplat::Utf8ToUtf16(std::to_string(value));
}

// The time-zone hours and minutes of a time-zone code (half hours offset by 24).
std::pair<int, int> ZoneOf(const CCorvaneDoc *doc) {
    // Code 24 is zero offset and stands in when there is no document. Code 35 gives 11 half hours,
    // so 5 hours and 30 minutes; code 17 gives -3 and -30, both parts carrying the sign.
    const int code = doc ? doc->m_nLocalTimeZone.load() : 24;
    return {(code - 24) / 2, ((code - 24) % 2) * 30};
}

// A tagged copy that the episode item owns.
char16_t *TaggedCopy(const std::u16string &text, const char *tag) {
    // One element more than the text is allocated. The copy below leaves it untouched, so the
    // terminator comes from the zeroed allocation. The result is null when the allocation fails,
    // and CvMarkupFree releases it.
    auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(text.size() + 1, sizeof(char16_t), tag));
    if (copy)
        std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    return copy;
}

// The wait cursor while the grouping runs.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack. A copied object would pop once more than was pushed,
    // hence no copies.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace

void CFolderView::ShowEpisodeView() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // Grouping is due when this document has not been grouped yet or when the stale flag was
    // raised since. Otherwise the existing nodes are simply shown again.
    if ((doc && !doc->m_bEpisodesCalculated) || m_bEpisodesStale) {
        RecalculateEpisodes(FALSE);
        if (doc)
            doc->m_bEpisodesCalculated = TRUE;
        m_bEpisodesStale = FALSE;
    }
    if (doc)
        doc->m_nLibraryViewMode = doc->m_nLastLibraryViewMode = kViewEpisodes;
    m_wndEpisodeTree.ShowWindow(SW_SHOW);
    m_wndFolderList.ShowWindow(SW_HIDE);
    m_wndFileTree.ShowWindow(SW_HIDE);
}

void CFolderView::OnOrganizeIntoSessions() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The mode alone is not enough to return early: if it already says episodes but the tree is
    // hidden, the view still has to be shown.
    if (doc && doc->m_nLibraryViewMode == kViewEpisodes && m_wndEpisodeTree.IsWindowVisible())
        return;
    ShowEpisodeView();
}

void CFolderView::RecalculateEpisodes(BOOL bQuiet) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    WaitCursor wait;
    doc->SetStatusText(cvtext::Help("Messages/Panes/Statusbar/Strings/Progress/Recalculating Episodes/Text as "
                                    "Help/Recalculating Episodes...")
                           .c_str());
    // The mark and the current episode number refer to nodes that the next line deletes, so both
    // are dropped first.
    ResetTreeSelection();
    m_wndEpisodeTree.DeleteItems(TVI_ROOT);

    CV_EPISODE_PARAM_STRUCT_T &params = doc->m_EpisodeParams;
    // The parameters live in the document and are reused by later expansions and labelling, so the
    // zone and the keywords are looked up afresh before each grouping.
    std::tie(params.zone_hours, params.zone_minutes) = ZoneOf(doc);
    // The field receives the IPTC Core Headline keyword, whatever its name suggests.
    params.caller_keyword = KeywordIn(kIptcCoreUri, "Headline");
    params.date_time_original_keyword = KeywordIn(kExifUri, "DateTimeOriginal");
    params.date_time_keyword = KeywordIn(kTiffUri, "DateTime");
    params.mtime_keyword = KeywordIn(kStatUri, "mtime");
    doc->SetStatusText(
        cvtext::Label("Messages/Panes/Statusbar/Strings/Progress/Refreshing episodes/Refreshing episodes...").c_str());
    const uint32_t images = CvDbE_GetNumImages();
    // Image numbers start at 1 and end at images - 1. The returned dates are dropped: this pass,
    // with 1 as its last argument, is made for its effect, before the date order is built. Label
    // code asks for the same dates with 0.
    for (uint32_t image = 1; image < images; ++image)
        CvDbE_GetEpisodeDate(image, params.date_time_original_keyword, params.date_time_keyword, params.mtime_keyword,
                             1);

    params.offset = 0;
    // The arrays of the previous grouping are freed before the structure is emptied. Emptying it
    // first would lose the pointers, and leaving it filled would hand freed pointers to
    // CvDb_CreateSubProfile.
    CvMarkupFree(params.date_order.images);
    CvMarkupFree(params.date_order.values);
    params.date_order = {};
    CvDb_CreateSubProfile(nullptr, 0, 1, 0, 0, &params.date_order, 1, 1);
    // Episode numbers index this table, so resetting the count makes numbers from an earlier
    // grouping meaningless.
    params.items.count = 0;
    // Groups the whole date order, from 0 to its count, directly under the root. Nodes flagged as
    // having more children get them later, in ExpandEpisodes.
    CvDbE_GetEpisodeList(nullptr, &params, 0, params.date_order.count, nullptr, TVI_ROOT, &m_episodeTree, 0, nullptr,
                         2);
    if (!bQuiet) {
        doc->ShowProgress(0, 100);
        UpdateEpisodeLabels(0);
        doc->ShowProgress(0, 0);
    }
    // Runs after the labelling, so the label that goes with a given title is written last. Only
    // top nodes are visited here; ExpandEpisodes does the same for the children.
    for (HTREEITEM top = m_episodeTree.GetRootItem(); top; top = m_episodeTree.GetNextSiblingItem(top))
        RestoreEpisodeTitle(top);
    doc->SetStatusText(cvtext::Label("Messages/Panes/Statusbar/Strings/Progress/Refreshing episodes...Done").c_str());
}

LRESULT CFolderView::OnRecalculateEpisodes() {
    m_wndEpisodeTree.BeginThumbnailPass(0);
    m_wndEpisodeTree.EndThumbnailPass();
    // RecalculateEpisodes returns before its own deletion when there is no document; deleting here
    // empties the tree in that case too.
    m_wndEpisodeTree.DeleteItems(TVI_ROOT);
    RecalculateEpisodes(FALSE);
    return 1;
}

LRESULT CFolderView::OnRecalculateEpisodesMessage(WPARAM, LPARAM) {
    return OnRecalculateEpisodes();
}

void CFolderView::ExpandEpisodes(HTREEITEM hItem) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CV_EPISODE_ITEM_T *item = m_wndEpisodeTree.ItemOf(hItem);
    if (!doc || !item || item->images.count <= 0)
        return;
    CV_EPISODE_PARAM_STRUCT_T &params = doc->m_EpisodeParams;
    // A first child without an episode item is a placeholder. No child, or just a placeholder,
    // means that the real children are still to be built.
    const HTREEITEM first = m_episodeTree.GetChildItem(hItem);
    // Built children are only relabelled.
    if ((item->flags & CV_EPISODE_MORE_CHILDREN) && (!first || !m_wndEpisodeTree.ItemOf(first))) {
        if (first)
            m_episodeTree.DeleteItem(first);
        CV_KWLIST_STRUCT_T leftovers{0, 0, 1, nullptr, nullptr};
        // Groups only this node's own pictures, and passes 1 as the last argument for nodes above
        // level 3, otherwise 0. Pictures handed back in the leftovers list are dealt with below.
        CvDbE_GetEpisodeList(&item->images, &params, 0, static_cast<uint32_t>(item->images.count), item, hItem,
                             &m_episodeTree, 1, &leftovers, item->level < 3 ? 1 : 0);
        if (leftovers.count > 0) {
            // The leftovers, entries 0 to count - 1, go together into one extra child. Its
            // more-children flag is cleared so that expanding it does not try to split it again.
            CV_EPISODE_ITEM_T *node = nullptr;
            CvDbE_InsertEpisode(item, &node, &params, 0, static_cast<uint32_t>(leftovers.count - 1), hItem,
                                &m_episodeTree, &leftovers, 1);
            if (node)
                node->flags &= ~uint64_t{CV_EPISODE_MORE_CHILDREN};
        }
        CvMarkup_FreeKwList(&leftovers);
    }
    // Labels are forced because the parent may not count as expanded yet, and an unforced update
    // would then skip the children. Titles follow the labels, as in RecalculateEpisodes.
    for (HTREEITEM child = m_episodeTree.GetChildItem(hItem); child; child = m_episodeTree.GetNextSiblingItem(child))
        if (CV_EPISODE_ITEM_T *c = m_wndEpisodeTree.ItemOf(child)) {
            UpdateEpisodeLabel(c->id, TRUE);
            RestoreEpisodeTitle(child);
        }
    // Cleared only once the children exist; from now on expanding the node just relabels them.
    item->flags &= ~uint64_t{CV_EPISODE_MORE_CHILDREN};
}

void CFolderView::UpdateEpisodeLabel(int nEpisode, BOOL bForce) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The episode number is an index into the items table. Slot 0 is never labelled, and numbers
    // at or past the count are ignored.
    if (!doc || nEpisode <= 0 || nEpisode >= doc->m_EpisodeParams.items.count)
        return;
    auto *item = reinterpret_cast<CV_EPISODE_ITEM_T *>(doc->m_EpisodeParams.items.keys[nEpisode]);
    if (!item || !item->tree_item)
        return;
    // Children of a collapsed node are skipped, since ExpandEpisodes labels them when they come
    // into view. Top nodes have no parent and pass.
    if (!bForce) {
        const HTREEITEM parent = m_episodeTree.GetParentItem(item->tree_item);
        if (parent && !(m_episodeTree.GetItemState(parent, TVIS_EXPANDED) & TVIS_EXPANDED))
            return;
    }
    const CV_EPISODE_PARAM_STRUCT_T &params = doc->m_EpisodeParams;
    uint64_t span = 0;
    if (item->images.count > 0) {
        const auto date = [&](int32_t i) {
            return CvDbE_GetEpisodeDate(static_cast<uint32_t>(item->images.keys[i]), params.date_time_original_keyword,
                                        params.date_time_keyword, params.mtime_keyword, 0);
        };
        // The span runs from the first to the last picture of the list, which therefore has to be
        // in date order. The comparison keeps the unsigned subtraction from wrapping: a last date
        // at or before the first gives 0.
        const uint64_t first = date(0), last = date(item->images.count - 1);
        span = last > first ? last - first : 0;
    }
    std::u16string name = item->path ? item->path : u"";
    // The path joins the titles of nested episodes with backslashes, so "Italy\Rome" is shown as
    // "Italy Rome", followed by the duration in brackets and the picture count.
    std::replace(name.begin(), name.end(), u'\\', u' ');
    const std::u16string label =
        name + u" [" + EpisodeDurationText(span) + u"] - (" + Number(item->images.count) + u")";
    m_episodeTree.SetItemText(item->tree_item, label.c_str());
    m_wndEpisodeTree.MakeThumbnails(item->tree_item);
}

void CFolderView::UpdateEpisodeLabels(int nProgressBase) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    const int count = doc->m_EpisodeParams.items.count;
    int labelled = 0;
    for (int e = 1; e < count; ++e) {
        auto *item = reinterpret_cast<CV_EPISODE_ITEM_T *>(doc->m_EpisodeParams.items.keys[e]);
        if (!item || item->images.count <= 0)
            continue;
        UpdateEpisodeLabel(e, FALSE);
        // Only labelled episodes advance the bar, but the divisor is the whole table with slot 0.
        // With base 0 and a count of 5, the second label gives 200 / 5 = 40 and the fourth 80.
        doc->ShowProgress((nProgressBase * 100 + 100 * ++labelled) / count, 100);
    }
}

void CFolderView::ShowEpisodeInThumbstrip(CV_EPISODE_ITEM_T *item) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !item)
        return;
    // Stands for the plain answer when there is no picture view to ask. The same value decides
    // below how the slots are reset and the tap interface is drawn.
    int answer = 1;
    if (doc->m_pPictureView) {
        // Asked before anything is changed: on cancel or keeping the focus, the strip, the folder
        // selection and the current episode stay as they are.
        answer = doc->m_pPictureView->ConfirmLeaveFocus(TRUE, FALSE, FALSE);
        if (answer == CPictureView::kLeaveCancel || answer == CPictureView::kKeepFocus)
            return;
        doc->m_pPictureView->ResetSlots(answer != 1);
    }
    // Taken after the question, so the lock is not held while the user decides. Being recursive,
    // it lets the same thread come back in here.
    std::lock_guard lock(m_episodeLock);
    DrawTapInterface(0, 1, 0, doc, 0, 1, answer == 1 ? 0 : 1, 0);
    ClearSelection(FALSE);
    int32_t changed = 0;
    const std::u16string title = item->caption ? item->caption : u"";
    // A result of 0 means failure. The current episode is not updated then, so clicking the node
    // again makes another attempt.
    if (CvDb_GetEpisodeItems(item, doc->m_pSearchContext, changed) == 0) {
        AfxMessageBox((cvtext::Help("Messages/Panes/Folderlist/Errors/Episode List Retrieval Failure/Text as "
                                    "Help/Failed to retrieve the items for episode:") +
                       u" " + title)
                          .c_str(),
                      MB_OK | MB_ICONERROR);
        return;
    }
    if (doc->m_pPictureView)
        doc->m_pPictureView->ResetSlots(answer != 1);
    DrawTapInterface(0, 1, 0, doc, 0, 1, answer == 1 ? 0 : 1, 0);
    char caption[512];
    // Longer titles are cut: the buffer takes 511 bytes of UTF-8 and the terminator.
    std::snprintf(caption, sizeof caption, "Thumbstrip - Episode: %s", cvplat::Utf16ToUtf8(title).c_str());
    doc->ShowFilesInThumbStrip(doc->m_pSearchContext, 1, 1, cvplat::Utf8ToUtf16(caption).c_str());
    // Set only after the files were handed to the strip, since OnEpisodeClick ignores a click on
    // the current episode.
    m_nCurrentEpisode = item->id;
    m_wndEpisodeTree.SelectEpisode(item);
}

void CFolderView::EditEpisodeTitle(HTREEITEM hItem) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CV_EPISODE_ITEM_T *item = m_wndEpisodeTree.ItemOf(hItem);
    if (!doc || !item)
        return;
    const auto [hours, minutes] = ZoneOf(doc);
    char16_t first[64] = {}, last[64] = {};
    CvMarkup_MakeDateW(item->first_date, doc->m_nDateFormat, first, 64, hours, minutes);
    CvMarkup_MakeDateW(item->last_date, doc->m_nDateFormat, last, 64, hours, minutes);
    CEpisodeTitleDlg dlg(this);
    dlg.m_strFirstDate = first;
    dlg.m_strLastDate = last;
    dlg.m_strDuration =
        EpisodeHoursText(item->last_date > item->first_date ? item->last_date - item->first_date : 0, true);
    dlg.m_strFileCount = Number(item->images.count);
    dlg.m_strTitle = item->caption ? item->caption : u"";
    if (dlg.DoModal() == IDOK && dlg.m_bEdited) {
        // The key is the level with the exact first and last time. If a later grouping moves
        // either end of the episode, the title no longer matches and is not given back.
        m_episodeTitles[{item->level, item->first_date, item->last_date}] = dlg.m_strTitle;
        SetEpisodeTitle(hItem, dlg.m_strTitle);
    }
    m_wndEpisodeTree.Invalidate(FALSE);
}

void CFolderView::SetEpisodeTitle(HTREEITEM hItem, const std::u16string &title) {
    CV_EPISODE_ITEM_T *item = m_wndEpisodeTree.ItemOf(hItem);
    if (!item)
        return;
    // The item owns its caption and path, so the old strings are freed before the new copies
    // replace them.
    CvMarkupFree(item->caption);
    item->caption = TaggedCopy(title, "eptt");
    const CV_EPISODE_ITEM_T *parent = m_wndEpisodeTree.ItemOf(m_episodeTree.GetParentItem(hItem));
    // Under a parent with the path "Italy", the title "Rome" gives "Italy\Rome"; a top node's path
    // is the title alone.
    const std::u16string path = parent && parent->path ? std::u16string(parent->path) + u"\\" + title : title;
    CvMarkupFree(item->path);
    item->path = TaggedCopy(path, "eptp");
    // Tells RestoreEpisodeTitle to leave this node alone, so repeated expansions do not set the
    // title again.
    item->flags |= CEpisodeTreeCtrl::kTitleGiven;
    const auto [hours, minutes] = ZoneOf(GetCorvaneDoc());
    m_wndEpisodeTree.SetEpisodeLabel(hItem, hours, minutes);
}

void CFolderView::RestoreEpisodeTitle(HTREEITEM hItem) {
    const CV_EPISODE_ITEM_T *item = m_wndEpisodeTree.ItemOf(hItem);
    if (!item || (item->flags & CEpisodeTreeCtrl::kTitleGiven))
        return;
    if (const auto found = m_episodeTitles.find({item->level, item->first_date, item->last_date});
        found != m_episodeTitles.end())
        SetEpisodeTitle(hItem, found->second);
}

void CFolderView::OnChangeEpisodeName() {
    EditEpisodeTitle(m_episodeTree.GetSelectedItem());
}

void CFolderView::OnEpisodeDoubleClick(NMHDR *, LRESULT *pResult) {
    *pResult = 0;
    EditEpisodeTitle(m_episodeTree.GetSelectedItem());
}

int CFolderView::FindNextEpisode(HTREEITEM *pNext) {
    HTREEITEM node = m_episodeTree.GetSelectedItem();
    const CV_EPISODE_ITEM_T *item = m_wndEpisodeTree.ItemOf(node);
    if (!item || item->id == 0)
        return -1;
    // Climbs until a node has a following sibling. From the last child of A this finds B, the node
    // after A. At the end of the tree the result is -1 and pNext is left unwritten.
    for (; node; node = m_episodeTree.GetParentItem(node))
        if (const HTREEITEM next = m_episodeTree.GetNextSiblingItem(node)) {
            *pNext = next;
            return 0;
        }
    return -1;
}

int CFolderView::ShowNextEpisode() {
    HTREEITEM next = nullptr;
    if (FindNextEpisode(&next) != 0) {
        // With no current episode, a click on the last one shown loads it again.
        m_nCurrentEpisode = -1;
        return -1;
    }
    // The following node may be a group, so the walk goes down to its first leaf and shows that,
    // not the whole group.
    const HTREEITEM leaf = m_wndEpisodeTree.FindFirstLeaf(next);
    m_wndEpisodeTree.ClearMark();
    CV_EPISODE_ITEM_T *item = m_wndEpisodeTree.ItemOf(leaf);
    m_wndEpisodeTree.SelectEpisode(item);
    ShowEpisodeInThumbstrip(item);
    return 0;
}

int CFolderView::AdvanceToNext() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc && doc->m_nLibraryViewMode == kViewEpisodes)
        return ShowNextEpisode();
    return SelectNextFolder();
}

int CFolderView::RefreshView() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    constexpr int kEpisodeSource = 1;
    // Decided by what the strip holds, not by the visible view as in AdvanceToNext: a strip of
    // episodes goes on to the next episode even while the folder list is showing.
    return doc && doc->m_nThumbListKind == kEpisodeSource ? ShowNextEpisode() : SelectNextFolder();
}

void CFolderView::ResetTreeSelection() {
    m_wndEpisodeTree.ClearMark();
    // No labelled episode has the number -1, so the next click on one of them loads it.
    m_nCurrentEpisode = -1;
}

void CFolderView::OnEpisodeClick(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    const auto *click = reinterpret_cast<NMTVCLICK *>(pNMHDR);
    // A click on the expand button only opens or closes the node and must not load it.
    if (!click->hItem || (click->flags & TVHT_ONITEMBUTTON))
        return;
    CV_EPISODE_ITEM_T *item = m_wndEpisodeTree.ItemOf(click->hItem);
    if (item && item->id != m_nCurrentEpisode.load())
        ShowEpisodeInThumbstrip(item);
}

void CFolderView::OnEpisodeKeyDown(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    if (reinterpret_cast<const NMTVKEYDOWN *>(pNMHDR)->wVKey != VK_RETURN)
        return;
    const HTREEITEM selected = m_episodeTree.GetSelectedItem();
    // Unlike a click, Enter does not compare with the current episode, so it can load the same one
    // again.
    m_wndEpisodeTree.SelectItem(selected);
    ShowEpisodeInThumbstrip(m_wndEpisodeTree.ItemOf(selected));
}

std::unique_ptr<CMenu> CFolderView::BuildEpisodeMenu() {
    auto menu = std::make_unique<CMenu>();
    if (!menu->CreatePopupMenu())
        return nullptr;
    menu->AppendMenu(MF_STRING, ID_APPLY_TAGS_TO_EPISODE,
                     cvtext::Label("Messages/Menus/All/Select all Files in the Episode for Tagging").c_str());
    // Renaming, which a double click does too, captioned with the command's own text.
    menu->AppendMenu(MF_STRING, ID_CHANGE_EPISODE_NAME, cvres::CommandText(ID_CHANGE_EPISODE_NAME).c_str());
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, ID_EPISODE_OPTIONS, cvtext::Label("Messages/Menus/All/Episode Options").c_str());
    return menu;
}

void CFolderView::OnEpisodeRightClick(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 1;
    const auto *click = reinterpret_cast<NMTVCLICK *>(pNMHDR);
    std::unique_ptr<CMenu> menu = BuildEpisodeMenu();
    // The clicked episode is shown before the menu opens because the tagging command works on the
    // thumbstrip's content and renaming on the selected node.
    if (CV_EPISODE_ITEM_T *item = m_wndEpisodeTree.ItemOf(click->hItem); item && item->id != m_nCurrentEpisode.load())
        ShowEpisodeInThumbstrip(item);
    POINT at{};
    GetCursorPos(&at);
    if (menu && menu->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, this))
        *pResult = 0;
}

void CFolderView::OnApplyTagsToEpisode() {
    // Selects whatever the thumbstrip holds at that moment; it is the right click that puts the
    // episode there.
    if (CCorvaneDoc *doc = GetCorvaneDoc(); doc && doc->m_pThumbsList)
        doc->m_pThumbsList->SelectAll(1, 1, 0);
}

void CFolderView::OnEpisodeOptions() {
    CEpisodeOptionsDlg dlg(GetCorvaneDoc(), this);
    dlg.DoModal();
}
