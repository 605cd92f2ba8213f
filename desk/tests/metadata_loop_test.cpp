// Metadata batches in a running program: each file's tree is prepared and its job reaches the writer;
// a stop or a cancel releases the files not reached, each once, and the next batch runs; a lone file
// without rebuild is written from the tree it was handed; a batch's change reaches every file, which keeps
// its own values.
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/tree_utilities.h"
#include "document/metadata_param.h"
#include "metadata/file_compartments.h"
#include "metadata/metadata_tree_rebuild.h"
#include "metadata/prepare_metadata_thread.h"
#include "pictures/thumbs_list_ctrl.h"
#include "running_frame.h"

#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace {

using desktest::RecordingDoc;
using desktest::RecordingFrame;

// The main frame: notes the run progress it is posted.
class ProgressFrame : public RecordingFrame {
public:
    std::vector<std::pair<int, int>> progress; // (files done, files added)
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Each post is kept separately and in order, so a test can check both the total and how it
        // was split up. The message still goes on to the base class.
        if (message == WM_FILE_PROGRESS)
            progress.emplace_back(static_cast<int>(wParam), static_cast<int>(lParam));
        return RecordingFrame::WindowProc(message, wParam, lParam);
    }
};

// The thumbstrip's list window: counts the redraw notices per image.
class StripSink : public CWnd {
public:
    std::map<WPARAM, int> notices;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // wParam is the image number, the same value ImageOf returns. Notices with another lParam
        // are not counted.
        if (message == WM_THUMB_METADATA_WRITTEN && lParam == 1)
            ++notices[wParam];
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The tests share one path: Files makes catalogued pictures, Batch turns them into jobs on a
// claimed tree, Run posts the batch and waits, and Taken, progress, notices and boxes_ show what
// came of it. A test sets hooks, the cancel flag, the date and the tree's contents before Run and
// does not touch the batch afterwards.
class MetadataLoop : public ::testing::Test {
protected:
    void SetUp() override {
        desktest::StartFrame(doc_, frame_);
        ASSERT_TRUE(dir_.ok());
        // The strip is a child of the frame, so the frame has to exist first. The document is then
        // given the strip's handle, and the redraw notices arrive here instead of at a real list.
        ASSERT_TRUE(sink_.Create(nullptr, u"strip", WS_CHILD, RECT{0, 0, 20, 20}, &frame_, 4244));
        doc_.m_hThumbsListWindow = sink_.GetSafeHwnd();
        desktest::SetEmbedWithSeparateExe(doc_, 0);
        engine_ = doc_.m_pPrepareMetadataThread;
        ASSERT_NE(engine_, nullptr);
        // Records the path of each job the writer takes, in the order taken. The lock is needed
        // because the test's thread reads the list through Taken.
        doc_.m_OnMetadataJobTaken = [this](const METADATA_PARAM &job) {
            std::lock_guard hold(takenLock_);
            taken_.emplace_back(job.pFilePath);
        };
        // Answers each message box at once with IDOK, so a run never waits for a user, and keeps
        // the text for the test.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            std::lock_guard hold(takenLock_);
            boxes_.emplace_back(text);
            return IDOK;
        });
        // One small JPEG made by ImageMagick serves as the source that Files copies for every
        // test.
        ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:teal", (dir_ / "seed.jpg").string()}).exitCode, 0);
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT in SetUp failed, so engine_ may still be null here.
        // The hooks refer to the fixture and to locals of the test body, so they are taken out
        // before the fixture goes.
        if (engine_)
            engine_->m_OnFile = nullptr;
        doc_.m_OnMetadataJobTaken = nullptr;
        cvgui::SetMessageBoxHook({});
        // Cleared before the frame is destroyed, because the strip is a child window and its
        // handle ends with the frame.
        doc_.m_hThumbsListWindow = nullptr;
        if (frame_.GetSafeHwnd())
            frame_.DestroyWindow();
    }

    // Files named <stem>0.jpg … in the catalogue, marked in transit as a commit marks them.
    std::vector<fs::path> Files(const std::string &stem, int count) {
        std::vector<fs::path> files;
        for (int i = 0; i < count; ++i) {
            const fs::path file = dir_ / (stem + std::to_string(i) + ".jpg");
            fs::copy_file(dir_ / "seed.jpg", file, fs::copy_options::overwrite_existing);
            const std::uint32_t image = ImageOf(file);
            EXPECT_NE(image, 0u);
            // Sets the mark whose lowest bit the tests later expect to be clear. Without it, the
            // checks for a release would pass even if nothing had been released.
            CvDb_SetIntransit(image);
            files.push_back(file);
        }
        return files;
    }
    // Looks the image up by folder and file name, so the tests can ask again for the same number
    // after a run. Files treats 0 as a failure.
    static std::uint32_t ImageOf(const fs::path &file) {
        return CvDbE_SpecifyImageFilenameA(file.parent_path().c_str(), file.filename().c_str(), '/', 0);
    }

    // A batch of the files on a free work tree, its end lowering pending_.
    METADATA_LOOP_PARAM *Batch(const std::vector<fs::path> &files, std::uint32_t flags) {
        auto *batch = new METADATA_LOOP_PARAM{};
        batch->doc = &doc_;
        batch->count = static_cast<std::int32_t>(files.size());
        batch->items = static_cast<METADATA_PARAM **>(CvMarkup_Calloc(files.size(), sizeof(METADATA_PARAM *), "test"));
        for (std::size_t i = 0; i < files.size(); ++i) {
            METADATA_PARAM *job = NewMetadataJob(files[i].u16string().c_str(), "test");
            job->nImageRow = static_cast<std::int32_t>(ImageOf(files[i]));
            job->nFileKind = kJobPicture;
            batch->items[i] = job;
        }
        batch->flags = flags;
        batch->pendingCounter = &pending_;
        // The claim leaves the tree's mutex held by the test's thread until Run unlocks it. In
        // between, a test can fill or edit the tree undisturbed.
        batch->tree = engine_->ClaimWorkTree({});
        EXPECT_NE(batch->tree, nullptr);
        return batch;
    }
    // Posts the batch and waits for its end and for the writer to finish what it queued.
    void Run(METADATA_LOOP_PARAM *batch) {
        // Given up before the batch is posted, since the loop needs the tree and this thread is
        // about to wait for the loop.
        if (CMetadataTreeCtrl *tree = batch->tree)
            tree->m_treeMutex.unlock();
        // Raised before the post. Otherwise the wait below could see 0 before the batch had begun,
        // or the loop could lower the counter first.
        ++pending_;
        ASSERT_TRUE(engine_->PostThreadMessage(CPrepareMetadataThread::kStartLoop, reinterpret_cast<WPARAM>(batch), 0));
        // Both counts are needed: the loop can end while jobs it queued are still waiting for the
        // writer.
        ASSERT_TRUE(cvtest::SpinUntil([&] { return pending_ == 0 && doc_.m_nPendingMetadataJobs == 0; }));
        // Delivers the progress and redraw messages still queued for the windows. Several rounds
        // are made because handling one event can post another.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Returns a copy made under the lock. The list is not emptied between batches, so a second
    // batch's paths follow those of the first.
    std::vector<std::u16string> Taken() {
        std::lock_guard hold(takenLock_);
        return taken_;
    }

    // A profile of its own, made before the document reads it.
    desktest::Sandbox sandbox_;
    cvtest::TempDir dir_{"cvloop"};
    RecordingDoc doc_;
    ProgressFrame frame_;
    StripSink sink_;
    CPrepareMetadataThread *engine_ = nullptr;
    // Atomic because the batch lowers it through pendingCounter while the test's thread polls it.
    std::atomic<int> pending_{0};
    // Guards taken_ and boxes_, which the hooks fill and the test reads.
    std::mutex takenLock_;
    std::vector<std::u16string> taken_;
    std::vector<std::u16string> boxes_;
};

