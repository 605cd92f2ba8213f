// CKardleView: one card's visit. Preparing an inserted card or a folder source, evaluating what is on
// it, the guest's decision, the harvest of its new photos into the event's pool folder on a thread of
// the pane, putting pool photos onto it, and the progress of all cards with Skip.
#include "library/kardle_view.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/guid.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "library/card_info_file.h"
#include "library/card_photo_facts.h"
#include "library/kardle_view_internal.h"
#include "library/media_copy_engine.h"
#include "library/pool_planning.h"
#include "library/program_volumes.h"
#include "metadata/file_compartments.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

using C = KARDLE_CARD;
using namespace cvkardle;

// Under the regression-test setting identifiers must repeat from run to run; the text keeps the shape
// that the card information file's reader accepts.
constexpr const char *kRegressionGuid = "{00000000-0000-4000-8000-000000000000}";
// Start value that EvaluateCard puts into oldest_photo_time before it lists a card. It is a very
// large number, but its top bits are clear, so it stays positive even when read as a signed value.
constexpr std::uint64_t kNoOldest = 0x0FFFFFFFFFFFFFFFull;
// The send that starts a card's worker is repeated in these steps until it is taken or the thread is
// asked to stop, so that closing the pane never waits on it.
constexpr UINT kSendStepMs = 200;

// Cuts the text to N - 1 units and fills the whole rest of the field with zeros, so the field is
// terminated and no tail of a longer earlier text survives. With N = 5, "abcdef" is stored as
// "abcd", and a following "x" leaves four zeros behind it.
template <std::size_t N> void SetText(char16_t (&field)[N], std::u16string_view text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, field);
    std::fill(field + n, field + N, u'\0');
}

std::u16string U(const char *text) {
    return cvplat::Utf8ToUtf16(text);
}

std::u16string Number(long long value) {
    return U(std::to_string(value).c_str());
}

// Code 24 is offset zero and each step is half an hour: 27 gives 1 hour and 30 minutes. Division
// and remainder both round toward zero, so 21 gives -1 hour and -30 minutes, with the same sign on
// both parts.
void ZoneOf(int code, int &hours, int &minutes) {
    hours = (code - 24) / 2;
    minutes = 30 * ((code - 24) % 2);
}

std::uint64_t Now(const C &card) {
    int hours = 0, minutes = 0;
    ZoneOf(card.time_zone_code, hours, minutes);
    return CvMarkup_GetTimeString(nullptr, 0, 1, hours, minutes);
}

// In regression mode each call answers the same text, so cards cannot be told apart by their
// identifiers there.
std::string NewGuid() {
    return RegressionMode() ? std::string(kRegressionGuid) : cvplat::NewGuidText();
}

// A braced identifier has 38 characters and fits with its terminator; a longer text is cut by
// snprintf, which still terminates the field.
void StoreGuid(char (&field)[44], const std::string &guid) {
    std::snprintf(field, sizeof field, "%s", guid.c_str());
}

// Adds an entry with the time as key and a copy of the path as value. previously_shared_list is
// laid out the other way round, with paths as keys and times as values, so the two kinds of list
// cannot be swapped. If the copy cannot be allocated, the entry is left out without notice.
void AppendPath(CV_KWLIST_STRUCT_T &list, std::uint64_t time, std::u16string_view path) {
    auto *copy = static_cast<char16_t *>(CvMarkup_Calloc(path.size() + 1, sizeof(char16_t), "lifv"));
    if (!copy)
        return;
    std::copy(path.begin(), path.end(), copy);
    list.owned = 1;
    CvMarkup_ModifyKwList(&list, static_cast<uintptr_t>(time), reinterpret_cast<uintptr_t>(copy), CV_KW_APPEND, "impo");
}

// The names of the files the exchange has dealt with on this card (keys of previously_shared_list).
std::vector<std::u16string> SharedNames(const C &card, std::size_t offset) {
    // Gives one name per list entry, in list order. With the root "/media/A" the offset is 8, and
    // "/media/A/DCIM/1.JPG" becomes "/DCIM/1.JPG". The offset is clamped to the path's length
    // because substr throws beyond it; a null or shorter path yields an empty name.
    std::vector<std::u16string> names;
    for (int i = 0; i < card.previously_shared_list.count; ++i) {
        const auto *path = reinterpret_cast<const char16_t *>(card.previously_shared_list.keys[i]);
        const std::u16string_view view(path ? path : u"");
        names.emplace_back(view.substr(std::min(offset, view.size())));
    }
    return names;
}

// Drops the files already dealt with from a timed list, comparing the names below the card's root, so a
// card mounted elsewhere next time is still recognised.
void PruneAgainstShared(C &card, CV_KWLIST_STRUCT_T &list, std::uint64_t cutOff) {
    const std::size_t offset = std::u16string_view(card.root_path).size();
    PruneFileList(SharedNames(card, offset), &list, static_cast<int>(offset), cutOff);
}

std::uint64_t CutOffTime(const C &card) {
    // Only a positive adjustment moves the limit, and only to an earlier time: a start of 1000
    // with an adjustment of 60 gives 940, while -60 leaves 1000. The sign test also keeps a
    // negative number from being cast to a huge unsigned one.
    return card.pending_time_adjustment > 0
               ? card.event_start_time - static_cast<std::uint64_t>(card.pending_time_adjustment)
               : card.event_start_time;
}

std::vector<std::u16string> MediaExtensions(const C &card) {
    return card.document ? card.document->m_AllMediaExtensions : std::vector<std::u16string>{};
}

// Lists the card's media files from `from` on into card_file_list: every name, regular files only (a
// link on a guest's card could name any file of the computer's user). Answers the number listed.
int ListCard(C &card, std::uint64_t from) {
    // Emptied first, so each listing replaces the previous one instead of adding to it.
    EmptyCardPathList(card.card_file_list);
    return CThumbsListCtrl::EnumerateFolder(nullptr, &card.card_file_list, card.root_path, MediaExtensions(card), 1, 1,
                                            from, ~0ull, nullptr, nullptr, nullptr, nullptr, card.time_zone_code,
                                            CThumbsListCtrl::kEnumAnyName | CThumbsListCtrl::kEnumRegularOnly);
}

void ListWholeCard(C &card) {
    // Counts all media files on the card, whatever their time. Later pruning shortens
    // card_file_list but not this count, which lets EvaluateCard tell an empty card from one that
    // merely has nothing new.
    card.card_file_count = ListCard(card, 0);
    FindNewestCardPhotos(&card, card.newest_photo_path, static_cast<int>(std::size(card.newest_photo_path)));
}

void UpdateCameraNumber(C &card) {
    // The number only rises: with 57 known and 41 read from the newest photo it stays 57.
    // FillCardWorkingFields starts it at -1.
    const std::int32_t number = ParseCameraFileNumber(card.newest_photo_path, card.root_path);
    card.next_camera_number = std::max(card.next_camera_number, number);
}

