// Making a strip item the focus file: its slot is taken over from the read-ahead or loaded directly,
// the picture turned upright, the metadata tree handed to the Embedded Tags Tree pane, and the file
// shown by its kind: pictures in the picture control, music in the player over its beat picture, video
// in the player.
#include "pictures/picture_view.h"

#include "cvmarkup/kwlist.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/active_tree.h"
#include "cvstore/keyword_names.h"
#include "cvstore/list_items.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/store_lock.h"
#include "cvstore/tree_utilities.h"
#include "cvstore/whack_state.h"
#include "cvweb/cvweb.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "metadata/meta_data_view.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view_internal.h"
#include "pictures/preload_thread.h"
#include "pictures/thumbs_list_ctrl.h"
#include "pictures/thumbs_list_ctrl_internal.h"
#include "shell/main_frame.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tree_items.h"

#include <optional>

namespace {

// Label keys are built as this prefix plus an English phrase, so a changed phrase in
// LoadingStatusText is also a changed key for the label lookup.
constexpr char kProgress[] = "Messages/Panes/Statusbar/Strings/Progress/";
// Looked up separately because OpenFromReadAhead appends it to another status text once a wait has
// ended well.
constexpr char kProgressDone[] = "Messages/Panes/Statusbar/Strings/Progress/Done.";

// Does nothing without a document, so callers may pass the result of GetCorvaneDoc unchecked.
void SetStatus(CCorvaneDoc *doc, const std::u16string &text) {
    if (doc)
        doc->SetStatusText(text.c_str());
}

// Whether the strip item's picture is stored otherwise than upright.
bool StoredTurned(const CThumbItemData *item) {
    // Every value but 1 counts as turned, even one that calls for no turn: TurnByOrientation sorts
    // that out by returning FALSE. A missing item counts as upright, and kThumbNoOrientation
    // overrules the stored number.
    return item && item->m_orientation != 1 && !(item->m_flags & kThumbNoOrientation);
}

// Shows the picture upright by its stored orientation. A turn alone (3, 6, 8) turns the display, when the
// caller may note it, as the commit will turn the file: TRUE, and the file's orientation is to become 1. A
// mirrored value (2, 4, 5, 7) is only drawn upright and the file keeps it, since the commit turns files but
// never mirrors them.
BOOL TurnByOrientation(CPictureCtrl &slot, std::int64_t orientation, BOOL mayTurnFile) {
    // The order of the RotateFlipType values matters here: 0 to 3 are the plain clockwise quarter
    // turns, and from RotateNoneFlipX (4) on a mirroring is involved. Hence one comparison
    // separates the values that are only drawn upright from those that may turn the file.
    const RotateFlipType upright = cvgui::RotateFlipForOrientation(orientation);
    if (upright >= RotateNoneFlipX) {
        slot.ShowUpright(upright);
        return FALSE;
    }
    // Without leave to note the turn, the display stays as stored too, so that picture and
    // metadata do not drift apart.
    if (upright == RotateNoneFlipNone || !mayTurnFile)
        return FALSE;
    // The enum value is itself the number of quarter turns. Orientation 6 gives Rotate90FlipNone,
    // 1, so one turn of 90 degrees; 3 gives two turns and 8 gives three.
    for (int turn = 0; turn < static_cast<int>(upright); ++turn)
        slot.RotateDisplay(90.0f);
    // TRUE obliges the caller to note orientation 1 with SetOrientationTag; both callers here do
    // so at once.
    return TRUE;
}

} // namespace

