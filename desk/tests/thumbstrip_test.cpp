// The thumbstrip's contents in a running program: folders enumerated, items filled from the catalogue,
// loads on the loader thread (one at a time, thumbnails asked in waves), the document's calls, and files
// that arrive, vanish or are dropped. Thumbnail requests and progress texts are caught at the strip's own
// seams; files are made by ImageMagick and exiftool.
#include "changed_pixels.h"
#include "picture_fixtures.h"
#include "running_frame.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/search_context.h"
#include "document/catalogue_text.h"
#include "library/scan_agent.h"
#include "metadata/file_compartments.h"
#include "pictures/metadata_change.h"
#include "pictures/pic_data_reader.h"
#include "pictures/thumbnail_thread.h"
#include "pictures/thumbnail_view.h"

#include "cvtagio/cvtagio.h"
#include "cvtest/gui.h"
#include "cvtest/named_pipe.h"
#include "cvtest/support.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QTableView>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Paths compared in these tests pass through here, so an expected value and the strip's own text
// meet as UTF-16 and match only when they are identical, capitals included.
std::u16string U(const fs::path &p) {
    return cvplat::Utf8ToUtf16(p.string());
}

// Waits up to a minute: loads under a busy machine take a while.
bool WaitFor(const std::function<bool()> &done) {
    // Posted messages and other queued events are handled inside this loop, on the calling thread,
    // so a test that posts something sees no effect until it waits here. The condition runs many
    // times, and once more at the end, so it must be repeatable; one that turns true just at the
    // deadline still counts as met.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Makes a plain red picture of 32 by 24 pixels. Orientation 0 means that no tag is written and
// exiftool is not needed; another value is stored as the bare number, which is what -n asks of
// exiftool. A failing tool gives false, which the callers assert on.
bool Jpeg(const fs::path &file, int orientation = 0) {
    if (cvtest::Run({"convert", "-size", "32x24", "xc:red", file.string()}).exitCode != 0)
        return false;
    return orientation == 0 || cvtest::Run({"exiftool", "-q", "-overwrite_original", "-n",
                                            "-Orientation=" + std::to_string(orientation), file.string()})
                                       .exitCode == 0;
}

// The strip with its thumbnail thread and status bar replaced by notes; a gate can hold the loader
// before each file it makes.
class TestStrip : public CThumbsListCtrl {
public:
    // Keeps a copy of the path rather than the request itself, because the request belongs to the
    // posting call and is gone when that returns.
    struct Request {
        UINT message;
        std::u16string path;
    };
    // Hands out a copy taken under the lock, so a test can walk it while the loader thread goes on
    // adding requests.
    std::vector<Request> Requests() {
        std::lock_guard hold(lock_);
        return requests_;
    }
    std::vector<std::u16string> Statuses() {
        std::lock_guard hold(lock_);
        return statuses_;
    }
    // Counts the closing texts posted so far and is not reset between loads, so a test with
    // several loads waits for 1, then 2, then 3. It must not hold lock_ itself: Statuses() takes
    // it, and a std::mutex cannot be locked twice by one thread.
    int Done() {
        const auto texts = Statuses();
        return static_cast<int>(std::count(texts.begin(), texts.end(), u"Done loading Thumbstrip."));
    }
    std::vector<std::u16string> Paths() {
        std::vector<std::u16string> paths;
        GetFilePaths(paths, 1);
        return paths;
    }
    // The paths in name order: a folder lists its files in the order the file system keeps them.
    std::vector<std::u16string> SortedPaths() {
        std::vector<std::u16string> paths = Paths();
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    // Holds back whichever thread is making an item whose path contains "slow", folder names
    // included. Other paths pass even while the gate is shut, so a second load can be told apart
    // from the held one. Calling it for such a path on the test's own thread with the gate shut
    // would spin for ever, since nobody would be left to open it.
    CThumbItemData *CreateItem(int index, const std::u16string &path, ArrivalRecord *info, int readMetadata) override {
        if (held && path.find(u"slow") != std::u16string::npos) {
            // Tells the test that a loader is now inside the gate. It is not cleared afterwards,
            // so it marks the first entry only.
            entered = true;
            while (held)
                std::this_thread::yield();
        }
        return CThumbsListCtrl::CreateItem(index, path, info, readMetadata);
    }
    // Notes a path only when the strip returned an item, so a refused file leaves no trace. A file
    // added twice would be noted twice, as the second call returns the existing item.
    CThumbItemData *AddFile(const std::u16string &path, ArrivalRecord *info) override {
        CThumbItemData *item = CThumbsListCtrl::AddFile(path, info);
        if (item)
            added.push_back(path);
        return item;
    }
    // Takes the place of the real metadata job: the file is left unwritten, and the note keeps the
    // path with the time shift, worked out as new date less old date. It checks that the job
    // carries exactly one item and no GPS work.
    void ApplyMetadataChange(CMetadataChangeDesc *job, CMetadataChangeItem *item, BOOL gps) override {
        templateJobs.emplace_back(item->m_path, item->m_newDate - item->m_oldDate);
        EXPECT_EQ(job->m_items.size(), 1u);
        EXPECT_FALSE(gps);
        EXPECT_TRUE(item->m_copyMark);
        EXPECT_EQ(CvDb_GetIntransit(static_cast<std::uint32_t>(item->m_imageId)) & 1, 1) << "in transit meanwhile";
        // The real job does not run here, so the mark on the image is taken off by hand; otherwise
        // it would outlast the call and the image would still count as in transit.
        CvDb_ClearIntransit(static_cast<std::uint32_t>(item->m_imageId));
    }
    // Both gates are atomic because the test's thread and the loader's thread read and write them
    // without a lock.
    std::atomic<bool> held{false};
    std::atomic<bool> entered{false};
    std::vector<std::pair<std::u16string, std::int64_t>> templateJobs;
    std::vector<std::u16string> added;

protected:
    // The request is noted and then destroyed on return, so no thumbnail is made from what the
    // strip asks through this seam. A test that needs a picture calls MakeThumbnailBitmap directly
    // or goes through the scan agent.
    void PostThumbRequest(UINT message, std::unique_ptr<CThumbRequest> request) override {
        std::lock_guard hold(lock_);
        requests_.push_back({message, request->m_path});
    }
    void PostLoadStatus(const std::u16string &text) override {
        std::lock_guard hold(lock_);
        statuses_.push_back(text);
    }

private:
    // Guards requests_ and statuses_ only. The public vectors templateJobs and added have no lock,
    // so they suit calls made on the test's own thread.
    std::mutex lock_;
    std::vector<Request> requests_;
    std::vector<std::u16string> statuses_;
};

class StripTest : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        // The Kardle mode, where the program starts, posts no progress texts.
        doc_.m_nWorkMode = 1;
        ASSERT_TRUE(strip_.CreateStrip(&frame_, 4250, &doc_));
        // Points the document at this strip, so that calls made on the document, such as
        // ShowFilesInThumbStrip, fill the strip under test.
        doc_.m_pThumbsList = &strip_;
    }
    // The order matters. The message box hook goes first because it may still refer to a finished
    // test's local variables; the document then drops its pointer before the strip's window goes,
    // and the frame, which is the window's parent, is torn down last. Some tests have already
    // destroyed the window, so DestroyWindow must bear a second call.
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        doc_.m_pThumbsList = nullptr;
        strip_.DestroyWindow();
        RunningFrame::TearDown();
    }
    fs::path Folder(const std::string &name) {
        const fs::path folder = dir_.path() / name;
        fs::create_directories(folder);
        return folder;
    }
    // n copies of one JPEG named p0.jpg, p1.jpg, ...
    fs::path Pictures(const std::string &name, int n, const std::string &stem = "p") {
        // Only the first picture is made by ImageMagick; the others are byte copies, which keeps a
        // folder of 500 quick to build. The first file is made even for n = 0. copy_file fails
        // when its target exists, so a test uses a folder name and stem once.
        const fs::path folder = Folder(name);
        const fs::path first = folder / (stem + "0.jpg");
        EXPECT_TRUE(Jpeg(first));
        for (int i = 1; i < n; ++i)
            fs::copy_file(first, folder / (stem + std::to_string(i) + ".jpg"));
        return folder;
    }
    // Returns the number of files found, while the items are still to be filled in by the loader
    // thread. Tests therefore check the count first and then wait for Done() before looking at the
    // strip. A focus of -1 names no item.
    int LoadFolder(const fs::path &folder, int focus = -1) {
        return strip_.LoadFromFolder(U(folder), focus, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
    }

    // Declared before the strip and so destroyed after it: the folder object outlives the strip
    // that reads from it.
    cvtest::TempDir dir_{"cvstrip"};
    TestStrip strip_;
};

