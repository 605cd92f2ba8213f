// The thumbnail thread against the catalogue's vault: replies, the thumbnails' bytes checked by
// ImageMagick, freshness, the two lanes and the flush, and reading while another thread stores.
#include "pictures/thumbnail_thread.h"

#include "cvmarkup/kwlist.h"
#include "cvplatform/files.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/wnd.h"
#include "cvstore/catalogue.h"
#include "cvstore/images.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/vaults.h"
#include "cvtest/gui.h"
#include "picture_fixtures.h"
#include "pictures/thumbs_list_ctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 2040-01-01 00:00:00 UTC: past 2^31 seconds.
constexpr std::int64_t k2040 = 2208988800;

// The vault stays open for the whole program, as in the main program: one folder for all tests.
const fs::path &VaultFolder() {
    // Made at the first call and removed when the program ends, so it outlives each test's
    // fixture. Records stored by one test can therefore be met by a later one.
    static cvtest::TempDir dir("cvthumbvault");
    return dir.path();
}

// Blocks the worker in its first pause until the test lets it go.
class HoldingClock : public cvplat::RetryClock {
public:
    // The retry clock is global. The object takes its place for its own lifetime, so a test must
    // have its awaited replies before the scope closes.
    HoldingClock() { cvplat::SetRetryClock(this); }
    ~HoldingClock() override { cvplat::SetRetryClock(nullptr); }
    void Pause(std::chrono::milliseconds) override {
        // Set before the wait, so the test can tell that the worker stands here and that whatever
        // it posts now stays queued.
        entered = true;
        release.Wait();
    }
    std::atomic<bool> entered{false};
    cvplat::Event release{true, false};
};

// Holds the first picture that pauses until the test lets it go, and counts the pauses of the others.
class FirstHeldClock : public cvplat::RetryClock {
public:
    FirstHeldClock() { cvplat::SetRetryClock(this); }
    ~FirstHeldClock() override { cvplat::SetRetryClock(nullptr); }
    void Pause(std::chrono::milliseconds) override {
        // exchange returns the old value, so exactly one thread sees false and waits, even when
        // several readers pause at the same moment. The others are counted and go on without
        // delay.
        if (!held.exchange(true))
            release.Wait();
        else
            ++others;
    }
    std::atomic<bool> held{false};
    std::atomic<int> others{0};
    cvplat::Event release{true, false};
};

