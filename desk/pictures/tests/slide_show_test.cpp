// The full-screen slideshow over a document on the fake clock: when its pictures come and in which order,
// its keys and mouse through QTest on the show's own window, the ratings it writes, the attractor picture,
// the music of its playlist and the screen saver it holds off while it runs.
#include "pictures/slide_show.h"
#include "pictures/thumbs_list_ctrl.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/media_fakes.h"
#include "document/corvanedoc.h"
#include "fake_clock.h"
#include "first_run.h"
#include "shell/main_frame.h"

#include "cvtest/support.h"

#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The path goes through its narrow form, taken as UTF-8. Start hands the show its pictures in this
// form, so checks on m_strTo and m_strFrom convert the expected path in the same way.
std::u16string U(const fs::path &p) {
    return cvplat::Utf8ToUtf16(p.string());
}

// The desktop's screen saver as the show's inhibitor reaches it.
class FakeScreenSaverPort final : public cvgui::IScreenSaverPort {
public:
    // The cookie is a fixed 7, and only a release with that cookie counts down. A show that
    // releases with another value, or not at all, leaves held at 1 and fails the checks for 0.
    std::optional<std::uint32_t> Inhibit(const std::u16string &, const std::u16string &) override {
        ++held;
        return 7;
    }
    void UnInhibit(std::uint32_t cookie) override {
        if (cookie == 7)
            --held;
    }
    // Inhibits not yet released: 1 while a show runs, 0 once it has ended. A show that inhibited
    // twice would show as 2.
    int held = 0;
};

class SlideShow : public ::testing::Test {
protected:
    // One picture change: the clock's time since Start and the document's slide index at that
    // moment. The equality and the stream operator let gtest compare whole vectors and print them
    // when they differ.
    struct Slide {
        ULONGLONG at;
        int index;
        bool operator==(const Slide &) const = default;
        friend std::ostream &operator<<(std::ostream &out, const Slide &s) {
            return out << s.index << " at " << s.at << " ms";
        }
    };

