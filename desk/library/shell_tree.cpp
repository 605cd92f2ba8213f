// The folder tree's items and their folder paths.
#include "library/shell_tree.h"

namespace {

std::u16string_view LastPart(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// Whether `path` is `folder` or lies inside it.
bool IsAtOrBelow(std::u16string_view path, std::u16string_view folder) {
    if (path.substr(0, folder.size()) != folder)
        return false;
    return path.size() == folder.size() || path[folder.size()] == u'/' || (!folder.empty() && folder.back() == u'/');
}

} // namespace

HTREEITEM CShellTree::InsertFolder(std::u16string_view path, HTREEITEM parent) {
    auto data = std::make_unique<ShellItemData>(ShellItemData{std::u16string(path)});
    const std::u16string text(LastPart(path));
    const HTREEITEM item = InsertItem(text.c_str(), parent);
    if (!item)
        return nullptr;
    SetItemData(item, reinterpret_cast<DWORD_PTR>(data.get()));
    m_data[item] = std::move(data);
    return item;
}

const std::u16string *CShellTree::GetItemPath(HTREEITEM item) const {
    if (!IsItem(item))
        return nullptr;
    const auto *data = reinterpret_cast<const ShellItemData *>(GetItemData(item));
    return data ? &data->path : nullptr;
}

void CShellTree::ForgetBranchData(HTREEITEM item) {
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
        ForgetBranchData(child);
        m_data.erase(child);
    }
}

void CShellTree::DeleteBranch(HTREEITEM item) {
    if (!IsItem(item))
        return;
    while (const HTREEITEM child = GetChildItem(item)) {
        ForgetBranchData(child);
        DeleteItem(child);
        m_data.erase(child);
    }
}

HTREEITEM CShellTree::ExpandToPath(std::u16string_view path) {
    HTREEITEM level = GetRootItem();
    while (level) {
        HTREEITEM next = nullptr;
        for (HTREEITEM item = level; item; item = GetNextSiblingItem(item)) {
            const std::u16string *itemPath = GetItemPath(item);
            if (!itemPath || !IsAtOrBelow(path, *itemPath))
                continue;
            if (*itemPath == path)
                return item;
            Expand(item, TVE_EXPAND);
            next = GetChildItem(item);
            break;
        }
        level = next;
    }
    return nullptr;
}

void CShellTree::InitItemData(HTREEITEM item, HTREEITEM /*previous*/) {
    if (const std::u16string *path = GetItemPath(item)) {
        const std::u16string text(LastPart(*path));
        SetItemText(item, text.c_str());
    }
}
