// CCorvaneDoc: the picture, crop, player and thumbstrip commands that the document hands to the pane doing
// the work, their enabled and checked states, the steps between files, Done, Stop, Options, and a few
// helpers the document's files share. GUI thread.
#include "document/corvanedoc.h"

#include "document/catalogue_text.h"
#include "document/work_modes.h"
#include "library/backup_dialogs.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "setup/options_dlg_sheet.h"
#include "tagging/tabview.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tap_tabs.h"
#include "tagtrees/tree_items.h"
#include "vocabweb/help_view.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/tree_drawing.h"

#include <QApplication>

#include <algorithm>
#include <cstring>

namespace {

// Commands the preview carries out.
struct PictureCommand {
    UINT id;
    void (CPictureView::*run)();
};

// OnViewCommand searches this table by id and calls the member on the preview, so a new preview
// command without arguments needs only a row here.
const PictureCommand kPictureCommands[] = {
    {123, &CPictureView::OnViewActualSize},
    {1509, &CPictureView::OnRotateClockwise},
    {1658, &CPictureView::OnRotateCounterClockwise},
    {1654, &CPictureView::OnCropPhotoPrintAspect},
    {1655, &CPictureView::OnCropScreenAspect},
    {1662, &CPictureView::OnCropPaperAspect},
    {1665, &CPictureView::OnCropSquareOrFreeHand},
    {1661, &CPictureView::OnRestrictLandscape},
    {1664, &CPictureView::OnRestrictPortrait},
    {33107, &CPictureView::OnCropFreeHand},
    {33108, &CPictureView::OnCropSquare},
    {33096, &CPictureView::OnCropA4},
    {33095, &CPictureView::OnCropLetter},
    {33097, &CPictureView::OnCrop4x6},
    {33098, &CPictureView::OnCrop5x7},
    {33099, &CPictureView::OnCrop8x10},
    {33104, &CPictureView::OnCrop3x4},
    {33105, &CPictureView::OnCrop9x16},
    {33106, &CPictureView::OnCropWidescreen},
    {1659, &CPictureView::OnTagSubregion},
    {1675, &CPictureView::ToggleMute},
};

// Commands the preview's player carries out.
struct PlayerCommand {
    UINT id;
    void (CMediaPlayer::*run)();
};

const PlayerCommand kPlayerCommands[] = {
    {1669, &CMediaPlayer::PlayFromStart},
    {1670, &CMediaPlayer::ScanBackward},
    {1673, &CMediaPlayer::ScanForward},
    {1674, &CMediaPlayer::SeekToEnd},
};

// The crop-aspect items: checked while CropMask's field (mask, shift) holds the value.
struct CropItem {
    UINT id;
    int field;
    int value;
};

// Each family of crop choices has four bits of its own in cropChoice, so choosing in one family
// leaves the others as they are. The same masks are tested against cropGroup to see which families
// are active.
constexpr int kPrintField = 0x000F, kScreenField = 0x00F0, kPaperField = 0x0F00, kShapeField = 0xF000;

const CropItem kCropItems[] = {
    {33097, kPrintField, 1},  {33098, kPrintField, 2},  {33099, kPrintField, 3}, {33104, kScreenField, 1},
    {33105, kScreenField, 2}, {33106, kScreenField, 3}, {33096, kPaperField, 1}, {33095, kPaperField, 2},
    {33107, kShapeField, 1},  {33108, kShapeField, 2},
};

// The crop-family menus: enabled while the preview is not busy, checked while the family is active.
struct CropFamily {
    UINT id;
    int field;
};

const CropFamily kCropFamilies[] = {{1654, kPrintField}, {1655, kScreenField}, {1662, kPaperField}};

// Takes the bits of the field out of the mask and moves them down to bit 0. With mask 0x0230,
// kScreenField gives shift 4 and value 3, which checks 33106, and kPaperField gives shift 8 and
// value 2, which checks 33095. The field must not be 0, or the search for its lowest bit would not
// end.
int FieldValue(int mask, int field) {
    int shift = 0;
    while (!((field >> shift) & 1))
        ++shift;
    return (mask & field) >> shift;
}

// Includes the terminating zero, so GetCurrentFileName returns at most 127 bytes of text.
constexpr std::size_t kFileNameBytes = 128;

// The strip index of the Preview's focus file, from which the steps between files go; -1 without one.
int PreviewFocusIndex(const CCorvaneDoc &doc) {
    return doc.m_pPictureView ? doc.m_pPictureView->m_focusIndex : -1;
}

} // namespace

// Tries the preview's table, then the player's, then the commands of the thumbnail strip. An id
// found in a table ends the search even when there is no preview, so it does not fall through to
// the strip. An id known to none of them does nothing.
void CCorvaneDoc::OnViewCommand(UINT nID) {
    CPictureView *view = m_pPictureView;
    for (const PictureCommand &c : kPictureCommands)
        if (c.id == nID) {
            if (view)
                (view->*c.run)();
            return;
        }
    for (const PlayerCommand &c : kPlayerCommands)
        if (c.id == nID) {
            if (view)
                (view->m_MediaPlayer.*c.run)();
            return;
        }
    CThumbnailView *strip = m_pThumbnailView;
    if (!strip)
        return;
    if (nID == 1700)
        strip->ViewFullScreen();
    else if (nID == 33133)
        strip->ShowThumbnails();
    else if (nID == 33132)
        strip->ShowDetails();
}

