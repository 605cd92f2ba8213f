// The folder tree of the Library pane, the Organize Files pane and the monitoring options: the computer's
// volumes and folders, filled one folder at a time as items open, overlaid with what the catalogue
// knows. Library folders are bold with an icon for what they hold, the program's special folders
// (attractors) show as extra items under their parent folder, and with check boxes on an item is
// checked when its folder is monitored. This is the GUI-free model; CShellTreeView shows it.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/images.h"
#include "cvstore/small_exports.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct CV_ATTRACTOR_T;

// Bits of the flag word of an item's data that only the trees use. The catalogue's own bits
// (CV_FOLDER_EXCLUDED, CV_FOLDER_MONITORED, CV_FOLDER_ANCESTOR) live in the catalogue's record of a
// catalogue folder and in the item's data otherwise.
enum : uint64_t {
    CV_SHELL_MEDIA_FILE = 0x1000,
    CV_SHELL_FILE = 0x2000,           // never enumerated
    CV_SHELL_EXPANDED = 0x4000,       // remembered by RememberExpansion
    CV_SHELL_ONLY_CATALOGUE = 0x8000, // below: catalogue folders only; passes to the children shown
    CV_SHELL_FILLED_TREE9 = 0x10000,
    CV_SHELL_SHOW_FILES = 0x40000, // below: files too; passes to the children shown
    CV_SHELL_LIBRARY_MARKED = 0x200000, // found by the latest library marking, and in its list
    CV_SHELL_LIBRARY_FOUND = 0x400000,  // found by some library marking
    CV_SHELL_IN_REMOVAL_LIST = 0x800000, // shown bold by the library marking
    CV_SHELL_FILLED_TREE11 = 0x20000000,
    CV_SHELL_FILLED_TREE10 = 0x40000000,
    // Set only while the monitored-folder list is written: a monitored folder that cannot be watched as a
    // whole, because it or one of its children is excluded. Kept in the item's own flags, never in the
    // catalogue's record, so no catalogue save stores it.
    CV_SHELL_MONITOR_SPLIT = 0x80000000,
    CV_SHELL_IN_LIST = 0x100000000, // the folder has a row in the Library pane's folder list
};

// What an item stands for.
enum ShellItemKind : int32_t {
    kShellCatalogueFolder = 0, // shared by the trees, one per catalogue folder; the tree never frees it
    kShellItem = 1,            // a volume, folder or file the tree made; freed with its item
    kShellAttractor = 2,       // an attractor's item; freed with its item
};

// The data of every item.
struct ShellItemData {
    ShellItemKind kind = kShellItem;
    std::u16string path; // without a trailing '/'; a volume's is its mount point, the computer's empty
    uint32_t folderIndex = 0;
    uint64_t flags = 0;
    int32_t attractor = 0;
    std::u16string name;                      // the last path component
    std::array<HTREEITEM, 3> treeItems{};     // the item in trees 9, 10 and 11
    std::array<ShellItemData *, 3> parents{}; // the parent item's data in trees 9, 10 and 11
    std::array<int32_t, 5> contentCounts{};   // files of media-kind bits 2, 4, 0x10, 8 and 0x80
    int32_t totalFiles = 0;
    int64_t modified = 0, changed = 0; // of a folder, from the file system
    FolderRecord *catalogue = nullptr; // the catalogue's record of a catalogue folder
    // The Library pane's chain of its folder list's records, in row order.
    ShellItemData *listNext = nullptr, *listPrevious = nullptr;

    // The flag word that holds the monitored, excluded and ancestor bits.
    uint64_t &CatalogueFlags() { return catalogue ? catalogue->flags : flags; }
    bool IsFile() const { return (flags & CV_SHELL_FILE) != 0; }
};

class CShellTree : public CTreeCtrl {
public:
    // The content icons and the others, as slots of the icon table.
    enum IconSlot {
        kIconFolderOpen = 1,
        kIconFolderClosed = 2,
        kIconMixed = 3,
        kIconMusic = 4,
        kIconPictures = 5,
        kIconAttractor = 19,
        kIconVideo = 20,
        kIconSlots = 21
    };
    // The icon files of the install folder's "filesystem" folder, slot 1 first.
    static const std::vector<std::string> &IconFileNames();