// The range excludes its end: from 0 to 8 gives the paths of files 0 to 7.
std::vector<std::u16string> Paths(const std::vector<fs::path> &files, std::size_t from, std::size_t to) {
    std::vector<std::u16string> paths;
    for (std::size_t i = from; i < to; ++i)
        paths.push_back(files[i].u16string());
    return paths;
}

TEST_F(MetadataLoop, AStopAtTheEighthFileReleasesTheRestReportedOnceAndTheNextBatchRuns) {
    const std::vector<fs::path> files = Files("s", 20);
    // The hook holds the loop at index 8 until the stop has been signalled. Files 0 to 7 have been
    // handed on by then and file 8 has not, so the cut falls at the same place in each run.
    engine_->m_OnFile = [this](METADATA_LOOP_PARAM &, int index) {
        if (index != 8)
            return;
        engine_->PostThreadMessage(CPrepareMetadataThread::kStopLoops, 0, 0);
        cvtest::SpinUntil([&] { return engine_->m_terminateLoops.Wait(0) == WAIT_OBJECT_0; });
    };
    Run(Batch(files, kLoopBatch | kLoopRebuildFirst));

    EXPECT_EQ(Taken(), Paths(files, 0, 8)) << "files 8 to 19 queue nothing";
    for (const fs::path &file : files) {
        const std::uint32_t image = ImageOf(file);
        EXPECT_EQ(CvDb_GetIntransit(image) & 1, 0) << file;
        // An image that had no notice reads as 0 from the map, so this catches a missing redraw as
        // well as a double one.
        EXPECT_EQ(sink_.notices[image], 1) << file << ": one redraw, by the writer or by the release";
    }
    // The batch first adds 20 files. Files 0 to 7 then report one each, and the stop reports the
    // other 12 in a single message: 8 + 12 = 20.
    std::vector<std::pair<int, int>> expected{{0, 20}};
    expected.insert(expected.end(), 8, {1, 0});
    expected.emplace_back(12, 0);
    EXPECT_EQ(frame_.progress, expected) << "the twelve withdrawn files are counted once";
    EXPECT_TRUE(boxes_.empty());

    // A batch posted after the stop writes its files.
    engine_->m_OnFile = nullptr;
    const std::vector<fs::path> later = Files("t", 2);
    Run(Batch(later, kLoopBatch | kLoopRebuildFirst));
    const std::vector<std::u16string> taken = Taken();
    // Eight paths from the stopped batch plus two from this one. It is an ASSERT because the next
    // line steps eight entries into the list.
    ASSERT_EQ(taken.size(), 10u);
    EXPECT_EQ(std::vector<std::u16string>(taken.begin() + 8, taken.end()), Paths(later, 0, 2));
}