// Column is the stage of the opening: 0 while waiting for the read-ahead, 1 while loading
// directly, 2 when finished. Kinds differ in how many stages they tell apart: video has one text
// for all of them, and music changes only at 2. The flag afterWait matters only for a schematic at
// stage 0.
std::u16string CPictureView::LoadingStatusText(int fileType, int column, BOOL afterWait) {
    const char *phrase = nullptr;
    switch (fileType) {
    case kMusicKind:
        phrase =
            column == 2 ? "Generating a music-to-graphics image...done" : "Generating a music to graphics image...";
        break;
    case kVideoKind:
        phrase = "Playing video...";
        break;
    case kSearchInfoKind:
        phrase = column == 0 ? "Inspecting CVSI file..." : column == 1 ? "Loading image..." : "Loading image...done";
        break;
    case kSchematicKind:
        phrase = column == 0   ? (afterWait ? "Inspecting Schematic file..." : "Loading Schematic...")
                 : column == 1 ? "Loading schematic..."
                               : "Loading image...done";
        break;
    default:
        phrase = column == 0 ? "Fetching image..." : column == 1 ? "Loading image..." : "Loading image...done";
        break;
    }
    // The phrase is the last part of the key, so a schematic at stage 1 asks for
    // "Messages/Panes/Statusbar/Strings/Progress/Loading schematic...".
    return cvtext::Label((std::string(kProgress) + phrase).c_str());
}

// Gives a tree a bare root, with image 6 both selected and unselected and no item data.
// OpenFromReadAhead uses it when the read-ahead delivered no tree, so that the pane still names
// the file. A null tree gives a null item.
HTREEITEM CPictureView::InsertRootItem(CTreeCtrl *tree, const char16_t *label) {
    if (!tree)
        return nullptr;
    return tree->InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE, label, 6, 6, 0, 0, 0,
                            TVI_ROOT, TVI_LAST);
}

// Inserts the listed keywords below the root of the active tree, sorted. The list is only read;
// emptying it is left to the caller, as TakeOverReadAheadTree does.
void CPictureView::ApplyTagListToActiveTree(CCorvaneDoc *doc, CV_KWLIST_STRUCT_T *list) {
    if (!doc || !list || !doc->m_pActiveTreeView)
        return;
    CTreeCtrl &active = doc->m_pActiveTreeView->m_TreeCtrl;
    CTreeCtrl *allTags = doc->m_pTagTreeView ? &doc->m_pTagTreeView->m_tree : nullptr;
    const HTREEITEM root = active.GetRootItem();
    // A zero key, or a keyword without a node in the store, is skipped and the rest of the list
    // still goes in.
    for (int i = 0; i < list->count; ++i) {
        const auto keyword = static_cast<std::uint32_t>(list->keys[i]);
        perTreenode *node = keyword ? CvDbu_GetTS(keyword) : nullptr;
        if (!node)
            continue;
        // Called only once a node is found, so a list that yields no nodes leaves the active tree
        // unmarked.
        CvDb_SetWasActiveTreeChanged();
        CvDb_InsertActiveTreePath(node, &active, allTags, 1, 1, &doc->m_AdditionalUserNames, 0, nullptr,
                                  doc->m_Languages[LANG_UI].utf8, root, TVI_SORT, 0);
    }
}

// Records a new Orientation value as a pending change in the given tree; nothing here writes to
// the picture file. The tree should already hold the file's metadata, because its root item and
// selected region go into the note. The last parameter is ignored.
void CPictureView::SetOrientationTag(CMetadataTreeCtrl *tree, int value, int) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!tree || !doc)
        return;
    const int selected = doc->m_pThumbsList ? doc->m_pThumbsList->GetSelectedCount() : 0;
    const std::u16string text = cvplat::Utf8ToUtf16(std::to_string(value));
    // The keyword is looked up by name within the TIFF namespace, so a property called Orientation
    // in another namespace is not touched. If the namespace, keyword or node is not found, the
    // method leaves without noting anything.
    const std::uint32_t root = CvDbs_GetRoot("http://ns.adobe.com/tiff/1.0/");
    const std::uint32_t keyword = root ? CvDbE_LookUpKeyword("Orientation", root, 0, 0, 1) : 0;
    perTreenode *node = keyword ? CvDbu_GetTS(keyword) : nullptr;
    if (!node)
        return;
    // The property stands directly in its namespace, so the path is this one node, and the length
    // passed with it must stay 1.
    perTreenode *path[] = {node};
    CvDb_NoteWhackedPath(path, 1, nullptr, tree, 1, text.c_str(), 0, nullptr, 0, &doc->m_fileTaps, nullptr, nullptr, 0,
                         selected, doc->m_Languages[LANG_UI].utf8, tree->GetRootItem(), tree->m_selectedRegion,
                         &tree->m_regionList, 1);
}

