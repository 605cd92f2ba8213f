// CCorvaneDoc: construction in its fixed order, the current-document pointer, the message map, the
// derived values (auto-navigation level, time-zone index, machine identifier) and the tag-set save.
#include "document/corvanedoc.h"

#include "controls/coming_soon_dlg.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/time_zone.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/active_tree.h"
#include "cvstore/catalogue.h"
#include "cvstore/keyword_names.h"
#include "cvstore/search_context.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "cvweb/cvweb.h"
#include "document/corvanedoc_internal.h"
#include "metadata/chart_lists.h"
#include "pictures/slide_show.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"
#include "shell/main_frame.h"
#include "tagging/tabview.h"
#include "tagging/tag_set_view.h"
#include "tagtrees/active_tree_view.h"

#include <cstdio>
#include <cstring>

namespace {
CCorvaneDoc *g_currentDocument = nullptr;
} // namespace

std::time_t CCorvaneDoc::s_timeZoneInstant = 0;

CCorvaneDoc *GetCurrentDocument() {
    return g_currentDocument;
}

CCorvaneDoc::CCorvaneDoc() {
    g_currentDocument = this;
    // One caption buffer per TAP button of a tab.
    m_TabNameContext.levels = 200;
    for (CV_KWLIST_STRUCT_T &tags : m_TreeTagLists)
        tags.owned = 1;
    if (CCorvaneApp *app = GetCorvaneApp())
        app->m_pDocument = this;
    LoadTaggingCursors();
    // The crop rectangle is drawn solid with its handles inside, a subregion dotted with them outside.
    cropTracker.m_nStyle = CRectTracker::solidLine | CRectTracker::resizeInside;
    subregionTracker.m_nStyle = CRectTracker::dottedLine | CRectTracker::resizeOutside;
    for (CCvRectTracker *tracker : {&cropTracker, &subregionTracker}) {
        tracker->m_nHandleSize = 6;
        tracker->m_document = this;
    }

    LookUpStandardFolders();
    if (auto folder = ReadRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Corvane\\Pixtrade", u"InstallFolder"))
        m_strInstallFolder = folder.get();

    ReadAttractorPaths();
    CCvWebUser::GetInstance();

    const std::string users = cvplat::Utf16ToUtf8(CfgText("AdditionalUserName"));
    CvMarkup_GetAdditionalUsernames(&m_AdditionalUserNames, users.c_str());
    if (m_AdditionalUserNames.count == 0)
        CvMarkup_MakeUriBase("username", &m_AdditionalUserNames, 1);
    const std::string unverified = cvplat::Utf16ToUtf8(CfgText("UnverifiedUserName"));
    CvMarkup_GetAdditionalUsernames(&m_UnverifiedUserNames, unverified.c_str());

    ReadSettings();
    LoadPlayList();
    ChooseCataloguePaths();
    m_strActiveTreePath = CfgText("TagModeTagSet");

    m_PhotoExtensions.clear();
    m_MusicExtensions.clear();
    m_VideoExtensions.clear();
    m_CvsiExtensions.clear();
    m_SchematicExtensions.clear();
    m_AllMediaExtensions.clear();
    const std::pair<const char *, std::vector<std::u16string> *> kinds[] = {
        {"PhotoExtensionList", &m_PhotoExtensions},
        {"MusicExtensionList", &m_MusicExtensions},
        {"VideoExtensionList", &m_VideoExtensions},
        {"CvsiExtensionList", &m_CvsiExtensions},
        {"SchematicExtensionList", &m_SchematicExtensions}};
    for (const auto &[key, list] : kinds)
        SplitSemicolonList(m_AllMediaExtensions, CfgText(key));
    for (const auto &[key, list] : kinds)
        SplitSemicolonList(*list, CfgText(key));
    PublishManagedKinds();
    ReloadLibraryFolders();

    ReadLanguages(LANG_UI, LANG_UI);
    Initialize();
    CvDbE_GetLastUpdateDate(&m_nLastUpdateDate);
    ReadLanguages(LANG_TRANSLATION, LANG_BUTTON);
    m_nLanguagesKeyword = CvDbE_LookUpKeyword("languages", m_nAppVocabRoot, 0, 0, 1);
    ComputeMachineIdentifier();
    LookUpLanguageKeywords();

    m_nWorkMode = m_nPrevWorkMode = 11;
    m_nThumbScale = m_nKardleModeThumbNailScaleFactor;
    if (m_strActiveTreePath.empty())
        m_strActiveTreePath = UserDataPath(u"CvDesk.cvts");
}

CCorvaneDoc::~CCorvaneDoc() {
    // A slideshow still running would step over a document that is gone.
    CSlideShow::EndShowOf(this);
    StopThreads();
    ReleaseNamingDigest();
    // Jobs the writer did not reach, and the card lists (the cards are the Kardle pane's).
    DiscardMetadataJobs();
    CvMarkup_FreeKwList(&m_CardList);
    for (CV_KWLIST_STRUCT_T &tags : m_TreeTagLists)
        CvMarkup_FreeKwList(&tags);
    CvMarkup_FreeKwAllocList(&m_CardSetTimeList);
    CvMarkup_FreeKwAllocList(&m_CardTimeList);
    for (char16_t *&path : m_AttractorPaths)
        CvMarkup_Free(reinterpret_cast<void **>(&path));
    // The user lists own their values too: the sealed passwords.
    for (CV_KWLIST_STRUCT_T *users : {&m_AdditionalUserNames, &m_UnverifiedUserNames}) {
        for (int i = 0; users->values && i < users->count; ++i) {
            void *sealed = reinterpret_cast<void *>(users->values[i]);
            CvMarkup_Free(&sealed);
        }
        CvMarkup_FreeKwAllocList(users);
    }
    CvMarkup_FreeKwAllocList(&m_PublishedVocabularies);
    CvMarkup_FreeKwAllocList(&m_ForumCache);
    CvMarkup_FreeKwAllocList(&m_CatalogueTexts);
    CvMarkup_FreeKwAllocList(&m_DropCandidates);
    CvMarkup_FreeKwAllocList(&m_PathWords);
    CvMarkup_FreeKwAllocList(&m_TagBagMp3Values);
    for (CV_KWLIST_STRUCT_T *list : {&m_pinnedPaths, &m_recentTaps, &m_fileTaps, &m_prevFileTaps})
        FreePathList(list);
    while (!m_CopiedMetadata.empty())
        FreeCopiedMetadata(0);
    FreeTabNameTable();
    CvDbE_FreeListOfLists(&m_pChartLists);
    // The episode items are the Library pane's; the document keeps only the arrays that list them.
    CvMarkupFree(m_EpisodeParams.date_order.images);
    CvMarkupFree(m_EpisodeParams.date_order.values);
    CvMarkup_FreeKwList(&m_EpisodeParams.items);
    // The Search pane makes the document's search context; the document owns it from then on.
    CvDb_DestroySearchContext(m_pSearchContext);
    m_pSearchContext = nullptr;
    if (g_currentDocument == this)
        g_currentDocument = nullptr;
    CCorvaneApp *app = GetCorvaneApp();
    if (app && app->m_pDocument == this)
        app->m_pDocument = nullptr;
}

namespace {

// Characters of the routing table.
constexpr UINT kCtrlA = 1, kBackspace = 8, kTab = 9, kLineFeed = 10, kEnter = 13, kEscape = 27, kCtrlBackslash = 28;
constexpr UINT kSpace = 32, kStar = 42, kSlash = 47, kLastTyped = 125;

bool ControlDown() {
    return GetKeyState(VK_LCONTROL) < 0 || GetKeyState(VK_RCONTROL) < 0;
}

} // namespace

BOOL CCorvaneDoc::RouteTypedChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    CTabView *tap = m_pTabView;
    // Typing anywhere grows the TAP pane's new button: the pane takes the character as if typed on it.
    const auto pass = [&]() -> BOOL {
        if (!tap)
            return FALSE;
        tap->OnPaneChar(nChar, nRepCnt, nFlags);
        return TRUE;
    };
    switch (nChar) {
    case kCtrlA:
        if (!ControlDown())
            return pass();
        if (m_pThumbsList)
            m_pThumbsList->SelectAll(1, 1, 0);
        return TRUE;
    case kBackspace:
    case kLineFeed:
    case kEscape:
    case kSpace:
    case kStar:
        // These edit what grows; with nothing growing they belong to the pane that has the focus.
        if (tap && (tap->m_bGrowingTab || tap->m_bGrowingButton || !tap->m_strTyped.empty()))
            return pass();
        return FALSE;
    case kEnter:
    case kCtrlBackslash:
        return pass();
    case kTab:
    case kSlash:
        return FALSE;
    default:
        // Characters above 125 start no button; a caption that grows already takes them.
        if (nChar > kLastTyped && tap && (tap->m_bGrowingButton || tap->m_bGrowingTab))
            return pass();
        return nChar > kSpace && nChar <= kLastTyped ? pass() : FALSE;
    }
}

