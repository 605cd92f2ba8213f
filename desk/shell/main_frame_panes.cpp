// The main frame's docking panes: the 16 panes made at start-up with their hosts and views, the
// on-demand Web browser and Guidance panes, the pane notifications, pane locking and the TAP caption.
#include "shell/main_frame.h"

#include "document/corvanedoc.h"
#include "library/file_system_view.h"
#include "library/folder_view.h"
#include "library/import_view.h"
#include "library/kardle_view.h"
#include "metadata/meta_data_view.h"
#include "metadata/metadata_tree_view.h"
#include "metadata/whack_search_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "shell/child_frm.h"
#include "shell/pane_track_size.h"
#include "shell/stat_view.h"
#include "tagging/tabview.h"
#include "tagging/tag_bag_view.h"
#include "tagging/tag_set_view.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"
#include "vocabweb/browser_view.h"
#include "vocabweb/help_view.h"

#include "cvplatform/utf.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/messages.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/uri_info.h"

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>

#include <functional>
#include <memory>

namespace {

constexpr DWORD kHostStyle = 0x56000000; // visible child, clipping siblings and children
constexpr DWORD kChooserOptions = 5;
// The table gives ThumbStrip no tool bar, so this id is used only when its host is made late.
constexpr UINT kLateThumbStripToolbar = 697;
constexpr int kNone = 0;
constexpr int kTapAttractor = 20;

// Gives each view class a plain function whose address fits PaneEntry::makeView. The class must
// derive from CHelpFormView and need no constructor arguments; its document is set later, in
// CreatePaneHost.
template <class View> std::unique_ptr<CHelpFormView> Make() {
    return std::make_unique<View>();
}

// One pane of the start-up table, in the order of its creation.
struct PaneEntry {
    // Also the key of the pane's host and view in m_paneHosts and m_paneViews, and the child id of
    // the host window.
    int id;
    XTPDockingPaneDirection direction;
    // Either kNone or a pane listed earlier in the table: CreateDockingPanes looks it up among the
    // panes already made and would get null for a later one.
    int neighbour;
    // A key into the message store, not the text shown; Label turns it into text.
    const char *caption;
    // The host's text where it differs from the caption.
    const char *hostText;
    // Zero means a host without a tool bar; toolbarCaption is then null and is not read.
    UINT toolbar;
    const char *toolbarCaption;
    // Index into m_pPaneFrames; a value outside 0 to kPaneFrameCount - 1 leaves the host
    // unrecorded there.
    int frameSlot;
    std::unique_ptr<CHelpFormView> (*makeView)();
};

const PaneEntry kPanes[] = {
    {kPanePreview, xtpPaneDockTop, kNone, "A Reorganization of CVAP/Preview Pane/Caption/Preview", nullptr, 275,
     "A Reorganization of CVAP/Preview Pane/Toolbar/Caption/Preview Pane Toolbar", kPreviewFrame, Make<CPictureView>},
    {kPaneEmbeddedTagsChart, xtpPaneDockBottom, kPanePreview,
     "Messages/Panes/Embedded Tags Chart/Title/Embedded Tags Chart",
     "A Reorganization of CVAP/Embedded Tags Chart Pane/Caption/Embedded Tags Chart", 0, nullptr, kChartFrame,
     Make<CMetaDataView>},
    {kPaneTapInterface, xtpPaneDockRight, kNone, "A Reorganization of CVAP/TAP Interface Pane/Caption/TAP Interface",
     nullptr, 336, "A Reorganization of CVAP/TAP Interface Pane/Toolbar/Caption/TAP Interface Toolbar", kTapFrame,
     Make<CTabView>},
    {kPaneOrganizeFiles, xtpPaneDockBottom, kPaneTapInterface,
     "A Reorganization of CVAP/Organize Files Pane/Caption/Organize Files", nullptr, 0, nullptr, 11,
     Make<CFileSystemView>},
    {kPaneEmbeddedTagsTree, xtpPaneDockBottom, kPaneTapInterface,
     "A Reorganization of CVAP/Embedded Tags Tree Pane/Caption/Embedded Tags Tree", nullptr, 701,
     "A Reorganization of CVAP/Embedded Tags Tree Pane/Toolbar/Caption/Embedded Tags Tree Toolbar", kEmbeddedTreeFrame,
     Make<CMetadataTreeView>},
    {kPaneKardle, xtpPaneDockLeft, kNone, "A Reorganization of CVAP/Kardle Pane/Caption/Kardle", nullptr, 0, nullptr,
     12, Make<CKardleView>},
    {kPaneThumbStrip, xtpPaneDockRight, kPaneKardle, "A Reorganization of CVAP/ThumbStrip Pane/Caption/ThumbStrip",
     nullptr, 0, nullptr, kThumbStripFrame, Make<CThumbnailView>},
    {kPaneAllTagsTree, xtpPaneDockBottom, kPaneTapInterface,
     "A Reorganization of CVAP/All Tags Tree Pane/Caption/All Tags Tree", nullptr, 700,
     "A Reorganization of CVAP/All Tags Tree Pane/Toolbar/Caption/All Tags Tree Toolbar", kAllTagsFrame,
     Make<CTagTreeView>},
    {kPaneTagBag, xtpPaneDockBottom, kPaneTapInterface, "A Reorganization of CVAP/TagBag Pane/Caption/TagBag", nullptr,
     694, "A Reorganization of CVAP/TagBag Pane/Toolbar/Caption/TagBag Toolbar", kTagBagFrame, Make<CTagBagView>},
    {kPaneTagSetChooser, xtpPaneDockRight, kPaneThumbStrip,
     "A Reorganization of CVAP/TagSet Chooser Pane/Caption/TagSet Chooser", nullptr, 714,
     "A Reorganization of CVAP/TagSet Chooser Pane/Toolbar/Caption/TagSet Chooser Pane Toolbar", kChooserFrame,
     Make<CTagSetView>},
    {kPaneStatistics, xtpPaneDockBottom, kPaneTapInterface,
     "A Reorganization of CVAP/Statistics Pane/Caption/Statistics", nullptr, 0, nullptr, 13, Make<CStatView>},
    {kPaneTagSetTree, xtpPaneDockBottom, kPaneTapInterface,
     "A Reorganization of CVAP/TagSet Tree Pane/Caption/TagSet Tree", nullptr, 551,
     "A Reorganization of CVAP/TagSet Tree Pane/Toolbar/Caption/TagSet Tree Pane Toolbar", kTagSetTreeFrame,
     Make<CActiveTreeView>},
    {kPaneLibrary, xtpPaneDockBottom, kPaneTapInterface, "A Reorganization of CVAP/Library Pane/Caption/Library",
     nullptr, 432, "A Reorganization of CVAP/Library Pane/Toolbar/Caption/Library", kLibraryFrame, Make<CFolderView>},
    // The Search pane makes its three mode bars itself.
    {kPaneSearch, xtpPaneDockBottom, kPaneTapInterface, "A Reorganization of CVAP/Search Pane/Caption/Search", nullptr,
     0, nullptr, kSearchFrame, Make<CWhackSearchView>},
    {kPaneTagProperties, xtpPaneDockBottom, kPaneTapInterface,
     "A Reorganization of CVAP/Tag Properties Pane/Caption/Tag Properties", nullptr, 0, nullptr, 14,
     Make<CTagPropView>},
    {kPaneImport, xtpPaneDockRight, kPaneThumbStrip, "A Reorganization of CVAP/Import Pane/Caption/Import", nullptr, 0,
     nullptr, 15, Make<CImportView>},
};

// The panes that skill level 1 locks.
const int kMainPanes[] = {
    kPaneTapInterface, kPanePreview,       kPaneEmbeddedTagsChart, kPaneThumbStrip,       kPaneLibrary,
    kPaneTagBag,       kPaneTagSetTree,    kPaneAllTagsTree,       kPaneEmbeddedTagsTree, kPaneStatistics,
    kPaneSearch,       kPaneOrganizeFiles, kPaneTagSetChooser};

const int kLibraryTabs[] = {kPaneAllTagsTree, kPaneTagSetTree, kPaneEmbeddedTagsTree, kPaneTagBag, kPaneStatistics};

const char kBrowserCaption[] = "A Reorganization of CVAP/Web Browser Pane/Caption/Web browser";
const char kGuidanceCaption[] = "A Reorganization of CVAP/Guidance Pane/Caption/Guidance";

// Null for any id outside the table, Web browser and Guidance among them; that null is what keeps
// those two out of CreatePaneHost.
const PaneEntry *FindPaneEntry(int id) {
    for (const PaneEntry &entry : kPanes)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

// Returns the string by value, so a c_str() taken straight from the call is good only until the
// end of that statement. Text needed for longer has to be kept in a local, as CreatePaneHost does.
std::u16string Label(const char *key) {
    return CvDb_GetCVAP(CV_MSG_LABEL, key);
}

} // namespace

// Makes the panes in table order, each with its host and view, then tabs five of them with
// Library. A pane that cannot be made is skipped, and a later entry naming it as neighbour gets
// null instead.
void CMainFrame::CreateDockingPanes() {
    m_paneManager.InstallDockingPanes(this);
    m_paneManager.m_pDocument = m_pDocument;
    for (const PaneEntry &entry : kPanes) {
        CXTPDockingPane *neighbour = entry.neighbour ? m_paneManager.FindPane(entry.neighbour) : nullptr;
        CXTPDockingPane *pane =
            m_paneManager.CreatePane(static_cast<UINT>(entry.id), RECT{}, entry.direction, neighbour);
        if (!pane)
            continue;
        pane->SetTitle(Label(entry.caption).c_str());
        if (entry.id == kPaneTagSetChooser)
            pane->SetOptions(kChooserOptions);
        // A host that cannot be made leaves its pane empty.
        if (CreatePaneHost(entry.id, false))
            pane->Attach(m_paneHosts[entry.id].get());
        switch (entry.id) {
        case kPanePreview:
            ShowProgressStep(5);
            break;
        case kPaneEmbeddedTagsChart:
            ShowProgressStep(6);
            break;
        case kPaneTapInterface:
            ShowProgressStep(7);
            break;
        case kPaneKardle:
            // Equal minimum and maximum sizes hold the pane at 404 by 510.
            pane->SetMinTrackSize(SIZE{404, 510});
            pane->SetMaxTrackSize(SIZE{404, 510});
            break;
        case kPaneTagSetChooser:
            // Qt's docks have no auto-hide side: the chooser starts closed and opens from its command.
            m_paneManager.ClosePane(pane);
            break;
        case kPaneImport:
            SetPaneMinTrackSize(pane, nullptr, CImportView::kMinWidth, 0);
            break;
        default:
            break;
        }
    }
    // Library comes after all five of its tab partners in the table, so they can be joined to it
    // only once it has been made. Selecting it last brings its tab to the front.
    CXTPDockingPane *library = m_paneManager.FindPane(kPaneLibrary);
    for (int id : kLibraryTabs)
        m_paneManager.AttachPane(m_paneManager.FindPane(id), library);
    if (library)
        library->Select();
    LoadAccelerators();
}

// Makes the view and host window of a table pane once. TRUE means that a host exists, new or old;
// FALSE means an id outside the table or a window that could not be created. With bLate the host
// gets neither the text nor the table's tool bar, and only ThumbStrip has a bar, from
// kLateThumbStripToolbar.
BOOL CMainFrame::CreatePaneHost(int nID, bool bLate) {
    const PaneEntry *entry = FindPaneEntry(nID);
    if (!entry || m_paneHosts.count(nID))
        return entry != nullptr;
    std::unique_ptr<CHelpFormView> view = entry->makeView();
    view->SetDocument(m_pDocument);
    std::unique_ptr<CChildFrm> host;
    std::u16string text;
    if (!bLate) {
        host = entry->toolbar ? std::make_unique<CChildFrm>(entry->toolbar, Label(entry->toolbarCaption))
                              : std::make_unique<CChildFrm>();
        text = Label(entry->hostText ? entry->hostText : entry->caption);
    } else if (nID == kPaneThumbStrip) {
        host = std::make_unique<CChildFrm>(kLateThumbStripToolbar,
                                           Label("A Reorganization of CVAP/ThumbStrip Pane/Caption/ThumbStrip"));
    } else {
        host = std::make_unique<CChildFrm>();
    }
    // The host is given a plain pointer, so the view must outlive it. If Create fails, the locals
    // are destroyed in reverse order, host before view, and nothing has been stored, so a later
    // call can try again.
    host->SetView(view.get());
    if (!host->Create(nullptr, text.empty() ? nullptr : text.c_str(), kHostStyle, RECT{}, this, static_cast<UINT>(nID)))
        return FALSE;
    if (entry->frameSlot >= 0 && entry->frameSlot < kPaneFrameCount)
        m_pPaneFrames[static_cast<std::size_t>(entry->frameSlot)] = host.get();
    // Ownership passes to the frame only now; m_pPaneFrames holds just a borrowed pointer to the
    // same host.
    m_paneViews[nID] = std::move(view);
    m_paneHosts[nID] = std::move(host);
    return TRUE;
}

// Uses find because operator[] would add an empty entry for an unknown id, and CreatePaneHost,
// which tests count, would then take that pane's host as already made.
CWnd *CMainFrame::GetPaneHost(int nID) const {
    auto it = m_paneHosts.find(nID);
    return it == m_paneHosts.end() ? nullptr : it->second.get();
}

// Returns the pane if it exists, otherwise makes it for Web browser or Guidance; any other id
// gives null. The new pane is closed and empty: OnDockingPaneNotify makes its view when the pane
// is shown.
CXTPDockingPane *CMainFrame::CreateOnDemandPane(int nID) {
    if (CXTPDockingPane *pane = m_paneManager.FindPane(nID))
        return pane;
    if (nID != kPaneWebBrowser && nID != kPaneGuidance)
        return nullptr;
    // The dock shows for a moment as it joins the shown frame; that is no show of the pane.
    m_bMakingOnDemandPane = true;
    CXTPDockingPane *pane = m_paneManager.CreatePane(static_cast<UINT>(nID), RECT{},
                                                     nID == kPaneGuidance ? xtpPaneDockRight : xtpPaneDockTop, nullptr);
    if (pane) {
        pane->SetTitle(Label(nID == kPaneGuidance ? kGuidanceCaption : kBrowserCaption).c_str());
        m_paneManager.ClosePane(pane);
    }
    // Cleared even when no pane was made; left set, it would make OnDockingPaneNotify ignore every
    // later show.
    m_bMakingOnDemandPane = false;
    return pane;
}

BOOL CMainFrame::LoadPaneLayout(std::string_view layout) {
    // Qt places only docks that exist: the panes a layout may show are made first, closed.
    CreateOnDemandPane(kPaneWebBrowser);
    CreateOnDemandPane(kPaneGuidance);
    // On FALSE, LoadModeLayout goes on to its next file if it has one; the panes made above stay.
    if (!m_paneManager.LoadLayout(layout))
        return FALSE;
    if (m_pDocument && m_pDocument->m_pPictureView)
        m_pDocument->m_pPictureView->m_bRelayout = 1;
    return TRUE;
}

// Returns 1 for show, close and action notices and 0 for any other. The show notice does the late
// work: it makes and attaches the content of a pane that is still empty, and refreshes some of the
// panes that already have theirs.
LRESULT CMainFrame::OnDockingPaneNotify(WPARAM wParam, LPARAM lParam) {
    CCorvaneDoc *doc = m_pDocument;
    CPictureView *picture = doc ? doc->m_pPictureView : nullptr;
    // Here lParam is the pane itself, while the action notice below carries an
    // XTP_DOCKINGPANE_ACTION.
    if (wParam == XTP_DPN_SHOWWINDOW) {
        auto *pane = reinterpret_cast<CXTPDockingPane *>(lParam);
        if (!pane || m_bMakingOnDemandPane)
            return 1;
        const int id = pane->GetID();
        if (pane->GetChild()) {
            // The panes that would refresh when sliding out of an auto-hide side refresh when shown.
            if (id == kPaneGuidance && m_pHelpView)
                m_pHelpView->RefreshPage();
            else if (id == kPaneTagProperties && doc && doc->m_pTagPropView)
                doc->m_pTagPropView->LoadPages();
            // The structured search shows only the tags that files carry, with their counts: what was
            // tagged while the pane was hidden appears when it comes back.
            else if (id == kPaneSearch && doc && doc->m_pWhackSearchView)
                doc->m_pWhackSearchView->GetAdvancedSearch().Populate();
            return 1;
        }
        if (id == kPaneWebBrowser) {
            // The view is kept only if its window was created, so after a failure m_pBrowserView
            // stays null and the next show tries again. Guidance below works the same way.
            if (!m_pBrowserView) {
                auto view = std::make_unique<CBrowserView>();
                view->m_pDoc = doc;
                if (view->Create(u"STATIC", Label(kBrowserCaption).c_str(), kHostStyle, RECT{}, this, 0))
                    m_pBrowserView = std::move(view);
            }
            if (m_pBrowserView)
                pane->Attach(m_pBrowserView.get());
        } else if (id == kPaneGuidance) {
            if (!m_pHelpView) {
                auto view = std::make_unique<CHelpView>();
                view->m_pDoc = doc;
                if (view->Create(u"STATIC", Label(kGuidanceCaption).c_str(), kHostStyle, RECT{}, this, 0)) {
                    view->ApplyFontSize();
                    m_pHelpView = std::move(view);
                }
            }
            if (m_pHelpView) {
                pane->Attach(m_pHelpView.get());
                m_pHelpView->RefreshPage();
            }
        } else if (FindPaneEntry(id)) {
            // TRUE guarantees an entry in m_paneHosts, whether made now or earlier, so the lookup
            // below finds a host to attach.
            if (!CreatePaneHost(id, true))
                return 1;
            pane->Attach(m_paneHosts[id].get());
            if (id == kPaneTapInterface) {
                QWidget *child = pane->GetChild();
                // Focus already inside the pane stays where it is. With no focus widget at all,
                // isAncestorOf gives false and the pane takes the focus.
                if (child && !child->isAncestorOf(QApplication::focusWidget()))
                    child->setFocus();
            } else if (id == kPaneEmbeddedTagsChart && doc && doc->m_pMetaDataView) {
                doc->m_pMetaDataView->RefreshChart();
            } else if (id == kPaneTagProperties && doc && doc->m_pTagPropView) {
                doc->m_pTagPropView->LoadPages();
            }
        }
        return 1;
    }
    if (wParam == XTP_DPN_CLOSEPANE) {
        if (picture)
            picture->m_bFocusFlag = 1;
        return 1;
    }
    if (wParam == XTP_DPN_ACTION) {
        if (picture)
            picture->m_bFocusFlag = 1;
        auto *action = reinterpret_cast<XTP_DOCKINGPANE_ACTION *>(lParam);
        if (!action || !action->pPane || !action->pPane->GetChild())
            return 1;
        if (action->action == xtpPaneActionActivated)
            FocusPaneView(action->pPane->GetID());
        return 1;
    }
    return 0;
}

// Moves the focus to the view the document holds for a pane. Panes without a case, such as TAP
// Interface, Search or Import, leave view null and the focus untouched.
void CMainFrame::FocusPaneView(int nID) {
    CCorvaneDoc *doc = m_pDocument;
    if (!doc)
        return;
    CWnd *view = nullptr;
    switch (nID) {
    case kPaneWebBrowser:
        view = doc->m_pBrowserView;
        break;
    case kPanePreview:
        view = doc->m_pPictureView;
        break;
    case kPaneEmbeddedTagsChart:
        view = doc->m_pMetaDataView;
        break;
    case kPaneThumbStrip:
        view = doc->m_pThumbnailView;
        break;
    case kPaneLibrary:
        view = doc->m_pFolderView;
        break;
    case kPaneTagSetTree:
        view = doc->m_pActiveTreeView;
        break;
    case kPaneAllTagsTree:
        view = doc->m_pTagTreeView;
        break;
    case kPaneEmbeddedTagsTree:
        view = doc->m_pMetadataTreeView;
        break;
    case kPaneStatistics:
        view = doc->m_pStatView;
        break;
    case kPaneGuidance:
        view = doc->m_pHelpView;
        break;
    default:
        break;
    }
    // A view object can exist without a window, so the handle is tested as well as the pointer.
    if (view && view->GetSafeHwnd())
        view->SetFocus();
}

// Sets the options of the panes in kMainPanes to 0 or to kPaneLocked. ArrangePanesForSkillLevel
// calls it for levels other than Basic, and panes that do not exist are passed over.
void CMainFrame::AllowPaneChanges(BOOL bAllow) {
    for (int id : kMainPanes)
        if (CXTPDockingPane *pane = m_paneManager.FindPane(id))
            pane->SetOptions(bAllow ? 0 : kPaneLocked);
    Invalidate(TRUE);
    UpdateWindow();
}

// Follows a chain from attractor to keyword, tree node record, root and URI, and shows the prefix
// found for that URI as the title. A break at any link returns early and leaves the old title
// standing.
void CMainFrame::UpdateTapPaneTitle() {
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kTapAttractor);
    if (!attractor || attractor->keyword == 0)
        return;
    const perTreenode *record = CvDbu_GetTS(attractor->keyword);
    if (!record)
        return;
    const char *uri = CvDbu_GetURI(record->root);
    if (!uri)
        return;
    int32_t minorPosition = 0, minor = 0, major = 0, kind = 0;
    // Room for 64 characters and a terminator. The last byte of prefix is set to zero again after
    // the call, so the conversion below ends within the buffer even if all 65 bytes were filled.
    char name[65] = {}, prefix[65] = {}, user[65] = {};
    CvDb_GetURIInfo(uri, &minorPosition, &minor, &major, name, prefix, user, &kind);
    prefix[64] = '\0';
    if (m_pDocument && m_pDocument->m_pTabView)
        m_pDocument->m_pTabView->SetPaneTitle(cvplat::Utf8ToUtf16(prefix));
}