CKardleView *PaneOf(const C &card) {
    return card.document ? card.document->m_pKardleView : nullptr;
}

bool CardListEmpty(CCorvaneDoc *doc) {
    // A missing document counts as an empty list, so callers need no null test of their own.
    if (!doc)
        return true;
    std::lock_guard hold(doc->m_CardLock);
    return doc->m_CardList.count == 0;
}

void SetCancelled(C &card) {
    CCorvaneDoc *doc = card.document;
    // Both bits change in one assignment, under the document's card lock when there is a document.
    // Only the flags are touched here; the card's cancel_event is not signalled.
    if (doc) {
        std::lock_guard hold(doc->m_CardLock);
        card.flags = (card.flags | C::cancelled) & ~C::queued;
    } else {
        card.flags = (card.flags | C::cancelled) & ~C::queued;
    }
}

void ShowFolderIgnored(const C &card, HWND owner) {
    const std::u16string text =
        cvtext::Help("Messages/Panes/Corvanely/Warnings/Ignore cancelled folder/Part1 as help/The folder at ") + u" " +
        card.root_path + u" " +
        cvtext::Help("Messages/Panes/Corvanely/Warnings/Ignore cancelled card/Part2 as help/was not added.");
    // The box is modal, so both callers go on to mark the card cancelled only after the user has
    // closed it.
    MessageBoxW(owner, text.c_str(), u"Add Folder", MB_OK);
}

// The UTF-8 form of an event text.
std::string Utf8(const char16_t *text) {
    return cvplat::Utf16ToUtf8(text ? std::u16string_view(text) : std::u16string_view());
}

// The card's initials as the copy jobs take them: up to four characters, padded with '_' to four.
std::u16string PaddedInitials(const C &card) {
    // "AB" becomes "AB__", "ABCDE" becomes "ABCD", and empty initials become "____".
    std::u16string initials(std::u16string_view(card.new_photographer_initials).substr(0, 4));
    initials.resize(4, u'_');
    return initials;
}

} // namespace

// --- Preparing a card -------------------------------------------------------------------------------------

void CKardleView::FillCardWorkingFields(KARDLE_CARD *card) {
    // The first step for inserted cards and folder sources alike. Evaluation and harvest rely on
    // what is set here: the document, the window to report to, the time zone, the abort slot and
    // the list ownership.
    CCorvaneDoc *doc = GetCorvaneDoc();
    card->document = doc;
    // The pane's map owns the event and the card holds a bare pointer to it, so the pointer is
    // good only while the map entry stands. Preparing the same card again replaces the event and
    // destroys the earlier one.
    auto &event = m_cancelEvents[card];
    event = std::make_unique<cvplat::Event>(true, false);
    card->cancel_event = event.get();
    // Harvest threads send their messages to this handle. The document's handle is preferred, and
    // the pane's own window stands in when there is no document or its handle is still null.
    card->pane_window = doc ? doc->m_hKardleWindow.load() : GetSafeHwnd();
    if (!card->pane_window)
        card->pane_window = GetSafeHwnd();
    // Without a document the code is 24, which ZoneOf turns into an offset of zero.
    card->time_zone_code = doc ? doc->m_nLocalTimeZone.load() : 24;
    // Only the current slot: resetting the others would undo a Skip still stopping earlier cards.
    card->abort_slot = &m_abortSlots[static_cast<std::size_t>(m_abortIndex)];
    // Stands for "no number known yet"; EvaluateCard treats values below 1 that way.
    card->next_camera_number = -1;

    // Paths here are native: the separator is the system's own.
    card->separator = u'/';
    card->flags |= C::queued;
    for (CV_KWLIST_STRUCT_T *list : {&card->previously_shared_list, &card->pre_sync_list, &card->card_file_list,
                                     &card->import_list, &card->pool_candidates, &card->share_list, &card->putback_list,
                                     &card->printable_list, &card->renumber_list, &card->fit_list})
        list->owned = 1;

    if (m_bKardleMode)
        card->flags |= C::kardle_mode;
    // The click time serves one card only. It is zeroed after the hand-over, so the next card
    // prepared gets a reference time of 0 and EvaluateCard leaves out the time adjustment for it.
    card->sync_reference_time = m_syncClickTime;
    card->sync_click_time = m_syncPhotoTime;
    m_syncClickTime = 0;
    if (m_syncButton.GetSafeHwnd()) {
        m_syncButton.SetWindowText(u"Click to Sync");
        m_syncButton.SetCheck(0);
    }
}

// Takes a snapshot of the pane's event settings. The harvest thread reads the event texts and the
// templates from the card, so later edits in the pane do not reach a harvest that is already
// running.
void CKardleView::CopyEventToCard(KARDLE_CARD *card) {
    // An empty or overlong folder leaves the card's field as it was. PrepareFolderCard turns away
    // the same two cases before it gets here.
    if (!m_poolFolder.empty() && m_poolFolder.size() <= 260)
        SetText(card->pool_folder, m_poolFolder);
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (CPictureView *pictures = doc ? doc->m_pPictureView : nullptr) {
        int slot = pictures->m_focusSlot;
        pictures->NextPreloadSlot(slot);
        pictures->SetFocusSlot(slot);
    }
    if (m_bAutoRotate)
        card->flags |= C::auto_rotate;
    SetText(card->location, m_location);
    SetText(card->caption, m_caption);
    SetText(card->new_event_name, m_eventName);
    for (int i = 0; i < 2; ++i) {
        // A template the pane does not have leaves the card's existing packet in place.
        if (!m_xmpTemplate[i])
            continue;
        void *old = card->template_packets[i];
        CvMarkup_Free(&old);
        const std::size_t n = std::strlen(m_xmpTemplate[i]);
        // The extra zeroed byte is the terminator, since memcpy copies only the n characters. If
        // the allocation fails the packet stays null, and HarvestFilesToPool then starts a job
        // without it.
        card->template_packets[i] = static_cast<char *>(CvMarkup_Calloc(n + 1, 1, "xml2"));
        if (card->template_packets[i])
            std::memcpy(card->template_packets[i], m_xmpTemplate[i], n);
    }
    card->event_start_time = m_eventStart;
}

