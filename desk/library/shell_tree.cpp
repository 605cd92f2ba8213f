// The folder tree's model: filling folders as they open, the catalogue's overlay (bold library folders,
// content icons, ancestors, monitored check marks), attractor items and finding a path.
#include "library/shell_tree.h"

#include "cvmarkup/memory.h"
#include "cvplatform/shell_namespace.h"
#include "cvplatform/utf.h"
#include "cvstore/tree_presentation.h"
#include "library/program_volumes.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// The trees' one record per catalogue folder; catalogue records live as long as the catalogue.
std::mutex g_catalogueMutex;
// Keyed by folder index and shared by the trees: items in different trees point to the same
// ShellItemData, which therefore keeps item and parent separately for each tree's slot.
std::map<uint32_t, std::unique_ptr<ShellItemData>> g_catalogueData;

// The display flags a new child takes from its parent, so one choice at the top holds for the
// levels opened later.
constexpr uint64_t kPassedToChildren = CV_SHELL_ONLY_CATALOGUE | CV_SHELL_SHOW_FILES;
constexpr char16_t kComputerLabel[] = u"Computer";

std::u16string Wide(const fs::path &path) {
    return cvplat::Utf8ToUtf16(path.string());
}

std::string Narrow(std::u16string_view text) {
    return cvplat::Utf16ToUtf8(text);
}

// The path of a name inside a folder; the root's children have no doubled separator.
// Appends a copy of the path (a block of the tag) with the folder index. A walk meets each path once, so
// there is nothing to replace, and a subtree of many files is listed in linear time.
void AddToFileList(CV_KWLIST_STRUCT_T &files, const std::u16string &path, uint32_t folderIndex, const char *tag) {
    // The list receives the copy's address as its key, so whoever frees the list must free the
    // blocks too. When no memory is left the file is simply not listed.
    auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(path.size() + 1, sizeof(char16_t), tag ? tag : "shfl"));
    if (!copy)
        return;
    std::copy(path.begin(), path.end(), copy);
    CvMarkup_ModifyKwList(&files, reinterpret_cast<uintptr_t>(copy), folderIndex, CV_KW_APPEND, tag);
}

// "/home" and "a" give "/home/a", while "/" and "a" give "/a". An empty folder also yields "/a".
std::u16string Join(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    if (path.empty() || path.back() != u'/')
        path += u'/';
    return path + std::u16string(name);
}

// "/a/b" gives "/a" and "/a" gives "/". The root is its own parent, and text without a slash has
// none, so a loop that climbs needs another way to end at the root.
std::u16string ParentOf(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos)
        return {};
    return std::u16string(path.substr(0, slash == 0 ? 1 : slash));
}

std::u16string LastPart(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// Whether `path` is `folder` or lies below it.
bool IsAtOrBelow(std::u16string_view path, std::u16string_view folder) {
    // The character after the prefix decides: "/photos2" starts with "/photos" but is not below
    // it, whereas "/photos/x" is. The root ends with a slash itself, so every absolute path lies
    // at or below it.
    if (!path.starts_with(folder))
        return false;
    return path.size() == folder.size() || folder.ends_with(u'/') || path[folder.size()] == u'/';
}

bool SameTextNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters because tolower is undefined for negative char values, which
               // bytes of non-ASCII names can be.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int CompareDataPaths(LPARAM a, LPARAM b, LPARAM) {
    const auto *x = reinterpret_cast<const ShellItemData *>(a);
    const auto *y = reinterpret_cast<const ShellItemData *>(b);
    // Items without data sort before those with data, which keeps the order consistent when one of
    // the records is missing.
    if (!x || !y)
        return x ? 1 : (y ? -1 : 0);
    return cvplat::CompareTextNoCase(x->path, y->path);
}

int DriveIconSlot(UINT driveType) {
    // The numbers are slots in m_icons, one above the position in IconFileNames: 7 is
    // drive_cdrom.ico, 12 is drive_removable.ico and 9 is drive_fixed.ico, used for every other
    // drive type.
    switch (driveType) {
    case DRIVE_CDROM:
        return 7;
    case DRIVE_REMOVABLE:
        return 12;
    default:
        return 9;
    }
}

} // namespace

ShellItemData *CatalogueItemData(uint32_t folderIndex) {
    // Index 0 is what a lookup yields for a folder the catalogue does not hold, so callers can
    // pass a lookup's result straight in and test for null.
    if (folderIndex == 0)
        return nullptr;
    std::lock_guard lock(g_catalogueMutex);
    // The subscript creates an empty entry for a new index, so the entry must be erased again when
    // the catalogue turns out to have no such record.
    auto &slot = g_catalogueData[folderIndex];
    FolderRecord *record = nullptr;
    CvDbE_GetFolderLpid(folderIndex, &record);
    if (!record) {
        g_catalogueData.erase(folderIndex);
        return nullptr;
    }
    // As long as the catalogue returns the same record for the index, the same data comes back
    // with its flags and items intact, which is why trees can keep the pointer. A different record
    // replaces the entry and starts afresh.
    if (!slot || slot->catalogue != record) {
        slot = std::make_unique<ShellItemData>();
        slot->kind = kShellCatalogueFolder;
        slot->folderIndex = folderIndex;
        slot->catalogue = record;
        slot->path = record->path ? record->path : u"";
        slot->name = record->name ? record->name : LastPart(slot->path);
    }
    return slot.get();
}

const std::vector<std::string> &CShellTree::IconFileNames() {
    // The order is fixed: LearnIcons stores the icon at position n in slot n + 1, and other code
    // uses those slot numbers. attractor_16.ico at position 18 thus lands in slot 19; inserting a
    // name in the middle would shift every later icon.
    static const std::vector<std::string> names = {"folder_open.ico",           "folder_closed.ico",
                                                   "folder_mixedcontent.ico",   "folder_music.ico",
                                                   "folder_photos.ico",         "drive_cardreader.ico",
                                                   "drive_cdrom.ico",           "drive_digital_camera.ico",
                                                   "drive_fixed.ico",           "drive_floppy.ico",
                                                   "drive_musicplayer.ico",     "drive_removable.ico",
                                                   "folder_deleted_16.ico",     "folder_digital_audio_player.ico",
                                                   "folder_gallery.ico",        "folder_new.ico",
                                                   "folder_digital_camera.ico", "folder_memory_card_reader.ico",
                                                   "attractor_16.ico",          "folder_video.ico"};
    return names;
}

