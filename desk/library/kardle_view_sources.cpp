// CKardleView: cards coming and going. The listing of the drives that can hold a card, a second after the
// frame reports a change, which retires the cards of drives that have gone and starts those of new ones;
// a card that comes back while its camera's clock is measured; a folder of the computer as a source; and
// the pane's one set-up. All of it runs on the GUI thread; the card list changes only through the
// document's locked operations. The pane owns the card records it makes here.
#include "library/kardle_view.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvplatform/timers.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "library/card_photo_facts.h"
#include "library/kardle_view_internal.h"
#include "library/program_volumes.h"
#include "metadata/file_compartments.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_app.h"
#include "shell/desk_debug_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

using C = KARDLE_CARD;
using namespace cvkardle;

constexpr UINT_PTR kListingTimer = 0x4B44;
// A drive that has just come needs a moment before its files can be read.
constexpr UINT kListingPauseMs = 1000;
constexpr std::size_t kMaxRoot = std::size(C{}.root_path);
constexpr std::uint64_t kOpticalMedia = 0x10;
// A card back from a clock synchronisation.
constexpr std::uint64_t kReturnedFromSync = 0x40000000;
constexpr std::uint64_t kAwaitingSyncReturn = 0x1000000;

constexpr const char *kTooQuickly = "Messages/Panes/Corvanely/Popups/Sync Confusion Too Many/Text as Help/Media "
                                    "devices were inserted too quickly, please sync and try again, one at a time.";
constexpr const char *kNoNewFile = "Messages/Panes/Corvanely/Sync Failed/Text as Help/No new file was detected on the "
                                   "card. Please try again or just proceed without sync.";
constexpr const char *kFolderTitle = "Messages/Dialogs/Folder/Select Backup Log Folder/Remark/Text as Help/Select a "
                                     "folder to add to the shared pool";
constexpr const char *kFolderTooLong = "Messages/Panes/Corvanely/Popups/Folder Path Too Long/Text as Help/The "
                                       "folder's path is too long to be a source. Please choose a folder with a "
                                       "shorter path.";

std::uint64_t Now(CCorvaneDoc *doc) {
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(doc ? doc->m_nLocalTimeZone.load() : 24, hours, minutes);
    return CvMarkup_GetTimeString(nullptr, 0, 1, hours, minutes);
}

bool CardListEmpty(CCorvaneDoc *doc) {
    if (!doc)
        return true;
    std::lock_guard hold(doc->m_CardLock);
    return doc->m_CardList.count == 0;
}

bool CardListed(CCorvaneDoc *doc, const C *card) {
    if (!doc)
        return false;
    std::lock_guard hold(doc->m_CardLock);
    for (int i = 0; i < doc->m_CardList.count; ++i)
        if (reinterpret_cast<const C *>(doc->m_CardList.keys[i]) == card)
            return true;
    return false;
}

void CopyRoot(C &card, std::u16string_view root) {
    const std::size_t n = std::min(root.size(), kMaxRoot - 1);
    std::copy_n(root.data(), n, card.root_path);
    card.root_path[n] = u'\0';
}

std::u16string Caption(const char *key) {
    return cvtext::Label(key);
}

} // namespace

// --- The card records -------------------------------------------------------------------------------------

void CKardleView::CardRecordFree::operator()(KARDLE_CARD *card) const {
    if (!card)
        return;
    FreeCardLists(*card);
    CvMarkupFree(card);
}

KARDLE_CARD *CKardleView::NewCardRecord(const char *tag) {
    auto *card = static_cast<KARDLE_CARD *>(CvMarkup_Calloc(1, sizeof(KARDLE_CARD), tag));
    if (card)
        m_cardRecords.emplace_back(card);
    return card;
}

void CKardleView::FreeCardRecord(KARDLE_CARD *card) {
    const auto it =
        std::find_if(m_cardRecords.begin(), m_cardRecords.end(), [card](const auto &r) { return r.get() == card; });
    if (it == m_cardRecords.end())
        return;
    m_cancelEvents.erase(card);
    m_cardRecords.erase(it);
}