// Answers 1 when the card has been taken in and 0 when it has been refused. Unlike
// PrepareFolderCard it does not evaluate the card; that is left to the caller.
int CKardleView::PrepareInsertedCard(KARDLE_CARD **ppCard) {
    KARDLE_CARD *card = ppCard ? *ppCard : nullptr;
    if (!card)
        return 0;
    FillCardWorkingFields(card);
    if (!card->root_path[0])
        return 0;
    // A nonzero answer marks the card as new, and for a new card EvaluateCard asks for a decision
    // instead of harvesting at once.
    if (ReadCardInfo(card) != 0)
        card->flags |= C::new_card;
    CCorvaneDoc *doc = GetCorvaneDoc();
    const bool othersListed = !CardListEmpty(doc);
    // Refused while the event is being set up, while another card is open in the pane unless the
    // pane waits for a sync, or while other cards are listed and this one has neither a pending
    // time adjustment nor a folder behind it. A second ordinary card put in beside a listed one
    // falls under the last case.
    if (m_paneState == kEventSetup || (m_pCard && m_paneState != kSyncWaiting) ||
        (othersListed && card->pending_time_adjustment == 0 && !(card->flags & C::folder_source))) {
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Panes/Corvanely/Card Inserted Too Soon/Part1 as help/It is too soon to "
                                 "insert a card.")
                        .c_str(),
                    nullptr, MB_OK);
        return 0;
    }
    if (!CheckPoolFolder()) {
        const std::u16string text =
            cvtext::Help("Messages/Panes/Corvanely/Remove Card/Part1 as help/The card at") + u" " + card->root_path +
            u" " +
            cvtext::Help("Messages/Panes/Corvanely/Remove Card/Part2 as help/must be removed. It will be ignored "
                         "until it is removed and re-inserted.");
        MessageBoxW(GetSafeHwnd(), text.c_str(), nullptr, MB_OK);
        return 0;
    }
    // Added only after every refusal above, so a card that was turned away never enters the
    // document's list. The emptiness test further up also depends on this order, as it must see
    // only the other cards.
    if (doc)
        doc->AddCard(card);
    CopyEventToCard(card);
    return 1;
}

// Adds and evaluates in one go. An empty root path answers 1 with nothing added or evaluated. An
// unusable pool folder answers 0, at which point the document already lists the card.
int CKardleView::PrepareFolderCard(KARDLE_CARD *pCard) {
    if (!pCard)
        return 0;
    FillCardWorkingFields(pCard);
    // In these two states the pane is collecting the user's input, and switching to busy would
    // take that away.
    if (m_paneState != kEventSetup && m_paneState != kDecision)
        SetPaneState(kBusy);
    if (pCard->root_path[0]) {
        if (CCorvaneDoc *doc = GetCorvaneDoc())
            doc->AddCard(pCard);
        if (m_poolFolder.empty() || m_poolFolder.size() > 260)
            return 0;
        CopyEventToCard(pCard);
        EvaluateCard(pCard);
    }
    return 1;
}

int CKardleView::CheckPoolFolder() {
    // MakePoolFolder answers 0 for success. When the first form works nothing is shown; when only
    // the second works, the status text tells the user where the files now go. Only the failure of
    // both yields 0.
    if (MakePoolFolder(1) == 0)
        return 1;
    if (MakePoolFolder(0) != 0)
        return 0;
    if (CCorvaneDoc *doc = GetCorvaneDoc()) {
        const std::u16string text =
            cvtext::Help("Messages/Panes/Corvanely/Status/Tray Folder/The files are stored at") + u" '" + m_poolFolder +
            u"'";
        doc->SetStatusText(text.c_str());
    }
    return 1;
}

// --- Evaluating a card ------------------------------------------------------------------------------------

void AssignCardSetGuid(KARDLE_CARD *pCard) {
    // An existing identifier is kept. SelectPoolPhotosForCard compares it with the source text of
    // pool photos to recognise the card's own, so a new one would make the guest's earlier photos
    // look like somebody else's.
    if (!pCard || pCard->source_guid[0])
        return;
    StoreGuid(pCard->source_guid, NewGuid());
    pCard->flags |= C::camera_viewable;
    WriteCardInfo(pCard, 1);
}