CShellTree::CShellTree() {
    // Only the expanding notification does work here, and its result stays 0, so the expansion
    // goes ahead after the children have been filled in.
    SetNotifyHandler([this](NMHDR *hdr) {
        LRESULT result = 0;
        if (hdr && hdr->code == TVN_ITEMEXPANDINGW)
            UpdateFolderSummaries(hdr, &result);
        return result;
    });
}

CShellTree::~CShellTree() {
    // Shared data and the attractors must not keep this tree's items.
    {
        auto lock = Lock();
        // The walk uses its own stack, so a deep tree does not deepen the call stack. Children are
        // gathered before the item is forgotten; the items themselves are deleted later.
        std::vector<HTREEITEM> stack;
        for (HTREEITEM item = GetRootItem(); item; item = GetNextSiblingItem(item))
            stack.push_back(item);
        while (!stack.empty()) {
            const HTREEITEM item = stack.back();
            stack.pop_back();
            for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child))
                stack.push_back(child);
            ForgetItem(item, GetData(item));
        }
    }
    // The handler captures this object, so it is removed before the items go and cannot be called
    // while they are deleted.
    SetNotifyHandler(nullptr);
    DeleteAllItems();
    if (m_summaryContext.texts) {
        for (int32_t i = 0; i < m_summaryContext.total; ++i)
            CvMarkup_Free(reinterpret_cast<void **>(&m_summaryContext.texts[i]));
        CvMarkup_Free(reinterpret_cast<void **>(&m_summaryContext.texts));
    }
}

void CShellTree::SetIconSources(ShellIconFn shellIcon, IconFilesFn iconFiles) {
    m_shellIcon = std::move(shellIcon);
    m_iconFiles = std::move(iconFiles);
}

void CShellTree::SetFolderSummary(FolderSummaryFn summary) {
    m_summary = std::move(summary);
}

int CShellTree::Slot() const {
    // Identities 9, 10 and 11 map to slots 0, 1 and 2. Any other tree gets -1 and keeps none of
    // its items in the shared data.
    return m_identity >= 9 && m_identity <= 11 ? m_identity - 9 : -1;
}

uint64_t CShellTree::FilledBit() const {
    // Each tree needs its own bit because catalogue data is shared: a folder filled in tree 9 may
    // still be empty in tree 10. A result of 0 sends callers to the tree's private list.
    switch (m_identity) {
    case 9:
        return CV_SHELL_FILLED_TREE9;
    case 10:
        return CV_SHELL_FILLED_TREE10;
    case 11:
        return CV_SHELL_FILLED_TREE11;
    default:
        return 0;
    }
}

bool CShellTree::IsFilled(HTREEITEM item, const ShellItemData *data) const {
    if (const uint64_t bit = FilledBit())
        return data && (data->flags & bit);
    return std::find(m_filledWithoutIdentity.begin(), m_filledWithoutIdentity.end(), item) !=
           m_filledWithoutIdentity.end();
}

void CShellTree::SetFilled(HTREEITEM item, ShellItemData *data, bool filled) {
    if (const uint64_t bit = FilledBit()) {
        if (data)
            data->flags = filled ? data->flags | bit : data->flags & ~bit;
        return;
    }
    // Erased before it is added, so an item stands in the list once however often it is filled.
    std::erase(m_filledWithoutIdentity, item);
    if (filled)
        m_filledWithoutIdentity.push_back(item);
}

ShellItemData *CShellTree::NewData() {
    auto data = std::make_unique<ShellItemData>();
    ShellItemData *raw = data.get();
    // Keyed by the raw pointer, so a record can be freed knowing only what the item carries. It
    // lives until it is erased here or the tree goes away.
    m_owned.emplace(raw, std::move(data));
    return raw;
}

ShellItemData *CShellTree::GetData(HTREEITEM item) const {
    // The item is checked first, so a handle that was deleted or never set gives null instead of a
    // read through it. Callers rely on that after steps that may remove items.
    return IsItem(item) ? reinterpret_cast<ShellItemData *>(GetItemData(item)) : nullptr;
}

const std::u16string *CShellTree::GetItemPath(HTREEITEM item) const {
    const ShellItemData *data = GetData(item);
    return data ? &data->path : nullptr;
}

void CShellTree::Summarise(ShellItemData &data) {
    // Cleared first, so without a summary function the data shows no figures from an earlier call.
    data.contentCounts.fill(0);
    data.totalFiles = 0;
    if (m_summary)
        m_summary(data, m_summaryContext);
}

int CShellTree::ContentIconSlot(const ShellItemData &data) {
    const auto &n = data.contentCounts;
    // Two or more of the first three counts make the folder mixed: {5, 0, 2} gives the mixed icon,
    // {0, 7, 0} the pictures icon. Counts 3 and 4 matter only when the first three are all zero,
    // and they also choose the music icon.
    if ((n[0] != 0) + (n[1] != 0) + (n[2] != 0) >= 2)
        return kIconMixed;
    if (n[0])
        return kIconMusic;
    if (n[1])
        return kIconPictures;
    if (n[2])
        return kIconVideo;
    if (n[3] || n[4])
        return kIconMusic;
    return kIconFolderClosed;
}

void CShellTree::SetContentIcon(HTREEITEM item, ShellItemData &data) {
    Summarise(data);
    const int image = m_icons[ContentIconSlot(data)];
    SetItemImage(item, image, image);
}

BOOL CShellTree::FillRoot(const fs::path &iconFolder) {
    // The tree is filled before the icons are loaded. Items inserted without a final icon wait in
    // m_iconPending until LearnIcons assigns them.
    PopulateFromDesktop();
    return LearnIcons(iconFolder);
}