    // Where item images come from: the GUI gives the image-list index of a path's shell icon, and loads
    // the named icon files of a folder (indices in order, the count actually loaded to *loaded). Without
    // them every image is 0.
    using ShellIconFn = std::function<int(const std::filesystem::path &path, bool open)>;
    using IconFilesFn = std::function<std::vector<int>(const std::filesystem::path &folder,
                                                       const std::vector<std::string> &names, int *loaded)>;
    // Counts a catalogue folder's files by media kind into the data's content counts and total.
    using FolderSummaryFn = std::function<void(ShellItemData &data, const CV_INFO_HELP_T &context)>;

    CShellTree();
    ~CShellTree() override;

    // Set by the host before FillRoot: 9 Organize Files, 10 Library, 11 monitoring options, 0 none.
    int32_t m_identity = 0;
    BOOL m_bCheckBoxes = FALSE;
    BOOL m_bIncludeFiles = FALSE;
    // Filled by the host (CvDb_MakeInfoHelp): the media extensions of the media test, and what folder
    // summaries count by. Freed by the tree.
    CV_INFO_HELP_T m_summaryContext{};
    void SetIconSources(ShellIconFn shellIcon, IconFilesFn iconFiles);
    void SetFolderSummary(FolderSummaryFn summary);

    // Fills the tree from the computer item down to the volumes and learns the icons from the folder.
    // False when no icon file could be loaded from it: the tree is filled all the same, with stand-ins.
    BOOL FillRoot(const std::filesystem::path &iconFolder);
    void PopulateFromDesktop();
    BOOL LearnIcons(const std::filesystem::path &iconFolder);
    // Inserts the children of the data's folder under the item (the computer item: the volumes). With a
    // file list, every file item inserted is added to it: key a copy of its path (a block of the tag, freed
    // with CvMarkup_FreeKwAllocList), value the catalogue index of the folder that holds it.
    void FillChildren(HTREEITEM parent, ShellItemData *data, BOOL includeAll, BOOL showChecked,
                      const char *tag = nullptr, CV_KWLIST_STRUCT_T *files = nullptr);
    // Fills and sorts the item's children; with a file list, the whole subtree below it.
    int ExpandBranch(ShellItemData *data, HTREEITEM item, BOOL includeAll, BOOL showChecked, const char *tag = nullptr,
                     CV_KWLIST_STRUCT_T *files = nullptr);
    // TVN_ITEMEXPANDING; the tree answers it itself, and a host that takes the tree's notices passes it on.
    void UpdateFolderSummaries(NMHDR *hdr, LRESULT *result);
    void RefreshChildren(HTREEITEM item);
    // The item of the path, or null. Start null: the computer item. Fill flags: non-zero shows files in
    // the folder found, 2 along the whole way. Open mode 0 fills, 1 follows only open items, 2 also opens.
    // A file list collects the files of every branch filled on the way (see FillChildren).
    HTREEITEM ExpandToPath(std::u16string_view path, HTREEITEM start, int fillFlags, BOOL fromStart, int openMode,
                           int *calls = nullptr, BOOL adopt = FALSE, const char *tag = nullptr,
                           CV_KWLIST_STRUCT_T *files = nullptr);
    void AdoptCatalogueRecord(ShellItemData **data);
    void MarkAncestors(ShellItemData **data);
    void InsertAttractorItems(ShellItemData *data, HTREEITEM item);
    // Deletes the item with its subtree, except a top-level item once the icons are learned.
    virtual void DeleteBranch(HTREEITEM item);
    int ReleaseItemData(HTREEITEM item);
    BOOL GetSelectedPath(std::u16string &path) const;
    HTREEITEM FindSiblingByText(HTREEITEM item, std::u16string_view text) const;
    // Clears the selected and focused states of every item, so that no folder shows as chosen.
    void ClearSelectionMarks();
    void RememberExpansion(HTREEITEM item);
    // Opens the tree down to each monitored folder under an unmonitored parent and to each exclusion
    // under a monitored one. False when the catalogue cannot list its folders.
    BOOL LoadMonitoredFolders();
    // --- The folder monitor's list (shell_tree_monitor_list.cpp) ---
    // Probes the catalogue's monitored folders, then writes the list file from this tree; whether it was written.
    BOOL SaveMonitorList();
    // True when the catalogue listed its monitored folders; false after telling the user it could not.
    BOOL ProbeMonitoredFolders();
    // Replaces "Corvane.cvml" of the user data folder with the roots of the monitored subtrees, deepest
    // group first, one UTF-8 path and CR LF a line. A file that cannot be written is reported to the user
    // and the old one stays whole; whether it was written.
    BOOL WriteMonitorListFile();
    // One pass over the item and its subtree at `depth`: a negative target depth clears the split marks
    // and finds the greatest depth; target depth t sets the split marks of depth t-1, and at depth t writes
    // the monitored, unsplit children of each unmonitored or split item. Answers 1, or at the target depth
    // whether no item of the subtree is excluded.
    int WriteMonitoredFolders(HTREEITEM item, int targetDepth, int depth, int *maxDepth);