int CCorvaneDoc::ShowComingSoon() {
    std::u16string version;
    FormatVersion(version);
    CComingSoonDlg dlg(std::move(version));
    return dlg.DoModal() == IDOK ? 0 : 1;
}

void CCorvaneDoc::PreCloseFrame(CFrameWnd *) {
    // The TagSet tree goes with the frame: its file is written now, as the catalogue is at the exit.
    if (!m_bExitWithoutSaving)
        SaveActiveTagSetUntold();
    SaveAttractorPaths();
    // The chart lists are the user's whether or not the catalogue is saved at exit; the install folder's
    // copy stays the shipped default.
    StoreChartListsFile(*this, std::filesystem::path(UserDataPath(u"CvPhotos.cvmc")));
}

int CCorvaneDoc::SaveActiveTree(LPCWSTR path) {
    if (!path)
        return -1;
    // The file keeps the particulars the chooser shows for it; without a button for it they are empty.
    const CV_TAGSET_HEADER_T empty{};
    const CV_TAGSET_HEADER_T *chosen = m_pTagSetView ? m_pTagSetView->GetHeaderFor(path) : nullptr;
    const CV_TAGSET_HEADER_T &header = chosen ? *chosen : empty;
    CTreeCtrl *tree = m_pActiveTreeView ? &m_pActiveTreeView->m_TreeCtrl : nullptr;
    const char *firstBase =
        m_AdditionalUserNames.count > 0 ? reinterpret_cast<const char *>(m_AdditionalUserNames.keys[0]) : nullptr;
    const int32_t saved = CvDb_SaveActiveTree(tree, tree ? tree->GetRootItem() : nullptr, path, &header, firstBase);
    if (saved == 0)
        CvDb_ResetWasActiveTreeChanged();
    return saved == 0 ? 0 : -1;
}

