// The folder-scan agent over real folders: what a pass reads into the catalogue, the thumbnails it asks
// for, the flags it leaves, what it tells the Library pane, the main frame and the search context, the
// cancel from the scan window, and the whole road in the running program.
#include "image_texts.h"
#include "library_fixture.h"
#include "picture_fixtures.h"
#include "scoped_tz.h"

#include "document/cfg_keys.h"
#include "library/scan_agent.h"
#include "library/scan_dialog.h"
#include "pictures/thumbnail_thread.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"

#include "cvmarkup/file_time.h"
#include "cvmarkup/kwlist.h"
#include "cvstore/agent.h"
#include "cvstore/catalogue.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/string_properties.h"

#include "cvtest/file_modes.h"
#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QLabel>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;
using cvtest::SpinUntil;
using desktest::ClickInModal;
using desktest::FolderFlags;
using desktest::HaveImageTools;
using desktest::ImageHasText;
using desktest::ImagesOf;
using desktest::Jpeg;
using desktest::U16;

namespace {

// A pass over thousands of files may take longer than one SpinUntil on a loaded machine.
bool SpinLongUntil(const std::function<bool()> &done) {
    for (int i = 0; i < 24 && !done(); ++i)
        SpinUntil(done);
    return done();
}

void Touch(const fs::path &file, const char *when) {
    ASSERT_EQ(cvtest::Run({"touch", "-d", when, file.string()}).exitCode, 0);
}

// Stands for the Library pane, the main frame and the scan window at once: one queue, so the order of
// what the agent posts to each is kept. WM_APP+5 may be handed on to a real pane.
class AgentSink : public CFrameWnd {
public:
    struct Note {
        UINT message;
        WPARAM wParam;
        std::u16string text;
    };
    std::vector<Note> notes;
    HWND passOn = nullptr;
    std::function<void()> onPassDone;

