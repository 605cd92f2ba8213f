// The media copy engine in a running program: imports from fake card volumes into a pool and exports
// pool photos onto a card, on a card thread, with the progress and strip windows caught by message
// windows, the collision dialog pressed with QTest through the main frame, and files compared with cmp.
#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "fake_volumes.h"
#include "library/import_dialogs.h"
#include "library/media_copy_engine.h"
#include "running_frame.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <deque>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

using cvtest::SpinUntil;

std::u16string W(const fs::path &path) {
    return cvplat::Utf8ToUtf16(path.string());
}

bool SameBytes(const fs::path &a, const fs::path &b) {
    return cvtest::Run({"cmp", "-s", a.string(), b.string()}).exitCode == 0;
}

void Write(const fs::path &path, const std::string &bytes) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(cvtest::WriteFile(path, bytes)) << path;
}

std::vector<std::string> Names(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A message window of the test thread that notes what reaches it; arrivals are taken as the strip takes them.
struct Sink {
    std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>> posts;
    std::vector<ArrivalRecord> arrivals;
    HWND hwnd = cvplat::CreateMessageWindow([this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_THUMB_FILE_ARRIVED) {
            if (auto record = cvplat::TakePayload<ArrivalRecord>(wParam))
                arrivals.push_back(*record);
        } else {
            posts.push_back({message, {wParam, lParam}});
        }
        return 0;
    });
    ~Sink() { cvplat::DestroyWindow(hwnd); }
    std::size_t Count(UINT message, WPARAM wParam) const {
        return std::count_if(posts.begin(), posts.end(),
                             [&](const auto &p) { return p.first == message && p.second.first == wParam; });
    }
};

// Presses the scripted buttons of the modal dialogs as they come, one step a dialog; a dialog nobody
// scripted fails the test and is escaped, so that a wrong question never hangs it.
class Presser {
public:
    Presser() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            // A dialog gone leaves last_ null, so a new one at the same address still counts as new.
            if (!modal || modal == last_.data())
                return;
            last_ = modal;
            ++asked;
            if (steps_.empty()) {
                ADD_FAILURE() << "an unexpected question: " << modal->windowTitle().toStdString();
                QTest::keyClick(modal, Qt::Key_Escape);
                return;
            }
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step(modal);
        });
        timer_.start(10);
    }
    void Script(std::deque<std::function<void(QWidget *)>> steps) {
        steps_ = std::move(steps);
        asked = 0;
    }
    int asked = 0;

private:
    std::deque<std::function<void(QWidget *)>> steps_;
    QTimer timer_;
    QPointer<QWidget> last_;
};

std::function<void(QWidget *)> Press(int id, bool forAll = false) {
    return [id, forAll](QWidget *modal) {
        if (forAll)
            QTest::mouseClick(
                qobject_cast<QAbstractButton *>(cvgui::FindControl(modal, CFileCollisionDlg::IDC_ALL_CONFLICTS)),
                Qt::LeftButton);
        auto *button = qobject_cast<QAbstractButton *>(cvgui::FindControl(modal, static_cast<UINT>(id)));
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    };
}

