// A card's visit in the running program: a card on the fake removable volumes prepared and evaluated as the
// source detection will do it, the guest's decision pressed with QTest, the harvest into the event's pool
// folder checked with cmp, xmllint and Python, the insertion rules through the message-box hook, and the
// progress of all cards with Skip.
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "fake_volumes.h"
#include "library/card_info_file.h"
#include "library/card_photo_facts.h"
#include "library/kardle_view.h"
#include "running_frame.h"

#include <QLineEdit>
#include <QTest>

#include <deque>
#include <filesystem>
#include <set>
#include <string>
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

class KardleVisitTest : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        view_ = doc_.m_pKardleView;
        ASSERT_NE(view_, nullptr);
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
    }
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        // A harvest stopped by Skip still writes the card's file: its lists go only after it ended.
        if (view_) {
            EXPECT_TRUE(cvtest::SpinUntil([&] { return view_->RunningHarvests() == 0; }, 20000));
            view_->m_pCard = nullptr;
        }
        for (C &card : cards_)
            doc_.RemoveCard(card.root_path);
        RunningFrame::TearDown();
        for (C &card : cards_)
            FreeCardLists(card);
    }
    C &NewCard(const fs::path &root) {
        C &card = cards_.emplace_back();
        W(root).copy(card.root_path, std::size(card.root_path) - 1);
        return card;
    }
    int Prepare(C &card) {
        C *p = &card;
        return view_->PrepareInsertedCard(&p);
    }
    // The event set up and locked: name, start, its pool folder, and the pane waiting for a card.
    void StartEvent() {
        view_->m_eventName = u"Visit";
        view_->m_eventStart = CvMarkup_ParseDate("2011-06-05T20:00:00", 23, 0, 0);
        ASSERT_EQ(view_->MakePoolFolder(0), 0);
        pool_ = fs::path(Utf8(view_->m_poolFolder));
        view_->m_bKardleMode = 1;
        view_->SetPaneState(CKardleView::kWaitingForCard);
    }
    static void Photo(const fs::path &path, const std::string &colour) {
        fs::create_directories(path.parent_path());
        ASSERT_EQ(cvtest::Run({"convert", "-size", "32x24", "xc:" + colour, path.string()}).exitCode, 0);
    }
    bool Listed(const C &card) {
        KARDLE_CARD *found = nullptr;
        return doc_.FindCardByName(card.root_path, &found) == 1 && found == &card;
    }
    bool WorkerAsked(const C &card) {
        for (const CCorvaneDoc::CardWorker &worker : doc_.m_CardWorkers)
            if (worker.card == &card)
                return true;
        return false;
    }
    std::vector<std::string> Pool() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(pool_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> CardFiles(const C &card) const {
        std::vector<std::string> names;
        for (int i = 0; i < card.card_file_list.count; ++i)
            names.push_back(
                fs::path(Utf8(reinterpret_cast<const char16_t *>(card.card_file_list.values[i]))).filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    QWidget *Widget(UINT id) {
        CWnd *control = view_->GetControl(id);
        return control ? control->GetWidget() : nullptr;
    }
    void Save(const char *name) {
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(view_->GetWidget()->grab().save(QString::fromStdString((kArtefacts / name).string())));
    }
    LRESULT Progress(UINT message, WPARAM wParam, LPARAM lParam) { return view_->SendMessage(message, wParam, lParam); }

    desktest::FakeVolumes volumes_;
    CKardleView *view_ = nullptr;
    std::vector<std::u16string> boxes_;
    std::deque<C> cards_; // the document holds their addresses
    fs::path pool_;
};

// --- The main path -------------------------------------------------------------------------------------------

TEST_F(KardleVisitTest, NewCardDecidedByTheGuestIsHarvestedIntoThePool) {
    StartEvent();
    frame_.GetPaneManager().ShowPane(kPaneKardle);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return view_->GetWidget()->isVisible(); }));
    const fs::path dcim = volumes_.E() / "DCIM" / "100CANON";
    Photo(dcim / "IMG_0001.JPG", "red");
    Photo(dcim / "IMG_0002.JPG", "green");
    Photo(dcim / "IMG_0003.JPG", "blue");

    C &card = NewCard(volumes_.E());
    ASSERT_EQ(Prepare(card), 1);
    EXPECT_TRUE(card.flags & C::new_card) << "no card information file";
    EvaluateCard(&card);
    ASSERT_EQ(view_->m_paneState, CKardleView::kDecision);
    EXPECT_EQ(view_->m_pCard, &card);
    EXPECT_EQ(Utf8(view_->GetControl(2073)->GetWindowText()), "3");
    EXPECT_EQ(view_->GetControl(2009)->GetWindowText(), u"");
    EXPECT_EQ(view_->GetControl(1698)->GetWindowText(), u"");
    EXPECT_EQ(Utf8(view_->GetRemark()), "Please adjust and confirm settings.");
    Save("kardle_visit_state4.png");

    auto *name = qobject_cast<QLineEdit *>(Widget(2009));
    auto *initials = qobject_cast<QLineEdit *>(Widget(1698));
    ASSERT_TRUE(name && initials);
    QTest::keyClicks(name, "Jo Smith");
    QTest::keyClicks(initials, "JS");
    // The view of state 2 while the copies run: the strip holds the first arrival back until grabbed.
    QTest::mouseClick(Widget(1474), Qt::LeftButton);
    EXPECT_EQ(view_->m_paneState, CKardleView::kBusy);
    EXPECT_EQ(view_->m_pCard, nullptr);
    Save("kardle_visit_state2.png");

    ASSERT_TRUE(cvtest::SpinUntil([&] { return WorkerAsked(card); }));
    EXPECT_EQ(Pool(), (std::vector<std::string>{"JS__0001.JPG", "JS__0002.JPG", "JS__0003.JPG"}));
    for (const char *n : {"0001", "0002", "0003"}) {
        const fs::path copy = pool_ / (std::string("JS__") + n + ".JPG");
        // The arrival's template writes the card set into the copy's metadata: the pictures are the same.
        const auto pixels = [](const fs::path &file) {
            return cvtest::Run({"identify", "-format", "%#", file.string()}).out;
        };
        const std::string original = pixels(dcim / (std::string("IMG_") + n + ".JPG"));
        EXPECT_FALSE(original.empty()) << n;
        EXPECT_EQ(pixels(copy), original) << n;
        EXPECT_NE(CvDbE_SpecifyImageFilenameU(W(copy).c_str(), u'/', 1), 0u) << n << " is in the catalogue";
    }
    const fs::path info = volumes_.E() / "cardinfo.cvpss";
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", info.string()}).exitCode, 0);
    const auto read = cvtest::Run(
        {"python3", "-c",
         "import sys,xml.etree.ElementTree as E\n"
         "r=E.parse(sys.argv[1]).getroot()\n"
         "print([e.text for e in r.iter() if e.tag.split('}')[-1] in ('photographer_name','photographer_initials')])",
         info.string()});
    EXPECT_EQ(read.out, "['Jo Smith', 'JS']\n");
    EXPECT_EQ(card.visit_photos_harvested, 3);
}

