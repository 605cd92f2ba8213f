// CMainFrame: the commands of the enjoy tool bar that take the thumbstrip's files out of the program: the
// full-screen slideshow, an export folder of copies, hard links or resized copies (on a thread of its
// own), a searchable web page, and a slideshow project file.
#include "shell/main_frame.h"

#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/files.h"
#include "cvplatform/folders.h"
#include "cvplatform/messages.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/image_queries.h"
#include "cvstore/messages.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_presentation.h"
#include "document/corvanedoc.h"
#include "library/backup_dialogs.h"
#include "library/folder_view.h"
#include "library/media_copy_engine.h"
#include "library/xfolder_dialog.h"
#include "pictures/photo_story.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/about_dlg.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"
#include "vocabweb/gallery_dlg.h"
#include "vocabweb/search_tree_page.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

namespace fs = std::filesystem;

namespace {

constexpr char kErrorTitle[] = "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error";
constexpr char kBrowserFailed[] =
    "Messages/Errors/Generic/Failed to start Internet Explorer/Text as Help/Corvane Pixtrade failed to start the web "
    "browser";
constexpr char kCreateFolderFailed[] =
    "Messages/Errors/General/Create Folder Failed/Text as Help/Failed to create the specified folder";
// Holds both kCopyTemplate and kMakeImageFolders. ExportImagesAndThumbnails tests the template
// first, so a web page export copies the template folder and does not create the image folders in
// its own branch.
constexpr DWORD kWebPageFlags = 0x30100;
constexpr DWORD kCopyTemplate = 0x100;
constexpr DWORD kMakeImageFolders = 0x10000;
constexpr int kWebThumbnailSize = 120;
constexpr int kProgressLimit = 32767;
constexpr UINT kQuestionWaitMs = 200;
// How often a copy or link asks for a new name when the one it was given was taken meanwhile.
constexpr int kNameAttempts = 16;

std::u16string Label(const char *key) {
    return CvDb_GetCVAP(CV_MSG_LABEL, key);
}

std::u16string Help(const char *key) {
    return CvDb_GetCVAP(CV_MSG_HELP, key);
}

// A question of the export thread, asked with the confirmation dialog on the GUI thread.
struct ExportQuestion {
    std::u16string title;
    std::u16string text;
};

// What the export thread works from, all read on the GUI thread before it starts.
struct ExportFolderJob {
    std::u16string target;
    unsigned options = 0;
    std::vector<std::u16string> paths;
    // With kExportKeepFolders: the library's selected folder, when the preview shows that folder.
    std::u16string keepBelow;
    HWND frame = nullptr;
    // Used by the thread for progress and status text, so the document has to outlive the thread.
    CCorvaneDoc *doc = nullptr;
};

// What the GUI thread does once the files are out.
struct ExportFinished {
    std::u16string target;
    unsigned options = 0;
};

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    return QString::fromRawData(reinterpret_cast<const QChar *>(a.data()), static_cast<qsizetype>(a.size()))
               .compare(
                   QString::fromRawData(reinterpret_cast<const QChar *>(b.data()), static_cast<qsizetype>(b.size())),
                   Qt::CaseInsensitive) == 0;
}

// The path up to its last slash, without it: "/a/b.jpg" gives "/a", while "/b.jpg" and "b.jpg"
// both give an empty string.
std::u16string FolderOf(const std::u16string &path) {
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// The export name of a file in a folder; empty when none could be made.
std::u16string RenamedTarget(const std::u16string &source, const std::u16string &folder) {
    // The returned name is freed here after its text has been copied to result. CvMarkup_Free
    // takes the address of a void pointer, hence the separate variable block.
    char16_t *name = MakeRenamedFileName(source.c_str(), folder.c_str(), nullptr, 0, nullptr, 0, 0, 0);
    std::u16string result = name ? name : u"";
    void *block = name;
    CvMarkup_Free(&block);
    return result;
}

} // namespace

// Copies or hard-links one file under a name newly made for the folder. Between making the name
// and using it another program may take it, so that one failure starts a new attempt; after
// kNameAttempts of them, or on a different error, the answer is false.
bool ExportFileToFolder(const std::u16string &source, const std::u16string &folder, unsigned operation) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::u16string target = RenamedTarget(source, folder);
        if (target.empty())
            return false;
        // TRUE makes CopyFileW fail on an existing target instead of overwriting it, which is what
        // the retry relies on. The argument order differs: CreateHardLinkW takes the new name
        // first. An operation other than kExportCopy is treated as a link, so callers must filter
        // the operation.
        const BOOL done = operation == kExportCopy ? CopyFileW(source.c_str(), target.c_str(), TRUE)
                                                   : CreateHardLinkW(target.c_str(), source.c_str(), nullptr);
        if (done)
            return true;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