// --- Enumerating a folder -----------------------------------------------------------------------------

class EnumerateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // Every file holds just the letter x, so what is counted depends on names and places, not
        // on picture content. The set has a camera name and a plain name at the top, a hidden
        // file, a wrong extension, a camera name one level down and another inside a hidden
        // folder.
        for (const char *name :
             {"IMG_0001.JPG", ".hidden.jpg", "notes.txt", "x.jpg", "sub/IMG_0002.JPG", ".dir/IMG_0003.JPG"}) {
            fs::create_directories((dir_.path() / name).parent_path());
            ASSERT_TRUE(cvtest::WriteFile(dir_.path() / name, "x"));
        }
    }
    // Drops the folder part and sorts, so these comparisons do not depend on the order of
    // enumeration. A path without a slash is kept whole, because npos + 1 wraps to 0.
    static std::vector<std::u16string> Names(const std::vector<std::u16string> &paths) {
        std::vector<std::u16string> names;
        for (const std::u16string &p : paths)
            names.push_back(p.substr(p.rfind(u'/') + 1));
        std::sort(names.begin(), names.end());
        return names;
    }
    cvtest::TempDir dir_{"cvenum"};
    const std::vector<std::u16string> jpg_{u"jpg"};
};

TEST_F(EnumerateTest, CountsKeysAndListsAsTheFlagsSay) {
    struct Case {
        const char *name;
        bool recursive;
        bool slash;
        DWORD flags;
        int count;
        std::vector<std::u16string> keyed;
    };
    // The count and the key list differ. At the top level IMG_0001.JPG and x.jpg are counted,
    // giving 2, but with flags 0 only the camera name is keyed. Recursion adds sub/IMG_0002.JPG
    // for 3, and the hidden file and hidden folder stay out. Flag 2 keys x.jpg as well without
    // changing the count.
    const Case cases[] = {
        {"camera names only", false, false, 0, 2, {u"IMG_0001.JPG"}},
        {"recursive", true, false, 0, 3, {u"IMG_0001.JPG", u"IMG_0002.JPG"}},
        {"trailing separator", false, true, 0, 2, {u"IMG_0001.JPG"}},
        {"every file keyed", false, false, 2, 2, {u"IMG_0001.JPG", u"x.jpg"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CV_KWLIST_STRUCT_T keyed{0, 0, 1, nullptr, nullptr};
        std::vector<std::u16string> listed;
        const std::u16string folder = U(dir_.path()) + (c.slash ? u"/" : u"");
        EXPECT_EQ(CThumbsListCtrl::EnumerateFolder(&listed, &keyed, folder, jpg_, 0, c.recursive, 0, ~0ULL, nullptr,
                                                   nullptr, nullptr, nullptr, 24, c.flags),
                  c.count);
        std::vector<std::u16string> keyedPaths;
        for (int i = 0; i < keyed.count; ++i) {
            // The key list stores the address of a UTF-16 path as a number. The text is copied
            // into keyedPaths before its block is freed, and the blocks are freed before the list
            // that holds their addresses.
            auto *path = reinterpret_cast<char16_t *>(keyed.values[i]);
            keyedPaths.emplace_back(path);
            // CvMarkup_Free takes the address of a pointer, hence the local variable of type void
            // *.
            void *block = path;
            CvMarkup_Free(&block);
        }
        CvMarkup_FreeKwList(&keyed);
        EXPECT_EQ(Names(keyedPaths), c.keyed);
        EXPECT_EQ(Names(listed), c.keyed);
    }
}

// A folder's files come in name order, whatever order the file system keeps them in, capitals or not.
TEST_F(EnumerateTest, AFoldersFilesComeInNameOrder) {
    const fs::path folder = dir_.path() / "order";
    fs::create_directories(folder);
    for (const char *name : {"b.jpg", "C.jpg", "a10.jpg", "A2.jpg", "a1.jpg", "d.jpg", "Ab.jpg"})
        ASSERT_TRUE(cvtest::WriteFile(folder / name, "x"));
    // No key list is passed here, and all seven files are expected in the list although none has a
    // camera name. The narrowing to camera names seen in the test above comes with the key list.
    std::vector<std::u16string> listed;
    ASSERT_EQ(CThumbsListCtrl::EnumerateFolder(&listed, nullptr, U(folder), jpg_, 0, 0, 0, ~0ULL, nullptr, nullptr,
                                               nullptr, nullptr, 24, 0),
              7);
    std::vector<std::u16string> names;
    for (const std::u16string &p : listed)
        names.push_back(p.substr(p.rfind(u'/') + 1));
    // The order goes character by character, not by numeric value: a10 comes before A2 because '1'
    // is less than '2'. A2 comes before Ab because a digit sorts before a letter, and the case of
    // the leading A plays no part.
    EXPECT_EQ(names,
              (std::vector<std::u16string>{u"a1.jpg", u"a10.jpg", u"A2.jpg", u"Ab.jpg", u"b.jpg", u"C.jpg", u"d.jpg"}));
}

TEST_F(EnumerateTest, TimeWindowAndNewestSecondNewestOldest) {
    // Three files are set ten years apart, in 2001, 2011 and 2021, so the cut in 2008 and the
    // newest, second and oldest places each have one possible answer.
    ASSERT_EQ(cvtest::Run({"touch", "-d", "2001-05-01 10:00", (dir_.path() / "IMG_0001.JPG").string()}).exitCode, 0);
    ASSERT_EQ(cvtest::Run({"touch", "-d", "2011-05-01 10:00", (dir_.path() / "x.jpg").string()}).exitCode, 0);
    ASSERT_EQ(cvtest::Run({"touch", "-d", "2021-05-01 10:00", (dir_.path() / "sub/IMG_0002.JPG").string()}).exitCode,
              0);
    // 2008-01-01 as the enumeration reads times: the local time text read as UTC.
    const std::time_t cut = 1199145600;
    char cutText[32] = {};
    ASSERT_NE(ctime_r(&cut, cutText), nullptr);
    // ctime_r writes 24 characters and then a line feed; ending the text at index 24 removes the
    // line feed before the date is parsed.
    cutText[24] = '\0';
    const std::uint64_t from = CvMarkup_ParseDate(cutText, CV_DATE_WEEKDAY, 0, 0);
    // The window runs from 2008 to the largest value, so the files of 2011 and 2021 count and the
    // one of 2001 does not, giving 2.
    EXPECT_EQ(CThumbsListCtrl::EnumerateFolder(nullptr, nullptr, U(dir_.path()), jpg_, 0, 1, from, ~0ULL, nullptr,
                                               nullptr, nullptr, nullptr, 24, 0),
              2);
    // The two newest start at 0 and the oldest at the largest value, so a real file time beats
    // each of them.
    std::uint64_t newest = 0, second = 0, oldest = ~0ULL;
    char16_t newestPath[260] = {};
    EXPECT_EQ(CThumbsListCtrl::EnumerateFolder(nullptr, nullptr, U(dir_.path()), jpg_, 0, 1, 0, ~0ULL, &newest, &second,
                                               &oldest, newestPath, 24, 0),
              3);
    EXPECT_EQ(std::u16string(newestPath), U(dir_.path() / "sub/IMG_0002.JPG"));
    // Each file's time as the enumeration reads it: its local time text read as UTC.
    const auto timeOf = [](const fs::path &file) {
        // Goes through the same local text as the enumeration, so the tests hold in whatever time
        // zone they run: a file touched at 10:00 local time comes out as 10:00 UTC. A file that
        // cannot be read gives 0, which then fails the comparison.
        struct stat status {};
        char text[32] = {};
        if (::stat(file.c_str(), &status) != 0 || !ctime_r(&status.st_mtime, text))
            return std::uint64_t{0};
        text[24] = '\0';
        return CvMarkup_ParseDate(text, CV_DATE_WEEKDAY, 0, 0);
    };
    EXPECT_EQ(newest, timeOf(dir_.path() / "sub/IMG_0002.JPG"));
    EXPECT_EQ(second, timeOf(dir_.path() / "x.jpg"));
    EXPECT_EQ(oldest, timeOf(dir_.path() / "IMG_0001.JPG"));
    // Strict comparisons: the three results must be different files' times, not one time reported
    // three times.
    EXPECT_GT(newest, second);
    EXPECT_GT(second, oldest);
}

// --- Items ----------------------------------------------------------------------------------------------

TEST_F(StripTest, AddingAFileTwiceGivesOneItemAndOneUrgentRequest) {
    const fs::path folder = Folder("add");
    ASSERT_TRUE(Jpeg(folder / "a.jpg"));
    // Copying /dev/null leaves an empty regular file, so the music type expected below can come
    // only from the name.
    ASSERT_EQ(cvtest::Run({"cp", "/dev/null", (folder / "s.mp3").string()}).exitCode, 0);
    CThumbItemData *first = strip_.AddFile(U(folder / "a.jpg"), nullptr);
    ASSERT_NE(first, nullptr);
    // The second call finds the item by its path and returns the same pointer; the file is not
    // listed again.
    EXPECT_EQ(strip_.AddFile(U(folder / "a.jpg"), nullptr), first);
    EXPECT_EQ(first->m_fileType, kThumbTypePicture);
    EXPECT_TRUE(first->m_flags & kThumbUrgentRequest);
    CThumbItemData *music = strip_.AddFile(U(folder / "s.mp3"), nullptr);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->m_fileType, kThumbTypeMusic);
    // Three calls to AddFile leave one request: the repeated picture asks for nothing more, and
    // the music file has no thumbnail to ask for.
    const auto requests = strip_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].message, WM_THUMB_REQUEST_URGENT);
    EXPECT_EQ(requests[0].path, U(folder / "a.jpg"));
    EXPECT_EQ(strip_.GetFileCount(), 2);
    // The detail view holds no rows of its own: its rows are the strip's count.
    ASSERT_TRUE(WaitFor([&] { return strip_.GetTableView() && strip_.GetTableView()->model()->rowCount() == 2; }));
    EXPECT_EQ(strip_.List().GetItemCount(), 0);
}