// Ends in one of four ways: the card is cancelled because it cannot be written, the evaluation
// stops for lack of a pane, a harvest starts without asking, or the pane shows the decision. The
// order matters, since listing, time adjustment, pattern and pruning each use what the step before
// left on the card.
void EvaluateCard(KARDLE_CARD *pCard) {
    if (!pCard)
        return;
    C &card = *pCard;
    CCorvaneDoc *doc = card.document;
    CKardleView *view = PaneOf(card);
    const bool folder = (card.flags & C::folder_source) != 0;

    card.card_file_count = 0;
    // An inserted card starts with both copy directions on and its camera judged afresh. A folder
    // source keeps the flags it came with.
    if (!folder) {
        card.flags |= C::copy_from_card | C::copy_to_card;
        card.flags &= ~C::camera_incompatible;
    }
    // Tested before all else because the identifiers assigned below are written to the card at
    // once.
    if (!IsCardWritable(pCard)) {
        if (view) {
            view->SetRemark(cvtext::Label("Messages/Panes/Corvanely/Main Remark/Not Writable/This card cannot be "
                                          "written. Please remove card, inspect card and reader"));
            view->m_pCard = nullptr;
            view->SetPaneState(CKardleView::kDone, TRUE);
        }
        if (folder) {
            ShowFolderIgnored(card, card.pane_window);
            SetCancelled(card);
            // Asked after SetCancelled, so the answer already takes this card's cancellation into
            // account.
            if (view && doc && doc->AreAllCardsIdle())
                view->SetPaneState(CKardleView::kWaitingForCard);
        } else {
            SetCancelled(card);
        }
        return;
    }
    if (!folder && CKardleView::ReadCardInfo(pCard) != 0)
        card.flags |= C::new_card;
    if (!card.card_guid[0]) {
        StoreGuid(card.card_guid, NewGuid());
        WriteCardInfo(pCard, 1);
    }
    if (doc)
        doc->SetCardTime(pCard, 0);
    AssignCardSetGuid(pCard);
    if (view) {
        // The length is that of the pane's field, so the card's source_guid must be at least as
        // large.
        std::memcpy(view->m_lastSourceGuid, card.source_guid, sizeof view->m_lastSourceGuid);
        view->m_bSameUser = 0;
    }

    ULONGLONG freeToUser = 0, total = 0, totalFree = 0;
    // When the query fails, the two free-space fields keep the values they had.
    if (cvdesk::ProgramVolumes().GetDiskFreeSpace(cvplat::Utf16ToUtf8(card.root_path), freeToUser, total, totalFree)) {
        card.card_free_bytes = freeToUser;
        card.card_total_free_bytes = totalFree;
    }

    // Clears what an earlier evaluation found. A newest time still at 0 after the listing means no
    // dated photo turned up, and the time adjustment is then left out.
    card.oldest_photo_time = kNoOldest;
    card.second_newest_photo_time = 0;
    card.newest_photo_time = 0;
    SetText(card.newest_photo_path, u"");
    EmptyCardPathList(card.card_file_list);

    // Compares the pane's event with the one recorded on the card. It matters only when nothing
    // new is found: a card returning within the same event is then not asked about again.
    const bool sameEvent = view && view->m_eventName == std::u16string_view(card.event_name);
    card.cut_off_time = CutOffTime(card);

    ListWholeCard(card);
    // The first listing is needed to learn the newest photo's time, which the adjustment works
    // from. The card is then listed again, and the reference time is cleared so that a later
    // evaluation does not adjust a second time.
    if (card.sync_reference_time != 0) {
        if (card.newest_photo_time != 0)
            ComputeTimeAdjustment(pCard, card.sync_reference_time);
        ListWholeCard(card);
        card.sync_reference_time = 0;
    }
    DeriveCardPhotoPattern(pCard);
    // Without a name pattern or a photo folder, copying is switched off in both directions. An
    // excluded maker loses only the direction to the card, so its photos can still be harvested.
    if (!card.card_photo_pattern[0] || !card.card_photo_path[0]) {
        card.flags |= C::camera_incompatible;
        card.flags &= ~(C::copy_to_card | C::copy_from_card | C::camera_viewable);
    } else if (IsExcludedMaker(card.camera_manufacturer)) {
        card.flags |= C::camera_incompatible;
        card.flags &= ~(C::copy_to_card | C::camera_viewable);
    }
    if (card.flags & C::camera_incompatible)
        SetText(card.card_photo_path, u"");
    // Taken before pruning, because the newest file on the card may be one that was already
    // shared. Pruning would drop it from the list, and its higher number would go unnoticed.
    if ((card.flags & C::copy_to_card) && card.card_file_list.count > 0 && card.newest_photo_path[0])
        UpdateCameraNumber(card);
    if (!folder)
        PruneAgainstShared(card, card.card_file_list, card.cut_off_time);
    FindNewestCardPhotos(pCard, card.newest_photo_path, static_cast<int>(std::size(card.newest_photo_path)));
    // Looks again after pruning, either because files remain or because the first look gave no
    // usable number.
    if ((card.flags & C::copy_to_card) && card.newest_photo_path[0] &&
        (card.card_file_list.count > 0 || card.next_camera_number < 1))
        UpdateCameraNumber(card);

    ReadCameraIdentity(pCard);
    if (!view)
        return;
    // Replaces the whole-card list with one that starts near the event's beginning;
    // card_file_count still holds the count of the whole card.
    view->ListCardFiles(pCard);
    view->SelectPoolPhotosForCard(pCard, 1);
    int plan = PlanPoolForCard(pCard, 0);

    bool decide = false;
    // With nothing to give and the space limited, the plan is treated as not fitting, so the guest
    // is asked instead of an empty copy being started.
    if (card.pool_candidates.count == 0 && card.share_list.count == 0 && (card.flags & C::space_limited))
        plan = 0;
    // A plan of 0 means that the photos do not fit, and that alone calls for a decision. Otherwise
    // a known card with 12 unseen photos passes all the branches and is harvested at once; with
    // none unseen it is asked about only if the event has changed.
    if (plan == 0) {
        decide = true;
    } else if (!(card.flags & C::new_card) && card.card_file_count == 0 && !view->m_bAskNewSettings) {
        // A known but empty card yields no pattern and lost this flag above; it is switched on
        // again so that the card can still receive photos. With the photo path blank,
        // PutFilesOnCard would build a target directly under the card's root.
        card.flags |= C::copy_to_card;
        SetText(card.card_photo_path, u"");
    } else if ((card.flags & (C::new_card | C::sync_done)) || (card.card_file_list.count == 0 && !sameEvent) ||
               view->m_bAskNewSettings) {
        decide = true;
    }

    if (!decide) {
        // No card is open for decision any more, so Proceed and Cancel find nothing to act on
        // while the harvest runs.
        view->m_pCard = nullptr;
        view->SetPaneState(CKardleView::kBusy);
        view->StartHarvest(pCard);
        return;
    }
    view->ShowDecision(pCard, plan);
}

// Makes the card the one that OnKardleProceed and OnCancelCard act on. The lists are built again
// here, so the counts shown match the card's current flags.
void CKardleView::ShowDecision(KARDLE_CARD *pCard, int plan) {
    C &card = *pCard;
    m_pCard = pCard;
    ListCardFiles(pCard);
    // The plan passed in survives only for cards with neither flag; for the others the fresh fit
    // check replaces it.
    if (card.flags & (C::copy_to_card | C::camera_incompatible)) {
        SelectPoolPhotosForCard(pCard, 1);
        PlanPoolForCard(pCard, 0);
        plan = CheckPoolFitsCard(pCard);
    }
    // Name and initials from the card are used only where nothing newer has been entered, so
    // showing the decision again does not undo an edit stored earlier.
    if (!card.new_photographer_name[0])
        SetText(card.new_photographer_name, card.photographer_name);
    if (!card.new_photographer_initials[0])
        SetText(card.new_photographer_initials, card.photographer_initials);
    m_photographerEdit.SetWindowText(card.new_photographer_name);
    m_initialsEdit.SetWindowText(card.new_photographer_initials);
    m_statisticsStatic.SetWindowText(
        (Number(card.card_set_pool_count) + u" " +
         cvtext::Help("Messages/Panes/Corvanely/Statistics Messages/Part 1 as help/system photos are from your "
                      "memory cards"))
            .c_str());
    // After a sync the remark already on display is left standing.
    if (!(card.flags & C::sync_done)) {
        const std::u16string adjust = cvtext::Help(
            "Messages/Panes/Corvanely/Main Remark/Salutation/Salutation/Part 1 as help/Please adjust and confirm "
            "settings");
        if (plan == 0)
            SetRemark(cvtext::Help("Messages/Panes/Corvanely/Main Remark/Salutation/Card Full/Part 1 as help/Your card "
                                   "would be too full if all the available files are sent to it. Please change some "
                                   "advanced settings.") +
                      u".");
        else if (!card.new_photographer_name[0])
            SetRemark(adjust + u".");
        else
            SetRemark(cvtext::Label("Messages/Panes/Corvanely/Main Remark/Salutation/Main Remark/Welcome back") + u" " +
                      card.new_photographer_name + u" " + adjust + u".");
    }
    m_fromCountStatic.SetWindowText(Number((card.flags & C::copy_from_card) ? card.card_file_list.count : 0).c_str());
    if (plan != 0) {
        m_toCountStatic.SetWindowText(Number(card.pool_candidates.count + card.share_list.count).c_str());
    } else {
        // The needed amounts are in KiB, so the free bytes are divided by 1024 to match.
        // Candidates of 40000 and a rewrite of 2000 against 30000 free are shown as "(42000/30000
        // kB)".
        const std::uint64_t needed = card.kib_candidates + card.kib_share + card.kib_extra + card.kib_card_rewrite;
        m_toCountStatic.SetWindowText(
            (cvtext::Label("Messages/Panes/Corvanely/Status Display/Not all will fit/Not enough space. Please change "
                           "settings: ") +
             u" (" + Number(static_cast<long long>(needed)) + u"/" +
             Number(static_cast<long long>(card.card_total_free_bytes / 1024)) + u" kB)")
                .c_str());
    }
    SetPaneState(kDecision);
}

