// Cards coming and going in the running program: the fake volumes' mount table rewritten and the frame told
// of the change as the volume watcher tells it, the listing's pause run on the fake clock, the cards that
// the listing makes checked in the document's card list, the questions through the message-box hook, a
// card back from a clock synchronisation, a folder chosen as a source, and one card's whole visit.
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "fake_volumes.h"
#include "file_dialog_typing.h"
#include "library/card_info_file.h"
#include "library/card_photo_facts.h"
#include "library/kardle_view.h"
#include "running_frame.h"

#include <QLineEdit>
#include <QTest>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using C = KARDLE_CARD;
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

std::u16string W(const fs::path &path) {
    return cvplat::Utf8ToUtf16(path.string());
}

std::string Utf8(std::u16string_view text) {
    return cvplat::Utf16ToUtf8(text);
}

std::uint64_t At(const char *time) {
    return CvMarkup_ParseDate(time, 23, 0, 0);
}

class KardleSourcesTest : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        view_ = doc_.m_pKardleView;
        ASSERT_NE(view_, nullptr);
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(Utf8(text));
            if (onBox_)
                std::exchange(onBox_, {})();
            return IDOK;
        });
    }
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        CvMarkup_SetOverrideNow(0);
        if (view_) {
            EXPECT_TRUE(cvtest::SpinUntil([&] { return view_->RunningHarvests() == 0; }, 20000));
            view_->m_pCard = nullptr;
        }
        for (C &card : cards_)
            doc_.RemoveCard(card.root_path);
        // The pane frees the records it made when it goes.
        RunningFrame::TearDown();
        for (C &card : cards_)
            FreeCardLists(card);
    }
    // The event set up and locked: name, start, its pool folder, and the pane waiting for a card.
    void StartEvent() {
        view_->m_eventName = u"Sources";
        view_->m_eventStart = At("2011-06-05T08:00:00");
        ASSERT_EQ(view_->MakePoolFolder(0), 0);
        pool_ = fs::path(Utf8(view_->m_poolFolder));
        view_->m_bKardleMode = 1;
        view_->SetPaneState(CKardleView::kWaitingForCard);
    }
    // The frame told of a volume that came or went, then the listing's pause run out.
    void Report(const fs::path &where, LONG event) {
        cvplat::VolumeChange change;
        change.event = event;
        change.volume.mountPoint = where;
        frame_.OnVolumeChange(change);
        cvgui::PumpMessages();
        clock_.Advance(1000);
    }
    void Insert(const fs::path &where) {
        fs::create_directories(where);
        volumes_.SetMounted(where, true);
        Report(where, SHCNE_MEDIAINSERTED);
    }
    void Remove(const fs::path &where) {
        volumes_.SetMounted(where, false);
        Report(where, SHCNE_MEDIAREMOVED);
    }
    // The drives of the latest listing: description and state.
    std::vector<std::string> Drives() const {
        std::vector<std::string> drives;
        for (const CKardleView::SourceDrive &drive : view_->m_driveList)
            drives.push_back(Utf8(drive.description) + " " + std::to_string(drive.state));
        return drives;
    }
    // The listed card of the root, or null.
    C *CardOf(const fs::path &root) {
        C *card = nullptr;
        return doc_.FindCardByName(W(root).c_str(), &card) ? card : nullptr;
    }
    C &NewCard(const fs::path &root) {
        C &card = cards_.emplace_back();
        W(root).copy(card.root_path, std::size(card.root_path) - 1);
        return card;
    }
    static void Photo(const fs::path &path, const std::string &colour, const char *time = nullptr) {
        fs::create_directories(path.parent_path());
        ASSERT_EQ(cvtest::Run({"convert", "-size", "32x24", "xc:" + colour, path.string()}).exitCode, 0);
        if (time) {
            ASSERT_EQ(cvtest::Run({"touch", "-d", time, path.string()}).exitCode, 0);
        }
    }
    bool WorkerEnded(const C *card) {
        for (const CCorvaneDoc::CardWorker &worker : doc_.m_CardWorkers)
            if (worker.card == card)
                return worker.ended->Wait(0) == WAIT_OBJECT_0;
        return false;
    }
    QWidget *Widget(UINT id) {
        CWnd *control = view_->GetControl(id);
        return control ? control->GetWidget() : nullptr;
    }
    void Save(const char *name) {
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(view_->GetWidget()->grab().save(QString::fromStdString((kArtefacts / name).string())));
    }
    void ShowPane() {
        frame_.GetPaneManager().ShowPane(kPaneKardle);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return view_->GetWidget()->isVisible(); }));
    }
    // A card out for its camera's clock: listed when inserted, the sync pressed at its decision and the
    // card taken out at `out`. The card's first photo is already on it.
    void SyncCardOut(std::uint64_t out) {
        StartEvent();
        volumes_.SetMounted(volumes_.E(), false);
        clock_.Advance(1000);
        Photo(volumes_.E() / "DCIM" / "100CANON" / "IMG_0001.JPG", "red", "2011-06-05 09:30:00Z");
        Insert(volumes_.E());
        ASSERT_EQ(view_->m_paneState, CKardleView::kDecision);
        ASSERT_NE(view_->m_pCard, nullptr);
        view_->SendMessage(WM_COMMAND, 1493, 0);
        ASSERT_EQ(view_->m_paneState, CKardleView::kSyncCardOut);
        ASSERT_NE(view_->m_syncCardGuid[0], 0);
        guid_ = view_->m_syncCardGuid;
        CvMarkup_SetOverrideNow(out);
        Remove(volumes_.E());
        ASSERT_EQ(view_->m_paneState, CKardleView::kSyncWaiting);
        ASSERT_EQ(view_->m_pCard, nullptr);
        ASSERT_EQ(CardOf(volumes_.E()), nullptr);
    }

    desktest::FakeVolumes volumes_;
    CKardleView *view_ = nullptr;
    std::vector<std::string> boxes_;
    std::function<void()> onBox_; // once, while the next question is open
    std::deque<C> cards_;         // made by the test; the document holds their addresses
    fs::path pool_;
    std::string guid_;
};