// Requests go to the real worker through Post; its answers come back as messages to a window on
// the test's thread and are kept in replies_ in order of arrival. The test's thread must keep
// serving messages, which the SpinUntil waits do, or the worker stays in its send.
class ThumbnailThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        cvgui::InstallMessageBridge();
        // The catalogue is global to the program, so what the test before loaded is dropped before
        // the same vault file is loaded again.
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
        CvDbE_LoadDataBase(0, nullptr, (VaultFolder() / "Corvane.cvsv").u16string().c_str(), &texts_, &lists_, 15);
        // The ids must come out as 1 to 8, since the tests use these numbers directly as image
        // ids. The name is built from one digit, so this way of naming ends at 9.
        for (int i = 1; i <= 8; ++i)
            ASSERT_EQ(CvDbE_SpecifyImageFilenameU(
                          (u"/pictures/p" + std::u16string(1, char16_t(u'0' + i)) + u".jpg").c_str(), u'/', 0),
                      static_cast<std::uint32_t>(i));
        list_.m_hListWnd = cvplat::CreateMessageWindow([this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == WM_THUMB_READY) {
                // The worker waits for this answer: what the hook sees is the state the reply was sent in.
                if (onReply_)
                    onReply_();
                // The lock is taken after the hook has run, so a hook may call Replies without
                // locking the mutex twice.
                std::lock_guard<std::mutex> lock(mutex_);
                replies_.emplace_back(static_cast<int>(wParam), lParam);
            }
            return LRESULT{0};
        });
        // A request whose m_index is not below this count is stale and gets no answer. Tests that
        // post higher indexes raise it first.
        list_.m_itemCount = 1;
        // Started last, once the catalogue is loaded and the window that takes the replies exists.
        ASSERT_TRUE(thread_.CreateThread());
    }
    void TearDown() override {
        // A reply the worker is sending still needs this thread: it stops while this thread serves it.
        const HWND window = list_.m_hListWnd.exchange(nullptr);
        std::atomic<bool> stopped{false};
        // Stopping directly on this thread could hang: the worker would wait for its reply to be
        // taken while this thread waited for the worker. The helper thread waits instead, and
        // SpinUntil goes on serving messages.
        std::thread stopper([&] {
            thread_.Stop();
            stopped = true;
        });
        cvtest::SpinUntil([&] { return stopped.load(); });
        stopper.join();
        // Destroyed only after the worker has stopped, as a reply may still have been on its way
        // to this handle. The catalogue is freed after that for the same reason.
        cvplat::DestroyWindow(window);
        CvMarkup_FreeKwAllocList(&texts_);
        CvDb_FreeAll(0, 1, 0);
    }

    static std::unique_ptr<CThumbRequest> Request(const fs::path &path, int image, std::int64_t orientation = 1) {
        auto request = std::make_unique<CThumbRequest>();
        request->SetPath(cvplat::Utf8ToUtf16(path.string()), "test");
        request->m_imageId = image;
        request->m_orientation = orientation;
        // A stored thumbnail is used again while the file's time is not later than its stamp. With
        // file time 1 and stamp 1000, a thumbnail made from one such request is fresh for the
        // next.
        request->m_fileTime = 1;
        request->m_stampTime = 1000;
        return request;
    }
    // Made anew whatever the vault holds, so that the worker reads the file.
    static std::unique_ptr<CThumbRequest> Forced(const fs::path &path, int image) {
        // Tests that need the file opened, such as those that simulate a busy file, must use this:
        // an answer from the vault would never reach the pause.
        auto request = Request(path, image);
        request->m_force = 1;
        return request;
    }
    void Post(UINT lane, std::unique_ptr<CThumbRequest> request) {
        // The request belongs to the thread's queue from here on, so the caller can no longer
        // change it.
        ASSERT_TRUE(cvplat::PostThreadPayload(thread_.ThreadId(), lane, std::move(request)));
    }
    std::vector<std::pair<int, LPARAM>> Replies() {
        std::lock_guard<std::mutex> lock(mutex_);
        return replies_;
    }
    bool WaitForReplies(std::size_t n) {
        // Returns as soon as at least n have come. Tests that care about extra replies check the
        // exact list afterwards.
        return cvtest::SpinUntil([&] { return Replies().size() >= n; });
    }
    std::vector<int> ReplyImages() {
        std::vector<int> images;
        for (const auto &reply : Replies())
            images.push_back(reply.first);
        return images;
    }
    // The stored record's stamp as the vault keeps it (32 bits).
    static std::uint32_t StoredStamp(int image) {
        // The other outputs are passed as null because the stamp alone is wanted. 2040 lies past
        // 2^31 but below 2^32, so the cast loses nothing for the times used here.
        std::int64_t stamp = 0;
        std::uint32_t length = 0;
        CvDbE_Get_ThumbNail(static_cast<std::uint32_t>(image), nullptr, nullptr, &stamp, &length, 1, nullptr, nullptr);
        return static_cast<std::uint32_t>(stamp);
    }
    static std::string VaultBytes(int image) {
        std::vector<unsigned char> bytes(1 << 20);
        std::uint32_t length = 0;
        // A failed read gives an empty string, and a caller that writes it to a file then fails at
        // the image tools' check. The buffer of 1 MiB is cut to the length reported.
        if (CvDbE_CopyThumbNail(static_cast<std::uint32_t>(image), nullptr, nullptr, nullptr, nullptr, nullptr,
                                bytes.data(), static_cast<std::uint32_t>(bytes.size()), &length) != 0)
            return {};
        return std::string(bytes.begin(), bytes.begin() + length);
    }

    cvtest::TempDir dir_{"cvthumbs"};
    CV_KWLIST_STRUCT_T texts_{};
    CV_KWLIST_STRUCT_T *lists_ = nullptr;
    CThumbsListCtrl list_;
    // Built with the list's address, so list_ must be declared before it. mutex_ and replies_ come
    // later and are destroyed first, which is one more reason for TearDown to stop the worker.
    CThumbNailThread thread_{&list_};
    std::mutex mutex_;
    std::vector<std::pair<int, LPARAM>> replies_;
    // Runs on the test's thread for each reply while the worker waits, and may be empty.
    std::function<void()> onReply_;
};