// The localized word for the preview comes first, then " - " and the text. An empty text therefore
// still leaves the dash in the title. Without a document, main frame or pane the call has no
// effect.
void CPictureView::SetPaneTitle(const std::u16string &text) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CMainFrame *frame = doc ? dynamic_cast<CMainFrame *>(doc->m_pMainFrame) : nullptr;
    CXTPDockingPane *pane = frame ? frame->GetPaneManager().FindPane(kPanePreview) : nullptr;
    if (pane)
        pane->SetTitle((cvtext::Label("Messages/Panes/PictureView/Title/Preview") + u" - " + text).c_str());
}

void CPictureView::SetCaptionText(const std::u16string &text) {
    SetPaneTitle(text);
}

// Each call drops the focus index, even with reset off, so a caller that wants to keep its item
// must save and restore it, as FinishOpening does. With reset on, the strip's focus and hot items,
// the chart and the current metadata tree are cleared as well.
void CPictureView::ShowDefaultPreview(BOOL reset) {
    m_focusIndex = -1;
    CPictureCtrl &focus = FocusSlotState();
    if (focus.GetSafeHwnd())
        focus.ShowWindow(SW_SHOW);
    // The picture is loaded once and then kept while m_defaultShown stays 1. Code that puts
    // something else in the slot must set the flag back to 0, as OpenFocusItem does, or the
    // default picture will not be loaded again.
    if (!m_defaultShown) {
        focus.eraseAll = 1;
        focus.RecalcLayout();
        if (focus.GetSafeHwnd())
            focus.Invalidate(TRUE);
        focus.fitToWindow = 1;
        focus.ClearCropRect();
        focus.picture.ClearTurns();
        // From the install folder, wherever the program was started; the picture only decorates an empty
        // pane, so a missing one is not worth a message.
        CCorvaneDoc *doc = GetCorvaneDoc();
        const std::u16string folder = doc ? doc->m_strInstallFolder : std::u16string(u".");
        focus.picture.LoadPicture(folder + u"/defaultpreview.png", 0, FALSE);
        m_defaultShown = 1;
        focus.RecalcLayout();
    }
    if (reset) {
        SetPaneTitle(u"");
        m_focusIndex = -1;
        CCorvaneDoc *doc = GetCorvaneDoc();
        if (doc && doc->m_pThumbsList) {
            doc->m_pThumbsList->m_focusIndex = -1;
            doc->m_pThumbsList->m_hotIndex = -1;
        }
        if (doc && doc->m_pMetaDataView)
            doc->m_pMetaDataView->ClearChart();
        if (doc && doc->m_pMetadataTreeView)
            doc->m_pMetadataTreeView->ClearCurrentTree();
    }
    SetCaptionText(u"");
}

