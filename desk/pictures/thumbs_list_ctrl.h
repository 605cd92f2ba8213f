// The thumbstrip's list: one item per file in display order with what the catalogue knows of it, the loader
// thread that fills it and asks for thumbnails in three waves, and the messages by which files arrive,
// vanish and are dropped.
#pragma once

#include "controls/file_drop_list_ctrl.h"

#include "cvplatform/messages.h"
#include "cvplatform/sync.h"
#include "cvplatform/types.h"
#include "cvplatformgui/clipboard.h"
#include "cvplatformgui/drawing.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

class QAbstractScrollArea;
class QPainter;
class CCorvaneDoc;
class CDirectoryChangeHandler_ThumbListCtrl;
class CDirectoryChangeWatcher;
class CPicDataReader;
class CThumbNailThread;
class CThumbRequest;
class CThumbsListCtrl;
class CMetadataChangeDesc;
class CMetadataChangeItem;

// Posted to the list window when the metadata writer has finished a file: wParam the image row, lParam 1;
// with lParam 0 wParam is a strip index whose pages only need drawing again.
constexpr UINT WM_THUMB_METADATA_WRITTEN = WM_APP + 0x11;
// wParam 0 empties the strip, 1 removes its unlocked items.
constexpr UINT WM_THUMB_CLEAR_ITEMS = WM_APP + 0x0b;
// wParam an item index, lParam the selection state (3: select, focus and show it).
constexpr UINT WM_THUMB_SELECT_ITEM = WM_APP + 0x15;
// The loader's request for the automatic rotation pass over the new pictures.
constexpr UINT WM_THUMB_AUTO_ROTATE = WM_APP + 0x14;
// Sent by a worker's ReduceResolution: lParam the call's arguments, to be run on the GUI thread.
constexpr UINT WM_THUMB_REDUCE_RESOLUTION = WM_APP + 0x3A;

// --- Files of the strip's folder that changed on disk, and arrivals from an import ----------------------
// Each carries an owned payload (cvplat::PostPayload / TakePayload).
constexpr UINT WM_THUMB_FILE_ARRIVED = WM_APP + 0x0a;    // an ArrivalRecord
constexpr UINT WM_THUMB_FILE_REMOVED = WM_APP + 0x25;    // the path (std::u16string); lParam RemoveFileByPath's flags
constexpr UINT WM_THUMB_FILE_RENAMED = WM_APP + 0x26;    // a ThumbFileChange: path the old name, newPath the new one
constexpr UINT WM_THUMB_CURRENT_CHANGED = WM_APP + 0x2C; // wParam 0, lParam 0: the current file changed on disk
// wParam 0, lParam 0: changes of the folder were lost; the strip's view loads the folder again.
constexpr UINT WM_THUMB_RELOAD_FOLDER = WM_APP + 0x2D;

// Arrival flags.
constexpr std::uint32_t kArriveSelect = 0x01;
constexpr std::uint32_t kArriveRotate = 0x02;
constexpr std::uint32_t kArriveTemplate = 0x04;
constexpr std::uint32_t kArriveLastOfBatch = 0x08;
constexpr std::uint32_t kArriveKnownIsNew = 0x10;
constexpr std::uint32_t kArriveRestoreEntry = 0x20;

// What comes with an arrived file. The maker fills it; the strip fills the path and the document. The
// restore list stays the maker's.
struct ArrivalRecord {
    std::uint32_t m_flags = 0;
    // Seconds added to the date taken by the import template's job.
    std::int64_t m_timeShift = 0;
    // The import template: XMP and own-compartment packets (UTF-8) and four texts.
    std::string m_xmpPacket, m_cvXml;
    std::u16string m_creator, m_location, m_headline, m_description;
    CV_KWLIST_STRUCT_T *m_restoreList = nullptr;
    std::u16string m_cardFileName;
    char m_source[41] = {};
    // Time-zone code of the camera's clock.
    std::int32_t m_timeZone = 24;
    // The memory card's record, or null.
    void *m_card = nullptr;
    std::u16string m_path;
    CCorvaneDoc *m_doc = nullptr;

    // Whether the record brings template metadata for the new item.
    bool CarriesMetadata() const {
        return m_timeShift != 0 || !m_xmpPacket.empty() || !m_cvXml.empty() || !m_creator.empty() ||
               !m_location.empty() || !m_headline.empty() || !m_description.empty() || (m_flags & kArriveTemplate);
    }
};

// The payload of a rename: the old path and the new one.
struct ThumbFileChange {
    std::u16string path;
    std::u16string newPath;
};

// Thumbstrip file types.
constexpr std::int32_t kThumbTypeUnknown = 0;
constexpr std::int32_t kThumbTypeMusic = 2;
constexpr std::int32_t kThumbTypePicture = 0x10000;
constexpr std::int32_t kThumbTypeSchematic = 0x20000;
constexpr std::int32_t kThumbTypeVideo = 0x40000;
constexpr std::int32_t kThumbTypeSearchInfo = 0x80000;
constexpr std::int32_t kThumbTypeSearchInfoRecorded = 0x90000;

