// The card worker: the numbering of what goes onto a card, the renaming sweeps on a fake card volume, the
// put-back, the resize step against a recording strip, whole workers started through the pane, and the
// exchange of two guests in the running program, read back with cmp, stat, xmllint and Python.
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "fake_volumes.h"
#include "library/card_info_file.h"
#include "library/card_photo_facts.h"
#include "library/kardle_view.h"
#include "library/kardle_worker.h"
#include "running_frame.h"

#include <QLineEdit>
#include <QTest>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using C = KARDLE_CARD;
using R = KARDLE_FILE_RECORD;
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
constexpr UINT kFromCardProgress = WM_APP + 0x17;

std::u16string W(const fs::path &path) {
    return cvplat::Utf8ToUtf16(path.string());
}

std::string Utf8(std::u16string_view text) {
    return cvplat::Utf16ToUtf8(text);
}

template <std::size_t N> void Set(char16_t (&field)[N], std::u16string_view text) {
    text.substr(0, N - 1).copy(field, N - 1);
    field[std::min(text.size(), N - 1)] = u'\0';
}

void Write(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file record of a list, made as the planning makes them (the list owns it).
R *AddRecord(CV_KWLIST_STRUCT_T &list, std::int32_t kind, std::uint64_t time) {
    auto *record = static_cast<R *>(CvMarkup_Calloc(1, sizeof(R), "lr01"));
    record->kind = kind;
    record->marker = R::marker_value;
    record->first_time = record->second_time = time;
    list.owned = 1;
    CvMarkup_ModifyKwList(&list, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "lr0L");
    return record;
}

// A put-back entry as the strip appends it: the adjusted copy, the photo's former path on the card.
R *AddPutBack(CV_KWLIST_STRUCT_T &list, const fs::path &copy, const fs::path &onCard, std::uint64_t time,
              const fs::path &root) {
    return AppendCardRestoreEntry(&list, W(copy), time, W(onCard), W(root));
}

void AddEmptyPair(CV_KWLIST_STRUCT_T &list) {
    CvMarkup_ModifyKwList(&list, 0, 0, CV_KW_APPEND, "rest");
}

void AddShared(C &card, const fs::path &path, std::uint64_t time) {
    card.previously_shared_list.owned = 1;
    const std::u16string text = W(path);
    auto *copy = static_cast<char16_t *>(CvMarkup_Calloc(text.size() + 1, sizeof(char16_t), "pslm"));
    std::copy(text.begin(), text.end(), copy);
    CvMarkup_ModifyKwList(&card.previously_shared_list, reinterpret_cast<uintptr_t>(copy), time, CV_KW_APPEND, "psl1");
}

std::vector<std::string> SharedPaths(const C &card) {
    std::vector<std::string> paths;
    for (int i = 0; i < card.previously_shared_list.count; ++i)
        paths.push_back(Utf8(reinterpret_cast<const char16_t *>(card.previously_shared_list.keys[i])));
    return paths;
}

// --- Numbering --------------------------------------------------------------------------------------------

// The photos that go onto the card take the numbers after the card's newest, in time order; the file
// number 0000 is never given, and a number 9999 without a folder wraps to 1.
TEST(NumberCardPhotos, NumbersFollowTheNewestAndSkipZero) {
    struct Case {
        std::int32_t next;
        std::vector<std::int32_t> numbers;
    };
    for (const Case &c : {Case{9998, {9999, 1, 2}}, Case{1009998, {1009999, 1010001, 1010002}},
                          Case{1000004, {1000005, 1000006, 1000007}}}) {
        C card{};
        Set(card.root_path, u"/nowhere/card");
        card.separator = u'/';
        Set(card.card_photo_path, u"DCIM/100NCD90");
        Set(card.card_photo_pattern, u"DSC_0004");
        card.next_camera_number = c.next;
        // Listed out of time order: numbers follow the times.
        R *late = AddRecord(card.pool_candidates, R::pool_candidate, 300);
        R *early = AddRecord(card.share_list, R::shared_photo, 100);
        R *middle = AddRecord(card.printable_list, R::printable_copy, 200);
        NumberCardPhotos(&card);
        EXPECT_EQ((std::vector<std::int32_t>{early->number, middle->number, late->number}), c.numbers) << c.next;
        EXPECT_EQ(static_cast<std::int32_t>(card.share_list.values[0]), c.numbers[0]) << "the entry carries it";
        EXPECT_EQ(static_cast<std::int32_t>(card.pool_candidates.values[0]), c.numbers[2]);
        EXPECT_EQ(card.renumber_list.count, 0);
        FreeCardLists(card);
    }
}

// The strip's empty pair after a harvest is skipped wherever it stands; both real entries are numbered.
TEST(NumberCardPhotos, PutBackEntriesAroundTheEmptyPair) {
    C card{};
    Set(card.root_path, u"/nowhere/card");
    card.separator = u'/';
    Set(card.card_photo_path, u"DCIM/100NCD90");
    Set(card.card_photo_pattern, u"DSC_0004");
    card.next_camera_number = 1000004;
    R *first = AddPutBack(card.putback_list, "/pool/JS__0003.JPG", "/nowhere/card/DCIM/100NCD90/DSC_0003.JPG", 10,
                          "/nowhere/card");
    AddEmptyPair(card.putback_list);
    R *second = AddPutBack(card.putback_list, "/pool/JS__0004.JPG", "/nowhere/card/DCIM/100NCD90/DSC_0004.JPG", 20,
                           "/nowhere/card");
    AddEmptyPair(card.putback_list);
    R *pool = AddRecord(card.pool_candidates, R::pool_candidate, 30);
    NumberCardPhotos(&card);
    EXPECT_EQ(first->number, 1000005);
    EXPECT_EQ(second->number, 1000006);
    EXPECT_EQ(pool->number, 1000007);
    EXPECT_EQ(card.putback_list.values[1], 0u) << "the empty pair stays empty";
    EXPECT_EQ(static_cast<std::int32_t>(card.putback_list.values[2]), 1000006);
    FreeCardLists(card);
}

// --- On a fake card ---------------------------------------------------------------------------------------

class KardleWorkerTest : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        view_ = doc_.m_pKardleView;
        ASSERT_NE(view_, nullptr);
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
        camera_ = volumes_.E() / "DCIM" / "100NCD90";
        fs::create_directories(camera_);
    }
    void TearDown() override {
        cvkardle::SetCardRenameHook({});
        cvgui::SetMessageBoxHook({});
        doc_.StopCardWorkers();
        if (view_)
            view_->m_pCard = nullptr;
        for (C &card : cards_)
            doc_.RemoveCard(card.root_path);
        RunningFrame::TearDown();
        for (C &card : cards_)
            FreeCardLists(card);
    }
    // A card at the volume's root, known to the document, with the camera's folder and names.
    C &NewCard(const fs::path &root) {
        C &card = cards_.emplace_back();
        Set(card.root_path, W(root));
        card.document = &doc_;
        card.separator = u'/';
        card.time_zone_code = 24;
        card.abort_slot = &view_->m_abortSlots[0];
        Set(card.card_photo_path, u"DCIM/100NCD90");
        Set(card.card_photo_pattern, u"DSC_0001");
        card.next_camera_number = -1;
        for (CV_KWLIST_STRUCT_T *list :
             {&card.previously_shared_list, &card.card_file_list, &card.pool_candidates, &card.share_list,
              &card.putback_list, &card.printable_list, &card.renumber_list})
            list->owned = 1;
        return card;
    }
    // The card's photo DSC_0007 known to the exchange, taken after the one pool photo that comes, with
    // DSC_0011 the newest file on the card: the photo must move from 7 to 12.
    C &CardToRenumber(const fs::path &listedUnder) {
        Write(camera_ / "DSC_0007.JPG", "seven");
        return CardListing(listedUnder);
    }
    C &CardListing(const fs::path &listedUnder) {
        C &card = NewCard(volumes_.E());
        AddShared(card, listedUnder / "DCIM" / "100NCD90" / "DSC_0007.JPG", 200);
        const std::u16string newest = W(camera_ / "DSC_0011.JPG");
        auto *path = static_cast<char16_t *>(CvMarkup_Calloc(newest.size() + 1, sizeof(char16_t), "lifv"));
        std::copy(newest.begin(), newest.end(), path);
        CvMarkup_ModifyKwList(&card.card_file_list, 150, reinterpret_cast<uintptr_t>(path), CV_KW_APPEND, "impo");
        card.next_camera_number = 1000011;
        AddRecord(card.pool_candidates, R::pool_candidate, 100);
        return card;
    }
    int Exchange(C &card) { return view_->ExchangeCardFiles(&card, std::stop_token()); }
    // Starts the card's worker as the strip does and waits until it has ended.
    bool RunWorker(C &card, int ms = 15000) {
        doc_.AddCard(&card);
        view_->SendMessage(WM_KARDLE_QUEUE_CARD, kKardleQueueCard, reinterpret_cast<LPARAM>(&card));
        return cvtest::SpinUntil([&] { return WorkerEnded(card); }, ms);
    }
    bool WorkerEnded(const C &card) {
        for (const CCorvaneDoc::CardWorker &worker : doc_.m_CardWorkers)
            if (worker.card == &card)
                return worker.ended->Wait(0) == WAIT_OBJECT_0;
        return false;
    }
    std::string TreeDigest(const fs::path &root) {
        return cvtest::Run({"sh", "-c", "cd \"$1\" && find . -type f ! -name cardinfo.cvpss -exec sha1sum {} + | sort",
                            "sh", root.string()})
            .out;
    }
    // The texts of the named elements of a card information file, read with Python.
    static std::string InfoTexts(const fs::path &info, const std::string &names) {
        return cvtest::Run({"python3", "-c",
                            "import sys,xml.etree.ElementTree as E\n"
                            "r=E.parse(sys.argv[1]).getroot()\n"
                            "print([e.text for e in r.iter() if e.tag.split('}')[-1] in sys.argv[2].split(',')])",
                            info.string(), names})
            .out;
    }

    desktest::FakeVolumes volumes_;
    CKardleView *view_ = nullptr;
    std::vector<std::u16string> boxes_;
    std::deque<C> cards_; // the document and the workers hold their addresses
    fs::path camera_;
};