    int Count(UINT message, WPARAM wParam) const {
        return static_cast<int>(std::count_if(
            notes.begin(), notes.end(), [&](const Note &n) { return n.message == message && n.wParam == wParam; }));
    }
    // The file names the agent read (the scan window's file line, blanks left out).
    std::vector<std::u16string> FilesRead() const {
        std::vector<std::u16string> files;
        for (const Note &n : notes)
            if (n.message == CScanDialog::WM_SCAN_LINE && n.wParam == CScanDialog::IDC_FILE_LINE && n.text != u" ")
                files.push_back(n.text);
        return files;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == CScanDialog::WM_SCAN_LINE) {
            const auto text = cvplat::TakePayload<std::u16string>(wParam);
            notes.push_back({message, static_cast<WPARAM>(lParam), text ? *text : u""});
            return 0;
        }
        if (message == CFolderView::WM_SCAN_PASS_DONE || message == WM_NEW_KEYWORDS ||
            message == CScanDialog::WM_SCAN_SHOW) {
            notes.push_back({message, wParam, {}});
            if (message == CFolderView::WM_SCAN_PASS_DONE) {
                if (onPassDone)
                    onPassDone();
                if (passOn)
                    ::PostMessageW(passOn, message, wParam, lParam);
            }
            return 0;
        }
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
};

// Stands for the thumbstrip's thumbnail thread: notes every request the agent posts.
class RequestSink : public cvplat::WorkerThread {
public:
    struct Request {
        std::int32_t image;
        std::u16string path;
        std::int64_t fileTime;
    };
    std::vector<Request> Requests() {
        std::lock_guard lock(lock_);
        return requests_;
    }
    ~RequestSink() override { Stop(); }

protected:
    void OnThreadMessage(const MSG &msg) override {
        if (msg.message != WM_THUMB_PREPARE)
            return;
        const auto request = cvplat::TakePayload<CThumbRequest>(msg.wParam);
        std::lock_guard lock(lock_);
        requests_.push_back({request->m_imageId, request->m_path ? request->m_path : u"", request->m_fileTime});
    }

private:
    std::mutex lock_;
    std::vector<Request> requests_;
};

// The images of the folder whose XMP subject holds the text.
int ImagesWithSubject(const fs::path &folder, const std::string &text) {
    const uint32_t dc = CvDbs_GetRoot("http://purl.org/dc/elements/1.1/");
    const uint32_t subject = dc ? CvDbE_LookUpKeyword("subject", dc, CV_LOOKUP_UNDER, 3, 1) : 0;
    int found = 0;
    for (const auto &entry : fs::directory_iterator(folder))
        if (const uint32_t image = CvDbE_SpecifyImageFilenameU(U16(entry.path()).c_str(), u'/', 1))
            found += subject && ImageHasText(image, subject, text) ? 1 : 0;
    return found;
}

// Queues the folder for the agent as a change on disk does.
void QueueFolder(const fs::path &folder) {
    CvDb_EditDirectoryItemA(folder.string().c_str(), 0, CV_EDIT_CHANGED, CV_FOLDER_MONITORED, CV_FOLDER_MONITORED, 1);
}

// The Library pane of library_fixture.h, in Berlin's zone from before its document is made, with the
// agent's windows and thumbnail thread standing in for the program's.
class AgentPass : public ::testing::Test {
protected:
    void SetUp() override {
        desktest::ForgetLibraryFolders();
        // As the program's start does: the catalogue reads file times in the zone the document writes them.
        int hours = 0, minutes = 0;
        SplitTimeZoneIndex(doc.m_nLocalTimeZone, hours, minutes);
        CvDbu_SetGlobalTimezone(hours, minutes, hours, minutes);
        doc.m_nLibraryViewMode = 7;
        doc.m_nMinFileSize = 0;
        view.SetDocument(&doc);
        ASSERT_TRUE(view.Create(nullptr, nullptr, WS_VISIBLE, RECT{0, 0, 900, 300}, nullptr, 0));
        view.OnInitialUpdate();
        ASSERT_TRUE(sink.Create(nullptr, u"sink", 0, RECT{0, 0, 100, 100}, nullptr, 0));
        ASSERT_TRUE(thumbs.CreateThread());
        doc.m_nThumbThreadId = thumbs.ThreadId();
        doc.SetMainFrame(&sink);
        doc.m_hScanWindow = sink.GetSafeHwnd();
        doc.m_hFolderWindow = sink.GetSafeHwnd();
        sink.passOn = view.GetSafeHwnd();
    }
    void TearDown() override {
        doc.StopScanAgent();
        ASSERT_TRUE(SpinUntil([&] { return !view.IsScanning(); }));
        doc.SetMainFrame(nullptr);
        view.SetDocument(nullptr);
        desktest::ForgetLibraryFolders();
        CvDbu_SetGlobalTimezone(kStoreStartZone, 0, kStoreStartZone, 0);
    }
    // The catalogue's zone before any program sets it.
    static constexpr int kStoreStartZone = -5;
    void StartAgent() {
        doc.StartScanAgent();
        ASSERT_TRUE(SpinUntil([&] { return doc.m_ScanAgent.runFlag == 1; }));
    }

