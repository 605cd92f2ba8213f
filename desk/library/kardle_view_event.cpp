// CKardleView: setting up the event and the camera clocks. The proposed event start and its two spinners,
// the lock that makes the pool folder and opens the exchange, the event settings kept in the machine key
// for a pane reopened the same day, the sync button with its two ways of measuring a camera's clock, and
// the tips of the pane's controls. All of it runs on the GUI thread.
#include "library/kardle_view.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/scan.h"
#include "cvmarkup/uris.h"
#include "cvplatform/timers.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/tool_tip_look.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "library/card_info_file.h"
#include "library/card_photo_facts.h"
#include "library/kardle_view_internal.h"
#include "pictures/thumbs_list_ctrl.h"
#include "res/kardle_bitmaps.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

using C = KARDLE_CARD;
using namespace cvkardle;

// SaveEventSettings and LoadEventSettings both use this key and the value name below, under
// HKEY_LOCAL_MACHINE. A change to either name cuts the pane off from settings that are already
// stored.
constexpr char16_t kProductKey[] = u"Software\\Corvane\\Pixtrade";
constexpr char16_t kEventSettingsValue[] = u"EventSettings";
// Times in this file are counted in seconds, so one day is 24 * 3600 = 86400.
constexpr std::uint64_t kOneDay = 86400;
constexpr UINT_PTR kLockTimer = 0x4B4C;
constexpr const char *kAppName = "Messages/Panes/All/Popups/Titles/Application Name/Corvane Pixtrade";
constexpr const char *kSyncInactive = "Messages/Panes/Corvanely/Captions/Synchronize Button/Inactive/Click to Sync.";
constexpr const char *kSyncActive =
    "Messages/Panes/Corvanely/Captions/Synchronize Button/Active/Synchronization Ready.";

// The offset given to each date call. A stored time must be written and read with the same pair,
// or the event start shifts between saving and loading.
struct Zone {
    int hours = 0, minutes = 0;
};

// The index is loaded once, so hours and minutes come from the same setting even if it changes
// meanwhile. Without a document, index 24 is used, so callers need no check of their own.
Zone ZoneOf(CCorvaneDoc *doc) {
    Zone zone;
    SplitTimeZoneIndex(doc ? doc->m_nLocalTimeZone.load() : 24, zone.hours, zone.minutes);
    return zone;
}

// With no buffer passed, only the returned number matters. It is in seconds, so callers add or
// subtract 60 or 3600 directly.
std::uint64_t Now(const Zone &zone) {
    return CvMarkup_GetTimeString(nullptr, 0, 1, zone.hours, zone.minutes);
}

std::string Escaped(std::u16string_view text) {
    if (text.empty())
        return {};
    // A view need not end in a zero character, while the escaping call takes a bare pointer. The
    // copy supplies the terminator.
    const std::u16string copy(text);
    char *out = nullptr;
    CvMarkup_EscapeXMLStringW(&out, copy.c_str(), 0, 0, "evse");
    // The text is copied before the buffer is released, because the result must outlive it. A null
    // buffer gives an empty string.
    std::string escaped = out ? out : "";
    CvMarkupFree(out);
    return escaped;
}

// A card set's GUID is copied from a guest's card: only GUID characters may reach the stored text.
bool LooksLikeGuid(std::string_view text) {
    // At most 43 characters pass, which leaves room for the 38 of a GUID in braces. Only the
    // characters are checked, not their arrangement. None of them is special in markup. The cast
    // keeps isxdigit defined for characters that are negative as plain char.
    return !text.empty() && text.size() < 44 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == '-' || c == '{' || c == '}';
    });
}

// An element's raw contents; nullopt when it is absent or empty.
std::optional<std::string> Raw(char *text, const char *name) {
    // The text is passed as a writable pointer because the element reader takes one, which is why
    // callers hold their strings non-const. What comes back is still escaped, and Decoded or
    // DecodedUtf8 finishes the job.
    char *out = nullptr;
    if (!text ||
        !CvMarkup_GetElementContents(text, const_cast<char *>(name), &out, nullptr, 1, 0, 0,
                                     const_cast<char *>("evsr")) ||
        !out)
        return std::nullopt;
    std::string contents(out);
    CvMarkupFree(out);
    if (contents.empty())
        return std::nullopt;
    return contents;
}

// Reads an element with Raw, then undoes the escaping into UTF-16. An absent element, an empty one
// and one that decodes to nothing all give nullopt, so LoadEventSettings can leave the matching
// member untouched.
std::optional<std::u16string> Decoded(char *text, const char *name) {
    const std::optional<std::string> raw = Raw(text, name);
    if (!raw)
        return std::nullopt;
    char16_t *out = nullptr;
    const int32_t units = CvMarkup_DeEscapeTextW(0, &out, raw->c_str(), 0, "evsw");
    std::optional<std::u16string> decoded;
    if (units > 0 && out)
        decoded = std::u16string(out);
    CvMarkupFree(out);
    return decoded;
}