namespace {

// Asks on the GUI thread and waits; a stop request (the frame is going) answers No.
int Ask(std::stop_token stop, HWND frame, ExportQuestion &question) {
    // Waiting in slices keeps the thread able to see a stop request. An endless wait could hang
    // both threads: the GUI thread joining this one while this one waits for the GUI thread's
    // answer.
    while (!stop.stop_requested()) {
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(frame, WM_EXPORT_QUESTION, 0, reinterpret_cast<LPARAM>(&question), 0, kQuestionWaitMs,
                                &answer))
            return static_cast<int>(answer);
        if (GetLastError() != ERROR_TIMEOUT)
            break;
    }
    return IDCANCEL;
}

void ExportFolderThread(std::stop_token stop, ExportFolderJob job) {
    std::error_code ec;
    fs::create_directories(fs::path(cvplat::Utf16ToUtf8(job.target)), ec);
    const int n = static_cast<int>(job.paths.size());
    CCorvaneDoc *doc = job.doc;
    doc->PostFileProgress(0, n);
    const unsigned operation = job.options & kExportOperationMask;
    const bool copying = operation == kExportCopy;
    // Set by the answer IDIGNORE; later failures then pass without a question while the remaining
    // files are still tried.
    bool skipQuestions = false;
    for (int i = 0; i < n; ++i) {
        const std::u16string &source = job.paths[static_cast<std::size_t>(i)];
        if (source.empty())
            continue;
        std::u16string folder = job.target;
        const std::u16string sourceFolder = FolderOf(source);
        // Rebuilds the source's subfolders below the target. With keepBelow "/pics", a file in
        // "/pics/2004/may" goes to the target plus "/2004/may". The test for the slash at index 5
        // rejects "/pics2/x", which merely begins alike; a file directly in "/pics" stays in the
        // target itself.
        if (!job.keepBelow.empty() && sourceFolder.size() > job.keepBelow.size() &&
            sourceFolder[job.keepBelow.size()] == u'/' &&
            EqualNoCase(std::u16string_view(sourceFolder).substr(0, job.keepBelow.size()), job.keepBelow)) {
            folder += sourceFolder.substr(job.keepBelow.size());
            fs::create_directories(fs::path(cvplat::Utf16ToUtf8(folder)), ec);
        }
        char16_t status[64];
        FormatText64(status, "Exporting image %d / %d", i + 1, n);
        doc->PostStatusText(status);
        // The export itself happens inside this condition. It stands before skipQuestions, so that
        // files are still exported once questions are off, and after the operation test, so that
        // an operation other than copy or link exports nothing.
        if ((copying || operation == kExportHardLink) && !ExportFileToFolder(source, folder, operation) &&
            !skipQuestions) {
            ExportQuestion question;
            question.title = Label("Messages/Confirmations/Export All Files/Title/Export Files");
            question.text =
                copying ? Help("Messages/Errors/File Copy Failed/Part1 as help/Corvane failed to copy the file") +
                              u" " + source + u". " +
                              Help("Messages/Errors/File Copy Failed/Part2 as help/Do you want to continue copying "
                                   "files?")
                        : Help("Messages/Errors/Hardlink Creation Failed/Part1 as help/Corvane failed to create the "
                               "hardlink to the file") +
                              u" " + source + u". " +
                              Help("Messages/Errors/Hardlink Creation Failed/Part2 as help/Do you want to continue the "
                                   "operation?");
            const int answer = Ask(stop, job.frame, question);
            // The cancel ends the loop but not the function: the files already exported stay, and
            // WM_EXPORT_FINISHED is posted as after a full run.
            if (answer == IDCANCEL) {
                // Posts the steps not yet counted: with 10 non-empty paths and a cancel at i = 3,
                // three steps were posted and 7 follow, which makes up the total of 10.
                doc->PostFileProgress(n - i, 0);
                break;
            }
            if (answer == IDIGNORE)
                skipQuestions = true;
        }
        doc->PostFileProgress(1, 0);
    }
    // Ownership of the record goes with the message to OnExportFinished, which takes it back with
    // TakePayload. Posting does not wait, so the thread can end without the GUI thread.
    auto finished = std::make_unique<ExportFinished>();
    finished->target = job.target;
    finished->options = job.options;
    cvplat::PostPayload(job.frame, WM_EXPORT_FINISHED, std::move(finished));
}

} // namespace