// Puts the cached thumbnail, stretched to the given size, into the slot so that something is
// visible while the real file loads. It holds the slot's mutex until it returns, since the
// read-ahead works on the slots too. Without a cached thumbnail the slot's picture stays as it
// was.
void CPictureView::ShowThumbnailPreview(int imageId, int width, int height, float angle, int slot) {
    CPictureCtrl &state = m_slots[static_cast<std::size_t>(slot)];
    CSingleLock hold(&state.slotMutex, TRUE);
    int w = 0, h = 0, tw = 0, th = 0;
    std::uint64_t stamp = 0;
    std::unique_ptr<cvgui::Picture> thumb = CThumbsListCtrl::GetCachedThumbnail(imageId, &w, &h, &stamp, &tw, &th);
    if (!thumb)
        return;
    // The angle is cut to a whole number, and a negative angle shares the case of its positive
    // equal: -90 turns like 270. An angle that is no quarter turn leaves the thumbnail unturned.
    switch (static_cast<int>(angle)) {
    case 90:
    case -270:
        thumb->RotateFlip(Rotate90FlipNone);
        break;
    case 180:
    case -180:
        thumb->RotateFlip(Rotate180FlipNone);
        break;
    case 270:
    case -90:
        thumb->RotateFlip(Rotate270FlipNone);
        break;
    default:
        break;
    }
    // The aspect ratio is ignored, so width and height must already be in proportion or the
    // preview is distorted.
    state.picture.m_bitmap = std::make_unique<cvgui::Picture>(
        thumb->Image().scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    Invalidate(TRUE);
    state.RecalcLayout();
    if (state.GetSafeHwnd()) {
        state.ShowWindow(SW_SHOW);
        state.UpdateWindow();
    }
}

// Readies a picture taken from the read-ahead: old turns are dropped, the stored orientation is
// applied and the control is redrawn. The pane's tree must have been filled first, because a turn
// is noted in it; OpenFromReadAhead calls TakeOverReadAheadTree before this for that reason.
void CPictureView::PrepareFocusPicture(CThumbItemData *item, int slot) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CPictureCtrl &state = m_slots[static_cast<std::size_t>(slot)];
    m_preparedFocus = 1;
    if (doc)
        doc->subregionTracker.Reset();
    // Turns add up on the display, so those of an earlier showing must go before the stored
    // orientation is applied.
    state.picture.ClearTurns();
    // The orientation is reloaded through the list before item->m_orientation is read for the
    // turn; the other way round, a stale value could decide it.
    if (StoredTurned(item)) {
        if (doc && doc->m_pThumbsList)
            doc->m_pThumbsList->ReloadOrientation(m_focusIndex);
        if (TurnByOrientation(state, item->m_orientation, TRUE))
            SetOrientationTag(PaneTreeOf(doc, slot), 1, 0);
    }
    state.eraseAll = 1;
    state.RecalcLayout();
    if (state.GetSafeHwnd()) {
        state.ShowWindow(SW_SHOWNORMAL);
        state.Invalidate(TRUE);
        state.UpdateWindow();
    }
}

// Shows the focus picture fitted or at actual size. FinishOpening passes m_actualSize itself, so
// the chosen size carries over from one file to the next.
void CPictureView::ShowFocusPicture(BOOL actualSize) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CPictureCtrl &focus = FocusSlotState();
    // Entered when actual size is asked for or is being left, so a crop in progress ends either
    // way. If the picture was fitted and stays so, nothing needs to be reloaded or ended.
    if (actualSize || m_actualSize) {
        m_actualSize = actualSize;
        m_eraseAll = 1;
        EndCrop();
        if (actualSize) {
            CWaitCursor wait;
            // A picture made for the file, such as the beat picture of music, takes precedence
            // over the file itself, which need not be an image.
            const std::u16string &file = focus.picturePath.empty() ? focus.path : focus.picturePath;
            if (!focus.LoadPicture(file, 1, 0, 1)) {
                const std::u16string text =
                    cvtext::Help("Messages/Panes/Internal System/Errors/Failed to Load/Text as Help/Failed to load "
                                 "the file") +
                    u": " + file;
                cvgui::MessageBoxNoWait(focus.GetSafeHwnd(), text,
                                        cvtext::Help("Messages/Panes/All/Popups/Titles/Application Name Error "
                                                     "Notice/Corvane Pixtrade: Error"),
                                        MB_OK | MB_ICONERROR);
            }
        }
    }
    Invalidate(TRUE);
    LayoutPane();
    focus.RecalcLayout();
    // The special cursor belongs to actual size only, and subregion mode keeps it off.
    if (doc)
        doc->cursorMode = actualSize && !doc->subregionMode ? 0x200 : 0;
    // Windows asks for a cursor when the mouse moves; sending the message by hand makes the new
    // mode visible at once.
    if (focus.GetSafeHwnd())
        focus.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(focus.GetSafeHwnd()), HTCLIENT);
    UpdatePaneBar();
}

// Hands the pane back from the player to the picture. The player is stopped and its file name
// emptied before the control is shown, so that no sound goes on behind a picture. When the pane
// already shows pictures, none of this runs.
void CPictureView::ShowPictureControl() {
    if (m_paneMode == kShowsPicture)
        return;
    m_MediaPlayer.Stop(1);
    m_MediaPlayer.SetFileName(u"");
    CPictureCtrl &focus = FocusSlotState();
    focus.musicPictureShown = 0;
    if (focus.GetSafeHwnd())
        focus.ShowWindow(SW_RESTORE);
    m_paneMode = kShowsPicture;
    if (CCorvaneDoc *doc = GetCorvaneDoc(); doc && doc->m_pMetaDataView)
        doc->m_pMetaDataView->SetHeadingsForFileType(1);
}

