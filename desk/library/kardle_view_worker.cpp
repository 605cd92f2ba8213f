// CKardleView: the card worker. Each started card gets a thread that the document keeps beside its card
// list: it plans the card's pool photos, numbers them, renumbers the card's own photos where they are in
// the way, writes the time-corrected copies back, puts the other guests' photos onto the card and writes
// the card information file before the card may be removed. The worker reaches the pane only through the
// window handle the document holds and the progress block it shares with the pane; a stop request (the
// pane or the program closing) ends it at its next poll or file.
#include "library/kardle_view.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/encodings.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "library/card_info_file.h"
#include "library/card_photo_facts.h"
#include "library/file_name.h"
#include "library/kardle_view_internal.h"
#include "library/kardle_worker.h"
#include "library/pool_planning.h"
#include "library/program_volumes.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_app.h"
#include "shell/desk_debug_log.h"

#include "cvplatformgui/dialogs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cwctype>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

using C = KARDLE_CARD;
using R = KARDLE_FILE_RECORD;
using namespace cvkardle;
using namespace std::chrono_literals;

constexpr WPARAM kResizeAnnounce = 0x220000;
constexpr WPARAM kFromCardNothing = 0x200000;
// The option word of the worker's resize batches.
constexpr unsigned kCardResizeOptions = 0x382102;
// A send to the pane is repeated in these steps until it is taken, the pane is gone or the worker is
// asked to stop, so closing never waits on a worker that waits on the GUI thread.
constexpr UINT kSendStepMs = 200;
constexpr DWORD kErrorFileExists = 80;
constexpr DWORD kErrorDiskFull = 112;
// A card that leaves the list when its work is done, as a folder source does.
constexpr std::uint64_t kRemoveWhenDone = C::folder_source | (1ull << 33);

std::mutex g_renameMutex;
CardRename g_renameHook;

int Rename(const cvplat::RootFolder &root, const fs::path &from, const fs::path &to) {
    CardRename hook;
    {
        std::lock_guard hold(g_renameMutex);
        hook = g_renameHook;
    }
    return hook ? hook(root, from, to) : root.RenameBelow(from, to);
}

// Waits `time` unless a stop is requested first; false when it was.
bool Pause(std::stop_token stop, std::chrono::milliseconds time) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, stop, time, [] { return false; }) && !stop.stop_requested();
}

std::uint64_t Now(const C &card) {
    const int code = card.document ? card.document->m_nLocalTimeZone.load() : card.time_zone_code;
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(code, hours, minutes);
    return CvMarkup_GetTimeString(nullptr, 0, 1, hours, minutes);
}

bool Aborted(const C &card) {
    return card.abort_slot && card.abort_slot->load() != 0;
}

bool Listed(const C &card) {
    CCorvaneDoc *doc = card.document;
    if (!doc)
        return true;
    std::lock_guard hold(doc->m_CardLock);
    for (int i = 0; i < doc->m_CardList.count; ++i)
        if (reinterpret_cast<const C *>(doc->m_CardList.keys[i]) == &card)
            return true;
    return false;
}

HWND PaneWindow(const C &card) {
    return card.document ? card.document->m_hKardleWindow.load() : nullptr;
}

// Sends to the pane and waits until it is handled; false when the pane is gone or a stop came first.
bool SendToPane(const C &card, UINT message, WPARAM wParam, LPARAM lParam, std::stop_token stop) {
    while (!stop.stop_requested()) {
        const HWND window = PaneWindow(card);
        if (!window || !cvplat::IsWindow(window))
            return false;
        DWORD_PTR result = 0;
        if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kSendStepMs, &result))
            return true;
    }
    return false;
}

void PostToPane(const C &card, UINT message, WPARAM wParam, LPARAM lParam) {
    if (const HWND window = PaneWindow(card))
        PostMessageW(window, message, wParam, lParam);
}

void ClearWorking(C &card, bool stalled) {
    CCorvaneDoc *doc = card.document;
    const auto clear = [&] {
        card.flags &= ~C::working;
        if (stalled)
            card.flags |= C::stalled;
        card.requeue_count = 0;
    };
    if (!doc)
        return clear();
    std::lock_guard hold(doc->m_CardLock);
    clear();
}