// Runs on the GUI thread for a thread waiting in Ask. The question remains the property of that
// thread and is just read here; the dialog's result goes back as the message's return value, where
// IDCANCEL ends the export and IDIGNORE silences later questions.
LRESULT CMainFrame::OnExportQuestion(WPARAM, LPARAM lParam) {
    const auto *question = reinterpret_cast<const ExportQuestion *>(lParam);
    if (!question)
        return IDCANCEL;
    CConfirmChangesDlg dlg(this);
    dlg.m_bHideCheckBox = TRUE;
    dlg.m_bShowIgnoreAll = TRUE;
    dlg.m_strTitle = question->title;
    dlg.m_strQuestion = question->text;
    return dlg.DoModal();
}

LRESULT CMainFrame::OnMediaCopyQuestion(WPARAM, LPARAM lParam) {
    auto *question = reinterpret_cast<MediaCopyQuestion *>(lParam);
    return question ? AnswerMediaCopyQuestion(this, *question) : 3;
}

// Taking the payload first means that it is freed on the early return too. The three follow-ups
// depend on separate flags, so one export can start an external program, open the folder and add
// it to the library.
LRESULT CMainFrame::OnExportFinished(WPARAM wParam, LPARAM) {
    const std::unique_ptr<ExportFinished> finished = cvplat::TakePayload<ExportFinished>(wParam);
    CCorvaneDoc *doc = GetDocument();
    if (!finished || !doc)
        return 0;
    if (finished->options & kExportLaunchPhotoApp)
        doc->LaunchExternalApp(1, finished->target.c_str());
    if ((finished->options & kExportOpenFolder) && doc->OpenUrl(u"Explorer", finished->target.c_str()) != 0) {
        HWND owner = doc->m_pFolderView ? doc->m_pFolderView->GetSafeHwnd() : GetSafeHwnd();
        MessageBoxW(owner, Help(kBrowserFailed).c_str(), Label(kErrorTitle).c_str(), MB_OK | MB_ICONERROR);
    }
    if ((finished->options & kExportAddToLibrary) && doc->m_pFolderView)
        CFolderView::PostSelectFolder(doc->m_pFolderView->GetSafeHwnd(), finished->target, 1);
    return 0;
}

// Reads the flags the threads set as their last step. Finished jobs may still be in the list, as
// StartExportFolder clears them at the next export, so the size of m_exportJobs says nothing about
// running work.
bool CMainFrame::IsExportRunning() const {
    return std::any_of(m_exportJobs.begin(), m_exportJobs.end(),
                       [](const std::unique_ptr<DigestJob> &job) { return !job->done.load(); });
}

void CMainFrame::OnAppAbout() {
    if (CCorvaneApp *app = GetCorvaneApp())
        app->OnAppAbout();
}

void CMainFrame::OnCreateSlideShow() {
    CCorvaneDoc *doc = GetDocument();
    if (doc && doc->m_pSearchContext && doc->m_pThumbnailView) {
        doc->m_pThumbnailView->CreateSlideShow();
        return;
    }
    MessageBoxW(GetSafeHwnd(),
                Help("Messages/Popups/Create Slideshow/Errors/No Images/Text as Help/No images to show").c_str(),
                Label(kErrorTitle).c_str(), MB_OK | MB_ICONERROR);
}