    desktest::ScopedTz zone_{"Europe/Berlin"};
    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    cvtest::TempDir root{"agent"};
    AgentSink sink;
    RequestSink thumbs;
    CCorvaneDoc doc;
    CFolderView view;
};

TEST_F(AgentPass, AddFolderReadsTheNewPhotosOnceAndAskForTheirThumbnailsOnEveryPass) {
    if (!HaveImageTools())
        GTEST_SKIP() << "ImageMagick or exiftool missing";
    const fs::path photos = root / "Photos";
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpeg"})
        Jpeg(photos / name);
    std::ofstream(photos / "e.mp3", std::ios::binary) << std::string(2048, 'x');
    // One file of winter, one of summer: the catalogue's times must not depend on the season.
    Touch(photos / "a.jpg", "2023-01-15 12:00:00");
    Touch(photos / "b.jpg", "2023-07-15 12:00:00");
    uint64_t flagsAtPassDone = 0;
    sink.onPassDone = [&] { flagsAtPassDone = FolderFlags(photos); };
    // The folder scan lists and queues the folder; the agent then takes it in one pass.
    view.AddFolder(U16(photos), 0, 0, 0);
    ASSERT_TRUE(SpinUntil([&] { return !view.IsScanning(); }));
    ASSERT_TRUE(FolderFlags(photos) & CV_FOLDER_SCAN_REQUESTED);
    // The listing marks the folder too; what the agent sets is seen once those marks are gone.
    CvDb_EditDirectoryItemA(photos.string().c_str(), 0, 1, 0, CV_FOLDER_SCANNED | CV_FOLDER_STATISTICS_PENDING, 1);
    StartAgent();
    ASSERT_TRUE(SpinUntil([&] { return sink.Count(CFolderView::WM_SCAN_PASS_DONE, 3) == 1; }));
    EXPECT_EQ(flagsAtPassDone & (CV_FOLDER_SCANNED | CV_FOLDER_STATISTICS_PENDING | CV_FOLDER_SCAN_REQUESTED),
              CV_FOLDER_SCANNED | CV_FOLDER_STATISTICS_PENDING);
    std::vector<std::u16string> read = sink.FilesRead();
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, (std::vector<std::u16string>{u"a.jpg", u"b.jpg", u"c.jpg"})) << "jpeg and mp3 are not the agent's";
    EXPECT_EQ(sink.Count(CScanDialog::WM_SCAN_SHOW, 1), 1);
    EXPECT_GE(sink.Count(CScanDialog::WM_SCAN_SHOW, 0), 1);
    ASSERT_TRUE(SpinUntil([&] { return thumbs.Requests().size() == 3; }));
    std::set<std::u16string> asked;
    for (const RequestSink::Request &r : thumbs.Requests()) {
        asked.insert(r.path);
        EXPECT_EQ(r.image, static_cast<std::int32_t>(CvDbE_SpecifyImageFilenameU(r.path.c_str(), u'/', 1)));
        struct stat status {};
        ASSERT_EQ(::stat(cvplat::Utf16ToUtf8(r.path).c_str(), &status), 0);
        EXPECT_EQ(static_cast<uint64_t>(r.fileTime), CvMarkup_DateOfFileTime(status.st_mtim.tv_sec));
    }
    EXPECT_EQ(asked, (std::set<std::u16string>{U16(photos / "a.jpg"), U16(photos / "b.jpg"), U16(photos / "c.jpg")}));
    // The pane's refresh after the pass counts what the catalogue now holds.
    ASSERT_TRUE(SpinUntil([&] { return !view.IsScanning() && view.GetRows().Count() == 1; }));
    EXPECT_EQ(ImagesOf(photos), 3);

    // A second pass over the unchanged files reads nothing and never shows the scan window.
    sink.notes.clear();
    QueueFolder(photos);
    ASSERT_TRUE(SpinUntil([&] { return sink.Count(CFolderView::WM_SCAN_PASS_DONE, 3) == 1; }));
    EXPECT_TRUE(sink.FilesRead().empty()) << cvplat::Utf16ToUtf8(sink.FilesRead().front());
    EXPECT_EQ(sink.Count(CScanDialog::WM_SCAN_SHOW, 1), 0);
    ASSERT_TRUE(SpinUntil([&] { return thumbs.Requests().size() == 6; }));
    EXPECT_FALSE(FolderFlags(photos) & CV_FOLDER_SCAN_REQUESTED);
}

