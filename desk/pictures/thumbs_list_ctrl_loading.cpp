// Filling the strip: enumerating folders, the three ways of starting a load (folder, file list, history),
// emptying the strip and the loader thread. At most one loader fills the strip: a new load outdates the
// running one, which stops at its next file. The loader never waits while holding m_loaderLock and reaches
// the window only by posting, so a sort on the GUI thread (m_loaderLock, then m_itemLock) always proceeds.
#include "pictures/thumbs_list_ctrl.h"

#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "document/work_modes.h"
#include "library/directory_change_watcher.h"
#include "library/thumb_list_change_handler.h"
#include "pictures/thumbnail_thread.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl_internal.h"
#include "shell/cv_utils.h"

#include "cvmarkup/dates.h"
#include "cvplatform/dir_watcher.h"
#include "cvplatform/utf.h"

#include <QApplication>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr DWORD kFlushWaitMs = 10000;
// How long one wait for the window to empty the strip lasts before the loader checks whether to stop.
constexpr UINT kClearWaitMs = 100;

// Closes a directory stream when it goes.
struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

// The file's modification time as the strip keys files: its local time text read in the zone.
std::uint64_t FileTime(const std::string &path, int zone) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return 0;
    char text[32] = {};
    const std::time_t when = status.st_mtime;
    if (!ctime_r(&when, text))
        return 0;
    text[24] = '\0';
    return CvMarkup_ParseDate(text, CV_DATE_WEEKDAY, (zone - 24) / 2, ((zone - 24) % 2) * 30);
}

// A camera's file name: a base name of 8 or 22 characters and a 3-character extension.
bool CameraStyle(std::u16string_view name) {
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos)
        return false;
    return (dot == 8 || dot == 22) && name.size() - dot - 1 == 3;
}

std::u16string Format(const std::u16string &pattern, const std::u16string &text, int a = -1, int b = -1) {
    std::u16string out;
    int numbers = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's') {
            out += text;
            ++i;
        } else if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u'd') {
            out += cvplat::Utf8ToUtf16(std::to_string(numbers++ == 0 ? a : b));
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

} // namespace