// Asks for the export's folder and options, creates the folder, then sends the work one of two
// ways: resizing goes to the thumbstrip's ReduceResolution, other operations go to
// StartExportFolder and its thread.
void CMainFrame::OnCreateExportFolder() {
    CCorvaneDoc *doc = GetDocument();
    if (!doc || !doc->m_pThumbsList)
        return;
    auto dlg = std::make_unique<CCVGalleryDlg>(this);
    dlg->m_pDocument = doc;
    if (doc->m_pPictureView) {
        const std::u16string current = doc->m_pPictureView->m_folderPath;
        if (!current.empty()) {
            const std::size_t slash = current.rfind(u'/');
            dlg->m_strFolderName = slash == std::u16string::npos ? current : current.substr(slash + 1);
        }
    }
    if (dlg->DoModal() != IDOK)
        return;
    const std::u16string target = dlg->TargetFolder();
    std::error_code ec;
    const fs::path folder(cvplat::Utf16ToUtf8(target));
    // create_directory returns false for a folder that already exists, so is_directory is asked
    // before this counts as a failure. It makes a single level: the parent must exist.
    if (target.empty() || (!fs::create_directory(folder, ec) && !fs::is_directory(folder))) {
        dlg.reset();
        MessageBoxW(GetSafeHwnd(), Help(kCreateFolderFailed).c_str(), Label(kErrorTitle).c_str(), MB_OK | MB_ICONERROR);
        return;
    }
    if ((dlg->m_nExportOptions & kExportOperationMask) == kExportResize) {
        // Resized copies are re-encoded at the size, not copied as they are.
        doc->m_pThumbsList->ReduceResolution(nullptr, nullptr, dlg->m_nExportOptions | kExportChangeSize,
                                             dlg->m_nPixelWidth, dlg->m_nPixelHeight, dlg->m_nQuality, target.c_str(),
                                             nullptr);
        return;
    }
    StartExportFolder(std::move(dlg));
}

// Gathers on the GUI thread what the job needs, then starts the thread. With nothing selected all
// files are taken, with two or more the selected ones; with exactly one the user is asked, and an
// answer other than IDOK exports just that file.
void CMainFrame::StartExportFolder(std::unique_ptr<CCVGalleryDlg> pDlg) {
    CCorvaneDoc *doc = GetDocument();
    if (!doc || !doc->m_pThumbsList || !pDlg)
        return;
    CThumbsListCtrl &thumbs = *doc->m_pThumbsList;
    const int selected = thumbs.GetSelectedCount();
    int all = selected == 0 ? 1 : 0;
    if (selected == 1) {
        CConfirmChangesDlg ask(this);
        ask.m_bHideCheckBox = TRUE;
        ask.m_strTitle = Label("Messages/Confirmations/Export All Files/Title/Export Files");
        ask.m_strQuestion = Help("Messages/Confirmations/Export All Files/Question/Text as Help/Do you want to export "
                                 "all the files in the thumbstrip?");
        all = ask.DoModal() == IDOK ? 1 : 0;
    }
    thumbs.GetFilePaths(pDlg->m_FilePaths, all);

    ExportFolderJob job;
    job.target = pDlg->TargetFolder();
    job.options = pDlg->m_nExportOptions;
    job.paths = std::move(pDlg->m_FilePaths);
    job.frame = GetSafeHwnd();
    job.doc = doc;
    if ((job.options & kExportKeepFolders) && doc->m_pFolderView && doc->m_pPictureView) {
        const std::u16string selectedFolder = doc->m_pFolderView->GetSelectedFolder();
        if (!selectedFolder.empty() && EqualNoCase(selectedFolder, doc->m_pPictureView->m_folderPath))
            job.keepBelow = selectedFolder;
    }
    // Windows belong to the GUI thread: the dialog goes here, its choices travel with the job.
    pDlg.reset();
    // Drops the records of finished exports. Destroying a jthread joins it, but a set flag means
    // that the thread has nothing left to do but return, so the GUI does not stall.
    std::erase_if(m_exportJobs, [](const std::unique_ptr<DigestJob> &done) { return done->done.load(); });
    auto record = std::make_unique<DigestJob>();
    // The thread gets the address of the flag inside the heap-allocated record, which stays put
    // when the unique_ptr moves into m_exportJobs. The keyword mutable lets the lambda move the
    // job out of its capture.
    record->thread = std::jthread([done = &record->done, job = std::move(job)](std::stop_token stop) mutable {
        ExportFolderThread(stop, std::move(job));
        *done = true;
    });
    m_exportJobs.push_back(std::move(record));
}