TEST_F(StripTest, LockedFilesRemovalAndLookups) {
    const fs::path folder = Folder("items");
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "locked.jpg"})
        ASSERT_TRUE(Jpeg(folder / name));
    // The image is entered in the catalogue before the strip sees the file, because the flag that
    // locks it belongs to the catalogue's record and must be set before AddFile looks.
    const std::uint32_t locked = CvDbE_SpecifyImageFilenameU(U(folder / "locked.jpg").c_str(), u'/', 0);
    // The second argument names the bits to set and the third the bits to clear, so this sets 0x20
    // and the later call with the two swapped takes it off again.
    CvDb_ModifyDynamicFlag(locked, 0x20, 0);
    EXPECT_EQ(strip_.AddFile(U(folder / "locked.jpg"), nullptr), nullptr);
    CvDb_ModifyDynamicFlag(locked, 0, 0x20);

    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        ASSERT_NE(strip_.AddFile(U(folder / name), nullptr), nullptr);
    CThumbItemData *c = strip_.FindItemByPath(U(folder / "c.jpg"));
    ASSERT_NE(c, nullptr);
    // This lookup returns a position, not an item: c was added third, so it stands at 2.
    EXPECT_EQ(strip_.FindItemByImageId(c->m_imageId), 2);
    // Paths are matched with their capitals, as on a file system where c.jpg and C.JPG are two
    // files.
    EXPECT_EQ(strip_.FindItemByPath(U(folder / "C.JPG")), nullptr);
    EXPECT_FALSE(strip_.RemoveFileByPath(U(folder / "none.jpg"), 0));
    EXPECT_TRUE(strip_.RemoveFileByPath(U(folder / "b.jpg"), 0));
    // Removing b.jpg at position 1 moves c from 2 to 1. The item itself stays where it is in
    // memory, so a pointer held across the removal of another item remains good, but a stored
    // index does not.
    EXPECT_EQ(c->m_index, 1);
    EXPECT_EQ(strip_.GetThumbItem(1), c);
    EXPECT_EQ(strip_.GetThumbItem(2), nullptr);
    EXPECT_EQ(strip_.Paths(), (std::vector<std::u16string>{U(folder / "a.jpg"), U(folder / "c.jpg")}));

    // Takes a bare file name and keeps the folder, so both the path and the name of the item
    // follow.
    c->Rename(u"d.jpg");
    EXPECT_EQ(c->m_path, U(folder / "d.jpg"));
    EXPECT_EQ(c->m_name, u"d.jpg");
}

