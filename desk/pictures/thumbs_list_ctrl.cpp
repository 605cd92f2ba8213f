// The thumbstrip list as a window: construction with the catalogue keywords it asks about, the list window
// with its owner-data rows and thumbnail thread, the messages it answers, and the small helpers of its
// facets. The loaders and the thumbnail thread never touch the window: they post to its handle.
#include "pictures/thumbs_list_ctrl.h"
#include "pictures/slide_show.h"
#include "res/thumbstrip_commands.h"

#include "document/corvanedoc.h"
#include "library/directory_change_watcher.h"
#include "library/thumb_list_change_handler.h"
#include "pictures/pic_data_reader.h"
#include "pictures/thumbnail_thread.h"
#include "pictures/thumbs_list_ctrl_internal.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/list_owner_data.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_presentation.h"

#include <algorithm>
#include <thread>

#include <QAbstractScrollArea>

namespace thumbstrip {

std::u16string NameOf(std::u16string_view path) {
    const std::size_t slash = path.rfind(kSeparator);
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string FolderOf(std::u16string_view path) {
    const std::size_t slash = path.rfind(kSeparator);
    return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash));
}

std::u16string ExtensionOf(std::u16string_view name) {
    const std::size_t dot = name.rfind(u'.');
    return std::u16string(dot == std::u16string_view::npos ? name : name.substr(dot + 1));
}

namespace {
char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}
} // namespace

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char16_t x, char16_t y) { return LowerAscii(x) == LowerAscii(y); });
}

bool LessNoCase(std::u16string_view a, std::u16string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return LowerAscii(x) < LowerAscii(y); });
}

std::uint64_t NowInZone(int zone) {
    return CvMarkup_GetTimeString(nullptr, 0, 1, (zone - 24) / 2, ((zone - 24) % 2) * 30);
}

int ZoneOf(const CCorvaneDoc *doc) {
    return doc ? doc->m_nLocalTimeZone.load() : 24;
}

std::string Utf8(std::u16string_view text) {
    return cvplat::Utf16ToUtf8(std::u16string(text));
}

// Stops the thumbnail thread. It may be sending a reply to the list and waiting for this thread: such a
// send is answered while it stops. Nothing else is dispatched meanwhile, since the strip may be stopping
// from a destructor, with its pane half gone. A window made again starts a thread of its own.
void StopThumbThread(std::unique_ptr<CThumbNailThread> &thread) {
    if (!thread)
        return;
    cvplat::Event stopped{true, false};
    std::thread stopper([&] {
        thread->Stop();
        stopped.Set();
    });
    cvplat::Event *const events[] = {&stopped};
    cvplat::WaitAnyPumping(events, INFINITE);
    stopper.join();
    thread.reset();
}

} // namespace thumbstrip

ThumbPageChoice ChooseThumbPages(int top, int bottom, int pageHeight, bool scrollDown) {
    ThumbPageChoice choice;
    if (pageHeight <= 0)
        return choice;
    choice.first = top / pageHeight * pageHeight;
    const int last = bottom / pageHeight * pageHeight;
    if (last != choice.first)
        choice.second = last;
    const int ahead = scrollDown ? std::max(choice.first, last) + pageHeight : choice.first - pageHeight;
    if (ahead >= 0)
        choice.ahead = ahead;
    return choice;
}

void CThumbItemData::Rename(const std::u16string &newName) {
    // Names keep their case: the file system tells names apart by it.
    m_name = newName;
    m_path = m_folder + thumbstrip::kSeparator + newName;
}