// Item flags.
constexpr std::uint32_t kThumbLocked = 0x01;
constexpr std::uint32_t kThumbDelivered = 0x08;
constexpr std::uint32_t kThumbBackgroundRequest = 0x10;
constexpr std::uint32_t kThumbNeedsTurn = 0x20;
constexpr std::uint32_t kThumbNoOrientation = 0x40;
constexpr std::uint32_t kThumbUrgentRequest = 0x80;

// One file of the strip; the list owns it.
class CThumbItemData {
public:
    virtual ~CThumbItemData() = default;
    // The item now names `newName` in its folder.
    void Rename(const std::u16string &newName);

    std::u16string m_path;
    // The image's last recorded edit, or when the item was made for a file new to the catalogue.
    std::uint64_t m_editTime = 0;
    std::u16string m_name;
    std::u16string m_folder;
    std::int32_t m_fileType = kThumbTypePicture;
    std::int32_t m_reserved1 = 0;
    float m_orientationAngle = 0;
    std::int32_t m_reserved2 = 0;
    std::uint32_t m_compartments = 0;
    std::int32_t m_index = -1;
    std::int32_t m_imageId = -1;
    std::int32_t m_fileSize = 0;
    std::int32_t m_tagCount = 0;
    std::int32_t m_timeZone = 14;
    double m_rating = 0;
    std::uint64_t m_dateTaken = 0, m_createDate = 0, m_modifiedDate = 0;
    std::u16string m_dateTakenText, m_createDateText, m_modifiedDateText;
    std::uint32_t m_flags = 0;
    std::int64_t m_orientation = 1;
    std::int64_t m_reserved3 = 0;
    std::int32_t m_thumbWidth = 0, m_thumbHeight = 0;
    // The item's list states: LVIS_SELECTED (2) and LVIS_FOCUSED (1).
    std::uint32_t m_state = 0;
};

// One load of the strip; the loader thread owns it and deletes it at its end.
class CThumbListDesc {
public:
    virtual ~CThumbListDesc() = default;

    CThumbsListCtrl *m_list = nullptr;
    HWND m_listWnd = nullptr;
    std::vector<std::u16string> m_files;
    // The six view settings.
    int m_spacingX = 2;
    int m_spacingY = 2;
    int m_focus = -1;
    int m_batchSelect = 0;
    int m_unread = 0;
    int m_finish = 1;
    int m_force = 0;
    int m_emptyLoad = 0;
    int m_watch = 0;
    int m_watchFolderNames = 0;
    std::u16string m_folder;
    // 3 keeps the loader at normal priority.
    int m_sourceKind = 0;
    cvplat::Event *m_stopEvent = nullptr;
    cvplat::Event *m_stoppedEvent = nullptr;
    // Taken on the GUI thread when the load starts: the loader reads no window.
    int m_clientWidth = 0, m_clientHeight = 0;
    int m_visibleWindow = 0;
    int m_workMode = 0;
    int m_timeZone = 24;
    int m_centreSingleColumn = 0;
    unsigned m_generation = 0;
};

// How one load of the pane's history was made; the key of the entry is its file list.
struct CThumbHistoryRecord {
    std::u16string m_caption;
    // The folder of a folder load: Reload after Back or Forward loads it again.
    std::u16string m_folder;
    int m_focus = -1;
    // 1 a folder, 2 a file list, 0 otherwise: Back and Forward restore it.
    int m_loadKind = 0;
    int m_count = 0;
    int m_batchSelect = 0;
    int m_watch = 0;
    int m_watchFolderNames = 0;
};
struct CThumbHistoryEntry {
    std::vector<std::u16string> m_files;
    CThumbHistoryRecord m_record;
};

// The pages that paint shows for a scroll position: the page of the top, the page of the bottom when it
// differs, and one more page in the scroll direction (-1 when there is none).
struct ThumbPageChoice {
    int first = 0;
    int second = -1;
    int ahead = -1;
};
ThumbPageChoice ChooseThumbPages(int top, int bottom, int pageHeight, bool scrollDown);

// wParam an item index: brings it into view after a size change.
constexpr UINT WM_THUMB_SHOW_ANCHOR = WM_APP + 0x30;
// Posted by the metadata change worker when a job has ended.
constexpr UINT WM_THUMB_JOB_FINISHED = WM_APP + 0x34;
// Answered with the cell size in the record's fourth and fifth 32-bit fields.
constexpr UINT WM_THUMB_GET_CELL_SIZE = 0xBC2C;
constexpr UINT_PTR kThumbRedrawTimer = 1;
constexpr UINT kThumbRedrawDelayMs = 500;
constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
constexpr UINT LVM_GETITEMPOSITION = LVM_FIRST + 16;
constexpr UINT LVM_GETVIEWRECT = LVM_FIRST + 34;
constexpr UINT LVM_GETITEMSPACING = LVM_FIRST + 51;
constexpr UINT LVM_FINDITEMW = LVM_FIRST + 83;
// Fit-to-width keeps cells within what the loader and the size slider allow.
constexpr int kThumbMinCell = 60;
constexpr int kThumbMaxCell = 268;

