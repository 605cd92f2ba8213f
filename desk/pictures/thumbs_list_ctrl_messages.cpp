// Files that arrive, vanish or are dropped, and the loader's posted requests, all on the GUI thread. The
// paths and records of the file messages are payloads of the window's queue: a handler adopts them, and
// the queue frees what nobody took, also when the list has gone.
#include "pictures/thumbs_list_ctrl.h"

#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "library/card_photo_facts.h"
#include "library/folder_view.h"
#include "library/kardle_card.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl_internal.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/episodes.h"

#include <algorithm>
#include <sys/stat.h>

// Runs the list's reactions to files that come, go or are dropped on it. HandOnArrivedFiles
// forwards a posted record to OnFilesArrived, which adopts it and leaves the work to
// ProcessArrival: add the file, then turn, select or note it on its card as the record's flags
// ask. OnFileVanished and OnClearItems take items out again. OnDropFiles does not use records; it
// passes each path through AcceptDroppedPath and then to the drop callback, the folder views or
// AddFile.
LRESULT CThumbsListCtrl::HandOnArrivedFiles(CThumbsListCtrl *strip, WPARAM wParam, LPARAM lParam) {
    if (!strip)
        return 0;
    strip->OnFilesArrived(wParam, lParam);
    if (strip->GetSafeHwnd())
        strip->Invalidate(TRUE);
    return 0;
}

LRESULT CThumbsListCtrl::OnFilesArrived(WPARAM wParam, LPARAM) {
    std::unique_ptr<ArrivalRecord> record = cvplat::TakePayload<ArrivalRecord>(wParam);
    if (!record)
        return 0;
    // Replaces any document the sender filled in, so the arrival is judged against the one the
    // list has now. ProcessArrival falls back to Doc() itself when a record comes without one.
    record->m_doc = Doc();
    ProcessArrival(record.get());
    return 0;
}

int CThumbsListCtrl::ProcessArrival(ArrivalRecord *record) {
    if (!record || record->m_path.empty())
        return -1;
    CCorvaneDoc *doc = record->m_doc ? record->m_doc : Doc();
    if (!doc || !doc->IsManagedMediaFile(record->m_path))
        return 0;
    // Held to the end of the method, because the item returned by AddFile is a bare pointer into
    // the list and is used several times below.
    CSingleLock lock(&m_itemLock, TRUE);
    if (CThumbItemData *item = AddFile(record->m_path, record)) {
        if (item->m_imageId > 0)
            CvDbE_SetThumbstripDate(static_cast<std::uint32_t>(item->m_imageId),
                                    thumbstrip::NowInZone(thumbstrip::ZoneOf(doc)));
        // The flag alone turns nothing: an angle of 0 means there is no turn to make, so the file
        // is left as it is.
        if ((record->m_flags & kArriveRotate) && item->m_orientationAngle != 0)
            RotateItem(item->m_index, item->m_orientationAngle, 0, 1, 1);
        // Posted rather than called, so the selection happens in a later message, after this
        // method has released m_itemLock.
        if ((record->m_flags & kArriveSelect) && GetSafeHwnd())
            PostMessage(WM_THUMB_SELECT_ITEM, static_cast<WPARAM>(item->m_index), 3);
        // What the card pane needs to put the photo back on its card, or to know it was taken.
        auto *card = static_cast<KARDLE_CARD *>(record->m_card);
        // One or the other, never both: with the flag and a restore list the photo gets a restore
        // entry, for which the card may be null and its root path empty; otherwise a card notes
        // the file name and date among those shared before.
        if ((record->m_flags & kArriveRestoreEntry) && record->m_restoreList)
            AppendCardRestoreEntry(record->m_restoreList, item->m_path, item->m_dateTaken, record->m_cardFileName,
                                   card ? std::u16string_view(card->root_path) : std::u16string_view());
        else if (card)
            doc->SetNameValue(&card->previously_shared_list, record->m_cardFileName.c_str(), item->m_dateTaken, 15);
    }
    // Stands outside the item's block, so the batch is closed even if AddFile returned nothing for
    // its last file. The restore list gets its end entry before the card window is told, and that
    // message carries the bare card pointer without handing over ownership.
    if (record->m_flags & kArriveLastOfBatch) {
        if (record->m_restoreList)
            CvMarkup_ModifyKwList(record->m_restoreList, 0, 0, CV_KW_APPEND, "rest");
        if (HWND card = doc->m_hKardleWindow)
            PostMessageW(card, WM_KARDLE_QUEUE_CARD, kKardleQueueCard, reinterpret_cast<LPARAM>(record->m_card));
    }
    return 0;
}