// --- Rules of insertion and evaluation -----------------------------------------------------------------------

TEST_F(KardleVisitTest, TooSoonAndClockCorrection) {
    ASSERT_EQ(view_->m_paneState, CKardleView::kEventSetup);
    C &early = NewCard(volumes_.E());
    EXPECT_EQ(Prepare(early), 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(Utf8(boxes_[0]), "It is too soon to insert a card.");
    EXPECT_FALSE(Listed(early));

    StartEvent();
    C &first = NewCard(volumes_.E());
    EXPECT_EQ(Prepare(first), 1);
    EXPECT_TRUE(Listed(first));
    C &second = NewCard(volumes_.F());
    EXPECT_EQ(Prepare(second), 0) << "another card is listed";
    EXPECT_EQ(boxes_.size(), 2u);
    EXPECT_FALSE(Listed(second));
    C &corrected = NewCard(volumes_.F());
    corrected.pending_time_adjustment = 90;
    EXPECT_EQ(Prepare(corrected), 1) << "a card with a clock correction may join";
    EXPECT_TRUE(Listed(corrected));
    EXPECT_EQ(boxes_.size(), 2u);
}

TEST_F(KardleVisitTest, KnownEmptyCardStartsAtOnce) {
    StartEvent();
    C &before = NewCard(volumes_.E());
    std::snprintf(before.card_guid, sizeof before.card_guid, "{11111111-2222-4333-8444-555555555555}");
    std::snprintf(before.source_guid, sizeof before.source_guid, "{66666666-2222-4333-8444-555555555555}");
    WriteCardInfo(&before, 0);
    ASSERT_TRUE(fs::exists(volumes_.E() / "cardinfo.cvpss"));

    view_->m_bAskNewSettings = 0;
    C &card = NewCard(volumes_.E());
    ASSERT_EQ(Prepare(card), 1);
    EXPECT_FALSE(card.flags & C::new_card);
    EvaluateCard(&card);
    EXPECT_EQ(view_->m_paneState, CKardleView::kBusy) << "no decision";
    EXPECT_TRUE(card.flags & C::copy_to_card);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return WorkerAsked(card); })) << "nothing to harvest: the worker at once";
}