class MediaCopyTest : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        savedStrip_ = doc_.m_hThumbsListWindow.exchange(strip_.hwnd);
        pool_ = temp_.path() / "pool";
        fs::create_directories(pool_);
        card_ = std::make_unique<KARDLE_CARD>();
        SetCardRoot(volumes_.E());
    }
    void TearDown() override {
        doc_.m_hThumbsListWindow = savedStrip_;
        CvMarkup_FreeKwAllocList(&card_->previously_shared_list);
        RunningFrame::TearDown();
    }
    void SetCardRoot(const fs::path &root) {
        const std::u16string text = W(root);
        std::fill(std::begin(card_->root_path), std::end(card_->root_path), 0);
        text.copy(card_->root_path, std::size(card_->root_path) - 1);
    }
    std::unique_ptr<MEDIA_COPY_JOB> ImportJob(const std::vector<fs::path> &files) {
        auto job = std::make_unique<MEDIA_COPY_JOB>();
        job->document = &doc_;
        job->dest_folder = W(pool_);
        std::uint64_t key = 1000;
        for (const fs::path &file : files)
            job->files_to_import.emplace_back(key++, W(file));
        job->progress_window = progress_.hwnd;
        job->card = card_.get();
        job->abort_flag = &abort_;
        std::snprintf(job->source_guid, sizeof job->source_guid, "%s", "3f2504e0-4f89-11d3-9a0c-0305e82c3301");
        return job;
    }
    // Runs the routine on a card thread while this thread serves the windows.
    void Run(int (*routine)(std::unique_ptr<MEDIA_COPY_JOB>), std::unique_ptr<MEDIA_COPY_JOB> job) {
        std::atomic<bool> done{false};
        std::jthread thread([&, job = std::move(job)]() mutable {
            routine(std::move(job));
            done = true;
        });
        ASSERT_TRUE(cvtest::SpinUntil([&] { return done.load(); }));
        thread.join();
        // Everything the job posted is in the queue by now; the windows take it all before the checks.
        QCoreApplication::processEvents();
        cvplat::ProcessPendingMessages();
    }
    std::vector<std::u16string> Shared() const {
        std::vector<std::u16string> paths;
        for (int i = 0; i < card_->previously_shared_list.count; ++i)
            paths.emplace_back(reinterpret_cast<const char16_t *>(card_->previously_shared_list.keys[i]));
        return paths;
    }

    desktest::FakeVolumes volumes_;
    cvtest::TempDir temp_{"cvdesk_media_copy"};
    fs::path pool_;
    Sink progress_, strip_;
    HWND savedStrip_ = nullptr;
    std::unique_ptr<KARDLE_CARD> card_;
    std::atomic<int> abort_{0};
    std::unique_ptr<Presser> presser_ = std::make_unique<Presser>();
};