// What the grid's geometry depends on. Rectangles are in content coordinates (y from the strip's top),
// points of hit tests in window coordinates.
struct ThumbGridMetrics {
    int cellWidth = 60;
    int cellHeight = 45;
    int columns = 1;
    int topOffset = 0;
    int scrollPos = 0;
    int count = 0;
};
// Items per row for a width: (width - 5) / (W + 2), at least 1.
int ThumbColumnsFor(int width, int cellWidth);
// The cell of an item.
RECT ThumbCellRect(const ThumbGridMetrics &grid, int index);
// The item under a window point, or -1.
int ThumbHitTest(const ThumbGridMetrics &grid, int x, int y);
// The bottom of the content: 5 + top offset + rows x (H + 2).
int ThumbViewBottom(const ThumbGridMetrics &grid);
// Space above the first row when a single column is centred in the client height.
int ThumbTopOffset(int clientHeight, int cellHeight, int columns, bool centreSingleColumn);
// The cell width that fits the columns into the width, within 60...268.
int ThumbFitCellWidth(int width, int columns);

// One page of the page cache: a picture of a client-sized band of the grid.
class CThumbBitmap {
public:
    // A new picture of the rectangle's size; the page forgets what it showed.
    BOOL Create(const RECT &rect);

    QImage m_bitmap;
    RECT m_rect{};
    // The page's top in content coordinates, and the first and end index of the items it covers.
    int m_y = -1;
    int m_first = -1;
    int m_end = -1;
    int m_valid = 0;
};

// A picture's position in degrees; 0, 0 for none.
struct ThumbPlace {
    double latitude, longitude;
};
// The circle a place search covers: the centre of the positions and the squared radius (degrees, the
// longitude scaled to the latitude's length) that reaches them all, at least 0.000001.
struct ThumbPlaceCircle {
    double latitude = 0, longitude = 0, radius = 0;
};
// False when no place has a position.
bool ThumbPlaceCircleOf(const std::vector<ThumbPlace> &places, ThumbPlaceCircle &circle);

class CThumbsListCtrl : public CListCtrlHiddenSB {
public:
    CThumbsListCtrl();
    ~CThumbsListCtrl() override;
    CThumbsListCtrl(const CThumbsListCtrl &) = delete;
    CThumbsListCtrl &operator=(const CThumbsListCtrl &) = delete;

    // Creates the list window under the pane and starts the thumbnail thread.
    BOOL CreateStrip(CWnd *parent, UINT id, CCorvaneDoc *doc);

    // --- Items (thumbs_list_ctrl_items.cpp) -----------------------------------------------------------
    // Makes the item of a path and appends it; null for a file the catalogue locks to the strip (it is in
    // the strip already). Any thread.
    virtual CThumbItemData *CreateItem(int index, const std::u16string &path, ArrivalRecord *info, int readMetadata);
    // The item of the path, made at the end (with an urgent thumbnail request) when absent. GUI thread.
    virtual CThumbItemData *AddFile(const std::u16string &path, ArrivalRecord *info);
    // Removes every item of the path; flag 1 also removes the image from the catalogue.
    BOOL RemoveFileByPath(const std::u16string &path, DWORD flags);
    BOOL RemoveItem(int index);
    // Removes the item at the index under the item lock and renumbers those after it. Any thread.
    BOOL RemoveItemAt(int index);
    // Takes the item out of its place and appends it, with its data, at the end of the strip; FALSE for no
    // such item.
    BOOL MoveItemToEnd(int index);
    // Removes every item (the unlocked ones only with keepLocked); returns how many went. Any thread.
    int ClearItems(BOOL keepLocked);
    // The paths (or items) of all items, or of the selected ones in selection order.
    virtual int GetFilePaths(std::vector<std::u16string> &out, int all) const;
    virtual int CollectItems(std::vector<CThumbItemData *> &out, int all) const;
    // The bit of an image's dynamic flag word that keeps its item in the strip.
    static constexpr std::int32_t kDynamicLocked = 0x20;
    // Whether the catalogue keeps the image's item in the strip; false for no image.
    static bool IsImageLocked(std::int32_t imageId);
    // The tips of the strip's items and of the preview's pictures: lines broken at this width, shown this long.
    static constexpr int kTipWidth = 300;
    static constexpr int kTipDisplayMs = 15000;
    // Whether the item at the index is selected.
    virtual BOOL IsItemSelected(int index) const { return GetThumbState(index, LVIS_SELECTED) != 0; }

