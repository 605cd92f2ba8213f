// CMainFrame: the first show, sizing, focus, the routed mouse wheel and closing while files are still
// being updated.
#include "shell/main_frame.h"

#include "controls/confirm_changes_dlg.h"
#include "cvplatform/messages.h"
#include "cvstore/messages.h"
#include "document/corvanedoc.h"
#include "library/folder_view.h"
#include "metadata/meta_data_view.h"
#include "metadata/metadata_tree_view.h"
#include "metadata/prepare_metadata_thread.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/stat_view.h"
#include "tagging/tabview.h"
#include "tagging/tag_bag_view.h"
#include "tagging/tag_set_view.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"
#include "vocabweb/help_view.h"

namespace {

// The finer ids that some trees and lists record as the pane under the mouse.
constexpr int kMouseOverThumbList = 1573;
constexpr int kMouseOverFolderTree = 1078;
constexpr int kMouseOverTagTreeKind5 = 1079;
constexpr int kMouseOverEpisodeTree = 1080;

// A tree control's window, or the pane while the tree has none.
CWnd *TreeWindowOr(const CTagTreeCtrl &tree, CWnd *pane) {
    CWnd *wnd = tree.GetWnd();
    return wnd && wnd->GetSafeHwnd() ? wnd : pane;
}

CWnd *FirstOf(std::initializer_list<CWnd *> candidates) {
    for (CWnd *wnd : candidates)
        if (wnd)
            return wnd;
    return nullptr;
}

} // namespace

void CMainFrame::OnShowWindow(BOOL bShow, UINT nStatus) {
    CFrameWnd::OnShowWindow(bShow, nStatus);
    if (!bShow)
        return;
    RegisterShellNotifications();
    // The docks are shown as shown only while the window is visible, so the start layout loads here.
    if (m_pDocument) {
        m_pDocument->m_nWorkMode = kModeKardle;
        LoadModeLayout(kModeKardle);
        ArrangePanesForSkillLevel(kBasicLevel);
    }
    StartHousekeepingTimer();
    // The wizard comes once the window is up, from the event loop: a first start, or a start after its
    // wizard was cancelled.
    if (m_pDocument && m_pDocument->m_nRunWizard && !m_bFirstWizardPosted) {
        m_bFirstWizardPosted = true;
        PostMessage(WM_RUN_FIRST_WIZARD);
    }
}

LRESULT CMainFrame::OnRunFirstWizard(WPARAM, LPARAM) {
    if (m_pDocument && m_pDocument->m_nRunWizard)
        m_pDocument->RunSetupWizard(0);
    return 0;
}

void CMainFrame::RegisterShellNotifications() {
    if (m_pVolumeWatch)
        return;
    auto watch = std::make_unique<cvplat::VolumeMap>();
    watch->SetCallback([this](const cvplat::VolumeChange &change) { OnVolumeChange(change); });
    // Without a mount table to watch the device arrivals simply go unnoticed.
    if (!watch->StartWatching())
        return;
    m_pVolumeWatch = std::move(watch);
    m_nShellNotifyId = 1;
}

void CMainFrame::OnVolumeChange(const cvplat::VolumeChange &change) {
    cvplat::PostPayload(GetSafeHwnd(), WM_SHELL_MEDIA_NOTIFY,
                        std::make_unique<std::u16string>(change.volume.mountPoint.u16string()), change.event);
}

void CMainFrame::OnSize(UINT nType, int cx, int cy) {
    CCorvaneDoc *doc = m_pDocument;
    if (doc)
        doc->m_bResizing = 1;
    CFrameWnd::OnSize(nType, cx, cy);
    if (!doc)
        return;
    doc->m_bResizing = 0;
    // The TAP buttons wrap to the pane's new width, keeping their scroll position.
    if (doc->m_pTabView)
        doc->m_pTabView->RelayoutButtons(TRUE, -1);
    const bool stripShown = doc->m_pThumbnailView && doc->m_pThumbnailView->IsWindowVisible();
    if (nType == SIZE_MAXIMIZED) {
        if (stripShown) {
            doc->m_bThumbStripMaximized = 1;
            if (doc->m_pThumbsList)
                doc->m_pThumbsList->UpdateLayout(TRUE, FALSE);
        }
        return;
    }
    if (nType == SIZE_RESTORED) {
        if (doc->m_bThumbStripMaximized && stripShown) {
            if (doc->m_pThumbsList)
                doc->m_pThumbsList->UpdateLayout(TRUE, FALSE);
            doc->m_bThumbStripMaximized = 0;
        }
        return;
    }
    doc->m_bThumbStripMaximized = 0;
}

void CMainFrame::OnKillFocus(CWnd *pNewWnd) {
    CFrameWnd::OnKillFocus(pNewWnd);
    if (m_pDocument && m_pDocument->m_pPictureView)
        m_pDocument->m_pPictureView->m_bFocusFlag = 1;
}

