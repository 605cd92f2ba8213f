// The folder-scan agent's thread: the passes over the work the catalogue hands it, the walk of one
// folder, the step of one file, and the scan extensions.
#include "library/scan_agent.h"

#include "document/corvanedoc.h"
#include "library/folder_view.h"
#include "library/scan_dialog.h"
#include "metadata/file_compartments.h"
#include "pictures/thumbnail_thread.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"
#include "shell/main_frame.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/file_time.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvstore/agent.h"
#include "cvstore/episodes.h"
#include "cvstore/folder_analysis.h"
#include "cvstore/images.h"
#include "cvstore/metadata_parse.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/xml_reader.h"

#include <QChar>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Past this many files handled the search context is refreshed during a pass.
constexpr int kRefreshEvery = 1500;
// The wait applies to each media file met while the thumbstrip is paused, so a folder of 60
// pictures then takes at least a minute to walk. It is a wait on the stop event, not a sleep, so a
// stop cuts it short.
constexpr int kPausedEntryWaitMs = 1000;

// Guards the list against a reload on the agent's thread while another caller is inside
// IsScanExtension.
std::mutex g_extensionsLock;
// Entries are compared with the text after a name's last dot, so an entry matches only when it is
// stored without a dot.
std::vector<std::u16string> g_extensions;

// unique_ptr calls its deleter only for a non-null pointer, so a failed opendir never leads to
// closedir on null.
struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Best effort, as the thumbnail thread does it: a raised nice value for this thread alone.
void LowerThisThreadsPriority() {
    // getpriority may return -1 as a valid nice value, so only errno, cleared beforehand, tells a
    // failure from a result. A thread at nice 0 goes to 5; if the value cannot be read, the
    // priority is left alone.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice + 5);
}

// Without a document, index 24 is used in place of its setting. The setting is atomic and read
// afresh on each call, so a change of zone applies from the next folder or file on.
void ZoneOf(const CCorvaneDoc *doc, int &hours, int &minutes) {
    SplitTimeZoneIndex(doc ? doc->m_nLocalTimeZone.load() : 24, hours, minutes);
}

// Only the returned number is used; the text written to the buffer is dropped. Callers take it
// once per folder walk or listed file, so the files of one walk share the same stamp.
std::uint64_t ScanTime(const CCorvaneDoc *doc) {
    int hours = 0, minutes = 0;
    ZoneOf(doc, hours, minutes);
    char text[64];
    return CvMarkup_GetTimeString(text, sizeof text, 0, hours, minutes);
}

// The handle is loaded once into a local, so the test and the post use the same value even if the
// document clears it in between. With no document or no window the line is simply dropped.
void PostToScanWindow(const CCorvaneDoc *doc, UINT control, const std::u16string &text) {
    if (HWND window = doc ? doc->m_hScanWindow.load() : nullptr)
        CScanDialog::PostLine(window, control, text);
}

void ShowScanWindow(const CCorvaneDoc *doc, BOOL show) {
    if (HWND window = doc ? doc->m_hScanWindow.load() : nullptr)
        CScanDialog::PostShow(window, show);
}

void PostNewKeywords(const CCorvaneDoc *doc) {
    if (CFrameWnd *frame = doc ? doc->m_pMainFrame : nullptr)
        if (HWND window = frame->GetSafeHwnd())
            ::PostMessageW(window, WM_NEW_KEYWORDS, 0, 0);
}

void RefreshSearchContext(ScanAgentParams *params) {
    // Only a context the document made is refreshed: the agent makes none of its own.
    if (CCorvaneDoc *doc = params->document; doc && doc->m_pSearchContext)
        CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    // Called even when there was no context to refresh, so a count of these calls counts the
    // refresh points reached, not the contexts rebuilt.
    if (params->onSearchContextRefreshed)
        params->onSearchContextRefreshed();
}

// A file the metadata reader cannot open enters the catalogue with its statistics alone.
void DigestFileStatus(ScanAgentParams *params, std::uint32_t image, const std::u16string &path, int hours,
                      int minutes) {
    // Starts as all null pointers, so the loop at the end frees only the compartments that were
    // filled in.
    char *texts[CV_COMPARTMENT_COUNT] = {};
    GetFileStatXml(texts, 0, 0, path.c_str(), hours, minutes);
    CV_KWLIST_STRUCT_T prefixes{0, 0, 1, nullptr, nullptr};
    CvMarkup_ModifyKwList(&prefixes, reinterpret_cast<uintptr_t>("No Uri"), 6, CV_KW_ADD_OR_REPLACE, "dul1");
    CV_ERROR_STRUCT_T errors{};
    int32_t status = 0;
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
    // The call below takes this 64-bit value as two 32-bit halves, low half first:
    // 0x0000000500000007 is passed as 7 and then 5.
    const std::uint64_t shown = CvDbE_AccessThumbstripDate(image);
    CvDbE_ParseXMLToDb(texts, 0, image, path.c_str(), &errors,
                       attractor ? static_cast<intptr_t>(attractor->keyword) : 0, params->folderScanSetting,
                       params->folderScanOptions, &prefixes, 0, &status,
                       params->document ? params->document->m_nParseOptions : 0, 0, static_cast<std::uint32_t>(shown),
                       static_cast<std::uint32_t>(shown >> 32), CV_READ_MEDIA_FILE);
    CvMarkup_FreeKwList(&prefixes);
    CvDbu_FreeErrorList(&errors);
    for (char *text : texts)
        if (text)
            CvMarkup_xml_free(text);
}