void CShellTree::PopulateFromDesktop() {
    // Deleting everything first clears this tree's slots in shared data.
    const BOOL learned = m_bIconsLearned;
    // DeleteBranch refuses to delete a top-level item once icons are learned. Without lowering the
    // flag, the loop below would find the same root item again and never end.
    m_bIconsLearned = FALSE;
    while (const HTREEITEM top = GetRootItem())
        DeleteBranch(top);
    m_bIconsLearned = learned;
    // These lists hold item handles, which are worthless once the old items are gone.
    m_removalList.clear();
    m_markList.clear();
    m_filledWithoutIdentity.clear();

    ShellItemData *computer = NewData();
    computer->name = kComputerLabel;
    TVINSERTSTRUCTW insert;
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = const_cast<LPWSTR>(kComputerLabel);
    insert.item.cChildren = 1;
    insert.item.lParam = reinterpret_cast<LPARAM>(computer);
    insert.item.iImage = insert.item.iSelectedImage = m_shellIcon ? m_shellIcon("/", false) : 0;
    m_computer = InsertItem(&insert);
    if (!m_computer)
        return;
    if (const int slot = Slot(); slot >= 0)
        computer->treeItems[slot] = m_computer;
    InsertVolumes(m_computer, computer);
    SetFilled(m_computer, computer, true);
    SortChildren(TVI_ROOT);
}

void CShellTree::InsertVolumes(HTREEITEM parent, ShellItemData *computer) {
    std::vector<cvplat::Volume> volumes = cvdesk::ProgramVolumes().Volumes();
    std::sort(volumes.begin(), volumes.end(), [](const auto &a, const auto &b) { return a.letter < b.letter; });
    // Volumes that already have an item are skipped, so opening Computer again only adds those
    // mounted since.
    std::vector<std::u16string> present;
    for (HTREEITEM child = GetChildItem(parent); child; child = GetNextSiblingItem(child))
        if (const ShellItemData *d = GetData(child))
            present.push_back(d->path);
    const int slot = Slot();
    for (const cvplat::Volume &volume : volumes) {
        // A: and B: stood for floppy drives, which are not shown.
        const std::u16string path = Wide(volume.mountPoint);
        if (volume.letter < 'C' || std::find(present.begin(), present.end(), path) != present.end())
            continue;
        // A mount point that is itself a catalogue folder uses the shared data. Otherwise the tree
        // owns a plain record for it.
        ShellItemData *data = CatalogueItemData(CvDbE_LookupDirectory(Narrow(path).c_str(), nullptr, 0));
        if (!data) {
            data = NewData();
            data->path = path;
            data->name = LastPart(path);
        }
        // The data has room for one item per tree, so a folder that already stands elsewhere in
        // this tree is not inserted a second time.
        if (slot >= 0 && IsItem(data->treeItems[slot]))
            continue;
        // A volume with letter D mounted at "/media/usb" is shown as "D: (usb)". The one mounted
        // at "/" shows just its letter and colon.
        std::u16string label{static_cast<char16_t>(volume.letter), u':'};
        if (volume.mountPoint != "/")
            label += u" (" + LastPart(path) + u")";
        const int iconSlot = DriveIconSlot(volume.driveType);
        const int image =
            m_bIconsLearned ? m_icons[iconSlot] : (m_shellIcon ? m_shellIcon(volume.mountPoint, false) : 0);
        TVINSERTSTRUCTW insert;
        insert.hParent = parent;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        insert.item.pszText = label.data();
        insert.item.cChildren = 1;
        insert.item.iImage = insert.item.iSelectedImage = image;
        insert.item.lParam = reinterpret_cast<LPARAM>(data);
        const HTREEITEM item = InsertItem(&insert);
        if (!item)
            continue;
        if (!m_bIconsLearned)
            m_iconPending.emplace_back(item, iconSlot);
        if (slot >= 0) {
            // Three links are set together: the item and parent in the data, and the item in the
            // catalogue's own record. ForgetItem clears the item links again when the item is
            // deleted.
            data->treeItems[slot] = item;
            data->parents[slot] = computer;
            if (data->catalogue)
                data->catalogue->tree_items[slot] = item;
        }
    }
}

BOOL CShellTree::LearnIcons(const fs::path &iconFolder) {
    int loaded = 0;
    if (m_iconFiles) {
        const std::vector<int> indices = m_iconFiles(iconFolder, IconFileNames(), &loaded);
        // Slot 0 is never written, and names beyond the table's size are ignored. Slots for which
        // no index came back keep their earlier value.
        for (std::size_t n = 0; n < indices.size() && n + 1 < m_icons.size(); ++n)
            m_icons[n + 1] = indices[n];
    }
    m_bIconsLearned = TRUE;
    for (const auto &[item, slot] : m_iconPending) {
        // An item deleted while it waited has no data any more and is passed over.
        ShellItemData *data = GetData(item);
        if (!data)
            continue;
        // For a library folder the closed-folder slot was only a placeholder, so its real icon is
        // worked out from its contents now.
        if (data->kind == kShellCatalogueFolder && slot == kIconFolderClosed)
            SetContentIcon(item, *data);
        else
            SetItemImage(item, m_icons[slot], m_icons[slot]);
    }
    m_iconPending.clear();
    return loaded > 0 ? TRUE : FALSE;
}