void CPictureView::ShowMediaPlayer() {
    if (m_paneMode != kShowsMusic)
        ShowPlayerAs(kShowsMusic, 2);
}

// Shared switch to the player: toolbar, player window, pane mode and the headings of the metadata
// view. It starts no playback; PlayMediaFile does that.
void CPictureView::ShowPlayerAs(int paneMode, int headings) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (CMainFrame *frame = doc ? dynamic_cast<CMainFrame *>(doc->m_pMainFrame) : nullptr)
        frame->ShowMediaToolbar(TRUE);
    if (m_MediaPlayer.GetSafeHwnd())
        m_MediaPlayer.ShowWindow(SW_RESTORE);
    m_paneMode = paneMode;
    if (doc && doc->m_pMetaDataView)
        doc->m_pMetaDataView->SetHeadingsForFileType(headings);
}

void CPictureView::PlayMediaFile(const std::u16string &path) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (m_paneMode != kShowsMusic)
        ShowMediaPlayer();
    CPictureCtrl &focus = FocusSlotState();
    // The play cursor is halted before the player changes files and started again after PlayFile,
    // so it does not run on over the beat picture with the old file's position.
    focus.StopPlayCursor();
    m_MediaPlayer.Stop(1);
    m_MediaPlayer.SetFileName(path);
    SetStatus(doc, path);
    m_MediaPlayer.PlayFile();
    focus.StartPlayCursor();
    m_FocusImage.SetPause(false);
    // Muting is the user's choice for the pane rather than for one file, so it is applied again
    // after each start.
    if (m_muteState == 0x10)
        m_MediaPlayer.Mute();
}

// State 0x10 stands for muted and 0x20 for audible. Any value other than 0x20 leads to unmuting,
// so an unset state ends up audible.
void CPictureView::ToggleMute() {
    if (m_muteState == 0x20) {
        m_MediaPlayer.Mute();
        m_muteState = 0x10;
    } else {
        m_MediaPlayer.Unmute();
        m_muteState = 0x20;
    }
}

// Replaces the pane's tree of the slot by a copy of the read-ahead's, then moves the tag list and
// change count across. The same slot has two tree numbers: slot 2 is pane tree 3 and read-ahead
// tree 10. With direct set, invisible nodes are deleted from the copy. The callers here hold the
// slot's mutex.
void CPictureView::TakeOverReadAheadTree(int slot, BOOL direct) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CMetadataTreeCtrl *pane = PaneTreeOf(doc, slot);
    CMetadataTreeCtrl *readAhead = ReadAheadTreeOf(doc, slot);
    if (!doc || !pane)
        return;
    // The whole tree is copied, root included: the pane's items go with the node records' bookkeeping.
    // The read-ahead may be building another slot's tree over the same node records meanwhile: the store
    // lock, taken after the tree's lock as the read-ahead takes them, covers the records' bookkeeping.
    std::optional<CSingleLock> treeHold;
    if (readAhead)
        treeHold.emplace(&readAhead->m_treeMutex, TRUE);
    {
        CvStoreLockHold store;
        // The loop clears every root-level item, not just the first. If the read-ahead has no
        // tree, the pane stays empty afterwards, and callers must check for a root.
        while (HTREEITEM old = pane->GetRootItem())
            CvDbu_ClearSubTree(pane, old, 2, 0, 1, nullptr, nullptr);
        if (readAhead && readAhead->GetRootItem())
            CopyDoubleListsAndRefreshTree(readAhead, nullptr, pane, TVI_ROOT);
        if (HTREEITEM root = pane->GetRootItem()) {
            CvDb_ExpandAllCvmd(pane, root);
            if (direct)
                CvDb_RecursiveDeleteInvisibleNodes(pane, root);
        }
    }
    // The tree's lock is let go only after the store lock, which ended with the block above, so
    // the two are released in the reverse order of taking.
    treeHold.reset();
    pane->m_nPendingRegion = 0;
    const auto paneSlot = static_cast<std::size_t>(kFirstPaneTree + slot);
    const auto readSlot = static_cast<std::size_t>(kFirstReadAheadTree + slot);
    CV_KWLIST_STRUCT_T &to = doc->m_TreeTagLists[paneSlot];
    // Emptied first, because the loop appends: leftovers of an earlier file would otherwise be
    // added to this file's tags.
    to.count = 0;
    const CV_KWLIST_STRUCT_T &from = doc->m_TreeTagLists[readSlot];
    for (int i = 0; i < from.count; ++i)
        CvMarkup_ModifyKwList(&to, from.keys[i], from.values[i], CV_KW_APPEND, "catl");
    // The file's tags join the TagSet whichever way the file came to the focus.
    if (to.count > 0) {
        // Once applied, the list is emptied so that the same tags are not inserted a second time
        // from it.
        ApplyTagListToActiveTree(doc, &to);
        to.count = 0;
    }
    doc->m_TreeChangeCounts[paneSlot] = doc->m_TreeChangeCounts[readSlot];
    m_slots[static_cast<std::size_t>(slot)].changeCount = doc->m_TreeChangeCounts[paneSlot];
}