    // --- Item refresh (thumbs_list_ctrl_refresh.cpp) -------------------------------------------------
    void ReadItemMetadata(CThumbItemData *item, const std::string &name);
    // A new thumbnail for the item; force makes it from the file even when the vault's looks as new (a file
    // replaced within the second its thumbnail was stored).
    void RefreshThumbnail(int index, BOOL force = FALSE);
    // Refreshes the thumbnail of every selected item.
    void RefreshSelectedThumbnails();
    void ReloadOrientation(int index);
    LRESULT OnThumbnailReady(WPARAM wParam, LPARAM lParam);
    LRESULT OnItemChanged(WPARAM wParam, LPARAM lParam);
    CThumbItemData *GetThumbItem(int index) const;
    int FindItemByImageId(int imageId) const;
    CThumbItemData *FindItemByPath(const std::u16string &path) const;
    virtual int GetFileCount() const;
    // The thumbnail thread's cache lookup.
    static std::unique_ptr<cvgui::Picture> GetCachedThumbnail(std::int32_t imageId, int *width, int *height,
                                                              std::uint64_t *stampTime, int *thumbWidth,
                                                              int *thumbHeight);
    // The folder that every path lies in, compared by whole components; empty when they share none.
    static std::u16string GetCommonFolder(const std::vector<std::u16string> &paths);
    // A thumbnail of the request's file of width x height, from the vault or made (and stored) now; null
    // without a path or picture.
    std::unique_ptr<cvgui::Picture> MakeThumbnailBitmap(const CThumbRequest &request, int width, int height);

    // --- Loading (thumbs_list_ctrl_loading.cpp) -------------------------------------------------------
    // EnumerateFolder's flags: 1 lists no paths, 2 keys every name (not only cameras' names), 4 takes
    // regular files only, never a link (card listings: a link on a guest's card could name any file).
    static constexpr DWORD kEnumAnyName = 2;
    static constexpr DWORD kEnumRegularOnly = 4;
    static int EnumerateFolder(std::vector<std::u16string> *outList, CV_KWLIST_STRUCT_T *timeKeyed,
                               const std::u16string &folder, const std::vector<std::u16string> &extensions, int noList,
                               int recursive, std::uint64_t from, std::uint64_t to, std::uint64_t *newest,
                               std::uint64_t *secondNewest, std::uint64_t *oldest, char16_t *newestPath, int timeZone,
                               DWORD flags);
    int LoadFromFolder(const std::u16string &path, int focus, int watch, int watchFolderNames, int recursive,
                       std::uint64_t from, std::uint64_t to, int reserved);
    // Takes ownership of the descriptor.
    virtual void LoadFromFileList(std::unique_ptr<CThumbListDesc> desc);
    int LoadFromHistory(int index);
    void ClearStrip(BOOL showEmpty);
    int LoaderThreadProc(std::unique_ptr<CThumbListDesc> desc);
    // Whether a loader thread has still to let go of the strip, the newest or an older one on its way out.
    bool LoadersRunning();
    // Watches the folder for the strip's changes, stopping other watches first.
    void WatchFolder(const std::u16string &folder, BOOL folderNames);

    // --- Messages (thumbs_list_ctrl_messages.cpp) ------------------------------------------------------
    LRESULT OnFilesArrived(WPARAM wParam, LPARAM lParam);
    // A pane that copies files hands their arrival records on to the strip, which shows them at once.
    static LRESULT HandOnArrivedFiles(CThumbsListCtrl *strip, WPARAM wParam, LPARAM lParam);
    int ProcessArrival(ArrivalRecord *record);
    LRESULT OnFileVanished(WPARAM wParam, LPARAM lParam);
    LRESULT OnClearItems(WPARAM wParam, LPARAM lParam);
    void OnDropFiles(const std::vector<std::filesystem::path> &files) override;
    BOOL AcceptDroppedPath(const std::u16string &path, DWORD &kind);