void CKardleView::FreeRetiredCardRecords() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // A resize batch of a card that left while it ran still reads the card's lists.
    if (m_resizeTotal != m_resizeDone)
        return;
    std::erase_if(m_harvests, [](const HarvestThread &h) { return h.done->load(); });
    std::vector<KARDLE_CARD *> retired;
    for (const auto &record : m_cardRecords) {
        KARDLE_CARD *card = record.get();
        if (card == m_pCard || CardListed(doc, card))
            continue;
        if (std::any_of(m_harvests.begin(), m_harvests.end(),
                        [card](const HarvestThread &h) { return h.card == card; }))
            continue;
        if (doc &&
            std::any_of(doc->m_CardWorkers.begin(), doc->m_CardWorkers.end(), [card](const CCorvaneDoc::CardWorker &w) {
                return w.card == card && w.ended->Wait(0) != WAIT_OBJECT_0;
            }))
            continue;
        retired.push_back(card);
    }
    for (KARDLE_CARD *card : retired)
        FreeCardRecord(card);
}

// --- Listing the drives -----------------------------------------------------------------------------------

void CKardleView::OnListingTimer(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(hwnd, id);
    auto *view = dynamic_cast<CKardleView *>(CWnd::FromHandle(hwnd));
    if (!view || view->m_waitingListing < 0)
        return;
    // A question of a listing runs its own message loop: a listing due meanwhile waits until it ends.
    if (view->m_bListing) {
        view->SetTimer(kListingTimer, kListingPauseMs, &OnListingTimer);
        return;
    }
    const BOOL detect = view->m_waitingListing;
    view->m_waitingListing = -1;
    view->m_waitingIsFirst = false;
    view->m_bListing = true;
    view->ListSourceDrives(detect);
    view->m_bListing = false;
    // A drive that came while the first listing waited is looked at after its own pause.
    if (view->m_listingAfterFirst >= 0) {
        const BOOL next = view->m_listingAfterFirst;
        view->m_listingAfterFirst = -1;
        view->ScheduleListing(next, false);
    }
}

void CKardleView::ScheduleListing(BOOL bDetect, bool first) {
    if (!GetSafeHwnd()) {
        ListSourceDrives(bDetect);
        return;
    }
    m_waitingListing = bDetect ? 1 : 0;
    m_waitingIsFirst = first;
    SetTimer(kListingTimer, kListingPauseMs, &OnListingTimer);
}

void CKardleView::RefreshSourceDrives(BOOL, BOOL bDetect, BOOL) {
    if (m_waitingListing < 0) {
        ScheduleListing(bDetect, false);
        return;
    }
    if (m_waitingIsFirst) {
        m_listingAfterFirst = std::max(m_listingAfterFirst, bDetect ? 1 : 0);
        return;
    }
    if (bDetect)
        m_waitingListing = 1;
}

int CKardleView::PendingListing() const {
    if (m_waitingListing < 0)
        return -1;
    return m_waitingIsFirst && m_listingAfterFirst >= 0 ? m_listingAfterFirst : m_waitingListing;
}

