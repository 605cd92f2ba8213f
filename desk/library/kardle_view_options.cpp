// CKardleView: the options that steer the waiting card and the next one, the advanced menu that shows
// them, the image-option rules, the event start text, the same-user box, the metadata template, the
// event's pool folder and the busy state. All of it runs on the GUI thread.
#include "library/kardle_view.h"
#include "pictures/thumbnail_view.h"

#include "controls/confirm_changes_dlg.h"
#include "document/catalogue_text.h"
#include "library/kardle_view_internal.h"
#include "metadata/file_compartments.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_app.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/scan.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/files.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/tree_presentation.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

using namespace cvkardle;
using C = KARDLE_CARD;

// Menu texts are looked up by key, and the end of each key is the item's own wording. Changing a
// word in an item's text below therefore changes which label is looked up, so code and label
// catalogue have to change together.
constexpr const char *kMenuKey = "Messages/Panes/Corvanely/Advanced Menu/";

std::u16string MenuText(const char *last) {
    return cvtext::Label((std::string(kMenuKey) + last).c_str());
}

// Neither copy_to_card nor camera_incompatible: nothing goes onto the card.
bool PutsNothing(const KARDLE_CARD &card) {
    return !(card.flags & (C::copy_to_card | C::camera_incompatible));
}

void Item(CMenu &menu, UINT id, const char *last, bool ticked = false, bool grayed = false) {
    menu.AppendMenu(MF_STRING | (ticked ? MF_CHECKED : 0) | (grayed ? MF_GRAYED : 0), id, MenuText(last).c_str());
}

// Year, month, day, hour, minute and second of a time value in the zone; false when the text does not
// give all six.
bool SplitTime(const char *iso, std::array<int, 6> &parts) {
    // The field widths split text such as 2024-03-05T15:07:09 into 2024, 3, 5, 15, 7 and 9.
    // Whatever follows the seconds is ignored. A date without a time gives three fields and so
    // false, with the first parts already overwritten, so callers use the parts only after true.
    return std::sscanf(iso, "%4d-%2d-%2dT%2d:%2d:%2d", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                       &parts[5]) == 6;
}

// Characters that may not stand in a folder name; NUL and control characters go as well.
bool Unsafe(char16_t c) {
    // The dot is in the set so that a name made of dots cannot stand for the current or parent
    // folder: ".." becomes "__". MakePoolFolder relies on this and on both slashes being replaced.
    return c < 0x20 || c == 0x7F || std::u16string_view(u"\\/\".<>?|*:").find(c) != std::u16string_view::npos;
}

// Makes the folder with its parents; true when it is there afterwards. A made folder becomes writable.
bool MakeFolder(const fs::path &folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return true;
    // The return value only tells whether this call made something. Whether the folder is there is
    // asked again below, so one that another program made in the meantime counts as success but
    // keeps its permissions as they are.
    const bool made = fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec))
        return false;
    // Only the last folder of the path gets the write permission, not parents made on the way. An
    // error here is dropped, because the folder exists and that is what the result reports.
    if (made)
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add, ec);
    return true;
}

// The copy comes from the CvMarkup allocator because ClearTemplate releases the template texts
// with CvMarkupFree, while the texts of ReadFileMetadata go back through CvMarkup_xml_free.
// Storing those texts directly would mix the two. A null text, or a failed allocation, gives null.
char *CopyText(const char *text) {
    if (!text)
        return nullptr;
    const std::size_t n = std::strlen(text);
    auto *copy = static_cast<char *>(CvMarkup_CallocN(n + 1, 1, "xmpt"));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

} // namespace

// --- The advanced menu ------------------------------------------------------------------------------------

