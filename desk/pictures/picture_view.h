// The preview pane's view, as far as the main frame uses it so far.
#pragma once

#include "cvplatform/utf.h"
#include "pictures/media_player.h"
#include "pictures/picture_ctrl.h"
#include "vocabweb/help_form_view.h"

#include <array>
#include <string>

class CPictureView : public CHelpFormView {
public:
    // Answers of ConfirmLeaveFocus.
    enum { kLeaveCancel = 2, kKeepFocus = 3 };

    // The picture controls' ids, slot 0 first, and the media player's.
    static constexpr UINT kFirstSlotId = 1736;
    static constexpr UINT kMediaPlayerId = 1468;

    CPictureView() : CHelpFormView(114, "CPictureView", &CCorvaneDoc::m_pPictureView, kPlaceholderView) {}
    ~CPictureView() override;
    // The first one makes the seven picture controls over the pane, slot 0 shown.
    void OnInitialUpdate() override;
    // The focus slot's picture control; null while the focus index is out of range.
    CPictureCtrl *GetFocusCtrl() {
        PreviewSlot *slot = GetFocusSlot();
        return slot ? slot->m_pPictureCtrl : nullptr;
    }
    // Before the focus file is left: asks about pending rotation or crop changes; kKeepFocus when the
    // current file keeps the focus. No changes are pending yet, so the focus may go.
    virtual int ConfirmLeaveFocus(BOOL, BOOL, BOOL) { return 1; }
    // Clears the preview slots, keeping the focus slot when asked.
    virtual void ResetSlots(BOOL) {}
    // A file that the metadata writer could not open: every slot showing it but the focus slot is cleared
    // and hidden and its metadata tree emptied. There are no slots yet.
    virtual void ForgetFileInSlots(const std::u16string &path) {
        Record(("ForgetFileInSlots " + cvplat::Utf16ToUtf8(path)).c_str());
    }
    // The folder of the pictures the preview shows; empty when none.
    virtual std::u16string GetCurrentFolder() const { return {}; }
    virtual void SetCurrentFolder(const std::u16string &) {}
    // The focus file's path; empty when no file has the focus.
    virtual std::u16string GetFocusFile() const { return {}; }
    // Writes the focus file's metadata as XML into the eight slots (left empty while there is no tree).
    virtual void WriteFocusMetadataXml(char **) {}
    // Lets go of the focus picture so that another program may open the file.
    virtual void ReleaseFocusPicture() { Record("ReleaseFocusPicture"); }
    CV_RECORDED_COMMAND(ShowDefaultPicture)
    CV_RECORDED_COMMAND(ClearCaption)
    // Writes the tags changed in the panes into the current and the selected files.
    virtual void CommitTags(int) { Record("CommitTags"); }

    // The strip index of the focus file, -1 while there is none.
    int m_focusIndex = -1;
    // Set by the main frame when it loses the focus and when a pane is closed or acted upon; the view
    // reads and clears it.
    int m_bFocusFlag = 0;
    // A file is being loaded into a preview slot.
    BOOL m_bLoading = FALSE;
    // Set by the main frame when a layout is loaded.
    int m_bRelayout = 0;
    // The next focus file was already prepared from its slot.
    int m_preparedFocus = 0;

    // A preview slot as the chart's links see it: the link of the chart it highlights (-1 none) and the
    // picture control that shows the highlight.
    struct PreviewSlot {
        int m_nHighlightIndex = -1;
        CPictureCtrl *m_pPictureCtrl = nullptr;
        // The file the slot holds (empty for none) and its metadata compartment texts by compartment code
        // (null where the file has none), which the slot's loader owns.
        std::u16string m_strPath;
        std::array<char *, 8> m_Compartments{};
    };
    static constexpr int kSlotCount = 7;
    std::array<PreviewSlot, kSlotCount> m_Slots;
    int m_nFocusSlot = 0;
    // The focused slot, or null while the focus index is out of range.
    PreviewSlot *GetFocusSlot() {
        return m_nFocusSlot >= 0 && m_nFocusSlot < kSlotCount ? &m_Slots[static_cast<std::size_t>(m_nFocusSlot)]
                                                              : nullptr;
    }

    // --- What the document's picture, crop and player commands hand over ---
    CV_RECORDED_COMMAND(OnViewActualSize)
    CV_RECORDED_COMMAND(OnRotateClockwise)
    CV_RECORDED_COMMAND(OnRotateCounterClockwise)
    CV_RECORDED_COMMAND(OnCropPhotoPrintAspect)
    CV_RECORDED_COMMAND(OnCropScreenAspect)
    CV_RECORDED_COMMAND(OnCropPaperAspect)
    CV_RECORDED_COMMAND(OnCropSquareOrFreeHand)
    CV_RECORDED_COMMAND(OnRestrictLandscape)
    CV_RECORDED_COMMAND(OnRestrictPortrait)
    CV_RECORDED_COMMAND(OnCropFreeHand)
    CV_RECORDED_COMMAND(OnCropSquare)
    CV_RECORDED_COMMAND(OnCropA4)
    CV_RECORDED_COMMAND(OnCropLetter)
    CV_RECORDED_COMMAND(OnCrop4x6)
    CV_RECORDED_COMMAND(OnCrop5x7)
    CV_RECORDED_COMMAND(OnCrop8x10)
    CV_RECORDED_COMMAND(OnCrop3x4)
    CV_RECORDED_COMMAND(OnCrop9x16)
    CV_RECORDED_COMMAND(OnCropWidescreen)
    CV_RECORDED_COMMAND(OnTagSubregion)
    CV_RECORDED_COMMAND(ToggleMute)
    // Commits the focus file's tags and moves on to the next file.
    CV_RECORDED_COMMAND(CommitFocusFile)
    // Marks the focus slot as changed after a change of its tags.
    CV_RECORDED_COMMAND(MarkFocusModified)
    // Moves the focus item to the end of the thumbstrip.
    CV_RECORDED_COMMAND(MoveFocusToEnd)
    // Taps into the focus file the previous file's tags below the tab node (all of them without one).
    void NoteWhackedTag(perTreenode *, BOOL) { Record("NoteWhackedTag"); }
    // The next file is shown only when asked for (the TAP pane was closed).
    int m_bDeferredDisplay = 0;
    // At the end of the thumbstrip: asks what to do next and does it.
    virtual void PromptNextStep() { Record("PromptNextStep"); }
    void OnUpdateCropSquareOrFreeHand(CCmdUI *pCmdUI) { pCmdUI->Enable(!m_bBusy); }
    // The focus slot's media kind (kPictureKind for a picture; 0 while no file has the focus).
    static constexpr int kPictureKind = 0x10000;
    int m_nFocusMediaKind = 0;
    // The preview is busy with a picture: the crop families cannot change.
    int m_bBusy = 0;
    CMediaPlayer m_MediaPlayer;
    // The animated "tag.gif", made at the first initial update from the install folder.
    CM2GThread m_FocusImage;
    // 1 starts the focus slot's play cursor over its music picture, 0 stops it.
    void ShowPlayPosition(int bShow);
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

protected:
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    void OnSize(UINT nType, int cx, int cy);
    void OnDestroy();

private:
    SIZE m_totalSize{0, 0};
    POINT m_scrollPosition{0, 0};
};