TEST_F(MetadataLoop, ACancelDuringTheFourthFileLeavesItAndTheRestUnqueuedAndReleased) {
    const std::vector<fs::path> files = Files("c", 20);
    std::atomic<int> cancel{0};
    // The flag is raised while file 3 is in hand, and file 3 is still expected not to be queued.
    // The loop therefore has to look at the flag again between this hook and the queueing.
    engine_->m_OnFile = [&](METADATA_LOOP_PARAM &, int index) {
        if (index == 3)
            cancel = 1;
    };
    METADATA_LOOP_PARAM *batch = Batch(files, kLoopBatch | kLoopRebuildFirst);
    // Points at a local of this test, which stays valid because Run returns only after the batch
    // has ended or the wait has failed.
    batch->cancelFlag = &cancel;
    Run(batch);

    EXPECT_EQ(Taken(), Paths(files, 0, 3));
    for (const fs::path &file : files) {
        const std::uint32_t image = ImageOf(file);
        EXPECT_EQ(CvDb_GetIntransit(image) & 1, 0) << file;
        EXPECT_EQ(sink_.notices[image], 1) << file;
    }
    std::vector<std::pair<int, int>> expected{{0, 20}};
    // Unlike a stop, a cancel reports the files one by one: three written and seventeen released
    // give twenty single steps.
    expected.insert(expected.end(), 20, {1, 0});
    EXPECT_EQ(frame_.progress, expected) << "every file is counted done once";
}

TEST_F(MetadataLoop, AFileThatCannotBeOpenedIsToldAndReleasedAndTheBatchGoesOn) {
    std::vector<fs::path> files = Files("o", 3);
    // Removed after Files has catalogued and marked it, so the batch meets a known image whose
    // file is gone.
    fs::remove(files[1]);
    Run(Batch(files, kLoopBatch | kLoopRebuildFirst));
    EXPECT_EQ(Taken(), (std::vector<std::u16string>{files[0].u16string(), files[2].u16string()}));
    // The box may appear after the batch has ended, so it is awaited separately.
    ASSERT_TRUE(cvtest::SpinUntil([&] {
        std::lock_guard hold(takenLock_);
        return boxes_.size() == 1;
    }));
    EXPECT_EQ(boxes_[0], u"Failed to modify the file " + files[1].u16string() + u".");
    EXPECT_EQ(CvDb_GetIntransit(ImageOf(files[1])) & 1, 0);
}

