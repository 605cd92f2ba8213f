// Adding folders to the library and keeping the folder list in step with the catalogue: the Add Folder
// dialog, entering one folder, the recursive folder scan that lists every folder below holding enough
// media files, the rescans, the fill of the list and its refresh after each agent pass, and the folder
// path messages of the change log.
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "library/folder_texts.h"
#include "library/folder_view.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"
#include "shell/desk_debug_log.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/fd_io.h"
#include "cvplatform/files.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/agent.h"
#include "cvstore/folder_analysis.h"
#include "cvstore/images.h"
#include "cvstore/store_lock.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

using namespace cvlibrary;

namespace {

constexpr const char *kRetrievalFailure = "Messages/Panes/Folderlist/Errors/Folder List Retrieval Failure/Text as "
                                          "Help/Failed to retrieve the list of folders to be monitored";
constexpr const char *kSystemErrorTitle =
    "Messages/Panes/All/Popups/Titles/Application Name System Error/Corvane Pixtrade: System Error";
// The unreadable folders a scan's message names; the rest are left at an ellipsis.
constexpr std::size_t kUnreadableShown = 10;
constexpr const char *kNoSupportedFiles = "Messages/Panes/Folderlist/Errors/No Supported Files in Folder/Text as "
                                          "Help/No supported files were found in the specified folder.";
constexpr const char *kBrowseTitle = "Messages/Dialogs/Folder/Add Library Folder/Remark/Text as Help/Select a folder "
                                     "to add to the Corvane library";
constexpr int kLibraryTreeSlot = 1; // the Library pane's tree among the three shell trees

// Folders the scan never descends into unless told to scan everything: the system's own trees stand
// where another system keeps its Windows folder.
constexpr const char16_t *kSystemFolders[] = {u"/proc", u"/sys", u"/dev", u"/run"};

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    // Sizes are compared first because the three-iterator form of std::equal would otherwise read
    // past the end of a shorter second text. Folding works one code unit at a time, so letters
    // outside the basic plane match only when identical.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return QChar::toLower(static_cast<char32_t>(x)) == QChar::toLower(static_cast<char32_t>(y));
           });
}

// "Temp" and "TMP" are skipped in any mixture of case, while RECYCLER has to be written in
// capitals.
bool SkippedFolderName(std::u16string_view name) {
    return EqualNoCase(name, u"temp") || EqualNoCase(name, u"tmp") || name == u"RECYCLER";
}

// The extension of a file name: the text after its last dot, or the whole name without one.
std::u16string_view ExtensionOf(std::u16string_view name) {
    const auto dot = name.find_last_of(u'.');
    return dot == std::u16string_view::npos ? name : name.substr(dot + 1);
}

// The kinds whose extension list holds the extension, in the order the managed list puts them; a file
// that matches the scan's list n times adds to the first n of them (the last one again past the end).
std::vector<int> KindsOf(const CCorvaneDoc *doc, std::u16string_view extension) {
    std::vector<int> kinds;
    if (!doc)
        return kinds;
    const std::pair<const std::vector<std::u16string> *, int> lists[] = {
        {&doc->m_PhotoExtensions, kCountPhotos},         {&doc->m_MusicExtensions, kCountMusic},
        {&doc->m_VideoExtensions, kCountVideos},         {&doc->m_CvsiExtensions, kCountCvsis},
        {&doc->m_SchematicExtensions, kCountSchematics},
    };
    for (const auto &[list, kind] : lists)
        if (std::any_of(list->begin(), list->end(), [&](const std::u16string &e) { return EqualNoCase(e, extension); }))
            kinds.push_back(kind);
    return kinds;
}

// The folder list's icon for a folder's music, photo and video counts.
int FolderIcon(const int32_t *counts, int32_t total) {
    const bool music = counts[kCountMusic] > 0, photos = counts[kCountPhotos] > 0, videos = counts[kCountVideos] > 0;
    if (photos && videos && music)
        return 11;
    if (videos && music)
        return 10;
    if (photos && music)
        return 9;
    if (photos && videos)
        return 8;
    if (videos)
        return 7;
    if (photos)
        return 2;
    if (music)
        return 1;
    return total > 0 ? 5 : 6;
}

// The Library tree's image for a folder list icon.
int TreeImageOfIcon(int icon) {
    switch (icon) {
    case 1:
        return 7;
    case 2:
        return 6;
    case 5:
        return 8;
    case 6:
        return 9;
    default:
        // The five icons from 7 to 11 lie three places further on in the tree's images: 7 gives 10
        // and 11 gives 14. Any other value that has no case of its own gives 0.
        return icon >= 7 && icon <= 11 ? icon + 3 : 0;
    }
}