    // --- Layout and drawing (thumbs_list_ctrl_draw.cpp) ------------------------------------------------
    // The column count, optionally the cell size (fit to the width), the top offset and the spacing again.
    virtual void UpdateLayout(BOOL fitToWidth, BOOL recountColumns);
    void SetCellSize(int width, int height);
    BOOL SetOwnerDraw(BOOL on);
    void RequestRedraw();
    LRESULT OnJobFinished(WPARAM wParam, LPARAM lParam);
    // Marks stale the cached pages that show the item; whether one was marked.
    virtual BOOL InvalidateItemPages(int index);
    virtual void StartRedrawTimer();
    // The strip's picture is the grid's, over the list's window: an update of the list's window alone may
    // leave it as it was painted, so the grid's surface is updated with it.
    void Invalidate(BOOL bErase = TRUE);
    void OnTimer(UINT_PTR id);
    LRESULT OnGetCellSize(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetItemRect(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetViewRect(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetItemSpacing(WPARAM wParam, LPARAM lParam);
    BOOL GetItemPosition(int index, POINT *point) const;
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnShowAnchorItem(WPARAM wParam, LPARAM lParam);
    void AttachToPane(CWnd *pane);
    // Draws the visible pages (and the one ahead) of the scroll position into the grid's painter.
    void OnPaint(QPainter &painter);
    void CreatePageBitmaps();
    void DrawPage(int pageTop, QPainter &painter, const QRect &clip, BOOL force);
    void RenderPage(CThumbBitmap &slot);
    void DrawCellBackground(QPainter &painter, const QRect &cell, UINT state, BOOL locked, BOOL hot);
    void DrawCaption(QPainter &painter, const QRect &cell, const CThumbItemData &item, UINT state, BOOL hot);
    void DrawBadge(std::uint32_t bit, QPainter &painter, int x, int y);
    static void PremultiplyAlpha(QImage &image);
    // The grid's metrics as they stand.
    ThumbGridMetrics Metrics() const;
    // The grid's scroll area (thumbnail mode), null before the window exists.
    QAbstractScrollArea *GridWidget() const { return m_grid; }

    // --- Selection, mouse and tooltips (thumbs_list_ctrl_input.cpp) --------------------------------------
    // State 3 selects the item, makes it the focus item and scrolls to it.
    virtual void SetItemSelection(int index, int reserved, UINT state, int scroll = 1);
    virtual void ClearSelection(BOOL redraw = TRUE, BOOL keepFocus = FALSE);
    void ClearFocusMarks();
    virtual void SelectAll(int select, int focusFirst, int exceptFocus);
    void OnSelectAll();
    void OnDeselectAll();
    // Command 32844: with items selected and tags copied, the preview merges the copied tags into the focus
    // file and the TAP follows.
    void OnPasteTags();
    void OnPasteTagsUpdate(CCmdUI *pCmdUI);

    // --- Item commands (thumbs_list_ctrl_commands.cpp) -----------------------------------------------------
    // A command of the preview's menus on the focus file: the file at the strip index is the clicked item,
    // taken with the selection it belongs to.
    void TakeFocusAsClicked(int focusIndex) {
        m_menuIndex = focusIndex;
        m_menuItemWasSelected = 1;
    }
    // Command 32842: the own-compartment tags of the clicked item's file become the document's copied tags
    // and go to the clipboard as text.
    void OnCopyTags();
    // Commands 32846 and 32848: the clicked item, or the selection when the clicked item is in it, is
    // kept in (taken out of) the strip when it is cleared, here and in the catalogue.
    void OnLockItems();
    void OnUnlockItems();
    // Command 32941: the clicked item's metadata (every selected item's, on the selection) as image
    // records between "<xml>" and "</xml>" on the clipboard.
    void OnCopyMetadata();
    // Command 188: the selected files onto the clipboard as a file list.
    void OnCopyFiles();
    // The selected items' paths, in strip order; empty when one of them has none.
    cvgui::FileList BuildFileDropBlock() const;
    // removeOnly takes the items out of the strip (command 32795); otherwise mode -1 deletes their files
    // from the disk and the catalogue (command 32889 and the Delete key) and mode 1 hides the selected files
    // as one undoable step each, unasked (the "." key). Files in transit stay.
    void RemoveFiles(BOOL removeOnly, int mode);
    void OnRemoveFromStrip() { RemoveFiles(TRUE, 0); }
    void OnDeleteFromSystem() { RemoveFiles(FALSE, kDeleteFromSystem); }
    static constexpr int kDeleteFromSystem = -1, kQuickDelete = 1;
    // Command 32872: the clicked item's file (the selection's folders, at most eleven) in the file manager.
    void OnLocateFile();
    // Sort keys are the detail columns' kinds: 0 name, 1 date taken, 2 created, 3 size, 4 tag count,
    // 5 modified, 6 folder, 7 rating. Orders every item by the key in the direction m_sortAscending; the
    // focus file stays the focus file at its new place.
    void SortItems(int key);
    // Puts the items in the order that arrange makes of their indexes (0 to the count), under the loader
    // and item locks; the focus file keeps the focus at its new place.
    void ReorderItems(const std::function<void(std::vector<int> &order)> &arrange);
    // Inverts the sort direction, then sorts by the date taken in it.
    void OnSortByDateTaken();
    // The other sort commands, as OnSortByDateTaken with their keys.
    void SortByCommand(int key);
    void OnSortByName() { SortByCommand(0); }
    void OnSortByCreateDate() { SortByCommand(2); }
    void OnSortBySize() { SortByCommand(3); }
    void OnSortByTagCount() { SortByCommand(4); }
    void OnSortByModifiedDate() { SortByCommand(5); }
    void OnSortByFolder() { SortByCommand(6); }
    void OnSortByRating() { SortByCommand(7); }
    // Command 214: the catalogue's items within the circle around the selected items' positions.
    void OnOtherItemsFromThisPlace();
    // Command 113: the clicked file's episode in the strip.
    void OnFindEpisode();
    // Runs the document's search context as it stands and shows the result in the strip: a new search in
    // the search pane with the "ctime" button in its Any section, the trees and their position updated.
    void ShowSearchResultInStrip();
    void SetSortAscending(int ascending) { m_sortAscending = ascending; }
    // The sort mode of a random order.
    static constexpr int kRandomOrder = 8;
    // Command 125: every unlocked item leaves the strip; the preview lets go of its slots and, when its
    // focus item went, item 0 takes the focus.
    void OnRemoveUnlocked();
    // Command 109: a new thumbnail for every item.
    void OnRefreshAllThumbnails();
    // Command 134: the items in a random order (the pane's generator), the focus item still selected and
    // centred; queued thumbnail requests are dropped.
    void OnRandomize();
    // Command 32935: a search for the catalogue's items of the selected items' days, from the first day's
    // midnight to the last day's last second in the output zone, shown in the strip.
    void OnShowSameDay();
    // Command 32959: the selected files take the entered name on the disk and in the catalogue, in strip
    // order, each made unique with "_n" before its extension; no file is ever replaced. The first failure
    // (or a name without an extension, or one that would leave the folder) is shown and ends the renaming.
    void OnRenameFiles();
    // The watcher's notice that a file of the strip was renamed (a ThumbFileChange): the item takes the new
    // path and name, the catalogue the new name. -1 without both paths; a new path outside the strip's folder
    // or an old one that no item has changes nothing.
    LRESULT OnFileRenamed(WPARAM wParam, LPARAM);
    // The watcher's notice that the file open in the external editor changed: asked once per edited item
    // for the life of the program; Refresh reloads the strip.
    LRESULT OnExternalEditNotice(WPARAM, LPARAM);
    // The edited item last announced, for the whole program.
    static int s_announcedExternalEdit;
    // Command 120: the main frame exports the selection to a new folder.
    void OnExportFiles();
    // Commands 33122 and 33123: the document's steps between files.
    void OnPreviousFile();
    void OnNextFile();
    // Command 158: the contributor of each selected language pack's identifier picture becomes the reference
    // translator of the pack's language in the vocabulary it names. Only for vocabularies of the user's own
    // and packs (the file beside the picture) whose authenticators fit; others are refused in one message
    // and their translators stay. Pictures of other kinds are passed over.
    void OnSetReferenceTranslation();
    // Header drags in the detail view: the header moves columns itself (result 0).
    void OnHeaderDrag(NMHDR *pNMHDR, LRESULT *pResult);
    // A click on a detail-view heading: sorts by the column's kind, the current key's column the other way.
    void OnHeaderItemClick(NMHDR *pNMHDR, LRESULT *pResult);
    // A typed character goes to the document's typing (the TAP pane's new button); default when it declines.
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    // Ctrl+Z undoes and Ctrl+Y redoes the document's last group; other keys get the list's own handling.
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void SelectRange(int anchor, int index);
    BOOL CheckNotBusy(int index);
    // The arrow, page, Home and End keys move the focus to the cell they reach, as a plain click there
    // would; FALSE for any other key.
    BOOL MoveFocusByKey(UINT nChar);
    int NextFocusCandidate() const;
    int HitTest(int x, int y) const;
    int HitTestDetails(POINT point, int *column, RECT *rect) const;
    LRESULT OnFindItem(WPARAM wParam, LPARAM lParam);
    virtual BOOL EnsureItemVisible(int index);
    void ScrollItemToCentre(int index);
    void SmoothScrollTo(int target);
    void ScrollToSelection(int index, UINT state, int scroll);
    LRESULT OnSelectAndShow(WPARAM wParam, LPARAM lParam);
    // LVM_GETSELECTEDCOUNT.
    virtual int GetSelectedCount() const;
    // The item's state bits (LVIS_SELECTED, LVIS_FOCUSED) under the mask; 0 for no such item.
    UINT GetThumbState(int index, UINT mask) const;
    // Sets the item's state bits under the mask, nothing more; marks its pages stale when they change.
    void SetThumbState(int index, UINT state, UINT mask);
    void OnLButtonDown(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    void OnMouseMove(UINT flags, POINT point);
    void OnRButtonDown(UINT flags, POINT point);
    BOOL OnMouseWheel(UINT flags, short delta, POINT point);
    void OnVScroll(UINT code, int position);
    void BuildContextMenu(CMenu &menu) const;
    // The tip of the item under the point (window coordinates): its id, or -1 with none.
    INT_PTR OnToolHitTest(POINT point, QRect *cell, std::u16string *text) const;
    // Null while loading or outside the items.
    std::unique_ptr<std::u16string> GetTooltipText(int index) const;
    std::u16string FormatParamLine(std::uint32_t param, std::int32_t imageId) const;
    // The files a drag out of the strip carries: the selected items' paths.
    cvgui::FileList DragFileList() const;
    BOOL IsThumbStrip() const override { return TRUE; }
    using CListCtrlHiddenSB::HitTest;

    // --- Batch operations (thumbs_list_ctrl_batch.cpp) ----------------------------------------------------
    // Turns the item's thumbnail by the degrees (a quarter, half or three quarters) and, with accumulate,
    // adds them to the rotation still owed to the file; saveThumbnail keeps the turned thumbnail in the
    // vault, submit hands the file to the engine to be turned by what it is owed. Music is left alone.
    virtual void RotateItem(int index, float degrees, int accumulate, int saveThumbnail, int submit);
    // RotateItem on every selected item, thumbnails only: the preview's rotation is written at its commit.
    void RotateSelectedThumbnails(float degrees);
    // Writes copies of the listed photos (file records; null: the selected or all items, after asking),
    // downscaled to the width and height limits at the JPEG quality, into the folder (null: beside each
    // source); a card's previously_shared_list comes along for the copies' names. A set *cancel stops the
    // batch.
    virtual void ReduceResolution(CV_KWLIST_STRUCT_T *jobs, CV_KWLIST_STRUCT_T *nameValueList, unsigned flags,
                                  int width, int height, int quality, LPCWSTR destFolder, std::atomic<int> *cancel);
    // lParam a ReduceResolution call made on another thread, run here on the GUI thread.
    LRESULT OnReduceRequest(WPARAM, LPARAM lParam);
    // Hands the files of the job list (KARDLE_FILE_RECORD keys: the image, or the source path for a file
    // the strip does not show) to the metadata engine as one batch of the operation in the flags' low
    // byte. fromStrip: the batch is the strip's own (a rotation), not a command on the selection that may
    // take the preview's focus file. The list stays the caller's.
    void SubmitMetadataJobs(CV_KWLIST_STRUCT_T *jobs, CV_KWLIST_STRUCT_T *nameValueList, int count, unsigned flags,
                            int width, int height, int quality, LPCWSTR destFolder, BOOL fromStrip,
                            std::atomic<int> *cancel);
    // The pictures whose camera orientation asks for a turn are turned, after asking as AutoRotateMode says
    // (1 ask, 2 never, 4 without asking).
    void AutoRotateImages();
    LRESULT OnAutoRotate(WPARAM, LPARAM);
    static constexpr int kAutoRotateAsk = 1, kAutoRotateNever = 2, kAutoRotateAlways = 4;
    // Reduced copies beside the sources: at most 640, 1024 or 800 pixels a side.
    void OnLowResForEmail();
    void OnLowResForWeb();
    void OnLowResForVideo();
    // Reduced copies into a folder chosen in the export dialog.
    void OnMakeLowResolution();
    // The selected files take back their ".bak" backups and are read into the catalogue again.
    void OnRestoreOriginal();
    // Installs the vocabularies that the selected search-info pictures name.
    void OnLoadVocabulary();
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

    // --- Metadata change jobs (thumbs_list_ctrl_changes.cpp) ----------------------------------------------
    // Command 135: shifts or sets the capture dates of the selected files through the date adjustment
    // dialog, on a worker.
    void OnAdjustDateTime();
    // Geotags the files of `requests` (keys their images, values GpsMatch records the list owns, each with
    // its file's index in `items`) from the open track on a worker. Takes the file and the list.
    virtual void StartMetadataChange(std::FILE *track, CV_KWLIST_STRUCT_T *requests,
                                     const std::vector<CThumbItemData *> &items);
    // The worker of one job, which it owns and deletes: applies every item, tells the job's list window
    // about each file and the end. 0.
    static int MetadataChangeThread(CMetadataChangeDesc *job);
    // Applies one item of the job (gps: its track position, else its dates and fields) on the calling
    // thread: the file, its times and its catalogue record. The import's template job calls it on the
    // loader thread.
    virtual void ApplyMetadataChange(CMetadataChangeDesc *job, CMetadataChangeItem *item, BOOL gps);
    // The work of ApplyMetadataChange, which needs no strip.
    static void ApplyMetadataChangeItem(CMetadataChangeDesc *job, CMetadataChangeItem *item, BOOL gps);

    // --- The model -----------------------------------------------------------------------------------
    std::vector<CThumbItemData *> m_items;
    int m_sortColumn = 0;
    int m_sortAscending = 1;
    std::unique_ptr<CPicDataReader> m_reader;
    std::unique_ptr<CThumbNailThread> m_thumbThread;
    std::atomic<int> m_pagesStale{1};
    std::atomic<int> m_forceRender{1};
    int m_ownerDraw = 1;
    // Over m_items and the items' indexes; re-entrant.
    mutable CCriticalSection m_itemLock;
    // Under m_itemLock: files added one by one (arrivals, drops) since the strip was last emptied. While
    // there are any, a loader's item for a file the strip already shows is dropped.
    int m_addedOneByOne = 0;
    std::unique_ptr<CDirectoryChangeWatcher> m_watcher;
    // Reference-counted: the strip lets go of it with Release.
    CDirectoryChangeHandler_ThumbListCtrl *m_watchHandler = nullptr;
    std::atomic<int> m_layoutUnsettled{1};
    std::atomic<int> m_columns{1};
    std::atomic<int> m_focusIndex{-1};
    std::atomic<int> m_hotIndex{-1};
    std::atomic<int> m_anchorIndex{-1};
    // 1 a folder, 2 a file list, 0 otherwise.
    int m_loadKind = 0;
    std::atomic<int> m_topOffset{0};
    std::uint32_t m_hasCvmdKeyword = 0, m_hasXmpKeyword = 0, m_hasExifKeyword = 0, m_hasRedFlagKeyword = 0;
    std::uint32_t m_hasIptcKeyword = 0, m_hasPhotoshopKeyword = 0, m_hasMp3Keyword = 0, m_hasId3Keyword = 0;
    std::uint32_t m_orientationKeyword = 0;
    CV_KWLIST_STRUCT_T *m_slideRatingList = nullptr;
    std::u16string m_currentFolder;
    CCorvaneDoc *m_doc = nullptr;
    int m_scrollDown = 1;
    int m_scrollPos = 0;
    // Taken before m_itemLock: the start of a loader and sorting.
    mutable CCriticalSection m_loaderLock;
    cvplat::Event m_stopEvent;
    cvplat::Event m_stoppedEvent;
    int m_menuIndex = -1;
    int m_menuItemWasSelected = 0;
    CThumbListDesc m_defaultDesc;

    // --- The grid (thumbs_list_ctrl_draw.cpp, thumbs_list_ctrl_input.cpp) ---
    int m_prevColumns = -1;
    int m_nextSlot = 0;
    int m_scrollToAnchor = 0;
    int m_deferredRedraws = 0;
    UINT_PTR m_redrawTimer = 0;
    int m_clickPending = 0;
    int m_dragArmed = 0;
    CThumbBitmap m_pages[4];
    CWnd *m_pane = nullptr;
    // The spacing the list's icon view would keep between cells.
    SIZE m_iconSpacing{4, 4};
    // The strip's settings: a single column centred in the pane, and only the own-compartment badge.
    int m_centreSingleColumn = 0;
    int m_ownCompartmentBadgesOnly = 0;

    // --- What the thumbnail thread reads on its own thread ---
    // The list window that thumbnail replies go to, set on the GUI thread once the window exists.
    std::atomic<HWND> m_hListWnd{nullptr};
    // The cell size and the item count (a request for an index beyond it is dropped), and whether a
    // loader is filling the strip.
    std::atomic<int> m_cellWidth{60};
    std::atomic<int> m_cellHeight{45};
    std::atomic<int> m_itemCount{0};
    std::atomic<int> m_loading{0};
    // Loaders waiting for the running one to stop before they fill the strip.
    std::atomic<int> m_waitingLoaders{0};

    DECLARE_MESSAGE_MAP()

protected:
    // Hands a request to the thumbnail thread (urgent or background lane); a strip without a running
    // thread drops it.
    virtual void PostThumbRequest(UINT message, std::unique_ptr<CThumbRequest> request);
    // A progress text of the loader for the status bar; any thread.
    virtual void PostLoadStatus(const std::u16string &text);
    // WM_SETREDRAW; lParam 1 from a loader that finished: lay out again and take the keyboard focus.
    LRESULT OnSetRedraw(WPARAM wParam, LPARAM lParam);
    // The document the strip works for: the one it was created with, else the program's current one.
    CCorvaneDoc *Doc() const;
    // Whether a single column stands centred: the document's auto-scroll setting, read at each use so
    // that a change in the options holds from the next layout (the member alone without a document).
    bool CentresSingleColumn();
    void OnDestroy();
    LRESULT OnSetItemCount(WPARAM wParam, LPARAM lParam);
    // The report table with the grid's scroll area over it; the grid shows in thumbnail mode.
    QWidget *CreateHostWidget(QWidget *parent) override;
    // Hands the files to the drag and drop of the platform.
    virtual DWORD DragOut(const cvgui::FileList &files);

private:
    void LookUpKeywords();
    // Lets go of the document's list window and thumbnail-thread fields where they are the strip's.
    void LeaveDocument(CCorvaneDoc *doc);
    // The item count for the window, posted when called off the GUI thread.
    void SetVirtualCount(int count);
    void Renumber(std::size_t from);
    // Starts a loader thread for the descriptor, which it owns.
    void StartLoader(std::unique_ptr<CThumbListDesc> desc);
    std::unique_ptr<CThumbListDesc> NewDescriptor();
    void AppendHistory(const CThumbListDesc &desc, const std::u16string &caption, int loadKind);
    void LoaderEnd(std::unique_ptr<CThumbListDesc> desc, bool ran);
    std::unique_ptr<CThumbRequest> MakeRequest(const CThumbItemData &item, std::uint64_t now, int force,
                                               const char *tag) const;
    // In detail mode the report table shows the selected state of the item's row (-1: of every row).
    void ShowReportSelection(int index);
    // The bar's range from the view rectangle, the position kept within it.
    void UpdateScrollBar();
    // Moves the scroll position, the bar with it, and repaints (at once when asked).
    void ScrollTo(int position, bool now);
    // The grid's client size: the scroll area's viewport in thumbnail mode.
    QSize ClientSize() const;
    // Loads the tiles, kind pictures and badges once per strip.
    void LoadDecorations();

    QAbstractScrollArea *m_grid = nullptr;
    // The report table's click filter, which calls into this strip: it goes with the strip, not later
    // with the table.
    QObject *m_reportClicks = nullptr;
    // Decorations by resource id, premultiplied.
    std::map<UINT, QImage> m_decorations;

    // Loads already started; a loader whose number is not the newest stops.
    std::atomic<unsigned> m_loadGeneration{0};
    // Loader threads still running; the destructor waits for them.
    std::mutex m_loadersMutex;
    std::condition_variable m_loadersDone;
    int m_liveLoaders = 0;
};
