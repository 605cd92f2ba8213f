// The Preview pane: its seven picture controls and the player, the files it reads ahead and opens, the commit
// and its commands (actual size, turning, cropping, subregion tagging, copying the focus file's tags).
#pragma once

#include "cvplatform/utf.h"
#include "cvplatformgui/popups.h"
#include "pictures/media_player.h"
#include "pictures/picture_ctrl.h"
#include "vocabweb/help_form_view.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMetadataTreeCtrl;
class CThumbItemData;

class CPictureView : public CHelpFormView {
public:
    // Answers of ConfirmLeaveFocus besides 1 (nothing asked, or the changes saved): the changes were
    // dropped, or the focus file keeps the focus.
    enum { kLeaveCancel = 2, kKeepFocus = 5 };

    // The picture controls' ids, slot 0 first, and the media player's.
    static constexpr UINT kFirstSlotId = 1736;
    static constexpr UINT kMediaPlayerId = 1468;
    static constexpr int kSlotCount = 7;
    // The tree slots of preview slot k: the pane's tree 1 + k, the read-ahead's 8 + k.
    static constexpr int kFirstPaneTree = 1, kFirstReadAheadTree = 8;
    // The focus file's kinds (the strip item's file type).
    static constexpr int kMusicKind = 2, kPictureKind = 0x10000, kSchematicKind = 0x20000, kVideoKind = 0x40000,
                         kSearchInfoKind = 0x80000;
    // m_paneMode: what the pane shows.
    static constexpr int kShowsPicture = 1, kShowsMusic = 2, kShowsVideo = 4;

    CPictureView();
    ~CPictureView() override;
    // The first one makes the seven picture controls over the pane, slot 0 shown.
    void OnInitialUpdate() override;
    // The focus slot's picture control; null while its window is not made.
    CPictureCtrl *GetFocusCtrl() {
        PreviewSlot *slot = GetFocusSlot();
        return slot ? slot->m_pPictureCtrl : nullptr;
    }
    // The focus slot's state, whether or not its window exists.
    CPictureCtrl &FocusSlotState() {
        return m_slots[static_cast<std::size_t>(std::atomic_ref<int>(m_focusSlot).load())];
    }
    // --- Committing and moving on (picture_view_commit.cpp) ----------------------------------------------
    // Before another file takes the focus: pending tags, a display rotation or a crop of the focus file are
    // saved (committed), dropped or kept, as the user answers; alwaysAsk asks even where a save could go
    // unasked, offerStay offers to stay. 1 when nothing was asked or the changes were saved, kKeepFocus
    // when the focus file stays, another answer when the changes were dropped.
    virtual int ConfirmLeaveFocus(BOOL alwaysAsk, BOOL offerStay, BOOL unused);
    // Hands the focus file and the other selected strip files to the metadata preparation thread as one
    // batch: their trees and texts go with it, the files are in transit until it is done.
    virtual void CommitTags(int unused);
    // Done: prepares the next file, commits and moves the focus to it.
    void CommitFocusFile();
    // The next focus item (m_nextIndex), its picture prepared when a slot holds it; -1 for none or when the
    // next file is prepared already.
    int FindNextFocus();
    // The chosen next item takes the focus; at the strip's end the user is asked what comes next.
    void AdvanceToNext();
    // At the end of the thumbstrip: asks what to do next and does it.
    virtual void PromptNextStep(int unused);
    // Moves the focus item to the end of the thumbstrip and advances.
    void MoveFocusToEnd();
    // Taps into the focus file the previous file's tags that concern the node (all of them without one);
    // pin also pins them.
    void NoteWhackedTag(perTreenode *node, BOOL pin);
    // Ages the recently tapped paths once there are more than ten.
    static void AgeRecentPaths(CCorvaneDoc *doc);