BEGIN_MESSAGE_MAP(CThumbsListCtrl, CListCtrlHiddenSB)
ON_WM_DESTROY()
ON_MESSAGE(WM_THUMB_FILE_ARRIVED, OnFilesArrived)
ON_MESSAGE(WM_THUMB_FILE_REMOVED, OnFileVanished)
ON_MESSAGE(WM_THUMB_CLEAR_ITEMS, OnClearItems)
ON_MESSAGE(WM_THUMB_SELECT_ITEM, OnSelectAndShow)
ON_MESSAGE(WM_THUMB_SHOW_ANCHOR, OnShowAnchorItem)
ON_MESSAGE(WM_THUMB_JOB_FINISHED, OnJobFinished)
ON_MESSAGE(WM_THUMB_GET_CELL_SIZE, OnGetCellSize)
ON_MESSAGE(LVM_GETITEMRECT, OnGetItemRect)
ON_MESSAGE(LVM_GETVIEWRECT, OnGetViewRect)
ON_MESSAGE(LVM_GETITEMSPACING, OnGetItemSpacing)
ON_MESSAGE(LVM_FINDITEMW, OnFindItem)
ON_WM_TIMER()
ON_COMMAND(32875, OnSelectAll)
ON_WM_CHAR()
ON_WM_KEYDOWN()
ON_COMMAND(32877, OnDeselectAll)
ON_COMMAND(32842, OnCopyTags)
ON_COMMAND(32844, OnPasteTags)
ON_UPDATE_COMMAND_UI(32844, OnPasteTagsUpdate)
ON_COMMAND(32941, OnCopyMetadata)
ON_COMMAND(188, OnCopyFiles)
ON_COMMAND(32795, OnRemoveFromStrip)
ON_COMMAND(32889, OnDeleteFromSystem)
ON_COMMAND(32872, OnLocateFile)
ON_COMMAND(32846, OnLockItems)
ON_COMMAND(32848, OnUnlockItems)
ON_COMMAND(cvcmd::ID_ADJUST_DATE_TIME, OnAdjustDateTime)
ON_COMMAND(cvcmd::ID_SORT_BY_NAME, OnSortByName)
ON_COMMAND(cvcmd::ID_SORT_BY_CREATE_DATE, OnSortByCreateDate)
ON_COMMAND(cvcmd::ID_SORT_BY_SIZE, OnSortBySize)
ON_COMMAND(cvcmd::ID_SORT_BY_MODIFIED_DATE, OnSortByModifiedDate)
ON_COMMAND(cvcmd::ID_SORT_BY_FOLDER, OnSortByFolder)
ON_COMMAND(cvcmd::ID_SORT_BY_DATE_TAKEN, OnSortByDateTaken)
ON_COMMAND(cvcmd::ID_SORT_BY_RATING, OnSortByRating)
ON_COMMAND(cvcmd::ID_SORT_BY_TAG_COUNT, OnSortByTagCount)
ON_COMMAND(cvcmd::ID_OTHER_ITEMS_FROM_THIS_PLACE, OnOtherItemsFromThisPlace)
ON_COMMAND(cvcmd::ID_FIND_EPISODE, OnFindEpisode)
ON_COMMAND(cvcmd::ID_RESTORE_ORIGINAL, OnRestoreOriginal)
ON_COMMAND(cvcmd::ID_MAKE_LOW_RESOLUTION, OnMakeLowResolution)
ON_COMMAND(cvcmd::ID_LOW_RES_FOR_EMAIL, OnLowResForEmail)
ON_COMMAND(cvcmd::ID_LOW_RES_FOR_WEB, OnLowResForWeb)
ON_COMMAND(cvcmd::ID_LOW_RES_FOR_VIDEO, OnLowResForVideo)
ON_COMMAND(cvcmd::ID_LOAD_VOCABULARY, OnLoadVocabulary)
ON_MESSAGE(WM_THUMB_AUTO_ROTATE, OnAutoRotate)
ON_MESSAGE(WM_THUMB_REDUCE_RESOLUTION, OnReduceRequest)
ON_MESSAGE(WM_THUMB_READY, OnThumbnailReady)
ON_MESSAGE(WM_THUMB_METADATA_WRITTEN, OnItemChanged)
ON_MESSAGE(LVM_SETITEMCOUNT, OnSetItemCount)
ON_MESSAGE(WM_SETREDRAW, OnSetRedraw)
ON_COMMAND(cvcmd::ID_REMOVE_UNLOCKED, OnRemoveUnlocked)
ON_COMMAND(cvcmd::ID_REFRESH_ALL_THUMBNAILS, OnRefreshAllThumbnails)
ON_COMMAND(cvcmd::ID_RANDOMIZE, OnRandomize)
ON_COMMAND(cvcmd::ID_SHOW_SAME_DAY, OnShowSameDay)
ON_COMMAND(cvcmd::ID_RENAME_FILES, OnRenameFiles)
ON_COMMAND(cvcmd::ID_EXPORT_FILES, OnExportFiles)
ON_MESSAGE(WM_THUMB_FILE_RENAMED, OnFileRenamed)
ON_MESSAGE(WM_THUMB_CURRENT_CHANGED, OnExternalEditNotice)
ON_COMMAND(33122, OnPreviousFile)
ON_COMMAND(33123, OnNextFile)
ON_COMMAND(cvcmd::ID_SET_REFERENCE_TRANSLATION, OnSetReferenceTranslation)
ON_NOTIFY(HDN_BEGINDRAG, 0, OnHeaderDrag)
ON_NOTIFY(HDN_ENDDRAG, 0, OnHeaderDrag)
END_MESSAGE_MAP()