void CShellTree::FillChildren(HTREEITEM parent, ShellItemData *data, BOOL includeAll, BOOL showChecked, const char *tag,
                              CV_KWLIST_STRUCT_T *files) {
    if (!data)
        return;
    // Attractors come before the listing and are put in even if the folder turns out to be
    // unreadable. An attractor item gets none itself, and neither does Computer.
    if (data->kind != kShellAttractor && parent != m_computer)
        InsertAttractorItems(data, parent);
    // Set before the flags are copied below, so the children inherit it and show their files when
    // they are opened in turn.
    if (includeAll)
        data->flags |= CV_SHELL_SHOW_FILES;
    if (parent == m_computer) {
        InsertVolumes(parent, data);
        SetFilled(parent, data, true);
        return;
    }
    if (data->path.empty() || data->IsFile())
        return;

    // Filling again is additive: a path that already has a child item is skipped, so subfolders
    // opened earlier keep their state.
    std::vector<std::u16string> present;
    for (HTREEITEM child = GetChildItem(parent); child; child = GetNextSiblingItem(child))
        if (const ShellItemData *d = GetData(child))
            present.push_back(d->path);

    std::vector<cvplat::ShellItem> objects;
    std::error_code ec;
    // A failed listing leaves the folder without its filled mark, so the next attempt reads it
    // again.
    if (!cvplat::ShellNamespace::EnumerateChildren(Narrow(data->path), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, objects,
                                                   ec))
        return;

    // A folder that another volume is mounted on is shown by that volume's item.
    std::vector<std::u16string> mountPoints;
    for (const cvplat::Volume &volume : cvdesk::ProgramVolumes().Volumes())
        if (volume.mountPoint != "/")
            mountPoints.push_back(Wide(volume.mountPoint));

    const int slot = Slot();
    // Both values are copied before the loop because marking ancestors can replace the parent's
    // data halfway through. Every child is then judged by the same flags.
    const uint64_t parentFlags = data->flags;
    const uint64_t parentState = data->CatalogueFlags();
    for (const cvplat::ShellItem &object : objects) {
        const std::u16string name = cvplat::Utf8ToUtf16(object.name);
        const std::u16string path = Join(data->path, name);
        if (std::find(present.begin(), present.end(), path) != present.end())
            continue;
        if (path != data->path && std::find(mountPoints.begin(), mountPoints.end(), path) != mountPoints.end())
            continue;
        const bool isFolder = object.isFolder;
        bool media = false;
        const std::size_t dot = object.name.rfind('.');
        // The extension is checked only where files are shown and the summary context has a list
        // of extensions; otherwise media stays false.
        if (dot != std::string::npos && (parentFlags & CV_SHELL_SHOW_FILES) && m_summaryContext.texts) {
            const std::string_view extension = std::string_view(object.name).substr(dot + 1);
            for (int32_t i = 0; i < m_summaryContext.total && !media; ++i)
                media = m_summaryContext.texts[i] && SameTextNoCase(extension, m_summaryContext.texts[i]);
        }

        ShellItemData *child = nullptr;
        if (isFolder)
            child = CatalogueItemData(CvDbE_LookupDirectory(Narrow(path).c_str(), nullptr, 0));
        const bool catalogued = child != nullptr;
        bool shown;
        // A tree limited to the catalogue shows catalogued folders, and media files if files are
        // shown at all. Other trees show every folder, plus every file when files are shown.
        if (parentFlags & CV_SHELL_ONLY_CATALOGUE)
            shown = catalogued || (media && (parentFlags & CV_SHELL_SHOW_FILES));
        else
            shown = (parentFlags & CV_SHELL_SHOW_FILES) || isFolder;
        if (includeAll)
            shown = true;
        // This test comes after includeAll on purpose: the shared data can refer to one item per
        // tree, so not even a full listing may insert the folder twice.
        if (catalogued && slot >= 0 && IsItem(child->treeItems[slot]))
            shown = false;
        if (!shown)
            continue;
        if (!child) {
            child = NewData();
            child->path = path;
            child->name = name;
        }
        if (media)
            child->flags |= CV_SHELL_MEDIA_FILE | CV_SHELL_FILE;
        else if (!isFolder)
            child->flags |= CV_SHELL_FILE;
        child->flags |= parentFlags & kPassedToChildren;

        uint64_t &state = child->CatalogueFlags();
        // A child with no mark of its own takes over its parent's, monitored before excluded. A
        // child that already has either mark keeps it, which is how an excluded folder stays
        // excluded below a monitored one.
        if (m_bCheckBoxes && !(state & (CV_FOLDER_MONITORED | CV_FOLDER_EXCLUDED))) {
            if (parentState & CV_FOLDER_MONITORED)
                state |= CV_FOLDER_MONITORED;
            else if (parentState & CV_FOLDER_EXCLUDED)
                state |= CV_FOLDER_EXCLUDED;
        }

        TVINSERTSTRUCTW insert;
        insert.hParent = parent;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
        insert.item.pszText = const_cast<LPWSTR>(name.c_str());
        insert.item.lParam = reinterpret_cast<LPARAM>(child);
        insert.item.stateMask = TVIS_BOLD;
        const bool file = child->IsFile();
        if (catalogued) {
            insert.item.state = TVIS_BOLD;
            if (m_bIconsLearned) {
                // The figures are brought up to date before the icon is chosen from them. If icons
                // are not learned yet, the item is queued further down instead.
                Summarise(*child);
                insert.item.iImage = insert.item.iSelectedImage = m_icons[ContentIconSlot(*child)];
            }
        } else {
            if (isFolder) {
                child->modified = object.modified;
                child->changed = object.changed;
            }
            insert.item.iImage = m_shellIcon ? m_shellIcon(object.path, false) : 0;
            insert.item.iSelectedImage = m_shellIcon ? m_shellIcon(object.path, isFolder) : 0;
        }
        // A file never gets an expand button. With files shown every folder gets one, since it may
        // hold files; otherwise the shell's word on subfolders decides.
        insert.item.cChildren =
            !file && (includeAll || (parentFlags & CV_SHELL_SHOW_FILES) || object.hasSubfolders) ? 1 : 0;
        const HTREEITEM item = InsertItem(&insert);
        if (!item) {
            // Only a record made for this child is freed. Catalogue data belongs to the shared map
            // and may be in use by another tree.
            if (!catalogued)
                m_owned.erase(child);
            continue;
        }
        if (catalogued && !m_bIconsLearned)
            m_iconPending.emplace_back(item, kIconFolderClosed);
        if (m_bCheckBoxes)
            SetCheck(item, (state & CV_FOLDER_MONITORED) ? TRUE : FALSE);
        if (slot >= 0) {
            child->treeItems[slot] = item;
            child->parents[slot] = data;
            if (child->catalogue)
                child->catalogue->tree_items[slot] = item;
        }
        if (showChecked && m_bCheckBoxes) {
            // Overrides the check mark set from the child's own state above, so every child
            // inserted under a monitored folder being opened starts checked and bold.
            SetCheck(item, TRUE);
            SetItemState(item, TVIS_BOLD, TVIS_BOLD);
        }
        if (files && file)
            AddToFileList(*files, child->path, data->catalogue ? data->catalogue->index : data->folderIndex, tag);
        // Once it has its item, a library folder shows the folders above it bold.
        if (catalogued && m_computer && !(parentState & CV_FOLDER_ANCESTOR) && parent != m_computer) {
            // parentState is the copy from before the loop, so this runs for each catalogued child
            // inserted. From the second on it ends quickly, because the parent is by then a
            // catalogue folder itself.
            MarkAncestors(&child);
            // Marking may have made the catalogue's record the parent's data.
            data = GetData(parent);
        }
    }
    // An item filled with more than the shell foresaw (files shown) gets its button.
    if (GetChildItem(parent) && !ItemHasChildren(parent)) {
        TVITEMW button;
        button.mask = TVIF_HANDLE | TVIF_CHILDREN;
        button.hItem = parent;
        button.cChildren = 1;
        SetItem(&button);
    }
    SetFilled(parent, data, true);
}