// Two cards' photos of one name: one job, one pool; the second takes a free name.
TEST_F(MediaCopyTest, TwoVolumesIntoOnePool) {
    const fs::path e = volumes_.E() / "DCIM" / "100NCD90" / "DSC_0042.JPG";
    const fs::path f = volumes_.F() / "DCIM" / "100NCD90" / "DSC_0042.JPG";
    Write(e, std::string(300000, 'e'));
    Write(f, std::string(200000, 'f'));
    auto job = ImportJob({e, f});
    job->rename_all = TRUE;
    job->flags = MEDIA_COPY_JOB::auto_rotate;
    job->photographer = u"Jo";
    job->xmp_packet = "<x:xmpmeta/>";
    Run(ImportFromMedia, std::move(job));

    EXPECT_EQ(Names(pool_), (std::vector<std::string>{"DSC_0042.JPG", "DSC_004B.JPG"}));
    EXPECT_TRUE(SameBytes(e, pool_ / "DSC_0042.JPG"));
    EXPECT_TRUE(SameBytes(f, pool_ / "DSC_004B.JPG"));
    using Post = std::pair<UINT, std::pair<WPARAM, LPARAM>>;
    EXPECT_EQ(progress_.posts, (std::vector<Post>{{WM_MEDIA_IMPORT_PROGRESS, {kImportAnnounce, 2}},
                                                  {WM_MEDIA_IMPORT_PROGRESS, {kImportFileDone, 0}},
                                                  {WM_MEDIA_IMPORT_PROGRESS, {kImportFileDone, 0}}}));
    ASSERT_EQ(strip_.arrivals.size(), 2u);
    const ArrivalRecord &first = strip_.arrivals[0], &last = strip_.arrivals[1];
    EXPECT_EQ(first.m_path, W(pool_ / "DSC_0042.JPG"));
    EXPECT_EQ(first.m_cardFileName, W(e));
    EXPECT_EQ(first.m_flags, kArriveTemplate | kArriveRotate | kArriveKnownIsNew);
    EXPECT_EQ(last.m_flags, kArriveTemplate | kArriveRotate | kArriveKnownIsNew | kArriveLastOfBatch);
    EXPECT_EQ(last.m_path, W(pool_ / "DSC_004B.JPG"));
    EXPECT_EQ(last.m_creator, u"Jo");
    EXPECT_EQ(last.m_xmpPacket, "<x:xmpmeta/>");
    EXPECT_STREQ(last.m_source, "3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    EXPECT_EQ(last.m_card, card_.get());
    EXPECT_EQ(Shared(), (std::vector<std::u16string>{W(e), W(f)}));
}

// Initials rename, the original kept under a free name, and links on either side never followed.
TEST_F(MediaCopyTest, InitialsOriginalsAndLinks) {
    const fs::path dcim = volumes_.E() / "DCIM" / "100CANON";
    Write(dcim / "IMG_0007.JPG", "seven");
    Write(dcim / "IMG_0009.JPG", "nine");
    Write(temp_.path() / "home" / "secret.txt", "secret");
    fs::create_symlink(temp_.path() / "home" / "secret.txt", dcim / "IMG_0008.JPG");
    // A link planted in the pool under the pool name of the third photo.
    fs::create_symlink(temp_.path() / "home" / "planted.txt", pool_ / "JS__0009.JPG");
    auto job = ImportJob({dcim / "IMG_0007.JPG", dcim / "IMG_0008.JPG", dcim / "IMG_0009.JPG"});
    job->initials = u"JS";
    job->rename_all = TRUE;
    job->flags = MEDIA_COPY_JOB::keep_original;
    Run(ImportFromMedia, std::move(job));

    EXPECT_EQ(Names(pool_), (std::vector<std::string>{"JS__0007.JPG", "JS__0009.JPG", "JS__000B.JPG"}));
    EXPECT_EQ(cvtest::ReadFile(pool_ / "JS__0007.JPG"), "seven");
    EXPECT_EQ(cvtest::ReadFile(pool_ / "JS__000B.JPG"), "nine");
    EXPECT_TRUE(fs::is_symlink(pool_ / "JS__0009.JPG"));
    EXPECT_FALSE(fs::exists(temp_.path() / "home" / "planted.txt")) << "the planted link was not written through";
    EXPECT_EQ(Names(dcim), (std::vector<std::string>{"IMG_0007_orig.JPG", "IMG_0008.JPG", "IMG_0009_orig.JPG"}));
    EXPECT_EQ(Shared(), (std::vector<std::u16string>{W(dcim / "IMG_0007_orig.JPG"), W(dcim / "IMG_0009_orig.JPG")}));
    EXPECT_EQ(progress_.Count(WM_MEDIA_IMPORT_PROGRESS, kImportFileDone), 2u);
    ASSERT_EQ(strip_.arrivals.size(), 2u);
    EXPECT_TRUE(strip_.arrivals[1].m_flags & kArriveLastOfBatch);

    // Initials that are not a plain name part are made one; an underscore first leaves the name alone.
    struct Case {
        const char16_t *initials;
        const char *name;
    } cases[] = {{u"J/S", "J_S_0007_orig.JPG"}, {u"_AB", "IMG_0007_orig.JPG"}, {u"", "IMG_0007_orig.JPG"}};
    for (const Case &c : cases) {
        fs::remove_all(pool_);
        fs::create_directories(pool_);
        auto again = ImportJob({dcim / "IMG_0007_orig.JPG"});
        again->initials = c.initials;
        Run(ImportFromMedia, std::move(again));
        EXPECT_EQ(Names(pool_), (std::vector<std::string>{c.name})) << cvplat::Utf16ToUtf8(c.initials);
    }
}

// Without rename_all a taken pool name asks: Rename All, Overwrite, Skip and Cancel as the user presses them.
TEST_F(MediaCopyTest, TakenPoolNamesAsk) {
    const fs::path dcim = volumes_.E() / "DCIM" / "100CANON";
    for (const char *name : {"A.JPG", "B.JPG", "C.JPG"})
        Write(dcim / name, std::string("card ") + name);
    const auto fillPool = [&] {
        fs::remove_all(pool_);
        for (const char *name : {"A.JPG", "B.JPG", "C.JPG"})
            Write(pool_ / name, std::string("pool ") + name);
    };
    const std::vector<fs::path> files{dcim / "A.JPG", dcim / "B.JPG", dcim / "C.JPG"};

    fillPool();
    presser_->Script({Press(CFileCollisionDlg::IDC_RENAME, true)});
    Run(ImportFromMedia, ImportJob(files));
    EXPECT_EQ(presser_->asked, 1) << "Rename All asks no more";
    EXPECT_EQ(Names(pool_),
              (std::vector<std::string>{"A.JPG", "A______B.JPG", "B.JPG", "B______B.JPG", "C.JPG", "C______B.JPG"}));
    EXPECT_EQ(cvtest::ReadFile(pool_ / "A.JPG"), "pool A.JPG");
    EXPECT_EQ(cvtest::ReadFile(pool_ / "C______B.JPG"), "card C.JPG");

    fillPool();
    progress_.posts.clear();
    presser_->Script({Press(CFileCollisionDlg::IDC_OVERWRITE), Press(CFileCollisionDlg::IDC_SKIP),
                      Press(CFileCollisionDlg::IDC_ABORT)});
    Run(ImportFromMedia, ImportJob(files));
    EXPECT_EQ(presser_->asked, 3);
    EXPECT_EQ(Names(pool_), (std::vector<std::string>{"A.JPG", "B.JPG", "C.JPG"})) << "no temporary copy is left";
    EXPECT_EQ(cvtest::ReadFile(pool_ / "A.JPG"), "card A.JPG");
    EXPECT_EQ(cvtest::ReadFile(pool_ / "B.JPG"), "pool B.JPG");
    EXPECT_EQ(cvtest::ReadFile(pool_ / "C.JPG"), "pool C.JPG");
    EXPECT_EQ(progress_.Count(WM_MEDIA_IMPORT_PROGRESS, kImportFileDone), 1u);
    ASSERT_EQ(progress_.Count(WM_MEDIA_IMPORT_PROGRESS, kImportCancelled), 1u);
    EXPECT_EQ(progress_.posts.back(),
              (std::pair<UINT, std::pair<WPARAM, LPARAM>>{WM_MEDIA_IMPORT_PROGRESS, {kImportCancelled, 1}}));
    EXPECT_EQ(Names(dcim), (std::vector<std::string>{"A.JPG", "B.JPG", "C.JPG"}));
}

// The cancel event set while the first file is asked about ends the job after that file; the abort flag
// skips the rest and clears the card's busy state.
TEST_F(MediaCopyTest, CancelEventAndAbortFlag) {
    const fs::path dcim = volumes_.E() / "DCIM" / "100CANON";
    const std::vector<fs::path> files{dcim / "A.JPG", dcim / "B.JPG", dcim / "C.JPG"};
    for (const fs::path &file : files)
        Write(file, "card");
    Write(pool_ / "A.JPG", "pool");
    cvplat::Event cancel(true, false);
    auto job = ImportJob(files);
    job->cancel_event = &cancel;
    presser_->Script({[&](QWidget *modal) {
        cancel.Set();
        Press(CFileCollisionDlg::IDC_RENAME)(modal);
    }});
    Run(ImportFromMedia, std::move(job));
    EXPECT_EQ(Names(pool_), (std::vector<std::string>{"A.JPG", "A______B.JPG"}));
    EXPECT_EQ(progress_.posts.back(),
              (std::pair<UINT, std::pair<WPARAM, LPARAM>>{WM_MEDIA_IMPORT_PROGRESS, {kImportCancelled, 2}}));
    EXPECT_EQ(cancel.Wait(0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the engine resets the event";

    doc_.AddCard(card_.get());
    card_->flags = KARDLE_CARD::working | KARDLE_CARD::queued;
    progress_.posts.clear();
    abort_ = 1;
    Run(ImportFromMedia, ImportJob(files));
    abort_ = 0;
    doc_.RemoveCard(card_->root_path);
    EXPECT_EQ(card_->flags, 0u);
    EXPECT_EQ(progress_.Count(WM_MEDIA_IMPORT_PROGRESS, kImportFileDone), 0u);
    EXPECT_EQ(progress_.posts.back(),
              (std::pair<UINT, std::pair<WPARAM, LPARAM>>{WM_MEDIA_IMPORT_PROGRESS, {kImportAnnounce, 0}}));
    EXPECT_EQ(Names(pool_), (std::vector<std::string>{"A.JPG", "A______B.JPG"}));
}

class MediaExportTest : public MediaCopyTest {
protected:
    void SetUp() override {
        MediaCopyTest::SetUp();
        camera_ = volumes_.E() / "DCIM" / "100NCD90";
        fs::create_directories(camera_);
        const std::u16string photoPath = u"DCIM/100NCD90";
        photoPath.copy(card_->card_photo_path, std::size(card_->card_photo_path) - 1);
        card_->next_camera_number = 41;
    }
    void TearDown() override {
        for (auto &record : records_)
            CvMarkupFree(record->source_path);
        MediaCopyTest::TearDown();
    }
    // Pool photos with records numbered from 42, in transit.
    std::unique_ptr<MEDIA_COPY_JOB> ExportJob(int count, std::uint64_t time) {
        auto job = std::make_unique<MEDIA_COPY_JOB>();
        job->kind = MEDIA_COPY_JOB::export_kind;
        job->document = &doc_;
        job->dest_folder = W(camera_);
        job->rename_all = TRUE;
        job->progress_window = progress_.hwnd;
        job->card = card_.get();
        job->abort_flag = &abort_;
        for (int i = 0; i < count; ++i) {
            const fs::path photo = pool_ / ("P" + std::to_string(i) + ".JPG");
            Write(photo, "photo " + std::to_string(i));
            auto record = std::make_unique<KARDLE_FILE_RECORD>();
            const std::u16string path = W(photo);
            record->source_path =
                static_cast<char16_t *>(CvMarkup_Calloc(static_cast<int32_t>(path.size() + 1), 2, "test"));
            path.copy(record->source_path, path.size());
            record->number = 42 + i;
            record->second_time = time;
            const std::u16string pattern = u"DSC_0001";
            pattern.copy(record->name_pattern, pattern.size());
            const std::uint32_t image = CvDbE_SpecifyImageFilenameU(record->source_path, u'/', 0);
            EXPECT_NE(image, 0u);
            CvDb_SetIntransit(image);
            images_.push_back(image);
            job->files_to_put.push_back(record.get());
            records_.push_back(std::move(record));
        }
        return job;
    }
    fs::path camera_;
    std::vector<std::unique_ptr<KARDLE_FILE_RECORD>> records_;
    std::vector<std::uint32_t> images_;
};

// The export's question: its text names the card file and the system's reason, and the three buttons and
// the check box give the engine's answers.
TEST_F(MediaCopyTest, ExportQuestionAnswers) {
    struct Case {
        int button;
        bool tick;
        int answer;
    } cases[] = {{CConfirmChangesDlg::IDC_IGNORE_ALL, true, 8}, {IDOK, false, 2}, {IDCANCEL, false, 3}};
    for (const Case &c : cases) {
        MediaCopyQuestion question;
        question.exporting = true;
        question.path = u"/media/card/DCIM/100NCD90/DSC_0042.JPG";
        question.error = ERROR_DISK_FULL;
        presser_->Script({[&](QWidget *modal) {
            QString text;
            for (const QLabel *label : modal->findChildren<QLabel *>())
                text += label->text();
            EXPECT_TRUE(text.startsWith(
                QStringLiteral("Failed to copy the file /media/card/DCIM/100NCD90/DSC_0042.JPG to the media card.")))
                << text.toStdString();
            auto *box = modal->findChild<QCheckBox *>();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), QStringLiteral("Skip for remaining errors on this transfer"));
            if (c.button == CConfirmChangesDlg::IDC_IGNORE_ALL) {
                fs::create_directories(CVDESK_ARTEFACT_DIR);
                modal->grab().save(CVDESK_ARTEFACT_DIR "/media_copy_question.png");
            }
            if (c.tick)
                QTest::mouseClick(box, Qt::LeftButton);
            Press(c.button)(modal);
        }});
        EXPECT_EQ(AnswerMediaCopyQuestion(&frame_, question), c.answer) << c.button;
        EXPECT_EQ(question.skipRemaining, c.tick ? TRUE : FALSE);
    }
}

// Nine files: camera names by the records' numbers, the photo's time on each, repaints after indexes 1, 3,
// 5, 7 and at the end, every file recorded and out of transit.
TEST_F(MediaExportTest, CameraNamesTimesAndRepaints) {
    const std::uint64_t taken = CvMarkup_ParseDate("2010-06-05T14:03:09", 23, 0, 0);
    ASSERT_NE(taken, 0u);
    Write(camera_ / "DSC_0044.JPG", "the camera's own");
    // Progress and repaints to one window, so that their order shows.
    auto job = ExportJob(9, taken);
    job->progress_window = strip_.hwnd;
    Run(ExportToMedia, std::move(job));

    // The name builder gives a taken camera name a "-1" tail of its own, so the numbers stay the records'.
    EXPECT_EQ(Names(camera_), (std::vector<std::string>{"DSC_0042.JPG", "DSC_0043.JPG", "DSC_0044-1.JPG",
                                                        "DSC_0044.JPG", "DSC_0045.JPG", "DSC_0046.JPG", "DSC_0047.JPG",
                                                        "DSC_0048.JPG", "DSC_0049.JPG", "DSC_0050.JPG"}));
    EXPECT_EQ(cvtest::ReadFile(camera_ / "DSC_0044-1.JPG"), "photo 2");
    EXPECT_EQ(cvtest::ReadFile(camera_ / "DSC_0044.JPG"), "the camera's own");
    EXPECT_EQ(cvtest::ReadFile(camera_ / "DSC_0050.JPG"), "photo 8");
    const std::string shown = cvtest::Run({"stat", "-c", "%y", (camera_ / "DSC_0042.JPG").string()}).out;
    EXPECT_EQ(shown.substr(0, 19), "2010-06-05 14:03:09");
    EXPECT_EQ(strip_.Count(WM_MEDIA_EXPORT_PROGRESS, kExportAnnounce), 1u);
    EXPECT_EQ(Shared().size(), 9u);
    for (std::uint32_t image : images_)
        EXPECT_EQ(CvDb_GetIntransit(image) & CV_IMAGE_IN_TRANSIT, 0) << image;
    // The strip is repainted after the files of indexes 1, 3, 5 and 7, and once at the end.
    std::vector<int> stepsBeforeRepaint;
    int steps = 0;
    for (const auto &[message, words] : strip_.posts) {
        steps += message == WM_MEDIA_EXPORT_PROGRESS && words.first == kExportFileDone;
        if (message == WM_THUMB_JOB_FINISHED)
            stepsBeforeRepaint.push_back(steps);
    }
    EXPECT_EQ(steps, 9);
    EXPECT_EQ(stepsBeforeRepaint, (std::vector<int>{2, 4, 6, 8, 9}));
}

// A camera folder that is a link out of the card receives nothing; each file still counts as a step.
TEST_F(MediaExportTest, CameraFolderLinkedOffTheCard) {
    const fs::path outside = temp_.path() / "home";
    fs::create_directories(outside);
    fs::remove(camera_);
    fs::create_directory_symlink(outside, camera_);
    Run(ExportToMedia, ExportJob(3, 0));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(progress_.Count(WM_MEDIA_EXPORT_PROGRESS, kExportFileDone), 3u);
    EXPECT_TRUE(Shared().empty());
    for (std::uint32_t image : images_)
        EXPECT_EQ(CvDb_GetIntransit(image) & CV_IMAGE_IN_TRANSIT, 0) << image;
}

// The abort flag set by another thread mid-job: the rest count as steps and leave transit.
TEST_F(MediaExportTest, AbortFromAnotherThread) {
    auto job = ExportJob(60, 0);
    std::jthread setter([&] {
        while (fs::is_empty(camera_) && !abort_.load())
            std::this_thread::yield();
        abort_ = 1;
    });
    Run(ExportToMedia, std::move(job));
    abort_ = 1;
    setter.join();
    abort_ = 0;
    EXPECT_EQ(progress_.Count(WM_MEDIA_EXPORT_PROGRESS, kExportFileDone), 60u);
    EXPECT_LT(Names(camera_).size(), 60u);
    EXPECT_EQ(Shared().size(), Names(camera_).size());
    for (std::uint32_t image : images_)
        EXPECT_EQ(CvDb_GetIntransit(image) & CV_IMAGE_IN_TRANSIT, 0) << image;
}

} // namespace