void CKardleView::ListCardFiles(KARDLE_CARD *pCard) {
    if (!pCard)
        return;
    C &card = *pCard;
    card.date_photos_taken_from_card = Now(card);
    card.cut_off_time = CutOffTime(card);
    EmptyCardPathList(card.card_file_list);

    std::uint64_t from = card.event_start_time;
    // The last shared entry's time can lie before the event, and the listing then starts one unit
    // ahead of it. With a start of 1000 and a last time of 900 it begins at 899. The test for 0
    // keeps the unsigned subtraction from wrapping.
    if (const int n = card.previously_shared_list.count; n > 0) {
        const std::uint64_t last = card.previously_shared_list.values[n - 1];
        if (last > 0 && last - 1 < from)
            from = last - 1;
    }
    // Carrying the example on, an adjustment of 60 moves 899 to 839. An adjustment as large as the
    // start time or larger is not subtracted, because the result would wrap to a huge value and
    // hide every file.
    if (card.pending_time_adjustment > 0 && static_cast<std::uint64_t>(card.pending_time_adjustment) < from)
        from -= static_cast<std::uint64_t>(card.pending_time_adjustment);
    ListCard(card, from);

    // A folder source is never compared with earlier visits, so its files are listed anew each
    // time.
    if (!(card.flags & C::folder_source))
        PruneAgainstShared(card, card.card_file_list, card.cut_off_time);
    FindNewestCardPhotos(pCard, card.newest_photo_path, static_cast<int>(std::size(card.newest_photo_path)));

    card.kib_card_rewrite = 0;
    // Estimates the room needed to write the photos back, each rounded up to whole blocks of 4
    // KiB: 5000 bytes take 2 blocks and count as 8. A file whose size cannot be read adds nothing.
    // ShowDecision includes the sum in the space it reports.
    if (card.flags & C::restamp_photos) {
        for (int i = 0; i < card.card_file_list.count; ++i) {
            std::error_code ec;
            const auto *path = reinterpret_cast<const char16_t *>(card.card_file_list.values[i]);
            const std::uintmax_t size = std::filesystem::file_size(cvplat::Utf16ToUtf8(path), ec);
            if (!ec)
                card.kib_card_rewrite += (size + 4095) / 4096 * 4;
        }
    }
    DeriveCardPhotoPattern(pCard);
    if ((card.flags & C::copy_to_card) && card.card_file_list.count > 0 && card.newest_photo_path[0])
        UpdateCameraNumber(card);
}

// Works in two passes over the strip's items. The first collects each photo's source and tries to
// learn the camera's resolution from the card's own photos; the second counts those and picks
// other guests' photos as candidates.
void CKardleView::SelectPoolPhotosForCard(KARDLE_CARD *pCard, int) {
    if (!pCard)
        return;
    C &card = *pCard;
    // The candidate records are released here, so no export job that still points to them may be
    // running.
    EmptyCardRecordList(card.pool_candidates);
    EmptyCardRecordList(card.share_list);
    EmptyCardRecordList(card.printable_list);
    CvMarkup_FreeKwList(&card.fit_list);
    card.fit_list = CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
    SetPoolWindow(pCard);

    CCorvaneDoc *doc = card.document;
    CThumbsListCtrl *strip = doc ? doc->m_pThumbsList : nullptr;
    std::vector<CThumbItemData *> items;
    if (strip)
        strip->CollectItems(items, 1);

    if (card.camera_max_x_resolution && card.camera_max_y_resolution) {
        card.flags &= ~C::resolution_unknown;
        card.new_camera_max_x = card.camera_max_x_resolution;
        card.new_camera_max_y = card.camera_max_y_resolution;
    } else {
        card.flags |= C::resolution_unknown;
    }

    const PoolKeywords k = LookUpPoolKeywords();
    const std::string_view setGuid(card.source_guid);
    // Runs parallel to items by index. Entries skipped below stay empty, and the second pass takes
    // an empty source as a reason not to offer the photo.
    std::vector<std::string> sources(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Items without an image have nothing in the catalogue to read or to give.
        if (!items[i] || items[i]->m_imageId < 1)
            continue;
        sources[i] = std::string(PoolText(k.source, items[i]->m_imageId).value_or(""));
        // Only photos from this card's own set can tell its camera's size. The loop still runs to
        // the end once the size is known, because the second pass needs all the sources.
        if (sources[i] != setGuid || !(card.flags & C::resolution_unknown))
            continue;
        const std::optional<std::uint64_t> x = PoolValue(k.width, items[i]->m_imageId);
        const std::optional<std::uint64_t> y = PoolValue(k.height, items[i]->m_imageId);
        if (x)
            card.new_camera_max_x = static_cast<std::int64_t>(*x);
        if (y)
            card.new_camera_max_y = static_cast<std::int64_t>(*y);
        // A photo with only one of the two values leaves the flag set, so the next photo of the
        // set is tried.
        if (x && y)
            card.flags &= ~C::resolution_unknown;
    }

    // A card that takes no photos ends here with its candidate lists empty, though the camera's
    // resolution has been updated.
    if (!(card.flags & (C::copy_to_card | C::camera_incompatible)))
        return;
    card.card_set_pool_count = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        CThumbItemData *item = items[i];
        if (!item || item->m_imageId < 1)
            continue;
        // A missing time is looked up once and kept in the item, so later passes find it there. A
        // photo without any time is skipped, as it cannot be placed in the window.
        if (item->m_dateTaken == 0)
            item->m_dateTaken = GetLastHistoryTime(static_cast<std::uint32_t>(item->m_imageId));
        const std::uint64_t time = item->m_dateTaken;
        if (time == 0)
            continue;
        // A photo at or past the end of the window cannot go out in this round; the mark on the
        // card records that there are such photos.
        if (!(card.flags & C::space_limited) && time >= card.pool_sample_time)
            card.requeue_count = 1;
        // Counted before the window test, so the statistics shown to the guest cover the set's
        // photos of all dates.
        if (sources[i] == setGuid)
            ++card.card_set_pool_count;
        // The window includes its start and excludes its end: from 100 to 200, times 100 and 199
        // qualify and 200 does not. The guest's own photos and those without a source are not
        // offered.
        if (time >= card.pool_window_start && time < card.pool_sample_time && !sources[i].empty() &&
            sources[i] != setGuid) {
            auto *record = static_cast<KARDLE_FILE_RECORD *>(CvMarkup_Calloc(1, sizeof(KARDLE_FILE_RECORD), "lr01"));
            if (!record)
                continue;
            record->kind = KARDLE_FILE_RECORD::pool_candidate;
            record->marker = KARDLE_FILE_RECORD::marker_value;
            record->image = item->m_imageId;
            record->first_time = time;
            record->second_time = time;
            std::copy(std::begin(card.card_photo_pattern), std::end(card.card_photo_pattern), record->name_pattern);
            card.pool_candidates.owned = 1;
            // The record itself is the key and the value is unused; PutFilesOnCard reads it back
            // from the keys. The list owns the record from here on.
            CvMarkup_ModifyKwList(&card.pool_candidates, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "lr0L");
        }
    }
}