void CShellTree::SortByPath(HTREEITEM item) {
    // Sorts only the item's direct children. An attractor item is placed by its target folder's
    // path, not by its label.
    TVSORTCB sort;
    sort.hParent = item;
    sort.lpfnCompare = CompareDataPaths;
    SortChildrenCB(&sort);
}

int CShellTree::ExpandBranch(ShellItemData *data, HTREEITEM item, BOOL includeAll, BOOL showChecked, const char *tag,
                             CV_KWLIST_STRUCT_T *files) {
    FillChildren(item, data, includeAll, showChecked, tag, files);
    SortByPath(item);
    // Without a file list one level is filled and deeper ones wait until they are opened. With a
    // list the whole subtree is walked, except files, attractors and children already filled.
    if (files)
        for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child))
            if (ShellItemData *d = GetData(child);
                d && !d->IsFile() && d->kind != kShellAttractor && !IsFilled(child, d))
                ExpandBranch(d, child, includeAll, showChecked, tag, files);
    return 0;
}

void CShellTree::UpdateFolderSummaries(NMHDR *hdr, LRESULT *result) {
    *result = 0;
    const auto *nm = reinterpret_cast<const NMTREEVIEWW *>(hdr);
    const HTREEITEM item = nm->itemNew.hItem;
    // Only the opening of a closed item matters. A collapse, or a repeated expand of an open item,
    // has nothing to fill.
    if (nm->action != TVE_EXPAND || (GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED))
        return;
    ShellItemData *data = GetData(item);
    if (!data)
        return;
    // Children filled earlier may hold different media by now, so their icons are worked out
    // again. Children inserted by the fill below get theirs on insertion.
    if (IsFilled(item, data) && m_bIconsLearned)
        for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child))
            if (ShellItemData *d = GetData(child); d && d->kind == kShellCatalogueFolder)
                SetContentIcon(child, *d);
    const bool monitored = (data->CatalogueFlags() & CV_FOLDER_MONITORED) != 0;
    // Runs for an already filled item as well, which picks up folders created since. Below a
    // monitored folder, newly inserted children are shown checked.
    ExpandBranch(data, item, m_bIncludeFiles, monitored ? TRUE : FALSE);
}

void CShellTree::RefreshChildren(HTREEITEM item) {
    ShellItemData *data = GetData(item);
    if (!data)
        return;
    // Removing the children does not touch the item's own data, so the pointer stays good. The
    // filled mark is cleared separately because a folder without children has no deletion that
    // would clear it.
    DeleteChildren(item);
    SetFilled(item, data, false);
    if (data->kind != kShellAttractor)
        ExpandBranch(data, item, m_bIncludeFiles, FALSE);
}

HTREEITEM CShellTree::FindChild(HTREEITEM item, std::u16string_view path, std::size_t from) const {
    if (item == m_computer) {
        // The volume whose mount point is the longest one above the path.
        HTREEITEM best = nullptr;
        std::size_t bestLength = 0;
        for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
            const ShellItemData *d = GetData(child);
            // For "/media/usb/x" both the volume at "/" and the one at "/media/usb" match, and the
            // longer one wins. An equally long later match does not replace the first.
            if (d && !d->path.empty() && IsAtOrBelow(path, d->path) && (!best || d->path.size() > bestLength)) {
                best = child;
                bestLength = d->path.size();
            }
        }
        return best;
    }
    // For "/home/pics/2020" with from = 6, end is 10 and the component is "pics". A child matches
    // only if its path is exactly "/home/pics"; the last component ends at the end of the path.
    const std::size_t end = std::min(path.find(u'/', from), path.size());
    const std::u16string_view component = path.substr(from, end - from);
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
        const ShellItemData *d = GetData(child);
        if (d && d->path.size() == end && std::u16string_view(d->path).substr(0, from) == path.substr(0, from) &&
            std::u16string_view(d->path).substr(from) == component)
            return child;
    }
    return nullptr;
}