void CKardleView::BuildAdvancedMenu(CMenu &menu) {
    menu.CreatePopupMenu();
    KARDLE_CARD *card = m_pCard;
    // The choices for a card appear only while one waits for its decision; the other branches show
    // what can be done without touching a card's flags. The items after the chain are added
    // whatever branch ran.
    if (m_paneState == kDecision && card) {
        // A restamp rewrites the card's photos under new camera numbers: it needs the camera's folder
        // number, and the excluded maker's cameras refuse rewritten files.
        const bool noNumbers = card->next_camera_number < 10000;
        const bool excluded = card->camera_manufacturer[0] && IsExcludedMaker(card->camera_manufacturer);
        // Building the menu also changes the card: without a usable folder number the restamp
        // option is taken off, not just grayed. A number of 9999 clears it, 10000 leaves it as it
        // was.
        if (noNumbers)
            card->flags &= ~C::restamp_photos;
        // When nothing goes onto the card, the options about space and picture quality have no
        // effect and are grayed. A camera_incompatible card counts as receiving files even without
        // copy_to_card, so for it this is false.
        const bool nothing = PutsNothing(*card);
        const bool incompatible = (card->flags & C::camera_incompatible) != 0;
        const bool downscale = (card->flags & C::downscale_always) != 0;
        Item(menu, 247, "Show the Camera Sync Button", m_bShowSyncButton != 0);
        Item(menu, 249, "Do not put any files onto this card", nothing);
        Item(menu, 1391, "Time correct and rewrite my own photos", (card->flags & C::restamp_photos) != 0,
             noNumbers || excluded);
        menu.AppendMenu(MF_SEPARATOR);
        Item(menu, 1971, "If all won't fit, just transfer the oldest ones",
             (card->flags & C::priority_to_oldest_files) != 0, nothing);
        Item(menu, 2049, "Reserve 32 MB of space on the memory card", (card->flags & C::reserve_space) != 0, nothing);
        Item(menu, 2046, "Give me downscaled photos only if space is limited",
             (card->flags & C::downscale_if_necessary) != 0, nothing);
        menu.AppendMenu(MF_SEPARATOR);
        Item(menu, 248, "Put the photos on the card for transport, not camera-viewing.", incompatible);
        // Camera-viewable pictures contradict both a transport-only card and downscaling
        // everything, so either one grays this item.
        Item(menu, 2058, "Put camera-viewable images onto the memory card", (card->flags & C::camera_viewable) != 0,
             incompatible || downscale || nothing);
        // Downscaling blocks best quality only on a card meant for the camera. On a transport card
        // both items stay available, in line with NormaliseImageOptions, which leaves these two
        // flags alone there.
        Item(menu, 2047, "Put best-quality images onto the memory card", (card->flags & C::printable_photos) != 0,
             (downscale && !incompatible) || nothing);
        Item(menu, 2061, "Downscale all photos being put on the memory card", downscale, nothing);
        menu.AppendMenu(MF_SEPARATOR);
    } else if (m_paneState == kSyncCardOut || m_paneState == kSyncWaiting) {
        Item(menu, 244, "Cancel the Synchronization Process for now");
    } else if (m_paneState >= kWaitingForCard && m_paneState <= kDone) {
        // The range test above leans on the numeric order of the pane states, so a state added
        // between kWaitingForCard and kDone gets this branch too unless an earlier one takes it.
        if (m_bBusy)
            Item(menu, 1140, "Click here to reset state and allow card removal");
        Item(menu, 219, "Configure the next memory card inserted", m_bAskNewSettings != 0);
        Item(menu, 247, "Show the Camera Sync Button", m_bShowSyncButton != 0);
    } else if (m_paneState == kEventSetup) {
        // Shown gray and without a tick: the same command as in the waiting states, but not to be
        // chosen before the event is set up.
        Item(menu, 219, "Show settings as each card is inserted", false, true);
    }
    if (m_paneState == kWaitingForCard)
        Item(menu, 221, "Import a folder of files to kardle");
    if (m_paneState == kEventSetup)
        Item(menu, 33160, "Check for program updates");
    Item(menu, 57664, "About Corvane Pixtrade");
    menu.AppendMenu(MF_SEPARATOR);
    Item(menu, 218, "Close Menu");
}

// The menu is built afresh at every opening, so its ticks and grays follow the current card and
// pane state. Tracking returns only once the menu has closed, and the menu can then be destroyed.
void CKardleView::OnAdvancedMenu() {
    CMenu menu;
    BuildAdvancedMenu(menu);
    POINT at{};
    GetCursorPos(&at);
    menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, this);
    menu.DestroyMenu();
}