BOOL CMainFrame::OnMouseWheel(UINT nFlags, short zDelta, POINT pt) {
    if (nFlags & MK_WHEEL_ROUTED)
        return FALSE;
    CCorvaneDoc *doc = m_pDocument;
    if (!doc)
        return CFrameWnd::OnMouseWheel(nFlags, zDelta, pt);
    const WPARAM wParam = MAKEWPARAM(static_cast<WORD>(nFlags | MK_WHEEL_ROUTED), static_cast<WORD>(zDelta));
    const LPARAM lParam = MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y));
    // Each pane's wheel goes to the control that scrolls in it; panes not built yet take it themselves.
    CWnd *receiver = nullptr;
    switch (doc->m_nPaneUnderMouse) {
    case kPanePreview:
    case kPaneSearch:
        return FALSE;
    // The TAP pane's tab row hands the wheel to its button window.
    case kPaneTapInterface:
        receiver = doc->m_pTabView ? &doc->m_pTabView->m_tabs : nullptr;
        break;
    case kPaneEmbeddedTagsChart:
        receiver = doc->m_pMetaDataView;
        break;
    case kPaneThumbStrip:
    case kMouseOverThumbList:
        receiver = doc->m_pThumbsList;
        break;
    // The Library pane's number is also the one its folder list records.
    case kPaneLibrary:
        receiver = doc->m_pFolderView ? &doc->m_pFolderView->GetFolderList() : nullptr;
        break;
    case kMouseOverFolderTree:
        receiver = doc->m_pFolderView ? doc->m_pFolderView->GetDlgItem(CFolderView::IDC_FILE_SYSTEM_TREE) : nullptr;
        break;
    case kMouseOverEpisodeTree:
        // The episode tree comes with its view; until then the pane takes the wheel.
        receiver = doc->m_pFolderView ? doc->m_pFolderView->GetDlgItem(CFolderView::IDC_EPISODE_TREE) : nullptr;
        if (!receiver)
            receiver = doc->m_pFolderView;
        break;
    case kPaneTagBag:
        receiver = doc->m_pTagBagView;
        break;
    // The tree panes' wheel goes to their tree control.
    case kPaneTagSetTree:
        receiver =
            doc->m_pActiveTreeView ? TreeWindowOr(doc->m_pActiveTreeView->m_TreeCtrl, doc->m_pActiveTreeView) : nullptr;
        break;
    case kPaneAllTagsTree:
        receiver = doc->m_pTagTreeView ? TreeWindowOr(doc->m_pTagTreeView->m_tree, doc->m_pTagTreeView) : nullptr;
        break;
    case kPaneEmbeddedTagsTree:
        if (CMetadataTreeView *view = doc->m_pMetadataTreeView) {
            CMetadataTreeCtrl *shown = view->GetTree(view->m_nShownTree);
            receiver = shown ? TreeWindowOr(*shown, view) : view;
        }
        break;
    case kMouseOverTagTreeKind5:
        receiver = doc->m_pTagTreeView;
        break;
    case kPaneStatistics:
        receiver = FirstOf({doc->m_pStatView, doc->m_pTagSetView, doc->m_pHelpView, doc->m_pTagPropView});
        break;
    case kPaneGuidance:
        receiver = FirstOf({doc->m_pHelpView, doc->m_pTagPropView});
        break;
    default:
        return CFrameWnd::OnMouseWheel(nFlags, zDelta, pt);
    }
    // A receiver whose window hands the wheel back up (the strip's own scroll area does, when another pane
    // is under the mouse) must not start the routing again: the frame routes one wheel once.
    static bool routing = false;
    if (receiver && receiver->GetSafeHwnd() && !routing) {
        routing = true;
        receiver->SendMessage(WM_MOUSEWHEEL, wParam, lParam);
        routing = false;
    }
    return FALSE;
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_CLOSE)
        return CFrameWnd::WindowProc(message, wParam, lParam);
    if (m_bExitPending) {
        m_bExitPending = 0;
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
    const bool busy = m_pDocument && m_pDocument->m_bFileUpdaterBusy;
    if (!busy && (m_nFilesAddedForUpdate == 0 || m_nFilesAddedForUpdate == m_nFilesDone))
        return CFrameWnd::WindowProc(message, wParam, lParam);
    // Only an explicit "Abandon Changes" throws the pending changes away; otherwise the close waits for
    // them, however the question was left.
    m_nExitTicks = 0;
    m_bAbandonedClose = AskAbandonChanges();
    if (m_bAbandonedClose) {
        if (m_pDocument && m_pDocument->m_pPrepareMetadataThread)
            m_pDocument->m_pPrepareMetadataThread->PostThreadMessage(WM_ABANDON_PENDING_CHANGES, 0, 0);
    }
    m_bExitPending = 1;
    return 0;
}

BOOL CMainFrame::AskAbandonChanges() {
    CConfirmChangesDlg dlg(this);
    dlg.m_bHideCheckBox = TRUE;
    dlg.m_strTitle = CvDb_GetCVAP(CV_MSG_LABEL, "Messages/Panes/All/Popups/Confirm Exit/Dialog Title/Confirm Exit");
    dlg.m_strQuestion = CvDb_GetCVAP(CV_MSG_HELP, "Messages/Panes/All/Popups/Confirm Exit/Dialog Question/Text as "
                                                  "Help/Corvane Pixtrade is still in the process of updating files.  "
                                                  "Do you want to abandon the changes?");
    dlg.m_strYes = CvDb_GetCVAP(CV_MSG_LABEL, "Messages/Panes/All/Popups/Confirm Exit/Button Captions/Wait");
    dlg.m_strNo = CvDb_GetCVAP(CV_MSG_LABEL, "Messages/Panes/All/Popups/Confirm Exit/Button Captions/Abandon Changes");
    return dlg.DoModal() == IDCANCEL && dlg.m_bNoPressed;
}

// The default close, also when called from a command: it destroys the window and its panes.
void CMainFrame::OnClose() {
    // The document keeps what belongs to the user before the frame goes, as a frame's close does.
    if (m_pDocument)
        m_pDocument->PreCloseFrame(this);
    DefWindowProc(WM_CLOSE, 0, 0);
}

void CMainFrame::OnExitWithoutSaving() {
    if (m_pDocument)
        m_pDocument->m_bExitWithoutSaving = 1;
    OnClose();
}