R *RecordAt(const CV_KWLIST_STRUCT_T &list, int i) {
    return reinterpret_cast<R *>(list.keys[i]);
}

fs::path Native(std::u16string_view text) {
    return fs::path(cvplat::Utf16ToUtf8(text));
}

std::u16string Wide(const fs::path &path) {
    return cvplat::Utf8ToUtf16(path.string());
}

bool EqualNoCase(char16_t a, char16_t b) {
    return std::towlower(static_cast<wint_t>(a)) == std::towlower(static_cast<wint_t>(b));
}

// The part of a card path below the card's current root. A card that came back under another mount point
// keeps its paths' parts below the mount point they were written under. Nothing for a path elsewhere, or
// one that would climb out of the card.
std::optional<fs::path> BelowRoot(const C &card, std::u16string_view path) {
    if (path.empty())
        return std::nullopt;
    const fs::path root = Native(card.root_path);
    const fs::path full = Native(path);
    fs::path relative = full.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") {
        relative.clear();
        const cvplat::VolumeMap &volumes = cvdesk::ProgramVolumes();
        const std::optional<cvplat::Volume> card_volume = volumes.VolumeOfPath(root);
        const std::optional<cvplat::Volume> path_volume = volumes.VolumeOfPath(full);
        // Only a card, never a folder source, is taken over from another mount point, and only from another
        // removable volume's.
        if (card_volume && card_volume->mountPoint == root && path_volume &&
            path_volume->driveType == DRIVE_REMOVABLE && path_volume->mountPoint != root)
            relative = full.lexically_relative(path_volume->mountPoint);
    }
    if (relative.empty() || relative.is_absolute())
        return std::nullopt;
    for (const fs::path &part : relative)
        if (part == ".." || part == ".")
            return std::nullopt;
    return relative;
}

std::u16string UnderRoot(const C &card, const fs::path &relative) {
    return Wide(Native(card.root_path) / relative);
}

// Whether the file can be opened for reading below the card's root, with no link followed.
bool Readable(const cvplat::RootFolder &root, const fs::path &relative) {
    if (!root.IsOpen())
        return false;
    const cvplat::UniqueFd fd(root.OpenBelow(relative, O_RDONLY | O_NONBLOCK));
    return fd.IsOpen();
}