TEST_F(StripTest, OrientationGivesFlagsAndAngles) {
    // A JPEG with an orientation tag needs exiftool, so without it the test is skipped rather than
    // failed.
    if (!cvtest::HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    struct Case {
        int orientation;
        bool turn;
        float angle;
    };
    // Only a turn is made in the file: the mirrored values ask for none.
    const Case cases[] = {{1, false, 0}, {2, false, 0}, {3, true, 180}, {4, false, 0},
                          {5, false, 0}, {6, true, 90}, {7, false, 0},  {8, true, 270}};
    const fs::path folder = Folder("turns");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orientation);
        // Each value has a file of its own, because adding a path a second time would return the
        // first item with the first angle.
        const fs::path file = folder / ("o" + std::to_string(c.orientation) + ".jpg");
        ASSERT_TRUE(Jpeg(file, c.orientation));
        CThumbItemData *item = strip_.AddFile(U(file), nullptr);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->m_orientation, c.orientation);
        EXPECT_EQ((item->m_flags & kThumbNeedsTurn) != 0, c.turn);
        EXPECT_EQ(item->m_orientationAngle, c.angle);
        // The mirrored values leave the angle at 0 but were read all the same, so the flag for an
        // unreadable orientation must stay off. That tells them apart from plain.jpg below.
        EXPECT_FALSE(item->m_flags & kThumbNoOrientation);
    }
    // Without an orientation keyword nothing can be read: the item says so.
    strip_.m_orientationKeyword = 0;
    ASSERT_TRUE(Jpeg(folder / "plain.jpg"));
    CThumbItemData *plain = strip_.AddFile(U(folder / "plain.jpg"), nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->m_flags & kThumbNoOrientation);
    EXPECT_EQ(plain->m_orientationAngle, 0);
}

// The Library's episode tree asks the strip for a thumbnail the vault does not hold yet: it is made upright
// by the catalogue's orientation, as the tool turns the file, and the vault keeps it with the file's
// upright size, which the strip then takes for the picture's.
TEST_F(StripTest, AThumbnailMadeForTheEpisodeTreeIsUpright) {
    if (!cvtest::HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    const fs::path folder = Folder("episodes");
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const fs::path file = folder / ("o" + std::to_string(n) + ".jpg");
        ASSERT_TRUE(pictest::MakeQuarters(file, 96, 64, true));
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=" + std::to_string(n),
                               file.string()})
                      .exitCode,
                  0);
        // Adding the file first brings its orientation into the catalogue, which is where the
        // thumbnail's turn is taken from.
        CThumbItemData *item = strip_.AddFile(U(file), nullptr);
        ASSERT_NE(item, nullptr);
        // Built by hand because the strip under test only notes the requests it posts; the
        // thumbnail is made here on the test's own thread.
        CThumbRequest request;
        request.SetPath(U(file), "test");
        request.m_imageId = item->m_imageId;
        const std::unique_ptr<cvgui::Picture> thumb =
            strip_.MakeThumbnailBitmap(request, CThumbNailThread::kThumbSize, CThumbNailThread::kThumbSize);
        ASSERT_NE(thumb, nullptr);
        const fs::path reference = folder / ("reference" + std::to_string(n) + ".png");
        // -auto-orient turns the pixels as the tag says, and the "!" makes ImageMagick fill the
        // square without keeping the 3:2 shape, so the reference is stretched to 184 by 184.
        ASSERT_EQ(
            cvtest::Run({"convert", file.string(), "-auto-orient", "-resize", "184x184!", reference.string()}).exitCode,
            0);
        // The two pictures come from different scalers and a JPEG source, so they are compared by
        // mean difference with some room rather than pixel by pixel.
        EXPECT_LT(desktest::MeanDifference(thumb->Image(), QImage(QString::fromStdString(reference.string()))), 12.0);
        int width = 0, height = 0;
        ASSERT_NE(CThumbsListCtrl::GetCachedThumbnail(item->m_imageId, &width, &height, nullptr, nullptr, nullptr),
                  nullptr);
        // Orientations 5 to 8 include a quarter turn, so the stored size changes from 96 by 64 to
        // 64 by 96; 1 to 4 keep the sides as they are.
        EXPECT_EQ(QSize(width, height), n >= 5 ? QSize(64, 96) : QSize(96, 64));
    }
}

