// The document's memory-card lists under the card workers and the GUI thread, the file-list edits over a
// fake mount table, and the notices to the main frame: status panes and texts posted to a frame that dies.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/untaken_payloads.h"
#include "cvplatform/utf.h"
#include "fake_volumes.h"
#include "library/kardle_card.h"
#include "library/kardle_view.h"
#include "running_frame.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using desktest::RunningFrame;

// A Kardle pane whose worker start only records: the floods of starts below run no worker.
class RecordingKardle : public CKardleView {
public:
    std::vector<std::pair<WPARAM, LPARAM>> starts;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_KARDLE_QUEUE_CARD) {
            starts.emplace_back(wParam, lParam);
            return 0;
        }
        return CKardleView::WindowProc(message, wParam, lParam);
    }
};

class CardsTest : public RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        pane_ = std::make_unique<RecordingKardle>();
        pane_->SetDocument(&doc_);
        ASSERT_TRUE(pane_->Create(u"STATIC", u"Kardle", WS_CHILD, RECT{}, &frame_, 4246));
        ASSERT_EQ(doc_.m_hKardleWindow.load(), pane_->GetSafeHwnd());
        ASSERT_EQ(doc_.m_pKardleView, pane_.get());
    }
    void TearDown() override {
        if (pane_ && pane_->GetSafeHwnd())
            pane_->DestroyWindow();
        pane_.reset();
        RunningFrame::TearDown();
    }
    static KARDLE_CARD Card(const char16_t *name, const char *id, const char *set) {
        KARDLE_CARD card{};
        std::u16string_view(name).copy(card.root_path, std::size(card.root_path) - 1);
        std::snprintf(card.card_guid, sizeof card.card_guid, "%s", id);
        std::snprintf(card.source_guid, sizeof card.source_guid, "%s", set);
        return card;
    }
    std::size_t Starts() const { return pane_->starts.size(); }

    std::unique_ptr<RecordingKardle> pane_;
};

TEST_F(CardsTest, NamesStatesAndTimes) {
    KARDLE_CARD a = Card(u"Card A", "guid-a", "set-1");
    KARDLE_CARD b = Card(u"Card B", "guid-b", "set-1");
    EXPECT_EQ(doc_.AreAllCardsIdle(), 1) << "an empty list is idle";
    doc_.AddCard(&a);
    doc_.AddCard(&b);

    // Finding and clearing ignore case; removing does not.
    KARDLE_CARD *found = nullptr;
    EXPECT_EQ(doc_.FindCardByName(u"card a", &found), 1);
    EXPECT_EQ(found, &a);
    EXPECT_EQ(doc_.FindCardByName(u"card c", &found), 0);
    a.flags = KARDLE_CARD::working | KARDLE_CARD::queued;
    EXPECT_EQ(doc_.AreAllCardsIdle(), 0);
    CCorvaneDoc::ClearCardBusy(u"CARD A", &doc_);
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(doc_.AreAllCardsIdle(), 1);
    b.requeue_count = 1;
    EXPECT_EQ(doc_.AreAllCardsIdle(), 0);
    b.flags = KARDLE_CARD::cancelled;
    EXPECT_EQ(doc_.AreAllCardsIdle(), 1) << "an ignored card is never busy";
    b.flags = 0;
    b.requeue_count = 0;

    // Queueing the others: a queued card counts the request, cards set aside are left alone.
    KARDLE_CARD c = Card(u"Card C", "guid-c", "set-2");
    c.flags = KARDLE_CARD::donate_only;
    doc_.AddCard(&c);
    doc_.QueueOtherCards(&a);
    EXPECT_EQ(b.flags, KARDLE_CARD::queued);
    EXPECT_EQ(c.flags, KARDLE_CARD::donate_only);
    doc_.QueueOtherCards(&a);
    EXPECT_EQ(b.requeue_count, 1);
    ASSERT_EQ(Starts(), 1u);
    EXPECT_EQ(pane_->starts[0], (std::pair<WPARAM, LPARAM>{kKardleQueueCard, reinterpret_cast<LPARAM>(&b)}));

    // Times: a zero time for an unknown set makes its record with 0; for a known one it changes nothing.
    doc_.SetCardSetSampleTime("set-2", 0);
    EXPECT_EQ(doc_.GetCardSetSampleTime(&c), 0u);
    doc_.SetCardSetSampleTime("set-1", 500);
    doc_.SetCardSetSampleTime("set-1", 0);
    EXPECT_EQ(doc_.GetCardSetSampleTime(&a), 500u);
    EXPECT_EQ(doc_.GetCardSetSampleTime(&b), 500u);
    doc_.SetCardTime(&a, 700);
    EXPECT_EQ(doc_.GetCardTime(&a), 700u);
    EXPECT_EQ(doc_.GetCardTime(&b), 0u);

    // The last card removed posts the empty-list notice, which clears the pane's counters.
    doc_.m_pKardleView->m_fromCardTotal = 5;
    EXPECT_EQ(doc_.RemoveCard(u"card a"), 0);
    for (const char16_t *name : {u"Card A", u"Card B", u"Card C"})
        EXPECT_EQ(doc_.RemoveCard(name), 1);
    EXPECT_EQ(doc_.RemoveCard(u"Card C"), 0);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pKardleView->m_fromCardTotal == 0; }));
    EXPECT_EQ(doc_.m_pKardleView->m_paneState, CKardleView::kWaitingForCard);
}