// The focus file's commit: its tree, edited by the user, is written as it stands, not rebuilt from the
// file.
TEST_F(MetadataLoop, ALoneFileWithoutRebuildIsWrittenFromTheTreeItWasHanded) {
    const std::vector<fs::path> files = Files("l", 1);
    // The tree handed over holds another file's metadata: a description that the file itself lacks.
    const fs::path donor = dir_ / "donor.jpg";
    fs::copy_file(dir_ / "seed.jpg", donor);
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Description=handed over", donor.string()})
                  .exitCode,
              0);
    METADATA_LOOP_PARAM *batch = Batch(files, kLoopCommit);
    {
        // Starts as null pointers, so the loop below frees only the texts that the read filled in.
        std::array<char *, 8> texts{};
        ReadFileMetadata(0x1F, donor.u16string().c_str(), texts.data(), 24, 32);
        batch->tree->m_pDoc = &doc_;
        RebuildMetadataTree(&doc_, batch->tree, donor.u16string().c_str(), texts.data(),
                            doc_.m_Languages[LANG_UI].text.c_str(), doc_.m_Languages[LANG_UI].utf8, 0, 0, 0, nullptr,
                            nullptr, nullptr, nullptr, nullptr, "donor.jpg", 0, 0, 0, nullptr);
        for (char *text : texts)
            if (text)
                CvMarkup_xml_free(text);
    }
    Run(batch);
    EXPECT_EQ(Taken(), Paths(files, 0, 1));
    // The file had no description of its own, so this text can only have come from the tree handed
    // over.
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-XMP-dc:Description", files[0].string()}).out, "handed over\n");
}

// A batch carries the first file's change to the later files, each of which keeps its own values and gets
// the batch's metadata date once: exiv2 reads each.
TEST_F(MetadataLoop, ABatchCarriesTheFirstFilesAddedValueToEveryFileAndKeepsEachFilesOwn) {
    if (!cvtest::HaveTool("exiftool") || !cvtest::HaveTool("exiv2"))
        GTEST_SKIP() << "exiftool and exiv2 are needed";
    const std::vector<fs::path> files = Files("b", 3);
    // Each file gets an old metadata date and its own description, such as "own 1" for the second,
    // so that a copied value can be told from a kept one.
    for (std::size_t i = 0; i < files.size(); ++i)
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-xmp:MetadataDate=2020:01:02 03:04:05",
                               "-XMP-dc:Description=own " + std::to_string(i), files[i].string()})
                      .exitCode,
                  0);
    // Without kLoopRebuildFirst the first file is written from the tree prepared below, which is
    // how the added label gets into the batch.
    METADATA_LOOP_PARAM *batch = Batch(files, kLoopBatch);
    std::u16string when = u"2026-12-16T12:00:00Z";
    // One unit more than the text. The allocation is zeroed and the copy leaves the last unit
    // alone, so the string ends in a null.
    batch->dateText = static_cast<char16_t *>(CvMarkup_CallocN(when.size() + 1, sizeof(char16_t), "test"));
    std::copy(when.begin(), when.end(), batch->dateText);
    {
        std::array<char *, 8> texts{};
        ReadFileMetadata(0x1F, files[0].u16string().c_str(), texts.data(), 24, 32);
        batch->tree->m_pDoc = &doc_;
        RebuildMetadataTree(&doc_, batch->tree, files[0].u16string().c_str(), texts.data(),
                            doc_.m_Languages[LANG_UI].text.c_str(), doc_.m_Languages[LANG_UI].utf8, 0, 0, 0, nullptr,
                            nullptr, nullptr, nullptr, nullptr, "b0.jpg", 0, 0, 0, nullptr);
        for (char *text : texts)
            if (text)
                CvMarkup_xml_free(text);
        // The label is added to the tree in memory only. No file holds it before the run, so
        // finding it in all three shows that the change was carried over.
        ASSERT_NE(CvDbu_UpdateMetadata(batch->tree, batch->tree->GetRootItem(), "http://ns.adobe.com/xap/1.0/", "Label",
                                       0, u"new", CV_UPDATE_ADD, nullptr, 0, nullptr, "en", 0),
                  nullptr);
    }
    Run(batch);
    ASSERT_EQ(Taken(), Paths(files, 0, 3));
    for (std::size_t i = 0; i < files.size(); ++i) {
        // exiftool prints the bare values, label first, so the second file must give "new" and
        // then "own 1". Had the first file's whole tree been copied, each file would read "own 0".
        EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-XMP-xmp:Label", "-XMP-dc:Description", files[i].string()}).out,
                  "new\nown " + std::to_string(i) + "\n")
            << files[i];
        EXPECT_TRUE(
            cvtest::Run({"exiftool", "-s3", "-XMP-xmp:MetadataDate", files[i].string()}).out.starts_with("2026:12:16"))
            << files[i];
        // Standard error is joined to the output because exiv2 writes its errors and warnings
        // there.
        const cvtest::RunResult exiv2 = cvtest::Run({"exiv2", "-pa", files[i].string()}, cvtest::Stderr::Join);
        EXPECT_EQ(exiv2.out.find("Error"), std::string::npos) << files[i] << ": " << exiv2.out;
        EXPECT_EQ(exiv2.out.find("Warning"), std::string::npos) << files[i] << ": " << exiv2.out;
    }
}

} // namespace