// --- Option commands ----------------------------------------------------------------------------------------

void CKardleView::OnTogglePriorityToOldest() {
    // The card's toggles flip one bit and leave the others alone. They don't repeat the menu's
    // conditions; the graying there is what holds an unsuitable option back. Without a card they
    // do nothing.
    if (m_pCard)
        m_pCard->flags ^= C::priority_to_oldest_files;
}

void CKardleView::OnToggleReserveSpace() {
    if (m_pCard)
        m_pCard->flags ^= C::reserve_space;
}

void CKardleView::OnToggleRestamp() {
    if (m_pCard)
        m_pCard->flags ^= C::restamp_photos;
}

void CKardleView::OnToggleDownscaleIfNecessary() {
    if (m_pCard)
        m_pCard->flags ^= C::downscale_if_necessary;
}

void CKardleView::OnToggleAutoRotate() {
    m_bAutoRotate = !m_bAutoRotate;
}

void CKardleView::OnToggleIgnoreCardInfo() {
    m_bIgnoreCardInfo = !m_bIgnoreCardInfo;
}

void CKardleView::OnToggleAskNewSettings() {
    m_bAskNewSettings = !m_bAskNewSettings;
}

// Settles the image flags after a change. For selectors 2 and 3 on a card that is copied to and
// not camera_incompatible, the result has at least one of camera_viewable, printable_photos and
// downscale_always, and downscale_always never stands beside the other two. The selector decides
// which side gives way.
void CKardleView::NormaliseImageOptions(int selector) {
    KARDLE_CARD *card = m_pCard;
    if (!card)
        return;
    if (card->flags & C::camera_incompatible) {
        card->flags &= ~C::camera_viewable;
        return;
    }
    // With no copying to the card, no image choice is kept. The incompatible case is handled first
    // because such a card keeps its quality and downscale flags even without copy_to_card.
    if (!(card->flags & C::copy_to_card)) {
        card->flags &= ~(C::camera_viewable | C::downscale_always | C::printable_photos);
        return;
    }
    const bool neither = !(card->flags & (C::camera_viewable | C::printable_photos));
    // Here the two quality flags lead and downscale_always follows. With printable_photos set,
    // downscaling is cleared; with both quality flags off, it is set so that one choice remains.
    if (selector == 3) {
        if (neither)
            card->flags |= C::downscale_always;
        else
            card->flags &= ~C::downscale_always;
    } else if (selector == 2) {
        // Here downscale_always leads. If it is set, both quality flags go; if it has just been
        // cleared and neither quality flag is set, camera_viewable becomes the fallback.
        if (card->flags & C::downscale_always)
            card->flags &= ~(C::camera_viewable | C::printable_photos);
        else if (neither)
            card->flags |= C::camera_viewable;
    }
}

// The pane's own settings are reset even without a card. On a card, the flags set and cleared here
// already satisfy NormaliseImageOptions: camera_viewable is on and downscale_always off. The copy
// directions are not touched.
void CKardleView::ResetOptionDefaults() {
    m_bKardleMode = 1;
    m_bSameUser = 0;
    m_bIgnoreCardInfo = 0;
    if (!m_pCard)
        return;
    m_pCard->flags |= C::downscale_if_necessary | C::reserve_space | C::camera_viewable;
    m_pCard->flags &= ~(C::priority_to_oldest_files | C::downscale_always | C::printable_photos | C::restamp_photos);
}

// --- Event start, same user, template ----------------------------------------------------------------------