// Paths are absolute, so a search always goes on from the start item's own path: the from-start flag has
// nothing to choose.
HTREEITEM CShellTree::ExpandToPath(std::u16string_view path, HTREEITEM start, int fillFlags, BOOL /*fromStart*/,
                                   int openMode, int *calls, BOOL adopt, const char *tag, CV_KWLIST_STRUCT_T *files) {
    // Counts every level of the recursion, including the extra call made for the item that was
    // found.
    if (calls)
        ++*calls;
    if (!start) {
        // No network item: a path of another machine is not found.
        if (path.starts_with(u"//"))
            return nullptr;
        start = m_computer;
    }
    ShellItemData *data = GetData(start);
    if (!data)
        return nullptr;

    // Where the rest of the path begins below the start item.
    std::size_t from = 0;
    // Skips the part the start item already covers: below "/home", "/home/pics" goes on at 5, and
    // the slash loop moves that to 6. Computer has no path, so the whole path is left for
    // FindChild to match against the volumes.
    if (!path.empty() && start != m_computer) {
        if (!IsAtOrBelow(path, data->path))
            return nullptr;
        from = data->path.size();
    }
    while (from < path.size() && path[from] == u'/' && start != m_computer)
        ++from;
    // Also true for an empty path, which is how the recursion asks for an item to be treated as
    // the target itself.
    const bool last = from >= path.size();

    const bool expanded = (GetItemState(start, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    // Mode 1 changes nothing: it follows only items that are already open and returns the deepest
    // one reached. That may lie above the path asked for, so the caller has to check what it got.
    if (openMode == 1) {
        if (!GetChildItem(start) || !expanded)
            return start;
    } else if (!GetChildItem(start) && !IsFilled(start, data)) {
        // The full fill flags apply to the target alone; folders on the way there keep only bit 2.
        // With flags 1 the target lists everything and its parents do not; with 2 both do.
        ExpandBranch(data, start, last ? fillFlags : (fillFlags & 2), FALSE, tag, files);
        // Filling may have put the catalogue's record in place of the old data, so the pointer is
        // fetched again.
        data = GetData(start);
        if (last)
            return start;
    }
    if (last)
        return start;
    // Mode 2 opens the folders on the way so the path becomes visible. The expand notification
    // also fills them.
    if (openMode == 2 && !expanded)
        Expand(start, TVE_EXPAND);

    HTREEITEM child = FindChild(start, path, from);
    if (!child) {
        // A filled folder without the child may be out of date, so its items are rebuilt from the
        // disk. This search still ends with null.
        if (IsFilled(start, data)) {
            RefreshChildren(start);
            if (openMode == 2)
                Expand(start, TVE_EXPAND);
            return nullptr;
        }
        // The folder has some children but was not fully filled. Only mode 2 fills it now; the
        // other modes give up here.
        if (openMode != 2)
            return nullptr;
        ExpandBranch(data, start, fillFlags & 2, FALSE, tag, files);
        Expand(start, TVE_EXPAND);
        child = FindChild(start, path, from);
        if (!child)
            return nullptr;
    }
    const ShellItemData *found = GetData(child);
    std::size_t rest = found->path.size();
    while (rest < path.size() && path[rest] == u'/')
        ++rest;
    if (rest >= path.size()) {
        // The empty path makes the found item the target of one more call, which fills it if
        // needed but does not expand it.
        ExpandToPath(u"", child, fillFlags, FALSE, openMode, calls, adopt, tag, files);
        if (adopt) {
            ShellItemData *d = GetData(child);
            AdoptCatalogueRecord(&d);
        }
        return child;
    }
    // Each call settles one step, first the volume and then one path component, so the depth grows
    // with the length of the path.
    return ExpandToPath(path, child, fillFlags, FALSE, openMode, calls, adopt, tag, files);
}

HTREEITEM CShellTree::ExpandToPath(std::u16string_view path) {
    // Mode 0 fills what is missing on the way but leaves the folders closed on the screen.
    return ExpandToPath(path, nullptr, 0, TRUE, 0);
}

void CShellTree::AdoptCatalogueRecord(ShellItemData **pointer) {
    ShellItemData *data = pointer ? *pointer : nullptr;
    if (!data || data->path.empty() || data->kind == kShellAttractor)
        return;
    uint64_t flags = 0;
    ShellItemData *adopted = CatalogueItemData(CvDbE_LookupDirectory(Narrow(data->path).c_str(), &flags, 1));
    if (!adopted)
        return;
    const int slot = Slot();
    HTREEITEM item = slot >= 0 ? data->treeItems[slot] : nullptr;
    // The stored item may be missing, gone, or bound to other data. The item is then looked for
    // along the open folders, and it is used only if it really carries this record. A tree without
    // a slot takes this route every time.
    if (!IsItem(item) || GetData(item) != data) {
        item = ExpandToPath(data->path, nullptr, 0, TRUE, 1);
        if (GetData(item) != data)
            item = nullptr;
    }
    *pointer = adopted;
    // Without an item the caller still receives the catalogue's record, but nothing in the tree
    // changes and the old record stays.
    if (adopted == data || !item)
        return;
    adopted->changed = data->changed;
    adopted->modified = data->modified;
    // Flags are added, not assigned, because the shared data may already hold another tree's
    // state. The filled mark moves along so the folder is not listed again; a tree without an
    // identity tracks it by item, and there it needs no move.
    adopted->flags |= data->flags & (kPassedToChildren | CV_SHELL_EXPANDED);
    if (IsFilled(item, data))
        adopted->flags |= FilledBit();
    SetItemData(item, reinterpret_cast<DWORD_PTR>(adopted));
    if (slot >= 0) {
        adopted->treeItems[slot] = item;
        adopted->parents[slot] = data->parents[slot];
        adopted->catalogue->tree_items[slot] = item;
        // Children still name the old record as their parent, so they are pointed to the new one
        // before the old one is freed.
        for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child))
            if (ShellItemData *d = GetData(child); d && d->parents[slot] == data)
                d->parents[slot] = adopted;
    }
    if (data->kind == kShellItem) {
        std::erase(m_removalList, item);
        std::erase(m_markList, item);
        // Frees the old record. After this call any copy of the old pointer is invalid, so callers
        // must go on with the one handed back through their argument.
        m_owned.erase(data);
    }
}

void CShellTree::MarkAncestors(ShellItemData **pointer) {
    AdoptCatalogueRecord(pointer);
    const int slot = Slot();
    ShellItemData *data = pointer ? *pointer : nullptr;
    // Climbs one level per round. If "/home/pics/2020" is a library folder and "/home/pics" and
    // "/home" are plain, both become catalogue records, are marked as ancestors and turn bold. A
    // tree without a slot does not climb at all.
    while (data && slot >= 0) {
        const HTREEITEM item = data->treeItems[slot];
        const HTREEITEM parent = IsItem(item) ? GetParentItem(item) : nullptr;
        ShellItemData *parentData = GetData(parent);
        // The climb ends below Computer, or at the first parent that is already a catalogue
        // folder.
        if (!parent || parent == m_computer || !parentData || parentData->kind == kShellCatalogueFolder)
            return;
        const std::u16string parentPath = ParentOf(data->path);
        if (parentPath.empty() || parentPath.starts_with(u"//"))
            return;
        CvDbE_LookupDirectory(Narrow(parentPath).c_str(), nullptr, 1);
        // parentData is replaced by the catalogue's record here, so the flag below and the next
        // round work on the new data.
        AdoptCatalogueRecord(&parentData);
        if (parentData->kind != kShellCatalogueFolder)
            return;
        parentData->CatalogueFlags() |= CV_FOLDER_ANCESTOR;
        SetItemState(parent, TVIS_BOLD, TVIS_BOLD);
        data = parentData;
    }
}