// Cancel takes the waiting folders off the queue. Only those never scanned before leave the catalogue: a
// folder waiting for a rescan keeps its images and their tags.
void DropWaitingFolders() {
    CV_KWLIST_STRUCT_T waiting{0, 0, 1, nullptr, nullptr};
    CvDb_GetDirectoryList(&waiting, 4, 0, "aghK");
    for (int32_t i = 0; i < waiting.count; ++i) {
        const char *path = reinterpret_cast<const char *>(waiting.keys[i]);
        if (CvDbE_GetDirectoryFlagsA(path) & CV_FOLDER_SCANNED)
            CvDb_EditDirectoryItemA(path, 0, 1, 0,
                                    CV_FOLDER_SCAN_REQUESTED | CV_FOLDER_TAKEN | CV_FOLDER_CHANGED_WHILE_TAKEN, 1);
        else
            CvDbE_RemoveFolderFromDatabaseA(path);
    }
    CvMarkup_FreeKwAllocList(&waiting);
}

// The folder's figures from its images, and the catalogue told that the agent is done with it: bit 0x2
// and the pending statistics 0x800 for the Library pane's refresh, off the queue unless it changed.
void ReportFolderScanned(const std::string &path) {
    // Stays null when the catalogue has no record for the path. The figures are then skipped, but
    // the scan is still reported as finished.
    FolderRecord *folder = nullptr;
    CvDbE_GetFolderLpid(CvDbE_LookupFolderName(cvplat::Utf8ToUtf16(path).c_str()), &folder);
    if (folder)
        CvDb_AnalyzeFolder(folder, nullptr, nullptr, nullptr, 0);
    CvDb_EditDirectoryItemA(path.c_str(), 0, CV_EDIT_SCAN_FINISHED, CV_FOLDER_MONITORED | CV_FOLDER_STATISTICS_PENDING,
                            CV_FOLDER_ANCESTOR | CV_FOLDER_MONITORED | CV_FOLDER_STATISTICS_PENDING, 1);
}

// Done also covers a pass cut short by a cancel, after which the thread asks for more work.
// Stopped comes from the stop event alone and ends the thread's loop.
enum class PassEnd { Done, Stopped };

// One pass over the work list. Files handled, or the catalogue changed by a cancel, are told at the end.
PassEnd RunPass(ScanAgentParams *params, CV_KWLIST_STRUCT_T &work) {
    CCorvaneDoc *doc = params->document;
    // A cancel that came while no pass ran must not end this one.
    if (params->secondAgentEvent)
        params->secondAgentEvent->Reset();
    // counter holds the files since the last refresh, while handled remembers that anything was
    // done at all. If 1600 files in the first folder trigger a refresh, counter returns to 0, yet
    // handled still makes the end of the pass notify the windows.
    int counter = 0;
    bool handled = false;
    for (int32_t i = 0; i < work.count; ++i) {
        const char *key = reinterpret_cast<const char *>(work.keys[i]);
        if (!key)
            continue;
        int count = 0;
        // A value of 2 marks an entry that names a single file; every other value is taken as a
        // folder.
        if (work.values[i] != 2) {
            std::u16string pattern = cvplat::Utf8ToUtf16(key) + u"/*";
            count = ScanAgentWalkFolder(params, pattern);
            // A stop leaves at once: the folder is not reported as finished, and the Library pane
            // and main frame get no message about the files handled so far.
            if (count == -1) {
                ShowScanWindow(doc, FALSE);
                return PassEnd::Stopped;
            }
            // A cancel breaks out instead of returning, so the notifications below still run.
            // handled is set because the queue has changed even if no file was read.
            if (count == -2) {
                ShowScanWindow(doc, FALSE);
                DropWaitingFolders();
                handled = true;
                break;
            }
            ReportFolderScanned(key);
        } else {
            const std::u16string path = cvplat::Utf8ToUtf16(key);
            const std::uint64_t scanTime = ScanTime(doc);
            // A file gone meanwhile gets no image record: the catalogue would keep it for nothing.
            struct stat status {};
            // count stays 0 when the file is gone or gets no image. A listed file counts 1 only
            // when its metadata was read again, whereas a folder counts the media files met,
            // changed or not.
            if (::stat(key, &status) == 0)
                if (const std::uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0))
                    count = ScanAgentProcessFile(params, path, image, scanTime);
        }
        handled = handled || count > 0;
        counter += count;
        // Tested only between entries, so a folder of 5000 files causes one refresh after its
        // walk, not three during it. Exactly 1500 files do not pass the limit and are left to the
        // refresh at the end.
        if (counter > kRefreshEvery) {
            RefreshSearchContext(params);
            counter = 0;
        }
    }
    ShowScanWindow(doc, FALSE);
    if (handled) {
        if (HWND pane = doc ? doc->m_hFolderWindow.load() : nullptr)
            ::PostMessageW(pane, CFolderView::WM_SCAN_PASS_DONE, 3, 0);
        PostNewKeywords(doc);
        // A counter of 0 means the last refresh already took in everything handled, so a second
        // one is saved.
        if (counter != 0)
            RefreshSearchContext(params);
    }
    return PassEnd::Done;
}

} // namespace