CThumbsListCtrl::CThumbsListCtrl() : m_reader(std::make_unique<CPicDataReader>()) {
    m_dwDropFlags = FL_ACCEPT_FILES | FL_ACCEPT_FOLDERS;
    m_slideRatingList = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "mrl1"));
    if (m_slideRatingList)
        m_slideRatingList->owned = 1;
    LookUpKeywords();
}

CThumbsListCtrl::~CThumbsListCtrl() {
    // A loader still running reads this list: stop it and wait until every loader thread has let go.
    m_loadGeneration.fetch_add(1);
    m_stopEvent.Set();
    {
        std::unique_lock lock(m_loadersMutex);
        m_loadersDone.wait(lock, [this] { return m_liveLoaders == 0; });
    }
    // Only the document the strip was made with: the program's current one may be gone already.
    LeaveDocument(m_doc);
    // The grid lies in the list's window, which Qt may delete after this object: let it go now, so that
    // neither it nor its end reaches this strip afterwards.
    if (m_grid) {
        QObject::disconnect(m_grid, &QObject::destroyed, nullptr, nullptr);
        delete m_grid;
        m_grid = nullptr;
    }
    if (m_reportClicks) {
        QObject::disconnect(m_reportClicks, &QObject::destroyed, nullptr, nullptr);
        delete m_reportClicks;
        m_reportClicks = nullptr;
    }
    thumbstrip::StopThumbThread(m_thumbThread);
    if (m_watcher)
        m_watcher->StopWatchingAll();
    if (m_watchHandler)
        m_watchHandler->Release();
    if (m_slideRatingList) {
        // A show may still run after the strip's pane closed: it rates no more into this list.
        CSlideShow::ForgetRatingList(m_slideRatingList);
        CvMarkup_FreeKwList(m_slideRatingList);
        void *block = m_slideRatingList;
        CvMarkup_Free(&block);
    }
    for (CThumbItemData *item : m_items)
        delete item;
}