    // --- Slots and reading ahead (picture_view_slots.cpp) ---------------------------------------------------
    // Advances the slot index to the next slot without pending writes; waits while every slot has some.
    void NextPreloadSlot(int &slot);
    // Puts the strip item `offset` after the focus item into a slot and queues it for the read-ahead.
    void ReadAheadFile(int offset);
    // Loads the file into the focus slot through the read-ahead thread, waiting up to three times 3 s.
    void LoadIntoFocusSlot(const std::u16string &path, int imageId);
    // The slot that holds the strip index, once its load has ended; null when no slot holds it.
    CPictureCtrl *WaitForSlot(int index);
    // Clears and hides slot k and empties its pane tree (and, for the focus file, the TAP).
    void ClearSlot(int k);
    // Clears every slot but the focus slot (all with includeFocus); TRUE when a focus item existed.
    virtual BOOL ResetSlots(BOOL includeFocus);
    // The focus file's tags, rotation or crop changed.
    void MarkFocusModified();
    // Merges copied own-compartment tags into the focus file's tree and marks the file changed; FALSE when
    // no file has the focus or its tree is not there.
    BOOL PasteTags(const std::string &ownXml);
    // The focus slot's file type; 0 without a focus slot.
    int GetFocusFileType() const;
    // Fills a slot's metadata tree from its compartment texts (or `texts` with keep) after entering them
    // into the file's catalogue record.
    void BuildSlotTree(CMetadataTreeCtrl *tree, int slot, char *const *texts, BOOL keep, const std::u16string &path,
                       int word1, int word2, int zoneIndex);
    // A file that the metadata writer could not open: every slot showing it but the focus slot is cleared.
    virtual void ForgetFileInSlots(const std::u16string &path);
    // The focus file's path as last opened; empty when no file has the focus. The read-ahead thread asks
    // too: the GUI thread sets the path and the focus slot through these two.
    std::u16string GetFocusFile() const {
        std::lock_guard hold(m_focusPathMutex);
        return m_focusPath;
    }
    void SetFocusFile(const std::u16string &path) {
        std::lock_guard hold(m_focusPathMutex);
        m_focusPath = path;
    }
    void SetFocusSlot(int slot) { std::atomic_ref<int>(m_focusSlot).store(slot); }
    // The focus tree's changes as eight compartment texts (released with CvMarkup_xml_free by the caller):
    // what is marked removed or changed is pruned first, so the texts hold what the file is to keep.
    void WriteFocusMetadataXml(char **texts);
    // How the GUI thread waits for a slot's load: the event's own wait unless a test replaces it.
    std::function<DWORD(cvplat::Event &, DWORD)> m_waitForLoad;

    // --- Opening the focus file (picture_view_open.cpp) -------------------------------------------------
    // Makes the strip item at m_focusIndex the focus file; 0.
    int OpenFocusItem();
    // The default picture in the focus slot with no focus file; reset also clears caption, chart and tree.
    virtual void ShowDefaultPreview(BOOL reset);
    // The item's cached thumbnail, enlarged and turned, in slot k while the picture loads.
    void ShowThumbnailPreview(int imageId, int width, int height, float angle, int slot);
    // Turns slot k upright by the item's orientation, lays it out and shows it.
    void PrepareFocusPicture(CThumbItemData *item, int slot);
    // Writes the value as the file's TIFF Orientation into the tree.
    void SetOrientationTag(CMetadataTreeCtrl *tree, int value, int unused);
    void ShowFocusPicture(BOOL actualSize);
    void ShowPictureControl();
    void ShowMediaPlayer();
    void PlayMediaFile(const std::u16string &path);
    void ToggleMute();
    // 1 starts the focus slot's play cursor over its music picture, 0 stops it.
    void ShowPlayPosition(int bShow);
    // "Preview - text" as the docking pane's title.
    void SetPaneTitle(const std::u16string &text);
    void SetCaptionText(const std::u16string &text);
    // Makes every tag of the list visible in the tag set tree.
    static void ApplyTagListToActiveTree(CCorvaneDoc *doc, CV_KWLIST_STRUCT_T *list);
    static HTREEITEM InsertRootItem(CTreeCtrl *tree, const char16_t *label);
    // Makes or fetches the beat picture of slot k's music file (read-ahead thread, under the slot's mutex):
    // 0, or a negative code or the music service's error when there is none.
    int MakeMusicPicture(int slot, CCorvaneDoc *doc, int flag);
    // The text the status bar shows for a file type while its file loads: column 0 waiting, 1 direct, 2 done.
    static std::u16string LoadingStatusText(int fileType, int column, BOOL afterWait = FALSE);