UINT ScanAgentThread(ScanAgentParams *params) {
    params->runFlag = 1;
    LowerThisThreadsPriority();
    CV_KWLIST_STRUCT_T work{0, 0, 1, nullptr, nullptr};
    while (params->runFlag == 1) {
        // The hook fills the work list and is given the stop event. Any nonzero result ends the
        // thread, and it stays readable in the parameters.
        params->result = CvDb_AgentHook(&work, 0, params->agentEvent.get());
        if (params->result != 0)
            break;
        // Read again before each pass, so a change to the catalogue's extension list takes effect
        // with the next work and not in the middle of a walk.
        ScanAgentLoadExtensions();
        const PassEnd end = RunPass(params, work);
        CvMarkup_FreeKwAllocList(&work);
        if (end == PassEnd::Stopped)
            break;
    }
    // Covers the exit on a hook result, which leaves the loop before the free inside it.
    CvMarkup_FreeKwAllocList(&work);
    // Cleared last, because the document may start a new agent on the same parameters as soon as
    // it reads 0.
    params->runFlag = 0;
    return 0;
}

int ScanAgentWalkFolder(ScanAgentParams *params, std::u16string &pattern) {
    CCorvaneDoc *doc = params->document;
    const std::uint64_t scanTime = ScanTime(doc);
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, u"/*") == 0)
        pattern.resize(pattern.size() - 2);
    const std::u16string &folder = pattern;
    const std::string native = cvplat::Utf16ToUtf8(folder);
    PostToScanWindow(doc, CScanDialog::IDC_FOLDER_LINE, folder);
    PostToScanWindow(doc, CScanDialog::IDC_FILE_LINE, u" ");
    // A folder that cannot be opened gives 0, which RunPass treats like a folder without media
    // files: it is still reported as scanned.
    DirHandle dir{opendir(native.c_str())};
    if (!dir)
        return 0;

    // The window is asked to show itself only once a file's metadata has really been read, and
    // once per walk, so a rescan that finds nothing changed does not bring it up.
    int count = 0;
    bool shown = false;
    while (const dirent *entry = readdir(dir.get())) {
        const std::u16string name = cvplat::Utf8ToUtf16(entry->d_name);
        struct stat status {};
        // Only regular files are read: the open of a named pipe named like a picture never returns.
        if (!IsScanExtension(name.c_str()) || ::stat((native + "/" + entry->d_name).c_str(), &status) != 0 ||
            !S_ISREG(status.st_mode) || !IsReadableMediaFile(native + "/" + entry->d_name))
            continue;
        // Counted before the image lookup, so files that get no image or are already up to date
        // count too.
        ++count;
        const std::u16string path = folder + u"/" + name;
        if (const std::uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
            image && ScanAgentProcessFile(params, path, image, scanTime) == 1) {
            PostToScanWindow(doc, CScanDialog::IDC_FILE_LINE, name);
            if (!std::exchange(shown, true))
                ShowScanWindow(doc, TRUE);
        }
        // Both events are tested after each media file, so a stop waits for the file in hand.
        // Entries filtered out above skip the test. The stop comes first and wins when both events
        // are set.
        if (params->agentEvent && params->agentEvent->Wait(0) == WAIT_OBJECT_0)
            return -1;
        if (params->secondAgentEvent && params->secondAgentEvent->Wait(0) == WAIT_OBJECT_0) {
            params->secondAgentEvent->Reset();
            return -2;
        }
        // A paused thumbstrip slows the agent down; a stop still ends it at once.
        if (doc && doc->m_bThumbsPaused && params->agentEvent &&
            params->agentEvent->Wait(kPausedEntryWaitMs) == WAIT_OBJECT_0)
            return -1;
    }
    return count;
}