int CKardleView::ListSourceDrives(BOOL bDetect) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    FreeRetiredCardRecords();

    cvplat::VolumeMap &volumes = cvdesk::ProgramVolumes();
    volumes.Refresh();
    m_driveList.clear();
    const DWORD mask = volumes.GetLogicalDrives();
    // A: is never a card's drive.
    for (int bit = 1; bit < 26; ++bit) {
        if (!(mask & (DWORD{1} << bit)))
            continue;
        const char letter = static_cast<char>('A' + bit);
        const UINT type = volumes.GetDriveType(letter);
        const char *key = cvdesk::DriveDescriptionKey(type);
        const std::optional<cvplat::Volume> volume = volumes.VolumeOf(letter);
        if (!key || !volume)
            continue;
        SourceDrive drive;
        drive.root = cvplat::Utf8ToUtf16(volume->mountPoint.string());
        // A card reader without a card has nothing to offer.
        if (type == DRIVE_REMOVABLE && !IsVolumeReady(drive.root.c_str()))
            continue;
        drive.optical = type == DRIVE_CDROM;
        drive.description = std::u16string(1, static_cast<char16_t>(letter)) + u":\\ (" + cvtext::Label(key) + u")";
        m_driveList.push_back(std::move(drive));
    }
    m_driveCount = static_cast<int>(m_driveList.size());
    CVGUI_DEBUG(2) << "Listed " << m_driveCount << " source drives" << std::endl;

    // The cards of drives that have gone leave the card list with the time they were last seen.
    const auto listed = [this](const std::u16string &root) {
        return std::any_of(m_driveList.begin(), m_driveList.end(),
                           [&](const SourceDrive &d) { return d.root == root; });
    };
    for (const std::u16string &root : m_knownDrives) {
        if (listed(root))
            continue;
        const std::uint64_t now = Now(doc);
        bool removed = false;
        if (doc) {
            KARDLE_CARD *card = nullptr;
            if (doc->FindCardByName(root.c_str(), &card) && card)
                doc->SetCardTime(card, now);
            removed = doc->RemoveCard(root.c_str()) != 0;
        }
        if (m_syncCardGuid[0] && m_paneState == kSyncCardOut) {
            m_pCard = nullptr;
            SetPaneState(kSyncWaiting);
        }
        const bool empty = CardListEmpty(doc);
        if (removed && empty && GetSafeHwnd())
            PostMessage(kWmFromCardProgress, kKardleNoCards, -1);
        if ((removed || m_lastSourceGuid[0]) && empty) {
            m_insertedCount = 0;
            if (CWnd *sameUser = GetControl(1943)) {
                sameUser->EnableWindow(TRUE);
                if (auto *box = dynamic_cast<CButton *>(sameUser))
                    box->SetCheck(BST_UNCHECKED);
            }
            m_bSameUser = 0;
        }
    }

    int fresh = 0;
    for (auto it = m_driveList.rbegin(); it != m_driveList.rend(); ++it) {
        const bool known = std::find(m_knownDrives.begin(), m_knownDrives.end(), it->root) != m_knownDrives.end();
        it->state = known ? 1 : 3;
        fresh += known ? 0 : 1;
    }
    // Two cards at once while a click waits: which one the click was for cannot be told. Nothing is
    // learned, so both are new again at the next listing.
    if (bDetect && fresh > 1 && m_syncClickTime != 0) {
        MessageBoxW(GetSafeHwnd(), cvtext::Help(kTooQuickly).c_str(), nullptr, MB_OK);
        return 0;
    }
    m_knownDrives.clear();
    for (const SourceDrive &drive : m_driveList)
        m_knownDrives.push_back(drive.root);
    if (!bDetect)
        return 1;

    // Every new drive is prepared, even after one was refused; a refused card is known now and so must be
    // taken out and put back to be looked at again.
    std::vector<SourceDrive> inserted;
    for (auto it = m_driveList.rbegin(); it != m_driveList.rend(); ++it)
        if (it->state == 3 && it->root.size() < kMaxRoot)
            inserted.push_back(*it);
    int result = 1;
    for (auto it = inserted.begin(); it != inserted.end(); ++it) {
        ++m_insertedCount;
        KARDLE_CARD *card = NewCardRecord("mesu");
        if (!card)
            return 0;
        CopyRoot(*card, it->root);
        if (it->optical)
            card->flags |= kOpticalMedia;
        if (!PrepareInsertedCard(&card)) {
            FreeCardRecord(card);
            result = 0;
            continue;
        }
        if (card->card_guid[0] && std::strncmp(card->card_guid, m_syncCardGuid, sizeof card->card_guid) == 0) {
            TakeBackSyncCard(card);
            result = 0;
            continue;
        }
        EvaluateCard(card);
    }
    return result;
}