    int m_focusSlot = 0;
    std::u16string m_focusPath;
    mutable std::mutex m_focusPathMutex;
    // The folder the thumbstrip shows (empty for none) and whether with its subfolders.
    std::u16string m_folderPath;
    int m_recursive = 0;
    // The strip index of the focus file, -1 while there is none.
    int m_focusIndex = -1;
    int m_defaultShown = 0;
    int m_nextIndex = -1;
    int m_paneMode = -1;
    int m_muteState = 0x20;
    int m_eraseAll = 1;
    // A file is being opened.
    int m_opening = 0;
    int m_lastActualSize = 0;
    POINT m_scrollCentre{0, 0};
    int m_restoreRegionMode = 0;
    int m_playingType = 0;
    // Set by the main frame when it loses the focus and when a pane is closed or acted upon; the view
    // reads and clears it.
    int m_bFocusFlag = 0;
    // Set by the main frame when a layout is loaded.
    int m_bRelayout = 0;
    // The next focus file was already prepared from its slot.
    int m_preparedFocus = 0;
    // A commit is under way (it may wait for a work tree with the events running).
    int m_committing = 0;

    // A preview slot as the chart's links see it: the link of the chart it highlights (-1 none) and the
    // picture control that shows it (null until the window is made).
    struct PreviewSlot {
        int m_nHighlightIndex = -1;
        CPictureCtrl *m_pPictureCtrl = nullptr;
    };
    std::array<PreviewSlot, kSlotCount> m_Slots;
    // The focused slot, or null while the focus index is out of range.
    // The read-ahead thread asks too (SetFocusSlot).
    PreviewSlot *GetFocusSlot() {
        const int focus = std::atomic_ref<int>(m_focusSlot).load();
        return focus >= 0 && focus < kSlotCount ? &m_Slots[static_cast<std::size_t>(focus)] : nullptr;
    }

    // --- The pane's commands (picture_view_commands.cpp) ------------------------------------------------------
    // The crop codes of the groups, one nibble each in the document's cropChoice.
    static constexpr int kPhotoGroup = 0x000F, kScreenGroup = 0x00F0, kPaperGroup = 0x0F00, kShapeGroup = 0xF000;
    static constexpr int kCrop4x6 = 1, kCrop5x7 = 2, kCrop8x10 = 3, kCrop3x4 = 0x10, kCrop9x16 = 0x20,
                         kCropWidescreen = 0x30, kCropA4 = 0x100, kCropLetter = 0x200, kCropFreeHand = 0x1000,
                         kCropSquare = 0x2000;
    // The long and short side of a crop code; 0 and 0 for free hand and for a code not in the table.
    struct CropAspect {
        float longSide;
        float shortSide;
    };
    static CropAspect AspectOfCrop(int code);
    // Places the picture controls and the media player over the pane, keeping the picture's centre at
    // actual size.
    void LayoutPane();
    void OnViewActualSize();
    void OnViewFullScreen();
    void OnRotateClockwise();
    void OnRotateCounterClockwise();
    // Turns the focus picture's display, its subregions, a drawn crop and the selected thumbnails; the file
    // itself is turned at the next commit.
    void Rotate(float degrees);
    // The group commands: the group's last choice starts a crop, or the crop in force of that group ends.
    void OnCropPhotoPrintAspect();
    void OnCropScreenAspect();
    void OnCropPaperAspect();
    void OnCropSquareOrFreeHand();
    void OnCrop4x6();
    void OnCrop5x7();
    void OnCrop8x10();
    void OnCrop3x4();
    void OnCrop9x16();
    void OnCropWidescreen();
    void OnCropA4();
    void OnCropLetter();
    void OnCropFreeHand();
    void OnCropSquare();
    void OnRestrictLandscape();
    void OnRestrictPortrait();
    // The code becomes the crop in force and its aspect is applied.
    void SetCropAspect(int code);
    // Places the crop rectangle with the sides' ratio (0 and 0: the current shape); 1 when it changed, 0
    // when it did not or while a subregion rectangle is drawn (the user is told to commit it first).
    int ApplyCropAspect(float longSide, float shortSide);
    // After an orientation change: the crop rectangle's width and height exchanged about its centre, kept
    // on the picture and shaped by the tracker's aspect again.
    void RecentreCrop();
    // While a subregion rectangle is drawn the user is told to commit it first: TRUE, and no crop starts.
    BOOL RefuseCropOverSubregion();
    // Empties the crop rectangle, clears the crop in force and gives back subregion tagging it suspended.
    void EndCrop();
    // Switches subregion tagging on (remembering the TAP's current tab node) or off.
    void OnTagSubregion();
    // The focus file's tags, with what was tapped but not committed, as the copied tags and on the
    // clipboard as an image record.
    void CopyFocusTags();
    // The next file is shown only when asked for (the TAP pane was closed).
    int m_bDeferredDisplay = 0;
    void OnUpdateCropSquareOrFreeHand(CCmdUI *pCmdUI) { pCmdUI->Enable(!m_bBusy); }
    // The preview is busy with a picture: the crop families cannot change.
    int m_bBusy = 0;
    CMediaPlayer m_MediaPlayer;
    // The animated "tag.gif", made at the first initial update from the install folder.
    CM2GThread m_FocusImage;
    // The slots' picture controls, by slot number; m_Slots[k] points at m_slots[k] once they are made.
    std::array<CPictureCtrl, kSlotCount> m_slots;
    // The preview pane shows pictures at actual size rather than fitted.
    int m_actualSize = 0;