// --- Setting up and the first listing --------------------------------------------------------------------------

// The pane opens in the event setup with Kardle mode ticked; its first listing learns the cards already in
// their readers, and a card reported while it waits is looked at only by a listing of its own.
TEST_F(KardleSourcesTest, TheFirstListingOnlyLearnsTheDrivesPresent) {
    EXPECT_EQ(view_->m_paneState, CKardleView::kEventSetup);
    EXPECT_EQ(view_->GetOnOffCheck(), 1);
    EXPECT_EQ(view_->m_bKardleMode, 1);
    EXPECT_NE(view_->m_eventStart, 0u) << "an event start is proposed";
    EXPECT_FALSE(Widget(1943)->isEnabled()) << "no card yet to tie the next one to";
    ShowPane();
    Save("kardle_sources_setup.png");

    Photo(volumes_.E() / "DCIM" / "100CANON" / "IMG_0001.JPG", "red");
    cvplat::VolumeChange change;
    change.event = SHCNE_MEDIAINSERTED;
    change.volume.mountPoint = volumes_.E();
    frame_.OnVolumeChange(change);
    cvgui::PumpMessages();
    EXPECT_EQ(view_->PendingListing(), 1) << "a listing of its own is due";
    clock_.Advance(1000);
    // C: and D: fixed, B: fixed too, F: a reader without a card, G: a network share.
    EXPECT_EQ(Drives(), (std::vector<std::string>{"E:\\ (Removable Drive) 3", "H:\\ (CD or DVD) 3"}));
    EXPECT_EQ(view_->m_driveCount, 2);
    EXPECT_EQ(view_->m_knownDrives, (std::vector<std::u16string>{W(volumes_.E()), W(volumes_.H())}));
    EXPECT_EQ(view_->PendingListing(), 1);
    clock_.Advance(1000);
    EXPECT_EQ(view_->PendingListing(), -1);
    EXPECT_EQ(Drives(), (std::vector<std::string>{"E:\\ (Removable Drive) 1", "H:\\ (CD or DVD) 1"}));
    EXPECT_EQ(CardOf(volumes_.E()), nullptr) << "present at start: learned, not inserted";
    EXPECT_EQ(view_->m_insertedCount, 0);
    EXPECT_TRUE(boxes_.empty());
}

// --- Cards in and out ----------------------------------------------------------------------------------------