// The expected size is that of the upright picture, not of the stored thumbnail, which is square.
struct OrientationCase {
    int orientation;
    int replyWidth;
    int replyHeight;
};

class ThumbnailOrientation : public ThumbnailThreadTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(ThumbnailOrientation, ThumbnailIsTheToolsUprightStretchedSquare) {
    for (const char *tool : {"convert", "identify", "compare", "exiftool"})
        if (!cvtest::HaveTool(tool))
            GTEST_SKIP() << tool << " missing";
    const OrientationCase &c = GetParam();
    const auto file = dir_ / ("o" + std::to_string(c.orientation) + ".jpg");
    ASSERT_TRUE(pictest::MakeQuarters(file, 640, 480, true));
    // The tag is what ImageMagick's -auto-orient goes by when it makes the reference, and it has
    // the same number as the request. With -n exiftool takes it as a number and not as a
    // description.
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-n",
                           "-Orientation=" + std::to_string(c.orientation), file.string()})
                  .exitCode,
              0);
    Post(WM_THUMB_REQUEST, Request(file, 7, c.orientation));
    ASSERT_TRUE(WaitForReplies(1));
    ASSERT_EQ(Replies().size(), 1u);
    EXPECT_EQ(Replies()[0].first, 7);
    // The reply carries the picture's width in the low word and its height in the high word.
    EXPECT_EQ(Replies()[0].second, MAKELPARAM(c.replyWidth, c.replyHeight));

    const auto stored = dir_ / "stored.jpg";
    ASSERT_TRUE(cvtest::WriteFile(stored, VaultBytes(7)));
    // Width, height and JPEG quality as ImageMagick reads them from the stored bytes: a square of
    // 184 at quality 80.
    EXPECT_EQ(cvtest::Run({"identify", "-format", "%w %h %Q", stored.string()}).out, "184 184 80");
    const auto reference = dir_ / "reference.png";
    // The exclamation mark makes ImageMagick ignore the proportions, so the reference is stretched
    // to the square just as the thumbnail is.
    ASSERT_EQ(
        cvtest::Run({"convert", file.string(), "-auto-orient", "-resize", "184x184!", reference.string()}).exitCode, 0);
    // "compare" prints "absolute (normalised)" on its error stream.
    const std::string rmse =
        cvtest::Run({"compare", "-metric", "RMSE", stored.string(), reference.string(), "null:"}, cvtest::Stderr::Join)
            .out;
    // The value in brackets runs from 0 to 1: for "655.35 (0.01)" the part read is 0.01, which is
    // below the limit of 0.02. Some difference is expected, since the thumbnail is a JPEG. The
    // output is judged and not the exit code, as compare also returns 1 for pictures that merely
    // differ.
    const auto open = rmse.find('(');
    ASSERT_NE(open, std::string::npos) << rmse;
    EXPECT_LT(std::atof(rmse.c_str() + open + 1), 0.02) << rmse;
}

// Orientations 1 to 4 keep width and height, being mirrored or turned by half. 5 to 8 include a
// quarter turn, so 640 x 480 is answered as 480 x 640.
INSTANTIATE_TEST_SUITE_P(Turns, ThumbnailOrientation,
                         ::testing::Values(OrientationCase{1, 640, 480}, OrientationCase{2, 640, 480},
                                           OrientationCase{3, 640, 480}, OrientationCase{4, 640, 480},
                                           OrientationCase{5, 480, 640}, OrientationCase{6, 480, 640},
                                           OrientationCase{7, 480, 640}, OrientationCase{8, 480, 640}),
                         [](const ::testing::TestParamInfo<OrientationCase> &info) {
                             return "Orientation" + std::to_string(info.param.orientation);
                         });

