// The record of one memory card (or folder source) taking part in a photo exchange, and the record of one
// file that goes onto a card. The document's card list owns the card records; the card's harvest thread
// and worker read and write them in turn, so nothing here needs a window or the pane.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/messages.h"
#include "cvplatform/types.h"

#include <array>
#include <atomic>
#include <cstdint>

class CCorvaneDoc;

// Notices to the pane: WM_KARDLE_NOTICE with kKardleFileMoved (lParam 0) when the metadata writer moved a
// file to its destination, with kKardleNoCards (lParam -1) when the last card left the document's list;
// WM_KARDLE_QUEUE_CARD (wParam kKardleQueueCard, lParam the card record) starts the card's worker.
constexpr UINT WM_KARDLE_NOTICE = WM_APP + 0x36;
constexpr UINT WM_KARDLE_QUEUE_CARD = WM_APP + 0x37;
constexpr WPARAM kKardleFileMoved = 0x220001;
constexpr WPARAM kKardleNoCards = 0x22ffff;
constexpr WPARAM kKardleQueueCard = 0x71828;

// The Kardle pane's progress counters, abort slots and busy flag: single words that card workers read
// without a lock. The pane and its workers share the block, so a thread that outlives the pane still reads
// live memory; a card's abort_slot points at the slot that was current when the card was prepared.
struct KardleProgress {
    std::atomic<int> fromCardTotal{0}, fromCardDone{0}, toCardTotal{0}, toCardDone{0}, resizeTotal{0}, resizeDone{0};
    std::array<std::atomic<int>, 8> abortSlots{};
    std::atomic<int> busy{0};
};

// One file that goes onto a card or comes back to it (tag "lr01"), held by pointer in the card's lists.
// Zeroed when made; the texts behind source_path and card_path are tagged copies the record owns.
struct KARDLE_FILE_RECORD {
    // Kinds.
    static constexpr std::int32_t shared_photo = 0;   // a pool photo put onto the card as a resized copy
    static constexpr std::int32_t printable_copy = 2; // its full-quality second copy
    static constexpr std::int32_t put_back = 3;       // a harvested card photo going back, adjusted
    static constexpr std::int32_t renumbered = 4;     // a photo already on the card taking a new number
    static constexpr std::int32_t pool_candidate = 5; // a pool photo chosen for the card
    static constexpr std::int32_t marker_value = 1234;

    std::uint64_t size; // bytes on the card: the real size, or 98,304 for a photo to be downscaled
    std::int32_t image; // the photo's image index in the catalogue
    std::int32_t source_record_value;
    std::int32_t number;       // camera file number: folder x 10,000 + file number when the folder is known
    std::uint64_t first_time;  // the key under which the photo enters the card's fit list
    std::uint64_t second_time; // the order in which the card worker numbers the records
    std::int32_t kind;
    std::int32_t marker;
    char16_t *source_path; // the file to copy
    char16_t *card_path;   // the file's former path on the card
    char16_t name_pattern[64];
};

// One card. Texts are zero-terminated UTF-16 of the capacity shown (terminator included); times are the
// system's 64-bit time values in seconds. Paths are native: root_path is the card's mount point, the file
// lists hold full paths under it, card_photo_path is relative to it.
struct KARDLE_CARD {
    // Bits of `flags`; those stored in the card information file are named after their elements.
    static constexpr std::uint64_t copy_from_card = 0x1;
    static constexpr std::uint64_t copy_to_card = 0x2;
    static constexpr std::uint64_t restamp_photos = 0x8;
    static constexpr std::uint64_t kardle_mode = 0x20;
    static constexpr std::uint64_t ignore_saved_statistics = 0x40;
    static constexpr std::uint64_t resolution_unknown = 0x100;
    static constexpr std::uint64_t reserve_space = 0x200;
    static constexpr std::uint64_t downscale_if_necessary = 0x400;
    static constexpr std::uint64_t printable_photos = 0x800;
    static constexpr std::uint64_t auto_rotate = 0x1000;
    static constexpr std::uint64_t queued = 0x2000;
    static constexpr std::uint64_t priority_to_oldest_files = 0x4000;
    static constexpr std::uint64_t downscaling_in_force = 0x8000;
    static constexpr std::uint64_t downscale_always = 0x20000;
    static constexpr std::uint64_t working = 0x40000;
    static constexpr std::uint64_t camera_viewable = 0x200000;
    static constexpr std::uint64_t donate_only = 0x400000; // never queued by other cards
    static constexpr std::uint64_t popup_needed = 0x800000;
    static constexpr std::uint64_t cancelled = 0x2000000; // never queued, never counted as busy
    static constexpr std::uint64_t sync_done = 0x20000000;
    static constexpr std::uint64_t folder_source = 1ull << 32;
    static constexpr std::uint64_t stalled = 1ull << 34; // never queued
    static constexpr std::uint64_t space_limited = 1ull << 35;
    static constexpr std::uint64_t time_adjustment_bypassed = 1ull << 36;
    static constexpr std::uint64_t new_card = 1ull << 37;
    static constexpr std::uint64_t camera_incompatible = 1ull << 38;