// A card counts as new once; taken out, its card leaves the list with the time it was last seen and the
// pane waits for the next card.
TEST_F(KardleSourcesTest, ACardIsNewOnceAndRetiredWhenTakenOut) {
    StartEvent();
    clock_.Advance(1000);
    Photo(volumes_.F() / "DCIM" / "100CANON" / "IMG_0001.JPG", "red");
    Insert(volumes_.F());
    EXPECT_EQ(Drives(),
              (std::vector<std::string>{"E:\\ (Removable Drive) 1", "F:\\ (Removable Drive) 3", "H:\\ (CD or DVD) 1"}));
    C *card = CardOf(volumes_.F());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(view_->m_insertedCount, 1);
    EXPECT_EQ(view_->m_paneState, CKardleView::kDecision);
    EXPECT_EQ(view_->m_pCard, card);

    Report(volumes_.F(), SHCNE_MEDIAINSERTED);
    EXPECT_EQ(Drives(),
              (std::vector<std::string>{"E:\\ (Removable Drive) 1", "F:\\ (Removable Drive) 1", "H:\\ (CD or DVD) 1"}));
    EXPECT_EQ(CardOf(volumes_.F()), card) << "the same card, not a second one";
    EXPECT_EQ(view_->m_insertedCount, 1);

    C probe{};
    std::memcpy(probe.card_guid, card->card_guid, sizeof probe.card_guid);
    ASSERT_NE(probe.card_guid[0], 0);
    const std::uint64_t out = At("2011-06-05T10:00:00");
    CvMarkup_SetOverrideNow(out);
    // The reader stays, its card goes.
    fs::remove_all(volumes_.F());
    Report(volumes_.F(), SHCNE_MEDIAREMOVED);
    EXPECT_EQ(Drives(), (std::vector<std::string>{"E:\\ (Removable Drive) 1", "H:\\ (CD or DVD) 1"}));
    EXPECT_EQ(CardOf(volumes_.F()), nullptr);
    EXPECT_EQ(doc_.GetCardTime(&probe), out);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return view_->m_paneState == CKardleView::kWaitingForCard; }));
    EXPECT_EQ(view_->m_pCard, nullptr);
    EXPECT_EQ(view_->m_insertedCount, 0);
    EXPECT_TRUE(Widget(1943)->isEnabled()) << "the next card may be tied to this one";
}

// Two cards at once while a sync click waits: the question, nothing started, and both new next time.
TEST_F(KardleSourcesTest, TwoCardsAtOnceDuringASyncAreBothNewNextTime) {
    StartEvent();
    volumes_.SetMounted(volumes_.E(), false);
    clock_.Advance(1000);
    view_->m_syncClickTime = At("2011-06-05T09:00:00");
    fs::create_directories(volumes_.F());
    volumes_.SetMounted(volumes_.E(), true);
    Report(volumes_.F(), SHCNE_MEDIAINSERTED);
    EXPECT_EQ(boxes_, (std::vector<std::string>{
                          "Media devices were inserted too quickly, please sync and try again, one at a time."}));
    EXPECT_EQ(CardOf(volumes_.E()), nullptr);
    EXPECT_EQ(CardOf(volumes_.F()), nullptr);
    EXPECT_EQ(view_->m_knownDrives, (std::vector<std::u16string>{W(volumes_.H())}));

    // The guest takes the click back and the reader is looked at again.
    view_->m_syncClickTime = 0;
    boxes_.clear();
    Report(volumes_.F(), SHCNE_MEDIAINSERTED);
    EXPECT_EQ(Drives(),
              (std::vector<std::string>{"E:\\ (Removable Drive) 3", "F:\\ (Removable Drive) 3", "H:\\ (CD or DVD) 1"}));
    EXPECT_NE(CardOf(volumes_.F()), nullptr) << "the last drive first";
}