// Closes the folder however its block is left. A unique_ptr does not call its deleter for null, so
// a failed opendir needs no extra care.
struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::string Utf8(const std::u16string &text) {
    return cvplat::Utf16ToUtf8(text);
}

} // namespace

// --- Add Folder ---------------------------------------------------------------------------------------------

void CFolderView::OnAddLibraryFolder() {
    AddLibraryFolder();
}

void CFolderView::AddLibraryFolder() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CXTBrowseDialog dlg(this);
    dlg.SetTitle(cvtext::Help(kBrowseTitle));
    std::u16string start = CfgText("LastFolderAdded");
    // The dialog opens at the folder added last, or at the documents folder on first use. The
    // choice is saved before scanning, so it is remembered whatever the scan finds.
    if (start.empty() && doc)
        start = doc->m_strDocumentsFolder;
    dlg.SetSelPath(start);
    if (dlg.DoModal() != IDOK)
        return;
    const std::u16string path = dlg.GetSelPath();
    SetCfgText("LastFolderAdded", path);
    g_UserCfg.Save();
    const bool episodes = doc && doc->m_nLibraryViewMode == kViewEpisodes;
    // Exactly one of the two follow-ups is asked for: the episode view has its episodes
    // recalculated, and the other views have the first new row selected and mark the episodes
    // stale.
    AddFolder(path, !episodes, episodes, 0);
    if (!episodes)
        m_bEpisodesStale = TRUE;
    CVGUI_DEBUG(2) << "Finished adding the path to the library " << Utf8(path) << std::endl;
}

// Enters one folder in the catalogue, marks it in the tree and starts a scan on a worker thread,
// so it returns before the files have been counted. If the catalogue gives no number or no record
// for the path, it stops before anything is queued. The last parameter is unnamed and has no
// effect.
void CFolderView::AddFolder(const std::u16string &pathIn, int bSelectAfterScan, int bEpisodesAfterScan, int nExtraFlags,
                            int) {
    m_bLibraryChanged = TRUE;
    const std::u16string path = CollapseSeparators(pathIn);
    uint64_t flags = 0;
    const uint32_t folder = CvDbE_LookupDirectory(Utf8(path).c_str(), &flags, 1);
    ShellItemData *record = folder ? CatalogueItemData(folder) : nullptr;
    if (!record)
        return;
    // The catalogue queues the folder for the agent and wakes it.
    CvDb_EditDirectoryItemW(path.c_str(), 0, CV_FOLDER_KNOWN, nExtraFlags | CV_FOLDER_MONITORED,
                            nExtraFlags | CV_FOLDER_MONITORED | CV_FOLDER_EXCLUDED, 1);
    {
        // The block ends the tree lock before the scan starts, as the worker takes the same lock
        // to write its counts into the tree.
        auto lock = m_folderTree.Lock();
        if (HTREEITEM item = m_folderTree.ExpandToPath(path)) {
            if (ShellItemData *data = m_folderTree.GetData(item))
                m_folderTree.MarkAncestors(&data);
            m_folderTree.SetItemState(item, TVIS_BOLD, TVIS_BOLD);
        }
    }
    // Any extra flag at all makes this a hidden scan, which reaches AddFolderToList in ScanFolder.
    StartFolderScan(record, TRUE, bSelectAfterScan, FALSE, bEpisodesAfterScan, nExtraFlags != 0);
}

// --- Starting scans -------------------------------------------------------------------------------------------

void CFolderView::RunWorker(std::function<void()> work) {
    std::lock_guard lock(m_workersLock);
    ++m_nWorkers;
    m_workers.emplace_back([this, work = std::move(work)] {
        work();
        --m_nWorkers;
    });
}

void CFolderView::StartFolderScan(ShellItemData *record, BOOL bScanBelow, BOOL bSelectAfterScan, BOOL bReportNone,
                                  BOOL bEpisodesAfterScan, BOOL bHidden) {
    if (!record)
        return;
    // The caller's switches become one set of bits, because the scan needs them at several depths.
    // The first is inverted: bScanBelow set to FALSE adds kScanNoDescent.
    int flags = bSelectAfterScan ? kScanSingle | kScanSelectFirst : kScanSingle;
    if (!bScanBelow)
        flags |= kScanNoDescent;
    if (bReportNone)
        flags |= kScanReportNone;
    if (bEpisodesAfterScan)
        flags |= kScanEpisodesAfter;
    if (bHidden)
        flags |= kScanHidden;
    // Reset before the worker starts, since ScanFolder takes a path as the first one listed only
    // while this count is 1.
    m_nAppendedRows = 0;
    // The worker gets its own copy of the path and does not depend on the record still existing
    // when it runs.
    RunWorker([this, path = record->path, flags] { SingleFolderScan(path, flags); });
}