TEST_F(AgentPass, PhotosItsUserMayNotReadArePassedOverWithoutAPause) {
    if (!HaveImageTools())
        GTEST_SKIP() << "ImageMagick or exiftool missing";
    const fs::path photos = root / "Locked";
    for (int i = 0; i < 20; ++i) {
        const fs::path photo = photos / ("p" + std::to_string(i) + ".jpg");
        Jpeg(photo);
        fs::permissions(photo, fs::perms::none, fs::perm_options::replace);
    }
    view.AddFolder(U16(photos), 0, 0, 0);
    ASSERT_TRUE(SpinUntil([&] { return !view.IsScanning(); }));
    pictest::CountingClock clock;
    // The agent's thread starts with the lowered capabilities: their modes refuse the files to it.
    cvtest::ObeyFileModes refused;
    ASSERT_TRUE(refused.Lowered());
    StartAgent();
    QueueFolder(photos);
    ASSERT_TRUE(SpinUntil([&] { return sink.Count(CFolderView::WM_SCAN_PASS_DONE, 3) >= 1; }));
    EXPECT_EQ(clock.count, 0) << "a file its modes refuse is not waited for";
    doc.StopScanAgent();
}

TEST_F(AgentPass, AHandedOverListMayMixFilesAndFoldersAndAMissingFileAsksForNothing) {
    const fs::path a = root / "a";
    fs::create_directories(a);
    std::ofstream(a / "one.jpg") << "not a picture";
    std::ofstream(root / "loose.png") << "not a picture";
    StartAgent();
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
    for (const auto &[path, kind] :
         std::vector<std::pair<fs::path, int>>{{root / "loose.png", 2}, {a, 1}, {root / "gone.jpg", 2}}) {
        const std::string text = path.string();
        auto *key = static_cast<char *>(CvMarkup_CallocN(text.size() + 1, 1, "test"));
        std::memcpy(key, text.c_str(), text.size() + 1);
        CvMarkup_ModifyKwList(&list, reinterpret_cast<uintptr_t>(key), static_cast<uintptr_t>(kind), CV_KW_APPEND,
                              "test");
    }
    CvDbE_PassListToAgent(&list);
    ASSERT_TRUE(SpinUntil([&] { return sink.Count(CFolderView::WM_SCAN_PASS_DONE, 3) == 1; }));
    // The store took the keys; the record is the caller's.
    CvMarkup_FreeKwList(&list);
    // A file the reader cannot open still enters the catalogue, by its statistics.
    EXPECT_EQ(sink.FilesRead(), (std::vector<std::u16string>{u"one.jpg"})) << "a file entry is never walked";
    ASSERT_TRUE(SpinUntil([&] { return thumbs.Requests().size() == 2; }));
    EXPECT_EQ(thumbs.Requests()[0].path, U16(root / "loose.png"));
    EXPECT_EQ(thumbs.Requests()[1].path, U16(a / "one.jpg"));
    EXPECT_TRUE(FolderFlags(a) & CV_FOLDER_SCANNED);
    EXPECT_EQ(CvDbE_SpecifyImageFilenameU(U16(root / "gone.jpg").c_str(), u'/', 1), 0u);
}

