// CCorvaneDoc: the memory-card lists that the Kardle pane, its card workers, the import pane and the
// metadata operation loop share: the known cards, the last sample time per card set and the last time per
// card, and two edits of the file lists that card records hold. Every operation holds the card lock for
// its list work and nothing else: no message is sent while it is held, because a card worker may be
// waiting for the lock while the GUI thread waits for that worker. The pane is reached through the
// window handle the GUI thread took (m_hKardleWindow), never through the view, which may be gone.
#include "cvmarkup/memory.h"
#include "cvplatform/messages.h"
#include "cvplatform/utf.h"
#include "document/corvanedoc.h"
#include "document/corvanedoc_internal.h"
#include "library/kardle_card.h"
#include "library/program_volumes.h"
#include "shell/desk_debug_log.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <span>

namespace fs = std::filesystem;

namespace {

// A time record of the card-set and card time lists.
struct CardTimeRecord {
    char id[44];
    std::uint64_t cardSetSampleTime;
    std::uint64_t cardTime;
};

KARDLE_CARD *CardAt(const CV_KWLIST_STRUCT_T &list, int i) {
    return reinterpret_cast<KARDLE_CARD *>(list.keys[i]);
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
           });
}

// The first card whose name equals `name`, ignoring case when asked; -1 for none.
int FindCard(const CV_KWLIST_STRUCT_T &list, std::u16string_view name, bool ignoreCase) {
    for (int i = 0; i < list.count; ++i) {
        const KARDLE_CARD *card = CardAt(list, i);
        if (card && (ignoreCase ? EqualNoCase(card->root_path, name) : std::u16string_view(card->root_path) == name))
            return i;
    }
    return -1;
}

int FindCardRecord(const CV_KWLIST_STRUCT_T &list, const KARDLE_CARD *card) {
    for (int i = 0; i < list.count; ++i)
        if (CardAt(list, i) == card)
            return i;
    return -1;
}

CardTimeRecord *FindTimeRecord(const CV_KWLIST_STRUCT_T &list, const char *id) {
    for (int i = 0; i < list.count; ++i) {
        auto *record = reinterpret_cast<CardTimeRecord *>(list.keys[i]);
        if (record && std::strncmp(record->id, id, sizeof record->id) == 0)
            return record;
    }
    return nullptr;
}

// Sets one time of the record with the identifier, making the record when there is none.
void SetTime(CV_KWLIST_STRUCT_T &list, const char *id, std::uint64_t time, std::uint64_t CardTimeRecord::*field) {
    if (!id)
        return;
    CardTimeRecord *record = FindTimeRecord(list, id);
    if (!record) {
        record = static_cast<CardTimeRecord *>(CvMarkup_Calloc(1, sizeof(CardTimeRecord), "carr"));
        std::strncpy(record->id, id, sizeof record->id - 1);
        CvMarkup_ModifyKwList(&list, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "carR");
    }
    if (time != 0)
        record->*field = time;
}

std::uint64_t GetTime(const CV_KWLIST_STRUCT_T &list, const char *id, std::uint64_t CardTimeRecord::*field) {
    const CardTimeRecord *record = FindTimeRecord(list, id);
    return record ? record->*field : 0;
}

// The path below its volume's mount point, so that the same card under another mount point matches.
std::u16string VolumeRelative(std::u16string_view path) {
    const fs::path p = cvplat::Utf16ToUtf8(path);
    const std::optional<cvplat::Volume> volume = cvdesk::ProgramVolumes().VolumeOfPath(p);
    if (!volume)
        return std::u16string(path);
    return cvplat::Utf8ToUtf16(p.lexically_relative(volume->mountPoint).generic_string());
}

std::u16string_view KeyText(const CV_KWLIST_STRUCT_T &list, int i) {
    const auto *text = reinterpret_cast<const char16_t *>(list.keys[i]);
    return text ? std::u16string_view(text) : std::u16string_view();
}

} // namespace

void CCorvaneDoc::AddCard(KARDLE_CARD *pCard) {
    std::lock_guard hold(m_CardLock);
    CvMarkup_ModifyKwList(&m_CardList, reinterpret_cast<uintptr_t>(pCard), 1, CV_KW_ADD_OR_REPLACE, "msul");
}

void CCorvaneDoc::ClearCardBusy(LPCWSTR name, CCorvaneDoc *pDoc) {
    if (!pDoc || !name)
        return;
    std::lock_guard hold(pDoc->m_CardLock);
    const int i = FindCard(pDoc->m_CardList, name, true);
    if (i >= 0)
        CardAt(pDoc->m_CardList, i)->flags &= ~(KARDLE_CARD::queued | KARDLE_CARD::working);
}

