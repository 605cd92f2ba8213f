// The Library pane's episode tree: the catalogue fills it with years, months, days and episodes (the item
// data of each node is the catalogue's episode item); the control keeps the month names, the icons and
// one small thumbnail per node, and guards the pass that makes those thumbnails.
#pragma once

#include "library/library_tree_ctrl.h"

#include "cvplatformgui/controls.h"
#include "cvstore/episodes.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

class QImage;

// An episode's duration as its label shows it: seconds, minutes, hours or days by its length.
std::u16string EpisodeDurationText(uint64_t seconds);
// "%dhrs %dmin" (or "%dhrs %dmins" with bPlural): whole hours, then the remaining minutes rounded up.
std::u16string EpisodeHoursText(uint64_t seconds, bool bPlural);

class CEpisodeTreeCtrl : public CLibraryTreeCtrl {
public:
    // Episode item flags the pane adds to the catalogue's.
    static constexpr uint64_t kThumbnailMade = 0x80000;
    static constexpr uint64_t kTitleGiven = 0x100000;
    // Image-list slots: calendar nodes and episodes; thumbnails follow the icons.
    static constexpr int kCalendarIcon = 1;
    static constexpr int kEpisodeIcon = 2;
    static constexpr int kIconCount = 11;
    static constexpr int kIconSize = 24;
    // The icon files, slots 0 to 10.
    static const std::array<const char *, kIconCount> &IconFileNames();

    // Draws the 24 x 24 thumbnail of one file (its path and image number); a null picture draws nothing.
    using ThumbnailMaker = std::function<QImage(const std::u16string &path, uint32_t image)>;

    explicit CEpisodeTreeCtrl(CTreeCtrl &tree);
    ~CEpisodeTreeCtrl() override;

    // Loads the icons from the folder and hands the list to the tree; thumbnails start after them.
    void InitImageList(const std::filesystem::path &iconFolder);
    CImageList &GetImages() { return m_images; }
    const std::u16string &MonthName(int month) const { return m_months[static_cast<size_t>(month % 12)]; }

    // The episode item of a node, or null for the placeholder.
    CV_EPISODE_ITEM_T *ItemOf(HTREEITEM hItem) const;
    // The thumbnail slot of an episode id, 0 when none yet.
    int ThumbnailSlot(int32_t id) const;

    // A new pass (busy value nonzero) or a recalculation (0) first stops the pass that runs.
    void BeginThumbnailPass(int nBusy);
    void EndThumbnailPass();
    // Makes the missing thumbnails of the node and below it, children first; -1 when stopped.
    int MakeThumbnails(HTREEITEM hItem);
    // Deletes the node and its descendants (TVI_ROOT: every node) and frees their episode items.
    void DeleteItems(HTREEITEM hItem);
    void SelectEpisode(CV_EPISODE_ITEM_T *item);
    // The label after the user titled the node: title, first time, duration and file count.
    void SetEpisodeLabel(HTREEITEM hItem, int nZoneHours, int nZoneMinutes);

    ThumbnailMaker m_makeThumbnail;
    int m_nBaseIcons = kIconCount;
    int m_nNextSlot = kIconCount;

private:
    void FreeItem(HTREEITEM hItem);

    std::array<std::u16string, 12> m_months;
    CImageList m_images;
    std::unordered_map<int32_t, int> m_slots;
    std::mutex m_passLock;
    std::condition_variable m_passStopped;
    int m_nBusy = 0;
    bool m_bStopRequest = false;
    bool m_bStopped = false;
};