std::u16string FileNameOf(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// A temporary four-character name start for a renaming pass at `now`: a letter, a digit and two letters
// from the SHA-1 of the time and the attempt, unlike the start of any name the pass renames.
std::u16string TemporaryCode(std::uint64_t now, const CV_KWLIST_STRUCT_T &renumber) {
    for (int attempt = 1;; ++attempt) {
        char buffer[64] = {};
        std::snprintf(buffer, sizeof buffer, "%d %d", static_cast<std::int32_t>(now & 0xFFFFFFFFu), attempt);
        std::uint32_t digest[5] = {};
        CvMarkup_Sha1Interval(reinterpret_cast<const std::uint8_t *>(buffer), 0, 12, digest, 0);
        const std::u16string code{
            static_cast<char16_t>(u'a' + digest[0] % 26), static_cast<char16_t>(u'0' + digest[1] % 10),
            static_cast<char16_t>(u'a' + digest[2] % 26), static_cast<char16_t>(u'a' + digest[3] % 26)};
        bool taken = false;
        for (int i = 0; i < renumber.count && !taken; ++i) {
            const R *record = RecordAt(renumber, i);
            const std::u16string name = record && record->source_path ? FileNameOf(record->source_path) : u"";
            taken = name.size() >= 4 && std::equal(code.begin(), code.end(), name.begin(), EqualNoCase);
        }
        if (!taken)
            return code;
    }
}

// One photo of the card on its way to its new number.
struct Renaming {
    R *record = nullptr;
    std::u16string former;  // its path as the card's list knows it
    std::u16string current; // the same below the card's current root
    std::u16string temporary, final;
    enum State { waiting, temporary_name, final_name, gone } state = waiting;
};

fs::path Relative(const C &card, std::u16string_view path) {
    return Native(path).lexically_relative(Native(card.root_path));
}

void Log(const char *lead, std::u16string_view a, const char *middle, std::u16string_view b) {
    CVGUI_DEBUG(1) << lead << cvplat::Utf16ToUtf8(a) << middle << cvplat::Utf16ToUtf8(b) << std::endl;
}

// Puts every photo of the pass that has moved back under its former name, and its former name back in the
// card's list.
void RollBack(C &card, const cvplat::RootFolder &root, std::vector<Renaming> &renamings) {
    CCorvaneDoc *doc = card.document;
    for (Renaming &r : renamings) {
        const std::u16string &now = r.state == Renaming::temporary_name ? r.temporary
                                    : r.state == Renaming::final_name   ? r.final
                                                                        : std::u16string();
        if (now.empty())
            continue;
        if (Rename(root, Relative(card, now), Relative(card, r.current)) != 0) {
            Log("Had a problem renaming ", now, " back to ", r.current);
            continue;
        }
        if (r.state == Renaming::final_name && doc)
            doc->ReplacePathInList(&card.previously_shared_list, r.final.c_str(), r.former.c_str());
        r.state = Renaming::waiting;
    }
}

// The two renaming sweeps: every photo to renumber first under a temporary name, then under its final
// one, so that numbers may pass one another. 1 when a photo does not lie under the card's root; the pass
// then ends before anything moves.
int RenumberCardPhotos(C &card, std::uint64_t now) {
    CV_KWLIST_STRUCT_T &list = card.renumber_list;
    if (list.count == 0)
        return 0;
    CCorvaneDoc *doc = card.document;
    std::vector<Renaming> renamings;
    for (int i = 0; i < list.count; ++i) {
        R *record = RecordAt(list, i);
        if (!record || !record->source_path)
            continue;
        const std::optional<fs::path> below = BelowRoot(card, record->source_path);
        if (!below)
            return 1;
        Renaming &r = renamings.emplace_back();
        r.record = record;
        r.former = record->source_path;
        r.current = UnderRoot(card, *below);
    }
    cvplat::RootFolder root;
    if (!root.Open(Native(card.root_path)))
        return 0;
    const std::u16string code = TemporaryCode(now, list);
    const std::u16string prefix(std::u16string_view(card.card_photo_pattern).substr(0, 4));
    for (Renaming &r : renamings) {
        std::u16string numbered;
        if (prefix.size() < 4 || MakeNumberedCardPath(nullptr, *r.record, r.current, numbered) != 0 ||
            numbered.size() < 12) {
            r.state = Renaming::gone;
            continue;
        }
        r.temporary = r.final = numbered;
        r.temporary.replace(numbered.size() - 12, 4, code);
        r.final.replace(numbered.size() - 12, 4, prefix);
    }

    // First sweep, from the last photo to the first.
    for (auto r = renamings.rbegin(); r != renamings.rend(); ++r) {
        if (r->state == Renaming::gone)
            continue;
        const fs::path from = Relative(card, r->current), to = Relative(card, r->temporary);
        int error = Rename(root, from, to);
        if (error == ENOENT) {
            if (doc)
                doc->ReplacePathInList(&card.previously_shared_list, r->former.c_str(), nullptr);
            r->state = Renaming::gone;
            continue;
        }
        if (error != 0)
            error = Rename(root, from, to);
        if (error != 0) {
            Log("Had a problem renaming ", r->current, " to ", r->temporary);
            RollBack(card, root, renamings);
            return 0;
        }
        r->state = Renaming::temporary_name;
    }

    // Second sweep: the final names. A name another file holds is made unique; any other failure puts the
    // whole pass back, so no photo is left under a temporary name.
    for (auto r = renamings.rbegin(); r != renamings.rend(); ++r) {
        if (r->state != Renaming::temporary_name)
            continue;
        const fs::path from = Relative(card, r->temporary);
        int error = Rename(root, from, Relative(card, r->final));
        if (error == EEXIST) {
            Log("Had a problem renaming ", r->former, " to ", r->temporary);
            const std::u16string unique = CFileName(r->final).MakeUniqueName(u"extr");
            error = unique.empty() ? EEXIST : Rename(root, from, Relative(card, unique));
            if (error == 0)
                r->final = unique;
        }
        if (error != 0) {
            Log("Had a problem renaming ", r->temporary, " to ", r->final);
            RollBack(card, root, renamings);
            return 0;
        }
        r->state = Renaming::final_name;
        if (doc)
            doc->ReplacePathInList(&card.previously_shared_list, r->former.c_str(), r->final.c_str());
    }
    return 0;
}

void ReportPutBackFailure(const C &card, const std::u16string &destination) {
    const std::u16string text =
        cvtext::Help("Messages/Panes/Corvanely/Notices/Could Not Return File/Part1 as help/Corvane failed to put the "
                     "adjusted file") +
        u" (" + destination + u") " +
        cvtext::Help("Messages/Panes/Corvanely/Notices/Could Not Return File/Part2 as help/back on the card. The "
                     "process cannot continue.");
    // Not waited for: the GUI thread may be joining this worker.
    cvgui::MessageBoxNoWait(PaneWindow(card), text, std::u16string(), MB_OK);
}

// Writes the adjusted copies of the card's own photos back onto it under camera names. Stops at the first
// copy that cannot be made, with the user told.
void PutBackCardPhotos(C &card, std::stop_token stop) {
    CCorvaneDoc *doc = card.document;
    cvplat::RootFolder root;
    const bool open = root.Open(Native(card.root_path));
    const int code = card.time_zone_code;
    CV_KWLIST_STRUCT_T &list = card.putback_list;
    for (int i = 0; open && i < list.count && !stop.stop_requested(); ++i) {
        const R *entry = RecordAt(list, i);
        // The empty pair the strip appends after each harvest, wherever it stands.
        if (!entry || !entry->source_path || !entry->card_path)
            continue;
        const std::optional<fs::path> below = BelowRoot(card, entry->card_path);
        if (!below)
            continue;
        const std::u16string onCard = UnderRoot(card, *below);
        const std::u16string folder = Wide(Native(onCard).parent_path());
        char16_t *made = MakeRenamedFileName(onCard.c_str(), folder.c_str(), u"", entry->number,
                                             card.card_photo_pattern, static_cast<DWORD>(entry->second_time),
                                             static_cast<DWORD>(entry->second_time >> 32), code);
        std::u16string destination = made ? made : u"";
        CvMarkupFree(made);
        const std::u16string source = entry->source_path;
        if (destination.empty() || FileNameOf(source).size() > 12)
            continue;
        const std::uint32_t image = CvDbE_SpecifyImageFilenameU(source.c_str(), card.separator, 1);
        if (image == 0)
            continue;
        CvDb_SetIntransit(image);
        const auto copy = [&](const std::u16string &to) -> DWORD {
            const std::optional<fs::path> relative = BelowRoot(card, to);
            if (!relative)
                return ERROR_ACCESS_DENIED;
            return cvplat::CopyFileBelow(source.c_str(), root, *relative, card.abort_slot) ? 0 : GetLastError();
        };
        DWORD error = copy(destination);
        for (int retry = 0; error != 0 && error != kErrorFileExists && error != kErrorDiskFull && retry < 5; ++retry)
            error = Pause(stop, 1s) ? copy(destination) : ERROR_REQUEST_ABORTED;
        if (error == kErrorFileExists && entry->number < 10000) {
            Log("Had a problem renaming ", source, " to ", destination);
            const std::u16string unique = CFileName(destination).MakeUniqueName(u"");
            Log("used the name ", unique, " instead", u"");
            error = unique.empty() ? kErrorFileExists : copy(unique);
            if (error == 0) {
                destination = unique;
            } else {
                Log("failed to compute a unique name for the copy to ", unique, "", u"");
                error = kErrorDiskFull;
            }
        } else if (error == kErrorFileExists) {
            error = 0; // a file of a numbered folder already there counts as the copy
        }
        if (error != 0) {
            ReportPutBackFailure(card, destination);
            CvDb_ClearIntransit(image);
            break;
        }
        if (doc)
            doc->SetNameValue(&card.previously_shared_list, destination.c_str(), entry->second_time, 0);
        CvDb_ClearIntransit(image);
    }
    EmptyCardRecordList(card.putback_list);
}

void MarkInTransit(const CV_KWLIST_STRUCT_T &list, bool set) {
    for (int i = 0; i < list.count; ++i)
        if (const R *record = RecordAt(list, i); record && record->image > 0) {
            if (set)
                CvDb_SetIntransit(static_cast<std::uint32_t>(record->image));
            else
                CvDb_ClearIntransit(static_cast<std::uint32_t>(record->image));
        }
}

} // namespace