void CShellTree::InsertAttractorItems(ShellItemData *data, HTREEITEM item) {
    if (!data || data->path.empty())
        return;
    const int slot = Slot();
    for (int32_t n = 0; n < CV_ATTRACTOR_COUNT; ++n) {
        CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(n);
        if (!attractor || (attractor->kind & CV_ATTRACTOR_KIND_MASK) != CV_ATTRACTOR_FOLDER || !attractor->folder_path)
            continue;
        const std::u16string folder = attractor->folder_path;
        // An attractor appears only under the folder that directly contains its target. One for
        // "/a/b/in" shows up when "/a/b" is filled, not "/a".
        if (ParentOf(folder) != data->path)
            continue;
        // An attractor has one item per tree, so the previous one is removed before it is inserted
        // anew. The attractor's arrays are indexed by the identity itself, 9 to 11, unlike the
        // slots 0 to 2 in the item data.
        if (slot >= 0 && IsItem(attractor->items[m_identity]))
            DeleteBranch(attractor->items[m_identity]);
        ShellItemData *record = NewData();
        record->kind = kShellAttractor;
        record->attractor = n;
        record->path = folder;
        record->name = attractor->label && *attractor->label ? std::u16string(attractor->label) : LastPart(folder);
        const int image = m_bIconsLearned ? m_icons[kIconAttractor] : 0;
        TVINSERTSTRUCTW insert;
        insert.hParent = item;
        insert.hInsertAfter = TVI_LAST;
        // No child count is given, so the item gets no expand button; an attractor is a leaf.
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        insert.item.pszText = record->name.data();
        insert.item.iImage = insert.item.iSelectedImage = image;
        insert.item.lParam = reinterpret_cast<LPARAM>(record);
        const HTREEITEM inserted = InsertItem(&insert);
        if (!inserted) {
            m_owned.erase(record);
            continue;
        }
        if (slot >= 0) {
            attractor->items[m_identity] = inserted;
            attractor->parents[m_identity] = item;
            record->treeItems[slot] = inserted;
            record->parents[slot] = data;
        }
        if (!m_bIconsLearned)
            m_iconPending.emplace_back(inserted, kIconAttractor);
    }
}

void CShellTree::ForgetItem(HTREEITEM item, ShellItemData *data) {
    if (!data)
        return;
    const int slot = Slot();
    if (slot >= 0) {
        // Each link is cleared only if it still names this item. The shared data may already refer
        // to a newer one, and that must stay. The data itself is not freed here.
        if (data->treeItems[slot] == item)
            data->treeItems[slot] = nullptr;
        if (data->catalogue && data->catalogue->tree_items[slot] == item)
            data->catalogue->tree_items[slot] = nullptr;
        if (data->kind == kShellAttractor) {
            CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(data->attractor);
            if (attractor && attractor->items[m_identity] == item) {
                attractor->items[m_identity] = nullptr;
                attractor->parents[m_identity] = nullptr;
            }
        }
    }
    std::erase_if(m_iconPending, [item](const auto &pending) { return pending.first == item; });
}

void CShellTree::DeleteChildren(HTREEITEM item) {
    HTREEITEM child = GetChildItem(item);
    while (child) {
        // Fetched before the deletion, because a deleted item can no longer lead to its sibling.
        const HTREEITEM next = GetNextSiblingItem(child);
        DeleteBranch(child);
        child = next;
    }
}

void CShellTree::DeleteBranch(HTREEITEM item) {
    if (!IsItem(item))
        return;
    DeleteChildren(item);
    const HTREEITEM parent = GetParentItem(item);
    // Once icons are learned a top-level item stays, though its children have been removed by this
    // point. PopulateFromDesktop lowers the flag to get past this.
    if (!parent && m_bIconsLearned)
        return;
    ShellItemData *data = GetData(item);
    // Must come before the data is released below, since it reads the data's kind and slots.
    ForgetItem(item, data);
    SetFilled(item, data, false);
    // The parent is no longer complete, so it loses its filled mark and will be listed again at
    // the next fill.
    if (ShellItemData *parentData = GetData(parent))
        SetFilled(parent, parentData, false);
    if (data && data->kind != kShellCatalogueFolder) {
        ReleaseItemData(item);
        // The record was just freed, so the item is cut off from it before the control deletes the
        // item.
        SetItemData(item, 0);
    }
    if (item == m_computer)
        m_computer = nullptr;
    DeleteItem(item);
}

int CShellTree::ReleaseItemData(HTREEITEM item) {
    ShellItemData *data = GetData(item);
    if (!data)
        return 0;
    // The marking's lists hold items, whatever data they carry: a deleted item leaves both.
    std::erase(m_removalList, item);
    std::erase(m_markList, item);
    // Catalogue data remains in the shared map, where other trees or a later refill will find it.
    // The result says only that the item had data.
    if (data->kind != kShellCatalogueFolder) {
        m_owned.erase(data);
    }
    return 1;
}

BOOL CShellTree::GetSelectedPath(std::u16string &path) const {
    const ShellItemData *data = GetData(GetSelectedItem());
    // Computer, which has no path, and files do not count as a selection. The folder must also
    // still exist on disk; in every FALSE case the caller's string is left alone.
    if (!data || data->path.empty() || data->IsFile())
        return FALSE;
    std::error_code ec;
    if (!fs::is_directory(Narrow(data->path), ec))
        return FALSE;
    path = data->path;
    return TRUE;
}