int CThumbsListCtrl::EnumerateFolder(std::vector<std::u16string> *outList, CV_KWLIST_STRUCT_T *timeKeyed,
                                     const std::u16string &folder, const std::vector<std::u16string> &extensions,
                                     int noList, int recursive, std::uint64_t from, std::uint64_t to,
                                     std::uint64_t *newest, std::uint64_t *secondNewest, std::uint64_t *oldest,
                                     char16_t *newestPath, int timeZone, DWORD flags) {
    // A folder given with its separator is joined without a second one.
    const bool endsWithSeparator = !folder.empty() && (folder.back() == u'/' || folder.back() == u'\\');
    const std::u16string prefix = endsWithSeparator ? folder : folder + thumbstrip::kSeparator;
    std::unique_ptr<DIR, DirCloser> dir(opendir(thumbstrip::Utf8(folder).c_str()));
    if (!dir)
        return 0;
    // In name order, as users find a folder's files everywhere else: the file system's own order is that of
    // its hash of the names.
    std::vector<std::u16string> names;
    std::vector<std::u16string> unnamable;
    while (const dirent *entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        std::u16string name = cvplat::Utf8ToUtf16(entry->d_name);
        // A name that is not UTF-8 cannot be held, and so not opened again: it is told, not listed.
        if (cvplat::Utf16ToUtf8(name) != entry->d_name) {
            if (outList && FirstTimeTold(prefix + name))
                unnamable.push_back(prefix + name);
            continue;
        }
        names.push_back(std::move(name));
    }
    dir.reset();
    if (!unnamable.empty()) {
        std::vector<std::u16string> texts{u"These files have names that are not UTF-8, so they are not shown:"};
        texts.insert(texts.end(), unnamable.begin(), unnamable.end());
        ShowErrorListLater(std::move(texts));
    }
    std::sort(names.begin(), names.end(), thumbstrip::LessNoCase);
    int count = 0;
    for (const std::u16string &name : names) {
        const std::u16string path = prefix + name;
        const std::string native = thumbstrip::Utf8(path);
        struct stat status {};
        const bool examined = ::stat(native.c_str(), &status) == 0;
        if (examined && S_ISDIR(status.st_mode)) {
            struct stat link {};
            // A link to a folder is not followed: it could lead back up the tree.
            if (recursive && ::lstat(native.c_str(), &link) == 0 && !S_ISLNK(link.st_mode))
                count += EnumerateFolder(outList, timeKeyed, path, extensions, noList, recursive, from, to, newest,
                                         secondNewest, oldest, newestPath, timeZone, flags);
            continue;
        }
        // Only a regular file is a picture: a named pipe called b.jpg would hold every open of it.
        // Nor is a link that leads out of the Library, to a system file, say.
        if (!examined || !S_ISREG(status.st_mode) || !IsReadableMediaFile(native))
            continue;
        if (flags & kEnumRegularOnly) {
            struct stat own {};
            if (::lstat(native.c_str(), &own) != 0 || !S_ISREG(own.st_mode))
                continue;
        }
        const std::u16string extension = thumbstrip::ExtensionOf(name);
        if (std::none_of(extensions.begin(), extensions.end(),
                         [&](const std::u16string &e) { return thumbstrip::EqualNoCase(e, extension); }))
            continue;
        const std::uint64_t time = FileTime(native, timeZone);
        if (time < from || time > to)
            continue;
        if (newest) {
            if (time > *newest) {
                if (secondNewest)
                    *secondNewest = *newest;
                *newest = time;
                if (newestPath && path.size() < 260)
                    std::copy(path.c_str(), path.c_str() + path.size() + 1, newestPath);
            } else if (secondNewest && time > *secondNewest) {
                *secondNewest = time;
            }
        }
        if (oldest && time < *oldest)
            *oldest = time;
        ++count;
        if (timeKeyed) {
            if (!(flags & 2) && !CameraStyle(name))
                continue;
            auto *copy = static_cast<char16_t *>(CvMarkup_Calloc(path.size() + 1, sizeof(char16_t), "flen"));
            if (copy) {
                std::copy(path.begin(), path.end(), copy);
                CvMarkup_ModifyKwList(timeKeyed, static_cast<uintptr_t>(time), reinterpret_cast<uintptr_t>(copy),
                                      CV_KW_APPEND, "fleN");
            }
        }
        if (outList && !(flags & 1) && !noList)
            outList->push_back(path);
    }
    return count;
}

std::unique_ptr<CThumbListDesc> CThumbsListCtrl::NewDescriptor() {
    auto desc = std::make_unique<CThumbListDesc>();
    desc->m_list = this;
    desc->m_listWnd = GetSafeHwnd();
    desc->m_stopEvent = &m_stopEvent;
    desc->m_stoppedEvent = &m_stoppedEvent;
    desc->m_centreSingleColumn = CentresSingleColumn();
    if (GetSafeHwnd()) {
        RECT rect{};
        GetClientRect(&rect);
        desc->m_clientWidth = rect.right - rect.left;
        desc->m_clientHeight = rect.bottom - rect.top;
        desc->m_visibleWindow = IsWindowVisible();
    }
    if (CCorvaneDoc *doc = Doc()) {
        desc->m_workMode = doc->m_nWorkMode;
        desc->m_timeZone = doc->m_nLocalTimeZone.load();
    }
    return desc;
}