    // The folder with pictures, music and install directory, the screen saver port, the player
    // factory and the frame window all have to be in place before Start, because the show reaches
    // for them while it runs.
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        const char *const colours[] = {"red", "green", "blue", "orange", "purple"};
        for (int i = 0; i < 5; ++i) {
            pictures_.push_back(dir_ / ("slide" + std::to_string(i) + ".png"));
            ASSERT_EQ(
                cvtest::Run({"convert", "-size", "160x120", std::string("xc:") + colours[i], pictures_.back().string()})
                    .exitCode,
                0);
        }
        for (const char *name : {"first.mp3", "second.mp3"}) {
            music_.push_back(dir_ / name);
            ASSERT_TRUE(cvtest::WriteFile(music_.back(), "music"));
        }
        fs::create_directories(dir_ / "install");
        doc_.m_strInstallFolder = U(dir_ / "install");
        previousPort_ = cvgui::SetScreenSaverPort(&screenSaver_);
        // The show owns the player; players_ keeps a bare pointer for the checks. Such a pointer
        // is good only while the show's player lives, so tests look through it before they end the
        // show.
        CMediaPlayer::SetPlayerFactory([this](QWidget *) {
            auto player = std::make_unique<cvgui::FakeMediaPlayer>();
            players_.push_back(player.get());
            return player;
        });
        // The main frame as the show tells it of each new picture.
        frame_ = cvplat::CreateMessageWindow([this](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
            // The index is read from the document, not from the message, so this also checks that
            // the document is up to date when the frame is told.
            if (message == WM_SLIDESHOW_ADVANCED)
                slides_.push_back({clock_.now - start_, doc_.m_nCurrentSlideIndex.load()});
            return 0;
        });
        // The show finds the frame through this handle. Without it no change would reach slides_,
        // and RunToNextSlide would run its whole minute and return false.
        doc_.m_hMainFrameWindow = frame_;
        // The block comes zeroed, so the list starts with a count of 0. It is taken from the
        // CvMarkup allocator because TearDown gives it back with CvMarkup_Free.
        ratings_ = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "mrl1"));
        ratings_->owned = 1;
    }
    // The order matters: a show still running is ended while its document, frame and rating list
    // exist, then the frame's handle is taken from the document before the window goes, and the
    // rating list is freed last.
    void TearDown() override {
        // A show a failed check left running goes before its document.
        if (QWidget *widget = Widget())
            QTest::keyClick(widget, Qt::Key_Escape);
        doc_.m_hMainFrameWindow = nullptr;
        cvplat::DestroyWindow(frame_);
        CMediaPlayer::SetPlayerFactory({});
        cvgui::SetScreenSaverPort(previousPort_);
        // The list's contents go first and then the block that holds the list. CvMarkup_Free takes
        // the address of a pointer, hence the local copy.
        CvMarkup_FreeKwList(ratings_);
        void *block = ratings_;
        CvMarkup_Free(&block);
    }

    // Starts a show of the first `count` pictures with the two pieces of music, as a starter does.
    void Start(int autoAdvance, int startIndex = -1, int count = 5, CV_KWLIST_STRUCT_T *ratings = nullptr) {
        // A startIndex of -1 leaves the show to begin at the first picture. Without a rating list
        // of the caller's own the show writes into the fixture's.
        auto show = std::make_unique<CSlideShow>();
        show->m_doc = &doc_;
        show->m_gap = 3;
        show->m_autoAdvance = autoAdvance;
        show->m_startIndex = startIndex;
        show->m_ratingList = ratings ? ratings : ratings_;
        for (int i = 0; i < count; ++i)
            show->m_pictures.push_back(U(pictures_[static_cast<std::size_t>(i)]));
        for (const fs::path &piece : music_)
            show->m_playlist.push_back(U(piece));
        // Both are reset before Begin, since the first picture may be reported at once and its
        // time is measured from start_. This also lets one test run several shows in a row.
        slides_.clear();
        start_ = clock_.now;
        // The starter sets this flag; the show clears it when it ends. Running, and with it the
        // loops of RunFor and RunToNextSlide, depends on it.
        doc_.m_bSlideShowRunning = 1;
        CSlideShow::Begin(std::move(show));
        // Messages that Begin posted are delivered while the clock still stands at start_, so the
        // first picture is recorded at 0 ms and is in slides_ when Start returns.
        cvgui::PumpMessages();
    }
    // Needs an earlier Start, as the pointer is not checked. An ended show is still reached here,
    // which is how the tests read m_bEnded afterwards.
    const CSlideShow &Show() { return *CSlideShow::LastShow(); }
    // Null both when there has been no show and when the last one has ended and given up its
    // window.
    QWidget *Widget() {
        const auto show = CSlideShow::LastShow();
        return show ? show->GetWidget() : nullptr;
    }
    bool Running() { return doc_.m_bSlideShowRunning != 0; }
    // Runs the clock in fade steps for up to `ms`, or until the show ends; the time it ran.
    ULONGLONG RunFor(ULONGLONG ms) {
        // The step in which the show ends is counted too, so the result is the show's full length.
        // It is a multiple of kFadeStepMs and can pass `ms` by less than one step.
        ULONGLONG ran = 0;
        for (; ran < ms && Running(); ran += CSlideShow::kFadeStepMs)
            clock_.Advance(CSlideShow::kFadeStepMs);
        return ran;
    }
    // Runs the clock until the show moves to another picture; false when it does not within a minute.
    bool RunToNextSlide() {
        // The change is noticed by the growing record and not by the index, because the attractor
        // picture is reported while the index stays the same.
        const std::size_t seen = slides_.size();
        for (int ms = 0; ms < 60000 && slides_.size() == seen && Running(); ms += CSlideShow::kFadeStepMs)
            clock_.Advance(CSlideShow::kFadeStepMs);
        return slides_.size() > seen;
    }
    std::vector<int> Indexes() {
        std::vector<int> out;
        for (const Slide &s : slides_)
            out.push_back(s.index);
        return out;
    }
    void Key(Qt::Key key) {
        // An ended show has no window, and QTest must not be given a null one; the test is marked
        // as failed and goes on.
        if (QWidget *widget = Widget())
            QTest::keyClick(widget, key);
        else
            ADD_FAILURE() << "no show to press a key in";
    }

    // Members are built in this order and destroyed in reverse, so the sandbox and the clock are
    // there before the document and outlive it.
    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    FakeClock clock_;
    CCorvaneDoc doc_;
    cvtest::TempDir dir_{"cvslides"};
    std::vector<fs::path> pictures_, music_;
    FakeScreenSaverPort screenSaver_;
    cvgui::IScreenSaverPort *previousPort_ = nullptr;
    std::vector<cvgui::FakeMediaPlayer *> players_;
    HWND frame_ = nullptr;
    std::vector<Slide> slides_;
    ULONGLONG start_ = 0;
    CV_KWLIST_STRUCT_T *ratings_ = nullptr;
};