// DSC_0007 moves to 12 through a temporary name; a taken 12 gives a unique "extr" name; a failing second
// sweep puts the photo back under its former name. The card's list follows, and no temporary name stays.
TEST_F(KardleWorkerTest, RenumberingThroughTemporaryNames) {
    struct Case {
        const char *name;
        bool twelveTaken;
        bool failSecondSweep;
        std::string expected; // the photo's name afterwards; "*extr*" for a unique name
    };
    for (const Case &c : {Case{"free", false, false, "DSC_0012.JPG"}, Case{"taken", true, false, "*extr*"},
                          Case{"failing", false, true, "DSC_0007.JPG"}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(camera_);
        fs::create_directories(camera_);
        if (c.twelveTaken)
            Write(camera_ / "DSC_0012.JPG", "other");
        std::vector<std::pair<std::string, std::string>> renames;
        cvkardle::SetCardRenameHook([&](const cvplat::RootFolder &root, const fs::path &from, const fs::path &to) {
            renames.emplace_back(from.filename().string(), to.filename().string());
            if (c.failSecondSweep && to.filename() == "DSC_0012.JPG")
                return EIO;
            return root.RenameBelow(from, to);
        });
        C &card = CardToRenumber(volumes_.E());
        EXPECT_EQ(Exchange(card), 0);

        ASSERT_GE(renames.size(), 2u);
        const std::string temporary = renames[0].second;
        EXPECT_EQ(renames[0].first, "DSC_0007.JPG");
        EXPECT_EQ(temporary.size(), 12u);
        EXPECT_TRUE(std::islower(temporary[0]) && std::isdigit(temporary[1]) && std::islower(temporary[2]) &&
                    std::islower(temporary[3]))
            << temporary;
        EXPECT_EQ(temporary.substr(4), "0012.JPG");
        EXPECT_EQ(renames[1].first, temporary);

        std::vector<std::string> names = Names(camera_);
        if (c.twelveTaken) {
            EXPECT_EQ(Read(camera_ / "DSC_0012.JPG"), "other");
            std::erase(names, "DSC_0012.JPG");
        }
        ASSERT_EQ(names.size(), 1u) << "no temporary name is left";
        const std::string now = names[0];
        if (c.expected == "*extr*")
            EXPECT_NE(now.find("extr"), std::string::npos) << now;
        else
            EXPECT_EQ(now, c.expected);
        EXPECT_EQ(Read(camera_ / now), "seven");
        EXPECT_EQ(SharedPaths(card), std::vector<std::string>{(camera_ / now).string()});
        cvkardle::SetCardRenameHook({});
    }
}

// The card's list was written while the card had another mount point: the photo is found below the
// current one. Links are never followed: a camera folder or photo that is a link moves nothing.
TEST_F(KardleWorkerTest, ReRootedListAndLinks) {
    C &moved = CardToRenumber(volumes_.F());
    EXPECT_EQ(Exchange(moved), 0);
    EXPECT_EQ(Names(camera_), std::vector<std::string>{"DSC_0012.JPG"});
    EXPECT_EQ(SharedPaths(moved), std::vector<std::string>{(camera_ / "DSC_0012.JPG").string()});

    cvtest::TempDir home("cvdesk_worker_home");
    Write(home.path() / "DSC_0007.JPG", "private");
    fs::remove_all(camera_);
    fs::create_directory_symlink(home.path(), camera_);
    C &linkedFolder = CardListing(volumes_.E());
    EXPECT_EQ(Exchange(linkedFolder), 0);
    EXPECT_EQ(Names(home.path()), std::vector<std::string>{"DSC_0007.JPG"});
    EXPECT_EQ(Read(home.path() / "DSC_0007.JPG"), "private");

    fs::remove(camera_);
    fs::create_directories(camera_);
    fs::create_symlink(home.path() / "DSC_0007.JPG", camera_ / "DSC_0007.JPG");
    C &linkedPhoto = CardListing(volumes_.E());
    EXPECT_EQ(Exchange(linkedPhoto), 0);
    EXPECT_EQ(linkedPhoto.renumber_list.count, 0);
    EXPECT_TRUE(fs::is_symlink(camera_ / "DSC_0007.JPG"));
    EXPECT_EQ(Names(camera_), std::vector<std::string>{"DSC_0007.JPG"});
    EXPECT_EQ(Names(home.path()), std::vector<std::string>{"DSC_0007.JPG"});
}

// Both put-back entries around the empty pair are copied back under camera names taken from the card's
// pattern, and the card's list learns them; the copies leave no in-transit mark.
TEST_F(KardleWorkerTest, PutBackCopiesEveryRealEntry) {
    cvtest::TempDir pool("cvdesk_worker_pool");
    C &card = NewCard(volumes_.E());
    card.next_camera_number = 1000004;
    std::vector<std::uint32_t> images;
    for (int i = 0; i < 2; ++i) {
        const fs::path copy = pool.path() / ("JS__000" + std::to_string(i + 3) + ".JPG");
        Write(copy, "adjusted " + std::to_string(i));
        images.push_back(CvDbE_SpecifyImageFilenameU(W(copy).c_str(), u'/', 0));
        ASSERT_NE(images.back(), 0u);
        AddPutBack(card.putback_list, copy, camera_ / ("DSC_000" + std::to_string(i + 3) + ".JPG"), 10 * (i + 1),
                   volumes_.E());
        AddEmptyPair(card.putback_list);
    }
    // A pool photo after them: the put-back entries are numbered before it.
    AddRecord(card.pool_candidates, R::pool_candidate, 30);
    EXPECT_EQ(Exchange(card), 0);
    EXPECT_EQ(Names(camera_), (std::vector<std::string>{"DSC_0005.JPG", "DSC_0006.JPG"}));
    EXPECT_EQ(Read(camera_ / "DSC_0005.JPG"), "adjusted 0");
    EXPECT_EQ(Read(camera_ / "DSC_0006.JPG"), "adjusted 1");
    EXPECT_EQ(SharedPaths(card),
              (std::vector<std::string>{(camera_ / "DSC_0005.JPG").string(), (camera_ / "DSC_0006.JPG").string()}));
    EXPECT_EQ(card.putback_list.count, 0);
    for (std::uint32_t image : images)
        EXPECT_EQ(CvDb_GetIntransit(image) & 1, 0) << image;
    EXPECT_TRUE(boxes_.empty());
}

// The shared photos go to the strip's resize batch at the camera's size and full quality, or at most
// 1024 x 768 at quality 70 when the card always takes smaller copies.
TEST_F(KardleWorkerTest, ResizeStepArguments) {
    struct Call {
        unsigned options = 0;
        int height = 0, width = 0, quality = 0;
        std::string folder;
        int files = 0;
    };
    class RecordingStrip : public CThumbsListCtrl {
    public:
        std::vector<Call> calls;
        void ReduceResolution(CV_KWLIST_STRUCT_T *files, CV_KWLIST_STRUCT_T *, unsigned options, int width, int height,
                              int quality, LPCWSTR folder, std::atomic<int> *) override {
            calls.push_back({options, height, width, quality, Utf8(folder), files ? files->count : -1});
        }
    } strip;
    doc_.m_pThumbsList = &strip;
    struct Case {
        std::uint64_t flags;
        int height, width, quality;
    };
    for (const Case &c : {Case{C::downscale_always, 768, 1024, 70}, Case{0, 3000, 4000, 100},
                          Case{C::downscale_if_necessary | C::downscaling_in_force, 768, 1024, 70}}) {
        view_->m_resizeTotal = view_->m_resizeDone = 0;
        strip.calls.clear();
        C &card = NewCard(volumes_.E());
        card.flags = C::kardle_mode | c.flags;
        card.new_camera_max_x = 4000;
        card.new_camera_max_y = 3000;
        AddRecord(card.share_list, R::shared_photo, 100);
        AddRecord(card.share_list, R::shared_photo, 200);
        EXPECT_EQ(Exchange(card), 0);
        ASSERT_EQ(strip.calls.size(), 1u) << c.flags;
        const Call &call = strip.calls[0];
        EXPECT_EQ(call.options, 0x382102u);
        EXPECT_EQ(call.height, c.height);
        EXPECT_EQ(call.width, c.width);
        EXPECT_EQ(call.quality, c.quality);
        EXPECT_EQ(call.folder, camera_.string());
        EXPECT_EQ(call.files, 2);
        EXPECT_EQ(view_->m_resizeTotal, 2) << "the batch was announced to the pane";
    }
}

// A worker whose card has nothing to exchange touches no file, commits the card information file and
// tells the pane it has ended; one whose plan cannot be carried out stalls and writes only the state.
TEST_F(KardleWorkerTest, WholeWorkersWithNothingToDoAndWithAFailingPlan) {
    std::vector<std::pair<WPARAM, LPARAM>> ended;
    const HWND sink = cvplat::CreateMessageWindow([&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == kFromCardProgress)
            ended.emplace_back(wParam, lParam);
        return 0;
    });
    doc_.m_hKardleWindow = sink;
    Write(camera_ / "DSC_0001.JPG", "one");
    Write(volumes_.E() / "MISC" / "notes.txt", "notes");
    const fs::path info = volumes_.E() / "cardinfo.cvpss";

    struct Case {
        std::uint64_t freeBytes;
        bool committed;
        bool stalled;
    };
    for (const Case &c : {Case{1ull << 30, true, false}, Case{0, false, true}}) {
        ended.clear();
        fs::remove(info);
        const std::string before = TreeDigest(volumes_.E());
        C &card = NewCard(volumes_.E());
        card.flags = C::copy_to_card | C::kardle_mode;
        card.card_free_bytes = card.card_total_free_bytes = c.freeBytes;
        std::snprintf(card.card_guid, sizeof card.card_guid, "{11111111-2222-4333-8444-555555555555}");
        std::snprintf(card.source_guid, sizeof card.source_guid, "{66666666-2222-4333-8444-555555555555}");
        Set(card.new_photographer_name, u"Ann");
        ASSERT_TRUE(RunWorker(card)) << c.freeBytes;
        ASSERT_TRUE(cvtest::SpinUntil([&] { return !ended.empty(); }));
        EXPECT_EQ(ended, (std::vector<std::pair<WPARAM, LPARAM>>{{0x200000, 0}}));
        EXPECT_EQ(TreeDigest(volumes_.E()), before) << "no file touched";
        ASSERT_TRUE(fs::exists(info));
        EXPECT_EQ(cvtest::Run({"xmllint", "--noout", info.string()}).exitCode, 0);
        EXPECT_EQ(InfoTexts(info, "photographer_name").find("Ann") != std::string::npos, c.committed)
            << "a committing write makes the pane's values the card's";
        EXPECT_EQ((card.flags & C::stalled) != 0, c.stalled);
        EXPECT_EQ((card.flags & C::popup_needed) != 0, c.stalled);
        EXPECT_FALSE(card.flags & (C::working | C::queued));
        EXPECT_EQ(doc_.AreAllCardsIdle(), 1);
        doc_.RemoveCard(card.root_path);
    }
    doc_.m_hKardleWindow = view_->GetSafeHwnd();
    cvplat::DestroyWindow(sink);
}