namespace cvkardle {

void SetCardRenameHook(CardRename hook) {
    std::lock_guard hold(g_renameMutex);
    g_renameHook = std::move(hook);
}

} // namespace cvkardle

// --- Starting a worker ------------------------------------------------------------------------------------

LRESULT CKardleView::OnStartCardWorker(WPARAM, LPARAM lParam) {
    auto *card = reinterpret_cast<KARDLE_CARD *>(lParam);
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!card || !doc)
        return 0;
    // The strip asks for the worker when the last harvested file arrives, while the card's harvest may still
    // write the card's file: the harvest's end asks again then (exactly one of the two takes the request).
    for (HarvestThread &h : m_harvests) {
        if (h.card != card || h.done->load())
            continue;
        h.workerWanted->store(true);
        if (!h.done->load() || !h.workerWanted->exchange(false))
            return 0;
        break;
    }
    doc->StartCardWorker(
        card, [this](KARDLE_CARD *pCard, std::stop_token stop) { return CardWorkerThread(pCard, std::move(stop)); });
    return 0;
}

// --- The worker -------------------------------------------------------------------------------------------

int CKardleView::CardWorkerThread(KARDLE_CARD *pCard, std::stop_token stop) {
    C &card = *pCard;
    CCorvaneDoc *doc = card.document;
    const std::shared_ptr<KardleProgress> progress = m_progress;
    const auto stopped = [&] {
        ClearWorking(card, false);
        WriteCardInfo(pCard, 1);
        return 0;
    };
    if (!Pause(stop, 2s))
        return stopped();
    if (card.queue_others_request) {
        card.queue_others_request = 0;
        if (doc)
            doc->QueueOtherCards(pCard);
    }
    for (;;) {
        if (doc) {
            std::lock_guard hold(doc->m_CardLock);
            card.flags = (card.flags & ~C::queued) | C::working;
            card.requeue_count = 0;
        }
        if (card.flags & (C::copy_to_card | C::camera_incompatible)) {
            card.pool_sample_time = Now(card) - 5;
            SelectPoolPhotosForCard(pCard, 1);
            if (PlanPoolForCard(pCard, 0) == 0) {
                card.flags |= C::popup_needed;
                ClearWorking(card, true);
                WriteCardInfo(pCard, 1);
                PostToPane(card, kWmFromCardProgress, kFromCardNothing, 0);
                return 0;
            }
            if (doc)
                doc->SetCardSetSampleTime(card.source_guid, card.pool_sample_time);
            ExchangeCardFiles(pCard, stop);
        }
        card.last_write_time = Now(card);
        if (stop.stop_requested())
            return stopped();
        // A batch that never reports does not keep the card: the abort slot and its removal end the wait.
        const bool waiting = progress->resizeTotal != progress->resizeDone && !Aborted(card) && Listed(card);
        bool again = false;
        {
            std::unique_lock<CCriticalSection> hold;
            if (doc)
                hold = std::unique_lock(doc->m_CardLock);
            again = card.requeue_count != 0 || waiting;
            if (!again) {
                card.flags &= ~C::working;
                card.requeue_count = 0;
            }
        }
        if (!again)
            break;
        if (!Pause(stop, 1s))
            return stopped();
    }
    WriteCardInfo(pCard, 0);
    if (doc && (card.flags & kRemoveWhenDone))
        doc->RemoveCard(card.root_path);
    PostToPane(card, kWmFromCardProgress, kFromCardNothing, 0);
    return 0;
}