    // Makes the target the new parent folder of a dragged attractor item; nothing happens for a target
    // that is the item itself or below it. True when the attractor moved.
    BOOL DropAttractorItem(HTREEITEM dragged, HTREEITEM target);

    // The library marking's node lists: the marks of the previous run, and those the run in progress finds.
    std::vector<HTREEITEM> &RemovalList() { return m_removalList; }
    std::vector<HTREEITEM> &MarkList() { return m_markList; }

    // The data of an item; null for none.
    ShellItemData *GetData(HTREEITEM item) const;
    HTREEITEM GetComputerItem() const { return m_computer; }
    BOOL IconsLearned() const { return m_bIconsLearned; }
    int IconImage(int slot) const { return m_icons[slot]; }
    // The content icon slot of summarised data.
    static int ContentIconSlot(const ShellItemData &data);

    // What the name functions use: the folder path of an item's data (null for none), the finding of a
    // path from the computer item, and the renewal of a refilled item's label from its data.
    const std::u16string *GetItemPath(HTREEITEM item) const;
    virtual HTREEITEM ExpandToPath(std::u16string_view path);
    // Renews a refilled item's label and, for a catalogued folder, its data from the catalogue.
    virtual void InitItemData(HTREEITEM item, HTREEITEM previous);

private:
    int Slot() const;
    uint64_t FilledBit() const;
    bool IsFilled(HTREEITEM item, const ShellItemData *data) const;
    void SetFilled(HTREEITEM item, ShellItemData *data, bool filled);
    ShellItemData *NewData();
    void SortByPath(HTREEITEM item);
    void Summarise(ShellItemData &data);
    void SetContentIcon(HTREEITEM item, ShellItemData &data);
    void InsertVolumes(HTREEITEM parent, ShellItemData *computer);
    HTREEITEM FindChild(HTREEITEM item, std::u16string_view path, std::size_t from) const;
    void ForgetItem(HTREEITEM item, ShellItemData *data);
    void DeleteChildren(HTREEITEM item);

    ShellIconFn m_shellIcon;
    IconFilesFn m_iconFiles;
    FolderSummaryFn m_summary;
    std::vector<std::pair<HTREEITEM, int>> m_iconPending;
    BOOL m_bIconsLearned = FALSE;
    std::array<int, kIconSlots> m_icons{};
    HTREEITEM m_computer = nullptr;
    std::vector<HTREEITEM> m_removalList;
    std::vector<HTREEITEM> m_markList;
    // The data the tree made (kinds 1 and 2), freed with their items.
    std::map<ShellItemData *, std::unique_ptr<ShellItemData>> m_owned;
    // Items filled by a tree without identity, which has no flag of its own in shared data.
    std::vector<HTREEITEM> m_filledWithoutIdentity;
    // The list file's text while it is written.
    std::string m_monitorList;
};

// The shared data of a catalogue folder (made on first use), or null when the index names none.
ShellItemData *CatalogueItemData(uint32_t folderIndex);