void CFolderView::ReportUnreadableFolder(const std::u16string &path) {
    std::lock_guard lock(m_unreadableLock);
    m_unreadableFolders.push_back(path);
}

std::vector<std::u16string> CFolderView::TakeUnreadableFolders() {
    std::lock_guard lock(m_unreadableLock);
    // Taking the list also empties it under the same lock, so a folder is named in one message and
    // not again after the next scan.
    return std::exchange(m_unreadableFolders, {});
}

// Runs on a worker thread: it scans the path and then tells the user and the pane about the
// outcome. Changes to the view are posted to the pane's window rather than made here, so they take
// place on the window's own thread.
void CFolderView::SingleFolderScan(std::u16string path, int nFlags) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const HWND pane = GetSafeHwnd();
    std::vector<std::u16string> extensions;
    if (doc)
        extensions = doc->m_ManagedMediaExtensions;
    std::u16string first;
    // The result covers the whole branch scanned, so 0 means that no file matched in any folder
    // visited, not just in the topmost one.
    const int found = ScanFolder(path, extensions, nFlags, first);
    if (const std::vector<std::u16string> unreadable = TakeUnreadableFolders(); !unreadable.empty()) {
        std::u16string text = u"These folders could not be read, so the Library does not show their files:";
        for (std::size_t i = 0; i < unreadable.size() && i < kUnreadableShown; ++i)
            text += u"\n" + unreadable[i];
        // With 12 unreadable folders the message names 10 and ends with an ellipsis; with exactly
        // 10 there is no ellipsis.
        if (unreadable.size() > kUnreadableShown)
            text += u"\n…";
        MessageBoxW(nullptr, text.c_str(), cvtext::Label(kErrorTitle).c_str(), MB_OK | MB_ICONWARNING);
    }
    if (found == 0 && (nFlags & kScanReportNone))
        MessageBoxW(nullptr, cvtext::Help(kNoSupportedFiles).c_str(), cvtext::Label(kErrorTitle).c_str(), MB_OK);
    // The path stays empty when the scan added no new row, and then the selection is left alone. A
    // row that has gone since gives -1, which becomes row 0.
    if (!first.empty() && (nFlags & kScanSelectFirst))
        ::PostMessageW(pane, WM_SELECT_FOLDER_ROW, static_cast<WPARAM>(std::max(0, FindRowByPath(first))), 0);
    if (nFlags & kScanEpisodesAfter)
        ::PostMessageW(pane, WM_RECALCULATE_EPISODES, 0, 0);
}

int CFolderView::RescanLibrary() {
    std::vector<std::u16string> paths;
    {
        // The paths are copied under the lock and the worker uses the copies. Scanning while
        // holding the lock would block the list for as long as the disk takes, and ScanFolder
        // takes the same lock itself.
        std::lock_guard list(m_rows.ListLock());
        for (int row = 0; row < m_rows.Count(); ++row)
            if (std::u16string path = m_rows.Row(row).texts[kColFullPath]; !path.empty())
                paths.push_back(std::move(path));
    }
    CCorvaneDoc *doc = GetCorvaneDoc();
    std::vector<std::u16string> extensions = doc ? doc->m_AllMediaExtensions : std::vector<std::u16string>{};
    // Every library folder has a row of its own, so the rescan never descends.
    RunWorker([this, paths = std::move(paths), extensions = std::move(extensions)] {
        std::u16string first;
        for (const std::u16string &path : paths)
            ScanFolder(path, extensions, kScanSingle | kScanNoDescent, first);
    });
    return 0;
}

// Unlike RescanLibrary, this starts from the catalogue's watched folders rather than from the
// rows, and it descends into subfolders, so it also finds folders that have no row yet.
int CFolderView::StartScanThread() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    std::vector<std::u16string> extensions = doc ? doc->m_AllMediaExtensions : std::vector<std::u16string>{};
    RunWorker([this, extensions = std::move(extensions)] {
        CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
        if (CvDb_GetDirectoryList(&list, CV_FOLDER_MONITORED, 0, "em22") != 0) {
            // The list is freed on the failing path too, before the message box, which waits for
            // the user.
            CvMarkup_FreeKwAllocList(&list);
            MessageBoxW(nullptr, cvtext::Help(kRetrievalFailure).c_str(), cvtext::Label(kErrorTitle).c_str(), MB_OK);
            return;
        }
        std::vector<std::u16string> paths;
        for (int32_t i = 0; i < list.count; ++i)
            paths.push_back(cvplat::Utf8ToUtf16(reinterpret_cast<const char *>(list.keys[i])));
        // The keys are C strings owned by the list. They were copied and converted above, so the
        // list can go before the long scan begins.
        CvMarkup_FreeKwAllocList(&list);
        std::u16string first;
        for (const std::u16string &path : paths)
            ScanFolder(path, extensions, kScanMonitored, first);
    });
    return 0;
}