void CKardleView::SetEventStart(std::uint64_t start) {
    m_eventStart = start;
    CCorvaneDoc *doc = GetCorvaneDoc();
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(doc ? doc->m_nLocalTimeZone.load() : 24, hours, minutes);
    char startText[64] = {}, nowText[64] = {};
    CvMarkup_MakeDateA(start, 23, startText, sizeof startText, hours, minutes);
    const std::uint64_t now = CvMarkup_GetTimeString(nowText, sizeof nowText, 0, hours, minutes);
    std::array<int, 6> s{}, n{};
    // By now the new start is stored. If its text cannot be split, only the displayed start text
    // stays as it was.
    if (!SplitTime(startText, s))
        return;
    std::u16string text;
    // Calendar days are compared in the document's time zone, so a start at 00:10 is today at
    // 23:50 but no longer at 00:05 the next night.
    if (SplitTime(nowText, n) && s[0] == n[0] && s[1] == n[1] && s[2] == n[2]) {
        text = cvtext::Label("Messages/Dialogs/Date Names/Today");
    } else if (now >= start && now - start < 86400) {
        // Reached only when the day differs, so less than 86400 seconds back means the day before.
        // A start at 23:00 seen at 01:00 is 7200 seconds old and reads as yesterday; one at 08:00
        // seen at 10:00 the next day is 93600 seconds old and gets its date. A start in the future
        // gets its date as well, and the now >= start test keeps the unsigned subtraction from
        // wrapping.
        text = cvtext::Label("Messages/Dialogs/Date Names/Yesterday");
    } else {
        char date[16];
        std::snprintf(date, sizeof date, "%04d%02d%02d", s[0], s[1], s[2]);
        text = cvplat::Utf8ToUtf16(date);
    }
    char clock[32];
    // Twelve-hour clock: hour 0 gives 12 AM, 12 gives 12 PM and 15 gives 3 PM. The leading space
    // separates it from the day.
    std::snprintf(clock, sizeof clock, " %2d:%02d %cM", s[3] % 12 == 0 ? 12 : s[3] % 12, s[4], s[3] < 12 ? 'A' : 'P');
    text += cvplat::Utf8ToUtf16(clock);
    m_startText = text;
    if (m_startStatic.GetSafeHwnd())
        m_startStatic.SetWindowText(text.c_str());
}

void CKardleView::OnToggleSameUser() {
    m_bSameUser = !m_bSameUser;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!m_bSameUser || !doc)
        return;
    int cards = 0;
    {
        // The count is copied under the lock and the lock released before the dialog opens,
        // because the dialog runs until the user answers and would otherwise hold up whoever needs
        // the card list.
        std::lock_guard hold(doc->m_CardLock);
        cards = doc->m_CardList.count;
    }
    if (cards == 0)
        return;
    // A new card can only be tied to the previous one once every card has left.
    m_sameUserCheck.SetCheck(BST_UNCHECKED);
    // The box stays disabled until ListSourceDrives finds that a drive has gone and the card list
    // is empty; it then enables the box again.
    m_sameUserCheck.EnableWindow(FALSE);
    m_bSameUser = 0;
    const std::string group = "Messages/Panes/Corvanely/Popups/Clean Slate Required/";
    const bool one = cards == 1;
    const std::u16string part1 = cvtext::Help(
        (group + (one ? "Title/Part1 as Help Singular/There is" : "Title/Part1 as Help/There are")).c_str());
    const std::u16string part2 =
        cvtext::Help((group + (one ? "Title/Part2 as Help Singular/media device still connected."
                                   : "Title/Part2 as Help/media devices still connected."))
                         .c_str());
    CConfirmChangesDlg dlg(this);
    dlg.m_bHideCheckBox = TRUE;
    dlg.m_strYes = cvtext::Label((group + "OK").c_str());
    dlg.m_strNo = cvtext::Label((group + "Cancel").c_str());
    dlg.m_strTitle = part1 + u" " + cvplat::Utf8ToUtf16(std::to_string(cards)) + u" " + part2;
    dlg.m_strQuestion = cvtext::Help(
        (group + "Message as Help/In order to associate a new card with the previous one, all cards must first be "
                 "removed from the system. Insert and remove the 'master' card, then set this control and insert the "
                 "new card to be associated with it.")
            .c_str());
    // The answer is not used: the option has already been taken back, so either button only closes
    // the message.
    dlg.DoModal();
}

void CKardleView::ClearTemplate() {
    for (char *&text : m_xmpTemplate)
        if (text)
            CvMarkupFree(text);
}