// --- The decision -----------------------------------------------------------------------------------------

void CKardleView::OnKardleProceed() {
    // Does nothing when no card is open, which also makes a second click harmless once m_pCard has
    // been cleared.
    KARDLE_CARD *card = m_pCard;
    if (!card)
        return;
    SetText(
        card->new_photographer_name,
        std::u16string_view(m_photographerEdit.GetWindowText()).substr(0, std::size(card->new_photographer_name) - 1));
    SetText(card->new_photographer_initials, std::u16string_view(m_initialsEdit.GetWindowText()).substr(0, 4));
    // The new texts are stored and written before the thread starts, because the harvest reads
    // them from the card without taking a lock.
    WriteCardInfo(card, 0);
    SetPaneState(kBusy);
    StartHarvest(card);
    m_pCard = nullptr;
}

void CKardleView::OnCancelCard() {
    KARDLE_CARD *card = m_pCard;
    if (!card)
        return;
    CCorvaneDoc *doc = GetCorvaneDoc();
    // A cancelled folder can simply be forgotten, so the pane goes back to waiting for a card. A
    // cancelled card is still listed, so the pane goes to the done state instead.
    if (card->flags & C::folder_source) {
        ShowFolderIgnored(*card, GetSafeHwnd());
        SetCancelled(*card);
        if (!doc || doc->AreAllCardsIdle())
            SetPaneState(kWaitingForCard);
    } else {
        SetCancelled(*card);
        bool done = false;
        if (doc) {
            // The idle state and the count are read under one lock, so both describe the same
            // moment.
            std::lock_guard hold(doc->m_CardLock);
            done = doc->AreAllCardsIdle() && doc->m_CardList.count > 0;
        }
        if (done)
            SetPaneState(kDone);
    }
    m_pCard = nullptr;
}

// --- The harvest ------------------------------------------------------------------------------------------

void CKardleView::StartHarvest(KARDLE_CARD *pCard) {
    // Threads that have ended are let go here, so the list holds only the cards still harvesting.
    std::erase_if(m_harvests, [](const HarvestThread &h) { return h.done->load(); });
    // Both flags are shared between the list entry and the thread, so each side can use them
    // whichever of the two goes away first.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto workerWanted = std::make_shared<std::atomic<bool>>(false);
    // The entry is filled in before the thread is assigned, so flags and card are in place once it
    // runs. The reference must not be used after another entry has been added to the list.
    HarvestThread &h = m_harvests.emplace_back();
    h.done = done;
    h.card = pCard;
    h.workerWanted = workerWanted;
    // The thread holds a bare pointer to the card, so the card must live until the thread has
    // ended.
    h.thread = std::jthread([pCard, done, workerWanted](std::stop_token stop) {
        HarvestThreadProc(pCard, stop);
        // The handle is fetched before done is set; from then on the thread no longer reads the
        // card's fields and only passes the pointer along.
        const HWND pane = pCard->pane_window;
        *done = true;
        // The exchange takes the request and clears it in one step, so one request leads to one
        // message. It is posted, not sent, so the ending thread does not wait for the pane.
        if (workerWanted->exchange(false) && !stop.stop_requested())
            PostMessageW(pane, WM_KARDLE_QUEUE_CARD, kKardleQueueCard, reinterpret_cast<LPARAM>(pCard));
    });
}

int CKardleView::RunningHarvests() const {
    // Ended threads stay in the list until the next StartHarvest, so the size of the list would
    // count too many.
    return static_cast<int>(
        std::count_if(m_harvests.begin(), m_harvests.end(), [](const HarvestThread &h) { return !h.done->load(); }));
}

// Runs on the harvest thread. It either hands files to an import job or, when there is nothing to
// import, asks the pane itself to queue the card's worker; without that request, a card with no
// new photos would stay where it is.
int HarvestThreadProc(KARDLE_CARD *pCard, std::stop_token stop) {
    C &card = *pCard;
    if (card.card_file_list.count > 0 && (card.flags & C::copy_from_card)) {
        EmptyCardPathList(card.import_list);
        // Names longer than the card's pattern plus four characters are not imported. With a
        // pattern of 8 the limit is 12: "DSC_0001.JPG" just fits, while "DSC_0001-edit.JPG" with
        // 17 is left out.
        const std::size_t limit = std::u16string_view(card.card_photo_pattern).size() + 4;
        for (int i = 0; i < card.card_file_list.count; ++i) {
            const std::u16string_view path(reinterpret_cast<const char16_t *>(card.card_file_list.values[i]));
            const std::size_t slash = path.find_last_of(u"/\\");
            const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
            if (name.size() <= limit)
                AppendPath(card.import_list, card.card_file_list.keys[i], path);
        }
        // The strip starts the card's worker when the last harvested file arrives.
        if (HarvestCard(pCard, stop) > 0) {
            // Files are on their way, so the request below is not sent; it would start the worker
            // before the harvested files have arrived.
            card.queue_others_request = 1;
            return 1;
        }
    }
    // Each try waits at most 200 ms, so a stop request is noticed within about one step, and a
    // window that no longer exists ends the loop. A zero answer means the message was not handled
    // in time, and the send is repeated.
    while (!stop.stop_requested() && cvplat::IsWindow(card.pane_window)) {
        DWORD_PTR result = 0;
        if (SendMessageTimeoutW(card.pane_window, WM_KARDLE_QUEUE_CARD, kKardleQueueCard,
                                reinterpret_cast<LPARAM>(pCard), SMTO_NORMAL, kSendStepMs, &result))
            break;
    }
    return 1;
}

int HarvestCard(KARDLE_CARD *pCard, std::stop_token stop) {
    C &card = *pCard;
    if (!(card.flags & C::folder_source))
        PruneAgainstShared(card, card.import_list, 0);
    const HarvestTexts texts{Utf8(card.new_photographer_name), Utf8(card.location), Utf8(card.new_event_name),
                             Utf8(card.caption)};
    const int count = HarvestFilesToPool(card.pool_folder, MEDIA_COPY_JOB::import_kind, &card.import_list,
                                         &card.putback_list, card.time_zone_code, texts, pCard, stop);
    WriteCardInfo(pCard, 0);
    // This is the number of files handed to the job, not the number copied. HarvestThreadProc uses
    // it only to tell whether anything is under way.
    return count;
}