// Hides the other slots and shows the matching metadata tree. The chosen slot's own window is not
// shown here; that is left to the caller.
void CPictureView::ShowOnlySlot(int slot) {
    for (int k = 0; k < kSlotCount; ++k) {
        CPictureCtrl &state = m_slots[static_cast<std::size_t>(k)];
        if (k != slot && state.GetSafeHwnd())
            state.ShowWindow(SW_HIDE);
    }
    if (CCorvaneDoc *doc = GetCorvaneDoc(); doc && doc->m_pMetadataTreeView)
        doc->m_pMetadataTreeView->ShowOnlyTree(kFirstPaneTree + slot);
}

// Takes the focus file from a slot the read-ahead has filled or is filling. FALSE means that it
// did not arrive in time, and OpenFocusItem then loads the file itself.
BOOL CPictureView::OpenFromReadAhead(int slot, CThumbItemData *item) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CPictureCtrl &state = m_slots[static_cast<std::size_t>(slot)];
    SetFocusSlot(slot);
    CPreLoadThread *trees = doc ? doc->m_pPreLoadThread : nullptr;
    // The read-ahead thread may hold the slot's mutex while it works at low priority. Raising it
    // lets it finish sooner while the GUI thread waits for the lock; once the lock is held, it
    // goes back to the lowest priority.
    if (trees)
        trees->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    CSingleLock hold(&state.slotMutex, TRUE);
    if (trees)
        trees->SetThreadPriority(THREAD_PRIORITY_LOWEST);
    if (state.loaded) {
        TakeOverReadAheadTree(slot, FALSE);
        hold.Unlock();
    } else {
        // The mutex must be released before the wait: the read-ahead needs it to fill the slot,
        // and keeping it would make the wait run out.
        state.waiter = 1;
        hold.Unlock();
        SetStatus(doc, LoadingStatusText(state.fileType, 0));
        bool arrived = false;
        {
            CWaitCursor wait;
            // At most three waits of 3000 each, 9000 in all. After each one that fails, the queue
            // event is set to wake the read-ahead again. The loaded flag is checked as well, in
            // case the load is done but the event was not caught.
            for (int step = 0; step < 3 && !arrived; ++step) {
                arrived = WaitForLoad(state.loadedEvent, 3000) == WAIT_OBJECT_0 || state.loaded;
                if (!arrived && doc)
                    doc->m_QueueEventRa.Set();
            }
        }
        if (!arrived)
            return FALSE;
        hold.Lock();
        TakeOverReadAheadTree(slot, FALSE);
        hold.Unlock();
        SetStatus(doc, LoadingStatusText(state.fileType, 0, TRUE) + cvtext::Label(kProgressDone));
    }
    // An empty tree after the takeover gets a root with the file's name, so the pane is not left
    // blank.
    CMetadataTreeCtrl *pane = PaneTreeOf(doc, slot);
    if (pane && pane->GetRootItem())
        CvDbT_RestoreExpansion(pane, pane->GetRootItem(), 1);
    else if (pane)
        InsertRootItem(pane, thumbstrip::NameOf(state.path).c_str());
    state.picture.ClearTurns();
    ShowOnlySlot(slot);
    if (doc)
        state.changeCount = doc->m_TreeChangeCounts[static_cast<std::size_t>(kFirstPaneTree + slot)];
    if (!m_preparedFocus)
        PrepareFocusPicture(item, slot);
    if (pane && pane->GetRootItem())
        CvDbT_RestoreExpansion(pane, pane->GetRootItem(), 1);
    if (doc)
        doc->ClearPreloadQueue();
    for (int k = 0; k < kSlotCount; ++k)
        if (k != slot)
            m_slots[static_cast<std::size_t>(k)].ClearAndHide();
    m_preparedFocus = 0;
    return TRUE;
}

