// CMainFrame: the housekeeping timer (login status, image count, the unattended slideshow, the catalogue's
// regular save, the countdown of a close that waits for pending updates), the reports of worker threads and
// the question when a device with media arrives.
#include "shell/main_frame.h"

#include "controls/confirm_changes_dlg.h"
#include "cvplatform/messages.h"
#include "cvplatform/timers.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/images.h"
#include "cvstore/messages.h"
#include "cvstore/node_adornment.h"
#include "document/corvanedoc.h"
#include "library/import_view.h"
#include "library/kardle_view.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/desk_debug_log.h"
#include "tagtrees/active_tree_view.h"

#include <cstdio>
#include <utility>

namespace {

// A repeating timer drives the frame's background work: a tick refreshes the status panes, counts
// idle time for the slideshow, gives the document a chance to save and, while a close is pending,
// posts a check on the outstanding updates. That check posts WM_CLOSE again once the work is done,
// and WindowProc lets this second close through because m_bExitPending is set. Workers and the
// volume watcher report through window messages, whose handlers pass the result to the document
// and its views. Most handlers tolerate a missing document, and text payloads are owned by the
// handler that takes them.
constexpr UINT_PTR kHousekeepingTimer = 1;
constexpr UINT kFirstTickMs = 3000;
constexpr UINT kTickMs = 5000;
constexpr UINT kLaterTickMs = 20000;
// Ticks without anything happening before the unattended slideshow starts (or, while one runs, before
// it shows its attractor picture).
constexpr int kIdleTicks = 10;
constexpr int kIdleTicksWhileShowing = 20;
// Ticks a close waits for abandoned updates before it goes ahead anyway.
constexpr int kAbandonTicks = 5;

} // namespace

// --- The timer ------------------------------------------------------------------------------------------

void CMainFrame::StartHousekeepingTimer() {
    // The exchange stands first so that the startup flag is used up even when a pending exit alone
    // would ask for the short interval. Calling this on every show is harmless: SetTimer with the
    // same id replaces the running timer instead of adding a second one.
    const bool quick = std::exchange(m_bStartupTimer, false) || m_bExitPending;
    m_nTimerId = static_cast<int>(SetTimer(kHousekeepingTimer, quick ? kFirstTickMs : kLaterTickMs, nullptr));
}

void CMainFrame::OnTimer(UINT_PTR nIDEvent) {
    if (CCorvaneDoc *doc = m_pDocument) {
        // Re-arming under the same id changes the interval to 5 seconds. The flag is spent only on
        // a tick that finds a document, so earlier ticks keep the starting interval.
        if (std::exchange(m_bFirstTick, false))
            m_nTimerId = static_cast<int>(SetTimer(kHousekeepingTimer, kTickMs, nullptr));
        doc->UpdateLoginStatus();
        doc->ClearStatusPane3(static_cast<int>(CvDbE_GetNumRealImages()));
        RunUnattendedSlideShow();
        doc->SaveCatalogueIfDue(cvplat::TimerClockNow());
    }
    // This stands outside the document block, so a pending close makes progress without a document
    // too. WindowProc zeroes m_nExitTicks before it asks its question; an abandoned close is
    // forced on the sixth tick, when the count reaches 6 and exceeds 5, roughly 25 to 30 seconds
    // later at 5-second ticks.
    if (m_bExitPending) {
        PostMessage(WM_WAIT_FOR_UPDATES);
        // Abandoned updates get a few ticks to wind down; a close that waits for them waits as long as
        // they take.
        if (++m_nExitTicks > kAbandonTicks && m_bAbandonedClose)
            PostMessage(WM_CLOSE);
    }
    CFrameWnd::OnTimer(nIDEvent);
}

void CMainFrame::RunUnattendedSlideShow() {
    // The document is dereferenced unchecked; OnTimer calls this only after testing it.
    CCorvaneDoc &doc = *m_pDocument;
    ++doc.m_nIdleCount;
    const CKardleView *kardle = doc.m_pKardleView;
    const bool waitingForCard = kardle && kardle->m_paneState == CKardleView::kWaitingForCard;
    const bool noFiles = !doc.m_pThumbsList || doc.m_pThumbsList->GetFileCount() == 0;
    // Any one of these conditions ends the idle period. Clearing the running flag as well brings
    // the next wait back to the shorter threshold.
    if (!waitingForCard || doc.m_bModalDialogOpen || noFiles) {
        doc.m_nIdleCount = 0;
        doc.m_bSlideShowRunning = 0;
    }
    const int threshold = doc.m_bSlideShowRunning ? kIdleTicksWhileShowing : kIdleTicks;
    // The count must exceed the threshold: with 10 the eleventh undisturbed tick acts, about 55
    // seconds at 5-second ticks, and with 20 the twenty-first, about 105 seconds.
    if (doc.m_nIdleCount <= threshold)
        return;
    // The flag is consumed here, so one report of an advance yields at most one attractor request;
    // without a new report the next expiry calls CreateSlideShow instead.
    if (doc.m_bSlideShowAdvanced) {
        doc.m_nAttractorRequest = 2;
        doc.m_bSlideShowAdvanced = 0;
    } else if (doc.m_pThumbnailView) {
        doc.m_pThumbnailView->CreateSlideShow();
    }
    doc.m_nIdleCount = 0;
}