TEST_F(SlideShow, ATimedShowStepsAfterTheGapThenTwiceTheGapPlusTheFadeAndEndsAfterTheLast) {
    // Gap 3 s: the first picture at once, the second ten ticks of 300 ms later, every later one after ten
    // ticks of 600 ms that start when the fade of 11 steps of 10 ms is over.
    const std::vector<Slide> expected{{0, 0}, {3000, 1}, {9110, 2}, {15220, 3}, {21330, 4}};
    // The second run uses the same document and must give the same times, which shows that the
    // first leaves nothing behind that shifts the next.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("show " + std::to_string(run));
        Start(1);
        ASSERT_TRUE(Running());
        const ULONGLONG ended = RunFor(60000);
        EXPECT_EQ(slides_, expected);
        // The last picture comes at 21330 ms; its fade of 110 ms and ten ticks of 600 ms bring the
        // end to 21330 + 110 + 6000 = 27440.
        EXPECT_EQ(ended, 27440u) << "the last picture stays its time, then the show ends";
        EXPECT_FALSE(Running());
        EXPECT_TRUE(Show().m_bEnded);
        EXPECT_EQ(Widget(), nullptr);
    }
}

TEST_F(SlideShow, AStartIndexGoesRoundOnceAndAKeyShowGoesBackFromTheFirstToTheLast) {
    Start(1, 2);
    RunFor(60000);
    // From index 2 the show passes the end of the list to 0 and stops after 1, the picture before
    // its start: five pictures, none twice.
    EXPECT_EQ(Indexes(), (std::vector<int>{2, 3, 4, 0, 1}));
    EXPECT_FALSE(Running());

    // With autoAdvance 0 nothing moves by the clock; the keys alone change the picture.
    Start(0);
    EXPECT_EQ(Indexes(), std::vector<int>{0});
    Key(Qt::Key_Left);
    EXPECT_EQ(Show().m_nCurrentIndex, 4);
    EXPECT_EQ(doc_.m_nCurrentSlideIndex, 4);
    EXPECT_EQ(Show().m_strTo, U(pictures_[4]));
    EXPECT_EQ(Show().m_strFrom, U(pictures_[0]));
    EXPECT_TRUE(Running());
    // Only pictures 0 and 4 have been shown. The end depends on going forward from the last
    // position of the round, not on how many pictures were seen.
    Key(Qt::Key_Right);
    EXPECT_FALSE(Running()) << "a show that started at the first picture ends after the last";
}