// Loads the focus file on the calling thread into a free slot, when no slot held it or the
// read-ahead was too slow. Queued read-aheads are dropped and the other slots cleared first;
// FinishOpening asks for new ones around the new focus.
void CPictureView::OpenDirectly(int start, CThumbItemData *item) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc)
        doc->ClearPreloadQueue();
    const int chosen = FreeSlotFrom(start, -1);
    for (int k = 0; k < kSlotCount; ++k)
        if (k != chosen)
            m_slots[static_cast<std::size_t>(k)].ClearAndHide();
    CPictureCtrl &state = m_slots[static_cast<std::size_t>(chosen)];
    if (state.GetSafeHwnd())
        state.Invalidate(TRUE);
    SetFocusSlot(chosen);
    state.musicPictureShown = 0;
    state.picture.ClearTurns();
    state.fileType = item->m_fileType;
    SetStatus(doc, LoadingStatusText(state.fileType, 1));
    // Both sizes must be known, since a thumbnail cannot be scaled to a zero width or height.
    if (item->m_thumbWidth && item->m_thumbHeight) {
        state.eraseAll = 1;
        ShowThumbnailPreview(item->m_imageId, item->m_thumbWidth, item->m_thumbHeight, 0.0f, chosen);
    }
    LoadIntoFocusSlot(item->m_path, item->m_imageId);
    // Set again after the load, so that FinishOpening chooses between picture, music and video by
    // the strip item's kind whatever the load left here.
    state.fileType = item->m_fileType;
    if (state.GetSafeHwnd())
        state.ShowWindow(SW_SHOW);
    m_preparedFocus = 0;
    if (state.fileType == kMusicKind || state.fileType == kVideoKind)
        SetStatus(doc, LoadingStatusText(state.fileType, 1));

    // Locked only after the load and held while the tree is taken over and the turn noted, then
    // released before the last status text.
    CSingleLock hold(&state.slotMutex, TRUE);
    TakeOverReadAheadTree(chosen, TRUE);
    CMetadataTreeCtrl *pane = PaneTreeOf(doc, chosen);
    // A turn waits for a tree to note the file's new orientation in.
    if (StoredTurned(item) && TurnByOrientation(state, item->m_orientation, pane && pane->GetRootItem()))
        SetOrientationTag(pane, 1, 0);
    if (doc && doc->m_pMetadataTreeView)
        doc->m_pMetadataTreeView->ShowOnlyTree(kFirstPaneTree + chosen);
    if (pane && pane->GetRootItem())
        CvDbT_RestoreExpansion(pane, pane->GetRootItem(), 1);
    hold.Unlock();
    SetStatus(doc, LoadingStatusText(state.fileType, 2));
}