TEST_F(ThumbnailThreadTest, StoredThumbnailIsReusedUntilTheFileIsNewerAlsoAfter2038) {
    if (!cvtest::HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    const auto file = dir_ / "p.jpg";
    ASSERT_TRUE(pictest::MakeQuarters(file, 64, 48));
    auto first = Request(file, 3);
    // 2208988800 does not fit in a signed 32-bit number, where it would read as -2085978496 and
    // make any file look newer than its thumbnail.
    first->m_stampTime = k2040;
    Post(WM_THUMB_REQUEST, std::move(first));
    ASSERT_TRUE(WaitForReplies(1));
    ASSERT_EQ(StoredStamp(3), static_cast<std::uint32_t>(k2040));
    std::uint64_t stamp = 0;
    ASSERT_TRUE(CThumbNailThread::GetCachedThumbnail(3, nullptr, nullptr, &stamp, nullptr, nullptr));
    EXPECT_EQ(stamp, static_cast<std::uint64_t>(k2040));

    // As new as the thumbnail: answered from the vault with the stored size, nothing written.
    auto same = Request(file, 3);
    // Equal times count as fresh. The later stamp in the request is there to show a rewrite: if
    // the thumbnail were made again, the stored stamp would move by 100.
    same->m_fileTime = k2040;
    same->m_stampTime = k2040 + 100;
    Post(WM_THUMB_REQUEST, std::move(same));
    ASSERT_TRUE(WaitForReplies(2));
    EXPECT_EQ(Replies()[1].second, MAKELPARAM(64, 48));
    EXPECT_EQ(StoredStamp(3), static_cast<std::uint32_t>(k2040));

    auto newer = Request(file, 3);
    // One second later than the stored stamp is enough for the thumbnail to be made again, and the
    // request's own stamp is then stored.
    newer->m_fileTime = k2040 + 1;
    newer->m_stampTime = k2040 + 100;
    Post(WM_THUMB_REQUEST, std::move(newer));
    ASSERT_TRUE(WaitForReplies(3));
    EXPECT_EQ(StoredStamp(3), static_cast<std::uint32_t>(k2040 + 100));
}

TEST_F(ThumbnailThreadTest, UrgentRequestsOvertakeAndAFlushDropsOnlyThem) {
    if (!cvtest::HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    const auto file = dir_ / "p.jpg";
    const auto held = dir_ / "held.jpg";
    ASSERT_TRUE(pictest::MakeQuarters(file, 64, 48));
    ASSERT_TRUE(pictest::MakeQuarters(held, 64, 48));
    // The indexes 0 to 9 posted below are then current, and 20 is the first stale one.
    list_.m_itemCount = 20;
    {
        HoldingClock clock;
        // The first look at the file reports a sharing violation, so the worker pauses before it
        // tries again, and the clock holds it in that pause.
        cvplat::FileGate::SimulateInUse(held, 1, ERROR_SHARING_VIOLATION);
        Post(WM_THUMB_REQUEST, Forced(held, 1));
        // Only when the worker stands in the pause is it certain that the requests posted next are
        // all queued together; otherwise it might serve some on the way.
        ASSERT_TRUE(cvtest::SpinUntil([&] { return clock.entered.load(); }));
        Post(WM_THUMB_REQUEST, Request(file, 2));
        for (int i = 0; i < 10; ++i) {
            auto urgent = Request(file, 3 + i % 6);
            urgent->m_index = i;
            Post(WM_THUMB_REQUEST_URGENT, std::move(urgent));
        }
        clock.release.Set();
        ASSERT_TRUE(WaitForReplies(12));
    }
    // The held picture was already being worked on and comes first. The ten urgent ones follow in
    // their own order, 3 + i % 6 giving 3 to 8 and then 3 to 6, and image 2 comes last although it
    // was posted before them.
    EXPECT_EQ(ReplyImages(), (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 3, 4, 5, 6, 2}));

    {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_.clear();
    }
    {
        HoldingClock clock;
        cvplat::FileGate::SimulateInUse(held, 1, ERROR_SHARING_VIOLATION);
        Post(WM_THUMB_REQUEST, Forced(held, 1));
        ASSERT_TRUE(cvtest::SpinUntil([&] { return clock.entered.load(); }));
        Post(WM_THUMB_REQUEST, Request(file, 2));
        for (int i = 0; i < 10; ++i)
            Post(WM_THUMB_REQUEST_URGENT, Request(file, 3));
        // The event and the message both belong to a flush request. They are given while the
        // worker is held, so all ten urgent requests are still waiting to be dropped.
        thread_.m_flushEvent.Set();
        ASSERT_TRUE(thread_.PostThreadMessage(WM_THUMB_FLUSH, 0, 0));
        clock.release.Set();
        ASSERT_TRUE(WaitForReplies(2));
    }
    // A wait of 0 only looks: the flush must be reported as done by the time the second reply is
    // here.
    EXPECT_EQ(thread_.m_flushDoneEvent.Wait(0), static_cast<DWORD>(WAIT_OBJECT_0));
    // Neither a stale index nor a video gets an answer; the last request shows that everything before it
    // was served.
    auto stale = Request(file, 4);
    stale->m_index = 20;
    Post(WM_THUMB_REQUEST, std::move(stale));
    auto video = Request(file, 5);
    // 5000 is later than the stamp of 1000 that Request gives, so a thumbnail stored for image 5
    // with that stamp does not count as fresh.
    video->m_fileTime = 5000;
    video->m_fileType = CThumbNailThread::kVideo;
    Post(WM_THUMB_REQUEST_URGENT, std::move(video));
    Post(WM_THUMB_REQUEST, Request(file, 6));
    ASSERT_TRUE(WaitForReplies(3));
    // The second round's whole record: had the flush left an urgent request, a 3 would stand in
    // it, and an answer to the stale index or the video would add a 4 or a 5.
    EXPECT_EQ(ReplyImages(), (std::vector<int>{1, 2, 6}));
}

TEST_F(ThumbnailThreadTest, TheStripsRequestGoesBeforeQueuedPrepareOnlyOnes) {
    if (!cvtest::HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    const auto file = dir_ / "p.jpg";
    const auto held = dir_ / "held.jpg";
    ASSERT_TRUE(pictest::MakeQuarters(file, 64, 48));
    ASSERT_TRUE(pictest::MakeQuarters(held, 64, 48));
    // A folder scan's worth of prepare-only requests: more than two batches of every core.
    const int readers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    std::vector<int> images;
    // With 8 readers this makes 20 pictures, more than two batches of 8, so some are still waiting
    // when the strip's request comes.
    for (int i = 0; i < 2 * readers + 4; ++i)
        images.push_back(static_cast<int>(CvDbE_SpecifyImageFilenameU(
            (u"/pictures/scan" + cvplat::Utf8ToUtf16(std::to_string(i)) + u".jpg").c_str(), u'/', 0)));
    // Stamped so that what earlier tests left in the shared vault does not count.
    constexpr std::int64_t kPrepared = 777;
    const auto prepared = [&] {
        return std::count_if(images.begin(), images.end(), [](int image) { return StoredStamp(image) == kPrepared; });
    };
    const auto prepare = [&](const fs::path &path, int image) {
        auto request = Request(path, image);
        // The late file time makes any thumbnail left in the vault count as old, so each picture
        // is made anew and gets the stamp that prepared looks for.
        request->m_fileTime = k2040;
        request->m_stampTime = kPrepared;
        return request;
    };
    // Stays empty until a reply comes, which keeps "no reply" apart from "none prepared yet".
    std::optional<std::ptrdiff_t> preparedAtReply;
    // The count is taken while the worker waits for its reply to be accepted, so it shows how far
    // the preparing had come when the strip was answered.
    onReply_ = [&] { preparedAtReply = prepared(); };
    {
        HoldingClock clock;
        cvplat::FileGate::SimulateInUse(held, 1, ERROR_SHARING_VIOLATION);
        // This first one keeps the worker in its pause while the rest queue up. The strip's
        // request is posted last and would also be served last if the order of arrival decided.
        Post(WM_THUMB_PREPARE, prepare(held, images[0]));
        ASSERT_TRUE(cvtest::SpinUntil([&] { return clock.entered.load(); }));
        for (std::size_t i = 1; i < images.size(); ++i)
            Post(WM_THUMB_PREPARE, prepare(file, images[i]));
        Post(WM_THUMB_REQUEST, Forced(file, 2));
        clock.release.Set();
        ASSERT_TRUE(WaitForReplies(1));
    }
    // With 8 readers at most 9 of the 20 may be made by now; serving in order of arrival would
    // have made all 20.
    ASSERT_TRUE(preparedAtReply);
    // The held one, and at most one batch beside the strip's request.
    EXPECT_LE(*preparedAtReply, 1 + readers);
    // The prepare-only ones are all made in the end, none lost to the strip's going first.
    EXPECT_TRUE(cvtest::SpinUntil([&] { return prepared() == static_cast<std::ptrdiff_t>(images.size()); }));
    // The hook refers to locals of this test, and TearDown still serves messages after they are
    // gone.
    onReply_ = nullptr;
}

TEST_F(ThumbnailThreadTest, OneSlowPictureHoldsNoOtherReader) {
    if (!cvtest::HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    // Computed as in the test above, to match the number of pictures read side by side.
    const int readers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    if (readers < 2)
        GTEST_SKIP() << "one reader has no other to go on";
    const auto file = dir_ / "p.jpg";
    ASSERT_TRUE(pictest::MakeQuarters(file, 64, 48));
    // Every picture is busy at its first look; the first to pause is held there.
    std::vector<fs::path> busy;
    // With 4 readers there are 12 busy pictures: one is held and 11 can pause and go on. The check
    // asks for 8, while a batch that waited for its slowest picture would stop at 3.
    for (int i = 0; i < 3 * readers; ++i) {
        busy.push_back(dir_ / ("busy" + std::to_string(i) + ".jpg"));
        fs::copy_file(file, busy.back());
        cvplat::FileGate::SimulateInUse(busy.back(), 1, ERROR_SHARING_VIOLATION);
    }
    // In place before the first request is posted, so the very first pause is caught.
    FirstHeldClock clock;
    // The thread waits for this test to take the first answer, so all the others are queued by then.
    Post(WM_THUMB_REQUEST, Forced(file, 1));
    for (const fs::path &path : busy)
        Post(WM_THUMB_REQUEST, Forced(path, 2));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return clock.held.load(); }));
    // More than one batch of pictures is read beside the held one.
    EXPECT_TRUE(cvtest::SpinUntil([&] { return clock.others.load() >= 2 * readers; }))
        << clock.others.load() << " read beside the held one";
    // Reached even when the check before it fails, as that is an EXPECT. A reader left in its
    // pause would keep TearDown from stopping the thread.
    clock.release.Set();
    // All the busy pictures and the first one are answered in the end, the held one too. This wait
    // also keeps the clock alive until the readers are done with it.
    EXPECT_TRUE(WaitForReplies(busy.size() + 1));
}