TEST(ScanExtensions, OnlyTheCataloguesExtensionsAreTheAgents) {
    ScanAgentLoadExtensions();
    const std::pair<const char16_t *, bool> cases[] = {
        {u"a.jpg", true},   {u"a.JPG", true},   {u"b.tiff", true}, {u"c.cvsi", true},
        {u"x.y.png", true}, {u"a.jpeg", false}, {u"a.mp3", false}, {u".a.jpg", false},
        {u"jpg", false},    {u"a.", false},     {nullptr, false},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(IsScanExtension(name), expected) << (name ? cvplat::Utf16ToUtf8(name) : "null");
}

// Each case: the folders' file counts, handed over in this order, and for each refresh of the search
// context how many of the case's folders had been reported scanned by then.
struct NoticeCase {
    const char *name;
    std::vector<int> files;
    std::vector<int> scannedAtRefresh;
};

TEST_F(AgentPass, TheSearchContextIsRefreshedEvery1500FilesAndEveryPassIsToldAtItsEnd) {
    const NoticeCase cases[] = {
        {"one folder of 4,000", {4000}, {1}},
        {"two of 800", {800, 800}, {2}},
        {"three of 100", {100, 100, 100}, {3}},
        {"4,000 then 100", {4000, 100}, {1, 2}},
    };
    std::vector<fs::path> folders;
    std::vector<int> refreshes;
    std::mutex refreshesLock;
    doc.m_ScanAgent.onSearchContextRefreshed = [&] {
        std::lock_guard lock(refreshesLock);
        int scanned = 0;
        for (const fs::path &folder : folders)
            scanned += (FolderFlags(folder) & CV_FOLDER_SCANNED) ? 1 : 0;
        refreshes.push_back(scanned);
    };
    const auto refreshCount = [&] {
        std::lock_guard lock(refreshesLock);
        return refreshes.size();
    };
    StartAgent();
    int caseNumber = 0;
    for (const NoticeCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<fs::path> made;
        for (size_t f = 0; f < c.files.size(); ++f) {
            const fs::path folder = root / ("case" + std::to_string(caseNumber)) / ("f" + std::to_string(f));
            fs::create_directories(folder);
            for (int i = 0; i < c.files[f]; ++i)
                std::ofstream(folder / (std::to_string(i) + ".jpg"));
            made.push_back(folder);
        }
        ++caseNumber;
        sink.notes.clear();
        {
            std::lock_guard lock(refreshesLock);
            refreshes.clear();
            folders = made;
        }
        CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
        for (const fs::path &folder : made) {
            const std::string text = folder.string();
            auto *key = static_cast<char *>(CvMarkup_CallocN(text.size() + 1, 1, "test"));
            std::memcpy(key, text.c_str(), text.size() + 1);
            CvMarkup_ModifyKwList(&list, reinterpret_cast<uintptr_t>(key), 1, CV_KW_APPEND, "test");
        }
        CvDbE_PassListToAgent(&list);
        ASSERT_TRUE(SpinLongUntil([&] { return sink.Count(CFolderView::WM_SCAN_PASS_DONE, 3) == 1; }));
        CvMarkup_FreeKwList(&list);
        // The last refresh follows the pass's posts.
        ASSERT_TRUE(SpinUntil([&] {
            return refreshCount() >= c.scannedAtRefresh.size() && !sink.notes.empty() &&
                   sink.notes.back().message == WM_NEW_KEYWORDS;
        }));
        // The pass's last two posts: the Library pane's refresh, then the main frame's.
        ASSERT_GE(sink.notes.size(), 2u);
        EXPECT_EQ(sink.notes[sink.notes.size() - 2].message, CFolderView::WM_SCAN_PASS_DONE);
        EXPECT_EQ(sink.notes.back().message, WM_NEW_KEYWORDS);
        std::lock_guard lock(refreshesLock);
        EXPECT_EQ(refreshes, c.scannedAtRefresh);
    }
}

std::u16string FolderLine(CScanDialog &dlg) {
    auto *label = qobject_cast<QLabel *>(dlg.GetDlgItemWidget(CScanDialog::IDC_FOLDER_LINE));
    return label ? label->text().toStdU16String() : std::u16string();
}

TEST_F(AgentPass, CancelDropsTheNeverScannedWaitingFoldersKeepsTheRescansAndTheAgentLivesOn) {
    if (!HaveImageTools())
        GTEST_SKIP() << "ImageMagick or exiftool missing";
    // Two folders the agent read before, their photos tagged "sea", and three new ones.
    const fs::path rescans[] = {root / "r0", root / "r1"};
    for (const fs::path &folder : rescans)
        for (const char *name : {"x.jpg", "y.jpg"}) {
            Jpeg(folder / name, "blue");
            ASSERT_EQ(
                cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=sea", (folder / name).string()})
                    .exitCode,
                0);
        }
    const fs::path fresh[] = {root / "n0", root / "n1", root / "n2"};
    for (const fs::path &folder : fresh)
        for (const char *name : {"x.jpg", "y.jpg"})
            Jpeg(folder / name);
    for (const fs::path &folder : rescans)
        QueueFolder(folder);
    StartAgent();
    ASSERT_TRUE(SpinUntil([&] {
        return sink.Count(CFolderView::WM_SCAN_PASS_DONE, 3) == 1 &&
               std::all_of(std::begin(rescans), std::end(rescans), [](const fs::path &f) {
                   return (FolderFlags(f) & (CV_FOLDER_SCANNED | CV_FOLDER_SCAN_REQUESTED)) == CV_FOLDER_SCANNED;
               });
    }));
    doc.StopScanAgent();
    ASSERT_EQ(ImagesWithSubject(rescans[0], "sea"), 2);

    // Five folders wait, handed over in this order; the paused thumbstrip slows every file to a second.
    const fs::path order[] = {fresh[0], fresh[1], fresh[2], rescans[0], rescans[1]};
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
    for (const fs::path &folder : order) {
        QueueFolder(folder);
        const std::string text = folder.string();
        auto *key = static_cast<char *>(CvMarkup_CallocN(text.size() + 1, 1, "test"));
        std::memcpy(key, text.c_str(), text.size() + 1);
        CvMarkup_ModifyKwList(&list, reinterpret_cast<uintptr_t>(key), 1, CV_KW_APPEND, "test");
    }
    CvDbE_PassListToAgent(&list);
    CScanDialog *dlg = view.GetScanDialog();
    ASSERT_NE(dlg, nullptr);
    doc.m_hScanWindow = dlg->GetSafeHwnd();
    doc.m_bThumbsPaused = 1;
    sink.notes.clear();
    StartAgent();

    // Continue Scan during the second folder leaves the scan and the window as they were.
    ASSERT_TRUE(SpinUntil([&] { return FolderLine(*dlg) == U16(fresh[1]) && dlg->GetWidget()->isVisible(); }));
    cvtest::Soon([] { ClickInModal("Continue Scan"); });
    dlg->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(dlg->GetWidget()->isVisible());
    EXPECT_EQ(doc.m_ScanAgent.secondAgentEvent->Wait(0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Cancel Scan during the third.
    ASSERT_TRUE(SpinUntil([&] { return FolderLine(*dlg) == U16(fresh[2]); }));
    cvtest::Soon([] { ClickInModal("Cancel Scan"); });
    dlg->SendMessage(WM_CLOSE, 0, 0);
    ASSERT_TRUE(SpinUntil([&] { return sink.Count(CFolderView::WM_SCAN_PASS_DONE, 3) == 1; }));
    CvMarkup_FreeKwList(&list);
    EXPECT_FALSE(dlg->GetWidget()->isVisible());

    for (const fs::path &folder : {fresh[0], fresh[1]}) {
        SCOPED_TRACE(folder.filename().string());
        EXPECT_EQ(FolderFlags(folder) & (CV_FOLDER_SCANNED | CV_FOLDER_SCAN_REQUESTED | CV_FOLDER_EXCLUDED),
                  CV_FOLDER_SCANNED);
        EXPECT_EQ(ImagesOf(folder), 2);
    }
    EXPECT_TRUE(FolderFlags(fresh[2]) & CV_FOLDER_EXCLUDED) << "the interrupted new folder leaves the library";
    EXPECT_EQ(ImagesOf(fresh[2]), 0);
    for (const fs::path &folder : rescans) {
        SCOPED_TRACE(folder.filename().string());
        EXPECT_EQ(FolderFlags(folder) & (CV_FOLDER_SCANNED | CV_FOLDER_SCAN_REQUESTED | CV_FOLDER_EXCLUDED),
                  CV_FOLDER_SCANNED);
        EXPECT_EQ(ImagesWithSubject(folder, "sea"), 2);
    }

    // The agent takes the next folder queued.
    doc.m_bThumbsPaused = 0;
    const fs::path next = root / "next";
    Jpeg(next / "z.jpg");
    QueueFolder(next);
    EXPECT_TRUE(SpinUntil([&] { return (FolderFlags(next) & CV_FOLDER_SCANNED) && ImagesOf(next) == 1; }));
    EXPECT_EQ(doc.m_ScanAgent.runFlag, 1);
}

// The user's road in the running program: Add Folder on the Library tool bar, the folder typed into the
// chooser, the scan window while the agent reads, and the catalogue of the next start.
class AgentInTheProgram : public ::testing::Test {
protected:
    FakeClock clock_;
};

TEST_F(AgentInTheProgram, AnAddedFolderIsReadIntoTheCatalogueThatTheNextStartLoads) {
    if (!HaveImageTools())
        GTEST_SKIP() << "ImageMagick or exiftool missing";
    desktest::Sandbox sandbox(desktest::Sandbox::kFirstRun);
    desktest::ForgetLibraryFolders();
    cvtest::TempDir tmp{"agentprogram"};
    const fs::path photos = tmp / "Photos";
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        Jpeg(photos / name, "green");
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=sea", (photos / "b.jpg").string()})
                  .exitCode,
              0);
    std::ofstream(photos / "d.mp3", std::ios::binary) << std::string(2048, 'x');
    {
        desktest::ProgramRun run;
        run.doc.StartScanAgent();
        desktest::ShowLibraryPane(run.frame, run.doc);
        CFolderView *pane = run.doc.m_pFolderView;
        ASSERT_NE(pane, nullptr);
        // The thumbstrip is paused: the agent takes a second a file, long enough to see its window.
        run.doc.m_bThumbsPaused = 1;
        SetCfgText("LastFolderAdded", U16(tmp.path()));
        cvtest::Soon([] { desktest::ChooseFolderByKeys("Photos"); });
        desktest::ClickLibraryButton(pane, CFolderView::ID_ADD_LIBRARY_FOLDER);
        EXPECT_EQ(cvplat::Utf16ToUtf8(CfgText("LastFolderAdded")), photos.string());

        CScanDialog *dlg = pane->GetScanDialog();
        ASSERT_NE(dlg, nullptr);
        auto *file = qobject_cast<QLabel *>(dlg->GetDlgItemWidget(CScanDialog::IDC_FILE_LINE));
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(SpinUntil([&] { return dlg->GetWidget()->isVisible() && file->text().endsWith(".jpg"); }));
        EXPECT_EQ(FolderLine(*dlg), U16(photos));
        fs::create_directories(CVDESK_ARTEFACT_DIR);
        EXPECT_TRUE(dlg->GetWidget()->grab().save(
            QString::fromStdString((fs::path(CVDESK_ARTEFACT_DIR) / "scan_window_mid_scan.png").string())));
        run.doc.m_bThumbsPaused = 0;

        CFolderListCtrl &list = pane->GetFolderList();
        ASSERT_TRUE(SpinLongUntil([&] {
            return (FolderFlags(photos) & (CV_FOLDER_SCANNED | CV_FOLDER_SCAN_REQUESTED)) == CV_FOLDER_SCANNED &&
                   !pane->IsScanning() && !dlg->GetWidget()->isVisible() && list.GetItemCount() == 1 &&
                   cvplat::Utf16ToUtf8(list.GetItemText(0, kColFiles)) == "3";
        })) << list.GetItemCount()
            << " rows, flags " << FolderFlags(photos);
        run.Close();
    }
    desktest::ProgramRun again;
    EXPECT_EQ(FolderFlags(photos) & (CV_FOLDER_SCANNED | CV_FOLDER_MONITORED), CV_FOLDER_SCANNED | CV_FOLDER_MONITORED);
    EXPECT_EQ(ImagesOf(photos), 3);
    EXPECT_EQ(ImagesWithSubject(photos, "sea"), 1);
    again.Close();
    desktest::ForgetLibraryFolders();
}

// Add Folder, then Cancel Scan in the scan window while the agent reads the new folder: the Library's list
// and the catalogue are left as they were, and so is the catalogue the next start loads.
TEST_F(AgentInTheProgram, ACancelledAddFolderLeavesTheLibraryAndTheCatalogueAsTheyWere) {
    if (!HaveImageTools())
        GTEST_SKIP() << "ImageMagick or exiftool missing";
    desktest::Sandbox sandbox(desktest::Sandbox::kFirstRun);
    desktest::ForgetLibraryFolders();
    cvtest::TempDir tmp{"agentcancel"};
    // Photos past the least file size, so that the pane's own scan lists the folder as well.
    const fs::path photos = tmp / "Photos";
    fs::create_directories(photos);
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        ASSERT_EQ(cvtest::Run({"convert", "-size", "320x240", "xc:gray", "+noise", "Random", (photos / name).string()})
                      .exitCode,
                  0);
    {
        desktest::ProgramRun run;
        ASSERT_GE(fs::file_size(photos / "a.jpg") >> 10, static_cast<std::uintmax_t>(run.doc.m_nMinFileSize));
        run.doc.StartScanAgent();
        desktest::ShowLibraryPane(run.frame, run.doc);
        CFolderView *pane = run.doc.m_pFolderView;
        ASSERT_NE(pane, nullptr);
        CFolderListCtrl &list = pane->GetFolderList();
        ASSERT_EQ(list.GetItemCount(), 0);
        // A second a file: the cancel comes while the agent is still in the folder.
        run.doc.m_bThumbsPaused = 1;
        SetCfgText("LastFolderAdded", U16(tmp.path()));
        cvtest::Soon([] { desktest::ChooseFolderByKeys("Photos"); });
        desktest::ClickLibraryButton(pane, CFolderView::ID_ADD_LIBRARY_FOLDER);
        CScanDialog *dlg = pane->GetScanDialog();
        ASSERT_NE(dlg, nullptr);
        auto *file = qobject_cast<QLabel *>(dlg->GetDlgItemWidget(CScanDialog::IDC_FILE_LINE));
        ASSERT_NE(file, nullptr);
        // The pane's own scan has listed the folder, and the agent reads its files.
        ASSERT_TRUE(SpinUntil([&] {
            return !pane->IsScanning() && list.GetItemCount() == 1 && dlg->GetWidget()->isVisible() &&
                   file->text().endsWith(".jpg");
        })) << pane->IsScanning()
            << " " << list.GetItemCount() << " " << dlg->GetWidget()->isVisible() << " " << file->text().toStdString()
            << " flags " << FolderFlags(photos);
        cvtest::Soon([] { ClickInModal("Cancel Scan"); });
        dlg->SendMessage(WM_CLOSE, 0, 0);
        run.doc.m_bThumbsPaused = 0;
        ASSERT_TRUE(SpinLongUntil([&] {
            return !dlg->GetWidget()->isVisible() && !pane->IsScanning() && list.GetItemCount() == 0;
        })) << list.GetItemCount()
            << " rows, flags " << FolderFlags(photos);
        EXPECT_EQ(FolderFlags(photos) & (CV_FOLDER_MONITORED | CV_FOLDER_SCANNED | CV_FOLDER_SCAN_REQUESTED), 0u);
        EXPECT_EQ(ImagesOf(photos), 0);
        fs::create_directories(CVDESK_ARTEFACT_DIR);
        EXPECT_TRUE(pane->GetWidget()->grab().save(
            QString::fromStdString((fs::path(CVDESK_ARTEFACT_DIR) / "library_after_cancelled_add.png").string())));
        run.Close();
    }
    desktest::ProgramRun again;
    EXPECT_EQ(FolderFlags(photos) & (CV_FOLDER_MONITORED | CV_FOLDER_SCANNED | CV_FOLDER_SCAN_REQUESTED), 0u);
    EXPECT_EQ(ImagesOf(photos), 0);
    desktest::ShowLibraryPane(again.frame, again.doc);
    CFolderView *pane = again.doc.m_pFolderView;
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return !pane->IsScanning(); }));
    EXPECT_EQ(pane->GetFolderList().GetItemCount(), 0);
    again.Close();
    desktest::ForgetLibraryFolders();
}

} // namespace
