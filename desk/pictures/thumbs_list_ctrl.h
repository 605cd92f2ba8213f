// The thumbstrip's list, as far as the main frame uses it so far.
#pragma once

#include "cvplatform/messages.h"
#include "cvplatform/types.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CWnd;

// A list of files for the thumbstrip: its list kind, the paths in order and six view settings.
struct CThumbListDesc {
    int kind = 0;
    std::vector<std::u16string> files;
    std::array<int, 6> view{2, 2, -1, 0, 0, 1};
};

// Posted to the list window when the metadata writer has finished a file: wParam the image row, lParam 1.
constexpr UINT WM_THUMB_METADATA_WRITTEN = WM_APP + 0x11;

// --- Files of the strip's folder that changed on disk, and arrivals from an import ----------------------
// wParam of each of the first three is an owned ThumbFileChange payload (cvplat::TakePayload).
constexpr UINT WM_THUMB_FILE_ARRIVED = WM_APP + 0x0a;    // a managed media file appeared; the change has a record
constexpr UINT WM_THUMB_FILE_REMOVED = WM_APP + 0x25;    // lParam 1: the file is gone (or is no media file now)
constexpr UINT WM_THUMB_FILE_RENAMED = WM_APP + 0x26;    // path the old name, newPath the new one
constexpr UINT WM_THUMB_CURRENT_CHANGED = WM_APP + 0x2C; // wParam 0, lParam 0: the current file changed on disk
// wParam 0, lParam 0: changes of the folder were lost; the strip's view loads the folder again.
constexpr UINT WM_THUMB_RELOAD_FOLDER = WM_APP + 0x2D;

// What comes with an arrived file: flags (4 always; 8 the last file of an import job; 2 and 0x10 rotate
// automatically; 0x20 queue an adjusted copy for the card's put-back list), the clock correction in seconds,
// six UTF-8 texts (template XMP packet, template own-compartment packet, four event texts; tagged copies or
// null), the card's put-back list (not owned), a tagged copy of the source path on the card, the card set's
// GUID, the time-zone code, the card record, and two words the strip fills itself (new path, document).
struct ARRIVED_FILE {
    uint32_t flags;
    int64_t clock_correction;
    char *texts[6];
    CV_KWLIST_STRUCT_T *putback_list;
    char16_t *source_path;
    char source_guid[41];
    int32_t time_zone_code;
    void *card;
    void *new_path;
    void *document;
};

// A zeroed record of the tagged allocator ("cvat") carrying only the time-zone code; null without memory.
inline ARRIVED_FILE *NewArrivedFile(int32_t timeZoneCode) {
    auto *record = static_cast<ARRIVED_FILE *>(CvMarkup_CallocN(1, sizeof(ARRIVED_FILE), "cvat"));
    if (record)
        record->time_zone_code = timeZoneCode;
    return record;
}

// Frees the record with the copies it owns.
inline void FreeArrivedFile(ARRIVED_FILE *record) {
    if (!record)
        return;
    for (char *&text : record->texts)
        if (text)
            CvMarkup_Free(reinterpret_cast<void **>(&text));
    if (record->source_path)
        CvMarkup_Free(reinterpret_cast<void **>(&record->source_path));
    void *block = record;
    CvMarkup_Free(&block);
}

// The payload of the strip's file messages; an arrival's record goes with it unless the strip takes it.
struct ThumbFileChange {
    ThumbFileChange() = default;
    ThumbFileChange(const ThumbFileChange &) = delete;
    ThumbFileChange &operator=(const ThumbFileChange &) = delete;
    ~ThumbFileChange() { FreeArrivedFile(arrived); }

    std::u16string path;
    std::u16string newPath;
    ARRIVED_FILE *arrived = nullptr;
};

class CThumbsListCtrl {
public:
    virtual ~CThumbsListCtrl() = default;
    // The list's window, once the thumbstrip shows one; the wheel routed to the list goes there.
    virtual CWnd *GetListWindow() const { return nullptr; }
    // Items per row and spacing again from the window's width (everything when bFull is set).
    virtual void UpdateLayout(BOOL, BOOL) {}
    virtual int GetFileCount() const { return 0; }
    // State 3 selects the item, makes it the focus item and scrolls to it.
    virtual void SetItemSelection(int, int, UINT, int) {}
    // LVM_GETSELECTEDCOUNT.
    virtual int GetSelectedCount() const { return 0; }
    // Selects every item; the first becomes the focus item when there is none.
    virtual void SelectAllItems() {}
    // Deselects every item but the focus item.
    virtual void DeselectAllButFocus() {}
    virtual void ClearSelection() {}
    // The paths of all items (all set) or of the selected ones, in list order.
    virtual void GetFilePaths(std::vector<std::u16string> &, int) const {}
    // The image numbers of all items (all set) or of the selected ones, in list order.
    virtual void GetImageNumbers(std::vector<std::uint32_t> &, int) const {}
    // Writes resized copies of the listed (null: the selected or all) items into the folder, after asking.
    virtual void ReduceResolution(const std::vector<std::uint32_t> *, int, unsigned, int, int, int, LPCWSTR) {}

    // --- What opening files, search results and the outside editor ask of the strip; until it is built
    // these change nothing ---
    // Adds the file when absent and asks for its thumbnail.
    virtual void AddFile(LPCWSTR, int) {}
    // Loads the listed files on the strip's loader thread.
    virtual void LoadFromFileList(const CThumbListDesc &) {}
    // Loads a folder with the item that is to be current.
    virtual void LoadFromFolder(const std::u16string &, int) {}
    // The focus item, -1 when none.
    virtual int GetCurrentItem() const { return -1; }
    virtual void RefreshThumbnail(int) {}
    // Geotags the files of `requests` (keys their images, values CV_GPS_PLACEMENT_T records the list owns)
    // from the open track on the strip's worker, which takes the file and the list.
    virtual void StartMetadataChange(std::FILE *track, CV_KWLIST_STRUCT_T *requests) {
        if (track)
            std::fclose(track);
        FreeGpsRequests(requests);
    }
    // Frees the records of a request list, the list's arrays and the list itself (a tagged block).
    static void FreeGpsRequests(CV_KWLIST_STRUCT_T *requests) {
        if (!requests)
            return;
        for (int i = 0; i < requests->count; ++i) {
            void *record = reinterpret_cast<void *>(requests->values[i]);
            CvMarkup_Free(&record);
        }
        CvMarkup_FreeKwList(requests);
        void *list = requests;
        CvMarkup_Free(&list);
    }

    // --- What the thumbnail thread reads on its own thread ---
    // The list window that thumbnail replies go to, set on the GUI thread once the window exists.
    std::atomic<HWND> m_hListWnd{nullptr};
    // The cell size and the item count (a request for an index beyond it is dropped), and whether a
    // loader is filling the strip.
    std::atomic<int> m_cellWidth{60};
    std::atomic<int> m_cellHeight{45};
    std::atomic<int> m_itemCount{0};
    std::atomic<int> m_loading{0};
};