// A card refused as too soon does not keep the next new card from being prepared; the refused one is
// looked at again only once it is taken out and put back.
TEST_F(KardleSourcesTest, ARefusedCardDoesNotStopTheNextOne) {
    StartEvent();
    cvtest::TempDir elsewhere("cvdesk_sources_busy");
    C &busy = NewCard(elsewhere.path());
    doc_.AddCard(&busy);
    volumes_.SetMounted(volumes_.E(), false);
    clock_.Advance(1000);
    // E:'s card keeps a clock correction, which lets it join a busy exchange; F:'s does not.
    C &before = NewCard(volumes_.E());
    std::snprintf(before.card_guid, sizeof before.card_guid, "{11111111-2222-4333-8444-555555555555}");
    std::snprintf(before.source_guid, sizeof before.source_guid, "{66666666-2222-4333-8444-555555555555}");
    before.pending_time_adjustment = 90;
    WriteCardInfo(&before, 0);
    fs::create_directories(volumes_.F());
    volumes_.SetMounted(volumes_.E(), true);
    Report(volumes_.E(), SHCNE_MEDIAINSERTED);
    EXPECT_EQ(boxes_, (std::vector<std::string>{"It is too soon to insert a card."})) << "F: refused";
    EXPECT_EQ(CardOf(volumes_.F()), nullptr);
    C *joined = CardOf(volumes_.E());
    ASSERT_NE(joined, nullptr) << "prepared after F: was refused";
    EXPECT_EQ(joined->pending_time_adjustment, 90);

    Report(volumes_.F(), SHCNE_MEDIAINSERTED);
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(CardOf(volumes_.F()), nullptr) << "known now: it must be put back";
    doc_.RemoveCard(busy.root_path);
}

// A drive change reported while a listing's question is open is looked at once that listing has ended,
// which meanwhile goes on with its own new cards.
TEST_F(KardleSourcesTest, AChangeDuringAListingsQuestionWaitsForIt) {
    StartEvent();
    cvtest::TempDir elsewhere("cvdesk_sources_busy");
    C &busy = NewCard(elsewhere.path());
    doc_.AddCard(&busy);
    volumes_.SetMounted(volumes_.E(), false);
    clock_.Advance(1000);
    C &before = NewCard(volumes_.E());
    std::snprintf(before.card_guid, sizeof before.card_guid, "{11111111-2222-4333-8444-555555555555}");
    std::snprintf(before.source_guid, sizeof before.source_guid, "{66666666-2222-4333-8444-555555555555}");
    before.pending_time_adjustment = 90;
    WriteCardInfo(&before, 0);
    fs::create_directories(volumes_.F());
    volumes_.SetMounted(volumes_.E(), true);
    // While F: is refused, the CD is taken out and the listing's pause passes.
    onBox_ = [&] { Remove(volumes_.H()); };
    Report(volumes_.E(), SHCNE_MEDIAINSERTED);
    EXPECT_EQ(boxes_, (std::vector<std::string>{"It is too soon to insert a card."}));
    EXPECT_NE(CardOf(volumes_.E()), nullptr);
    EXPECT_EQ(view_->PendingListing(), 1);
    clock_.Advance(1000);
    EXPECT_EQ(view_->PendingListing(), -1);
    EXPECT_EQ(view_->m_knownDrives, (std::vector<std::u16string>{W(volumes_.E()), W(volumes_.F())}));
    EXPECT_NE(CardOf(volumes_.E()), nullptr);
    doc_.RemoveCard(busy.root_path);
}

// The watcher reports a removal and an insertion that happened together: the removal's listing already
// starts the inserted card, which the insertion's listing then knows.
TEST_F(KardleSourcesTest, ARemovalAndAnInsertionTogetherStartTheInsertedCard) {
    StartEvent();
    volumes_.SetMounted(volumes_.E(), false);
    clock_.Advance(1000);
    Insert(volumes_.E());
    ASSERT_NE(CardOf(volumes_.E()), nullptr);
    ASSERT_EQ(view_->m_paneState, CKardleView::kDecision);
    view_->SendMessage(WM_COMMAND, 1491, 0);
    ASSERT_EQ(view_->m_pCard, nullptr);

    fs::create_directories(volumes_.F());
    volumes_.SetMounted(volumes_.E(), false);
    Report(volumes_.E(), SHCNE_MEDIAREMOVED);
    EXPECT_EQ(CardOf(volumes_.E()), nullptr);
    C *card = CardOf(volumes_.F());
    ASSERT_NE(card, nullptr);
    Report(volumes_.F(), SHCNE_MEDIAINSERTED);
    EXPECT_EQ(CardOf(volumes_.F()), card);
    // The notice that E:'s card left the list empty leaves F:'s decision alone.
    EXPECT_EQ(view_->m_pCard, card);
    EXPECT_EQ(view_->m_paneState, CKardleView::kDecision);
    EXPECT_TRUE(boxes_.empty());
}