void CThumbsListCtrl::AppendHistory(const CThumbListDesc &desc, const std::u16string &caption, int loadKind) {
    CCorvaneDoc *doc = Doc();
    CThumbnailView *pane = doc ? doc->m_pThumbnailView : nullptr;
    if (!pane)
        return;
    CThumbHistoryEntry entry;
    entry.m_files = desc.m_files;
    entry.m_record.m_caption = caption;
    if (loadKind == 1)
        entry.m_record.m_folder = m_currentFolder;
    entry.m_record.m_focus = desc.m_focus;
    entry.m_record.m_loadKind = loadKind;
    entry.m_record.m_count = static_cast<int>(desc.m_files.size());
    entry.m_record.m_batchSelect = desc.m_batchSelect;
    entry.m_record.m_watch = desc.m_watch;
    entry.m_record.m_watchFolderNames = desc.m_watchFolderNames;
    pane->m_historyPos = static_cast<int>(pane->m_history.size());
    pane->m_history.push_back(std::move(entry));
}

int CThumbsListCtrl::LoadFromFolder(const std::u16string &path, int focus, int watch, int watchFolderNames,
                                    int recursive, std::uint64_t from, std::uint64_t to, int) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CCorvaneDoc *doc = Doc();
    CThumbnailView *pane = doc ? doc->m_pThumbnailView : nullptr;
    if (pane)
        pane->ShowStatusText(FALSE, u"");
    m_currentFolder = path;
    std::unique_ptr<CThumbListDesc> desc = NewDescriptor();
    const int count = EnumerateFolder(&desc->m_files, nullptr, path,
                                      doc ? doc->m_ManagedMediaExtensions : std::vector<std::u16string>{}, 0, recursive,
                                      from, to, nullptr, nullptr, nullptr, nullptr, desc->m_timeZone, 0);
    if (desc->m_files.empty())
        desc->m_emptyLoad = 1;
    const std::u16string caption =
        u"Folder: " + (path.find(thumbstrip::kSeparator) == std::u16string::npos ? path : thumbstrip::NameOf(path));
    if (pane)
        pane->SetPaneCaption(caption.c_str());
    desc->m_watchFolderNames = watchFolderNames;
    desc->m_watch = watch;
    desc->m_spacingY = 4;
    desc->m_spacingX = 2;
    desc->m_unread = 1;
    desc->m_folder = m_currentFolder.substr(0, 259);
    desc->m_focus = focus;
    desc->m_force = desc->m_workMode == kModeImport;
    desc->m_batchSelect = desc->m_workMode == kModeBatchTag;
    desc->m_sourceKind = 0;
    m_loadKind = 1;
    AppendHistory(*desc, caption, 1);
    StartLoader(std::move(desc));
    QApplication::restoreOverrideCursor();
    return count;
}

void CThumbsListCtrl::LoadFromFileList(std::unique_ptr<CThumbListDesc> desc) {
    if (!desc)
        return;
    const std::unique_ptr<CThumbListDesc> fresh = NewDescriptor();
    desc->m_list = this;
    desc->m_listWnd = fresh->m_listWnd;
    desc->m_stopEvent = fresh->m_stopEvent;
    desc->m_stoppedEvent = fresh->m_stoppedEvent;
    desc->m_clientWidth = fresh->m_clientWidth;
    desc->m_clientHeight = fresh->m_clientHeight;
    desc->m_visibleWindow = fresh->m_visibleWindow;
    desc->m_workMode = fresh->m_workMode;
    desc->m_timeZone = fresh->m_timeZone;
    desc->m_batchSelect = desc->m_workMode == kModeBatchTag;
    desc->m_watch = 0;
    if (!desc->m_emptyLoad)
        m_loadKind = 2;
    AppendHistory(*desc, u"Saved Search Result", desc->m_emptyLoad ? 0 : 2);
    StartLoader(std::move(desc));
}