// --- A card back from a clock synchronisation -------------------------------------------------------------

void ApplySyncReturnTimes(KARDLE_CARD *pCard, std::uint64_t lastSeen, std::uint64_t now) {
    C &card = *pCard;
    // The photo was taken while the card was out: the middle of that time, unless a click marked it.
    card.sync_reference_time = now >= lastSeen ? lastSeen + (now - lastSeen) / 2 : now + (lastSeen - now) / 2;
    if (card.sync_click_time > lastSeen && card.sync_click_time < now)
        card.sync_reference_time = card.sync_click_time;
    card.flags |= C::sync_done;
    const std::uint64_t reference = card.sync_click_time ? card.sync_click_time : card.sync_reference_time;
    if (reference != 0 && card.newest_photo_time != 0)
        card.pending_time_adjustment = static_cast<std::int64_t>(
            std::trunc(static_cast<double>(reference) - static_cast<double>(card.newest_photo_time)));
}

void CKardleView::TakeBackSyncCard(KARDLE_CARD *pCard) {
    C &card = *pCard;
    CCorvaneDoc *doc = GetCorvaneDoc();
    m_syncCardGuid[0] = 0;
    m_pCard = pCard;
    if (doc)
        doc->AddCard(pCard);
    card.flags = (card.flags | kReturnedFromSync) & ~kAwaitingSyncReturn;
    ListCardFiles(pCard);
    const std::uint64_t lastSeen = doc ? doc->GetCardTime(pCard) : 0;
    CVGUI_DEBUG(2) << "Media Card reinsertion detected CardGuid is " << card.card_guid << " and numFiles is "
                   << card.card_file_list.count << std::endl;

    // The photo taken while the card was out is the one file the card did not hold when it left.
    EmptyCardPathList(card.card_file_list);
    CThumbsListCtrl::EnumerateFolder(nullptr, &card.card_file_list, card.root_path,
                                     doc ? doc->m_AllMediaExtensions : std::vector<std::u16string>{}, 1, 1, 0, ~0ull,
                                     nullptr, nullptr, nullptr, nullptr, card.time_zone_code,
                                     CThumbsListCtrl::kEnumAnyName | CThumbsListCtrl::kEnumRegularOnly);
    const std::size_t offset = std::u16string_view(card.root_path).size();
    std::vector<std::u16string> before;
    for (int i = 0; i < card.pre_sync_list.count; ++i) {
        const auto *path = reinterpret_cast<const char16_t *>(card.pre_sync_list.keys[i]);
        const std::u16string_view view(path ? path : u"");
        before.emplace_back(view.substr(std::min(offset, view.size())));
    }
    PruneFileList(before, &card.card_file_list, static_cast<int>(offset), 0);
    FindNewestCardPhotos(pCard, card.newest_photo_path, static_cast<int>(std::size(card.newest_photo_path)));

    if (card.card_file_list.count == 0 || !card.newest_photo_path[0]) {
        SetRemark(cvtext::Help(kNoNewFile));
        SetPaneState(kDecision);
        if (m_pCard)
            m_pCard->flags |= C::copy_from_card | C::copy_to_card;
        return;
    }
    ApplySyncReturnTimes(pCard, lastSeen, Now(doc));
    SetRemark(FormatClockRemark(pCard));
    EvaluateCard(pCard);
    // The evaluation measures the correction once more from the reference time: the remark shows the
    // correction the card goes on with.
    if (m_pCard == pCard && m_paneState == kDecision)
        SetRemark(FormatClockRemark(pCard));
}

// --- A folder as a source ---------------------------------------------------------------------------------