// --- A card back from a clock synchronisation ------------------------------------------------------------------

// Out at P 10:00:00 and back at T 10:02:00: the photo's moment is the click that marked it when the click
// lies between, else the middle; the correction is measured from any click.
TEST(SyncReturn, TheMomentOfThePhotoAndTheCorrection) {
    struct Case {
        const char *click;
        const char *reference;
        std::int64_t adjustment;
    };
    const std::uint64_t out = At("2011-06-05T10:00:00"), back = At("2011-06-05T10:02:00");
    const std::uint64_t photo = At("2011-06-05T09:58:00");
    for (const Case &c :
         {Case{nullptr, "2011-06-05T10:01:00", 180}, Case{"2011-06-05T10:01:30", "2011-06-05T10:01:30", 210},
          Case{"2011-06-05T09:59:00", "2011-06-05T10:01:00", 60}}) {
        C card{};
        card.newest_photo_time = photo;
        card.sync_click_time = c.click ? At(c.click) : 0;
        ApplySyncReturnTimes(&card, out, back);
        EXPECT_EQ(card.sync_reference_time, At(c.reference)) << (c.click ? c.click : "no click");
        EXPECT_EQ(card.pending_time_adjustment, c.adjustment) << (c.click ? c.click : "no click");
        EXPECT_TRUE(card.flags & C::sync_done);
    }
    C card{};
    ApplySyncReturnTimes(&card, out, back);
    EXPECT_EQ(card.pending_time_adjustment, 0) << "no photo, no correction";
}

TEST_F(KardleSourcesTest, ACardBackWithItsNewPhotoGetsItsClockCorrection) {
    SyncCardOut(At("2011-06-05T10:00:00"));
    CvMarkup_SetOverrideNow(At("2011-06-05T10:01:30"));
    view_->SendMessage(WM_COMMAND, 1493, 0);
    EXPECT_EQ(view_->m_syncPhotoTime, At("2011-06-05T10:01:30"));

    Photo(volumes_.E() / "DCIM" / "100CANON" / "IMG_0002.JPG", "green", "2011-06-05 09:58:00Z");
    CvMarkup_SetOverrideNow(At("2011-06-05T10:02:00"));
    Insert(volumes_.E());
    C *card = CardOf(volumes_.E());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(std::string(card->card_guid), guid_);
    EXPECT_EQ(view_->m_syncCardGuid[0], 0);
    EXPECT_EQ(view_->m_pCard, card);
    EXPECT_EQ(view_->m_paneState, CKardleView::kDecision);
    EXPECT_TRUE(card->flags & C::sync_done);
    EXPECT_EQ(fs::path(Utf8(card->newest_photo_path)).filename(), "IMG_0002.JPG");
    EXPECT_EQ(card->pending_time_adjustment, static_cast<std::int64_t>(At("2011-06-05T10:01:30")) -
                                                 static_cast<std::int64_t>(card->newest_photo_time));
    EXPECT_EQ(view_->GetRemark(), FormatClockRemark(card));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(KardleSourcesTest, ACardBackWithoutANewPhotoLetsTheGuestGoOnWithoutSync) {
    SyncCardOut(At("2011-06-05T10:00:00"));
    CvMarkup_SetOverrideNow(At("2011-06-05T10:02:00"));
    Insert(volumes_.E());
    C *card = CardOf(volumes_.E());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(view_->m_pCard, card);
    EXPECT_EQ(view_->m_paneState, CKardleView::kDecision);
    EXPECT_EQ(Utf8(view_->GetRemark()),
              "No new file was detected on the card. Please try again or just proceed without sync.");
    EXPECT_EQ(card->flags & (C::copy_from_card | C::copy_to_card), C::copy_from_card | C::copy_to_card);
    EXPECT_FALSE(card->flags & C::sync_done);
}

// --- A folder as a source ---------------------------------------------------------------------------------------

// Command 221: the chosen folder becomes a source that leaves the card list when its worker ends; a folder
// whose path does not fit is refused, never cut to another folder's.
TEST_F(KardleSourcesTest, AChosenFolderIsASourceUntilItsWorkerEnds) {
    StartEvent();
    cvtest::TempDir folder("cvdesk_sources_folder");
    Photo(folder.path() / "DCIM" / "100CANON" / "IMG_0001.JPG", "red");
    bool typed = false;
    desktest::TypeIntoFileDialog(folder.path(), typed);
    view_->SendMessage(WM_COMMAND, 221, 0);
    ASSERT_TRUE(typed);
    C *card = CardOf(folder.path());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->flags & (C::folder_source | C::donate_only | C::copy_from_card),
              C::folder_source | C::donate_only | C::copy_from_card);
    ASSERT_EQ(view_->m_paneState, CKardleView::kDecision);
    view_->SendMessage(WM_COMMAND, 1474, 0);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return WorkerEnded(card); }, 20000));
    EXPECT_EQ(CardOf(folder.path()), nullptr) << "the worker took it off the list";
    EXPECT_TRUE(fs::exists(pool_ / "IMG_0001.JPG"));

    fs::path deep = folder.path();
    while (deep.string().size() < 270)
        deep /= "a_rather_long_folder_name";
    fs::create_directories(deep);
    typed = false;
    desktest::TypeIntoFileDialog(deep, typed);
    view_->SendMessage(WM_COMMAND, 221, 0);
    ASSERT_TRUE(typed);
    EXPECT_EQ(boxes_, (std::vector<std::string>{"The folder's path is too long to be a source. Please choose a folder "
                                                "with a shorter path."}));
    EXPECT_EQ(CardOf(deep), nullptr);
    EXPECT_EQ(CardOf(fs::path(Utf8(W(deep).substr(0, 259)))), nullptr);
}