int CCorvaneDoc::RemoveCard(LPCWSTR name) {
    if (!name)
        return 0;
    bool empty = false;
    {
        std::lock_guard hold(m_CardLock);
        const int i = FindCard(m_CardList, name, false);
        if (i < 0)
            return 0;
        CvMarkup_DelFromKwList(&m_CardList, i, 1);
        empty = m_CardList.count == 0;
    }
    if (empty)
        if (HWND window = m_hKardleWindow)
            PostMessageW(window, WM_KARDLE_NOTICE, kKardleNoCards, -1);
    return 1;
}

void CCorvaneDoc::QueueOtherCards(KARDLE_CARD *pExcept) {
    std::vector<KARDLE_CARD *> toStart;
    {
        std::lock_guard hold(m_CardLock);
        for (int i = 0; i < m_CardList.count; ++i) {
            KARDLE_CARD *card = CardAt(m_CardList, i);
            if (!card || card == pExcept ||
                (card->flags & (KARDLE_CARD::stalled | KARDLE_CARD::cancelled | KARDLE_CARD::donate_only)))
                continue;
            if (card->flags & KARDLE_CARD::queued) {
                ++card->requeue_count;
                continue;
            }
            card->flags |= KARDLE_CARD::queued;
            toStart.push_back(card);
        }
    }
    HWND window = m_hKardleWindow;
    if (!window)
        return;
    for (KARDLE_CARD *card : toStart)
        SendMessageW(window, WM_KARDLE_QUEUE_CARD, kKardleQueueCard, reinterpret_cast<LPARAM>(card));
}

int CCorvaneDoc::AreAllCardsIdle() {
    std::lock_guard hold(m_CardLock);
    for (int i = 0; i < m_CardList.count; ++i) {
        const KARDLE_CARD *card = CardAt(m_CardList, i);
        if (!card || (card->flags & KARDLE_CARD::cancelled))
            continue;
        if ((card->flags & (KARDLE_CARD::queued | KARDLE_CARD::working)) || card->requeue_count != 0)
            return 0;
    }
    return 1;
}

void CCorvaneDoc::SetCardSetSampleTime(const char *cardSetId, std::uint64_t time) {
    std::lock_guard hold(m_CardLock);
    SetTime(m_CardSetTimeList, cardSetId, time, &CardTimeRecord::cardSetSampleTime);
}

std::vector<std::pair<std::string, std::uint64_t>> CCorvaneDoc::GetCardSetSampleTimes() {
    std::vector<std::pair<std::string, std::uint64_t>> times;
    std::lock_guard hold(m_CardLock);
    for (int i = 0; i < m_CardSetTimeList.count; ++i)
        if (const auto *record = reinterpret_cast<const CardTimeRecord *>(m_CardSetTimeList.keys[i]))
            times.emplace_back(std::string(record->id, strnlen(record->id, sizeof record->id)),
                               record->cardSetSampleTime);
    return times;
}

void CCorvaneDoc::ClearCardSetSampleTimes() {
    std::lock_guard hold(m_CardLock);
    CvMarkup_FreeKwAllocList(&m_CardSetTimeList);
    m_CardSetTimeList = CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
}

void CCorvaneDoc::SetCardTime(KARDLE_CARD *pCard, std::uint64_t time) {
    if (!pCard)
        return;
    std::lock_guard hold(m_CardLock);
    SetTime(m_CardTimeList, pCard->card_guid, time, &CardTimeRecord::cardTime);
}

std::uint64_t CCorvaneDoc::GetCardSetSampleTime(KARDLE_CARD *pCard) {
    if (!pCard)
        return 0;
    std::lock_guard hold(m_CardLock);
    return GetTime(m_CardSetTimeList, pCard->source_guid, &CardTimeRecord::cardSetSampleTime);
}

std::uint64_t CCorvaneDoc::GetCardTime(KARDLE_CARD *pCard) {
    if (!pCard)
        return 0;
    std::lock_guard hold(m_CardLock);
    return GetTime(m_CardTimeList, pCard->card_guid, &CardTimeRecord::cardTime);
}