void CKardleView::OnImportFolderToPool() {
    CXTBrowseDialog dlg(this);
    dlg.m_ulFlags |= 0x400;
    dlg.SetTitle(cvtext::Help(kFolderTitle));
    dlg.SetSelPath(cvplat::Utf8ToUtf16(PicturesFolder().string()));
    if (dlg.DoModal() != IDOK)
        return;
    const std::u16string folder = dlg.GetSelPath();
    if (folder.empty())
        return;
    // A folder's path cut to fit would name another folder.
    if (folder.size() >= kMaxRoot) {
        MessageBoxW(GetSafeHwnd(), cvtext::Help(kFolderTooLong).c_str(), nullptr, MB_OK);
        return;
    }
    KARDLE_CARD *card = NewCardRecord("brow");
    if (!card)
        return;
    CopyRoot(*card, folder);
    card->flags |= C::donate_only | C::copy_from_card | C::folder_source;
    PrepareFolderCard(card);
}

// --- Setting the pane up ----------------------------------------------------------------------------------

void CKardleView::OnInitialUpdate() {
    if (m_bInitialised)
        return;
    m_pCard = nullptr;
    m_bProgressShown = 0;
    m_bBusy = 0;
    CHelpFormView::OnInitialUpdate();
    ShowKardleLayout();

    m_bInitialised = 1;
    m_syncClickTime = 0;
    m_syncPhotoTime = 0;
    m_driveList.clear();
    m_knownDrives.clear();
    m_driveCount = 0;
    m_lastSourceGuid[0] = 0;
    m_fromCardTotal = m_fromCardDone = m_toCardTotal = m_toCardDone = 0;
    m_resizeTotal = m_resizeDone = 0;
    for (std::atomic<int> &slot : m_abortSlots)
        slot = 0;
    m_abortIndex = 0;

    const auto caption = [this](UINT id, const char *key) {
        if (CWnd *control = GetControl(id))
            control->SetWindowText(Caption(key).c_str());
    };
    caption(1486, "Messages/Panes/Corvanely/Captions/Buttons/Share/Share Only");
    Show(1486, false);
    caption(1474, "Messages/Panes/Corvanely/Captions/Buttons/Kardle/Proceed");
    caption(1491, "Messages/Panes/Corvanely/Captions/Buttons/Cancel/Cancel");
    caption(2081, "Messages/Panes/Corvanely/Captions/Text Identifier/Name Label/Photographer Name");
    caption(2080, "Messages/Panes/Corvanely/Captions/Text Identifier/Initials Label/Initials");

    SetPaneState(kEventSetup);

    caption(1555, "Messages/Panes/Corvanely/Captions/Buttons/Corvanely/Corvanely");
    caption(1140, "Messages/Panes/Corvanely/Captions/Buttons/Skip remaining photos");
    if (CWnd *control = GetControl(1556))
        control->SetWindowText(
            cvtext::Help("Messages/Panes/Corvanely/Captions/Controls/Delete Originals/Text as Help/Delete the photos "
                         "that are copied")
                .c_str());
    caption(1931, "Messages/Panes/Corvanely/Captions/Controls/Ignore any corvane media card info on the card.");
    caption(1943, "Messages/Panes/Corvanely/Captions/Controls/This card is associated with the most recent card. "
                  "Don't double-copy photos.");
    // Nothing came before this pane's first card: there is no card to tie a new one to.
    if (CWnd *sameUser = GetControl(1943))
        sameUser->EnableWindow(FALSE);
    caption(2049, "Messages/Panes/Corvanely/Captions/Controls/Reserve Some Mem/Reserve 32 Megabytes");
    caption(1391, "Messages/Panes/Corvanely/Captions/Controls/Auto Tap/Metadata Stamping");

    m_importOptions = static_cast<DWORD>(CfgNum("ImportOptions"));
    // Cards in their readers when the pane opens are only learned, never taken as inserted.
    ScheduleListing(FALSE, true);

    SetOnOffCheck(1);
    m_bKardleMode = 1;
    OnStartEvent();
    ResetOptionDefaults();
}