// Names longer than the camera's pattern allows are the guest's own edits: listed, never harvested. A link
// on the card is never listed, whatever it names.
TEST_F(KardleVisitTest, EditedNamesStayAndLinksAreNotListed) {
    StartEvent();
    const fs::path dcim = volumes_.E() / "DCIM" / "100CANON";
    Photo(dcim / "IMG_0001_edited.JPG", "white");
    fs::last_write_time(dcim / "IMG_0001_edited.JPG",
                        fs::last_write_time(dcim / "IMG_0001_edited.JPG") - std::chrono::hours(1));
    Photo(dcim / "IMG_0001.JPG", "red");
    Photo(dcim / "IMG_0002.JPG", "green");
    cvtest::TempDir home("cvdesk_visit_home");
    Photo(home.path() / "private.JPG", "black");
    fs::create_symlink(home.path() / "private.JPG", dcim / "IMG_0003.JPG");

    C &card = NewCard(volumes_.E());
    ASSERT_EQ(Prepare(card), 1);
    EvaluateCard(&card);
    ASSERT_EQ(view_->m_paneState, CKardleView::kDecision);
    EXPECT_EQ(CardFiles(card), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0001_edited.JPG", "IMG_0002.JPG"}));
    view_->SendMessage(WM_COMMAND, 1474, 0);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return WorkerAsked(card); }));
    EXPECT_EQ(Pool(), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
}

TEST_F(KardleVisitTest, UnwritableCardAndIgnore) {
    StartEvent();
    // A card whose root cannot take the probe file.
    C &broken = NewCard(volumes_.E() / "gone");
    doc_.AddCard(&broken);
    broken.document = &doc_;
    EvaluateCard(&broken);
    EXPECT_EQ(Utf8(view_->GetRemark()), "This card cannot be written. Please remove card, inspect card and reader");
    EXPECT_EQ(view_->m_paneState, CKardleView::kDone);
    EXPECT_TRUE(broken.flags & C::cancelled);
    doc_.RemoveCard(broken.root_path);
    QCoreApplication::processEvents();
    view_->SetPaneState(CKardleView::kWaitingForCard);

    Photo(volumes_.E() / "DCIM" / "100CANON" / "IMG_0001.JPG", "red");
    C &card = NewCard(volumes_.E());
    ASSERT_EQ(Prepare(card), 1);
    EvaluateCard(&card);
    ASSERT_EQ(view_->m_paneState, CKardleView::kDecision);
    view_->SendMessage(WM_COMMAND, 1491, 0);
    EXPECT_TRUE(card.flags & C::cancelled);
    EXPECT_FALSE(card.flags & C::queued);
    EXPECT_TRUE(Listed(card)) << "listed until taken out";
    EXPECT_EQ(view_->m_paneState, CKardleView::kDone);
    EXPECT_EQ(view_->m_pCard, nullptr);
}