// The crop tables are searched before the switch. The items in kCropItems get only their check
// mark here, their enabled state is not touched; an id without a rule of its own is enabled by the
// default case.
void CCorvaneDoc::OnUpdateViewCommand(CCmdUI *pCmdUI) {
    const UINT id = pCmdUI->m_nID;
    const CPictureView *view = m_pPictureView;
    for (const CropItem &item : kCropItems)
        if (item.id == id) {
            pCmdUI->SetCheck(FieldValue(cropChoice, item.field) == item.value ? 1 : 0);
            return;
        }
    for (const CropFamily &family : kCropFamilies)
        if (family.id == id) {
            pCmdUI->Enable(view && !view->m_bBusy ? TRUE : FALSE);
            pCmdUI->SetCheck((cropGroup & family.field) ? 1 : 0);
            return;
        }
    switch (id) {
    case 123:
    case 1700:
        // The preview's focus item: the current-file record is not kept up to date by opening a file.
        pCmdUI->Enable(
            view && view->m_focusIndex >= 0 && view->GetFocusFileType() == CPictureView::kPictureKind ? TRUE : FALSE);
        break;
    case 1665:
        if (m_pPictureView)
            m_pPictureView->OnUpdateCropSquareOrFreeHand(pCmdUI);
        break;
    case 33089:
        pCmdUI->SetCheck(m_bManagePhotos ? 1 : 0);
        break;
    case 33090:
        pCmdUI->SetCheck(m_bManageMusic ? 1 : 0);
        break;
    case 33260:
        pCmdUI->SetCheck(m_bManageVideos ? 1 : 0);
        break;
    case 33006:
        pCmdUI->Enable(m_nWorkMode != kModeCustom ? TRUE : FALSE);
        break;
    case 33133:
    case 33132: {
        // One of the two items is checked at a time: 33132 in the detail view, 33133 otherwise.
        // Without a strip report is false, so 33133 is the one checked.
        const bool report = m_pThumbnailView && m_pThumbnailView->IsDetailView();
        pCmdUI->SetCheck((id == 33132) == report ? 1 : 0);
        break;
    }
    default:
        pCmdUI->Enable(TRUE);
        break;
    }
}

// Steps back by one strip index. Index 0 brings the message that there is nothing further back,
// and -1, no focus file, does nothing.
void CCorvaneDoc::OnPreviousFile() {
    const int index = PreviewFocusIndex(*this);
    if (index > 0) {
        // Asked before the selection changes: if the focus file is to be kept, the strip stays as
        // it is.
        if (m_pPictureView && m_pPictureView->ConfirmLeaveFocus(0, 1, 0) == CPictureView::kKeepFocus)
            return;
        if (m_pThumbsList) {
            m_pThumbsList->ClearSelection();
            m_pThumbsList->SetItemSelection(index - 1, 0, 3, 1);
        }
    } else if (index == 0) {
        const std::u16string text =
            cvtext::Help("Messages/Warnings/Navigation/Text as Help/Cannot navigate back any further.");
        const std::u16string caption =
            cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name/Corvane Pixtrade");
        MessageBoxW(m_pMainFrame ? m_pMainFrame->GetSafeHwnd() : nullptr, text.c_str(), caption.c_str(), MB_OK);
    }
}

// Steps forward by one, or asks the preview to prompt for the next step after the last file. With
// 5 files and index 4, 4 + 1 is not below 5, so the prompt comes; without a strip list the count
// is 0 and the prompt comes as well.
void CCorvaneDoc::OnNextFile() {
    const int index = PreviewFocusIndex(*this);
    if (index < 0)
        return;
    const int count = m_pThumbsList ? m_pThumbsList->GetFileCount() : 0;
    if (index + 1 < count) {
        if (m_pPictureView && m_pPictureView->ConfirmLeaveFocus(0, 1, 0) == CPictureView::kKeepFocus)
            return;
        // No null check is needed: index + 1 below the count means the count came from an existing
        // list.
        m_pThumbsList->ClearSelection();
        m_pThumbsList->SetItemSelection(index + 1, 0, 3, 1);
    } else if (m_pPictureView) {
        m_pPictureView->PromptNextStep(1);
    }
}

// A button still being typed is committed first, and also when there is no preview, so it is in
// place before the focus file is committed.
void CCorvaneDoc::OnDone() {
    if (m_pTabView)
        m_pTabView->CommitNewButton(1);
    if (!m_pPictureView)
        return;
    // Qt keeps override cursors on a stack, so each set needs its restore; a return added between
    // the two would leave the wait cursor showing.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_pPictureView->CommitFocusFile();
    QApplication::restoreOverrideCursor();
}