namespace {

// A copy that fails on a full card (a small tmpfs in a private mount namespace of a child process): Skip
// neither records nor copies it and counts one step; Retry once space is freed records and counts it once.
// The child's question window answers as the user would.
TEST_F(MediaExportTest, FullCardSkipAndRetry) {
    auto job = ExportJob(3, 0);
    Write(pool_ / "P0.JPG", std::string(100 << 10, '0'));
    Write(pool_ / "P1.JPG", std::string(120 << 10, '1'));
    Write(pool_ / "P2.JPG", std::string(120 << 10, '2'));
    const fs::path card = volumes_.E();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", card.c_str(), "tmpfs", 0, "size=256k") != 0)
            _exit(77);
        fs::create_directories(camera_);
        if (!cvtest::WriteFile(card / "filler", std::string(100 << 10, 'x')))
            _exit(10);
        std::vector<DWORD> errors;
        int questions = 0;
        HWND asker = cvplat::CreateMessageWindow([&](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
            if (message != WM_MEDIA_COPY_QUESTION)
                return 0;
            auto *question = reinterpret_cast<MediaCopyQuestion *>(lParam);
            errors.push_back(question->error);
            if (++questions == 1)
                return 2; // Skip
            fs::remove(card / "filler");
            return 8; // Retry
        });
        doc_.m_hMainFrameWindow = asker;
        cvplat::Event done(true, false);
        std::thread worker([&] {
            ExportToMedia(std::move(job));
            done.Set();
        });
        cvplat::Event *events[] = {&done};
        const DWORD waited = cvplat::WaitAnyPumping(events, 20000);
        worker.join();
        // The fork copied the program's queue but none of its other threads: what the frame had posted itself
        // (an update check's end joins a thread the child does not have) is not the child's to handle.
        cvplat::PurgePostedMessages(0, 0xFFFFFFFF,
                                    [&](const MSG &msg) { return msg.hwnd != asker && msg.hwnd != progress_.hwnd; });
        cvplat::ProcessPendingMessages();
        if (waited != WAIT_OBJECT_0)
            _exit(11);
        if (errors != std::vector<DWORD>{ERROR_DISK_FULL, ERROR_DISK_FULL})
            _exit(12);
        if (Names(camera_) != std::vector<std::string>{"DSC_0042.JPG", "DSC_0044.JPG"})
            _exit(13);
        if (cvtest::ReadFile(camera_ / "DSC_0044.JPG") != std::string(120 << 10, '2'))
            _exit(14);
        if (Shared() != std::vector<std::u16string>{W(camera_ / "DSC_0042.JPG"), W(camera_ / "DSC_0044.JPG")})
            _exit(15);
        if (progress_.Count(WM_MEDIA_EXPORT_PROGRESS, kExportFileDone) != 3)
            _exit(16);
        for (std::uint32_t image : images_)
            if (CvDb_GetIntransit(image) & CV_IMAGE_IN_TRANSIT)
                _exit(17);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "mounting is not permitted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