void CKardleView::OnChooseTemplateFile() {
    CFileDialog dialog(TRUE, nullptr, nullptr, 0, u"Language Pack (*.jpg)|*.jpg|", this);
    dialog.m_title = cvtext::Label("Messages/Dialogs/File/Open Template File/Titles/Select a file with tags to use");
    if (dialog.DoModal() != IDOK)
        return;
    const std::u16string path = dialog.GetPathName();
    if (m_templateEdit.GetSafeHwnd())
        m_templateEdit.SetWindowText(path.c_str());
    CCorvaneDoc *doc = GetCorvaneDoc();
    const int zone = doc ? doc->m_nLocalTimeZone.load() : 24;
    const std::uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
    std::array<char *, 8> texts{};
    // The texts returned here belong to this method and are released at its end, so the template
    // receives copies. The old template is cleared only after the dialog was confirmed and the
    // file read.
    ReadFileMetadata(9, path.c_str(), texts.data(), zone, doc ? doc->m_nMakernoteMaxListSize : 0);
    ClearTemplate();
    m_xmpTemplate[1] = CopyText(texts[0]);
    if (texts[3]) {
        m_xmpTemplate[0] = CopyText(texts[3]);
        int hours = 0, minutes = 0;
        SplitTimeZoneIndex(zone, hours, minutes);
        char now[64] = {};
        const std::uint64_t time = CvMarkup_GetTimeString(now, sizeof now, 1, hours, minutes);
        const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
        // The file is parsed into the catalogue before its removables are asked for, because they
        // are looked up by the image's number. An image number of 0 skips both steps, and the
        // copied text then stays whole.
        if (image)
            ParseFileMetadataToDb(image, path.c_str(), attractor ? static_cast<intptr_t>(attractor->keyword) : 0,
                                  doc ? doc->m_nCompatibilityImportOptions : 0,
                                  doc ? doc->m_nCompatibilityExportOptions : 0, 0, 0, hours, minutes,
                                  doc ? doc->m_nMakernoteMaxListSize : 0, doc ? doc->m_nParseOptions : 0,
                                  static_cast<intptr_t>(time));
        // What the catalogue takes off the file on reading again stays out of the template too.
        CV_KWLIST_STRUCT_T removables{0, 0, 1, nullptr, nullptr};
        if (image)
            CvDbE_GetAllRemovables(image, &removables, "kvrm");
        // Cuts in place on the pane's own copy, so the text read from the file is unchanged. The
        // loop ends at the first keyword without a name or the first cut that returns nonzero.
        for (int i = 0; i < removables.count && m_xmpTemplate[0]; ++i) {
            const char *name = CvDbE_GetKeywordName(static_cast<std::uint32_t>(removables.keys[i]));
            if (!name || CvMarkup_Excise(m_xmpTemplate[0], const_cast<char *>(name), 1) != 0)
                break;
        }
        CvMarkup_FreeKwList(&removables);
    }
    for (char *text : texts)
        if (text)
            CvMarkup_xml_free(text);
}

// --- Pool folder and strip ---------------------------------------------------------------------------------