int CCorvaneDoc::FindCardByName(LPCWSTR name, KARDLE_CARD **ppCard) {
    if (!name)
        return 0;
    int count = 0;
    {
        std::lock_guard hold(m_CardLock);
        const int i = FindCard(m_CardList, name, true);
        if (i >= 0) {
            if (ppCard)
                *ppCard = CardAt(m_CardList, i);
            return 1;
        }
        count = m_CardList.count;
    }
    CVGUI_DEBUG(3) << "Did not find recently removed " << cvplat::Utf16ToUtf8(name) << " in the list of " << count
                   << " items.\n";
    return 0;
}

void CCorvaneDoc::ReplacePathInList(CV_KWLIST_STRUCT_T *pList, LPCWSTR oldPath, LPCWSTR newPath) {
    if (!pList || !oldPath || !*oldPath)
        return;
    const std::u16string wanted = VolumeRelative(oldPath);
    std::lock_guard hold(m_CardLock);
    int found = -1;
    for (int i = 0; i < pList->count && found < 0; ++i)
        if (EqualNoCase(VolumeRelative(KeyText(*pList, i)), wanted))
            found = i;
    if (found < 0)
        return;
    auto *old = reinterpret_cast<char16_t *>(pList->keys[found]);
    if (newPath) {
        pList->keys[found] = reinterpret_cast<uintptr_t>(TaggedCopy16(newPath, "pslm"));
        CvMarkupFree(old);
        return;
    }
    CvMarkupFree(old);
    CvMarkup_DelFromKwList(pList, found, 1);
}

void CCorvaneDoc::SetNameValue(CV_KWLIST_STRUCT_T *pList, LPCWSTR name, std::uint64_t value, int) {
    if (!pList || !name || !*name)
        return;
    std::lock_guard hold(m_CardLock);
    bool matched = false;
    for (int i = 0; i < pList->count; ++i)
        if (EqualNoCase(KeyText(*pList, i), name)) {
            pList->values[i] = static_cast<uintptr_t>(value);
            matched = true;
        }
    if (!matched)
        CvMarkup_ModifyKwList(pList, reinterpret_cast<uintptr_t>(TaggedCopy16(name, "nfbu")),
                              static_cast<uintptr_t>(value), CV_KW_APPEND, "nfb1");
}

// --- Card workers -----------------------------------------------------------------------------------------

void CCorvaneDoc::StartCardWorker(KARDLE_CARD *pCard, CardWorkerBody body) {
    if (!pCard || !body || m_bStoppingCardWorkers)
        return;
    // Workers that have ended are let go here.
    std::erase_if(m_CardWorkers, [](const CardWorker &w) { return w.ended->Wait(0) == WAIT_OBJECT_0; });
    const auto running = std::find_if(m_CardWorkers.begin(), m_CardWorkers.end(),
                                      [pCard](const CardWorker &w) { return w.card == pCard; });
    {
        std::lock_guard hold(m_CardLock);
        // A start posted for a card that has left the list since would work on a freed record.
        if (FindCardRecord(m_CardList, pCard) < 0)
            return;
        // Two workers on one record would both edit its lists: one still working makes another pass (it
        // reads the count under this lock before it ends).
        if (running != m_CardWorkers.end() && (pCard->flags & KARDLE_CARD::working)) {
            ++pCard->requeue_count;
            return;
        }
        // Working from its start, so that a second start before its first pass finds it so.
        pCard->flags |= KARDLE_CARD::working;
    }
    // One past its last pass only writes and posts: it ends before the new one starts.
    if (running != m_CardWorkers.end()) {
        running->thread.join();
        m_CardWorkers.erase(running);
    }
    CardWorker &worker = m_CardWorkers.emplace_back();
    worker.card = pCard;
    worker.ended = std::make_shared<cvplat::Event>(true, false);
    worker.thread = std::jthread([pCard, body = std::move(body), ended = worker.ended](std::stop_token stop) {
        body(pCard, std::move(stop));
        ended->Set();
    });
}

void CCorvaneDoc::StopCardWorkers() {
    if (m_CardWorkers.empty())
        return;
    m_bStoppingCardWorkers = true;
    for (CardWorker &w : m_CardWorkers)
        w.thread.request_stop();
    // A worker may be inside a send to a window of this thread; serving it lets the worker see its stop.
    for (CardWorker &w : m_CardWorkers) {
        cvplat::Event *ended = w.ended.get();
        cvplat::WaitAnyPumping(std::span<cvplat::Event *const>(&ended, 1), INFINITE);
        w.thread.join();
    }
    m_CardWorkers.clear();
    m_bStoppingCardWorkers = false;
}
