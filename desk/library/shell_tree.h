// The folder tree of the Library and Organize Files panes: one item per folder, whose data holds the
// folder's path. The panes fill it as folders are shown; renaming a folder rebuilds its items.
#pragma once

#include "cvplatform/tree_ctrl.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

// The data of a folder item: the folder's path, without a trailing '/'.
struct ShellItemData {
    std::u16string path;
};

class CShellTree : public CTreeCtrl {
public:
    // Adds a folder below the parent, named after the last part of its path.
    HTREEITEM InsertFolder(std::u16string_view path, HTREEITEM parent = TVI_ROOT);
    // The folder path of the item's data; null for an item without one.
    const std::u16string *GetItemPath(HTREEITEM item) const;

    // Deletes the items below the item, so that its folder is listed afresh.
    virtual void DeleteBranch(HTREEITEM item);
    // The item of the folder, expanding the folders above it on the way; null when the tree has none.
    virtual HTREEITEM ExpandToPath(std::u16string_view path);
    // Rebuilds the item's data after its folder changed; `previous` is the item the folder had before.
    virtual void InitItemData(HTREEITEM item, HTREEITEM previous);

private:
    void ForgetBranchData(HTREEITEM item);

    std::unordered_map<HTREEITEM, std::unique_ptr<ShellItemData>> m_data;
};

// A folder of the library with its items in the Organize Files tree, the Library tree and a caller's
// third tree. The path is a tagged block ("nap2") owned by the record's keeper.
struct FolderRecord {
    char16_t *path = nullptr;
    HTREEITEM organizeItem = nullptr;
    HTREEITEM libraryItem = nullptr;
    HTREEITEM thirdItem = nullptr;
};