// --- One exchange pass ------------------------------------------------------------------------------------

int CKardleView::ExchangeCardFiles(KARDLE_CARD *pCard, std::stop_token stop) {
    C &card = *pCard;
    if (card.share_list.count == 0 && card.pool_candidates.count == 0 && card.putback_list.count == 0)
        return 0;
    const std::shared_ptr<KardleProgress> progress = m_progress;
    const int shares = card.share_list.count;
    MarkInTransit(card.pool_candidates, true);
    SendToPane(card, WM_KARDLE_NOTICE, kResizeAnnounce, shares, stop);
    MarkInTransit(card.share_list, true);
    // Files that no copy step will take give their marks back.
    const auto giveBack = [&] {
        MarkInTransit(card.pool_candidates, false);
        MarkInTransit(card.share_list, false);
    };
    if (!(card.flags & C::camera_incompatible))
        NumberCardPhotos(pCard);
    if (RenumberCardPhotos(card, Now(card)) != 0 || stop.stop_requested()) {
        giveBack();
        return stop.stop_requested() ? 0 : 1;
    }
    PutBackCardPhotos(card, stop);

    const bool copying = (card.flags & C::kardle_mode) != 0;
    if (card.printable_list.count > 0 && copying && !stop.stop_requested())
        PutFilesOnCard(pCard, 1, stop);
    if (shares > 0) {
        // The batches announced before this one are finished first; the card's removal, the abort slot and
        // a stop end the wait.
        while (progress->resizeDone < progress->resizeTotal - shares && !Aborted(card) && Listed(card) &&
               Pause(stop, 1s)) {
        }
        CThumbsListCtrl *strip = card.document ? card.document->m_pThumbsList : nullptr;
        if (copying && strip && !stop.stop_requested()) {
            const bool small = (card.flags & C::downscale_always) ||
                               ((card.flags & C::downscale_if_necessary) && (card.flags & C::downscaling_in_force));
            const int width = small ? 1024 : static_cast<int>(card.new_camera_max_x);
            const int height = small ? 768 : static_cast<int>(card.new_camera_max_y);
            const std::u16string folder = std::u16string(card.root_path) + u"/" + card.card_photo_path;
            strip->ReduceResolution(&card.share_list, &card.previously_shared_list, kCardResizeOptions, width, height,
                                    small ? 70 : 100, folder.c_str(), card.abort_slot);
        } else {
            MarkInTransit(card.share_list, false);
        }
    }
    if (card.pool_candidates.count > 0) {
        if (copying && !stop.stop_requested())
            PutFilesOnCard(pCard, 2, stop);
        else
            MarkInTransit(card.pool_candidates, false);
    }
    return 0;
}