TEST_F(ThumbnailThreadTest, ReadsDecodeWholePicturesWhileAnotherThreadStores) {
    const auto square = [](QColor colour, int size) {
        QImage image(size, size, QImage::Format_RGB888);
        image.fill(colour);
        return cvgui::Picture(image);
    };
    // The two differ in both size and colour, so a size from one record with pixels from the other
    // is noticed.
    const cvgui::Picture red = square(Qt::red, 184), blue = square(Qt::blue, 120);
    // Stored once before the writer starts, so that the very first read finds a picture.
    CThumbNailThread::StoreThumbnail(8, 640, 480, 1, red);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i)
            CThumbNailThread::StoreThumbnail(8, 640, 480, i, i % 2 ? blue : red);
    });
    int whole = 0;
    for (int i = 0; i < 1000; ++i) {
        int tw = 0, th = 0;
        const auto picture = CThumbNailThread::GetCachedThumbnail(8, nullptr, nullptr, nullptr, &tw, &th);
        // The size comes from the record and the picture from its bytes; if they disagree, the
        // read mixed two stores. Such a read is left uncounted, which fails the total at the end.
        if (!picture || picture->GetWidth() != tw || picture->GetHeight() != th)
            continue;
        const QImage &image = picture->Image();
        // The first and last pixels are compared, so a picture whose end is missing or comes from
        // the other one is noticed. The limit is 200 and not 255 because JPEG does not keep
        // colours exactly.
        const QRgb first = image.pixel(0, 0), last = image.pixel(tw - 1, th - 1);
        const bool isRed = tw == 184 && qRed(first) > 200 && qRed(last) > 200;
        const bool isBlue = tw == 120 && qBlue(first) > 200 && qBlue(last) > 200;
        whole += isRed || isBlue;
    }
    // The writer must be joined before the test ends, since destroying a running std::thread ends
    // the program. This is why the loop counts good reads and leaves the check until after the
    // join.
    stop = true;
    writer.join();
    EXPECT_EQ(whole, 1000);
}

} // namespace