void CFolderView::ScanMyPictures() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const std::u16string pictures = cvplat::Utf8ToUtf16(cvplat::UserFolder(CSIDL_MYPICTURES).string());
    const std::u16string second = doc ? doc->m_strPicturesFolder : std::u16string();
    // When both settings name the same folder, the second becomes an empty string and is passed
    // over, so the folder is not scanned twice at the same time.
    for (const std::u16string &path : {pictures, second == pictures ? std::u16string() : second}) {
        if (path.empty())
            continue;
        uint64_t flags = 0;
        const uint32_t folder = CvDbE_LookupDirectory(Utf8(CollapseSeparators(path)).c_str(), &flags, 1);
        ShellItemData *record = folder ? CatalogueItemData(folder) : nullptr;
        if (!record)
            return;
        m_nAppendedRows = 0;
        RunWorker([this, p = record->path] { SingleFolderScan(p, kScanSingle | kScanReportNone); });
    }
}

// --- The folder scan ------------------------------------------------------------------------------------------

int CFolderView::ScanFolder(const std::u16string &pathIn, const std::vector<std::u16string> &extensions, int nFlags,
                            std::u16string &firstListed) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const int minSize = doc ? doc->m_nMinFileSize : 1;
    // At least one match is needed even if the setting is 0 or less, since a folder is listed from
    // inside the loop over matches.
    const int minAmount = std::max(1, doc ? doc->m_nMinFileAmount : 1);
    const std::u16string path = CollapseSeparators(pathIn);
    const std::string native = Utf8(path);

    int count = 0;
    bool largeSeen = false, listed = false;
    std::array<int32_t, 5> kinds{};
    int row = -1;
    if (DirHandle dir{opendir(native.c_str())}) {
        while (const dirent *entry = readdir(dir.get())) {
            // This passes over hidden files as well as the entries "." and "..".
            if (entry->d_name[0] == '.')
                continue;
            const std::string full = native + "/" + entry->d_name;
            struct stat status {};
            // Only regular files count: a named pipe named like a picture is none, and opening it would hang.
            // A link counts only when it leads to a file inside the Library, never to a system file.
            if (::stat(full.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || !IsReadableMediaFile(full))
                continue;
            const std::u16string name = cvplat::Utf8ToUtf16(entry->d_name);
            const std::u16string_view extension = ExtensionOf(name);
            const std::vector<int> fileKinds = KindsOf(doc, extension);
            int matches = 0;
            for (const std::u16string &wanted : extensions) {
                if (!EqualNoCase(wanted, extension))
                    continue;
                // The count is of matches, not files: an extension that stands twice in the list
                // counts its file twice.
                ++count;
                // With two kinds found for an extension, the first match adds to the first kind,
                // the second match to the second kind, and a third match to the second again, as
                // min(2, 1) is 1.
                if (!fileKinds.empty())
                    ++kinds[static_cast<size_t>(
                        fileKinds[std::min<size_t>(static_cast<size_t>(matches), fileKinds.size() - 1)])];
                ++matches;
                const auto size = static_cast<uint64_t>(status.st_size);
                // The minimum is in whole kilobytes, rounded down: with a minimum of 10, a file of
                // 10240 bytes is enough and one of 10239 is not, because it shifts down to 9. A
                // minimum of 0 accepts empty files too.
                if (minSize == 0 || size >= (uint64_t{1} << 32) || (size >> 10) >= static_cast<uint64_t>(minSize))
                    largeSeen = true;
                // One large file is enough for the whole folder. With a minimum amount of 3 and
                // files of 1, 50 and 2 KB against a 10 KB limit, the second file sets largeSeen
                // and the third lists the folder.
                if (!largeSeen || listed || count < minAmount)
                    continue;
                // The row is added as soon as the folder qualifies, while reading goes on. The
                // counts are not final yet, so they are written after the loop.
                row = AddFolderToList(path, !(nFlags & kScanHidden), TRUE, (nFlags & kScanHidden) ? 0x400 : 0);
                listed = true;
                // The first newly added row of the whole scan gives the path to select later. The
                // string is shared by all levels of the recursion, so a subfolder does not replace
                // a path found above it.
                if (row >= 0 && firstListed.empty() && m_nAppendedRows == 1)
                    firstListed = path;
            }
        }
    }

    if (listed) {
        // The kinds of the files that matched, as far as the folder has been read.
        if (ShellItemData *record = FindFolderRecord(path); record && record->catalogue) {
            FolderRecord *folder = record->catalogue;
            // A listed folder counts as watched and no longer excluded. The pending mark makes the
            // next refresh in FillFolderList analyse it properly and replace these provisional
            // counts; the total is not written here.
            folder->flags &= ~(uint64_t{CV_FOLDER_FLUSHED} | CV_FOLDER_EXCLUDED);
            folder->flags |= CV_FOLDER_STATISTICS_PENDING | CV_FOLDER_MONITORED;
            for (size_t k = 0; k < kinds.size(); ++k)
                folder->analysis_counters[k] = kinds[k];
        }
    }
    // This does not ask for a new row: a folder already known has its count and tree label brought
    // up to date as well. Folders below the minimum amount keep their old figures.
    if (ShellItemData *record = FindFolderRecord(path); record && count > 0 && count >= minAmount) {
        record->totalFiles = count;
        if (row >= 0) {
            std::lock_guard list(m_rows.ListLock());
            m_rows.SetText(row, kColFiles, Number(count));
        }
        auto lock = m_folderTree.Lock();
        // The record may have no item in this tree, or one deleted since, so the handle is checked
        // under the tree lock. The label then reads like "Holiday (37)".
        if (HTREEITEM item = record->treeItems[kLibraryTreeSlot]; item && m_folderTree.IsItem(item)) {
            m_folderTree.SetItemText(
                item, QString::asprintf("%s (%d)", Utf8(record->name).c_str(), count).toStdU16String().c_str());
            m_folderTree.SetItemState(item, TVIS_BOLD, TVIS_BOLD);
        }
    }
    if (row >= 0)
        PostRowsChanged();

    int below = 0;
    if (!(nFlags & kScanNoDescent)) {
        // Once a folder has been listed, its subfolders are scanned without the request to select
        // the first row.
        const int passed = listed ? nFlags & ~kScanSelectFirst : nFlags;
        // The subfolders' names are read and the folder closed before the descent, so that a deep tree
        // holds one open folder at a time rather than one per level.
        std::vector<std::u16string> subfolders;
        if (DirHandle dir{opendir(native.c_str())}) {
            while (const dirent *entry = readdir(dir.get())) {
                if (entry->d_name[0] == '.')
                    continue;
                const std::string full = native + "/" + entry->d_name;
                struct stat status {};
                // Symlinked folders are never followed: a link back up would never end.
                if (::lstat(full.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
                    continue;
                const std::u16string name = cvplat::Utf8ToUtf16(entry->d_name);
                // The root needs its own case: joining gives "/proc" rather than "//proc", and the
                // comparison with the system folders below depends on that exact form.
                const std::u16string sub = path == u"/" ? u"/" + name : path + u"/" + name;
                // These folders are left out by name or by full path. A folder called proc
                // elsewhere, such as "/home/proc", is scanned like any other.
                if (!(nFlags & kScanEverything) &&
                    (SkippedFolderName(name) || std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                                                            [&](const char16_t *s) { return sub == s; })))
                    continue;
                subfolders.push_back(sub);
            }
        } else if (errno != ENOENT && errno != ENOTDIR) {
            // A folder that has gone (renamed or deleted meanwhile) is no reading failure.
            ReportUnreadableFolder(path);
        }
        for (const std::u16string &sub : subfolders)
            below += ScanFolder(sub, extensions, passed, firstListed);
    }
    return count + below;
}

// --- Filling and refreshing the list --------------------------------------------------------------------------

void CFolderView::FillFolderList(BOOL bRefresh) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
    if (CvDb_GetDirectoryList(&list, 1, 0, "lffd") != 0) {
        CvMarkup_FreeKwAllocList(&list);
        MessageBoxW(nullptr, cvtext::Help(kRetrievalFailure).c_str(), cvtext::Label(kSystemErrorTitle).c_str(),
                    MB_OK | MB_ICONERROR);
        return;
    }
    std::vector<std::u16string> paths;
    for (int32_t i = 0; i < list.count; ++i)
        paths.push_back(cvplat::Utf8ToUtf16(reinterpret_cast<const char *>(list.keys[i])));
    CvMarkup_FreeKwAllocList(&list);

    // The analysis table: the managed kinds' extensions, each with the kind it counts for.
    std::vector<std::string> extensions;
    // Runs parallel to the extensions: entry i names the kind to which counter i is added. Both
    // vectors must grow together, as they do below.
    std::vector<int> kindOfExtension;
    if (doc) {
        const std::tuple<int, const std::vector<std::u16string> *, int> kinds[] = {
            {doc->m_bManagePhotos, &doc->m_PhotoExtensions, kCountPhotos},
            {doc->m_bManageMusic, &doc->m_MusicExtensions, kCountMusic},
            {doc->m_bManageVideos, &doc->m_VideoExtensions, kCountVideos},
            {doc->m_bManageCvsis, &doc->m_CvsiExtensions, kCountCvsis},
            {doc->m_bManageSchematics, &doc->m_SchematicExtensions, kCountSchematics},
        };
        for (const auto &[managed, names, kind] : kinds)
            if (managed)
                for (const std::u16string &name : *names) {
                    extensions.push_back(Utf8(name));
                    kindOfExtension.push_back(kind);
                }
    }
    // The pointers lead into the strings of the vector above, so that vector must not change from
    // here until the last analysis is done.
    std::vector<const char *> table;
    for (const std::string &e : extensions)
        table.push_back(e.c_str());
    // One element more than the table keeps the buffer from being empty when no kind is managed.
    std::vector<int32_t> counters(table.size() + 1);

    bool anyListed = false;
    for (std::u16string path : paths) {
        // The trailing slash is cut so that the path matches the form used for rows and for
        // joining names. The root, one character long, keeps its slash.
        if (path.size() > 1 && path.back() == u'/')
            path.pop_back();
        FolderRecord *folder = nullptr;
        CvDbE_GetFolderLpid(CvDbi_GetFolderIndex(Utf8(path).c_str(), 1), &folder);
        ShellItemData *record = folder ? CatalogueItemData(folder->index) : nullptr;
        if (!record)
            continue;
        // The GUI thread marks folders for a scan while this runs: the record's flags are read, and the
        // counts and flags written back, under the store lock.
        uint64_t flags;
        {
            CvStoreLockHold hold;
            flags = folder->flags;
        }
        // A refresh after an agent pass would otherwise touch every folder in the library; the
        // pending mark limits it to those that changed.
        if (bRefresh && !(flags & CV_FOLDER_STATISTICS_PENDING))
            continue;
        int32_t *counts = folder->analysis_counters;
        const bool someCounted = std::any_of(counts, counts + 5, [](int32_t c) { return c != 0; });
        // Counts are taken again when they are marked as outdated, when a scan was requested, or
        // when kinds are counted but the total is still 0, which is the state ScanFolder leaves
        // behind.
        if ((flags & (CV_FOLDER_STATISTICS_PENDING | CV_FOLDER_SCAN_REQUESTED)) ||
            (counts[kCountAll] == 0 && someCounted)) {
            if (folder->first_image == 0 && doc) {
                // A folder the catalogue holds no image of yet: its media files are entered first.
                if (DirHandle dir{opendir(Utf8(path).c_str())})
                    while (const dirent *entry = readdir(dir.get())) {
                        const std::u16string name = cvplat::Utf8ToUtf16(entry->d_name);
                        const auto &all = doc->m_AllMediaExtensions;
                        if (name[0] != u'.' &&
                            std::any_of(all.begin(), all.end(),
                                        [&](const std::u16string &e) { return EqualNoCase(e, ExtensionOf(name)); }) &&
                            cvplat::IsRegularFile(Utf8(path + u"/" + name).c_str()))
                            CvDbE_SpecifyImageFilenameU((path + u"/" + name).c_str(), u'/', 0);
                    }
            }
            // The buffer is used again for each folder, so the previous folder's figures must be
            // cleared first.
            std::fill(counters.begin(), counters.end(), 0);
            // The analysis fills the private buffer before the lock is taken, and the lock then
            // covers just the copying into the record. Other users of the store do not wait for
            // the counting here.
            CvDb_AnalyzeFolder(folder, nullptr, table.data(), counters.data(), static_cast<uint32_t>(table.size()));
            CvStoreLockHold hold;
            std::fill(counts, counts + 6, 0);
            // Several extensions may belong to one kind: 12 jpg and 3 png files, both listed as
            // photos, give 15 photos and a total of 15.
            for (size_t i = 0; i < table.size(); ++i) {
                counts[kCountAll] += counters[i];
                counts[kindOfExtension[i]] += counters[i];
            }
            // The mark is cleared under the same lock as the new counts, so that no other holder
            // of the lock sees old figures marked as finished.
            folder->flags &= ~uint64_t{CV_FOLDER_STATISTICS_PENDING};
        }
        // A folder with nothing in it gets no row, unless a scan was requested for it. The flags
        // are the copy read earlier, so clearing the pending mark above makes no difference here.
        if (counts[kCountAll] == 0 && std::all_of(counts, counts + 5, [](int32_t c) { return c == 0; }) &&
            !(flags & CV_FOLDER_SCAN_REQUESTED))
            continue;
        anyListed = true;

        const int icon = FolderIcon(counts, counts[kCountAll]);
        int row;
        {
            std::lock_guard lock(m_rows.ListLock());
            // Looking up and appending happen under one lock. If it were released between them, a
            // scan on another thread could add the same folder and leave two rows.
            row = bRefresh ? FindRowByPath(path) : m_rows.Find(record);
            if (row < 0) {
                row = m_rows.Append(record, icon, LastPart(path));
                m_rows.SetText(row, kColFolderName, LastPart(path));
                m_rows.SetText(row, kColFullPath, path);
                struct stat status {};
                // The disk is asked for the dates only if one is missing. If stat fails, the
                // fields stay as they were, and a date of 0 leaves its column empty.
                if ((record->modified == 0 || record->changed == 0) && ::stat(Utf8(path).c_str(), &status) == 0) {
                    record->modified = status.st_mtim.tv_sec;
                    record->changed = status.st_ctim.tv_sec;
                }
                if (record->changed > 0)
                    m_rows.SetText(row, kColCreated, DateText(record->changed));
                if (record->modified > 0)
                    m_rows.SetText(row, kColModified, DateText(record->modified));
            } else {
                // A known row keeps its texts and dates here, and just its icon follows the new
                // counts.
                m_rows.SetImage(row, icon);
            }
        }
        {
            auto lock = m_folderTree.Lock();
            // The tree is changed after the list lock has been released. A folder not yet opened
            // in the tree has no item, and its image is then not set here.
            if (HTREEITEM item = record->treeItems[kLibraryTreeSlot]; item && m_folderTree.IsItem(item))
                m_folderTree.SetItemImage(item, TreeImageOfIcon(icon), TreeImageOfIcon(icon));
        }
        UpdateFolderRow(record, row);
    }

    if (bRefresh) {
        std::lock_guard list(m_rows.ListLock());
        // From the last row up, because removing a row moves the later ones down by one: going
        // upward, the rows still to be visited keep their numbers.
        for (int row = m_rows.Count() - 1; row >= 0; --row) {
            if (FindFolderRecord(m_rows.Row(row).texts[kColFullPath]))
                continue;
            ShellItemData *record = m_rows.RecordOf(row);
            if (record) {
                auto lock = m_folderTree.Lock();
                if (HTREEITEM item = record->treeItems[kLibraryTreeSlot]; item && m_folderTree.IsItem(item))
                    m_folderTree.DeleteBranch(item);
            }
            // Removal needs the chain lock in addition to the list lock, and the tree lock has
            // been given back by then. Keep this order when adding code here.
            std::lock_guard chain(m_rows.ChainLock());
            m_rows.Remove(row);
        }
    } else if (!m_bFirstFillDone) {
        // The member makes this run once for the pane. Later fills do not clear the status text
        // again, nor do they ask for a folder a second time.
        m_bFirstFillDone = true;
        if (doc)
            doc->ClearStatusPane3(0);
        // A new user is asked to add a folder.
        if (!anyListed)
            ::PostMessageW(GetSafeHwnd(), WM_NO_LIBRARY_FOLDERS, 0x20, 0);
    }
    PostRowsChanged();
}