void CThumbsListCtrl::LookUpKeywords() {
    const std::uint32_t stat = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    const auto under = [stat](const char *name) {
        return stat ? CvDbE_LookUpKeyword(name, stat, CV_LOOKUP_UNDER, 0, 0) : 0;
    };
    m_hasCvmdKeyword = under("hasCVMD");
    m_hasXmpKeyword = under("hasXMP");
    m_hasExifKeyword = under("hasEXIF");
    m_hasRedFlagKeyword = under("hasRedFlag");
    m_hasIptcKeyword = under("hasIPTC");
    m_hasPhotoshopKeyword = under("hasPHOTOSHOP");
    m_hasMp3Keyword = under("hasMP3");
    m_hasId3Keyword = under("hasID3");
    m_orientationKeyword = 0;
    if (const std::uint32_t tiff = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv"))
        if (const std::uint32_t orientation = CvDbE_LookUpKeyword("Orientation", tiff, CV_LOOKUP_UNDER, 0, 0))
            if (perTreenode *visible = CvDbE_GetVisibleEquivalentTS(CvDbu_GetTS(orientation)))
                m_orientationKeyword = visible->keyword;
}

BOOL CThumbsListCtrl::CreateStrip(CWnd *parent, UINT id, CCorvaneDoc *doc) {
    m_doc = doc;
    // The catalogue may have come after the strip was made.
    LookUpKeywords();
    if (!Create(WS_CHILD | WS_VISIBLE | LVS_OWNERDATA | LVS_SHOWSELALWAYS, RECT{0, 0, 100, 100}, parent, id))
        return FALSE;
    m_hListWnd = GetSafeHwnd();
    if (CCorvaneDoc *d = Doc())
        d->m_hThumbsListWindow = GetSafeHwnd();
    ::SetItemCountEx(*this, m_itemCount.load(), LVSICF_NOSCROLL);
    // The watcher follows the strip's folder; its handler posts to the list window.
    if (!m_watcher) {
        m_watcher = std::make_unique<CDirectoryChangeWatcher>(false, 8);
        m_watchHandler = new CDirectoryChangeHandler_ThumbListCtrl(GetSafeHwnd(), Doc());
    }
    if (!m_thumbThread) {
        m_thumbThread = std::make_unique<CThumbNailThread>(this);
        m_thumbThread->CreateThread();
    }
    // The folder-scan agent hands its thumbnails to the strip's thread and reads the orientation with it.
    if (CCorvaneDoc *d = Doc()) {
        d->m_nThumbThreadId = m_thumbThread->ThreadId();
        d->m_nThumbParamKeyword = m_orientationKeyword;
        d->m_bThumbsPaused = 0;
    }
    return TRUE;
}

void CThumbsListCtrl::LeaveDocument(CCorvaneDoc *doc) {
    if (!doc)
        return;
    if (doc->m_hThumbsListWindow == GetSafeHwnd())
        doc->m_hThumbsListWindow = nullptr;
    // The agent posts no more requests to a thread that is about to stop.
    DWORD thread = m_thumbThread ? m_thumbThread->ThreadId() : 0;
    if (thread && doc->m_nThumbThreadId.compare_exchange_strong(thread, 0)) {
        doc->m_nThumbParamKeyword = 0;
        doc->m_bThumbsPaused = 0;
    }
}

void CThumbsListCtrl::OnDestroy() {
    LeaveDocument(Doc());
    m_hListWnd = nullptr;
    thumbstrip::StopThumbThread(m_thumbThread);
    CListCtrlHiddenSB::OnDestroy();
}

CCorvaneDoc *CThumbsListCtrl::Doc() const {
    return m_doc ? m_doc : GetCurrentDocument();
}

bool CThumbsListCtrl::CentresSingleColumn() {
    if (const CCorvaneDoc *doc = Doc())
        m_centreSingleColumn = doc->m_bThumbstripAutoScroll != 0;
    return m_centreSingleColumn != 0;
}

void CThumbsListCtrl::PostThumbRequest(UINT message, std::unique_ptr<CThumbRequest> request) {
    if (m_thumbThread && m_thumbThread->ThreadId())
        cvplat::PostThreadPayload(m_thumbThread->ThreadId(), message, std::move(request));
}

void CThumbsListCtrl::SetVirtualCount(int count) {
    m_itemCount = count;
    if (GetSafeHwnd())
        ::SetItemCountEx(*this, count, LVSICF_NOSCROLL);
}

LRESULT CThumbsListCtrl::OnSetItemCount(WPARAM, LPARAM lParam) {
    // A count posted by a loader may be older than the items: the view takes the count as it is now.
    return CListCtrlHiddenSB::DefWindowProc(LVM_SETITEMCOUNT, static_cast<WPARAM>(m_itemCount.load()), lParam);
}

LRESULT CThumbsListCtrl::OnSetRedraw(WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CListCtrlHiddenSB::DefWindowProc(WM_SETREDRAW, wParam, 0);
    if (wParam)
        Invalidate(FALSE);
    if (wParam && lParam == 1) {
        UpdateLayout(TRUE, TRUE);
        m_forceRender = 1;
        SetFocus();
    }
    return result;
}

void CThumbsListCtrl::PostLoadStatus(const std::u16string &text) {
    if (CCorvaneDoc *doc = Doc())
        doc->PostStatusText(text.c_str());
}