int ScanAgentProcessFile(ScanAgentParams *params, const std::u16string &path, std::uint32_t image,
                         std::uint64_t scanTime) {
    // This status is also what the change test and the thumbnail's file time use, so the file is
    // examined here again although the callers have already looked at it.
    struct stat status {};
    if (::stat(cvplat::Utf16ToUtf8(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !IsReadableMediaFile(cvplat::Utf16ToUtf8(path)))
        return 0;
    CCorvaneDoc *doc = params->document;
    int read = 0;
    // Only the metadata depends on this test. The thumbnail request below is made for changed and
    // unchanged files alike.
    if (CvDb_CheckModified(static_cast<int32_t>(image), &status)) {
        int hours = 0, minutes = 0;
        ZoneOf(doc, hours, minutes);
        const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
        // Any nonzero result counts as a failed read and falls back to the file's statistics; read
        // still becomes 1 below, so the file counts as processed.
        if (ParseFileMetadataToDb(image, path.c_str(), attractor ? static_cast<intptr_t>(attractor->keyword) : 0,
                                  params->folderScanSetting, params->folderScanOptions, 0, 0, hours, minutes,
                                  doc ? doc->m_nMakernoteMaxListSize : 0, doc ? doc->m_nParseOptions : 0,
                                  static_cast<intptr_t>(scanTime)) != 0)
            DigestFileStatus(params, image, path, hours, minutes);
        if (CvDbE_GetNewKeywordList(nullptr) > 0)
            PostNewKeywords(doc);
        CvDbE_GetEpisodeDate(image, 0, 0, 0, 1);
        read = 1;
    }

    auto request = std::make_unique<CThumbRequest>();
    request->m_imageId = static_cast<std::int32_t>(image);
    request->m_stampTime = static_cast<std::int64_t>(scanTime);
    request->m_fileTime = static_cast<std::int64_t>(CvMarkup_DateOfFileTime(status.st_mtim.tv_sec));
    request->SetPath(path, "thag");
    // value starts with the request's own orientation, so that default survives when the lookup
    // writes nothing. With no keyword set the database is not asked.
    if (const std::uint32_t keyword = doc ? doc->m_nThumbParamKeyword.load() : 0) {
        std::uint64_t value = static_cast<std::uint64_t>(request->m_orientation);
        CvDbE_GetParamFromDatabase(keyword, image, nullptr, &value, 0, -1, -1);
        request->m_orientation = static_cast<std::int64_t>(value);
    }
    // Ownership passes to the message only when there is a thread to post to and a path was set.
    // Otherwise the unique_ptr frees the request on return.
    if (const DWORD thread = doc ? doc->m_nThumbThreadId.load() : 0; thread && request->m_path)
        cvplat::PostThreadPayload(thread, WM_THUMB_PREPARE, std::move(request));
    return read;
}

void ScanAgentLoadExtensions() {
    // The new list is built without the lock, which is taken only for the final move, so name
    // tests are not held up by the catalogue call.
    const char **list = nullptr;
    int32_t count = 0;
    CvDb_GetExtensionList(&list, &count, 0, 0, 0);
    std::vector<std::u16string> extensions;
    for (int32_t i = 0; list && i < count && list[i]; ++i)
        extensions.push_back(cvplat::Utf8ToUtf16(list[i]));
    // CvMarkup_Free takes the address of a void pointer, hence this copy. Only the block of
    // pointers is freed; the strings have been copied by then.
    void *block = list;
    CvMarkup_Free(&block);
    std::lock_guard lock(g_extensionsLock);
    g_extensions = std::move(extensions);
}

bool IsScanExtension(const char16_t *name) {
    if (!name || name[0] == u'.')
        return false;
    // "trip.tar.JPG" is judged by "JPG" and matches an entry "jpg". "trip." leaves an empty
    // extension, which only an empty entry would match.
    const std::u16string_view text(name);
    const auto dot = text.find_last_of(u'.');
    if (dot == std::u16string_view::npos)
        return false;
    const std::u16string_view extension = text.substr(dot + 1);
    std::lock_guard lock(g_extensionsLock);
    return std::any_of(g_extensions.begin(), g_extensions.end(), [&](const std::u16string &wanted) {
        // The sizes must be compared first: std::equal gets no end for the second range and would
        // read past a shorter extension.
        return wanted.size() == extension.size() &&
               std::equal(wanted.begin(), wanted.end(), extension.begin(), [](char16_t a, char16_t b) {
                   return QChar::toLower(static_cast<char32_t>(a)) == QChar::toLower(static_cast<char32_t>(b));
               });
    });
}