// The pane, then the frame, close under two running workers that poll for a resize batch that never
// reports: both stop and are joined before the card records go (the sanitizer builds watch the records
// and the pane's members).
TEST_F(KardleWorkerTest, PaneAndFrameCloseUnderRunningWorkers) {
    const auto start = [&](CKardleView &pane, const fs::path &root, const char *set) -> C & {
        C &card = NewCard(root);
        card.flags = C::copy_to_card | C::kardle_mode;
        card.card_free_bytes = 1ull << 30;
        card.abort_slot = &pane.m_abortSlots[0];
        std::snprintf(card.source_guid, sizeof card.source_guid, "%s", set);
        doc_.AddCard(&card);
        pane.SendMessage(WM_KARDLE_QUEUE_CARD, kKardleQueueCard, reinterpret_cast<LPARAM>(&card));
        return card;
    };
    // Every card's worker has made a pass (each stores its set's sample time) and polls on.
    const auto passed = [&](std::initializer_list<C *> cards) {
        return cvtest::SpinUntil(
            [&] {
                for (C *card : cards)
                    if (doc_.GetCardSetSampleTime(card) == 0)
                        return false;
                return true;
            },
            15000);
    };

    auto pane = std::make_unique<CKardleView>();
    pane->SetDocument(&doc_);
    ASSERT_TRUE(pane->Create(u"STATIC", u"Kardle", WS_CHILD, RECT{}, &frame_, 4247));
    pane->m_resizeTotal = 1;
    C &a = start(*pane, volumes_.E(), "{10000000-0000-4000-8000-000000000001}");
    C &b = start(*pane, volumes_.F(), "{10000000-0000-4000-8000-000000000002}");
    ASSERT_EQ(doc_.m_CardWorkers.size(), 2u);
    // A second start for a card that is working gives it another pass, not a second thread.
    pane->SendMessage(WM_KARDLE_QUEUE_CARD, kKardleQueueCard, reinterpret_cast<LPARAM>(&a));
    EXPECT_EQ(doc_.m_CardWorkers.size(), 2u);
    ASSERT_TRUE(passed({&a, &b}));
    pane->DestroyWindow();
    pane.reset();
    EXPECT_TRUE(doc_.m_CardWorkers.empty()) << "joined as the pane went";
    EXPECT_FALSE(a.flags & C::working);
    EXPECT_FALSE(b.flags & C::working);

    view_->m_resizeTotal = 1;
    C &c = start(*view_, volumes_.E(), "{10000000-0000-4000-8000-000000000003}");
    C &d = start(*view_, volumes_.F(), "{10000000-0000-4000-8000-000000000004}");
    ASSERT_TRUE(passed({&c, &d}));
    frame_.DestroyWindow();
    view_ = nullptr;
    EXPECT_TRUE(doc_.m_CardWorkers.empty()) << "joined as the frame went";
    EXPECT_FALSE(c.flags & C::working);
    EXPECT_FALSE(d.flags & C::working);
}