// --- Numbering --------------------------------------------------------------------------------------------

void NumberCardPhotos(KARDLE_CARD *pCard) {
    if (!pCard)
        return;
    C &card = *pCard;
    if ((card.flags & C::camera_incompatible) || card.next_camera_number == -1 || !card.card_photo_path[0] ||
        !card.card_photo_pattern[0])
        return;
    EmptyCardRecordList(card.renumber_list);
    const std::u16string_view root(card.root_path);

    std::uint64_t earliest = ~0ull;
    bool any = false;
    for (CV_KWLIST_STRUCT_T *list : {&card.share_list, &card.printable_list, &card.pool_candidates})
        for (int i = 0; i < list->count; ++i)
            if (R *record = RecordAt(*list, i)) {
                earliest = std::min(earliest, record->second_time);
                record->number = -1;
                any = true;
            }
    if (!any)
        return;

    // The card's known photos, under its current root, with their numbers.
    struct Known {
        std::uint64_t time;
        std::u16string path;
        fs::path below;
        std::int32_t number;
    };
    std::vector<Known> known;
    for (int i = 0; i < card.previously_shared_list.count; ++i) {
        const auto *path = reinterpret_cast<const char16_t *>(card.previously_shared_list.keys[i]);
        const std::optional<fs::path> below = path ? BelowRoot(card, path) : std::nullopt;
        if (!below)
            continue;
        const std::u16string current = UnderRoot(card, *below);
        const std::int32_t n = ParseCameraFileNumber(current, root);
        if (n >= 0)
            known.push_back({card.previously_shared_list.values[i], path, *below, n});
    }
    std::int32_t highest = -1, lowestAfter = 0x7FFFFFFF, highestBefore = 0;
    for (const Known &k : known) {
        highest = std::max(highest, k.number);
        if (k.time > earliest)
            lowestAfter = std::min(lowestAfter, k.number);
        if (k.time < earliest)
            highestBefore = std::max(highestBefore, k.number);
    }

    // The photos taken after the first incoming one move up to make room, when they can be renamed.
    cvplat::RootFolder rootFolder;
    rootFolder.Open(Native(root));
    std::int32_t movedMax = 0, movedMin = 0x7FFFFFFF;
    card.renumber_list.owned = 1;
    for (const Known &k : known) {
        if (k.number < lowestAfter)
            continue;
        const std::u16string_view p(k.path);
        const bool camera_name = p.size() > 13 && p[p.size() - 13] == card.separator && p[p.size() - 4] == u'.';
        if (!camera_name || !Readable(rootFolder, k.below))
            continue;
        auto *record = static_cast<R *>(CvMarkup_Calloc(1, sizeof(R), "shRe"));
        if (!record)
            continue;
        record->kind = R::renumbered;
        record->marker = R::marker_value;
        record->number = -2;
        record->source_record_value = -1;
        record->second_time = k.time;
        std::copy_n(card.card_photo_pattern, std::min<std::size_t>(8, std::size(card.card_photo_pattern)),
                    record->name_pattern);
        record->name_pattern[8] = u'\0';
        record->source_path = static_cast<char16_t *>(CvMarkup_Calloc(p.size() + 1, sizeof(char16_t), "fp01"));
        if (!record->source_path) {
            FreeCardRestoreEntry(record);
            continue;
        }
        std::copy(p.begin(), p.end(), record->source_path);
        CvMarkup_ModifyKwList(&card.renumber_list, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "shRe");
        movedMax = std::max(movedMax, k.number);
        movedMin = std::min(movedMin, k.number);
    }

    for (int i = 0; i < card.putback_list.count; ++i) {
        R *entry = RecordAt(card.putback_list, i);
        if (!entry || !entry->card_path || !entry->card_path[0])
            continue;
        const std::optional<fs::path> below = BelowRoot(card, entry->card_path);
        const std::int32_t n = below ? ParseCameraFileNumber(UnderRoot(card, *below), root) : -1;
        if (n < 0)
            continue;
        highest = std::max(highest, n);
        if (n <= highestBefore)
            highestBefore = n - 1;
        earliest = std::min(earliest, entry->second_time);
        entry->number = -1;
    }
    for (int i = 0; i < card.card_file_list.count; ++i)
        if (const auto *path = reinterpret_cast<const char16_t *>(card.card_file_list.values[i]))
            highest = std::max(highest, ParseCameraFileNumber(path, root));

    std::int32_t &next = card.next_camera_number;
    const std::int32_t folder = movedMax / 10000;
    if ((folder == movedMin / 10000 && folder != 0) ||
        (folder != movedMin / 10000 && next / 10000 == folder && lowestAfter / 10000 == folder)) {
        const std::int32_t base = highest / 10000 * 10000;
        const std::int32_t room = highest - base;
        const std::int32_t count = card.renumber_list.count;
        if (count > room)
            next = base + 1;
        else if (count >= highest - highestBefore)
            next = highestBefore;
        else
            next = highest - count;
    } else {
        if (next % 10000 == 0)
            ++next;
        EmptyCardRecordList(card.renumber_list);
    }

    // Everything numbered in the order of its time; the file number 0000 is never given.
    struct Slot {
        R *record;
        CV_KWLIST_STRUCT_T *list;
        int index;
    };
    std::vector<Slot> order;
    for (CV_KWLIST_STRUCT_T *list :
         {&card.putback_list, &card.share_list, &card.pool_candidates, &card.printable_list, &card.renumber_list})
        for (int i = 0; i < list->count; ++i)
            if (R *record = RecordAt(*list, i))
                order.push_back({record, list, i});
    std::stable_sort(order.begin(), order.end(),
                     [](const Slot &a, const Slot &b) { return CompareFileRecordsByTime(a.record, b.record) < 0; });
    std::int32_t k = 1;
    for (const Slot &slot : order) {
        std::int32_t number = next + k;
        if (number == 10000) {
            number = 1;
            k -= 9999;
        } else if (number % 10000 == 0) {
            ++k;
            number = next + k;
        }
        ++k;
        slot.record->number = number;
        slot.list->values[slot.index] = static_cast<uintptr_t>(static_cast<std::intptr_t>(number));
    }
}