// Used for dates and GUIDs, which the callers go on handling as narrow text. A failed decode gives
// an empty string rather than an error.
std::string DecodedUtf8(const std::string &raw) {
    char *out = nullptr;
    CvMarkup_DeEscapeTextA(0, &out, raw.c_str(), 0, "evsa");
    std::string text = out ? out : "";
    CvMarkupFree(out);
    return text;
}

// LoadEventSettings parses with the same CV_DATE_ISO_ZONE format, so the two must change together.
// The buffer starts zeroed, so if nothing is written the result is an empty string.
std::string Date(std::uint64_t time, const Zone &zone) {
    char date[64] = {};
    CvMarkup_MakeDateA(time, CV_DATE_ISO_ZONE, date, sizeof date, zone.hours, zone.minutes);
    return date;
}

// The lock opens the exchange a second after it was pressed, without holding the GUI thread.
void OpenExchangeAfterLock(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    // A window timer repeats until it is killed. Killing it first makes this a single shot, and
    // the pane is not pushed back to waiting for a card every second.
    KillTimer(hwnd, id);
    // The view is looked up again from its handle instead of being remembered. If the handle no
    // longer belongs to a CKardleView the cast gives null and nothing happens.
    if (auto *view = dynamic_cast<CKardleView *>(CWnd::FromHandle(hwnd)))
        view->SetPaneState(CKardleView::kWaitingForCard);
}

// Joins the common prefix to the tail of the key. The joined string is a temporary that lives
// until the call has returned, so the pointer stays valid for the lookup.
std::u16string Tip(const std::string &last) {
    return cvtext::Tip(("Messages/Panes/Corvanely/ToolTips/" + last).c_str());
}

std::u16string Number(int value) {
    return cvplat::Utf8ToUtf16(std::to_string(value));
}

// The pool as the event-name tip shows it: from the pictures folder's own name on when it lies inside it.
std::u16string PoolAsShown(const std::u16string &pool, const std::u16string &pictures) {
    // With pictures "/data/Pictures/" and pool "/data/Pictures/Wedding", the base becomes
    // "/data/Pictures", the pool matches it up to the next slash, and the result is
    // "Pictures/Wedding". A pool elsewhere is shown whole.
    std::u16string base = pictures;
    // Trailing slashes would spoil the comparison and leave an empty last name. The loop stops at
    // one character, so a bare root stays "/".
    while (base.size() > 1 && base.back() == u'/')
        base.pop_back();
    // The pool must have at least one character after the separator. Testing for the slash itself
    // keeps "/data/Pictures2/Wedding" from counting as inside "/data/Pictures".
    if (base.empty() || pool.size() <= base.size() + 1 || pool.compare(0, base.size(), base) != 0 ||
        pool[base.size()] != u'/')
        return pool;
    const std::size_t name = base.rfind(u'/');
    return pool.substr(name == std::u16string::npos ? 0 : name + 1);
}

// The fixed tips: the key after the common prefix.
const char *FixedTip(UINT id) {
    // KardleTipText asks here first, so an id added to this switch hides any case for the same id
    // in the other one. Null means the tip depends on the pane's facts or the id is unknown.
    switch (id) {
    case 1:
        return "Import Selected Items/Import only the selected photos in the thumbstrip";
    case 2:
        return "Clear Import Tray/Delete all the photos in the thumbstrip (Import Tray)";
    case 1140:
        return "Skip Button/In case of some mistake, this button\r\nwill clear the pogress bars so you can re-try "
               "things";
    case 1391:
        return "Import Restamp/Selecting this option will change the dates\r\non your photos and copy them "
               "back,\r\nassuming you used the SYNC function correctly.";
    case 1491:
        return "Cancel Card/Take no action, as if the card was never connected.";
    case 1494:
        return "Operation Select/Choose the way files will be shared,\r\nfor the next media card connected.";
    case 1555:
        return "Corvanely/Select this to enable a time inteval based\r\nuse and sync of photos with multiple media "
               "cards.";
    case 1556:
        return "Delete Originals/This program never deletes any photos.";
    case 1557:
        return "Auto Rotate Checkbox/Select this checkbox if you would like the imported photos to be automatically "
               "rotated.";
    case 1676:
        return "Inbox Folder/All of the photos from the media are first brought to this folder before being shared.";
    case 1677:
        return "Template File/A file indicated here will have its xmp\r\nand cvmd compartments copied to all "
               "imported\r\nphotos. Use this to embed event, location,\r\nor copyright information, for example.";
    case 1698:
        return "Photographers initials/Enter your initials, to be used to make the filename.";
    case 1931:
        return "Ignore card info file/Checking this box will ignore information about\r\nphotos previously put onto "
               "this card";
    case 1971:
        return "Partial List Use/Click here to select allow Corvane\r\nto transfer some files to your first\r\ncard, "
               "and the rest to a later, associated card. Your cards must be connected in\r\nsequence, and the "
               "checkbox indicating association\r\nmust be set for the second (and subsequent) cards.";
    case 1977:
        return "Export Progress Bar/Progress copying photos from the computer to the card.";
    case 2009:
        return "Photographer Name/Put the name of the photographer here,\r\nand it will be embedded in the photos "
               "you share.";
    case 2011:
        return "Event Setup Location/This location, if provided,\r\nwill be embedded into the shared photos.\r\nIt "
               "will help make your photos easier to find";
    case 2012:
        return "Event Setup Caption/This caption, if provided,\r\nwill be embedded into the shared photos.\r\nIt "
               "will help make your photos easier to find";
    case 2034:
        return "Show Advanced Settings/Click to show Advanced Settings, that\r\naffect the way photos are shared.";
    case 2036:
        return "Event Setup Start Time/This time is the cutoff for all shared photos.\r\nOnly photos taken since "
               "this time will be transferred from media cards";
    case 2038:
        return "Duration Spin Hour/Add or subtract an hour from the start date.\r\nOnly photos dated after this "
               "time will be copied from the media cards.";
    case 2039:
        return "Duration Spin/Add or subtract an minute from the date.\r\nOnly photos dated after this time will be "
               "copied from the media cards.";
    case 2042:
        return "Shrink Progress Bar/Progress re-sizing photos from the computer so they are viewable on your "
               "camera.";
    // The reserve is 32 MB, as the menu item and the check box say.
    case 2049:
        return "Reserve some Memory/Selecting this option will ensure\r\nat least 32 Meg of space on the "
               "card\r\nis available after files are added.";
    case 2053:
        return "Event Setup Lock Settings/Once this button is pressed,\r\nthe kardling can begin.\r\nThe event "
               "start time and name\r\nwill be displayed but cannot be changed.";
    case 2073:
        return "Num From Card/This many files will be copied\r\nfrom card to system.";
    case 2074:
        return "Num To Card/This many system files will be copied to the card.";
    case 32781:
        return "Template File Browse/Click here to select a template file,\r\nwhich will have its xmp and cvmd "
               "compartments\r\ncopied to all imported photos. Use this\r\nto embed event, location, or "
               "copyright\r\ninformation, for example.";
    case 32787:
        return "Import All/Import all photos in the thumbstrip";
    default:
        return nullptr;
    }
}