int HarvestFilesToPool(const char16_t *poolFolder, int kind, CV_KWLIST_STRUCT_T *files, CV_KWLIST_STRUCT_T *putBack,
                       int timeZone, const HarvestTexts &texts, KARDLE_CARD *pCard, std::stop_token stop) {
    // The answer 0 matters to HarvestThreadProc, which then sends the queue request itself.
    if (!files || files->count == 0 || !pCard)
        return 0;
    const C &card = *pCard;
    auto job = std::make_unique<MEDIA_COPY_JOB>();
    job->document = card.document;
    job->progress_window = card.pane_window;
    job->cancel_event = static_cast<cvplat::Event *>(card.cancel_event);
    job->card = pCard;
    job->abort_flag = card.abort_slot;
    job->stop = stop;
    job->dest_folder = poolFolder ? poolFolder : u"";
    job->separator = card.separator ? card.separator : u'/';
    job->kind = kind;
    // In kardle mode all files are renamed on their way into the pool.
    job->rename_all = (card.flags & C::kardle_mode) ? TRUE : FALSE;
    job->time_adjustment = card.pending_time_adjustment;
    if (card.template_packets[0])
        job->xmp_packet = card.template_packets[0];
    if (card.template_packets[1])
        job->cv_packet = card.template_packets[1];
    job->photographer = cvplat::Utf8ToUtf16(texts.photographer);
    job->location = cvplat::Utf8ToUtf16(texts.location);
    job->event_name = cvplat::Utf8ToUtf16(texts.eventName);
    job->caption = cvplat::Utf8ToUtf16(texts.caption);
    // Takes at most 40 characters of the identifier, enough for the 38 of a braced one. This text
    // ties the harvested photos to the card's set.
    std::snprintf(job->source_guid, sizeof job->source_guid, "%.40s", card.source_guid);
    job->time_zone_code = timeZone;
    job->initials = PaddedInitials(card);
    if (card.flags & C::auto_rotate)
        job->flags |= MEDIA_COPY_JOB::auto_rotate;
    // Goes with the space that ListCardFiles reserves under the same flag: the photos are written
    // back to the card as well as copied to the pool.
    if (card.flags & C::restamp_photos)
        job->flags |= MEDIA_COPY_JOB::keep_original | MEDIA_COPY_JOB::put_back;
    for (int i = 0; i < files->count; ++i)
        job->files_to_import.emplace_back(files->keys[i], reinterpret_cast<const char16_t *>(files->values[i]));
    // The job gets the caller's list itself, not a copy, so the list and the card that holds it
    // must outlive the job.
    job->shared_list = putBack;
    // Read before the job is handed over; after the move the job must not be touched here.
    const int count = files->count;
    ImportFromMedia(std::move(job));
    return count;
}

// Mode 1 puts the printable photos onto the card in full size; any other mode puts the pool
// candidates there.
void PutFilesOnCard(KARDLE_CARD *pCard, int mode, std::stop_token stop) {
    if (!pCard)
        return;
    C &card = *pCard;
    CCorvaneDoc *doc = card.document;
    if (CPictureView *pictures = doc ? doc->m_pPictureView : nullptr)
        pictures->ResetSlots(TRUE);
    auto job = std::make_unique<MEDIA_COPY_JOB>();
    job->initials = PaddedInitials(card);
    job->abort_flag = card.abort_slot;
    job->stop = std::move(stop);
    const CV_KWLIST_STRUCT_T &records = mode == 1 ? card.printable_list : card.pool_candidates;
    for (int i = 0; i < records.count; ++i) {
        auto *record = reinterpret_cast<KARDLE_FILE_RECORD *>(records.keys[i]);
        if (!record || record->image < 1)
            continue;
        const char *folder = CvDbE_GetFolderName(static_cast<std::uint32_t>(record->image));
        const char *name = CvDbE_LookupImageFilename(static_cast<std::uint32_t>(record->image));
        // A photo whose folder or name the catalogue no longer has is passed over, and the rest
        // still go out.
        if (!folder || !name)
            continue;
        std::u16string path = cvplat::Utf8ToUtf16(folder);
        // Adds a separator only when the folder lacks one, so "/pool" and "/pool/" both lead to
        // "/pool/a.jpg".
        if (!path.empty() && path.back() != u'/' && path.back() != card.separator)
            path += u'/';
        path += cvplat::Utf8ToUtf16(name);
        // Frees the path left from an earlier run, so putting the same records out twice does not
        // leak memory.
        void *old = record->source_path;
        CvMarkup_Free(&old);
        record->source_path = static_cast<char16_t *>(CvMarkup_Calloc(path.size() + 1, sizeof(char16_t), "lr0p"));
        if (!record->source_path)
            continue;
        std::copy(path.begin(), path.end(), record->source_path);
        // The job receives bare pointers to records that the card's list owns. That list must not
        // be emptied while the job runs, and SelectPoolPhotosForCard does empty it.
        job->files_to_put.push_back(record);
    }
    job->dest_folder = std::u16string(card.root_path) + u"/" + card.card_photo_path;
    // With no file left, the job is dropped before it starts and no progress is announced.
    if (job->files_to_put.empty())
        return;
    job->kind = MEDIA_COPY_JOB::export_kind;
    job->rename_all = TRUE;
    job->flags = mode == 1 ? MEDIA_COPY_JOB::full_size : 0;
    job->document = doc;
    job->progress_window = card.pane_window;
    job->cancel_event = static_cast<cvplat::Event *>(card.cancel_event);
    job->card = pCard;
    ExportToMedia(std::move(job));
}

// --- Progress and Skip ------------------------------------------------------------------------------------

namespace {

// Low word e of wParam (0xFFFF read as -1) and lParam n: e 0 adds n to the total, e -1 takes n off it,
// n 0 adds e to the done count.
void ApplyProgress(std::atomic<int> &total, std::atomic<int> &done, WPARAM wParam, LPARAM lParam) {
    // The cast through a signed 16-bit type is what turns 0xFFFF into -1.
    const int e = static_cast<std::int16_t>(wParam & 0xFFFF);
    const int n = static_cast<int>(lParam);
    // Skip completes a batch while its copies may still report: a late step or cancellation never leaves
    // more done than announced, which would keep the pane busy for good.
    if (e == 0) {
        total += n;
    } else if (e == -1) {
        // Takes back announced files and pulls the done count down with them: 10 of 10 with 3
        // withdrawn becomes 7 of 7.
        total -= n;
        if (done > total)
            done = total.load();
    } else if (n == 0) {
        // With 6 of 7 done, a step of 2 is capped at 7. While no total has been announced the
        // count is not capped, so a step that arrives ahead of its announcement is still recorded.
        const int next = done + e;
        done = total > 0 ? std::min(next, total.load()) : next;
    }
}

} // namespace