void CCorvaneDoc::SetFrameMode(int mode, int save) {
    if (auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame)) {
        frame->SetMode(mode, save);
        return;
    }
    if (mode == m_nWorkMode)
        return;
    m_nPrevWorkMode = m_nWorkMode;
    m_nWorkMode = mode;
}

int CCorvaneDoc::LocalTimeZoneIndex(std::time_t when) {
    TIME_ZONE_INFORMATION info{};
    LONG bias = 0;
    if (cvplat::TimeZoneInformationAt(when, info) == TIME_ZONE_ID_DAYLIGHT)
        bias = info.Bias + info.DaylightBias;
    else
        bias = info.Bias;
    return 24 - bias / 30;
}

std::string CCorvaneDoc::FormatMachineIdentifier(const std::string &disk, const std::string &adapter) {
    if (disk.size() >= 21 || adapter.size() >= 13)
        return "OOOOOOOOOOOOOOOOOPS!;000000000000;";
    char text[41];
    std::snprintf(text, sizeof text, "%20s;%12s;", disk.c_str(), adapter.c_str());
    return text;
}

void CCorvaneDoc::ComputeMachineIdentifier() {
    std::string disk, adapter;
    GetMachineIdentifier(disk, adapter);
    const std::string id = FormatMachineIdentifier(disk, adapter);
    std::snprintf(m_szMachineId, sizeof m_szMachineId, "%s", id.c_str());
}