// A folder of the computer as a source: no card information file, no too-soon rule, its photos harvested
// once the guest proceeds. Without a pool folder it stays listed and is not looked at.
TEST_F(KardleVisitTest, FolderSourceIsHarvestedIntoThePool) {
    StartEvent();
    cvtest::TempDir folder("cvdesk_visit_source");
    Photo(folder.path() / "DCIM" / "100CANON" / "IMG_0001.JPG", "red");
    Photo(folder.path() / "DCIM" / "100CANON" / "IMG_0002.JPG", "green");
    const auto source = [&]() -> C & {
        C &card = NewCard(folder.path());
        card.flags |= C::donate_only | C::copy_from_card | C::folder_source;
        return card;
    };

    const std::u16string pool = view_->m_poolFolder;
    view_->m_poolFolder.clear();
    C &early = source();
    EXPECT_EQ(view_->PrepareFolderCard(&early), 0);
    EXPECT_TRUE(Listed(early));
    EXPECT_EQ(view_->m_paneState, CKardleView::kBusy);
    EXPECT_EQ(view_->m_pCard, nullptr) << "not evaluated";
    doc_.RemoveCard(early.root_path);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return view_->m_paneState == CKardleView::kWaitingForCard; }));
    view_->m_poolFolder = pool;

    C &card = source();
    ASSERT_EQ(view_->PrepareFolderCard(&card), 1);
    EXPECT_TRUE(Listed(card));
    EXPECT_TRUE(boxes_.empty());
    ASSERT_EQ(view_->m_paneState, CKardleView::kDecision);
    EXPECT_EQ(CardFiles(card), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
    view_->SendMessage(WM_COMMAND, 1474, 0);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return WorkerAsked(card); }));
    EXPECT_EQ(Pool(), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
    const auto pixels = [](const fs::path &file) {
        return cvtest::Run({"identify", "-format", "%#", file.string()}).out;
    };
    EXPECT_EQ(pixels(pool_ / "IMG_0002.JPG"), pixels(folder.path() / "DCIM" / "100CANON" / "IMG_0002.JPG"));
}

// The maker whose cameras refuse rewritten files, however its card spelled it: the guest's photos still
// come in, nothing goes onto the card for the camera.
TEST_F(KardleVisitTest, ExcludedMakerGivesButTakesNothingForTheCamera) {
    StartEvent();
    C &before = NewCard(volumes_.E());
    std::snprintf(before.card_guid, sizeof before.card_guid, "{11111111-2222-4333-8444-555555555555}");
    std::snprintf(before.source_guid, sizeof before.source_guid, "{66666666-2222-4333-8444-555555555555}");
    std::u16string_view(u"nikon").copy(before.camera_manufacturer, 5);
    WriteCardInfo(&before, 0);
    Photo(volumes_.E() / "DCIM" / "100NIKON" / "DSC_0001.JPG", "red");

    C &card = NewCard(volumes_.E());
    ASSERT_EQ(Prepare(card), 1);
    EvaluateCard(&card);
    ASSERT_EQ(view_->m_paneState, CKardleView::kDecision);
    EXPECT_EQ(Utf8(card.camera_manufacturer), "nikon");
    EXPECT_TRUE(card.flags & C::camera_incompatible);
    EXPECT_FALSE(card.flags & C::copy_to_card);
    EXPECT_FALSE(card.flags & C::camera_viewable);
    EXPECT_TRUE(card.flags & C::copy_from_card);
    view_->SendMessage(WM_COMMAND, 1474, 0);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return WorkerAsked(card); }));
    EXPECT_EQ(Pool(), std::vector<std::string>{"DSC_0001.JPG"});
}