// The shared end point of all three progress messages. It changes the from-card counters only for
// its own high word and then refreshes state, bar and status text from all six counters, so the
// other two handlers must update theirs before they call it.
LRESULT CKardleView::OnFromCardProgress(WPARAM wParam, LPARAM lParam) {
    const int e = static_cast<std::int16_t>(wParam & 0xFFFF);
    const int n = static_cast<int>(lParam);
    const unsigned high = static_cast<unsigned>((wParam >> 16) & 0xFFFF);
    CCorvaneDoc *doc = GetCorvaneDoc();
    // Both values at -1 mean a full reset, not a withdrawal of files: every counter returns to
    // zero and the bar is emptied.
    if (e == -1 && n == -1) {
        for (std::atomic<int> *counter :
             {&m_fromCardTotal, &m_fromCardDone, &m_toCardTotal, &m_toCardDone, &m_resizeTotal, &m_resizeDone})
            *counter = 0;
        if (m_progressBar.GetSafeHwnd()) {
            // The range is one step wide and not zero, so position 0 is drawn as an empty bar.
            m_progressBar.SetRange32(0, 1);
            m_progressBar.SetPos(0);
        }
        const bool syncExpected = m_paneState == kDecision && m_syncCardGuid[0];
        // The notice that the list ran empty may come after the drive listing that emptied it took in a
        // new card: that card's decision stays.
        if (m_paneState != kSyncCardOut && m_paneState != kSyncWaiting && !syncExpected && CardListEmpty(doc)) {
            m_pCard = nullptr;
            SetPaneState(kWaitingForCard);
        }
    } else {
        if (high == 0x20)
            ApplyProgress(m_fromCardTotal, m_fromCardDone, wParam, lParam);
        else if (high == 0x86) {
            // High word 0x86, sent by OnSkip, declares all announced work finished, so the busy
            // test below no longer holds on the counters' account.
            m_fromCardDone = m_fromCardTotal.load();
            m_toCardDone = m_toCardTotal.load();
            m_resizeDone = m_resizeTotal.load();
        }
        const auto open = [](const std::atomic<int> &total, const std::atomic<int> &done) {
            return total != 0 && total != done;
        };
        const bool busy = (doc && !doc->AreAllCardsIdle()) || open(m_fromCardTotal, m_fromCardDone) ||
                          open(m_toCardTotal, m_toCardDone) || open(m_resizeTotal, m_resizeDone);
        if (busy) {
            // The decision stays on screen while other cards are still being copied.
            if (m_paneState != kDecision)
                SetPaneState(kBusy);
        } else if (CardListEmpty(doc)) {
            // With no card listed, only a plain refresh with both values at 0 returns the pane to
            // waiting; the last steps of a batch leave the state alone.
            if (e == 0 && n == 0)
                SetPaneState(kWaitingForCard);
        } else {
            SetPaneState(kDone);
        }
        const int totals = m_fromCardTotal + m_toCardTotal + m_resizeTotal;
        const int dones = m_fromCardDone + m_toCardDone + m_resizeDone;
        if (!m_bProgressShown && (m_fromCardTotal || m_toCardTotal || m_resizeTotal)) {
            Show(1320, true);
            m_bProgressShown = 1;
        }
        // The done counts are tested too, since steps can be recorded before any total is known.
        if (totals != 0 || dones != 0 || m_fromCardTotal || m_toCardTotal || m_resizeTotal) {
            if (m_progressBar.GetSafeHwnd()) {
                m_progressBar.SetRange(0, static_cast<short>(totals));
                m_progressBar.SetPos(dones);
            }
            const auto pair = [](const char *key, int done, int total) {
                return cvtext::Tip(key) + u" " + Number(done) + u"/" + Number(total);
            };
            const std::u16string text =
                pair("Messages/Panes/Corvanely/ToolTips/General Progress Bar/From/From Card:", m_fromCardDone,
                     m_fromCardTotal) +
                u" " +
                pair("Messages/Panes/Corvanely/ToolTips/General Progress Bar/To/To Card:", m_toCardDone,
                     m_toCardTotal) +
                u" " +
                pair("Messages/Panes/Corvanely/ToolTips/General Progress Bar/Shrink/Resizing:", m_resizeDone,
                     m_resizeTotal);
            if (doc)
                doc->SetStatusText(text.c_str());
        }
    }
    if (m_progressBar.GetSafeHwnd())
        m_progressBar.Invalidate(TRUE);
    if (GetSafeHwnd())
        SendMessage(kWmCheckBusy, 0, 0);
    return 0;
}

// Applies the message to its own counters and passes it on for the display. Its high word must
// differ from 0x20, or the from-card counters would take the same step as well.
LRESULT CKardleView::OnToCardProgress(WPARAM wParam, LPARAM lParam) {
    // A finished batch starts again from zero.
    if (m_toCardDone == m_toCardTotal)
        m_toCardTotal = m_toCardDone = 0;
    // The restart has to come before this. After 5 of 5, an announcement of 3 then shows 0 of 3
    // instead of 5 of 8.
    ApplyProgress(m_toCardTotal, m_toCardDone, wParam, lParam);
    return OnFromCardProgress(wParam, lParam);
}

LRESULT CKardleView::OnResizeProgress(WPARAM wParam, LPARAM lParam) {
    // As with the to-card counters, a completed batch is cleared before the new message is
    // counted. The from-card counters have no such restart and keep their sums until the full
    // reset.
    if (m_resizeDone == m_resizeTotal)
        m_resizeTotal = m_resizeDone = 0;
    ApplyProgress(m_resizeTotal, m_resizeDone, wParam, lParam);
    return OnFromCardProgress(wParam, lParam);
}

// Cards keep a pointer to the slot that was current when they were prepared. Raising that slot
// stops all of them, and moving on to another one leaves cards prepared later unaffected.
void CKardleView::OnSkip() {
    m_abortSlots[static_cast<std::size_t>(m_abortIndex)] = 1;
    // Moves in steps of two round eight slots, for example from 6 back to 0, so a slot comes up
    // again after four Skips.
    m_abortIndex = (m_abortIndex + 2) % 8;
    // Lowered before it is used again, or cards prepared from now on would be stopped by an
    // earlier Skip.
    m_abortSlots[static_cast<std::size_t>(m_abortIndex)] = 0;
    // The first call sets every done count to its total. The next two then find their batches
    // complete and restart them at zero, while the from-card sums stay until the full reset.
    OnFromCardProgress(0x860000, 0);
    OnToCardProgress(0x210000, 0);
    OnResizeProgress(0x220000, 0);
}