// Finished means no metadata job pending and both file counters equal, or nothing added at all.
// With 12 files added and 11 done it only shows the waiting text, and the next tick asks again; at
// 12 of 12 it posts the close.
LRESULT CMainFrame::OnWaitForUpdates(WPARAM, LPARAM) {
    CCorvaneDoc *doc = m_pDocument;
    const bool writing = doc && doc->m_nPendingMetadataJobs > 0;
    if (!writing && (m_nFilesAddedForUpdate == 0 || m_nFilesDone == m_nFilesAddedForUpdate)) {
        PostMessage(WM_CLOSE);
        return 0;
    }
    if (doc)
        doc->SetStatusText(CvDb_GetCVAP(
            CV_MSG_LABEL, "Messages/Panes/Statusbar/Strings/Progress/Updating/Waiting for updates to complete..."));
    return 0;
}

// --- Reports of the workers --------------------------------------------------------------------------------

LRESULT CMainFrame::OnFileProgress(WPARAM wParam, LPARAM lParam) {
    // These are the same two counters that OnWaitForUpdates and WindowProc compare to decide
    // whether a close may proceed.
    if (CCorvaneDoc::ApplyRunProgress(m_pDocument, m_nFilesDone, m_nFilesAddedForUpdate, static_cast<int>(wParam),
                                      static_cast<int>(lParam)))
        RedrawVisibleItems();
    return 0;
}

void CMainFrame::RedrawVisibleItems() {
    CCorvaneDoc *doc = m_pDocument;
    if (!doc)
        return;
    // The view is tested before the member's address is taken, since an address formed from a null
    // view would not itself be a usable null.
    CTreeCtrl *tree = doc->m_pActiveTreeView ? &doc->m_pActiveTreeView->m_TreeCtrl : nullptr;
    CvDbE_RedrawVisibleItems(tree, nullptr, doc->m_Languages[LANG_UI].utf8, nullptr, doc->m_pSearchContext, nullptr, 0,
                             nullptr, 0, nullptr);
}

// lParam carries the upper limit and wParam the position: 30 and 120 show a bar a quarter full. An
// upper limit of 0 ends the display. The range is set before the position because a progress bar
// clamps its position to the current range.
LRESULT CMainFrame::OnProgress(WPARAM wParam, LPARAM lParam) {
    const int upper = static_cast<int>(lParam);
    m_wndProgress.SendMessage(PBM_SETRANGE32, 0, upper);
    if (upper == 0) {
        m_wndProgress.ShowWindow(SW_HIDE);
        m_wndStatusBar.SetPaneText(1, u"", TRUE);
        return 0;
    }
    m_wndProgress.ShowWindow(SW_SHOW);
    m_wndProgress.SetSize(100);
    m_wndProgress.ShowProgress(static_cast<int>(wParam));
    return 0;
}

LRESULT CMainFrame::OnStatusText(WPARAM wParam, LPARAM) {
    // Taking the payload before looking at the document frees the text on every path, even when
    // there is nowhere to show it.
    const std::unique_ptr<std::u16string> text = cvplat::TakePayload<std::u16string>(wParam);
    if (!text)
        return -1;
    if (m_pDocument)
        m_pDocument->SetStatusText(text->c_str());
    return 0;
}

LRESULT CMainFrame::OnLoginStatusChanged(WPARAM, LPARAM) {
    if (m_pDocument)
        m_pDocument->UpdateLoginStatus();
    return 0;
}

LRESULT CMainFrame::OnModeRequest(WPARAM wParam, LPARAM) {
    const int mode = static_cast<int>(wParam);
    // The source list is rebuilt before the switch, so import mode opens on current drives.
    if (mode == kModeImport && m_pDocument && m_pDocument->m_pImportView)
        m_pDocument->m_pImportView->BuildSourceList(1, 0);
    SetMode(mode, 1);
    return 0;
}

LRESULT CMainFrame::OnNewKeywords(WPARAM, LPARAM) {
    if (m_pDocument)
        m_pDocument->RedrawNewKeywords();
    return 0;
}