    // --- kept in the card information file ---
    std::int64_t time_adjustment;         // committed camera-clock correction: real time minus camera time
    std::int64_t pending_time_adjustment; // working correction, committed by every write
    char source_guid[44];                 // the card set's GUID
    char card_guid[44];
    char16_t root_path[260]; // also the card's name in the document's card list
    char16_t separator;
    char16_t card_photo_path[260]; // folder of the camera's photos
    char16_t card_photo_pattern[64];
    char16_t event_name[128];
    char16_t new_event_name[128]; // the values given in the pane reach the stored ones at a committing write
    char16_t photographer_name[128];
    char16_t new_photographer_name[128];
    char16_t photographer_initials[8];
    char16_t new_photographer_initials[8];
    char16_t card_manufacturer[128];
    char16_t new_card_manufacturer[128];
    char16_t camera_manufacturer[128];
    char16_t camera_model[128];
    char16_t new_camera_manufacturer[128]; // read from the newest photo in this visit
    char16_t new_camera_model[128];
    std::int64_t camera_max_x_resolution;
    std::int64_t camera_max_y_resolution;
    std::int64_t new_camera_max_x; // learned in this visit; 0 = nothing learned
    std::int64_t new_camera_max_y;
    std::uint64_t real_last_date_written;
    std::uint64_t last_write_time; // set by the worker before its final write; 0 = not in this visit
    std::uint64_t event_start_time;
    std::uint64_t date_photos_taken_from_card;
    std::int32_t num_photos_harvested;
    std::int32_t num_photos_put_on_card;
    std::int32_t visit_photos_harvested;
    std::int32_t visit_photos_put;
    std::int32_t time_zone_code; // the document's, copied when the record is made
    // Files the exchange has dealt with, and the files found when a clock synchronisation started: key a
    // full path (a tagged UTF-16 text the list owns), value the corrected capture time.
    CV_KWLIST_STRUCT_T previously_shared_list;
    CV_KWLIST_STRUCT_T pre_sync_list;
    std::uint64_t flags;

    // --- working fields of a visit ---
    CCorvaneDoc *document;
    HWND pane_window;
    HANDLE cancel_event;
    std::atomic<int> *abort_slot; // into the pane's KardleProgress
    char *template_packets[2];
    char16_t pool_folder[260];
    char16_t location[128];
    char16_t caption[128];
    std::uint64_t sync_reference_time;
    std::uint64_t sync_click_time;
    CV_KWLIST_STRUCT_T card_file_list; // key the capture time, value the full path (UTF-16)
    std::int32_t card_file_count;
    std::uint64_t cut_off_time;
    CV_KWLIST_STRUCT_T import_list; // key the capture time, value the full path (UTF-16)
    // Lists of file records (key the record, value a 32-bit mark; -1 = taken out).
    CV_KWLIST_STRUCT_T pool_candidates;
    CV_KWLIST_STRUCT_T share_list;
    CV_KWLIST_STRUCT_T putback_list;
    CV_KWLIST_STRUCT_T printable_list;
    CV_KWLIST_STRUCT_T renumber_list;
    std::int32_t requeue_count;        // requests that came while the card was already queued
    std::int32_t queue_others_request; // set by a harvest that brought new photos into the pool
    std::int32_t card_set_pool_count;
    std::uint64_t card_total_free_bytes;

    // --- pool planning ---
    std::uint64_t pool_window_start;
    std::uint64_t pool_sample_time;
    std::uint64_t space_cut_time; // time up to which pool photos still fit; 0 when all fit
    CV_KWLIST_STRUCT_T fit_list;  // key the record's first time, value its size in bytes
    std::uint64_t kib_candidates; // sizes in KiB, each file counted in whole 4 KiB clusters
    std::uint64_t kib_share;
    std::uint64_t kib_extra;
    std::uint64_t kib_card_rewrite;
    std::uint64_t card_free_bytes;
    std::int32_t own_photo_count;

    // --- facts read from the card's photos ---
    std::uint64_t oldest_photo_time;
    std::uint64_t second_newest_photo_time;
    std::uint64_t newest_photo_time;
    char16_t newest_photo_path[260];
    std::int32_t next_camera_number; // the largest camera file number seen, -1 when none
};