LRESULT CThumbsListCtrl::OnFileVanished(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<std::u16string> path = cvplat::TakePayload<std::u16string>(wParam);
    if (!path)
        return 0;
    // The position is put back before drawing is switched on again, so that the removal does not
    // show as a jump of the strip.
    const int scroll = m_scrollPos;
    if (GetSafeHwnd())
        SetRedraw(FALSE);
    if (RemoveFileByPath(*path, static_cast<DWORD>(lParam)))
        StartRedrawTimer();
    if (CCorvaneDoc *doc = Doc())
        doc->ClearStatusPane2(0, 0);
    m_scrollPos = scroll;
    if (GetSafeHwnd())
        SetRedraw(TRUE);
    return 0;
}

LRESULT CThumbsListCtrl::OnClearItems(WPARAM wParam, LPARAM) {
    // Only a wParam of exactly 1 passes true; any other value passes false.
    ClearItems(wParam == 1);
    m_pagesStale = 1;
    return 0;
}

// Decides whether a dropped path is taken and as what. The path must exist, and its kind must be
// enabled in m_dwDropFlags; a file also needs a document that lists its extension, compared
// without regard to case. On FALSE, kind keeps the value the caller gave it.
BOOL CThumbsListCtrl::AcceptDroppedPath(const std::u16string &path, DWORD &kind) {
    struct stat status {};
    // stat follows symbolic links, so a link to a folder counts as a folder and a broken link is
    // refused.
    if (::stat(thumbstrip::Utf8(path).c_str(), &status) != 0)
        return FALSE;
    if ((m_dwDropFlags & FL_ACCEPT_FOLDERS) && S_ISDIR(status.st_mode)) {
        kind = FL_FOLDER;
        return TRUE;
    }
    if (!(m_dwDropFlags & FL_ACCEPT_FILES) || !S_ISREG(status.st_mode))
        return FALSE;
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return FALSE;
    const std::u16string extension = thumbstrip::ExtensionOf(thumbstrip::NameOf(path));
    if (std::none_of(doc->m_ManagedMediaExtensions.begin(), doc->m_ManagedMediaExtensions.end(),
                     [&](const std::u16string &e) { return thumbstrip::EqualNoCase(e, extension); }))
        return FALSE;
    kind = FL_FILE;
    return TRUE;
}

void CThumbsListCtrl::OnDropFiles(const std::vector<std::filesystem::path> &files) {
    CCorvaneDoc *doc = Doc();
    for (const std::filesystem::path &file : files) {
        std::u16string path = cvplat::Utf8ToUtf16(file.string()).substr(0, 260);
        // Resolved before the check, so the kind and extension of the target decide, not those of
        // the shortcut. An empty result keeps the dropped path.
        if (std::u16string target = ResolveShortcutTarget(path); !target.empty())
            path = std::move(target);
        DWORD kind = 0;
        if (!AcceptDroppedPath(path, kind)) {
            // This file only: the others of the drop are still taken.
            const std::u16string text =
                cvtext::Help("Messages/Panes/ThumbStrip/Errors/Failed to Import/Part1 as help/Failed to import the "
                             "file") +
                u" '" + path + u"'. " +
                cvtext::Help("Messages/Panes/ThumbStrip/Errors/Failed to Import/Part2 as help/Corvane can not tag "
                             "this type of file.");
            MessageBoxW(GetSafeHwnd(), text.c_str(),
                        cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane "
                                      "Pixtrade: Error")
                            .c_str(),
                        MB_OK);
            continue;
        }
        // A callback takes the path over completely: neither the folder views nor AddFile see it
        // then.
        if ((m_dwDropFlags & FL_USE_CALLBACK) && m_pfnDropCallback) {
            m_pfnDropCallback(this, path, kind);
        } else if (kind == FL_FOLDER) {
            if (doc && doc->m_pFolderView) {
                std::u16string first;
                doc->m_pFolderView->ScanFolder(path, doc->m_ManagedMediaExtensions, 5, first);
            }
            if (doc && doc->m_pThumbnailView)
                doc->m_pThumbnailView->LoadFolder(path, 0, 0, 0);
        } else if (CThumbItemData *item = AddFile(path, nullptr)) {
            EnsureItemVisible(item->m_index);
        }
    }
}