HTREEITEM CShellTree::FindSiblingByText(HTREEITEM item, std::u16string_view text) const {
    // Starts with the given item itself and goes on only to later siblings, so pass the first
    // child to search a whole level. Letter case is ignored.
    for (; item; item = GetNextSiblingItem(item))
        if (cvplat::CompareTextNoCase(GetItemText(item), text) == 0)
            return item;
    return nullptr;
}

void CShellTree::ClearSelectionMarks() {
    // Visits every item, collapsed branches included, because an item out of sight can still carry
    // a selected or focused state.
    std::vector<HTREEITEM> pending;
    for (HTREEITEM item = GetRootItem(); item; item = GetNextSiblingItem(item))
        pending.push_back(item);
    while (!pending.empty()) {
        const HTREEITEM item = pending.back();
        pending.pop_back();
        if (GetItemState(item, TVIS_SELECTED | TVIS_FOCUSED))
            SetItemState(item, 0, TVIS_SELECTED | TVIS_FOCUSED);
        for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child))
            pending.push_back(child);
    }
}

void CShellTree::RememberExpansion(HTREEITEM item) {
    ShellItemData *data = GetData(item);
    if (!data)
        return;
    // The state is kept in the item's data, not in the control. For a library folder that data is
    // shared, so the tree that saved last decides.
    if (GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED)
        data->flags |= CV_SHELL_EXPANDED;
    else
        data->flags &= ~CV_SHELL_EXPANDED;
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child))
        RememberExpansion(child);
}

BOOL CShellTree::LoadMonitoredFolders() {
    CV_KWLIST_STRUCT_T list{};
    // The list is freed on failure as well, since a failed call may have left entries in it.
    if (CvDb_GetDirectoryList(&list, 1, 0, "lffd") != 0) {
        CvMarkup_FreeKwAllocList(&list);
        return FALSE;
    }
    int calls = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        std::u16string path = cvplat::Utf8ToUtf16(reinterpret_cast<const char *>(list.keys[i]));
        // Cuts a trailing slash so the lookups and ParentOf see the plain folder path, but leaves
        // the root "/" whole.
        if (path.size() > 1 && path.back() == u'/')
            path.pop_back();
        const ShellItemData *folder = CatalogueItemData(CvDbE_LookupDirectory(Narrow(path).c_str(), nullptr, 0));
        const ShellItemData *parent =
            CatalogueItemData(CvDbE_LookupDirectory(Narrow(ParentOf(path)).c_str(), nullptr, 0));
        // Both records are needed for the comparison, so a folder whose parent is not in the
        // catalogue is passed over.
        if (!folder || !parent)
            continue;
        const bool monitored = folder->catalogue->flags & CV_FOLDER_MONITORED;
        const bool excluded = folder->catalogue->flags & CV_FOLDER_EXCLUDED;
        const bool parentMonitored = parent->catalogue->flags & CV_FOLDER_MONITORED;
        // Only folders whose mark differs from what they would inherit are brought into the tree.
        // With "/a" monitored below an unmonitored parent, "/a/b" monitored too and "/a/c"
        // excluded, "/a" and "/a/c" are opened but "/a/b" is not.
        if ((!parentMonitored && monitored) || (parentMonitored && excluded))
            ExpandToPath(path, nullptr, 0, TRUE, 0, &calls);
    }
    CvMarkup_FreeKwAllocList(&list);
    return TRUE;
}

BOOL CShellTree::DropAttractorItem(HTREEITEM dragged, HTREEITEM target) {
    if (!IsItem(dragged) || !IsItem(target) || dragged == target)
        return FALSE;
    // A target inside the dragged branch is refused, because that branch is deleted below and the
    // target would go with it.
    for (HTREEITEM above = GetParentItem(target); above; above = GetParentItem(above))
        if (above == dragged)
            return FALSE;
    // Done before the data pointers are read, because filling the target can replace records and
    // even rebuild attractor items. A dragged item lost that way has no data and is refused below.
    Expand(target, TVE_EXPAND);
    const ShellItemData *data = GetData(dragged);
    const ShellItemData *targetData = GetData(target);
    if (!data || data->kind != kShellAttractor || data->attractor == 0 || !targetData || targetData->path.empty() ||
        targetData->IsFile())
        return FALSE;
    CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(data->attractor);
    if (!attractor || !attractor->folder_path)
        return FALSE;
    // Only the containing folder changes: an attractor for "/a/inbox" dropped on "/b" becomes
    // "/b/inbox". Nothing is moved on disk here; just the attractor's path is rewritten.
    const std::u16string moved = Join(targetData->path, LastPart(attractor->folder_path));
    // Frees the dragged item's data, so data must not be used after this. The attractor record
    // belongs to the catalogue and stays.
    DeleteBranch(dragged);
    // The existing block is reused when the new path is no longer than the old one. Otherwise a
    // new block is allocated before the old one is freed, so a failed allocation leaves the old
    // path in place.
    if (std::char_traits<char16_t>::length(attractor->folder_path) < moved.size()) {
        auto *grown = static_cast<char16_t *>(CvMarkup_CallocN(moved.size() + 1, sizeof(char16_t), "naap"));
        if (!grown)
            return FALSE;
        CvMarkup_Free(reinterpret_cast<void **>(&attractor->folder_path));
        attractor->folder_path = grown;
    }
    std::copy(moved.begin(), moved.end(), attractor->folder_path);
    attractor->folder_path[moved.size()] = u'\0';
    // Rebuilding the target's children makes the attractor appear there, since its path now lies
    // directly inside the target.
    RefreshChildren(target);
    return TRUE;
}

void CShellTree::InitItemData(HTREEITEM item, HTREEITEM) {
    ShellItemData *data = GetData(item);
    if (!data)
        return;
    // A plain folder may have entered the catalogue since its item was made. Its item is then
    // switched to the catalogue's record, and data follows because the old record is freed in the
    // process.
    if (data->kind == kShellItem && !data->IsFile() &&
        CvDbE_LookupDirectory(Narrow(data->path).c_str(), nullptr, 0) != 0)
        AdoptCatalogueRecord(&data);
    SetItemText(item, data->name.c_str());
}