// Only records the advance; RunUnattendedSlideShow acts on it when the idle count next runs out.
LRESULT CMainFrame::OnSlideShowAdvanced(WPARAM, LPARAM) {
    if (m_pDocument)
        m_pDocument->m_bSlideShowAdvanced = 1;
    return 0;
}

LRESULT CMainFrame::OnRefreshThumbStripRequest(WPARAM, LPARAM) {
    if (m_pDocument)
        m_pDocument->OnRefreshThumbStrip();
    return 0;
}

// --- Devices -----------------------------------------------------------------------------------------------

INT_PTR CMainFrame::AskDeviceConnected() {
    CConfirmChangesDlg dlg(this);
    dlg.m_strTitle = CvDb_GetCVAP(CV_MSG_LABEL, "Messages/Panes/Import/Popups/Device Connected/Device Connection.");
    dlg.m_strQuestion = CvDb_GetCVAP(CV_MSG_HELP, "Messages/Panes/Import/Popups/Device Connected/Text as Help/A device "
                                                  "was connected to the system.  Do you want to import the files into "
                                                  "Corvane Tagwright?");
    dlg.m_strCheckBoxText = CvDb_GetCVAP(
        CV_MSG_LABEL, "Messages/Panes/Import/Popups/Device Connected/Dont ask again, always start corvanely");
    dlg.m_bShowIgnoreAll = TRUE;
    dlg.m_strIgnoreAll = CvDb_GetCVAP(CV_MSG_LABEL, "Messages/Panes/Import/Popups/Device Connected/Corvanely");
    // The caller tells three outcomes apart: IDOK opens import mode, IDIGNORE hands the card to
    // the Kardle pane from now on, and anything else leaves things as they are.
    return dlg.DoModal();
}

LRESULT CMainFrame::OnShellMediaNotify(WPARAM wParam, LPARAM lParam) {
    const std::unique_ptr<std::u16string> path = cvplat::TakePayload<std::u16string>(wParam);
    const LONG event = static_cast<LONG>(lParam);
    CCorvaneDoc *doc = m_pDocument;
    CKardleView *kardle = doc ? doc->m_pKardleView : nullptr;
    CImportView *import = doc ? doc->m_pImportView : nullptr;
    const bool kardleOn = kardle && kardle->GetOnOffCheck();
    // While the setup wizard is due or running, media events are dropped unless the Kardle switch
    // is on.
    if (doc && doc->m_nRunWizard && !kardleOn)
        return 0;
    if (!path || path->empty())
        return 0;
    if (event == SHCNE_MEDIAREMOVED || event == SHCNE_DRIVEREMOVED) {
        // With the switch set, a card put in while another was taken out is started by this listing too.
        if (kardleOn)
            kardle->RefreshSourceDrives(1, 1, 0);
        else if (import)
            import->BuildSourceList(1, 0);
        return 0;
    }
    if (event != SHCNE_MEDIAINSERTED && event != SHCNE_DRIVEADD)
        return 0;
    // The lists are refreshed before the tests below, so they stay current even when no question
    // is asked.
    if (kardleOn)
        kardle->RefreshSourceDrives(1, 1, 0);
    else if (import)
        import->BuildSourceList(1, 0);
    // A modal dialog pumps messages, so another arrival can re-enter this handler while the
    // question is open; the flag keeps a second dialog from stacking on the first.
    if (m_bDevicePromptOpen || !doc || doc->m_nWorkMode == kModeImport || kardleOn)
        return 0;
    if (doc->m_nPopUpMask & kPopUpDeviceConnected) {
        m_bDevicePromptOpen = true;
        basic_debuglog_stream(u"CVGUI", __FILE__, __LINE__).stream()
            << "Popping up for Pixtrade " << cvplat::Utf16ToUtf8(*path) << std::endl;
        const INT_PTR answer = AskDeviceConnected();
        m_bDevicePromptOpen = false;
        if (answer == IDOK) {
            SetMode(kModeImport, 1);
            // The view is read afresh from the document, so one created since the handler began is
            // found too. The mode changes first, then the arrived volume is selected.
            if (doc->m_pImportView)
                doc->m_pImportView->SelectSourceByName(*path);
            return 0;
        }
        if (answer != IDIGNORE)
            return 0;
        // With the bit cleared, later arrivals skip the question and go straight to the Kardle
        // pane.
        doc->m_nPopUpMask &= ~kPopUpDeviceConnected;
    }
    // The Kardle pane takes the card.
    if (kardle) {
        // Drives are listed before the start event runs. Once the switch is on, further arrivals
        // stop at the earlier kardleOn test, after their own refresh.
        kardle->RefreshSourceDrives(1, 1, 0);
        m_paneManager.ShowPane(kPaneKardle);
        kardle->ShowWindow(SW_SHOW);
        kardle->SetOnOffCheck(1);
        kardle->OnStartEvent();
    }
    return 0;
}