// The sync button means something different in each pane state, so its tip follows the state first
// and the recorded times second. A state without sync gives an empty text, which OnToolTipNeedText
// passes on as a null pointer.
std::u16string SyncTip(const KardleTipFacts &facts) {
    switch (facts.paneState) {
    case CKardleView::kWaitingForCard: {
        // Zero stands for no click recorded. OnSyncButton puts the time back to zero when a click
        // is withdrawn, and this tip returns with it.
        if (facts.syncClickTime == 0)
            return Tip("Sync Button Available/Perform Precision Sync\r\n\r\nClick this button and your camera "
                       "shutter\r\nbutton at the same time, then insert the\r\nmemory card into the memory card "
                       "reader.");
        char16_t when[64] = {};
        // The size is given in UTF-16 units, matching the 64 elements of the array and not its
        // size in bytes.
        CvMarkup_MakeDateW(facts.syncClickTime, CV_DATE_SLASHED_12H, when, 64, facts.zoneHours, facts.zoneMinutes);
        return Tip("Sync Button Pressed/Part1/Precision Sync Complete\r\n\r\nYou clicked the button at") + u" " + when +
               u". " +
               Tip("Sync Button Pressed/Part2/If your\r\nmost recent photo was taken then, insert your\r\nmemory "
                   "card into the memory card reader,\r\nand the photo times will be properly adjusted.");
    }
    case CKardleView::kDecision: {
        std::u16string text =
            Tip("Sync Operation Start Button/Perform Camera Clock Sync\r\n\r\nThe process involves removing "
                "your\r\nmemory card from the computer, taking\r\na picture, and reinserting the card. Follow\r\nthe "
                "instructions shown on the screen.\r\nClick this button to begin.");
        // OnToolTipNeedText fills clockRemark only when the adjustment is not zero, so the same
        // test here avoids ending the tip with an empty line.
        if (facts.hasCard && facts.timeAdjustment != 0)
            text += u"\r\n" + facts.clockRemark;
        return text;
    }
    case CKardleView::kSyncWaiting:
        if (facts.syncPhotoTime == 0)
            return Tip("Sync Precision Button Available/Take a photo, then press this button\r\n\r\nTake a photo "
                       "with your camera, then click\r\nthis button as soon as possible thereafter. If\r\npossible, "
                       "try to take the picture and click the\r\nbutton both at the same time.");
        return Tip("Sync Precision Button Pressed/Insert the same memory card.\r\n\r\nCorvane Pixtrade is waiting "
                   "for the memory\r\ncard which is undergoing a Clock Sync operation.\r\nIf any other memory card is "
                   "inserted, the Clock\r\nSync operation will be cancelled.");
    default:
        return {};
    }
}

} // namespace

// --- Tips and the sync button's pictures --------------------------------------------------------------------