// Exports the listed pictures under root and, with kCopyTemplate, writes the search page for them.
// Returns 0 on success, 1 when a picture is marked as failed or the exporter gave another non-zero
// result, and -1 when arguments are missing, an image folder cannot be made or the exporter itself
// returned -1.
int CMainFrame::ExportImagesAndThumbnails(LPCWSTR root, LPCWSTR templateFolder, const CV_KWLIST_STRUCT_T *items,
                                          CCorvaneDoc *pDoc, char16_t separator, CProgressCtrl *progress, int thumbSize,
                                          DWORD flags) {
    if (!root || !items || !pDoc)
        return -1;
    const std::u16string base(root);
    if (flags & kCopyTemplate) {
        CopyFolder(templateFolder, root);
    } else if (flags & kMakeImageFolders) {
        const std::u16string images = base + separator + u"images";
        // The order matters, since create_directory makes a single level: "images" must exist
        // before "images/thumbnails".
        for (const std::u16string &folder : {images, images + separator + u"thumbnails"}) {
            std::error_code ec;
            const fs::path path(cvplat::Utf16ToUtf8(folder));
            if (!fs::create_directory(path, ec) && !fs::is_directory(path)) {
                MessageBoxW(GetSafeHwnd(), Help(kCreateFolderFailed).c_str(), Label(kErrorTitle).c_str(),
                            MB_OK | MB_ICONERROR);
                return -1;
            }
        }
    }

    SearchContext *context = nullptr;
    CvDb_RefreshSearchContext(&context);
    std::vector<std::int32_t> images;
    for (int i = 0; i < items->count; ++i)
        images.push_back(static_cast<std::int32_t>(items->keys[i]));
    if (!images.empty())
        CvDbE_CraftSearchContext(images.data(), static_cast<std::int32_t>(images.size()), &context);

    if (progress)
        progress->SetRange32(0, std::min(items->count, kProgressLimit));
    else
        pDoc->PostProgress(0, items->count);
    pDoc->SetStatusText(Label("Messages/Panes/Statusbar/Strings/Progress/Creating...").c_str());

    // The exporter counts in the list's values: a copy of them, so the caller's list stays as it was given.
    CV_KWLIST_STRUCT_T work{0, 0, 1, nullptr, nullptr};
    for (int i = 0; i < items->count; ++i)
        CvMarkup_ModifyKwList(&work, items->keys[i], items->values ? items->values[i] : 0, CV_KW_APPEND, "exwl");
    int exported = pDoc->ExportImagesAndThumbnails(&work, separator, 0, root, progress, nullptr, flags, thumbSize);
    // The exporter leaves its result in the values of the working list: a negative one marks a
    // picture that failed. The cast to intptr_t brings out the sign, and the first such value
    // turns 0 into 1 and ends the loop.
    for (int i = 0; exported == 0 && i < work.count; ++i)
        if (static_cast<intptr_t>(work.values[i]) < 0)
            exported = 1;
    // The gallery names each picture as the exporter did: by the number its names took.
    for (int i = 0; context && context->export_numbers && i < work.count; ++i) {
        // If image 12 was exported with the value 3, export_numbers[12] becomes 3; a value of zero
        // or below gives 0. The array is indexed by image number, so numbers not below image_count
        // are left out.
        const auto image = static_cast<std::uint32_t>(work.keys[i]);
        const auto number = static_cast<intptr_t>(work.values[i]);
        if (image < context->image_count)
            context->export_numbers[image] = number > 0 ? static_cast<std::int32_t>(number) : 0;
    }
    CvMarkup_FreeKwList(&work);
    // Reached with 0 when no picture was marked as failed, so a page is not written for a partial
    // export.
    if (exported == 0) {
        if (!progress)
            pDoc->PostProgress(0, 0);
        if (flags & kCopyTemplate)
            WriteSearchTreePage(cvplat::Utf16ToUtf8(base).c_str(), context, flags,
                                cvplat::Utf8ToUtf16(cvplat::UserDataFolder().string()).c_str(),
                                pDoc->m_strInstallFolder.c_str());
    }
    CvDb_DestroySearchContext(context);
    return exported == -1 ? -1 : exported == 0 ? 0 : 1;
}

namespace {

// The image numbers of the thumbstrip: the selected ones when at least `fewest` are selected, else all.
void CollectImages(CThumbsListCtrl &thumbs, int fewest, CV_KWLIST_STRUCT_T &list, const char *tag) {
    std::vector<CThumbItemData *> items;
    // The second argument 1 takes all pictures. With fewest 2, one selected picture still means
    // the whole thumbstrip, while three selected ones mean those three.
    thumbs.CollectItems(items, thumbs.GetSelectedCount() < fewest ? 1 : 0);
    // The pictures enter with value 0, the place where an exporter can later leave its result. The
    // caller frees the list.
    for (const CThumbItemData *item : items)
        CvMarkup_ModifyKwList(&list, static_cast<std::uint32_t>(item->m_imageId), 0, CV_KW_APPEND, tag);
}

} // namespace