int CThumbsListCtrl::LoadFromHistory(int index) {
    CCorvaneDoc *doc = Doc();
    CThumbnailView *pane = doc ? doc->m_pThumbnailView : nullptr;
    if (!pane || index < 0 || index >= static_cast<int>(pane->m_history.size()))
        return 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    doc->SetStatusText(
        cvtext::Help("Messages/Panes/Statusbar/Strings/Progress/Loading Thumbstrip/Loading thumbstrip...").c_str());
    const CThumbHistoryEntry &entry = pane->m_history[static_cast<std::size_t>(index)];
    std::unique_ptr<CThumbListDesc> desc = NewDescriptor();
    desc->m_files = entry.m_files;
    if (!desc->m_files.empty())
        pane->ShowStatusText(FALSE, u"");
    pane->SetCaptionText(entry.m_record.m_caption.c_str());
    desc->m_spacingY = 4;
    desc->m_spacingX = 2;
    desc->m_unread = 1;
    desc->m_watch = entry.m_record.m_watch;
    desc->m_watchFolderNames = entry.m_record.m_watchFolderNames;
    desc->m_folder = m_currentFolder.substr(0, 259);
    desc->m_force = desc->m_workMode == kModeImport;
    desc->m_focus = entry.m_record.m_focus;
    desc->m_batchSelect = desc->m_workMode == kModeBatchTag;
    desc->m_emptyLoad = 1;
    m_loadKind = entry.m_record.m_loadKind;
    if (m_loadKind == 1)
        m_currentFolder = entry.m_record.m_folder;
    const int count = entry.m_record.m_count;
    StartLoader(std::move(desc));
    QApplication::restoreOverrideCursor();
    return count;
}

void CThumbsListCtrl::ClearStrip(BOOL showEmpty) {
    auto desc = std::make_unique<CThumbListDesc>();
    desc->m_emptyLoad = 1;
    desc->m_spacingX = 2;
    desc->m_spacingY = 4;
    desc->m_focus = -1;
    desc->m_finish = showEmpty;
    desc->m_unread = 1;
    CCorvaneDoc *doc = Doc();
    if (showEmpty && doc && doc->m_pThumbnailView)
        doc->m_pThumbnailView->SetPaneCaption(u"Empty");
    LoadFromFileList(std::move(desc));
    if (m_focusIndex >= 0 && GetFileCount() > 0)
        ClearSelection();
    m_focusIndex = m_hotIndex = m_anchorIndex = -1;
    m_currentFolder.clear();
}

void CThumbsListCtrl::WatchFolder(const std::u16string &folder, BOOL folderNames) {
    if (!m_watcher || !m_watchHandler || folder.empty())
        return;
    m_watcher->StopWatchingAll();
    DWORD filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;
    if (folderNames)
        filter |= FILE_NOTIFY_CHANGE_DIR_NAME;
    m_watcher->WatchDirectory(folder, filter, m_watchHandler);
}

void CThumbsListCtrl::StartLoader(std::unique_ptr<CThumbListDesc> desc) {
    // The newest load is the one that fills the strip; older loaders stop at their next check.
    desc->m_generation = m_loadGeneration.fetch_add(1) + 1;
    {
        std::lock_guard lock(m_loadersMutex);
        ++m_liveLoaders;
    }
    std::thread([this, d = std::move(desc)]() mutable { LoaderThreadProc(std::move(d)); }).detach();
}

bool CThumbsListCtrl::LoadersRunning() {
    std::lock_guard lock(m_loadersMutex);
    return m_liveLoaders != 0;
}

void CThumbsListCtrl::LoaderEnd(std::unique_ptr<CThumbListDesc> desc, bool ran) {
    // A loader that never became the running one leaves the flag and the events to the one that did.
    if (ran) {
        m_loading = 0;
        desc->m_files.clear();
        m_stopEvent.Reset();
        m_stoppedEvent.Set();
    }
    desc.reset();
    std::lock_guard lock(m_loadersMutex);
    --m_liveLoaders;
    // Notified under the lock: a destructor waiting for the count cannot go before this thread lets go.
    m_loadersDone.notify_all();
}