std::optional<std::u16string> KardleTipText(UINT controlId, const KardleTipFacts &facts) {
    // Id 0 is what OnToolTipNeedText passes when it cannot find the tool's window. This is the
    // only case that yields no tip at all, since other unknown ids get the general note at the
    // end.
    if (controlId == 0)
        return std::nullopt;
    if (const char *fixed = FixedTip(controlId))
        return Tip(fixed);
    switch (controlId) {
    case 1943:
        return facts.lastSourceKnown
                   ? Tip("Same User's Card/Checking this box will ensure that photos\r\nfor a single user are not "
                         "cross-copied to their\r\nother cards.")
                   : Tip("Same User's Card Unavailable/There is no previous card data to use.\r\nChecking this box "
                         "will ensure that photos\r\nfor a single user are not cross-copied to\r\ntheir other "
                         "cards.");
    case 1474: {
        // Either sign is enough to call the card incompatible: the flag set on the card itself or
        // a camera maker on the excluded list.
        const bool compatible = !facts.cardIncompatible && !IsExcludedMaker(facts.cameraMaker);
        return compatible ? Tip("Kardle Proceed/Save card settings, and start kardling photos.")
                          : Tip("Kardle Proceed Incompatible/These shared files will not be displayable on the "
                                "camera;\r\nyou can enjoy them on your computer.");
    }
    case 2010: {
        constexpr const char *kEventName =
            "Event Name/Put the name of the event here,\r\nto make it easier for people to find\r\nthese photos later.";
        // Before a pool folder is known, the plain tip is enough. Afterwards the text is put
        // together from Help pieces so that the folder can be quoted on a line of its own.
        if (facts.poolFolder.empty())
            return Tip(kEventName);
        return cvtext::Help("Messages/Panes/Corvanely/ToolTips/Event Name/Part1 as Help/Put the name of the event "
                            "here,\r\nto make it easier for people to find\r\nthese photos later.") +
               u"\r\n" +
               cvtext::Help("Messages/Panes/Corvanely/ToolTips/Event Name Folder/Part1 as Help/The folder used is") +
               u" '" + PoolAsShown(facts.poolFolder, facts.picturesFolder) + u"'";
    }
    case 1320:
        return Tip("General Progress Bar/From/From Card:") + u" " + Number(facts.fromDone) + u"/" +
               Number(facts.fromTotal) + u" " + Tip("General Progress Bar/To/To Card:") + u" " + Number(facts.toDone) +
               u"/" + Number(facts.toTotal) + u" " + Tip("General Progress Bar/Shrink/Resizing:") + u" " +
               Number(facts.resizeDone) + u"/" + Number(facts.resizeTotal);
    case 1493:
        return SyncTip(facts);
    default:
        return cvtext::Tip("A Reorganization of CVAP/Globals/Tooltip/Text as Tooltip/NOTE: Consult the documentation "
                           "for more information about this control.");
    }
}

// Picks four picture ids in the order in which UpdateSyncButtonBitmaps hands them to LoadBitmaps;
// the fourth repeats the first in each set. It reads only its arguments, and nullopt tells the
// caller to leave the present pictures alone.
std::optional<std::array<UINT, 4>> SyncButtonBitmaps(int paneState, std::uint64_t syncClickTime,
                                                     std::uint64_t syncPhotoTime, const KARDLE_CARD *pCard) {
    constexpr std::array<UINT, 4> plain{1100, 1102, 1103, 1100};
    constexpr std::array<UINT, 4> marked{1110, 1111, 1112, 1110};
    switch (paneState) {
    case CKardleView::kWaitingForCard:
        return syncClickTime == 0 ? plain : marked;
    case CKardleView::kDecision:
        // A card whose clock is already known to be off gets its own set. Without a card, or with
        // an adjustment of zero, the plain set is shown.
        return pCard && pCard->pending_time_adjustment != 0 ? std::array<UINT, 4>{1107, 1108, 1109, 1107} : plain;
    case CKardleView::kSyncWaiting:
        // In this state the photo time decides, not the click time. After the press that records
        // it, the button changes to the marked set.
        return syncPhotoTime == 0 ? std::array<UINT, 4>{1104, 1105, 1106, 1104} : marked;
    default:
        return std::nullopt;
    }
}