// --- One card's whole visit --------------------------------------------------------------------------------------

// A guest's card with three new photos is mounted, decided and exchanged, then taken out.
TEST_F(KardleSourcesTest, ACardMountedDecidedExchangedAndTakenOut) {
    volumes_.SetMounted(volumes_.E(), false);
    clock_.Advance(1000);
    StartEvent();
    ShowPane();
    const fs::path dcim = volumes_.E() / "DCIM" / "100CANON";
    Photo(dcim / "IMG_0001.JPG", "red");
    Photo(dcim / "IMG_0002.JPG", "green");
    Photo(dcim / "IMG_0003.JPG", "blue");
    Insert(volumes_.E());
    C *card = CardOf(volumes_.E());
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(view_->m_paneState, CKardleView::kDecision);
    EXPECT_EQ(Utf8(view_->GetControl(2073)->GetWindowText()), "3");
    Save("kardle_sources_state4.png");

    auto *name = qobject_cast<QLineEdit *>(Widget(2009));
    auto *initials = qobject_cast<QLineEdit *>(Widget(1698));
    ASSERT_TRUE(name && initials);
    QTest::keyClicks(name, "Jo Smith");
    QTest::keyClicks(initials, "JS");
    QTest::mouseClick(Widget(1474), Qt::LeftButton);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return WorkerEnded(card); }, 30000));

    const auto pixels = [](const fs::path &file) {
        return cvtest::Run({"identify", "-format", "%#", file.string()}).out;
    };
    for (const char *n : {"0001", "0002", "0003"}) {
        const fs::path copy = pool_ / (std::string("JS__") + n + ".JPG");
        ASSERT_TRUE(fs::exists(copy)) << copy;
        // The copy carries the event in its metadata: the pictures are the same.
        EXPECT_EQ(pixels(copy), pixels(dcim / (std::string("IMG_") + n + ".JPG"))) << n;
        const std::uint32_t image = CvDbE_SpecifyImageFilenameU(W(copy).c_str(), u'/', 1);
        ASSERT_NE(image, 0u) << copy;
        EXPECT_EQ(CvDb_GetIntransit(image) & 1, 0) << "no in-transit mark on " << copy;
    }
    const fs::path info = volumes_.E() / "cardinfo.cvpss";
    const auto read = cvtest::Run({"python3", "-c",
                                   "import sys,xml.etree.ElementTree as E\n"
                                   "r=E.parse(sys.argv[1]).getroot()\n"
                                   "print([e.text for e in r.iter() if e.tag.split('}')[-1]=='event_name'])",
                                   info.string()});
    EXPECT_EQ(read.out, "['Sources']\n");

    Remove(volumes_.E());
    EXPECT_EQ(CardOf(volumes_.E()), nullptr);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return view_->m_paneState == CKardleView::kWaitingForCard; }));
    EXPECT_TRUE(boxes_.empty());
}

} // namespace