// Card workers queue the other cards while the GUI thread adds and finds cards: the workers' messages to
// the Kardle pane are sent without the card lock, so neither side waits for the other for good.
TEST_F(CardsTest, WorkersQueueingWhileTheGuiThreadEditsDoNotDeadlock) {
    std::vector<KARDLE_CARD> cards;
    for (int i = 0; i < 4; ++i)
        cards.push_back(Card(cvplat::Utf8ToUtf16("Worker " + std::to_string(i)).c_str(), "g", "s"));
    for (KARDLE_CARD &card : cards)
        doc_.AddCard(&card);
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 1200 && !finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!finished) {
            std::fputs("card lists deadlocked\n", stderr);
            std::abort();
        }
    });
    std::atomic<int> running{4};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 100; ++i) {
                doc_.QueueOtherCards(&cards[w]);
                for (const KARDLE_CARD &card : cards)
                    CCorvaneDoc::ClearCardBusy(card.root_path, &doc_);
            }
            --running;
        });
    KARDLE_CARD extra = Card(u"Extra", "x", "s");
    for (int i = 0; i < 1000; ++i) {
        doc_.AddCard(&extra);
        KARDLE_CARD *found = nullptr;
        EXPECT_EQ(doc_.FindCardByName(u"extra", &found), 1);
        QCoreApplication::processEvents();
    }
    // The workers finish once the GUI thread serves their last messages (30 s at most).
    for (int i = 0; i < 6 && running != 0; ++i)
        cvtest::SpinUntil([&] { return running == 0; });
    EXPECT_EQ(running, 0);
    for (std::thread &t : workers)
        t.join();
    finished = true;
    watchdog.join();
    EXPECT_GT(Starts(), 0u);
    for (const char16_t *name : {u"Worker 0", u"Worker 1", u"Worker 2", u"Worker 3", u"Extra"})
        doc_.RemoveCard(name);
}

// The Kardle pane closes while card workers queue the other cards and take their cards out: its window
// goes, then the view itself. The workers reach the pane only through the handle the GUI thread took,
// which refuses them once the window is gone, so they finish without waiting for it or touching the
// freed view (ASan and TSan watch it).
TEST_F(CardsTest, WorkersOutliveTheKardlePane) {
    std::vector<KARDLE_CARD> cards;
    for (int i = 0; i < 4; ++i)
        cards.push_back(Card(cvplat::Utf8ToUtf16("Closing " + std::to_string(i)).c_str(), "g", "s"));
    for (KARDLE_CARD &card : cards)
        doc_.AddCard(&card);
    std::atomic<bool> closed{false};
    std::atomic<int> running{4};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; !closed || i < 50; ++i) {
                doc_.QueueOtherCards(&cards[w]);
                for (const KARDLE_CARD &card : cards)
                    CCorvaneDoc::ClearCardBusy(card.root_path, &doc_);
            }
            doc_.RemoveCard(cards[w].root_path);
            --running;
        });
    // The pane serves the workers for a while, then closes under them.
    cvtest::SpinUntil([&] { return Starts() >= 8; });
    EXPECT_GE(Starts(), 8u);
    pane_->DestroyWindow();
    QCoreApplication::processEvents();
    pane_.reset();
    EXPECT_EQ(doc_.m_hKardleWindow.load(), nullptr);
    closed = true;
    EXPECT_TRUE(cvtest::SpinUntil([&] { return running == 0; }));
    for (std::thread &t : workers)
        t.join();
    EXPECT_EQ(doc_.AreAllCardsIdle(), 1);
}