BOOL CKardleView::OnToolTipNeedText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    // The platform asks in UTF-16 only.
    if (!pNMHDR || pNMHDR->code != TTN_NEEDTEXTW)
        return FALSE;
    auto *info = reinterpret_cast<NMTTDISPINFOW *>(pNMHDR);
    cvgui::SetToolTipLook(this, 360, 15000);
    UINT controlId = static_cast<UINT>(pNMHDR->idFrom);
    // With this flag set, idFrom holds a window handle instead of a control id, so the id has to
    // be asked of that window. Using the handle as an id would match none of the cases.
    if (info->uFlags & TTF_IDISHWND) {
        CWnd *tool = CWnd::FromHandle(reinterpret_cast<HWND>(pNMHDR->idFrom));
        controlId = tool ? static_cast<UINT>(tool->GetDlgCtrlID()) : 0;
    }
    // Everything the tip can depend on is gathered here, so KardleTipText needs neither the view
    // nor the card. A tip that needs a new fact needs a field filled in here as well.
    KardleTipFacts facts;
    facts.paneState = m_paneState;
    facts.syncClickTime = m_syncClickTime;
    facts.syncPhotoTime = m_syncPhotoTime;
    facts.poolFolder = m_poolFolder;
    facts.picturesFolder = cvplat::Utf8ToUtf16(PicturesFolder().string());
    facts.lastSourceKnown = m_lastSourceGuid[0] != 0;
    if (m_pCard) {
        facts.hasCard = true;
        facts.cardIncompatible = (m_pCard->flags & C::camera_incompatible) != 0;
        facts.cameraMaker = m_pCard->camera_manufacturer;
        facts.timeAdjustment = m_pCard->pending_time_adjustment;
        // The remark is built only when there is an adjustment to describe, the same condition
        // under which SyncTip shows it.
        if (facts.timeAdjustment != 0)
            facts.clockRemark = FormatClockRemark(m_pCard);
    }
    facts.fromDone = m_fromCardDone;
    facts.fromTotal = m_fromCardTotal;
    facts.toDone = m_toCardDone;
    facts.toTotal = m_toCardTotal;
    facts.resizeDone = m_resizeDone;
    facts.resizeTotal = m_resizeTotal;
    const Zone zone = ZoneOf(GetCorvaneDoc());
    facts.zoneHours = zone.hours;
    facts.zoneMinutes = zone.minutes;

    const std::optional<std::u16string> text = KardleTipText(controlId, facts);
    if (!text) {
        info->lpszText = nullptr;
        return FALSE;
    }
    // The structure carries only a pointer, which the tooltip reads after this handler has
    // returned. Keeping the text in a member keeps it alive until the next request replaces it; a
    // local string would already be gone.
    m_tooltipText = *text;
    info->lpszText = m_tooltipText.empty() ? nullptr : m_tooltipText.data();
    if (pResult)
        *pResult = 0;
    return TRUE;
}

void CKardleView::UpdateSyncButtonBitmaps() {
    const std::optional<std::array<UINT, 4>> ids =
        SyncButtonBitmaps(m_paneState, m_syncClickTime, m_syncPhotoTime, m_pCard);
    // The click time, photo time, card and pane state must be up to date before this is called. A
    // state without pictures, or a button not yet created, leaves everything as it is.
    if (!ids || !m_syncButton.GetSafeHwnd())
        return;
    m_syncButton.LoadBitmaps(cvres::DrawKardleBitmap((*ids)[0]), cvres::DrawKardleBitmap((*ids)[1]),
                             cvres::DrawKardleBitmap((*ids)[2]), cvres::DrawKardleBitmap((*ids)[3]));
    m_syncButton.Invalidate();
}

// --- Clock sync ---------------------------------------------------------------------------------------------

void CKardleView::OnSyncButton() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const Zone zone = ZoneOf(doc);
    // The old click time is kept so the code below can tell a fresh click from a repeated one. It
    // is zero when no click is pending.
    const std::uint64_t before = m_syncClickTime;
    if (m_paneState == kSyncWaiting) {
        // This leaves m_syncClickTime unchanged, so the difference tested below is 0 and the
        // caption and check are reset. The photo time itself stays, and the marked pictures show
        // that it was taken.
        m_syncPhotoTime = Now(zone);
    } else if (m_paneState == kDecision) {
        // The card-out sync: every file now on the card is noted, so the photo taken while it is out is
        // the one file that is new when it comes back; the card keeps the note in case the pane goes.
        KARDLE_CARD *card = m_pCard;
        if (!card)
            return;
        // The list is emptied first, so that it describes only what is on the card at this moment.
        EmptyCardPathList(card->card_file_list);
        CThumbsListCtrl::EnumerateFolder(nullptr, &card->card_file_list, card->root_path,
                                         doc ? doc->m_AllMediaExtensions : std::vector<std::u16string>{}, 1, 1, 0,
                                         ~0ull, nullptr, nullptr, nullptr, nullptr, card->time_zone_code,
                                         CThumbsListCtrl::kEnumAnyName | CThumbsListCtrl::kEnumRegularOnly);
        // An older note must go too. A path left from an earlier sync would make a file look known
        // that is not on the card now.
        EmptyCardNameList(card->pre_sync_list);
        // Each path is noted together with the key that the listing gave it. The values are
        // pointers held as integers, hence the cast, and null entries are skipped. Without a
        // document the loop does not run and the note stays empty.
        for (int i = 0; i < card->card_file_list.count && doc; ++i)
            if (const auto *path = reinterpret_cast<const char16_t *>(card->card_file_list.values[i]))
                doc->SetNameValue(&card->pre_sync_list, path, static_cast<std::uint64_t>(card->card_file_list.keys[i]),
                                  0);
        // The write must come after pre_sync_list is filled and before the pane moves to
        // kSyncCardOut, because from then on the card may be pulled.
        WriteCardInfo(card, 0);
        // The view keeps its own copy of the GUID, since the card object may be gone while the
        // card is out. OnCancelSync clears it. The copy is cut to the buffer and always ends in a
        // zero.
        std::snprintf(m_syncCardGuid, sizeof m_syncCardGuid, "%s", card->card_guid);
        SetPaneState(kSyncCardOut);
        // Returning here skips the click handling below, which concerns only the times of button
        // presses.
        return;
    } else if (m_paneState == kWaitingForCard) {
        m_syncClickTime = Now(zone);
    }
    // A second press within two seconds takes the click back; so does a press in any other state.
    if (m_syncClickTime - before < 2) {
        // A first press goes from 0 to the current time, a large difference, and counts as a
        // click. Another press 1 second later gives 1 and lands here, while one after 2 seconds
        // gives 2 and replaces the earlier time. Clearing the time also makes the next press a
        // first one again.
        m_syncButton.SetWindowText(cvtext::Label(kSyncInactive).c_str());
        m_syncButton.SetCheck(0);
        m_syncClickTime = 0;
    } else {
        m_syncButton.SetCheck(1);
        m_syncButton.SetWindowText(cvtext::Label(kSyncActive).c_str());
    }
    UpdateSyncButtonBitmaps();
}