// Opens the strip's focus item, from the read-ahead if a slot has it and directly otherwise, then
// leaves the kind-specific showing to FinishOpening. An empty list gives the default preview; a
// missing or busy item ends the call before the focus file changes. The result is 0 in every case.
int CPictureView::OpenFocusItem() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    Invalidate(TRUE);
    const int first = m_focusSlot;
    CThumbsListCtrl *list = doc ? doc->m_pThumbsList : nullptr;
    if (!list || list->GetFileCount() == 0) {
        ShowDefaultPreview(1);
        return 0;
    }
    if (m_MediaPlayer.GetSafeHwnd())
        m_MediaPlayer.ShowWindow(SW_HIDE);
    int start = first;
    NextPreloadSlot(start);
    CThumbItemData *item = m_focusIndex >= 0 ? list->GetThumbItem(m_focusIndex) : nullptr;
    if (!item || !list->CheckNotBusy(m_focusIndex))
        return 0;
    m_opening = 1;
    m_defaultShown = 0;
    // Must precede the search below, which compares each slot's path with m_focusPath.
    SetFocusFile(item->m_path);
    int held = -1;
    for (int k = 0; k < kSlotCount && held < 0; ++k) {
        const CPictureCtrl &state = m_slots[static_cast<std::size_t>(k)];
        // Both image id and path must match, so a slot that agrees in only one of them is not
        // taken for the focus file.
        if (state.imageId == item->m_imageId && state.path == m_focusPath)
            held = k;
    }
    if (held < 0 || !OpenFromReadAhead(held, item))
        OpenDirectly(start, item);
    FinishOpening();
    return 0;
}

// Last step of both ways of opening: it shows the file by its kind, reports a failed load, and
// otherwise sets the title and starts the read-ahead for the neighbours.
void CPictureView::FinishOpening() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CPictureCtrl &focus = FocusSlotState();
    m_opening = 0;
    const int type = focus.fileType;
    if (type == kMusicKind) {
        if (m_paneMode != kShowsMusic)
            ShowMediaPlayer();
        // Only when the user allowed it: the read-ahead's music service then finds the user logged in.
        if (doc && CfgNum("MusicServiceAutoLogin") && !doc->m_nConnectionState)
            doc->LoginWithSavedCredentials(
                0,
                cvtext::Label("Messages/Popups/Login/Titles/General/Login for access to forums and downloads at ") +
                    cvplat::Utf8ToUtf16(CCvWebApp::GetForumBaseUrl()),
                nullptr);
        ReadAheadFile(1);
        m_playingType = kMusicKind;
        PlayMediaFile(focus.path);
    } else if (type == kVideoKind) {
        if (focus.GetSafeHwnd()) {
            focus.ShowWindow(SW_HIDE);
            focus.Invalidate(TRUE);
        }
        if (m_paneMode != kShowsVideo)
            ShowPlayerAs(kShowsVideo, 4);
        m_playingType = type;
        if (m_MediaPlayer.GetSafeHwnd())
            m_MediaPlayer.ShowWindow(SW_SHOW);
        PlayMediaFile(focus.path);
    } else {
        if (m_paneMode != kShowsPicture)
            ShowPictureControl();
        // Comes after ShowPictureControl, which sets headings 1 on a change of mode; the
        // search-info headings, 5, must be set last to remain.
        ShowFocusPicture(m_actualSize);
        if (type == kSearchInfoKind && doc && doc->m_pMetaDataView)
            doc->m_pMetaDataView->SetHeadingsForFileType(5);
    }
    // A load state of 3 means the file could not be opened. The path is copied first, so the
    // message can still name the file after the slot is cleared. Video keeps its player, as the
    // slot's picture is not what is shown. The early return leaves out the file's title and the
    // read-ahead that follow a good opening.
    if (focus.loadState == 3) {
        const std::u16string path = focus.path.empty() ? m_focusPath : focus.path;
        if (type != kVideoKind) {
            // The item stays the focus item; only the picture is the default one.
            const int index = m_focusIndex;
            focus.musicPictureShown = 0;
            focus.Clear(TRUE);
            m_defaultShown = 0;
            ShowDefaultPreview(0);
            m_focusIndex = index;
        }
        const std::u16string text =
            cvtext::Help("Messages/Panes/All/Error Messages/Image File Open Failed/Text as Help/Corvane was unable to "
                         "open the image file.") +
            u" " + path;
        MessageBoxW(GetSafeHwnd(), text.c_str(),
                    cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Error in Processing/Corvane "
                                  "Pixtrade: Processing Error")
                        .c_str(),
                    MB_OK | MB_ICONERROR);
        return;
    }
    SetPaneTitle(thumbstrip::NameOf(focus.path) + u" (" + focus.path + u")");
    if (doc && doc->m_nWorkMode != 2)
        ReadAheadFile(1);
    // Wakes the read-ahead after the new requests are queued, so that it finds them when it looks.
    if (doc)
        doc->m_QueueEventRa.Set();
}