    // Scrolling at actual size: the scrollable size that the layout sets and the position, which moves
    // the focus picture control against the pane. A position stays within 0 and the size less the client.
    SIZE GetTotalSize() const { return m_totalSize; }
    POINT GetScrollPosition() const { return m_scrollPosition; }
    void SetScrollSizes(SIZE total);
    void ScrollToPosition(POINT position);

    DECLARE_MESSAGE_MAP()

    // The pane's update rules, also reached from the document's while the Preview is the active view.
    void OnUpdateViewActualSize(CCmdUI *pCmdUI);
    void OnUpdateRotate(CCmdUI *pCmdUI);
    void OnUpdateCropGroup(CCmdUI *pCmdUI);
    void OnUpdateCropChoice(CCmdUI *pCmdUI);
    void OnUpdateRestrictLandscape(CCmdUI *pCmdUI);
    void OnUpdateRestrictPortrait(CCmdUI *pCmdUI);
    void OnUpdateTagSubregion(CCmdUI *pCmdUI);
    void OnUpdateDeleteFiles(CCmdUI *pCmdUI);
    // Fills the client area but the shown picture control or player; the next erase after a change of
    // picture fills it all.
    BOOL OnEraseBkgnd(void *pDC);

protected:
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    void OnSize(UINT nType, int cx, int cy);
    void OnDestroy();
    void OnSetFocus(CWnd *pOldWnd);
    // The picture controls' tip is the focus file's path.
    BOOL OnToolTipText(UINT id, NMHDR *pNMHDR, LRESULT *pResult);
    // Command 1657 does nothing here.
    void OnNoCommand() {}

    // The pane's own bar follows the state of its commands.
    void UpdatePaneBar();

private:
    // A focus item in picture mode with exactly one strip item selected.
    BOOL CommonCommandCondition() const;
    // The focus file's subregions turned with the picture by the quarter turns (1 clockwise, 3 counter).
    void TurnRegions(int quarterTurns);
    // The tip text handed out last.
    std::u16string m_tipText;
    // Layouts made since the pane was created; the animated picture is placed from the second on.
    int m_layouts = 0;
    // From `start` on (wrapping, `skip` left out), the first slot whose mutex is free at once; `start`
    // when none is.
    int FreeSlotFrom(int start, int skip);
    // A wait on a slot's loaded event through m_waitForLoad.
    DWORD WaitForLoad(cvplat::Event &event, DWORD timeoutMs);
    // The pane tree of the slot becomes a copy of its read-ahead tree, with its tags and change count;
    // direct also drops hidden items and makes the tags visible in the tag set tree. Under the slot mutex.
    void TakeOverReadAheadTree(int slot, BOOL direct);
    // Hides every other slot's control and shows the slot's tree alone.
    void ShowOnlySlot(int slot);
    // The focus item is in the slot: FALSE when its load did not end within three waits.
    BOOL OpenFromReadAhead(int slot, CThumbItemData *item);
    // The focus item is loaded into a free slot from `start` on.
    void OpenDirectly(int start, CThumbItemData *item);
    // Shows the focus file by its kind and reads the next one ahead.
    void FinishOpening();
    // The media player with its toolbar in the pane, in the pane mode, with the chart's headings for it.
    void ShowPlayerAs(int paneMode, int headings);
    // Hides the TAP's buttons and tabs and the tag bag's buttons.
    static void HideTapAndBag(CCorvaneDoc *doc);

    SIZE m_totalSize{0, 0};
    POINT m_scrollPosition{0, 0};

    // The drop-downs of the bar's crop buttons with their choices; the menus live as long as the pane.
    void SetCropDropDowns();
    std::vector<std::unique_ptr<CMenu>> m_cropMenus;
};

// The read-ahead thread's procedure: loads the queued slots until the document's "TerminateEventRa"; 0.
int ImagePreloadThread(CCorvaneDoc *doc);