void CKardleView::OnCancelSync() {
    // The GUID is dropped before anything else, so the pane no longer holds a card to wait for,
    // whichever way this method leaves.
    m_syncCardGuid[0] = 0;
    KARDLE_CARD *card = m_pCard;
    if (!card) {
        SetPaneState(kWaitingForCard);
        return;
    }
    // Evaluating the card may change both the current card and the pane state. The remark is set
    // only if the same card is still awaiting a decision; otherwise it could describe a card no
    // longer shown.
    EvaluateCard(card);
    if (m_pCard != card || m_paneState != kDecision)
        return;
    SetRemark(cvtext::Label("Messages/Panes/Corvanely/Notices/Synchronization Cancelled/Camera Sync Cancelled") +
              u"\r\n" + FormatClockRemark(card));
    Invalidate(TRUE);
    UpdateWindow();
}

// --- Event start and lock -------------------------------------------------------------------------------------

void CKardleView::OnStartEvent() {
    m_bKardleMode = !m_bKardleMode;
    if (m_deleteAfterImportCheck.GetSafeHwnd())
        m_deleteAfterImportCheck.SetCheck(BST_UNCHECKED);
    const Zone zone = ZoneOf(GetCorvaneDoc());
    char nowText[64] = {};
    const std::uint64_t now = CvMarkup_GetTimeString(nowText, sizeof nowText, 0, zone.hours, zone.minutes);
    int hour = 12;
    // The hour is taken from characters 11 and 12, after ten characters of date and one separator,
    // as in YYYY-MM-DD hh. The length and both digits are checked before any arithmetic on them.
    if (std::strlen(nowText) >= 13 && std::isdigit(static_cast<unsigned char>(nowText[11])) &&
        std::isdigit(static_cast<unsigned char>(nowText[12])))
        hour = (nowText[11] - '0') * 10 + (nowText[12] - '0');
    // An evening event started at 19 o'clock; at other hours two hours ago is the guess.
    if (hour > 20)
        m_eventStart = now - static_cast<std::uint64_t>(hour - 19) * 3600;
    else if (hour < 3)
        m_eventStart = now - static_cast<std::uint64_t>(hour + 5) * 3600;
    else
        m_eventStart = now - 7200;
    // This must follow the guess, because a stored event from the last day replaces m_eventStart
    // and otherwise the guess stands. SetEventStart then receives whichever of the two won.
    LoadEventSettings();
    SetEventStart(m_eventStart);
    if (m_sameUserCheck.GetSafeHwnd()) {
        m_sameUserCheck.EnableWindow(FALSE);
        m_sameUserCheck.SetCheck(BST_UNCHECKED);
    }
    // The member is cleared even when the check box has no window yet, so the two cannot disagree
    // later.
    m_bSameUser = 0;
}

namespace {

void MoveStart(CKardleView &view, NMHDR *pNMHDR, LRESULT *pResult, std::uint64_t step) {
    // Zero lets the spin control go on with its own change; a nonzero result would refuse it.
    if (pResult)
        *pResult = 0;
    const auto *change = reinterpret_cast<const NMUPDOWN *>(pNMHDR);
    if (!change)
        return;
    // Only the sign of iDelta counts, so a larger delta still moves the start by a single step.
    // Zero or below moves it later, above zero moves it earlier.
    std::uint64_t start = change->iDelta <= 0 ? view.m_eventStart + step : view.m_eventStart - step;
    const std::uint64_t now = Now(ZoneOf(view.GetCorvaneDoc()));
    // The start may not lie in the future: with a start 30 minutes ago, an hour forward gives now.
    // The subtraction is unsigned, so stepping back past zero wraps to a huge value and is also
    // brought to now.
    if (start > now)
        start = now;
    view.SetEventStart(start);
}

} // namespace