TEST_F(SlideShow, LettersEndTheShowFunctionKeysDoNotAndTheSecondMouseMoveEndsIt) {
    struct Case {
        const char *name;
        Qt::Key key;
        bool ends;
    };
    const Case cases[] = {{"F5", Qt::Key_F5, false},
                          {"F11", Qt::Key_F11, false},
                          {"A", Qt::Key_A, true},
                          {"Escape", Qt::Key_Escape, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Start(0);
        // Ending the show may delete its window. A QPointer turns null by itself then, so the
        // check of the pointer shape below does not touch a deleted widget.
        QPointer<QWidget> widget = Widget();
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->cursor().shape(), Qt::BlankCursor);
        Key(c.key);
        EXPECT_EQ(Running(), !c.ends);
        EXPECT_EQ(Show().m_bEnded != 0, c.ends);
        // A show that the key left running is ended with Escape, so that the next case does not
        // start over a running one.
        if (c.ends)
            EXPECT_TRUE(!widget || widget->cursor().shape() != Qt::BlankCursor) << "the pointer shows again";
        else
            Key(Qt::Key_Escape);
    }

    Start(0);
    QTest::mouseMove(Widget(), QPoint(100, 100));
    ASSERT_TRUE(Running()) << "the first move only notes where the mouse is";
    // A second event at the same place is no movement and must not end the show. The third lies 40
    // pixels to the right and 20 down, and does.
    QTest::mouseMove(Widget(), QPoint(100, 100));
    ASSERT_TRUE(Running());
    QTest::mouseMove(Widget(), QPoint(140, 120));
    EXPECT_FALSE(Running());

    Start(0);
    QTest::mouseClick(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(Running()) << "a click ends it too";
}

TEST_F(SlideShow, DigitsAndTRateThePictureBeforeAndSpacePausesAndResumesOnTheSamePicture) {
    Start(1);
    ASSERT_TRUE(RunToNextSlide());
    ASSERT_TRUE(RunToNextSlide());
    ASSERT_EQ(Show().m_nCurrentIndex, 2);
    // The picture has only just changed, so the viewer's rating is meant for the one before: at
    // index 2 the key writes key 1 with value 3.
    Key(Qt::Key_3);
    Key(Qt::Key_Right);
    ASSERT_EQ(Show().m_nCurrentIndex, 3);
    // 200 ms take the show past its fade of 110 ms. T still rates the picture before, so at index
    // 3 it writes key 2, with value 10.
    RunFor(200);
    Key(Qt::Key_T);
    EXPECT_TRUE(Running()) << "rating keys do not end the show";
    ASSERT_EQ(ratings_->count, 2);
    EXPECT_EQ(ratings_->keys[0], 1u);
    EXPECT_EQ(ratings_->values[0], 3u);
    EXPECT_EQ(ratings_->keys[1], 2u);
    EXPECT_EQ(ratings_->values[1], 10u);

    Key(Qt::Key_Space);
    EXPECT_TRUE(Show().m_bPaused);
    const std::size_t seen = slides_.size();
    // Five times the 6000 ms that a picture stands between fades, so a timer left running would
    // show itself.
    RunFor(30000);
    EXPECT_EQ(slides_.size(), seen) << "nothing moves while paused";
    Key(Qt::Key_Space);
    EXPECT_FALSE(Show().m_bPaused);
    EXPECT_EQ(Show().m_nCurrentIndex, 3);
    EXPECT_EQ(Show().m_strTo, U(pictures_[3]));
    const ULONGLONG resumed = clock_.now;
    // Resuming gives the picture its full time again, whatever part had passed before the pause:
    // 10 + 10 * 600 = 6010 ms.
    ASSERT_TRUE(RunToNextSlide());
    EXPECT_EQ(Show().m_nCurrentIndex, 4);
    EXPECT_EQ(clock_.now - resumed, 6010u) << "one step to end the fade, then ten ticks of 600 ms";
}

// The strip whose list the show rates into goes while the show runs (its pane closed): a rating then
// writes nowhere (the leak checker's build sees a write into the freed list otherwise).
TEST_F(SlideShow, AStripThatGoesTakesItsRatingsWithItAndTheShowGoesOn) {
    auto strip = std::make_unique<CThumbsListCtrl>();
    ASSERT_NE(strip->m_slideRatingList, nullptr);
    Start(0, -1, 5, strip->m_slideRatingList);
    ASSERT_EQ(Show().m_ratingList, strip->m_slideRatingList);
    strip.reset();
    // No clock step or message lies between the strip's end and this check: the pointer must be
    // cleared while the strip is being destroyed.
    EXPECT_EQ(Show().m_ratingList, nullptr);
    // Without a list the digit must still count as a rating key; treated like another letter it
    // would end the show.
    Key(Qt::Key_3);
    EXPECT_TRUE(Running());
}

TEST_F(SlideShow, MusicPlaysItsListWhileTheScreenSaverIsHeldButNotForASinglePicture) {
    Start(1);
    EXPECT_EQ(screenSaver_.held, 1);
    EXPECT_TRUE(Show().m_bScreenSaver);
    ASSERT_EQ(players_.size(), 1u);
    cvgui::FakeMediaPlayer *player = players_.back();
    EXPECT_EQ(player->opened, std::vector<fs::path>{music_[0]});
    EXPECT_EQ(player->Mode(), cvgui::MediaMode::Playing);
    // Stands for the first piece running out. The same player then opens the second, so players_
    // still has one entry at the end.
    player->EndOfMedia();
    EXPECT_EQ(player->opened, music_) << "the next piece follows";
    Key(Qt::Key_Escape);
    EXPECT_EQ(screenSaver_.held, 0);
    EXPECT_EQ(players_.size(), 1u);
    EXPECT_EQ(Show().m_player.GetMediaWindow(), nullptr) << "the music stops with the show";

    // The recorded pointer belongs to the ended show's player and must not be used again.
    players_.clear();
    Start(1, -1, 1);
    EXPECT_EQ(screenSaver_.held, 1);
    // Either no player was made or it was given nothing to open. The show is still running, so
    // looking through the pointer is allowed here.
    EXPECT_TRUE(players_.empty() || players_.back()->opened.empty());
    EXPECT_EQ(Indexes(), std::vector<int>{0});
    RunFor(60000);
    EXPECT_FALSE(Running());
    EXPECT_EQ(screenSaver_.held, 0);
}

TEST_F(SlideShow, TheAttractorPictureComesOnceWhenAskedForAndIsSkippedWhenMissing) {
    Start(1);
    // Each fade's end clears a request: the requests come while a picture stands.
    RunFor(200);
    doc_.m_nAttractorRequest = 2;
    ASSERT_TRUE(RunToNextSlide());
    EXPECT_EQ(Show().m_nCurrentIndex, 1) << "no attractor picture: the show goes on";
    EXPECT_EQ(doc_.m_nAttractorRequest, 0);

    // The file is put in place while the show runs, so this also shows that it is looked for when
    // asked for and not once at the start.
    const fs::path attractor = dir_ / "install" / "cvdesk_slideshow_attractor.png";
    fs::copy_file(fs::path(CV_INSTALL_DIR) / "cvdesk_slideshow_attractor.png", attractor);
    RunFor(200);
    doc_.m_nAttractorRequest = 2;
    ASSERT_TRUE(RunToNextSlide());
    EXPECT_EQ(Show().m_strTo, U(attractor));
    // The attractor comes between two pictures without taking a place in the list: the index stays
    // 1, and picture 2 follows.
    EXPECT_EQ(Show().m_nCurrentIndex, 1);
    EXPECT_EQ(doc_.m_nAttractorRequest, 1);
    const ULONGLONG shown = clock_.now;
    ASSERT_TRUE(RunToNextSlide());
    EXPECT_EQ(Show().m_strTo, U(pictures_[2]));
    // The fade of 11 steps of 10 ms, then ten ticks of the attractor's own length instead of the
    // 600 ms ones.
    EXPECT_EQ(clock_.now - shown, 110u + 10 * CSlideShow::kAttractorTickMs);
    // One more step leads to picture 3 and not back to the attractor, so a single request shows it
    // once.
    ASSERT_TRUE(RunToNextSlide());
    EXPECT_EQ(Show().m_strTo, U(pictures_[3]));
    EXPECT_TRUE(Running());
}

TEST(SlideFitting, PicturesFillOneSideAndAreCentredOnTheOther) {
    struct Case {
        int pw, ph;
        RECT expected;
    };
    // On a screen of 800 x 600, 1600 x 600 shrinks to 800 x 300 and leaves (600 - 300) / 2 = 150
    // above. For 1000 x 699 the height 559.2 becomes 559 and the offset 20.5 becomes 20, so the
    // bottom is 579. A width of 0 gives an empty rectangle and must not divide by zero.
    const Case cases[] = {
        {1600, 600, {0, 150, 800, 450}}, // wider than the screen: full width
        {300, 600, {250, 0, 550, 600}},  // taller: full height
        {400, 300, {0, 0, 800, 600}},    // the screen's shape
        {1000, 699, {0, 20, 800, 579}},  // sizes and offsets truncated
        {0, 300, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const RECT r = CSlideShow::FitPicture(c.pw, c.ph, 800, 600);
        // The sides are put into vectors so that gtest compares them together and prints all four
        // on a mismatch.
        EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<LONG>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
            << c.pw << " x " << c.ph;
    }
}

} // namespace