LRESULT CFolderView::OnScanPassDone(WPARAM wParam, LPARAM) {
    // Just the value 3 starts a refresh. It runs on a worker, because analysing folders would hold
    // up the window's message handling.
    if (wParam == 3)
        RunWorker([this] { RefreshLibraryThread(this); });
    return 0;
}

UINT CFolderView::RefreshLibraryThread(CFolderView *pView) {
    {
        std::unique_lock lock(pView->m_refreshLock);
        // Refreshes run one at a time. One that arrives while another is running is not dropped
        // but waits and then does its own pass, so changes made during the first are still picked
        // up. The condition is tested again after each wake-up, as several may be waiting.
        pView->m_refreshDone.wait(lock, [pView] { return !pView->m_bRefreshBusy; });
        pView->m_bRefreshBusy = true;
    }
    pView->FillFolderList(TRUE);
    {
        std::lock_guard lock(pView->m_refreshLock);
        pView->m_bRefreshBusy = false;
        // A refresh can change which pictures belong to an episode, so the current one is given up
        // along with the busy mark, under the same lock.
        pView->m_nCurrentEpisode = -1;
    }
    pView->m_refreshDone.notify_all();
    return 1;
}

// What is refreshed depends on the view: the episodes are recalculated, the file-system view has
// nothing to do yet, and the folder list sends its images to the agent. The last case changes no
// row itself.
void CFolderView::OnRefreshEpisodes() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const int mode = doc ? doc->m_nLibraryViewMode : kViewFolderList;
    if (mode == kViewEpisodes) {
        RecalculateEpisodes(FALSE);
        return;
    }
    if (mode == kViewFileSystem) {
        if (doc)
            doc->ShowComingSoon();
        return;
    }
    if (doc)
        doc->SetStatusText(
            cvtext::Label("Messages/Panes/Statusbar/Strings/Progress/Refreshing folder data...").c_str());
    // Every image of the selected folder, or of every folder: the agent reads the changed ones again.
    std::vector<FolderRecord *> folders;
    {
        std::lock_guard list(m_rows.ListLock());
        const int selected = SelectedRow();
        // A negative selection means that no row is selected, and then all rows are taken. The
        // records are gathered under the lock, and the slower walk through the images comes after
        // it.
        for (int row = 0; row < m_rows.Count(); ++row)
            if (selected < 0 || row == selected)
                if (ShellItemData *record = m_rows.RecordOf(row); record && record->catalogue)
                    folders.push_back(record->catalogue);
    }
    auto work = std::make_unique<CV_KWLIST_STRUCT_T>(CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr});
    for (FolderRecord *folder : folders) {
        CV_KWLIST_STRUCT_T images{0, 0, 1, nullptr, nullptr};
        CvDbE_GetFolderImageList(folder, &images);
        for (int32_t i = 0; i < images.count; ++i) {
            const char *name = CvDbE_LookupImageFilename(static_cast<uint32_t>(images.keys[i]));
            // An image whose name cannot be looked up, or whose folder has no path, is left out,
            // as no full path can be formed.
            if (!name || !folder->path)
                continue;
            const std::string full = Utf8(folder->path) + "/" + name;
            // The key is allocated with the library's own function because the list takes over the
            // string and CvMarkup_FreeKwAllocList releases it later. The extra byte holds the
            // closing zero, which the copy includes.
            auto *key = static_cast<char *>(CvMarkup_CallocN(full.size() + 1, 1, "ref8"));
            std::memcpy(key, full.c_str(), full.size() + 1);
            CvMarkup_ModifyKwList(work.get(), reinterpret_cast<uintptr_t>(key), 2, CV_KW_APPEND, "ref3");
        }
        // These keys are image numbers, not pointers, so the list is freed without freeing its
        // keys, unlike the one built for the agent.
        CvMarkup_FreeKwList(&images);
    }
    PassListToAgent(std::move(work));
}