// Exports the pictures into a chosen folder around a copy of the WebSearch template, then opens
// the page. No progress control is passed, so progress is shown through the document's
// PostProgress.
void CMainFrame::OnCreateSearchableWebPage() {
    CCorvaneDoc *doc = GetDocument();
    if (!doc || !doc->m_pThumbsList)
        return;
    CXFolderDialog chooser(doc->m_strPicturesFolder, 0, this);
    chooser.SetTitle(Help("A Reorganization of CVAP/Dialogs/Folder Choosers/Caption/Select Folder"));
    if (chooser.DoModal() != IDOK)
        return;
    const std::u16string folder = chooser.GetFolderPath();
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
    CollectImages(*doc->m_pThumbsList, 2, list, "iili");
    const std::u16string templateFolder = doc->m_strInstallFolder + u"/WebSearch";
    const int result = ExportImagesAndThumbnails(folder.c_str(), templateFolder.c_str(), &list, doc, u'/', nullptr,
                                                 kWebThumbnailSize, kWebPageFlags);
    CvMarkup_FreeKwList(&list);
    if (result == -1)
        return;
    if (result != 0) {
        // A page without its pictures is no page: say so instead of opening it.
        MessageBoxW(
            GetSafeHwnd(),
            Help("Messages/Errors/Generic/Export Failed/Text as Help/The pictures could not be exported.").c_str(),
            Label(kErrorTitle).c_str(), MB_OK | MB_ICONERROR);
        return;
    }
    const std::u16string index = folder + u"/index.html";
    if (doc->OpenUrl(u"Explorer", index.c_str()) != 0)
        MessageBoxW(GetSafeHwnd(), Help(kBrowserFailed).c_str(), Label(kErrorTitle).c_str(), MB_OK | MB_ICONERROR);
}

int CMainFrame::BuildPhotoStoryProject(const CV_KWLIST_STRUCT_T &items, const std::u16string &name,
                                       const std::u16string &folder) {
    std::vector<CV_PHOTOSTORY_T> records(static_cast<std::size_t>(items.count) + 1);
    const int filled = CvDb_DoPhotoStoryOutput(&items, records.data());
    const int result = CreatePhotoStoryProject(filled, records.data(), folder.c_str(), name.c_str());
    // The two strings of a record are owned here and freed after the project is written. The loop
    // stops at filled, the count CvDb_DoPhotoStoryOutput returned, as does the project itself.
    for (int i = 0; i < filled; ++i) {
        void *path = records[static_cast<std::size_t>(i)].path;
        void *date = records[static_cast<std::size_t>(i)].date_text;
        CvMarkup_Free(&path);
        CvMarkup_Free(&date);
    }
    return result;
}

void CMainFrame::OnCreateWp3Project() {
    CCorvaneDoc *doc = GetDocument();
    if (!doc || !doc->m_pThumbsList)
        return;
    // The list has to be freed on each way out from here: after a cancelled dialog, for an empty
    // list and after the build.
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
    CollectImages(*doc->m_pThumbsList, 2, list, "pse1");
    CFileDialog save(FALSE, u"wp3", u"*.wp3", 0x80004, u"Microsoft Photo Story 3 File (*.wp3)|*.wp3||", this);
    save.m_title = Label("Messages/Dialogs/File/Save Generated File/Titles/Specify where to save the Photo Story file");
    if (const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(14); attractor && attractor->folder_path)
        save.m_initialDir = attractor->folder_path;
    if (save.DoModal() != IDOK) {
        CvMarkup_FreeKwList(&list);
        return;
    }
    const std::u16string path = save.GetPathName();
    const std::size_t slash = path.rfind(u'/');
    // Keeps the trailing slash, unlike FolderOf: "/home/x.wp3" splits into "/home/" and "x.wp3".
    const std::u16string folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
    const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    if (list.count == 0) {
        CvMarkup_FreeKwList(&list);
        MessageBoxW(GetSafeHwnd(),
                    Help("Messages/Errors/Generic/No Files Specified/Text as Help/No Files Specified").c_str(),
                    Label(kErrorTitle).c_str(), MB_OK | MB_ICONERROR);
        return;
    }
    const int built = BuildPhotoStoryProject(list, name, folder);
    CvMarkup_FreeKwList(&list);
    if (built == 0) {
        if (doc->OpenUrl(u"", path.c_str()) != 0)
            MessageBoxW(GetSafeHwnd(),
                        Help("Messages/Toolbars/Photostory/Error/Unable to launch/Text as Help/Unable to launch the "
                             "Photo Story 3")
                            .c_str(),
                        Label(kErrorTitle).c_str(), MB_OK | MB_ICONERROR);
        return;
    }
    MessageBoxW(GetSafeHwnd(),
                Help("Messages/Toolbars/Photostory/Error/Error Creating/Text as Help/An error creating the Photo Story "
                     "project occurred")
                    .c_str(),
                Label(kErrorTitle).c_str(), MB_OK | MB_ICONERROR);
}