void CKardleView::OnStartHourSpin(NMHDR *pNMHDR, LRESULT *pResult) {
    MoveStart(*this, pNMHDR, pResult, 3600);
}

void CKardleView::OnStartMinuteSpin(NMHDR *pNMHDR, LRESULT *pResult) {
    MoveStart(*this, pNMHDR, pResult, 60);
}

void CKardleView::OnLockEventSettings() {
    // An edit control that does not exist counts as an empty name and leads to the same message.
    const std::u16string name = m_eventNameEdit.GetSafeHwnd() ? m_eventNameEdit.GetWindowText() : std::u16string();
    const std::u16string caption = cvtext::Label(kAppName);
    if (name.empty()) {
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Panes/Corvanely/Popups/Please enter an Event Name/Text as Help/Please "
                                 "enter an Event Name")
                        .c_str(),
                    caption.c_str(), MB_OK);
        // The press has already checked the button, so it is unchecked again to show that nothing
        // was locked.
        m_lockButton.SetCheck(BST_UNCHECKED);
        return;
    }
    // The name goes into the member first because CheckPoolFolder takes no argument. If the check
    // fails the member is cleared again, so a refused name is not kept as the event's name.
    m_eventName = name;
    if (!CheckPoolFolder()) {
        m_eventName.clear();
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Panes/Corvanely/Popups/Please enter a different Event Name/Text as "
                                 "Help/Please enter a different Event Name")
                        .c_str(),
                    caption.c_str(), MB_OK);
        return;
    }
    // Location and caption are taken over only after the name and folder were accepted, so a
    // refused lock leaves their old values in place.
    m_location = m_locationEdit.GetSafeHwnd() ? m_locationEdit.GetWindowText() : std::u16string();
    m_caption = m_captionEdit.GetSafeHwnd() ? m_captionEdit.GetWindowText() : std::u16string();
    m_lockButton.EnableWindow(FALSE);
    m_lockButton.ShowWindow(SW_HIDE);
    const std::u16string title = cvtext::Label("Messages/Panes/Corvanely/Concise Title/Part2 as help/Since") + u" " +
                                 m_startText + u", " +
                                 cvtext::Label("Messages/Panes/Corvanely/Concise Title/Part1 as help/Kardling for the "
                                               "event") +
                                 u" " + m_eventName;
    m_titleStatic.SetWindowText(title.c_str());
    // The full title is set first and FitTitle may then replace it with a shortened one. In the
    // reverse order the long text would overwrite the cut one.
    FitTitle(title);
    m_minuteSpin.EnableWindow(FALSE);
    m_hourSpin.EnableWindow(FALSE);
    m_titleStatic.Invalidate(TRUE);
    Invalidate(TRUE);
    UpdateWindow();
    ShowKardleLayout();
    ShowPoolInStrip(0);
    // The timer starts last, once the layout is complete. This method returns at once and
    // OpenExchangeAfterLock changes the pane state 1000 milliseconds later.
    SetTimer(kLockTimer, 1000, &OpenExchangeAfterLock);
}

void CKardleView::FitTitle(const std::u16string &title) {
    QWidget *label = m_titleStatic.GetWidget();
    if (!label)
        return;
    // One line under the banner: a long event name takes a smaller font, down to the pane's small one,
    // and is cut short only past that.
    QFont font = m_fonts[1];
    const QString text = QString::fromStdU16String(title);
    const int width = label->width();
    // Each call starts again from the full-size font, so a short title after a long one is not
    // left small. The size drops one pixel at a time and stops at 11 even if the text is still too
    // wide. A font sized in points reports -1 and skips the loop.
    while (font.pixelSize() > 11 && QFontMetrics(font).horizontalAdvance(text) > width)
        font.setPixelSize(font.pixelSize() - 1);
    label->setFont(font);
    // Text that fits comes back unchanged, and then the label is not touched. Otherwise the end is
    // replaced by an ellipsis within the label's width.
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
    if (shown != text)
        m_titleStatic.SetWindowText(shown.toStdU16String().c_str());
}

// --- Event settings -------------------------------------------------------------------------------------------

void CKardleView::SaveEventSettings() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const Zone zone = ZoneOf(doc);
    // The text is built as UTF-8 and converted once at the end. The element names are the ones
    // LoadEventSettings looks up, so a renamed element reads as absent there.
    std::string text = "<cves:eventSettings xmlns:cves='" CV_VOCABULARY_BASE "/c/v/in/cvinc/cves_01_001.cvtv'>\n";
    // The value is inserted exactly as given. Free text must therefore go through Escaped first,
    // or a name such as "A & B" would break the markup.
    const auto element = [&text](const char *name, const std::string &value) {
        text += std::string("<") + name + ">" + value + "</" + name + ">\n";
    };
    element("cves:EventName", Escaped(m_eventName));
    element("cves:EventLocation", Escaped(m_location));
    element("cves:EventCaption", Escaped(m_caption));
    element("cves:FilePool", Escaped(m_poolFolder));
    element("cves:EventStartTime", Date(m_eventStart, zone));
    element("cves:MetadataTemplate", "");
    text += "<cves:SamplingTimes>";
    if (doc)
        for (const auto &[guid, time] : doc->GetCardSetSampleTimes()) {
            // A record with an unusable GUID is left out on its own, and the others are still
            // saved.
            if (!LooksLikeGuid(guid))
                continue;
            text += "<cves:CardSetRecord><cves:CardSetGuid>" + Escaped(cvplat::Utf8ToUtf16(guid)) +
                    "</cves:CardSetGuid><cves:PoolSampleTime>" + Date(time, zone) +
                    "</cves:PoolSampleTime></cves:CardSetRecord>";
        }
    text += "</cves:SamplingTimes>\n</cves:eventSettings>\n";
    // Without the installed key nothing is kept, and nothing needs saying.
    WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, kEventSettingsValue, cvplat::Utf8ToUtf16(text).c_str());
}