TEST_F(StripTest, ANewFileIsAnalysedOnceAndItsCreationTimeIsItsDateTaken) {
    if (!cvtest::HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    const fs::path file = Folder("once") / "a.jpg";
    ASSERT_TRUE(Jpeg(file, 6));
    CThumbItemData *item = strip_.AddFile(U(file), nullptr);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_orientationAngle, 90);
    // No EXIF date: the file's creation time stands in.
    EXPECT_NE(item->m_createDate, 0u);
    EXPECT_EQ(item->m_dateTaken, item->m_createDate);
    EXPECT_EQ(item->m_dateTakenText, item->m_createDateText);
    EXPECT_GT(item->m_fileSize, 0);

    // A second fill reads what the catalogue knows; the file is not analysed again.
    ASSERT_EQ(cvtest::Run(
                  {"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=8", "-XMP-xmp:Rating=4", file.string()})
                  .exitCode,
              0);
    // The file now says orientation 8 and four stars, yet the item must keep 90 degrees and no
    // rating: this fill goes by the catalogue, which has not been told of the change.
    strip_.ReadItemMetadata(item, cvplat::Utf16ToUtf8(item->m_path));
    EXPECT_EQ(item->m_orientationAngle, 90);
    EXPECT_EQ(item->m_rating, 0);

    // The metadata writer's notice: the item is read again from the catalogue the writer brought up to date.
    ASSERT_EQ(ParseFileMetadataToDb(static_cast<std::uint32_t>(item->m_imageId), item->m_path.c_str(), 0, 0, 0, 0, 0, 0,
                                    0, 0, 0, 0),
              0);
    // Taken before the notice, since adding the file has already asked for a thumbnail; the notice
    // must add exactly one request to whatever was there.
    const std::size_t before = strip_.Requests().size();
    // The notice is queued, so the item changes only while WaitFor handles events. The new angle
    // of 270 comes from orientation 8.
    strip_.PostMessage(WM_THUMB_METADATA_WRITTEN, static_cast<WPARAM>(item->m_imageId), 1);
    ASSERT_TRUE(WaitFor([&] { return item->m_orientationAngle == 270; }));
    // Four stars are 75 on the catalogue's scale of 0 to 99.
    EXPECT_EQ(item->m_rating, 75);
    EXPECT_EQ(strip_.Requests().size(), before + 1);
    // A notice for an image the strip does not show changes nothing.
    EXPECT_EQ(strip_.OnItemChanged(999999, 1), 0);
}

TEST_F(StripTest, TheFolderScanAgentMakesThumbnailsOnTheStripsThreadWhileItRuns) {
    const fs::path file = Folder("agent") / "a.jpg";
    ASSERT_TRUE(Jpeg(file));
    const DWORD thread = doc_.m_nThumbThreadId;
    EXPECT_NE(thread, 0u);
    EXPECT_EQ(doc_.m_nThumbParamKeyword, strip_.m_orientationKeyword);
    EXPECT_EQ(doc_.m_bThumbsPaused, 0);
    const auto image = CvDbE_SpecifyImageFilenameU(U(file).c_str(), u'/', 0);
    ASSERT_NE(image, 0u);
    // The agent reaches the strip's thumbnail thread through the document, so it must be given the
    // document before it handles a file.
    doc_.m_ScanAgent.document = &doc_;
    ScanAgentProcessFile(&doc_.m_ScanAgent, U(file), image, CvMarkup_GetTimeString(nullptr, 0, 1, 0, 0));
    int w = 0, h = 0, tw = 0, th = 0;
    std::uint64_t stamp = 0;
    // The thumbnail is made on another thread, so the cache is asked again until it answers. The
    // request does not pass through the strip's noted seam, which would have swallowed it.
    EXPECT_TRUE(WaitFor([&] {
        return CThumbNailThread::GetCachedThumbnail(static_cast<std::int32_t>(image), &w, &h, &stamp, &tw, &th) !=
               nullptr;
    }));
    // The cache reports the width of the picture itself, 32 as made by Jpeg, and not that of the
    // thumbnail.
    EXPECT_EQ(w, 32);
    // A strip that goes takes its thread away from the agent.
    strip_.DestroyWindow();
    EXPECT_EQ(doc_.m_nThumbThreadId, 0u);
}

// Anyone who can add a file to a shared folder can run mkfifo b.jpg. The strip lists, counts and opens only
// regular files: the folder loads its two pictures and the next folder loads after it; the folder-scan
// agent, the thumbnails' picture reader and the metadata reader refuse the pipe at once.
TEST_F(StripTest, ANamedPipeCalledLikeAPictureHoldsNoThread) {
    const fs::path folder = Folder("pipe");
    ASSERT_TRUE(Jpeg(folder / "a.jpg"));
    fs::copy_file(folder / "a.jpg", folder / "c.jpg");
    const fs::path pipe = folder / "b.jpg";
    // The name has a picture's extension and sorts between the two real pictures, so a folder scan
    // that went by names alone would meet it in the middle.
    ASSERT_TRUE(cvtest::MakeNamedPipe(pipe));
    const fs::path other = Pictures("other", 2);
    {
        // These checks do not leave the test on failure. An ASSERT would return before the release
        // below is made, with a loader perhaps still blocked on the pipe.
        EXPECT_EQ(LoadFolder(folder), 2);
        EXPECT_TRUE(cvtest::SpinUntil([&] { return strip_.Done() == 1; }));
        EXPECT_EQ(strip_.SortedPaths(), (std::vector<std::u16string>{U(folder / "a.jpg"), U(folder / "c.jpg")}));
        EXPECT_EQ(LoadFolder(other), 2);
        EXPECT_TRUE(cvtest::SpinUntil([&] { return strip_.Done() == 2; }));
        // Whatever still waits on the pipe is let go before the strip goes.
        const cvtest::PipeRelease release(pipe);
        // Waits until no loader thread is left, so nothing reads the pipe or adds requests while
        // the checks below run.
        ASSERT_TRUE(WaitFor([&] { return !strip_.LoadersRunning(); }));
    }
    for (const auto &request : strip_.Requests())
        EXPECT_NE(request.path, U(pipe));

    using namespace std::chrono_literals;
    const std::uint32_t image = CvDbE_SpecifyImageFilenameU(U(pipe).c_str(), u'/', 0);
    ASSERT_NE(image, 0u);
    doc_.m_ScanAgent.document = &doc_;
    // The results here start at values that differ from the expected refusal (-1, TRUE and a
    // non-null handle), so a call that set nothing could not pass for one that refused.
    int read = -1;
    // Opening a named pipe for reading normally blocks until someone opens it for writing, so a
    // refusal has to come before the open. The time limit turns a hang into a failed check.
    EXPECT_TRUE(cvtest::EndsWithin(5s, pipe, [&] {
        read = ScanAgentProcessFile(&doc_.m_ScanAgent, U(pipe), image, CvMarkup_GetTimeString(nullptr, 0, 1, 0, 0));
    }));
    EXPECT_EQ(read, 0);
    CPicDataReader reader;
    BOOL loaded = TRUE;
    EXPECT_TRUE(cvtest::EndsWithin(5s, pipe, [&] { loaded = reader.Read(U(pipe)); }));
    EXPECT_FALSE(loaded);
    CvTagIoHandle *handle = reinterpret_cast<CvTagIoHandle *>(1);
    EXPECT_TRUE(cvtest::EndsWithin(5s, pipe, [&] { handle = CvTagIoOpenByFilenameW(U(pipe).c_str(), u"a", u"r", 1); }));
    EXPECT_EQ(handle, nullptr);
}