// A card set's harvested photos are what the next card set is offered, and they go onto its card.
TEST_F(KardleVisitTest, PoolPhotosOfOneCardSetGoOntoTheNext) {
    StartEvent();
    frame_.GetPaneManager().ShowPane(kPaneKardle);
    view_->ShowPoolInStrip(1);
    const fs::path dcimA = volumes_.E() / "DCIM" / "100CANON";
    Photo(dcimA / "IMG_0001.JPG", "red");
    Photo(dcimA / "IMG_0002.JPG", "green");
    C &a = NewCard(volumes_.E());
    ASSERT_EQ(Prepare(a), 1);
    EvaluateCard(&a);
    ASSERT_EQ(view_->m_paneState, CKardleView::kDecision);
    view_->SendMessage(WM_COMMAND, 1474, 0);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return WorkerAsked(a); }));
    ASSERT_EQ(Pool().size(), 2u);
    doc_.RemoveCard(a.root_path);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return view_->m_paneState == CKardleView::kWaitingForCard; }));
    // The pool shown again from its folder holds what card set A brought.
    CThumbsListCtrl *strip = doc_.m_pThumbsList;
    ASSERT_NE(strip, nullptr);
    strip->ClearStrip(FALSE);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return strip->GetFileCount() == 0 && !strip->LoadersRunning(); }));
    view_->ShowPoolInStrip(0);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return strip->GetFileCount() == 2 && !strip->LoadersRunning(); }));

    // The pool's window ends ten seconds before now, so that photos still arriving wait for the next card.
    CvMarkup_SetOverrideNow(CvMarkup_GetTimeString(nullptr, 0, 1, 0, 0) + 60);
    const fs::path dcimB = volumes_.F() / "DCIM" / "100CANON";
    Photo(dcimB / "IMG_0101.JPG", "blue");
    C &b = NewCard(volumes_.F());
    ASSERT_EQ(Prepare(b), 1);
    EvaluateCard(&b);
    ASSERT_EQ(view_->m_paneState, CKardleView::kDecision);
    ASSERT_NE(std::string_view(b.source_guid), std::string_view(a.source_guid));
    ASSERT_EQ(b.pool_candidates.count, 2) << "card set A's photos, none of B's own";
    for (int i = 0; i < b.pool_candidates.count; ++i) {
        const auto *record = reinterpret_cast<const KARDLE_FILE_RECORD *>(b.pool_candidates.keys[i]);
        ASSERT_NE(record, nullptr);
        const char *name = CvDbE_LookupImageFilename(static_cast<std::uint32_t>(record->image));
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(fs::exists(pool_ / name)) << name;
    }
    EXPECT_EQ(Utf8(view_->GetControl(2074)->GetWindowText()), "2");

    const auto pixels = [](const fs::path &file) {
        return cvtest::Run({"identify", "-format", "%#", file.string()}).out;
    };
    const std::string own = pixels(dcimB / "IMG_0101.JPG");
    PutFilesOnCard(&b, 2);
    // The camera numbers come from the card's worker; here the pictures count, and the card's own photo.
    std::multiset<std::string> given, expected{pixels(dcimA / "IMG_0001.JPG"), pixels(dcimA / "IMG_0002.JPG"), own};
    for (const auto &entry : fs::directory_iterator(dcimB))
        given.insert(pixels(entry.path()));
    EXPECT_EQ(given, expected);
    EXPECT_EQ(pixels(dcimB / "IMG_0101.JPG"), own);
    EXPECT_EQ(b.visit_photos_put, 2);
    CvMarkup_SetOverrideNow(0);
}