// --- The backup's copy of a piece ------------------------------------------------------------------------

namespace {

// The options that ask for web output besides the copies. They are passed unchanged as the flags
// of the other overload, which tests them against kCopyTemplate and kMakeImageFolders.
constexpr DWORD kBackupExtras = kBackupWebPage | kBackupThumbnails;
// Negative once cast to intptr_t, the same mark by which the other overload recognizes a failed
// picture.
constexpr uintptr_t kNotCopied = static_cast<uintptr_t>(-1);

} // namespace

// The backup's overload: copies the files of one piece, then adds the web output if wanted. The
// result is -1 for a missing root or list, else what BackupCopyFiles returned. A null pDoc merely
// leaves out the web output.
int CMainFrame::ExportImagesAndThumbnails(LPCWSTR root, LPCWSTR templateFolder, CV_KWLIST_STRUCT_T *items,
                                          CCorvaneDoc *pDoc, char16_t separator, int *pResult, BOOL *pDontShowErrors,
                                          int /*reserved*/, CV_KWLIST_STRUCT_T * /*own*/, DWORD options,
                                          CProgressCtrl *progress) {
    int result = 0;
    if (!root || !items) {
        result = -1;
    } else {
        const fs::path base(cvplat::Utf16ToUtf8(root));
        if (progress)
            progress->SetRange32(0, items->count);
        std::vector<BackupFileTask> tasks;
        for (int32_t i = 0; i < items->count; ++i) {
            const auto image = static_cast<uint32_t>(items->keys[i]);
            // The index i travels with the task, so that a failure can be traced back to its place
            // in the list.
            tasks.push_back({BackupLibraryPath(image), BackupCopyPath(base, image), i});
        }
        // Either the backup's option or an earlier IDIGNORE answer turns the questions off from
        // the start.
        bool quiet = (options & kBackupSkipUnreadable) || (pDontShowErrors && *pDontShowErrors);
        std::vector<int32_t> notCopied;
        result = BackupCopyFiles(
            tasks, (options & kBackupHardLinks) != 0, quiet,
            [&](const BackupFileTask &task) {
                CConfirmChangesDlg ask(this);
                ask.m_bHideCheckBox = TRUE;
                ask.m_bShowIgnoreAll = TRUE;
                ask.m_strTitle = Label(kErrorTitle);
                ask.m_strQuestion =
                    Help("Messages/Errors/Backup/Copy Failed/Text as Help/The file could not be copied") + u" " +
                    cvplat::Utf8ToUtf16(task.library.string());
                const INT_PTR answer = ask.DoModal();
                // Stored in the caller's variable, so a later call with the same variable starts
                // quiet.
                if (answer == IDIGNORE && pDontShowErrors)
                    *pDontShowErrors = TRUE;
                return answer;
            },
            [progress](int32_t index) {
                if (progress)
                    progress->SetPos(index);
            },
            {}, notCopied);
        for (int32_t index : notCopied)
            items->values[index] = kNotCopied;
        if (progress)
            progress->SetPos(items->count);
        // Web output is added only after the copying returned 0. Its own result is not passed on,
        // so result stays that of the copies.
        if (result == 0 && (options & kBackupExtras) && pDoc)
            ExportImagesAndThumbnails(root, templateFolder, items, pDoc, separator, progress, kWebThumbnailSize,
                                      options & kBackupExtras);
    }
    if (pResult)
        *pResult = result;
    return result;
}
