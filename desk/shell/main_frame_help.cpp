// The main frame's routing to the active pane: the pane shortcut keys, showing panes, the help topics
// by pane, the panes' one-time balloon tips and the chart tool bar's menus.
#include "shell/main_frame.h"

#include "controls/balloon_tip.h"
#include "document/corvanedoc.h"
#include "library/folder_view.h"
#include "metadata/meta_data_view.h"
#include "metadata/metadata_tree_view.h"
#include "metadata/whack_search_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "res/metadata_tree_commands.h"
#include "res/resources.h"
#include "res/tag_tree_commands.h"
#include "shell/corvane_app.h"
#include "shell/stat_view.h"
#include "tagging/tabview.h"
#include "tagging/tag_bag_view.h"
#include "tagging/tag_set_view.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"
#include "vocabweb/help_view.h"

#include "cvstore/messages.h"

#include <QFontMetrics>
#include <QWhatsThis>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>

namespace {

constexpr UINT kFirstShortcut = 33321;
// A pane's help context is this base plus its pane id; an id of 5 would give 0x20005.
constexpr UINT kHelpContextBase = 0x20000;
constexpr UINT kHelpNoPane = 0x2006E;
constexpr UINT kHtmlHelpContext = 0x0F;
constexpr UINT kHelpFinder = 0x0B;
constexpr int kTipSeconds = 5;
constexpr int kTipMaxWidth = 200;
constexpr int kTipMinSide = 20;

// Accelerator table 100: the work modes, the pane shortcuts, the pane keys, help, undo and the All Tags
// tree's find and find again.
struct Accelerator {
    const char16_t *keys;
    UINT id;
};

// The ids 33321 to 33339 must stay consecutive and in key order, because OnPaneShortcut works out
// the shortcut number by subtraction. The other rows do not depend on one another.
const Accelerator kAccelerators[] = {
    {u"Ctrl+6", 33007},
    {u"Ctrl+3", 33008},
    {u"Ctrl+2", 33011},
    {u"Ctrl+4", 33200},
    {u"Ctrl+5", 33010},
    {u"Ctrl+1", 33019},
    {u"Ctrl+7", 33012},
    {u"Ctrl+8", 33020},
    {u"Ctrl+Alt+1", 33321},
    {u"Ctrl+Alt+2", 33322},
    {u"Ctrl+Alt+3", 33323},
    {u"Ctrl+Alt+4", 33324},
    {u"Ctrl+Alt+5", 33325},
    {u"Ctrl+Alt+6", 33326},
    {u"Ctrl+Alt+7", 33327},
    {u"Ctrl+Alt+8", 33328},
    {u"Ctrl+Alt+9", 33329},
    {u"Ctrl+Alt+0", 33330},
    {u"Ctrl+Shift+Alt+1", 33331},
    {u"Ctrl+Shift+Alt+2", 33332},
    {u"Ctrl+Shift+Alt+3", 33333},
    {u"Ctrl+Shift+Alt+4", 33334},
    {u"Ctrl+Shift+Alt+5", 33335},
    {u"Ctrl+Shift+Alt+6", 33336},
    {u"Ctrl+Shift+Alt+7", 33337},
    {u"Ctrl+Shift+Alt+8", 33338},
    {u"Ctrl+Shift+Alt+9", 33339},
    {u"Shift+Alt+L", 675},
    {u"Shift+Alt+A", 679},
    {u"F1", 57670},
    {u"Shift+F1", 57669},
    {u"Ctrl+Z", ID_EDIT_UNDO},
    {u"Ctrl+F", cvalltags::ID_SEARCH_KEYWORD},
    {u"F3", cvalltags::ID_FIND_NEXT_TAG},
    // The File menu's open and save.
    {u"Ctrl+O", ID_FILE_OPEN},
    {u"Ctrl+S", ID_FILE_SAVE},
};

// Runs action `number` (1-based) of a pane's list; null entries and numbers past the list do nothing.
template <class Target> void RunAction(Target *target, int number, std::initializer_list<void (Target::*)()> actions) {
    if (!target || number < 1 || number > static_cast<int>(actions.size()))
        return;
    // A null entry keeps its place in the list, so the actions after it retain their key numbers.
    if (auto action = actions.begin()[number - 1])
        (target->*action)();
}

// A pane's "Did you know?" tip: the form ids that ask for it, its bit of BalloonHelpMask, its text.
struct PaneTip {
    int kind;
    std::uint32_t bit;
    const char *key;
};

// Kinds 117 and 120 share bit 0x2, so whichever asks first uses up the tip for both. A new row
// needs a bit of its own and a matching case in TipView, which otherwise finds no window to show
// the tip at.
const PaneTip kTips[] = {
    {134, 0x1,
     "Messages/Panes/FolderView/Balloon Tip/Help as Text/You can view your library in three different modes."},
    {117, 0x2,
     "Messages/Panes/ThumbStrip/Balloon Tip/Help as Text/You can use the ctrl or shift key to multi-select items in "
     "the thumbstrip."},
    {120, 0x2,
     "Messages/Panes/ThumbStrip/Balloon Tip/Help as Text/You can use the ctrl or shift key to multi-select items in "
     "the thumbstrip."},
    {114, 0x4,
     "Messages/Panes/PictureView/Balloon Tip/Help as Text/You can press F11 to see a full screen version of the "
     "image."},
    {105, 0x8,
     "Messages/Panes/TAP_Interface/Balloon Tip/Help as Text/You can use the ctrl key to select more than one Tag. "
     "Start typing to create new Tags."},
    {136, 0x10,
     "Messages/Panes/TagBag/Balloon Tip/Help as Text/Corvane fills this pane with Tags we think will be useful to "
     "you."},
    {264, 0x20,
     "Messages/Panes/Tagset/Balloon Tip/Help as Text/You can easily switch between a set of tags by clicking one of "
     "the Tag Set buttons."},
    {257, 0x40,
     "Messages/Panes/All Tags/Balloon Tip/Help as Text/You can click the checkboxes to include the category in the "
     "current Tag Set."},
    {259, 0x80,
     "Messages/Panes/Tagset Tree/Balloon Tip/Help as Text/You can drag and drop nodes in the tree to re-arrange "
     "them."},
    {389, 0x100,
     "Messages/Panes/MetadataTreeView/Balloon Tip/Help as Text/This tree shows all the metadata that is in a "
     "particular file."},
    {131, 0x200,
     "Messages/Panes/Metadata_Chart/Balloon Tip/Help as Text/You can right click a Tag to delete it from a file."},
    {216, 0x400,
     "Messages/Panes/Guidance/Balloon Tip/Help as Text/You can find details of the currently selected Tag in this "
     "pane."},
    {490, 0x800,
     "Messages/Panes/Properties/Balloon Tip/Help as Text/You can change the name or help strings of a Tag in this "
     "pane."},
    {130, 0x1000,
     "Messages/Panes/Search/Balloon Tip/Help as Text/You can do fancy searches that include certain tags and "
     "excludes others."},
    {262, 0x2000,
     "Messages/Panes/Statistics/Balloon Tip/Help as Text/You can find interesting statistics about tags, such as, "
     "how often it has been used and when it was created."},
};

// The window of the view that asks for a tip of this kind.
CWnd *TipView(const CCorvaneDoc &doc, int kind) {
    // A view pointer can be null here, just like the default result; ShowPaneBalloonTips takes
    // either as no place for a tip.
    switch (kind) {
    case 134:
        return doc.m_pFolderView;
    case 117:
    case 120:
        return doc.m_pThumbnailView;
    case 114:
        return doc.m_pPictureView;
    case 105:
        return doc.m_pTabView;
    case 136:
        return doc.m_pTagBagView;
    case 264:
        return doc.m_pTagSetView;
    case 257:
        return doc.m_pTagTreeView;
    case 259:
        return doc.m_pActiveTreeView;
    case 389:
        return doc.m_pMetadataTreeView;
    case 131:
        return doc.m_pMetaDataView;
    case 216:
        return doc.m_pHelpView;
    case 490:
        return doc.m_pTagPropView;
    case 130:
        return doc.m_pWhackSearchView;
    case 262:
        return doc.m_pStatView;
    default:
        return nullptr;
    }
}

bool HasHelpTopic(int id) {
    // A pane id that is not listed makes OnHelp do nothing, so a new pane with a help topic has to
    // be added here.
    static const int ids[] = {kPaneTapInterface,     kPanePreview,      kPaneEmbeddedTagsChart, kPaneThumbStrip,
                              kPaneLibrary,          kPaneTagBag,       kPaneTagSetTree,        kPaneAllTagsTree,
                              kPaneEmbeddedTagsTree, kPaneStatistics,   kPaneTagSetChooser,     kPaneSearch,
                              kPaneGuidance,         kPaneTagProperties};
    if (id == kPaneKardle)
        return true;
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

} // namespace

void CMainFrame::LoadAccelerators() {
    for (const Accelerator &a : kAccelerators)
        AddAccelerator(a.keys, a.id);
}

void CMainFrame::OnPaneShortcut(UINT nID) {
    // The same key means something else in each pane: the active pane picks the list and the
    // shortcut number picks the entry. Without an active pane or a document the key is dropped.
    CXTPDockingPane *pane = m_paneManager.GetActivePane();
    CCorvaneDoc *doc = m_pDocument;
    if (!pane || !doc)
        return;
    // 33321 (Ctrl+Alt+1) gives 1, 33330 (Ctrl+Alt+0) gives 10 and 33331 (Ctrl+Shift+Alt+1) gives
    // 11.
    const int n = static_cast<int>(nID - kFirstShortcut) + 1;
    switch (pane->GetID()) {
    case kPaneTapInterface:
        // Number 6 belongs to the document, not to the tab view, so it is handled first and the
        // list holds a null in sixth place. Without that null, Ctrl+Alt+7 would run OnPreviousTab
        // instead of OnGoToFirstTab.
        if (n == 6) {
            doc->OnApplySameTagsAsLastFile();
            return;
        }
        RunAction<CTabView>(doc->m_pTabView, n,
                            {&CTabView::OnCreateButton, &CTabView::OnCreateTab, &CTabView::OnCreateButtonTab,
                             &CTabView::OnCreateCollection, &CTabView::OnPinButton, nullptr, &CTabView::OnGoToFirstTab,
                             &CTabView::OnPreviousTab, &CTabView::OnNextTab, &CTabView::OnGoToSummaryTab,
                             &CTabView::OnCommit, &CTabView::OnUnpinButton});
        break;
    case kPaneThumbStrip:
        // Previous and next file are the document's as well. The two nulls in the list below hold
        // their places, which keeps the lock on 5 and the details on 6.
        if (n == 3 || n == 4) {
            n == 3 ? doc->OnPreviousFile() : doc->OnNextFile();
            return;
        }
        RunAction<CThumbnailView>(doc->m_pThumbnailView, n,
                                  {&CThumbnailView::OnCopyTags, &CThumbnailView::OnPasteTags, nullptr, nullptr,
                                   &CThumbnailView::OnToggleLock, &CThumbnailView::OnToggleDetails});
        break;
    case kPaneLibrary:
        RunAction<CFolderView>(doc->m_pFolderView, n,
                               {&CFolderView::OnAddLibraryFolder, &CFolderView::OnShowFolderList,
                                &CFolderView::OnOrganizeIntoSessions, &CFolderView::OnShowFileSystemTree,
                                &CFolderView::OnRefreshEpisodes});
        break;
    case kPaneTagBag:
        RunAction<CTagBagView>(doc->m_pTagBagView, n,
                               {&CTagBagView::OnShowIcons, &CTagBagView::OnShowExistingTags,
                                &CTagBagView::OnShowRecentButtons, &CTagBagView::OnShowFilePaths,
                                &CTagBagView::OnShowIptcKeywords, &CTagBagView::OnShowMp3Tags,
                                &CTagBagView::OnShowUnfiledIptc, &CTagBagView::OnShatterPhrases});
        break;
    case kPaneTagSetTree:
        // The nulls at 9 and 10 put OnRemoveNodes on number 11, so removing nodes takes
        // Ctrl+Shift+Alt+1 rather than a plain Ctrl+Alt key.
        RunAction<CActiveTreeView>(doc->m_pActiveTreeView, n,
                                   {&CActiveTreeView::OnCreateEmptyTagSet, &CActiveTreeView::OnImportTagSet,
                                    &CActiveTreeView::OnSaveTagSet, &CActiveTreeView::OnSaveTagSetAs,
                                    &CActiveTreeView::OnCreateButton, &CActiveTreeView::OnCreateTab,
                                    &CActiveTreeView::OnCreateButtonTab, &CActiveTreeView::OnCreatePool, nullptr,
                                    nullptr, &CActiveTreeView::OnRemoveNodes});
        break;
    case kPaneAllTagsTree:
        // Eleven actions fill this list without a gap, so the last one, OnIndicateSharedNodes, is
        // on Ctrl+Shift+Alt+1.
        RunAction<CTagTreeView>(doc->m_pTagTreeView, n,
                                {&CTagTreeView::OnCreateVocabulary, &CTagTreeView::OnImportVocabulary,
                                 &CTagTreeView::OnSaveVocabulary, &CTagTreeView::OnPublishVocabulary,
                                 &CTagTreeView::OnSearchKeyword, &CTagTreeView::OnFindNextTag,
                                 &CTagTreeView::OnShowNodeDataType, &CTagTreeView::OnShowNodeCompartment,
                                 &CTagTreeView::OnShowGuidanceCompletion, &CTagTreeView::OnShowNodeOwnership,
                                 &CTagTreeView::OnIndicateSharedNodes});
        break;
    case kPaneEmbeddedTagsTree:
        // This pane is driven by command messages instead of method calls, so the shortcut is
        // first turned into a command id. An id of 0 means the key has no command here, and
        // nothing is sent.
        if (const UINT command = PaneShortcutCommand(kPaneEmbeddedTagsTree, nID); command && doc->m_pMetadataTreeView)
            doc->m_pMetadataTreeView->SendMessage(WM_COMMAND, command);
        break;
    case kPaneTagSetChooser:
        // The null at 6 keeps the online search on Ctrl+Alt+7.
        RunAction<CTagSetView>(doc->m_pTagSetView, n,
                               {&CTagSetView::OnCreateEmptyTagSet, &CTagSetView::OnImportTagSet,
                                &CTagSetView::OnSaveTagSet, &CTagSetView::OnSaveTagSetAs,
                                &CTagSetView::OnEditTagSetProperties, nullptr, &CTagSetView::OnSearchTagSetsOnline});
        break;
    case kPaneSearch:
        // The target is reached through the view, so the view has to be tested before
        // GetSearchWhack is called; RunAction's own null test would come too late.
        if (doc->m_pWhackSearchView)
            RunAction<CSearchWhack>(&doc->m_pWhackSearchView->GetSearchWhack(), n,
                                    {&CSearchWhack::OnHome, &CSearchWhack::OnPreviousTab, &CSearchWhack::OnNextTab,
                                     &CSearchWhack::OnNewSearch, &CSearchWhack::OnAll, &CSearchWhack::OnAny,
                                     &CSearchWhack::OnNot, &CSearchWhack::OnQualify});
        break;
    case kPaneGuidance:
        RunAction<CHelpView>(doc->m_pHelpView, n,
                             {&CHelpView::OnShowTagHelp, &CHelpView::OnShowTabCreationHelp,
                              &CHelpView::OnShowTagUsageHelp, &CHelpView::OnShowApplicationHelp,
                              &CHelpView::OnShowTutorials});
        break;
    default:
        break;
    }
}

UINT CMainFrame::PaneShortcutCommand(int paneId, UINT nID) {
    // The Embedded Tags Tree's: 3 and 4 find a tag and find it again, 5 locate it in the other trees, 6 to 8
    // the whack-state, compartment and ownership icons.
    static constexpr UINT kEmbeddedTagsTree[] = {0,
                                                 0,
                                                 cvmetatree::ID_FIND_TAG,
                                                 cvmetatree::ID_FIND_NEXT_TAG,
                                                 cvmetatree::ID_LOCATE_TAG,
                                                 cvmetatree::ID_SHOW_WHACK_STATE,
                                                 cvmetatree::ID_SHOW_NODE_COMPARTMENT,
                                                 cvmetatree::ID_SHOW_NODE_OWNERSHIP};
    // Eight entries let the ids 33321 to 33328 through. The first two hold 0, the same answer as
    // for another pane or an id out of range. For example, 33323 gives index 2, which is
    // ID_FIND_TAG.
    if (paneId != kPaneEmbeddedTagsTree || nID < kFirstShortcut || nID - kFirstShortcut >= std::size(kEmbeddedTagsTree))
        return 0;
    return kEmbeddedTagsTree[nID - kFirstShortcut];
}

void CMainFrame::OnShowPane(UINT nID) {
    // The command id is the pane id itself, so the command that shows a pane has to carry the same
    // number.
    CXTPDockingPane *pane = m_paneManager.FindPane(static_cast<int>(nID));
    if (!pane)
        return;
    m_paneManager.ShowPane(pane);
    // Focus goes to the content after the pane has been shown; a pane without a child is shown and
    // nothing more.
    if (QWidget *child = pane->GetChild())
        child->setFocus();
}

void CMainFrame::OnHelp() {
    // There are three outcomes: without an active pane the kHelpNoPane topic opens, a pane that
    // HasHelpTopic accepts opens its own, and any other pane opens nothing.
    CXTPDockingPane *pane = m_paneManager.GetActivePane();
    if (!pane)
        WinHelp(kHelpNoPane, kHtmlHelpContext);
    else if (HasHelpTopic(pane->GetID()))
        WinHelp(kHelpContextBase + static_cast<UINT>(pane->GetID()), kHtmlHelpContext);
}

void CMainFrame::OnHelpFinder() {
    OnHelp();
}

void CMainFrame::OnStandardHelpFinder() {
    WinHelp(0, kHelpFinder);
}

void CMainFrame::OnContextHelp() {
    // In this mode of Qt's, the next click asks the clicked widget for its help text instead of
    // operating it.
    QWhatsThis::enterWhatsThisMode();
}

void CMainFrame::WinHelp(DWORD_PTR dwData, UINT) {
    // Help requests go on to the application object; without one they are dropped.
    if (CCorvaneApp *app = GetCorvaneApp())
        app->HtmlHelp(dwData, kHtmlHelpContext);
}

void CMainFrame::ShowPaneBalloonTips(int nKind) {
    // nKind is the form id of the view that asks. Help tips must be switched on, the kind needs a
    // row in kTips, and its bit must still be set, tested in that order before the mask is
    // changed.
    CCorvaneDoc *doc = m_pDocument;
    if (!doc || !(doc->m_nHelpOptionsMask & 0x1))
        return;
    const PaneTip *tip =
        std::find_if(std::begin(kTips), std::end(kTips), [&](const PaneTip &t) { return t.kind == nKind; });
    if (tip == std::end(kTips))
        return;
    // The bit work is done unsigned and the result is stored back as int. With a mask of 0x3FFF,
    // all fourteen tip bits set, kind 114 (bit 0x4) leaves 0x3FFB, so the next call for it stops
    // at the test below.
    auto mask = static_cast<std::uint32_t>(doc->m_nBalloonHelpMask);
    if (!(mask & tip->bit))
        return;
    // Shown once: the bit goes before the tip shows, and the mask is saved with the settings.
    doc->m_nBalloonHelpMask = static_cast<int>(mask & ~tip->bit);
    CWnd *view = TipView(*doc, nKind);
    // A view object can exist without its window, hence the second test on the handle.
    if (!view || !view->GetSafeHwnd())
        return;
    // GetWindowRect gives screen coordinates, and ShowBalloon passes them on without converting
    // them.
    RECT rect{};
    view->GetWindowRect(&rect);
    const std::u16string text = CvDb_GetCVAP(CV_MSG_HELP, tip->key);
    // This comes before the size test, so the statistics are updated even when the pane turns out
    // too small for the tip.
    if (nKind == 262 && doc->m_pStatView)
        doc->m_pStatView->UpdateStatistics(TRUE);
    // A pane no more than 20 wide or 20 high gets no tip, and neither does a text that came back
    // empty.
    if (rect.right - rect.left <= kTipMinSide || rect.bottom - rect.top <= kTipMinSide || text.empty())
        return;
    // A wide pane is cut to 200 around its middle, and ShowBalloon takes both the anchor and the
    // area from the result. A pane from 500 to 900 has its centre at 700 and becomes 600 to 800;
    // top and bottom stay as they are.
    if (rect.right - rect.left > kTipMaxWidth) {
        const LONG centre = (rect.left + rect.right) / 2;
        rect.left = centre - kTipMaxWidth / 2;
        rect.right = centre + kTipMaxWidth / 2;
    }
    ShowBalloon(rect, text, CvDb_GetCVAP(CV_MSG_LABEL, "Messages/Help/Balloon/Title/Did you know?"));
}

void CMainFrame::ShowBalloon(const RECT &rect, const std::u16string &text, const std::u16string &title) {
    QWidget *host = GetWidget();
    if (!host)
        return;
    // The balloon gets its character width and line height from the frame's font, not from the
    // pane's.
    const QFontMetrics metrics(host->font());
    // The anchor is the middle of the rectangle, 20 below its top; the size test in
    // ShowPaneBalloonTips ensures that this point is still inside. A null result leaves m_pBalloon
    // as it was.
    if (CBalloonTip *balloon =
            CBalloonTip::ShowTip((rect.left + rect.right) / 2, rect.top + 20, rect, metrics.averageCharWidth(),
                                 metrics.height(), text, title, kTipSeconds, TRUE))
        m_pBalloon = balloon;
}

void CMainFrame::OnShowChartTagMenu() {
    // Both chart menu commands go straight to the chart view and do nothing while there is no
    // document or no such view.
    if (m_pDocument && m_pDocument->m_pMetaDataView)
        m_pDocument->m_pMetaDataView->ShowTagMenu();
}

void CMainFrame::OnShowChartItemMenu() {
    if (m_pDocument && m_pDocument->m_pMetaDataView)
        m_pDocument->m_pMetaDataView->ShowListItemMenu();
}