// A card whose own photos, rewritten, would need more than the card has free, where both pass 4 GB: the
// guest is told the full figures in kB.
TEST_F(KardleVisitTest, SpaceFiguresPastFourGigabytes) {
    StartEvent();
    const fs::path dcim = volumes_.E() / "DCIM" / "100CANON";
    Photo(dcim / "IMG_0001.JPG", "red");
    std::error_code ec;
    const std::uintmax_t free = fs::space(volumes_.E(), ec).available;
    ASSERT_GT(free, 5ull << 30) << "the test needs more than 4 GB free";
    // A sparse file larger than the free space takes no room.
    const std::uintmax_t huge = (free / 4096 + (1ull << 18)) * 4096;
    {
        std::FILE *f = std::fopen((dcim / "IMG_0002.JPG").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    fs::resize_file(dcim / "IMG_0002.JPG", huge);

    C &card = NewCard(volumes_.E());
    ASSERT_EQ(Prepare(card), 1);
    EvaluateCard(&card);
    ASSERT_EQ(view_->m_paneState, CKardleView::kDecision);
    card.flags |= C::restamp_photos;
    view_->ListCardFiles(&card);
    EXPECT_GE(card.kib_card_rewrite, huge / 1024);
    view_->ShowDecision(&card, 1);
    const std::string shown = Utf8(view_->GetControl(2074)->GetWindowText());
    EXPECT_NE(shown.find("Not enough space."), std::string::npos) << shown;
    const std::string freeKib = std::to_string(card.card_total_free_bytes / 1024);
    EXPECT_GT(card.card_total_free_bytes, 4ull << 30);
    EXPECT_NE(shown.find("/" + freeKib + " kB)"), std::string::npos) << shown;
    fs::remove(dcim / "IMG_0002.JPG");
}

// --- Progress and Skip ---------------------------------------------------------------------------------------

TEST_F(KardleVisitTest, ProgressOfAllCards) {
    StartEvent();
    C &card = NewCard(volumes_.E());
    doc_.AddCard(&card);
    constexpr UINT kFrom = WM_APP + 0x17, kTo = WM_APP + 0x35;
    Progress(kFrom, 0x200000, 12);
    EXPECT_EQ(view_->m_paneState, CKardleView::kBusy);
    for (int i = 0; i < 12; ++i)
        Progress(kFrom, 0x200001, 0);
    EXPECT_EQ(view_->m_fromCardDone, 12);
    EXPECT_EQ(view_->m_paneState, CKardleView::kDone);
    ASSERT_FALSE(doc_.statusTexts.empty());
    EXPECT_EQ(Utf8(doc_.statusTexts.back()), "From Card: 12/12 To Card: 0/0 Resizing: 0/0");
    Progress(kFrom, 0x20FFFF, 3);
    EXPECT_EQ(view_->m_fromCardTotal, 9);

    // A to-card batch after a finished one counts from zero.
    Progress(kTo, 0x210000, 2);
    Progress(kTo, 0x210001, 0);
    Progress(kTo, 0x210001, 0);
    Progress(kTo, 0x210000, 5);
    EXPECT_EQ(view_->m_toCardTotal, 5);
    EXPECT_EQ(view_->m_toCardDone, 0);
    // A resize step from the metadata writer, then the last card gone: everything back to the start.
    Progress(WM_KARDLE_NOTICE, kKardleFileMoved, 0);
    EXPECT_EQ(view_->m_resizeDone, 1);
    doc_.RemoveCard(card.root_path);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return view_->m_paneState == CKardleView::kWaitingForCard; }));
    for (int counter : {view_->m_fromCardTotal.load(), view_->m_fromCardDone.load(), view_->m_toCardTotal.load(),
                        view_->m_toCardDone.load(), view_->m_resizeTotal.load(), view_->m_resizeDone.load()})
        EXPECT_EQ(counter, 0);
}

TEST_F(KardleVisitTest, SkipMovesTheAbortSlot) {
    StartEvent();
    Progress(WM_APP + 0x35, 0x210000, 4);
    view_->SendMessage(WM_COMMAND, 1140, 0);
    EXPECT_EQ(view_->m_abortSlots[0], 1);
    EXPECT_EQ(view_->m_abortIndex, 2);
    EXPECT_EQ(view_->m_toCardDone, 0) << "a skipped batch is done and starts again from zero";
    EXPECT_EQ(view_->m_toCardTotal, 0);

    C &card = NewCard(volumes_.E());
    ASSERT_EQ(Prepare(card), 1);
    EXPECT_EQ(card.abort_slot, &view_->m_abortSlots[2]);
    EXPECT_EQ(view_->m_abortSlots[0], 1) << "the first Skip still stops the cards before it";
    view_->SendMessage(WM_COMMAND, 1140, 0);
    EXPECT_EQ(card.abort_slot->load(), 1);
    EXPECT_EQ(view_->m_abortIndex, 4);
    EXPECT_EQ(view_->m_abortSlots[4], 0);
}