// --- Two guests in the running program -------------------------------------------------------------------

class KardleExchangeTest : public KardleWorkerTest {
protected:
    // A photo of the guest's camera: 320 x 240 with that size in its EXIF, taken at `taken`; its file was
    // written `age` seconds ago.
    static void Photo(const fs::path &path, const std::string &colour, const std::string &taken, int age) {
        fs::create_directories(path.parent_path());
        ASSERT_EQ(cvtest::Run({"convert", "-size", "320x240", "xc:" + colour, path.string()}).exitCode, 0);
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=" + taken,
                               "-ExifImageWidth=320", "-ExifImageHeight=240", path.string()})
                      .exitCode,
                  0);
        // The card's newest file is the one written last.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    }
    QWidget *Widget(UINT id) {
        CWnd *control = view_->GetControl(id);
        return control ? control->GetWidget() : nullptr;
    }
    // The guest inserts the card, names himself in the decision state and presses Proceed; the card's
    // worker then runs to its end.
    void Visit(C &card, const char *name, const char *initials) {
        C *p = &card;
        ASSERT_EQ(view_->PrepareInsertedCard(&p), 1);
        EvaluateCard(&card);
        ASSERT_EQ(view_->m_paneState, CKardleView::kDecision);
        auto *nameEdit = qobject_cast<QLineEdit *>(Widget(2009));
        auto *initialsEdit = qobject_cast<QLineEdit *>(Widget(1698));
        ASSERT_TRUE(nameEdit && initialsEdit);
        QTest::keyClicks(nameEdit, name);
        QTest::keyClicks(initialsEdit, initials);
        QTest::mouseClick(Widget(1474), Qt::LeftButton);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return WorkerEnded(card); }, 60000)) << name;
    }
};