void CKardleView::LoadEventSettings() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const Zone zone = ZoneOf(doc);
    const std::unique_ptr<char16_t[]> stored = ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, kEventSettingsValue);
    // A missing value becomes an empty string. Its data() still points to a terminator and is not
    // null, so the lookups below simply find nothing.
    std::string text = stored ? cvplat::Utf16ToUtf8(stored.get()) : std::string();
    // The name is cleared before any check, so when no recent event is found the pane starts
    // without one. The other members keep what they held.
    m_eventName.clear();

    // Zero serves as no stored time. The current time minus zero is far more than a day, so a
    // missing start ends the restore at the age check below.
    std::uint64_t start = 0;
    if (const std::optional<std::string> raw = Raw(text.data(), "cves:EventStartTime"))
        start = CvMarkup_ParseDate(DecodedUtf8(*raw).c_str(), CV_DATE_ISO_ZONE, zone.hours, zone.minutes);

    // The sample times are replaced before the age of the event is checked. They are therefore
    // restored even when the event itself is too old to continue.
    if (doc)
        doc->ClearCardSetSampleTimes();
    if (std::optional<std::string> samples = Raw(text.data(), "cves:SamplingTimes"); samples && doc) {
        // The tag has no closing bracket, so attributes after the name would not hide a record. An
        // end tag does not match, because its slash comes before the name.
        char recordTag[] = "<cves:CardSetRecord";
        // Searching on from at + 1 moves past the match just handled; from at itself it would find
        // the same record forever. A negative position ends the loop.
        for (int32_t at = CvMarkup_FindNextUnquoted(samples->data(), 0, recordTag, 0); at >= 0;
             at = CvMarkup_FindNextUnquoted(samples->data(), at + 1, recordTag, 0)) {
            // Each record is read from its own contents, so a record without a GUID never takes the next one's.
            std::optional<std::string> record = Raw(samples->data() + at, "cves:CardSetRecord");
            if (!record)
                continue;
            // Both parts are needed: a time without a GUID belongs to no card set, and a GUID
            // without a time has nothing to store. Such a record is skipped and the next one is
            // read.
            const std::optional<std::string> guid = Raw(record->data(), "cves:CardSetGuid");
            const std::optional<std::string> time = Raw(record->data(), "cves:PoolSampleTime");
            if (!guid || !time)
                continue;
            const std::string id = DecodedUtf8(*guid);
            // The length limit is the same as in LooksLikeGuid, so a GUID that was accepted for
            // saving also passes here.
            if (id.empty() || id.size() >= 44)
                continue;
            doc->SetCardSetSampleTime(
                id.c_str(), CvMarkup_ParseDate(DecodedUtf8(*time).c_str(), CV_DATE_ISO_ZONE, zone.hours, zone.minutes));
        }
    }

    // Only an event that started within the last day continues; a start ahead of now wraps and ends here too.
    if (Now(zone) - start > kOneDay)
        return;
    // Reached only when the start is 0 to 86400 seconds before now, the full day included. A start
    // 10 seconds ahead gives 2^64 - 10 in unsigned arithmetic and has already returned.
    m_eventStart = start;
    // An element saved empty reads as absent. The name is then blank, since it was cleared above,
    // while location, caption and pool folder keep their earlier values.
    if (auto value = Decoded(text.data(), "cves:EventName"))
        m_eventName = *value;
    if (auto value = Decoded(text.data(), "cves:EventLocation"))
        m_location = *value;
    if (auto value = Decoded(text.data(), "cves:EventCaption"))
        m_caption = *value;
    if (auto value = Decoded(text.data(), "cves:FilePool"))
        m_poolFolder = *value;
    // The edits are filled after all members are read, because OnLockEventSettings later takes
    // name, caption and location back from these controls. Without this step the restored values
    // would be lost at the lock.
    if (m_eventNameEdit.GetSafeHwnd())
        m_eventNameEdit.SetWindowText(m_eventName.c_str());
    if (m_captionEdit.GetSafeHwnd())
        m_captionEdit.SetWindowText(m_caption.c_str());
    if (m_locationEdit.GetSafeHwnd())
        m_locationEdit.SetWindowText(m_location.c_str());
}