int CThumbsListCtrl::LoaderThreadProc(std::unique_ptr<CThumbListDesc> desc) {
    bool stopSeen = false;
    const auto stopRequested = [&] {
        if (!stopSeen)
            stopSeen = desc->m_generation != m_loadGeneration.load() || m_stopEvent.Wait(0) == WAIT_OBJECT_0;
        return stopSeen;
    };
    // Before this loader runs, the stop event belongs to the running one (a newer load set it to take its
    // place), and a look at it would take it away: only a newer load than this one, or the strip's end,
    // stops this one now.
    if (desc->m_generation != m_loadGeneration.load() || !desc->m_list || !cvplat::IsWindow(desc->m_listWnd)) {
        desc->m_finish = 0;
        LoaderEnd(std::move(desc), false);
        return 1;
    }
    // Become the running loader; an older one is told to stop and waited for without holding the lock.
    ++m_waitingLoaders;
    for (;;) {
        {
            CSingleLock lock(&m_loaderLock, TRUE);
            if (desc->m_generation != m_loadGeneration.load()) {
                --m_waitingLoaders;
                LoaderEnd(std::move(desc), false);
                return 1;
            }
            if (!m_loading) {
                m_stopEvent.Reset();
                m_stoppedEvent.Reset();
                m_loading = 1;
                break;
            }
            m_stopEvent.Set();
        }
        m_stoppedEvent.Wait(50);
    }
    --m_waitingLoaders;

    if (m_thumbThread && m_thumbThread->ThreadId())
        m_thumbThread->FlushUrgentRequests(kFlushWaitMs);

    const HWND window = desc->m_listWnd;
    // The strip's items go on the window's thread, which holds item pointers between its messages: the
    // loader waits for it, and gives up only when told to stop or when the window has gone.
    const auto clearUnlockedItems = [&] {
        DWORD_PTR answer = 0;
        while (!SendMessageTimeoutW(window, WM_THUMB_CLEAR_ITEMS, 1, 0, SMTO_NORMAL, kClearWaitMs, &answer))
            if (GetLastError() != ERROR_TIMEOUT || stopRequested())
                return;
    };
    const int files = static_cast<int>(desc->m_files.size());
    const bool kardle = desc->m_workMode == kModeKardle;
    const std::uint64_t now = thumbstrip::NowInZone(desc->m_timeZone);
    const auto request = [&](CThumbItemData *item, const char *tag) {
        PostThumbRequest(WM_THUMB_REQUEST, MakeRequest(*item, now, desc->m_force, tag));
        item->m_flags |= kThumbBackgroundRequest;
    };
    const auto pictureLike = [](const CThumbItemData *item) { return (item->m_fileType >> 16) != 0; };
    const auto unrequested = [](const CThumbItemData *item) {
        return !(item->m_flags & (kThumbBackgroundRequest | kThumbUrgentRequest)) && !(item->m_fileType & 0xFFFF);
    };

    if (files > 0) {
        const int w = desc->m_clientWidth, h = desc->m_clientHeight;
        m_columns = std::max(1, (w - 20) / std::max(1, m_cellWidth.load()));
        if (m_layoutUnsettled && desc->m_visibleWindow) {
            const int cell = std::clamp((w - 25) / m_columns - 2, 60, 268);
            m_cellWidth = cell;
            m_cellHeight = cell;
        }
        const int rows = std::max(0, (h - 5 + desc->m_spacingX) / (m_cellHeight + desc->m_spacingX));
        const int visible = (rows + 1) * m_columns;

        if (m_watcher)
            m_watcher->StopWatchingAll();
        // Old unlocked items go before the new ones come; a removal posted to the window would land
        // after the loader's first items.
        if (GetFileCount() > 0 && desc->m_focus < 1)
            clearUnlockedItems();

        const int limit = 0x7FFFFFFF / (desc->m_spacingX + m_cellHeight) * m_columns;
        if (static_cast<int>(desc->m_files.size()) > limit) {
            desc->m_files.resize(static_cast<std::size_t>(limit));
            if (!kardle)
                PostLoadStatus(
                    cvtext::Label("Messages/Panes/Statusbar/Strings/Progress/Too many items in the thumbstrip."));
        }
        if (m_watcher && desc->m_watch && !desc->m_folder.empty())
            WatchFolder(desc->m_folder, desc->m_watchFolderNames);

        // Wave one: what the strip held already.
        int present = 0;
        {
            CSingleLock lock(&m_itemLock, TRUE);
            present = static_cast<int>(m_items.size());
            for (CThumbItemData *item : m_items) {
                if (stopRequested())
                    break;
                if (!(item->m_fileType & 0xFFFF))
                    request(item, "tjlc");
            }
        }
        m_topOffset = ThumbTopOffset(h, m_cellHeight, m_columns, desc->m_centreSingleColumn != 0);

        const std::u16string loadingText =
            cvtext::Label("Messages/Panes/Statusbar/Strings/Progress/Loading Thumbstrip");
        const int count = static_cast<int>(desc->m_files.size());
        int failures = 0;
        bool redrawOn = true, focusDone = false;
        const auto setRedraw = [&](bool on) {
            if (on != redrawOn)
                PostMessageW(window, WM_SETREDRAW, on ? TRUE : FALSE, 0);
            redrawOn = on;
        };
        for (int i = 0; i < count; ++i) {
            if (stopRequested())
                break;
            const int n = present + i;
            if (n % 50 == 0 && !kardle)
                PostLoadStatus(Format(u"%s (%d / %d) ...", loadingText, n, count));
            CThumbItemData *item = CreateItem(n, desc->m_files[static_cast<std::size_t>(i)], nullptr, 1);
            if (!item)
                ++failures;
            if (i == 0 && desc->m_focus <= 0 && !cvplat::IsWindow(window))
                break;
            if (i == visible - 1 || (count < visible && i == count - 1)) {
                setRedraw(true);
                m_forceRender = 1;
            } else {
                setRedraw(false);
            }
            if (desc->m_batchSelect && item)
                PostMessageW(window, WM_THUMB_SELECT_ITEM, static_cast<WPARAM>(item->m_index), 1);
            if (!focusDone && (i == desc->m_focus + visible || i == count - 1)) {
                focusDone = true;
                if (desc->m_focus >= 0 && desc->m_focus <= i) {
                    CSingleLock lock(&m_itemLock, TRUE);
                    const int focusAt = present + desc->m_focus;
                    PostMessageW(window, WM_THUMB_SELECT_ITEM, static_cast<WPARAM>(focusAt), 3);
                    CThumbItemData *focus = GetThumbItem(focusAt);
                    if (focus && pictureLike(focus)) {
                        request(focus, "tklc");
                        const int last = std::min(desc->m_focus + visible, count - failures);
                        for (int p = std::max(0, desc->m_focus - visible); p < last; ++p) {
                            CThumbItemData *near = p == desc->m_focus ? nullptr : GetThumbItem(present + p);
                            if (near && pictureLike(near) && unrequested(near))
                                request(near, "tllc");
                        }
                    }
                }
            }
        }
        setRedraw(true);
        m_layoutUnsettled = 0;
        if (!desc->m_force && !stopRequested())
            PostMessageW(window, WM_THUMB_AUTO_ROTATE, 0, 0);

        // Wave three: everything still without a request.
        for (int i = 0; !stopRequested(); ++i) {
            CSingleLock lock(&m_itemLock, TRUE);
            if (i >= static_cast<int>(m_items.size()))
                break;
            CThumbItemData *item = m_items[static_cast<std::size_t>(i)];
            if (item && unrequested(item))
                request(item, "tmlc");
        }
    } else {
        if (stopRequested()) {
            LoaderEnd(std::move(desc), true);
            return 1;
        }
        if (desc->m_emptyLoad) {
            if (m_watcher)
                m_watcher->StopWatchingAll();
            clearUnlockedItems();
        } else if (m_watcher && desc->m_watch && !desc->m_folder.empty()) {
            WatchFolder(desc->m_folder, desc->m_watchFolderNames);
        }
    }

    if (desc->m_finish && !stopRequested()) {
        PostMessageW(window, WM_SETREDRAW, TRUE, 1);
        if (!kardle)
            PostLoadStatus(cvtext::Label("Messages/Panes/Statusbar/Strings/Progress/Done loading Thumbstrip."));
    }
    LoaderEnd(std::move(desc), true);
    return 1;
}