TEST_F(KardleExchangeTest, TheSecondGuestGetsTheFirstGuestsPhotos) {
    view_->m_eventName = u"Exchange";
    view_->m_eventStart = CvMarkup_ParseDate("2011-06-05T20:00:00", 23, 0, 0);
    ASSERT_EQ(view_->MakePoolFolder(0), 0);
    const fs::path pool(Utf8(view_->m_poolFolder));
    view_->m_bKardleMode = 1;
    view_->SetPaneState(CKardleView::kWaitingForCard);
    frame_.GetPaneManager().ShowPane(kPaneKardle);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return view_->GetWidget()->isVisible(); }));

    const fs::path cameraA = volumes_.E() / "DCIM" / "100CANON";
    Photo(cameraA / "IMG_0001.JPG", "red", "2011:06:05 21:00:01", 30);
    Photo(cameraA / "IMG_0002.JPG", "green", "2011:06:05 21:00:02", 20);
    Photo(cameraA / "IMG_0003.JPG", "blue", "2011:06:05 21:00:03", 10);
    fs::remove_all(camera_);
    const fs::path cameraB = volumes_.F() / "DCIM" / "100NCD90";
    Photo(cameraB / "DSC_0001.JPG", "white", "2011:06:05 20:30:01", 60);
    Photo(cameraB / "DSC_0002.JPG", "black", "2011:06:05 20:30:02", 50);

    C &a = cards_.emplace_back();
    Set(a.root_path, W(volumes_.E()));
    Visit(a, "Ann Lee", "AL");
    ASSERT_EQ(Names(pool), (std::vector<std::string>{"AL__0001.JPG", "AL__0002.JPG", "AL__0003.JPG"}));
    // Guest A takes the card out.
    doc_.RemoveCard(a.root_path);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return view_->m_paneState == CKardleView::kWaitingForCard; }));

    C &b = cards_.emplace_back();
    Set(b.root_path, W(volumes_.F()));
    Visit(b, "Bo Ng", "BN");
    ASSERT_TRUE(cvtest::SpinUntil([&] { return view_->m_paneState == CKardleView::kDone; }));

    // The capture times the catalogue holds for the pool copies, which the card's copies carry.
    std::map<std::string, std::uint64_t> taken;
    std::vector<CThumbItemData *> items;
    doc_.m_pThumbsList->CollectItems(items, 1);
    for (const CThumbItemData *item : items)
        taken[Utf8(item->m_path)] = item->m_dateTaken;
    EXPECT_EQ(Names(cameraB), (std::vector<std::string>{"DSC_0001.JPG", "DSC_0002.JPG", "DSC_0003.JPG", "DSC_0004.JPG",
                                                        "DSC_0005.JPG"}));
    for (int i = 1; i <= 3; ++i) {
        const fs::path onCard = cameraB / ("DSC_000" + std::to_string(i + 2) + ".JPG");
        const fs::path pooled = pool / ("AL__000" + std::to_string(i) + ".JPG");
        EXPECT_EQ(cvtest::Run({"cmp", onCard.string(), pooled.string()}).exitCode, 0) << onCard;
        ASSERT_NE(taken[pooled.string()], 0u) << pooled;
        char text[64] = {};
        CvMarkup_MakeDateA(taken[pooled.string()], 23, text, sizeof text, 0, 0);
        std::string when(text, 19);
        when[10] = ' ';
        EXPECT_EQ(cvtest::Run({"env", "TZ=UTC", "stat", "-c", "%y", onCard.string()}).out.substr(0, 19), when)
            << onCard;
        EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-DateTimeOriginal", onCard.string()}).out,
                  "2011:06:05 21:00:0" + std::to_string(i) + "\n");
        const std::uint32_t image = CvDbE_SpecifyImageFilenameU(W(pooled).c_str(), u'/', 1);
        ASSERT_NE(image, 0u);
        EXPECT_EQ(CvDb_GetIntransit(image) & 1, 0) << "no in-transit mark on " << pooled;
    }
    const fs::path info = volumes_.F() / "cardinfo.cvpss";
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", info.string()}).exitCode, 0);
    const auto shared = cvtest::Run(
        {"python3", "-c",
         "import sys,xml.etree.ElementTree as E\n"
         "r=E.parse(sys.argv[1]).getroot()\n"
         "l=[e for e in r.iter() if e.tag.split('}')[-1]=='previously_shared_list'][0]\n"
         "print(sorted(e.text.split('\\\\')[-1] for e in l.iter() if e.tag.split('}')[-1]=='file_name_on_card'))",
         info.string()});
    EXPECT_EQ(shared.out, "['DSC_0001.JPG', 'DSC_0002.JPG', 'DSC_0003.JPG', 'DSC_0004.JPG', 'DSC_0005.JPG']\n");

    fs::create_directories(kArtefacts);
    EXPECT_TRUE(
        view_->GetWidget()->grab().save(QString::fromStdString((kArtefacts / "kardle_worker_state3.png").string())));
}

} // namespace