TEST(ThumbStripFolders, CommonFolderComparesWholeComponents) {
    struct Case {
        std::vector<std::u16string> paths;
        std::u16string common;
    };
    // Plain text comparison would find "/a/b" shared by "/a/b/x.jpg" and "/a/bc/y.jpg", but the
    // folders b and bc differ, so the answer is "/a". A folder and its own subfolder share the
    // outer one. Paths that share only the root, and an empty list, give an empty text.
    const Case cases[] = {
        {{}, u""},
        {{u"/a/b/x.jpg"}, u"/a/b"},
        {{u"/a/b/x.jpg", u"/a/c/y.jpg"}, u"/a"},
        {{u"/a/b/x.jpg", u"/a/bc/y.jpg"}, u"/a"},
        {{u"/a/b/x.jpg", u"/a/b/c/y.jpg"}, u"/a/b"},
        {{u"/a/x.jpg", u"/b/y.jpg"}, u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CThumbsListCtrl::GetCommonFolder(c.paths), c.common) << cvplat::Utf16ToUtf8(c.common);
}

TEST(ThumbStripPages, PaintDrawsTheVisiblePagesAndOneAhead) {
    struct Case {
        int top, bottom;
        bool down;
        int first, second, ahead;
    };
    // Pages are 500 high, are named by their top edge, and -1 means none. The range 450 to 700
    // touches pages 0 and 500; going down, the next is 1000, and going up nothing lies above 0.
    // Going up from 1200 to 1400, inside page 1000, the page ahead is 500. An empty range at 1000
    // still draws page 1000.
    const Case cases[] = {
        {0, 300, true, 0, -1, 500},         {450, 700, true, 0, 500, 1000},     {450, 700, false, 0, 500, -1},
        {1200, 1400, false, 1000, -1, 500}, {1000, 1000, true, 1000, -1, 1500},
    };
    for (const Case &c : cases) {
        const ThumbPageChoice pages = ChooseThumbPages(c.top, c.bottom, 500, c.down);
        EXPECT_EQ(pages.first, c.first) << c.top;
        EXPECT_EQ(pages.second, c.second) << c.top;
        EXPECT_EQ(pages.ahead, c.ahead) << c.top;
    }
}

// --- Loading --------------------------------------------------------------------------------------------

TEST_F(StripTest, AFolderOf120PicturesLoadsWithOneRequestEachAndProgressEvery50) {
    const fs::path folder = Pictures("many", 120);
    ASSERT_EQ(LoadFolder(folder, 60), 120);
    ASSERT_TRUE(WaitFor([&] { return strip_.Done() == 1; }))
        << "loading " << strip_.m_loading << " items " << strip_.GetFileCount() << " texts " << strip_.Statuses().size()
        << " requests " << strip_.Requests().size();
    EXPECT_EQ(strip_.GetFileCount(), 120);
    EXPECT_EQ(strip_.m_loadKind, 1);

    std::vector<std::u16string> progress;
    // Keeps the counting texts alone; other texts posted during the load do not disturb the
    // comparison.
    for (const std::u16string &text : strip_.Statuses())
        if (text.find(u" / 120) ...") != std::u16string::npos)
            progress.push_back(text);
    EXPECT_EQ(progress,
              (std::vector<std::u16string>{u"Loading Thumbstrip (0 / 120) ...", u"Loading Thumbstrip (50 / 120) ...",
                                           u"Loading Thumbstrip (100 / 120) ..."}));
    EXPECT_EQ(strip_.Statuses().back(), u"Done loading Thumbstrip.");

    const auto requests = strip_.Requests();
    // One request for each of the 120 pictures. Together with the check for duplicates below, this
    // shows that asking in waves neither skips a picture nor repeats one.
    ASSERT_EQ(requests.size(), 120u);
    std::vector<std::u16string> asked;
    for (const auto &r : requests) {
        EXPECT_EQ(r.message, WM_THUMB_REQUEST);
        asked.push_back(r.path);
    }
    // std::unique finds only neighbouring duplicates, so it needs sorted input. The sort works on
    // a copy because the order of asking is examined afterwards.
    std::vector<std::u16string> sorted = asked;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "a picture was asked for twice";
    // The focus item comes first, then its neighbours, before the rest.
    const std::u16string focus = strip_.GetThumbItem(60)->m_path;
    EXPECT_EQ(asked.front(), focus);
    // Item 61 stands next to the focus and item 119 at the far end, so the first must have been
    // asked for earlier. The exact order among the neighbours is left open.
    const auto nearAt = std::find(asked.begin(), asked.end(), strip_.GetThumbItem(61)->m_path);
    const auto farAt = std::find(asked.begin(), asked.end(), strip_.GetThumbItem(119)->m_path);
    EXPECT_LT(nearAt, farAt);
    EXPECT_EQ(doc_.m_pThumbnailView->m_strCaption, u"Folder: many");
}

TEST_F(StripTest, ASecondLoadStopsTheFirstAndASortDuringTheSwitchCompletes) {
    const fs::path slow = Pictures("slow", 500, "slow");
    const fs::path quick = Pictures("quick", 3, "q");
    // The gate must be shut before the first load starts, or the loader could run past it.
    strip_.held = true;
    // Let the held loader go however the test ends, or tearing the strip down would wait for it for ever.
    const std::unique_ptr<TestStrip, void (*)(TestStrip *)> release(&strip_, [](TestStrip *s) { s->held = false; });
    LoadFolder(slow);
    // Makes sure that the first loader is inside an item when the second load begins, so the
    // second really has something to stop.
    ASSERT_TRUE(WaitFor([&] { return strip_.entered.load(); }));
    LoadFolder(quick);
    // The second load is waiting for the first to stop, which the held first loader cannot do yet.
    ASSERT_TRUE(WaitFor([&] { return strip_.m_waitingLoaders.load() == 1; }));
    // A sort takes the loader lock, then the item lock; the waiting load holds neither.
    CCriticalSection &loaderLock = strip_.m_loaderLock;
    // Locks with a time limit, so a waiting load that kept the lock would fail the test after five
    // seconds instead of hanging it.
    ASSERT_TRUE(loaderLock.Lock(5000)) << "the sort would hang";
    EXPECT_TRUE(strip_.m_itemLock.Lock(5000));
    strip_.m_itemLock.Unlock();
    loaderLock.Unlock();
    // The second load is still waiting after both locks were taken and given back, so they were
    // free because the waiter does not hold them, not because it had finished.
    EXPECT_EQ(strip_.m_waitingLoaders.load(), 1);
    strip_.held = false;
    // At least one closing text is enough, so the check does not depend on whether the stopped
    // load posts one too. The loading state must also be back at 0 before the items are read.
    ASSERT_TRUE(WaitFor([&] { return strip_.Done() >= 1 && strip_.m_loading == 0; }));
    EXPECT_EQ(strip_.m_waitingLoaders.load(), 0);
    // None of the 500 slow files may remain, not even those made before the switch.
    EXPECT_EQ(strip_.SortedPaths(),
              (std::vector<std::u16string>{U(quick / "q0.jpg"), U(quick / "q1.jpg"), U(quick / "q2.jpg")}));
}

TEST_F(StripTest, ALoaderCountsAsRunningFromItsStartUntilItsThreadLetsGo) {
    // Held at the loader lock, the clear's loader has not become the running one (nothing is loading),
    // yet its thread is alive and reads the strip.
    CCriticalSection &loaderLock = strip_.m_loaderLock;
    ASSERT_TRUE(loaderLock.Lock(5000));
    strip_.ClearStrip(TRUE);
    // Two different signs: LoadersRunning() covers a thread from its start, whereas m_loading
    // changes only once the loader has got past the lock held here. Code that waits for the
    // threads to leave the strip must use the first.
    EXPECT_TRUE(strip_.LoadersRunning());
    EXPECT_EQ(strip_.m_loading, 0);
    // Has to come before the wait, since the loader cannot end while this thread keeps the lock.
    loaderLock.Unlock();
    EXPECT_TRUE(WaitFor([&] { return !strip_.LoadersRunning(); }));
    EXPECT_EQ(strip_.m_loading, 0);
}

TEST_F(StripTest, SearchResultsFillTheStripInOrderAndBackRestoresTheFolderLoad) {
    const fs::path folder = Pictures("found", 3, "f");
    std::vector<std::uint32_t> images;
    for (const char *name : {"f2.jpg", "f0.jpg", "f1.jpg"})
        images.push_back(CvDbE_SpecifyImageFilenameU(U(folder / name).c_str(), u'/', 0));
    const fs::path other = Pictures("other", 2, "o");
    // Loaded first so that the history has a folder entry to go back to once the search results
    // have replaced it.
    ASSERT_EQ(LoadFolder(other), 2);
    ASSERT_TRUE(WaitFor([&] { return strip_.Done() == 1; }));

    SearchContext results{};
    const std::uint32_t last = *std::max_element(images.begin(), images.end());
    // The results form a linked list indexed by image number, where 0 ends the chain. With numbers
    // 7, 5 and 6 the head is 7, next[7] is 5, next[5] is 6 and next[6] stays 0. The vector needs
    // last + 1 entries so that the largest number is still a valid index.
    std::vector<std::int32_t> next(last + 1, 0);
    results.result_head = static_cast<std::int32_t>(images[0]);
    next[images[0]] = static_cast<std::int32_t>(images[1]);
    next[images[1]] = static_cast<std::int32_t>(images[2]);
    // The results only borrow this storage, so the vector must stay alive and must not grow while
    // they are in use.
    results.result_next = next.data();
    results.image_count = last + 1;
    doc_.ShowFilesInThumbStrip(&results, 0, 0, u"Found");
    ASSERT_TRUE(WaitFor([&] { return strip_.Done() == 2; }));
    // Compared unsorted: the order f2, f0, f1 is that of the chain, which neither the names nor a
    // folder listing would give.
    EXPECT_EQ(strip_.Paths(),
              (std::vector<std::u16string>{U(folder / "f2.jpg"), U(folder / "f0.jpg"), U(folder / "f1.jpg")}));
    EXPECT_EQ(strip_.m_loadKind, 2);
    CThumbnailView &pane = *doc_.m_pThumbnailView;
    // Entry 0 is the folder load and entry 1 the search, which keeps its own three files. Going
    // back to entry 0 below loads the two files of the folder again.
    ASSERT_EQ(pane.m_history.size(), 2u);
    EXPECT_EQ(pane.m_history[1].m_record.m_caption, u"Saved Search Result");
    EXPECT_EQ(pane.m_history[1].m_files.size(), 3u);

    EXPECT_EQ(strip_.LoadFromHistory(0), 2);
    ASSERT_TRUE(WaitFor([&] { return strip_.Done() == 3; }));
    EXPECT_EQ(strip_.m_loadKind, 1);
    EXPECT_EQ(strip_.SortedPaths(), (std::vector<std::u16string>{U(other / "o0.jpg"), U(other / "o1.jpg")}));
}

TEST_F(StripTest, AFolderFillsTheStripInTheRunningProgram) {
    const fs::path folder = Pictures("shown", 12, "s");
    frame_.OnShowPane(kPaneThumbStrip);
    CThumbnailView *pane = doc_.m_pThumbnailView;
    ASSERT_NE(pane, nullptr);
    // The strip in the pane's place, as the pane will hold it.
    strip_.DestroyWindow();
    // The same strip object gets a second window, this time as a child of the pane, so creating it
    // again after DestroyWindow has to work.
    ASSERT_TRUE(strip_.CreateStrip(pane, 4251, &doc_));
    RECT area{};
    pane->GetClientRect(&area);
    // The strip is sized by hand to fill the pane's client area.
    strip_.MoveWindow(0, 0, area.right - area.left, area.bottom - area.top);
    ASSERT_EQ(LoadFolder(folder), 12);
    ASSERT_TRUE(WaitFor([&] { return strip_.Done() == 1; }));
    EXPECT_EQ(strip_.GetFileCount(), 12);
    // The list control stays empty even with the strip on screen; the twelve rows come from the
    // table's model, which may catch up a little after the load has ended.
    ASSERT_TRUE(WaitFor([&] {
        return strip_.List().GetItemCount() == 0 && strip_.GetTableView() &&
               strip_.GetTableView()->model()->rowCount() == 12;
    }));
    const fs::path artefacts = CVDESK_ARTEFACT_DIR;
    fs::create_directories(artefacts);
    EXPECT_TRUE(Window()->grab().save(QString::fromStdString((artefacts / "thumbstrip_folder.png").string())));
}

// --- Arrivals, vanished and dropped files -----------------------------------------------------------------

TEST_F(StripTest, AnArrivalIsAddedAndSelectedAndAVanishedFileGoes) {
    const fs::path file = Folder("arrive") / "new.jpg";
    ASSERT_TRUE(Jpeg(file));
    // Ownership passes to the posted message, so the record must not be touched after the post.
    auto record = std::make_unique<ArrivalRecord>();
    record->m_path = U(file);
    record->m_flags = kArriveSelect;
    ASSERT_TRUE(cvplat::PostPayload(strip_.GetSafeHwnd(), WM_THUMB_FILE_ARRIVED, std::move(record)));
    // The focus is waited for rather than the item count, because kArriveSelect asks for the new
    // file to be selected after it is added.
    ASSERT_TRUE(WaitFor([&] { return strip_.m_focusIndex == 0; }));
    EXPECT_EQ(strip_.Paths(), std::vector<std::u16string>{U(file)});
    // The record carries neither a template nor a time shift, so the arrival must not start a
    // metadata job.
    EXPECT_TRUE(strip_.templateJobs.empty());

    ASSERT_TRUE(
        cvplat::PostPayload(strip_.GetSafeHwnd(), WM_THUMB_FILE_REMOVED, std::make_unique<std::u16string>(U(file)), 0));
    ASSERT_TRUE(WaitFor([&] { return strip_.GetFileCount() == 0; }));
    // With its last item gone the strip must not keep a focus index that points at nothing.
    EXPECT_EQ(strip_.m_focusIndex, -1);
}

TEST_F(StripTest, AnArrivalWithATemplateRunsItsJob) {
    const fs::path file = Folder("template") / "t.jpg";
    ASSERT_TRUE(Jpeg(file));
    // Passed directly rather than posted, so the record stays on the stack and in the test's
    // hands, and the job has run by the time the call returns.
    ArrivalRecord record;
    record.m_path = U(file);
    record.m_timeShift = 3600;
    record.m_doc = &doc_;
    EXPECT_EQ(strip_.ProcessArrival(&record), 0);
    // The shift of 3600 comes back as the difference between the item's new and old dates, as the
    // override above works it out.
    ASSERT_EQ(strip_.templateJobs.size(), 1u);
    EXPECT_EQ(strip_.templateJobs[0], std::make_pair(U(file), std::int64_t{3600}));
    // A record with neither path nor document is refused with -1 and starts no job.
    ArrivalRecord none;
    EXPECT_EQ(strip_.ProcessArrival(&none), -1);
}

TEST_F(StripTest, MessagesPendingWhenTheListGoesAreFreed) {
    // No events are handled between these posts and the end of the window, so both messages are
    // still queued with their payloads when it goes.
    auto record = std::make_unique<ArrivalRecord>();
    record->m_path = u"/nowhere/a.jpg";
    ASSERT_TRUE(cvplat::PostPayload(strip_.GetSafeHwnd(), WM_THUMB_FILE_ARRIVED, std::move(record)));
    ASSERT_TRUE(cvplat::PostPayload(strip_.GetSafeHwnd(), WM_THUMB_FILE_REMOVED,
                                    std::make_unique<std::u16string>(u"/nowhere/b.jpg"), 1));
    // Nobody takes them: LeakSanitizer and ASan watch the queue free both once.
    doc_.m_pThumbsList = nullptr;
    strip_.DestroyWindow();
    QCoreApplication::processEvents();
}

TEST_F(StripTest, DroppedFolderLoadsTheJpegIsAddedAndTheTextIsRefused) {
    const fs::path dropped = Pictures("dropped", 2, "d");
    const fs::path loose = Folder("loose");
    ASSERT_TRUE(Jpeg(loose / "one.jpg"));
    ASSERT_TRUE(cvtest::WriteFile(loose / "notes.txt", "text"));
    std::vector<std::string> boxes;
    // Stands in for the message box, which would otherwise wait for a click, and collects its
    // texts. It refers to the local boxes, so TearDown must remove it before anything else could
    // show a message.
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        boxes.push_back(cvplat::Utf16ToUtf8(std::u16string(text)));
        return IDOK;
    });
    // One call with three kinds of entry: the folder starts a load, the text file gives the single
    // message, and the JPEG is added by itself.
    strip_.OnDropFiles({dropped, loose / "notes.txt", loose / "one.jpg"});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Failed to import the file '" + (loose / "notes.txt").string() +
                            "'. Corvane can not tag this type of file.");
    // The folder's pictures are missing here because a load makes its items without AddFile; only
    // the loose JPEG goes that way.
    EXPECT_EQ(strip_.added, std::vector<std::u16string>{U(loose / "one.jpg")});
    // The folder is already set when the drop returns, before its load is done, and the loose JPEG
    // dropped after it must not change it. The same is checked again once the load has ended.
    EXPECT_EQ(strip_.m_currentFolder, U(dropped));
    ASSERT_TRUE(WaitFor([&] { return strip_.Done() == 1; }));
    // The folder's items are shown (the loose JPEG stays or goes with the unlocked items, by timing).
    const std::vector<std::u16string> paths = strip_.Paths();
    for (const char *name : {"d0.jpg", "d1.jpg"})
        EXPECT_NE(std::find(paths.begin(), paths.end(), U(dropped / name)), paths.end()) << name;
    EXPECT_EQ(strip_.m_currentFolder, U(dropped));
}

} // namespace