// The playing flag is cleared even without a preview. The playlist is emptied before the player is
// stopped, so no entry is left in it when the stop takes effect.
void CCorvaneDoc::OnStopPlaying() {
    m_bPlayingFromPlayList = 0;
    if (!m_pPictureView)
        return;
    m_pPictureView->m_MediaPlayer.ClearPlaylist();
    m_pPictureView->m_MediaPlayer.Stop(1);
    m_pPictureView->m_FocusImage.SetPause(1);
}

void CCorvaneDoc::OnOptions() {
    COptionsDlgSheet sheet(cvtext::Label("A Reorganization of CVAP/Dialogs/Options/Caption/Corvane Options").c_str(),
                           this, nullptr, 0);
    sheet.DoModal();
    // The sheet's own flag decides, not the result of DoModal. The summary mask below is
    // recomputed after each run of the sheet, cancelled or not.
    if (sheet.m_bLibraryFolderOptionsChanged)
        CvDbE_FlushFolderOptionsReferences();
    UpdateSummaryCompartmentMask();
}

// Redraws the tab strip's buttons and then the All Tags tree from its root; either part is skipped
// when its window or root item does not exist. The languages object has to outlive the drawing
// call, which is given the address of its list.
void CCorvaneDoc::RefreshTaggingViews() {
    ModerationLanguages languages(*this);
    if (m_pTabView && m_pTabView->m_tabs.GetSafeHwnd()) {
        const int tab = m_pTabView->m_tabs.GetCurSel();
        HTREEITEM tabNode = nullptr;
        if (tab >= 0)
            GetTabNode(this, tab, &tabNode, nullptr, nullptr);
        DrawTapInterface(tabNode, 1, tab, this, 1, 1, 0, nullptr);
    }
    CTagTreeCtrl *allTags = m_pTagTreeView ? &m_pTagTreeView->m_tree : nullptr;
    if (HTREEITEM root = allTags ? allTags->GetRootItem() : nullptr) {
        std::int32_t reserved = 0, busy = 0;
        CvDbT_DrawTree(0, nullptr, allTags, root, TVI_LAST, reinterpret_cast<perTreenode *>(allTags->GetItemData(root)),
                       0, CV_TREE_ALL_TAGS, m_bExpertTreeView, 1, nullptr, 0, nullptr, &m_AdditionalUserNames,
                       &reserved, &busy, m_Languages[LANG_UI].utf8, &languages.list);
    }
}

// Sets the strip's operation target before the dialog opens, with the same arguments
// OnDeleteSelected uses. OnBackup opens the same dialog without a target and without presetting
// m_nStartWhat.
void CCorvaneDoc::OnBackupSelected() {
    if (m_pThumbnailView)
        m_pThumbnailView->SetOperationTarget(-1, 1);
    // The dialog reads the strip's selection itself.
    CBackupDialog dialog(m_pMainFrame);
    dialog.m_pDocument = this;
    dialog.m_nStartWhat = 3;
    dialog.DoModal();
}

void CCorvaneDoc::OnDeleteSelected() {
    if (!m_pThumbnailView)
        return;
    m_pThumbnailView->SetOperationTarget(-1, 1);
    m_pThumbnailView->OnDeleteFromSystem();
}

void CCorvaneDoc::OnUpdateDeleteSelected(CCmdUI *pCmdUI) {
    if (m_pPictureView)
        m_pPictureView->OnUpdateDeleteFiles(pCmdUI);
    else
        pCmdUI->Enable(FALSE);
}

void CCorvaneDoc::OnBackup() {
    CBackupDialog dialog(m_pMainFrame);
    dialog.m_pDocument = this;
    dialog.DoModal();
}

void CCorvaneDoc::OnVerifyBackup() {
    CVerifyBackupDlg dialog(nullptr);
    dialog.m_pDocument = this;
    dialog.DoModal();
}

// Returns a new zero-filled buffer that the caller must release with CvMarkup_Free, or null when
// the allocation fails. Without a preview the text is empty. A path of more than 127 UTF-8 bytes
// is cut by bytes, not by characters, and the last byte stays zero as the terminator.
char *CCorvaneDoc::GetCurrentFileName() const {
    auto *name = static_cast<char *>(CvMarkup_Calloc(kFileNameBytes, 1, "sonp"));
    if (!name || !m_pPictureView)
        return name;
    const std::string path = cvplat::Utf16ToUtf8(m_pPictureView->GetFocusFile());
    std::memcpy(name, path.data(), std::min(path.size(), kFileNameBytes - 1));
    return name;
}

void CCorvaneDoc::ShowHelpForNode(perTreenode *node) {
    if (m_pHelpView && m_pHelpView->GetSafeHwnd())
        m_pHelpView->ShowTagPage(node);
}

// Reads the setting as four decimal digits and returns the place of the highest one that is not 0,
// counting the units as 1. A value of 120 gives 120 / 1000 = 0, then 120 / 100 = 1, so level 3; a
// value of 5 gives level 1, and 0 gives 0.
int CCorvaneDoc::GetAutoNavigationLevel() const {
    for (int level = 4, divisor = 1000; level > 0; --level, divisor /= 10)
        if ((m_nAutoNavigationButtons / divisor) % 10 != 0)
            return level;
    return 0;
}