// File lists of card records: paths compared below their volume's mount point, ignoring case.
TEST_F(CardsTest, FileListEdits) {
    desktest::FakeVolumes volumes;
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
    const auto add = [&](const std::string &path, uint64_t value) {
        doc_.SetNameValue(&list, cvplat::Utf8ToUtf16(path).c_str(), value, 0);
    };
    const auto text = [&](int i) { return cvplat::Utf16ToUtf8(reinterpret_cast<const char16_t *>(list.keys[i])); };
    const std::string a = (volumes.D() / "DCIM" / "A.JPG").string();
    const std::string b = (volumes.D() / "DCIM" / "b.jpg").string();
    add(a, 1);
    add(b, 2);
    add(a, 3);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.values[0], 3u);
    add((volumes.D() / "dcim" / "a.jpg").string(), 4);
    EXPECT_EQ(list.values[0], 4u) << "names are matched ignoring case";

    // The same card under another mount point.
    const std::string moved = (volumes.E() / "DCIM" / "a.jpg").string();
    const std::string renamed = (volumes.E() / "DCIM" / "a_renamed_to_a_longer_name.jpg").string();
    doc_.ReplacePathInList(&list, cvplat::Utf8ToUtf16(moved).c_str(), cvplat::Utf8ToUtf16(renamed).c_str());
    EXPECT_EQ(text(0), renamed);
    EXPECT_EQ(list.values[0], 4u);
    doc_.ReplacePathInList(&list, u"/nowhere/x.jpg", nullptr);
    EXPECT_EQ(list.count, 2);
    doc_.ReplacePathInList(&list, cvplat::Utf8ToUtf16(renamed).c_str(), nullptr);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(text(0), b);
    EXPECT_EQ(list.values[0], 2u);
    CvMarkup_FreeKwAllocList(&list);
}

TEST_F(CardsTest, StatusPanesShowTheirValues) {
    doc_.ClearStatusPane2(12, 0);
    doc_.ClearStatusPane3(3456);
    doc_.SetStatusPane5(u"Connected as ann");
    CStatusBar &bar = frame_.GetStatusBar();
    EXPECT_EQ(bar.GetPaneText(2), u"12");
    EXPECT_EQ(bar.GetPaneText(3), u"3456");
    EXPECT_EQ(bar.GetPaneText(5), u"Connected as ann");
    doc_.BumpChangeCounter();
    EXPECT_EQ(frame_.m_nChangeCounter, 1);
}

// Texts posted to a frame that is destroyed before it reads them are freed with its queue; without a frame
// nothing is posted.
TEST_F(CardsTest, TextsPostedToADyingFrameAreFreed) {
    doc_.statusTexts.clear();
    // What the frame's start posted is taken first, so only the test's texts are left untaken.
    cvgui::PumpMessages();
    const std::uint64_t freed = cvplat::UntakenPayloadsFreed();
    for (int i = 0; i < 3; ++i)
        doc_.PostStatusText(u"never shown");
    EXPECT_EQ(cvplat::UntakenPayloadsFreed(), freed);
    frame_.DestroyWindow();
    EXPECT_EQ(cvplat::UntakenPayloadsFreed(), freed + 3);
    doc_.SetMainFrame(nullptr);
    doc_.PostStatusText(u"no frame");
    doc_.PostFileProgress(1, 0);
    cvgui::PumpMessages();
    EXPECT_EQ(cvplat::UntakenPayloadsFreed(), freed + 3);
    EXPECT_TRUE(doc_.statusTexts.empty());
}

// A worker (the thumbstrip's loader, say) may post while the GUI thread destroys the frame: it posts to
// the frame's window handle and never reads the frame or the document's pointer to it, which the
// destruction clears. The thread sanitizer build sees a read of either.
TEST_F(CardsTest, AWorkerPostsWhileTheFrameGoes) {
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::thread worker([&] {
        while (!stop) {
            doc_.PostStatusText(u"from a worker");
            ++posted;
        }
    });
    EXPECT_TRUE(cvtest::SpinUntil([&] { return posted > 100; }));
    frame_.DestroyWindow();
    const int atTheEnd = posted;
    EXPECT_TRUE(cvtest::SpinUntil([&] { return posted > atTheEnd + 100; })) << "posting on after the frame went";
    stop = true;
    worker.join();
    EXPECT_EQ(doc_.m_pMainFrame, nullptr);
    EXPECT_EQ(doc_.m_hMainFrameWindow.load(), nullptr);
}

} // namespace