int CKardleView::MakePoolFolder(int bTestOnly) {
    // Gives 0 when the pool folder is there, 1 for a problem with the year folder, 2 for a missing
    // event name and 3 for a problem with the pool folder. With bTestOnly nothing is created and
    // no message appears, but on success the pool path is still stored and shown. On any other
    // result the earlier pool path stays.
    CCorvaneDoc *doc = GetCorvaneDoc();
    const fs::path base = PicturesFolder();
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(doc ? doc->m_nLocalTimeZone.load() : 24, hours, minutes);
    char start[64] = {};
    CvMarkup_MakeDateA(m_eventStart, 23, start, sizeof start, hours, minutes);
    // The first four characters of the start text are the year in the document's zone, so an event
    // near midnight on New Year's Eve is filed by local time.
    const fs::path yearFolder = base / std::string(start, strnlen(start, 4));
    const auto failed = [](const fs::path &folder) {
        const std::string group = "Messages/Panes/Corvanely/Notices/No File Buffer Dest Path/";
        const std::u16string text =
            cvtext::Help((group + "Part1 as help/Corvane failed to create the photo folder.").c_str()) + u" (" +
            cvplat::Utf8ToUtf16(folder.string()) + u") " +
            cvtext::Help((group + "Part2 as help/The process cannot continue.").c_str());
        AfxMessageBox(text.c_str());
    };
    std::error_code ec;
    if (!fs::is_directory(yearFolder, ec)) {
        if (bTestOnly)
            return 1;
        if (!MakeFolder(yearFolder)) {
            failed(yearFolder);
            return 1;
        }
    }
    std::u16string name = m_eventName;
    // Each unsafe character is replaced by one underscore, keeping the length: "Trip 5/6" becomes
    // "Trip 5_6". The user's own spelling in m_eventName is not changed.
    for (char16_t &c : name)
        if (Unsafe(c))
            c = u'_';
    if (name.empty()) {
        if (!bTestOnly)
            AfxMessageBox(cvtext::Help("Messages/Panes/Corvanely/Notices/No File Buffer Dest Path/Event Name "
                                       "Needed/Corvane requires an event name to allocate an intermediate photo "
                                       "storage folder.")
                              .c_str());
        return 2;
    }
    const fs::path pool = yearFolder / cvplat::Utf16ToUtf8(name);
    // The name holds no separator and no dot, so it cannot leave the year folder; checked all the same.
    if (pool.parent_path() != yearFolder)
        return 3;
    if (!fs::is_directory(pool, ec)) {
        if (bTestOnly)
            return 3;
        if (!MakeFolder(pool)) {
            failed(pool);
            return 3;
        }
    }
    m_poolFolder = cvplat::Utf8ToUtf16(pool.string());
    if (m_inboxEdit.GetSafeHwnd())
        m_inboxEdit.SetWindowText(m_poolFolder.c_str());
    return 0;
}

// Needs a pool path, which MakePoolFolder stores, and a document. The picture slots are reset
// before the strip is emptied and reloaded, and this happens even if there is no strip. Without
// bClear the strip is not emptied before loading.
void CKardleView::ShowPoolInStrip(int bClear) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (m_poolFolder.empty() || !doc)
        return;
    CThumbsListCtrl *strip = doc->m_pThumbsList;
    if (doc->m_pPictureView)
        doc->m_pPictureView->ResetSlots(TRUE);
    if (!strip)
        return;
    strip->ClearSelection();
    if (bClear)
        strip->ClearStrip(FALSE);
    if (doc->m_pPictureView)
        doc->m_pPictureView->m_folderPath = m_poolFolder;
    const int loaded = strip->LoadFromFolder(m_poolFolder, 0, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
    doc->ClearStatusPane2(0, 0);
    if (loaded == 0 && m_importStatus.GetSafeHwnd())
        m_importStatus.SetWindowText(u"");
    if (strip->GetSafeHwnd()) {
        strip->Invalidate(TRUE);
        strip->UpdateWindow();
    }
}

// --- Busy state and the strip's messages ---------------------------------------------------------------------

LRESULT CKardleView::OnCheckBusy(WPARAM, LPARAM) {
    const bool complete =
        m_fromCardDone == m_fromCardTotal && m_toCardDone == m_toCardTotal && m_resizeDone == m_resizeTotal;
    // Equal counts, including all zeros, mean no transfer or resize is outstanding. Busy is
    // cleared only if the document also reports its cards idle; otherwise it keeps its value until
    // a later check.
    if (complete) {
        CCorvaneDoc *doc = GetCorvaneDoc();
        if (doc && doc->AreAllCardsIdle())
            m_bBusy = 0;
    } else if (m_fromCardTotal != 0 || m_toCardTotal != 0 || m_resizeTotal != 0) {
        m_bBusy = 1;
    }
    return 0;
}

// Acts only through the strip's selection; no file is copied here, and without a document or a
// strip nothing happens.
void CKardleView::OnImportAll() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (CThumbsListCtrl *strip = doc ? doc->m_pThumbsList : nullptr)
        strip->SelectAll(1, 0, 0);
}

LRESULT CKardleView::OnFilesArrived(WPARAM wParam, LPARAM lParam) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    return CThumbsListCtrl::HandOnArrivedFiles(doc ? doc->m_pThumbsList : nullptr, wParam, lParam);
}