// Hands the list to the store and keeps its owner in m_pAgentList, since the store goes on using
// the pointer after this call. The old list must not be freed before the new one has been passed.
// The lock keeps two callers from exchanging the lists at the same time.
void CFolderView::PassListToAgent(std::unique_ptr<CV_KWLIST_STRUCT_T> list) {
    std::lock_guard lock(m_workersLock);
    CvDbE_PassListToAgent(list.get());
    // Once the store holds the new list it no longer looks at the previous one: the agent took it (and
    // emptied it) or it was replaced, and what the agent never took is freed here.
    if (m_pAgentList)
        CvMarkup_FreeKwAllocList(m_pAgentList.get());
    m_pAgentList = std::move(list);
}

// --- Folder path messages -------------------------------------------------------------------------------------

LRESULT CFolderView::OnFolderPathMessage(WPARAM wParam, LPARAM lParam) {
    // The sender allocated the text, and taking it over here means that it is freed on every way
    // out, including the early one.
    const std::unique_ptr<std::u16string> path = cvplat::TakePayload<std::u16string>(wParam);
    if (!path || path->empty())
        return -1;
    // A 1 adds the folder without selecting a row or recalculating episodes, as the message does
    // not come from a user's command in this pane. Other values than 1 and 2 are accepted and do
    // nothing.
    if (lParam == 1) {
        AddFolder(*path, 0, 0, 0);
    } else if (lParam == 2) {
        // The path is tried both as a folder and as an image, since the message does not say which
        // it was. The image is removed only if the catalogue gives a number for it.
        CvDbE_RemoveFolderFromDatabase(path->c_str());
        if (const uint32_t image = CvDbE_SpecifyImageFilenameU(path->c_str(), u'/', 1))
            CvDbE_RemoveImage(image, nullptr);
    }
    return 0;
}

int CFolderView::RemoveFolderByPath(const std::u16string &path, BOOL bSelectNext) {
    const int row = FindRowByPath(path);
    // Without a row for the path there is nothing to remove and the result is 0; otherwise it is
    // what RemoveRow returns.
    return row < 0 ? 0 : RemoveRow(row, bSelectNext);
}