// Skip pressed while a harvest copies: the copies stop, the counters complete and every photo that reached
// the pool is whole.
TEST_F(KardleVisitTest, SkipStopsAHarvest) {
    StartEvent();
    const fs::path dcim = volumes_.E() / "DCIM" / "100CANON";
    fs::create_directories(dcim);
    for (int i = 1; i <= 24; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
        ASSERT_EQ(cvtest::Run({"convert", "-size", "640x480", "plasma:", (dcim / name).string()}).exitCode, 0);
    }
    C &card = NewCard(volumes_.E());
    ASSERT_EQ(Prepare(card), 1);
    EvaluateCard(&card);
    ASSERT_EQ(view_->m_paneState, CKardleView::kDecision);
    view_->SendMessage(WM_COMMAND, 1474, 0);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !Pool().empty(); }));
    view_->SendMessage(WM_COMMAND, 1140, 0);
    EXPECT_EQ(card.abort_slot->load(), 1);
    // The copy engine lets the card go once its copies stopped (or, when they had all ended before the
    // Skip, the card waits for its worker); what the copies reported before that is then taken in.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.AreAllCardsIdle() || WorkerAsked(card); }, 20000));
    // The reports are posted: they are taken in as the pane's messages are handled, a loaded machine later.
    EXPECT_TRUE(cvtest::SpinUntil([&] {
        cvgui::PumpMessages();
        return view_->m_fromCardDone == view_->m_fromCardTotal &&
               (!doc_.AreAllCardsIdle() || view_->m_paneState == CKardleView::kDone);
    })) << "late reports stay within the total: "
        << view_->m_fromCardDone << " of " << view_->m_fromCardTotal << ", state " << view_->m_paneState;
    for (const std::string &name : Pool())
        EXPECT_EQ(cvtest::Run({"identify", (pool_ / name).string()}).exitCode, 0) << name;
}

// The program closed while a harvest copies: the pane goes with the frame, its harvest thread stops and is
// joined before the document goes, and every photo that reached the pool is whole.
TEST(KardleVisitClosing, TheHarvestStopsAndIsJoinedWhenThePaneGoes) {
    desktest::Sandbox sandbox;
    FakeClock clock;
    desktest::FakeVolumes volumes;
    const fs::path dcim = volumes.E() / "DCIM" / "100CANON";
    for (int i = 1; i <= 24; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
        fs::create_directories(dcim);
        ASSERT_EQ(cvtest::Run({"convert", "-size", "640x480", "plasma:", (dcim / name).string()}).exitCode, 0);
    }
    C card{};
    fs::path pool;
    {
        auto run = std::make_unique<desktest::ProgramRun>();
        CKardleView *view = run->doc.m_pKardleView;
        ASSERT_NE(view, nullptr);
        view->m_eventName = u"Closing";
        view->m_eventStart = CvMarkup_ParseDate("2011-06-05T20:00:00", 23, 0, 0);
        ASSERT_EQ(view->MakePoolFolder(0), 0);
        pool = fs::path(Utf8(view->m_poolFolder));
        view->SetPaneState(CKardleView::kWaitingForCard);
        W(volumes.E()).copy(card.root_path, std::size(card.root_path) - 1);
        C *p = &card;
        ASSERT_EQ(view->PrepareInsertedCard(&p), 1);
        EvaluateCard(&card);
        ASSERT_EQ(view->m_paneState, CKardleView::kDecision);
        view->SendMessage(WM_COMMAND, 1474, 0);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return !fs::is_empty(pool); }));
        run.reset();
    }
    std::size_t arrived = 0;
    for (const auto &entry : fs::directory_iterator(pool)) {
        ++arrived;
        EXPECT_EQ(cvtest::Run({"identify", entry.path().string()}).exitCode, 0) << entry.path();
    }
    EXPECT_GE(arrived, 1u);
    FreeCardLists(card);
}

} // namespace
