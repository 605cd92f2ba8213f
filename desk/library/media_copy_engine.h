// The media copy engine: one copy job between a memory card and the computer, run to its end on the card
// thread that calls it. An import copies a card's new photos into the event's pool folder and announces
// each to the thumbstrip; an export puts pool photos onto a card under the camera's kind of names. The
// engine touches no window object: progress goes by posts to the job's windows, and a question about a
// failed file is sent to the main frame, which asks it on the GUI thread.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/messages.h"
#include "cvplatform/sync.h"
#include "cvplatform/types.h"
#include "library/kardle_card.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

class CCorvaneDoc;
class CWnd;

// Progress to the job's progress window: the high 16 bits of wParam name the counter, the low 16 bits
// the event.
constexpr UINT WM_MEDIA_IMPORT_PROGRESS = WM_APP + 0x17;
constexpr UINT WM_MEDIA_EXPORT_PROGRESS = WM_APP + 0x35;
constexpr WPARAM kImportAnnounce = 0x200000;  // lParam the number of files (0 again after an abort)
constexpr WPARAM kImportFileDone = 0x200001;  // lParam 0
constexpr WPARAM kImportCancelled = 0x20FFFF; // lParam the files not done
constexpr WPARAM kExportAnnounce = 0x210000;  // lParam the number of files
constexpr WPARAM kExportFileDone = 0x210001;  // lParam 0

// Sent to the main frame: lParam a MediaCopyQuestion, answered with its code.
constexpr UINT WM_MEDIA_COPY_QUESTION = WM_APP + 0x17A;

// One copy job, filled by the caller and handed over whole.
struct MEDIA_COPY_JOB {
    static constexpr std::int32_t import_kind = 7;
    static constexpr std::int32_t export_kind = 11;
    // Bits of `flags`.
    static constexpr std::uint32_t auto_rotate = 0x2;
    static constexpr std::uint32_t full_size = 0x4;     // export
    static constexpr std::uint32_t keep_original = 0x8; // import
    static constexpr std::uint32_t put_back = 0x10;     // import

    CCorvaneDoc *document = nullptr;
    // Import: the event's pool folder. Export: the card's camera photo folder; the engine moves it on
    // when the camera names lead into another folder.
    std::u16string dest_folder;
    // Import: the card files to copy, key the capture time, value the full path (the card's import list).
    std::vector<std::pair<std::uint64_t, std::u16string>> files_to_import;
    // Export: the file records to put onto the card; the caller keeps them.
    std::vector<KARDLE_FILE_RECORD *> files_to_put;
    // Import: the card's put-back list, handed on with each arrival.
    CV_KWLIST_STRUCT_T *shared_list = nullptr;
    char16_t separator = u'/';
    // On a name collision take a free name without asking.
    BOOL rename_all = FALSE;
    // Import: the template's XMP and own-compartment packets, and the photographer, location, event name
    // and caption, handed on with each arrival.
    std::string xmp_packet;
    std::string cv_packet;
    std::u16string photographer;
    std::u16string location;
    std::u16string event_name;
    std::u16string caption;
    std::int64_t time_adjustment = 0; // import: the card's working clock correction in seconds
    std::int32_t kind = import_kind;
    std::uint32_t flags = 0;
    HWND progress_window = nullptr;
    // Import: when set, the job stops before its next file (and resets it).
    cvplat::Event *cancel_event = nullptr;
    char source_guid[41] = {}; // import: the card set's GUID, cut to 40 characters
    std::int32_t time_zone_code = 24;
    // Import: the card's new photographer initials, up to four characters; padded with '_' when used.
    std::u16string initials;
    KARDLE_CARD *card = nullptr;
    // The pane's abort slot, shared with the GUI thread: while set every copy is cancelled and the job
    // winds down. The export sets it when the user cancels the transfer.
    std::atomic<int> *abort_flag = nullptr;
    // The card thread's stop request ends the job as the abort slot does.
    std::stop_token stop;
};

// A question of the engine, asked on the GUI thread by AnswerMediaCopyQuestion.
struct MediaCopyQuestion {
    // Import: ReportImportError's question about `path` and `error`, answered with its transfer code.
    // Export: the copy-failure box with its "Skip for remaining errors" box, answered 2 (skip), 3 (cancel
    // the transfer) or 8 (retry).
    bool exporting = false;
    std::u16string path;
    DWORD error = 0;
    BOOL skipRemaining = FALSE; // export: the check box, read back
};

// Runs the job and frees it; 0.
int ImportFromMedia(std::unique_ptr<MEDIA_COPY_JOB> job);
int ExportToMedia(std::unique_ptr<MEDIA_COPY_JOB> job);

// Shows the question's dialog owned by `owner` and gives the answer code (GUI thread).
int AnswerMediaCopyQuestion(CWnd *owner, MediaCopyQuestion &question);
